#include "guiutil/focusmarks.h"

#include <QApplication>
#include <QWidget>

void FocusMarks::keepShown(QWidget* window) {
    new FocusMarks(window);
}

FocusMarks::FocusMarks(QWidget* window)
    : QObject(window)
    , m_window(window) {
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { focusChanged(now); });
}

void FocusMarks::focusChanged(QWidget* now) {
    // The attribute is what the styles read to draw a focus mark; the focus
    // change that cleared it has already asked `now` to repaint, so ask again.
    if (!now || now->window() != m_window || m_window->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    m_window->setAttribute(Qt::WA_KeyboardFocusChange);
    now->update();
}
