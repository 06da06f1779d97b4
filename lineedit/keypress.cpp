#include "lineedit/keypress.h"

#include <QKeyEvent>
#include <QWidget>

char16_t keyAsciiOf(const QKeyEvent& event) {
    const int key = event.key();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return 0;
    default:
        break;
    }
    const Qt::KeyboardModifiers mods = event.modifiers();
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && key >= Qt::Key_A &&
        key <= Qt::Key_Z)
        return static_cast<char16_t>(key - Qt::Key_A + 1);
    const QString text = event.text();
    if (text.isEmpty())
        return 0;
    const QChar c = text.front();
    if (c.unicode() < 32 || c.unicode() == 127)
        return 0;
    return c.unicode();
}

KeyPressHook::KeyPressHook(QWidget* field, Handler handler)
    : QObject(field)
    , m_handler(std::move(handler)) {}

void KeyPressHook::install(QWidget* field, Handler handler) {
    field->installEventFilter(new KeyPressHook(field, std::move(handler)));
}

bool KeyPressHook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    char16_t keyAscii = keyAsciiOf(*static_cast<QKeyEvent*>(event));
    if (keyAscii == 0)
        return false;
    m_handler(keyAscii);
    return keyAscii == 0; // a handler that zeroed the code swallows the key
}
