#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;
class QWidget;

// The character code of a key press as the handlers expect it: the character
// typed, 13 for Enter, 8 for backspace, 1 to 26 for Ctrl+A to Ctrl+Z; 0 for a
// key that types no character (arrows, Delete, Tab, bare modifiers).
char16_t keyAsciiOf(const QKeyEvent& event);

// Runs `handler` for every character key that reaches `field`, before the
// field sees it. The code is passed by reference: setting it to 0 discards
// the key.
class KeyPressHook : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(char16_t& keyAscii)>;

    static void install(QWidget* field, Handler handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyPressHook(QWidget* field, Handler handler);

    Handler m_handler;
};
