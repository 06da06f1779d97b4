#pragma once

#include <QObject>

class QWidget;

// Draws a text field's or a button's edge again over what its style drew,
// in a colour that stands out from the window (guiutil/boundary.h), and
// the focus ring just inside it while the control has the focus: the
// style's own focus mark lay on the edge that is now drawn over. A disabled
// control keeps its style's look, receding as it is meant to.
class ControlEdge : public QObject {
    Q_OBJECT

public:
    static void attach(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ControlEdge(QWidget* control);
};
