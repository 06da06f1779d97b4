#include "widgets/statusbar.h"

#include "guiutil/twips.h"
#include "widgets/elidedlabel.h"
#include "widgets/wallclocktimer.h"

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLocale>

#include <algorithm>

namespace {

// Panel widths from the stored layout, in twips.
constexpr int StatusWidth = 3840;
constexpr int CapsWidth = 1440;
constexpr int ClockWidth = 1340;

// Above the panels, and between them, in pixels.
constexpr int PanelGap = 2;

// The panels are placed here rather than by QStatusBar, whose own spacing
// above them would leave the panels too short for their text at the stored
// height.
QLabel* makePanel(QStatusBar* bar, int widthTwips, const QString& name, bool fixed) {
    auto* panel = new ElidedLabel(bar);
    panel->setObjectName(name);
    const int width = TwipsScale::of(*bar).x(widthTwips);
    panel->setMinimumWidth(width);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (fixed) {
        panel->setFixedWidth(width);
        panel->setAlignment(Qt::AlignCenter);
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
    setFixedHeight(neededHeight());
    m_caps->setText(QStringLiteral("CAPS"));
    connect(m_clockTimer, &WallClockTimer::timeout, this, &StatusBar::showTime);
    connect(m_capsLock, &CapsLockWatch::changed, this, &StatusBar::showCapsLock);
    showTime();
    showCapsLock(capsLockOn());
}

void StatusBar::setStoredHeight(int pixels) {
    m_storedHeight = pixels;
    setFixedHeight(neededHeight());
}

int StatusBar::neededHeight() const {
    return std::max(m_storedHeight, PanelGap + m_status->sizeHint().height());
}

QSize StatusBar::sizeHint() const {
    return {QStatusBar::sizeHint().width(), neededHeight()};
}

QSize StatusBar::minimumSizeHint() const {
    return {QStatusBar::minimumSizeHint().width(), neededHeight()};
}

void StatusBar::changeEvent(QEvent* event) {
    QStatusBar::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        setFixedHeight(neededHeight());
        placePanels();
    }
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    placePanels();
}

void StatusBar::placePanels() {
    // Panels 2 and 3 keep their widths at the right end; panel 1 takes the
    // rest, never less than its own width.
    const int top = PanelGap;
    const int h = height() - top;
    const int clockLeft = width() - m_clock->width();
    const int capsLeft = clockLeft - PanelGap - m_caps->width();
    m_clock->setGeometry(clockLeft, top, m_clock->width(), h);
    m_caps->setGeometry(capsLeft, top, m_caps->width(), h);
    const int statusWidth = std::max(m_status->minimumWidth(), capsLeft - PanelGap - PanelGap);
    m_status->setGeometry(PanelGap, top, statusWidth, h);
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

void StatusBar::setTimeSource(TimeSource source) {
    m_now = std::move(source);
    showTime();
}

void StatusBar::showTime() {
    const QLocale locale = QLocale::system();
    const QDateTime now = m_now();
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
