#pragma once

#include <QObject>

class QWidget;

// Keeps the styles' focus marks shown in `window` at all times. Qt draws the
// focus mark of a tab strip or a button only once the Tab key has been used
// in a window, and hides it again when the window is shown or a control is
// clicked; the control that has the focus would then show no sign of it.
class FocusMarks : public QObject {
    Q_OBJECT

public:
    static void keepShown(QWidget* window);

private:
    explicit FocusMarks(QWidget* window);
    void focusChanged(QWidget* now);

    QWidget* m_window;
};
