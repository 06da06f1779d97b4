#include "mainwindow/layoutbuilder.h"

#include "controls/propbag.h"
#include "controls/tabcontrol.h"
#include "controls/transcript.h"
#include "controls/twips.h"
#include "controls/urllink.h"
#include "mainwindow/form1layout.h"

#include <QFrame>
#include <QGroupBox>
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
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.75);
    font.setBold(true);
    return font;
}

QWidget* createWidget(const Control& c, QWidget* parent) {
    const QString caption = QString::fromUtf8(c.caption);
    switch (c.kind) {
    case Kind::Frame:
        return new QGroupBox(caption, parent);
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
        return field;
    }
    case Kind::PortField: {
        auto* field = new QLineEdit(caption, parent);
        field->setMaxLength(PortFieldMaxLength);
        return field;
    }
    case Kind::Transcript:
        return new Transcript(parent);
    case Kind::MultiLineText: {
        auto* box = new QTextEdit(parent);
        box->setAcceptRichText(false);
        box->setTabChangesFocus(true); // Tab moves on in the focus order, as in every text box
        box->setPlainText(caption);
        box->selectAll();
        box->setAlignment(Qt::AlignHCenter);
        box->moveCursor(QTextCursor::Start);
        return box;
    }
    case Kind::Button:
        return new QPushButton(caption, parent);
    case Kind::PictureBox: {
        auto* picture = new QFrame(parent);
        picture->setFrameStyle(QFrame::Box | QFrame::Plain);
        picture->setFocusPolicy(Qt::StrongFocus);
        return picture;
    }
    }
    Q_UNREACHABLE();
}

void applyColours(const Control& c, QWidget* widget) {
    if (c.background == Colour::Default && c.foreground == Colour::Default)
        return;
    QPalette palette = widget->palette();
    const QPalette system;
    switch (c.background) {
    case Colour::Rgb:
        palette.setColor(QPalette::Window, QColor::fromRgb(c.backgroundRgb));
        palette.setColor(QPalette::Base, QColor::fromRgb(c.backgroundRgb));
        break;
    case Colour::ButtonFace:
        palette.setColor(QPalette::Base, system.color(QPalette::Button));
        break;
    default:
        break;
    }
    if (c.foreground == Colour::Highlight)
        palette.setColor(QPalette::Text, system.color(QPalette::Highlight));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

PropBag storedProperties(const HyperlinkControl& h) {
    PropBag bag;
    for (const StoredProperty& p : h.properties) {
        const QString name = QString::fromUtf8(p.name);
        if (p.text)
            bag.WriteProperty(name, QString::fromUtf8(p.text));
        else
            bag.WriteProperty(name, qint32{p.number});
    }
    return bag;
}

} // namespace

void buildForm1Controls(TabControl* tabs) {
    for (const Control& c : Controls) {
        const QString in = QString::fromUtf8(c.in);
        QWidget* parent = tabs->findChild<QWidget*>(in);
        Q_ASSERT_X(parent, "buildForm1Controls", "container must come before its controls");
        QWidget* widget = createWidget(c, parent);
        widget->setObjectName(QString::fromUtf8(c.name));
        widget->setGeometry(twipsRect(c.left, c.top, c.width, c.height));
        if (*c.toolTip)
            widget->setToolTip(QString::fromUtf8(c.toolTip));
        if (c.font == Font::Large)
            widget->setFont(largeFont());
        applyColours(c, widget);
    }

    for (const HyperlinkControl& h : HyperlinkControls) {
        QWidget* parent = tabs->findChild<QWidget*>(QString::fromUtf8(h.in));
        Q_ASSERT_X(parent, "buildForm1Controls", "container must come before its controls");
        auto* link = new URLLink(parent);
        link->setObjectName(QString::fromUtf8(h.name));
        link->setGeometry(twipsRect(h.left, h.top, h.width, h.height));
        link->UserControl_ReadProperties(storedProperties(h));
    }

    QWidget* previous = tabs->tabBar();
    for (const char* name : FocusOrder) {
        if (auto* next = tabs->findChild<QWidget*>(QString::fromUtf8(name))) {
            QWidget::setTabOrder(previous, next);
            previous = next;
        }
    }
}
