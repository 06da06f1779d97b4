/*
 * Filters the whole application's ShortcutOverride events and withholds from the focused widget
 * those that exactly match an enabled action's shortcut in the given window.
 */
#include "mainwindow/menushortcuts.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

MenuShortcutPriority::MenuShortcutPriority(QWidget* window)
    : QObject(window)
    , m_window(window) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool MenuShortcutPriority::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    // Searched afresh on each key press, so actions added later and changed shortcuts count at
    // once.
    for (const QAction* action : m_window->findChildren<QAction*>()) {
        if (action->isEnabled() && !action->shortcut().isEmpty() &&
            action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
            // Not overridden: the shortcut map delivers the key to the action.
            event->ignore();
            // Stops the event here; the focused widget would otherwise accept it and keep the key.
            return true;
        }
    }
    return false;
}
