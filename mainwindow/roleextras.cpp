// What the window offers around the two roles beyond their handlers: the
// input lines' line end, history and bounded undo, each role's state on its
// tab, what a screen reader says of the roles' events, and starting from the
// command line. None of it changes what the
// handlers write or send while nothing is chosen.

#include "mainwindow/form1.h"

#include "chat/escapes.h"
#include "chat/tcpendpoint.h"
#include "chat/wirelog.h"
#include "details/detailsview.h"
#include "guiutil/twips.h"
#include "lineedit/linehistory.h"
#include "lineedit/undobound.h"
#include "mainwindow/plaintabtips.h"
#include "mainwindow/spokenevents.h"
#include "mainwindow/tabstate.h"
#include "transcript/transcript.h"
#include "widgets/scrollareaframe.h"
#include "widgets/spokennotice.h"
#include "widgets/tabcontrol.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>

#include <functional>

namespace {

// A 12-pixel icon at 96 DPI, within the tab strip's height.
constexpr int TabIconTwips = 180;

} // namespace

void Form1::buildRoleExtras() {
    for (QLineEdit* field : {Text1, Text2, Text4, Text5, Text6, Text8})
        UndoBound::install(field);

    m_clientLineEnd = new LineEndChoice(this);
    m_serverLineEnd = new LineEndChoice(this);
    m_clientHistory = new LineHistory(Text4);
    m_serverHistory = new LineHistory(Text8);
    // The input line's menu: the escapes, what the role adds (the client's
    // Start TLS now), and the line end last.
    const auto offerLineEnd = [this](QLineEdit* field, LineEndChoice* choice, bool* escapes,
                                     std::function<void(QMenu*)> more) {
        auto* bound = field->findChild<UndoBound*>();
        bound->setMenuExtension([choice, escapes, more](QMenu* menu) {
            menu->addSeparator();
            QAction* item = menu->addAction(tr("&Send Escapes"));
            item->setObjectName(QStringLiteral("send-escapes"));
            item->setCheckable(true);
            item->setChecked(*escapes);
            QObject::connect(item, &QAction::toggled, menu, [escapes](bool on) { *escapes = on; });
            if (more)
                more(menu);
            choice->addTo(menu);
        });
        bound->setPasteLimitExceeded(
            [this](qsizetype size, qsizetype limit) { showPasteTooLarge(size, limit); });
    };
    offerLineEnd(Text4, m_clientLineEnd, &m_clientEscapes,
                 [this](QMenu* menu) { addStartTls(menu); });
    offerLineEnd(Text8, m_serverLineEnd, &m_serverEscapes, {});

    // Recorded from the start, whether or not the details are ever shown.
    m_clientWire = new WireLog(this);
    m_serverWire = new WireLog(this);
    connect(Winsock1, &TcpEndpoint::noted, m_clientWire, &WireLog::record);
    connect(Winsock2, &TcpEndpoint::noted, m_serverWire, &WireLog::record);
    m_clientDetails = new DetailsView(m_clientWire, Text3);
    m_serverDetails = new DetailsView(m_serverWire, Text7);
    for (DetailsView* details : {m_clientDetails, m_serverDetails}) {
        details->setViewMade([this](Transcript* view) {
            ScrollAreaFrame::attach(view);
            view->setMessageBox(
                [this](QWidget* parent, const QString& text) { m_messageBox(parent, text); });
        });
    }
    Text3->setMenuExtension([this](QMenu* menu) { m_clientDetails->addMenuItems(menu); });
    Text7->setMenuExtension([this](QMenu* menu) { m_serverDetails->addMenuItems(menu); });

    QTabBar* tabs = SSTab1->tabBar();
    const TwipsScale twips = TwipsScale::of(*tabs);
    tabs->setIconSize(QSize(twips.y(TabIconTwips), twips.y(TabIconTwips)));
    PlainTabToolTips::install(tabs);
    auto* spoken = new SpokenEvents(new SpokenNotice(this), this);
    const std::pair<TcpEndpoint*, Transcript*> roles[] = {{Winsock1, Text3}, {Winsock2, Text7}};
    for (int index = 0; index < 2; ++index) {
        const auto [endpoint, transcript] = roles[index];
        // Named as the tab is ("&Client" reads "Client").
        const QString role = tabs->tabText(index).remove(u'&');
        auto* state = new RoleTabState(endpoint, tabs, index);
        connect(state, &RoleTabState::told, spoken,
                [spoken, role](const QString& text) { spoken->stateChanged(role, text); });
        spoken->followArrivals(role, endpoint, transcript);
    }
}

void Form1::setLineEnd(LineEnd lineEnd) {
    m_clientLineEnd->setValue(lineEnd);
    m_serverLineEnd->setValue(lineEnd);
}

void Form1::setDetailsShown(bool shown) {
    m_clientDetails->setDetailsShown(shown);
    m_serverDetails->setDetailsShown(shown);
}

void Form1::setSendEscapes(bool on) {
    m_clientEscapes = on;
    m_serverEscapes = on;
}

bool Form1::lineBytes(const QString& line, LineEnd lineEnd, bool escapes, QByteArray& bytes) {
    const QString text = withLineBreaksAs(line, lineEnd) + lineEndText(lineEnd);
    if (!escapes) {
        bytes = text.toUtf8();
        return true;
    }
    EscapedBytes escaped = bytesFromEscapes(text);
    if (!escaped.ok()) {
        MsgBox(QStringLiteral("The line holds a malformed escape at character ") +
               QString::number(escaped.errorAt + 1) + QStringLiteral(": \"") + escaped.badEscape +
               QStringLiteral("\". Escapes are \\r \\n \\t \\0 \\e \\\\ and \\x with two "
                              "hex digits. Nothing was sent."));
        return false;
    }
    bytes = std::move(escaped.bytes);
    return true;
}

void Form1::showPasteTooLarge(qsizetype characters, qsizetype limit) {
    MsgBox(QStringLiteral("The text to paste has ") + QString::number(characters) +
           QStringLiteral(" characters; an input line holds at most ") + QString::number(limit) +
           QStringLiteral(". Nothing was pasted; the clipboard still holds all of it."));
}

void Form1::typeAndConnect(const QString& host, const QString& port) {
    SSTab1->setCurrentIndex(0);
    Text1->setText(host);
    Text2->setText(port);
    Command1->click();
}

void Form1::typeAndOpen(const QString& port) {
    SSTab1->setCurrentIndex(1);
    Text5->setText(port);
    Command5->click();
}

void Form1::showPeerNotReading(qint64 bytesWaiting) {
    MsgBox(QStringLiteral("The peer is not reading: ") + QString::number(bytesWaiting) +
           QStringLiteral(" bytes are still waiting to be sent."));
}
