#include "widgets/capslock.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>

#ifdef CORVEXA_HAVE_XKB
#include <X11/XKBlib.h>
#endif

namespace {

// Caps Lock is the keyboard's first indicator.
constexpr unsigned int CapsLockIndicator = 1u;

#ifdef CORVEXA_HAVE_XKB
// The display of the xcb platform; the offscreen platform offers the X11
// interface too, without a display.
Display* x11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}
#endif

} // namespace

bool capsLockOn() {
#ifdef CORVEXA_HAVE_XKB
    if (Display* display = x11Display()) {
        unsigned int indicators = 0;
        if (XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators) == Success)
            return (indicators & CapsLockIndicator) != 0;
    }
#endif
    return false;
}

CapsLockWatch::CapsLockWatch(QObject* parent)
    : QObject(parent) {
#ifdef CORVEXA_HAVE_XKB
    Display* display = x11Display();
    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!display ||
        !XkbQueryExtension(display, &opcode, &m_xkbEventBase, &errorBase, &major, &minor)) {
        m_xkbEventBase = -1;
        return;
    }
    // The platform plugin reads the connection's events: asking for the
    // indicator's events here brings them to the native event filter. Qt's
    // own XKB event selection (state and keymap) is left as it is.
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbIndicatorStateNotify, CapsLockIndicator,
                          CapsLockIndicator);
    XFlush(display);
    QCoreApplication::instance()->installNativeEventFilter(this);
#endif
}

bool CapsLockWatch::nativeEventFilter(const QByteArray& eventType, void* message,
                                      qintptr* /*result*/) {
#ifdef CORVEXA_HAVE_XKB
    if (m_xkbEventBase < 0 || eventType != "xcb_generic_event_t")
        return false;
    // The wire form of an event is 32 bytes: the type (the extension's event
    // base for every XKB event), the XKB event kind, and for an indicator
    // event the state of all indicators at byte 12.
    const auto* bytes = static_cast<const unsigned char*>(message);
    if ((bytes[0] & 0x7f) != m_xkbEventBase || bytes[1] != XkbIndicatorStateNotify)
        return false;
    quint32 state = 0;
    std::memcpy(&state, bytes + 12, sizeof state);
    Q_EMIT changed((state & CapsLockIndicator) != 0);
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false; // others may want it too
}
