#include "widgets/enterpress.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {

bool isEnter(const QKeyEvent& key) {
    const Qt::KeyboardModifiers others = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && others == Qt::NoModifier;
}

} // namespace

void EnterPress::install(QAbstractButton* button) {
    button->installEventFilter(new EnterPress(button));
}

EnterPress::EnterPress(QAbstractButton* button)
    : QObject(button)
    , m_button(button) {}

bool EnterPress::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_button ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!isEnter(*key))
        return false;
    if (key->isAutoRepeat())
        return true;
    if (event->type() == QEvent::KeyPress) {
        m_button->setDown(true);
    } else if (m_button->isDown()) {
        // The focus may have left meanwhile, which lets the button up unpressed.
        m_button->setDown(false);
        m_button->click();
    }
    return true;
}
