#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

// Whether Caps Lock is on, as the keyboard's indicator reports it; false where
// that cannot be read.
bool capsLockOn();

// Tells when the Caps Lock indicator changes, from the X server's XKB
// indicator events, so that nothing has to ask it over and over. Off X it
// never fires.
class CapsLockWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit CapsLockWatch(QObject* parent = nullptr);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void changed(bool on);

private:
    int m_xkbEventBase = -1;
};
