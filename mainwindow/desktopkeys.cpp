#include "mainwindow/desktopkeys.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTabBar>
#include <QWidget>

namespace {

// Where a context menu opened from the keyboard appears: at the caret of a
// text box, else at the middle of the control (as for the Menu key).
QPoint menuPlace(QWidget* widget) {
    if (widget->testAttribute(Qt::WA_InputMethodEnabled)) {
        const QRect caret = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        if (caret.isValid() && widget->rect().contains(caret.center()))
            return caret.center();
    }
    return widget->rect().center();
}

} // namespace

DesktopKeys::DesktopKeys(QWidget* window, QTabBar* tabs, QMenuBar* menuBar)
    : QObject(window)
    , m_window(window)
    , m_tabs(tabs)
    , m_menuBar(menuBar) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool DesktopKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    return handle(widget, key->key(), key->modifiers() & ~Qt::KeypadModifier);
}

bool DesktopKeys::handle(QWidget* focused, int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers == Qt::ControlModifier && (key == Qt::Key_Tab || key == Qt::Key_PageDown)) {
        stepTab(1);
        return true;
    }
    if ((modifiers == (Qt::ControlModifier | Qt::ShiftModifier) &&
         (key == Qt::Key_Backtab || key == Qt::Key_Tab)) ||
        (modifiers == Qt::ControlModifier && key == Qt::Key_PageUp)) {
        stepTab(-1);
        return true;
    }
    if (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        const QPoint at = menuPlace(focused);
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, focused->mapToGlobal(at));
        QApplication::sendEvent(focused, &menu);
        return true;
    }
    if (key == Qt::Key_F10 && modifiers == Qt::NoModifier) {
        for (QAction* menu : m_menuBar->actions()) {
            if (menu->isVisible() && menu->isEnabled() && !menu->isSeparator()) {
                m_menuBar->setActiveAction(menu);
                return true;
            }
        }
    }
    return false;
}

void DesktopKeys::stepTab(int by) {
    const int count = m_tabs->count();
    if (count == 0)
        return;
    int index = m_tabs->currentIndex();
    for (int tried = 0; tried < count; ++tried) {
        index = (index + by + count) % count;
        if (m_tabs->isTabEnabled(index)) {
            m_tabs->setCurrentIndex(index);
            return;
        }
    }
}
