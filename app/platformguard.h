#pragma once

#include <QByteArray>

#include <signal.h>

// Turns Qt's abort, when the application object cannot start its platform
// plugin (no display, a display that does not answer, a platform that does
// not exist), into one line on standard error and an exit status of its own.
//
// Qt reports that failure with qFatal(), which aborts after the message
// handler has run; its handler must not end the program itself. So while a
// guard lives, Qt's messages are held back rather than printed, and SIGABRT
// is caught: POSIX lets abort() end in a handler that does not return, and
// this one writes the prepared line and calls _exit(). When the guard goes,
// the application object exists: the held messages go to the handler that
// was there before, in order, and SIGABRT has its earlier action back.
// One guard at a time, around the application object's construction only: a
// signal handler can reach nothing but globals.
class PlatformGuard {
public:
    // `line` is written as it is; `exitCode` is the status then.
    PlatformGuard(const QByteArray& line, int exitCode);
    ~PlatformGuard();

    PlatformGuard(const PlatformGuard&) = delete;
    PlatformGuard& operator=(const PlatformGuard&) = delete;

private:
    struct sigaction m_previousAbort = {};
    bool m_installed = false;
};
