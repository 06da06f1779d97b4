#pragma once

#include <QObject>

class QWidget;

// Text boxes claim keys such as Ctrl+C and Ctrl+X for themselves before a
// menu shortcut sees them. This gives every enabled shortcut of the window's
// actions priority over the focused control, anywhere in that window.
class MenuShortcutPriority : public QObject {
    Q_OBJECT

public:
    explicit MenuShortcutPriority(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
};
