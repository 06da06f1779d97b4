#pragma once

#include "widgets/capslock.h"

#include <QDateTime>
#include <QStatusBar>

#include <functional>

class QLabel;
class WallClockTimer;

// Three panels: the status line, a Caps Lock indicator and a clock that keeps
// itself current. The panels are drawn in the bar's font, and the bar is as
// tall as that font needs, never less than its stored height. A status text
// wider than its panel is cut with an ellipsis; the panel's tool tip then
// shows the whole text.
class StatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit StatusBar(QWidget* parent);

    // The height from the stored layout, in pixels: the least the bar takes.
    void setStoredHeight(int pixels);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QString statusText() const;
    void setStatusText(const QString& text);

    QLabel* statusPanel() const { return m_status; }
    QLabel* capsPanel() const { return m_caps; }
    QLabel* clockPanel() const { return m_clock; }

    // Where the clock panel reads the time of day: the system clock unless a
    // test hands in one it sets. Shows the time at once.
    using TimeSource = std::function<QDateTime()>;
    void setTimeSource(TimeSource source);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showTime();
    void showCapsLock(bool on);
    void placePanels();
    int neededHeight() const;

    QLabel* m_status;
    QLabel* m_caps;
    QLabel* m_clock;
    // Both panels change only when what they show changes: the clock when
    // its minute (or second) turns, Caps Lock on the keyboard's events.
    WallClockTimer* m_clockTimer;
    TimeSource m_now = &QDateTime::currentDateTime;
    CapsLockWatch* m_capsLock;
    int m_storedHeight = 0;
};
