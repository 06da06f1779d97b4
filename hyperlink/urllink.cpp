#include "hyperlink/urllink.h"

#include "guiutil/focusring.h"
#include "guiutil/layoutfonts.h"
#include "guiutil/legiblecolour.h"
#include "guiutil/twips.h"
#include "hyperlink/propbag.h"
#include "hyperlink/urllinkaccessible.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include <exception>

namespace {

QFont labelFont() {
    QFont font = layoutFont(u"MS Sans Serif", 8.25, false);
    font.setUnderline(true);
    return font;
}

// The busy pointer over all of the program's windows while the desktop is
// asked. Restores only what it set, exactly once, however the press ends.
class BusyPointer {
public:
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

QString failureText(const QString& address, const QString& description, qint32 number) {
    return QStringLiteral("Unable to load '") + address + QStringLiteral("' : ") + description +
           QStringLiteral(" (Error ") + QString::number(number) + QStringLiteral(")");
}

} // namespace

URLLink::URLLink(QWidget* parent)
    : QWidget(parent)
    , lblURL(new QLabel(QStringLiteral("Label1"), this))
    , m_desktopOpener(systemDesktopOpener())
    , m_messageBox(showMessageBox) {
    installURLLinkAccessibility();
    // The design size; a container gives each instance its own.
    const TwipsScale twips = TwipsScale::of(*this);
    resize(twips.size(4800, 3600));
    // With only a label inside, the control itself takes the focus.
    setFocusPolicy(Qt::StrongFocus);

    lblURL->setObjectName(QStringLiteral("lblURL"));
    lblURL->setTextFormat(Qt::PlainText);
    lblURL->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblURL->setFont(labelFont());
    updateLinkColour();
    lblURL->setCursor(Qt::ArrowCursor);
    lblURL->setGeometry(twips.rect(120, 120, 1575, 615));
    lblURL->installEventFilter(this);
}

URLLink::~URLLink() = default;

QString URLLink::Text() const {
    return lblURL->text();
}

void URLLink::setText(const QString& sText) {
    lblURL->setText(sText);
    // A control not shown yet sizes its label when it is first shown: the
    // window builds its hidden tabs too, and measuring in the label's font
    // would load that font before the window's first picture needs it.
    lblURL->move(0, 0);
    m_fitPending = true;
    if (isVisible())
        fitLabelToText();
    // The control takes the focus, so a screen reader names it by its text.
    setAccessibleName(sText);
    Q_EMIT propertyChanged(QStringLiteral("Text"));
}

QSize URLLink::textExtent() const {
    const QSizeF extent = QFontMetricsF(lblURL->font()).size(0, lblURL->text());
    return {int(std::ceil(extent.width())), int(std::ceil(extent.height()))};
}

void URLLink::fitLabelToText() {
    m_fitPending = false;
    // Measured in the label's own font, the one it is drawn in, so the label
    // holds its whole text. The control keeps its size, so a longer text is
    // clipped, and only the text itself is clickable.
    lblURL->setGeometry(QRect(QPoint(0, 0), textExtent()));
}

void URLLink::showEvent(QShowEvent* event) {
    if (m_fitPending)
        fitLabelToText();
    QWidget::showEvent(event);
}

QString URLLink::URL() const {
    return m_sURL;
}

void URLLink::setURL(const QString& sURL) {
    m_sURL = sURL;
    UpdateToolTip();
    Q_EMIT propertyChanged(QStringLiteral("URL"));
}

bool URLLink::ShowToolTip() const {
    return m_bShowToolTip;
}

void URLLink::setShowToolTip(bool bShowToolTip) {
    m_bShowToolTip = bShowToolTip;
    UpdateToolTip();
    Q_EMIT propertyChanged(QStringLiteral("ShowToolTip"));
}

void URLLink::UpdateToolTip() {
    lblURL->setToolTip(m_bShowToolTip ? m_sURL : QString());
}

void URLLink::lblURL_MouseDown(Qt::MouseButtons Button, Qt::KeyboardModifiers /*Shift*/,
                               QPointF /*pos*/) {
    if (!(Button & Qt::LeftButton))
        return;
    QString sURL = m_sURL;
    bool bCancel = false;
    Q_EMIT GoToURL(sURL, bCancel);
    if (bCancel)
        return;

    const BusyPointer busy;
    // The desktop's own answer is not examined: an address it has no
    // application for, or a missing file, gives no message from us.
    try {
        openAddress(sURL, m_desktopOpener);
    } catch (const UrlOpenError& error) {
        m_messageBox(this, failureText(sURL, error.description(), error.number()));
    } catch (const std::exception& error) {
        m_messageBox(this,
                     failureText(sURL, QString::fromUtf8(error.what()), UrlOpenError::Unexpected));
    }
}

void URLLink::UserControl_InitProperties() {
    setText(DefaultText.toString());
    m_sURL = DefaultURL.toString();
    setShowToolTip(false);
}

void URLLink::UserControl_ReadProperties(const PropBag& propBag) {
    try {
        setText(
            propertyToString(propBag.ReadProperty(QStringLiteral("Text"), DefaultText.toString())));
        m_sURL =
            propertyToString(propBag.ReadProperty(QStringLiteral("URL"), DefaultURL.toString()));
        setShowToolTip(
            propertyToBoolean(propBag.ReadProperty(QStringLiteral("ShowToolTip"), false)));
    } catch (const std::exception&) {
        // Whatever was loaded already goes back to its default too.
        UserControl_InitProperties();
    }
}

void URLLink::UserControl_WriteProperties(PropBag& propBag) const {
    propBag.WriteProperty(QStringLiteral("Text"), Text(), DefaultText.toString());
    propBag.WriteProperty(QStringLiteral("URL"), m_sURL, DefaultURL.toString());
    propBag.WriteProperty(QStringLiteral("ShowToolTip"), ShowToolTip(), false);
}

void URLLink::setDesktopOpener(DesktopOpener opener) {
    m_desktopOpener = std::move(opener);
}

void URLLink::setMessageBox(MessageBox messageBox) {
    m_messageBox = std::move(messageBox);
}

void URLLink::updateLinkColour() {
    // The desktop's link colour, made legible on the window colour behind the
    // label: a dark palette often keeps a dark blue link.
    const QColor colour =
        legibleOn(palette().color(QPalette::Link), palette().color(QPalette::Window));
    QPalette labelPalette = lblURL->palette();
    if (labelPalette.color(QPalette::WindowText) == colour)
        return; // setting it again would only report another change
    labelPalette.setColor(QPalette::WindowText, colour);
    lblURL->setPalette(labelPalette);
}

void URLLink::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        updateLinkColour();
    QWidget::changeEvent(event);
}

void URLLink::keyPressEvent(QKeyEvent* event) {
    // From the keyboard, Enter or Space opens the link as a left press does.
    const bool open = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                      event->key() == Qt::Key_Space;
    const Qt::KeyboardModifiers others = event->modifiers() & ~Qt::KeypadModifier;
    if (open && others == Qt::NoModifier && !event->isAutoRepeat()) {
        lblURL_MouseDown(Qt::LeftButton, event->modifiers(), QPointF());
        return;
    }
    QWidget::keyPressEvent(event);
}

void URLLink::paintEvent(QPaintEvent*) {
    if (!hasFocus())
        return;
    QPainter painter(this);
    drawFocusRing(painter, rect(), palette());
}

bool URLLink::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblURL && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        lblURL_MouseDown(press->button(), press->modifiers(), press->position());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
