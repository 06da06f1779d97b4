#include "mainwindow/accesskeys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeySequence>
#include <QShortcutEvent>
#include <QTabBar>
#include <QWidget>

namespace {

bool hasAccessKey(const QString& caption, const QKeySequence& key) {
    return !caption.isEmpty() && QKeySequence::mnemonic(caption) == key;
}

} // namespace

AccessKeys::AccessKeys(QWidget* window, QTabBar* tabs)
    : QObject(window)
    , m_window(window)
    , m_tabs(tabs) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool AccessKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Shortcut)
        return false;
    const auto* shortcut = static_cast<QShortcutEvent*>(event);
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (!shortcut->isAmbiguous() || !receiver || receiver->window() != m_window)
        return false;
    const QKeySequence& key = shortcut->key();

    // A button the user can use now: on the shown tab (the others' are
    // hidden), or outside the tabs. The first in the focus order answers.
    for (QWidget* w = m_window->nextInFocusChain(); w != m_window; w = w->nextInFocusChain()) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (button && button->isVisible() && button->isEnabled() &&
            hasAccessKey(button->text(), key)) {
            // As an access key that names it alone would.
            if (button->focusPolicy() != Qt::NoFocus)
                button->setFocus(Qt::ShortcutFocusReason);
            button->animateClick();
            return true;
        }
    }
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->isTabEnabled(i) && hasAccessKey(m_tabs->tabText(i), key)) {
            m_tabs->setCurrentIndex(i);
            return true;
        }
    }
    return false; // neither: Qt's own turn-taking among the others
}
