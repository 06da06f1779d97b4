#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace testsupport {

// An X server of the test's own (Xvfb, on a display number it picks itself),
// for what only a real X server does: keyboard state, real input events,
// native events. Made before the application object, it points DISPLAY and
// QT_QPA_PLATFORM (xcb) at itself; it ends the server when destroyed.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }

private:
    pid_t m_pid = -1;
    QString m_display;
};

// Runs xdotool on the test's X server (bounded); true if it succeeded.
bool xdotool(const QStringList& arguments);

} // namespace testsupport
