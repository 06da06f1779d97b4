#pragma once

#include <QGuiApplication>

// Xlib's macros (None, Bool, ...) clash with Qt's names: include this last.
#ifdef CORVEXA_BENCH_X11
#include <X11/Xlib.h>
#endif

// Waits until the X server has carried out everything sent so far, the
// picture just flushed included. Nothing to wait for off X.
inline void syncDisplay() {
#ifdef CORVEXA_BENCH_X11
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (Display* display = x11->display())
            XSync(display, False);
    }
#endif
}
