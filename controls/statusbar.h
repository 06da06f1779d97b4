#pragma once

#include "controls/capslock.h"

#include <QStatusBar>

class QLabel;
class WallClockTimer;

// Three panels: the status line, a Caps Lock indicator and a clock that keeps
// itself current.
class StatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit StatusBar(QWidget* parent);

    QString statusText() const;
    void setStatusText(const QString& text);

    QLabel* statusPanel() const { return m_status; }
    QLabel* capsPanel() const { return m_caps; }
    QLabel* clockPanel() const { return m_clock; }

protected:
    bool event(QEvent* event) override;

private:
    void showTime();
    void showCapsLock(bool on);

    QLabel* m_status;
    QLabel* m_caps;
    QLabel* m_clock;
    // Both panels change only when what they show changes: the clock when
    // its minute (or second) turns, Caps Lock on the keyboard's events.
    WallClockTimer* m_clockTimer;
    CapsLockWatch* m_capsLock;
};
