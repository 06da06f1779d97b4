#include "controls/statusbar.h"

#include "controls/twips.h"
#include "controls/wallclocktimer.h"

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLocale>

namespace {

// Panel widths from the stored layout, in twips.
constexpr int StatusWidth = 3840;
constexpr int CapsWidth = 1440;
constexpr int ClockWidth = 1340;

QLabel* makePanel(QStatusBar* bar, int widthTwips, const QString& name, bool permanent) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(name);
    panel->setMinimumWidth(px(widthTwips));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    if (permanent) {
        panel->setFixedWidth(px(widthTwips));
        panel->setAlignment(Qt::AlignCenter);
        bar->addPermanentWidget(panel);
    } else {
        bar->addWidget(panel, 1);
    }
    return panel;
}

} // namespace

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent)
    , m_status(makePanel(this, StatusWidth, QStringLiteral("Panel1"), false))
    , m_caps(makePanel(this, CapsWidth, QStringLiteral("Panel2"), true))
    , m_clock(makePanel(this, ClockWidth, QStringLiteral("Panel3"), true))
    , m_clockTimer(new WallClockTimer(this))
    , m_capsLock(new CapsLockWatch(this)) {
    setSizeGripEnabled(false);
    m_caps->setText(QStringLiteral("CAPS"));
    connect(m_clockTimer, &WallClockTimer::timeout, this, &StatusBar::showTime);
    connect(m_capsLock, &CapsLockWatch::changed, this, &StatusBar::showCapsLock);
    showTime();
    showCapsLock(capsLockOn());
}

QString StatusBar::statusText() const {
    return m_status->text();
}

void StatusBar::setStatusText(const QString& text) {
    m_status->setText(text);
}

bool StatusBar::event(QEvent* event) {
    // Coming back to the window: whatever happened meanwhile shows at once.
    if (event->type() == QEvent::WindowActivate) {
        showCapsLock(capsLockOn());
        showTime();
    }
    return QStatusBar::event(event);
}

void StatusBar::showTime() {
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    m_clock->setText(locale.toString(now.time(), QLocale::ShortFormat));
    // The next change of what the clock shows: the next minute, or the next
    // second for a time format that shows seconds. Zone offsets are whole
    // minutes, so a minute of the epoch is a minute of the local time.
    const qint64 unitMs =
        locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('s')) ? 1000 : 60000;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    m_clockTimer->wakeAt((nowMs / unitMs + 1) * unitMs);
}

void StatusBar::showCapsLock(bool on) {
    m_caps->setEnabled(on);
}
