#include "controls/statusbar.h"

#include "controls/elidedlabel.h"
#include "controls/twips.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QTime>
#include <QTimer>

#ifdef CORVEXA_HAVE_XKB
#include <X11/XKBlib.h>
// X11 names an event FontChange too, as a macro; QEvent's is meant below.
#undef FontChange
#endif

#include <algorithm>

namespace {

// Panel widths from the stored layout, in twips.
constexpr int StatusWidth = 3840;
constexpr int CapsWidth = 1440;
constexpr int ClockWidth = 1340;

// Often enough that Caps Lock and the minute change show without a visible lag.
constexpr int RefreshMs = 250;

// Above the panels, and between them, in pixels.
constexpr int PanelGap = 2;

// The panels are placed here rather than by QStatusBar, whose own spacing
// above them would leave the panels too short for their text at the stored
// height.
QLabel* makePanel(QStatusBar* bar, int widthTwips, const QString& name, bool fixed) {
    auto* panel = new ElidedLabel(bar);
    panel->setObjectName(name);
    panel->setMinimumWidth(px(widthTwips));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (fixed) {
        panel->setFixedWidth(px(widthTwips));
        panel->setAlignment(Qt::AlignCenter);
    }
    return panel;
}

} // namespace

bool capsLockOn() {
#ifdef CORVEXA_HAVE_XKB
    // The offscreen platform offers the X11 interface too, without a display.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (Display* display = x11 ? x11->display() : nullptr) {
        unsigned int indicators = 0;
        if (XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators) == Success)
            return (indicators & 1u) != 0; // Caps Lock is the first indicator
    }
#endif
    return false;
}

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent)
    , m_status(makePanel(this, StatusWidth, QStringLiteral("Panel1"), false))
    , m_caps(makePanel(this, CapsWidth, QStringLiteral("Panel2"), true))
    , m_clock(makePanel(this, ClockWidth, QStringLiteral("Panel3"), true))
    , m_timer(new QTimer(this)) {
    setSizeGripEnabled(false);
    setFixedHeight(neededHeight());
    m_caps->setText(QStringLiteral("CAPS"));
    connect(m_timer, &QTimer::timeout, this, &StatusBar::refresh);
    m_timer->start(RefreshMs);
    refresh();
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

void StatusBar::refresh() {
    m_caps->setEnabled(capsLockOn());
    m_clock->setText(QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat));
}
