#pragma once

#include <QStatusBar>

class QLabel;
class QTimer;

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

private:
    void refresh();

    QLabel* m_status;
    QLabel* m_caps;
    QLabel* m_clock;
    QTimer* m_timer;
};

// Whether Caps Lock is on, as the keyboard reports it; false where that cannot be read.
bool capsLockOn();
