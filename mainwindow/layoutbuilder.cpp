#include "mainwindow/layoutbuilder.h"

#include "guiutil/layoutfonts.h"
#include "guiutil/legiblecolour.h"
#include "guiutil/twips.h"
#include "hyperlink/propbag.h"
#include "hyperlink/urllink.h"
#include "mainwindow/form1layout.h"
#include "transcript/transcript.h"
#include "widgets/controledge.h"
#include "widgets/enterpress.h"
#include "widgets/framebox.h"
#include "widgets/picturebox.h"
#include "widgets/scrollareaframe.h"
#include "widgets/tabcontrol.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>

#include <limits>

namespace {

using namespace form1layout;

// Only the port fields limit their length; 5 digits cover every port.
constexpr int PortFieldMaxLength = 5;

QFont largeFont() {
    return layoutFont(u"Arial", 9.75, true);
}

QWidget* createWidget(const Control& c, QWidget* parent) {
    const QString caption = QString::fromUtf8(c.caption);
    switch (c.kind) {
    case Kind::Frame:
        return new FrameBox(caption, parent);
    case Kind::Label: {
        auto* label = new QLabel(caption, parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        return label;
    }
    case Kind::TextBox: {
        auto* field = new QLineEdit(caption, parent);
        // A line edit cuts text at 32767 characters unless told otherwise.
        field->setMaxLength(std::numeric_limits<int>::max());
        ControlEdge::attach(field);
        return field;
    }
    case Kind::PortField: {
        auto* field = new QLineEdit(caption, parent);
        field->setMaxLength(PortFieldMaxLength);
        ControlEdge::attach(field);
        return field;
    }
    case Kind::Transcript: {
        auto* transcript = new Transcript(parent);
        ScrollAreaFrame::attach(transcript);
        return transcript;
    }
    case Kind::MultiLineText: {
        auto* box = new QTextEdit(parent);
        ScrollAreaFrame::attach(box);
        box->setAcceptRichText(false);
        box->setTabChangesFocus(true); // Tab moves on in the focus order, as in every text box
        box->setPlainText(caption);
        box->selectAll();
        box->setAlignment(Qt::AlignHCenter);
        box->moveCursor(QTextCursor::Start);
        return box;
    }
    case Kind::Button: {
        auto* button = new QPushButton(caption, parent);
        EnterPress::install(button);
        ControlEdge::attach(button);
        return button;
    }
    case Kind::PictureBox:
        return new PictureBox(parent);
    }
    Q_UNREACHABLE();
}

// The colours a control's row names. The system's colours are the desktop's
// palette; a text colour taken from it is made legible on the control's
// background (the highlight colour on the button face is not, in Fusion).
void applyColours(const Control& c, QWidget* widget) {
    QPalette palette = widget->palette();
    // Read on every call, so a repeat call after a palette change picks up the new colours.
    const QPalette system = QGuiApplication::palette();
    switch (c.background) {
    case Colour::Rgb:
        // Labels fill their background with Window and line edits with Base, so both are set
        // whatever the kind.
        palette.setColor(QPalette::Window, QColor::fromRgb(c.backgroundRgb));
        palette.setColor(QPalette::Base, QColor::fromRgb(c.backgroundRgb));
        break;
    case Colour::ButtonFace:
        palette.setColor(QPalette::Base, system.color(QPalette::Button));
        break;
    default:
        break;
    }
    // Must come after the switch: the text is made legible against the Base colour chosen there,
    // not the one the widget started with.
    if (c.foreground == Colour::Highlight)
        palette.setColor(QPalette::Text, legibleOn(system.color(QPalette::Highlight),
                                                   palette.color(QPalette::Base)));
    // Setting the same colours again would only report another change.
    if (palette != widget->palette() || !widget->autoFillBackground()) {
        // With a SystemColours filter on the widget, this call leads back here through
        // PaletteChange; the second pass finds the palette equal and the fill already on, which
        // ends the loop.
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    }
}

bool usesSystemColours(const Control& c) {
    return c.background == Colour::ButtonFace || c.foreground == Colour::Highlight;
}

// Takes a control's system colours anew when the desktop's palette changes.
class SystemColours : public QObject {
public:
    // The widget is the parent, so the filter is deleted with it and the builder keeps no pointer.
    SystemColours(const Control& control, QWidget* widget)
        : QObject(widget)
        , m_control(control) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange ||
            event->type() == QEvent::PaletteChange)
            applyColours(m_control, static_cast<QWidget*>(watched));
        // The event still goes on to the widget, which has its own work to do on a palette change.
        return false;
    }

private:
    // Held by reference, so the row must outlive the widget.
    const Control& m_control;
};

// Gives a link at least the room its text takes when it shows (when its
// font is first needed). Qt draws a font at a whole number of pixels, the
// nearest to its point size at the screen's DPI, so at other DPIs than 96 a
// text can come out up to half a pixel per em wider than the layout grew
// (8.25 pt is 17 px at 144 DPI, where the layout grew from 11 px by half):
// the links' texts, sized to their words at 96 DPI, would lose their last
// letters. At 96 DPI both fit their stored sizes.
class LinkRoom : public QObject {
public:
    explicit LinkRoom(URLLink* link)
        : QObject(link) {
        link->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* link = static_cast<URLLink*>(watched);
            link->resize(link->size().expandedTo(link->textExtent()));
        }
        return false;
    }
};

PropBag storedProperties(const HyperlinkControl& h) {
    PropBag bag;
    for (const StoredProperty& p : h.properties) {
        const QString name = QString::fromUtf8(p.name);
        // A null text marks a numeric property; an empty text is not null and is stored as a
        // string.
        if (p.text)
            bag.WriteProperty(name, QString::fromUtf8(p.text));
        else
            bag.WriteProperty(name, qint32{p.number});
    }
    return bag;
}

} // namespace

void buildForm1Controls(TabControl* tabs) {
    const TwipsScale twips = TwipsScale::of(*tabs);
    for (const Control& c : Controls) {
        const QString in = QString::fromUtf8(c.in);
        QWidget* parent = tabs->findChild<QWidget*>(in);
        Q_ASSERT_X(parent, "buildForm1Controls", "container must come before its controls");
        QWidget* widget = createWidget(c, parent);
        widget->setObjectName(QString::fromUtf8(c.name));
        widget->setGeometry(twips.rect(c.left, c.top, c.width, c.height));
        if (*c.toolTip)
            widget->setToolTip(QString::fromUtf8(c.toolTip));
        if (c.font == Font::Large)
            widget->setFont(largeFont());
        if (c.background != Colour::Default || c.foreground != Colour::Default)
            applyColours(c, widget);
        if (usesSystemColours(c))
            new SystemColours(c, widget);
    }

    for (const HyperlinkControl& h : HyperlinkControls) {
        QWidget* parent = tabs->findChild<QWidget*>(QString::fromUtf8(h.in));
        Q_ASSERT_X(parent, "buildForm1Controls", "container must come before its controls");
        auto* link = new URLLink(parent);
        link->setObjectName(QString::fromUtf8(h.name));
        link->setGeometry(twips.rect(h.left, h.top, h.width, h.height));
        link->UserControl_ReadProperties(storedProperties(h));
        new LinkRoom(link);
    }

    QWidget* previous = tabs->tabBar();
    for (const char* name : FocusOrder) {
        if (auto* next = tabs->findChild<QWidget*>(QString::fromUtf8(name))) {
            QWidget::setTabOrder(previous, next);
            previous = next;
        }
    }
}
