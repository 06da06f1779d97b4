#include "controls/statusbar.h"

#include "controls/twips.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QTime>
#include <QTimer>

#ifdef CORVEXA_HAVE_XKB
#include <X11/XKBlib.h>
#endif

namespace {

// Panel widths from the stored layout, in twips.
constexpr int StatusWidth = 3840;
constexpr int CapsWidth = 1440;
constexpr int ClockWidth = 1340;

// Often enough that Caps Lock and the minute change show without a visible lag.
constexpr int RefreshMs = 250;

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
    m_caps->setText(QStringLiteral("CAPS"));
    connect(m_timer, &QTimer::timeout, this, &StatusBar::refresh);
    m_timer->start(RefreshMs);
    refresh();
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
