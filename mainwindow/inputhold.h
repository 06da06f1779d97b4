#pragma once

#include <QObject>

// While it lives, the program shows the busy pointer and drops the user's
// keys, clicks and shortcuts, while the window goes on drawing and timers and
// sockets are served: for a handler that waits with the event loop running
// and must not be entered again meanwhile. A request to close a window is no
// user input here and still arrives.
class InputHold : public QObject {
public:
    InputHold();
    ~InputHold() override;

    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
