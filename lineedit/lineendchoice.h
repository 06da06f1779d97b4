#pragma once

#include "chat/lineend.h"

#include <QObject>

class QMenu;

// One input line's choice of line end, offered in its context menu as a
// submenu "Line &End" with the exclusive items "&None", "&LF" and "&CR LF".
class LineEndChoice : public QObject {
    Q_OBJECT

public:
    explicit LineEndChoice(QObject* parent = nullptr);

    LineEnd value() const { return m_value; }
    void setValue(LineEnd value);

    // Appends the submenu to `menu`, the current choice checked; choosing an
    // item sets the choice. The submenu belongs to `menu`.
    void addTo(QMenu* menu);

Q_SIGNALS:
    void changed(LineEnd value);

private:
    LineEnd m_value = LineEnd::None;
};
