// What the window offers around the two roles beyond their handlers: the
// input lines' line end, history and bounded undo, each role's state on its
// tab, what a screen reader says of the roles' events, and starting from the
// command line. None of it changes what the
// handlers write or send while nothing is chosen.

#include "mainwindow/form1.h"

#include "chat/tcpendpoint.h"
#include "guiutil/twips.h"
#include "lineedit/linehistory.h"
#include "lineedit/undobound.h"
#include "mainwindow/plaintabtips.h"
#include "mainwindow/spokenevents.h"
#include "mainwindow/tabstate.h"
#include "transcript/transcript.h"
#include "widgets/spokennotice.h"
#include "widgets/tabcontrol.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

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
    const auto offerLineEnd = [](QLineEdit* field, LineEndChoice* choice) {
        field->findChild<UndoBound*>()->setMenuExtension(
            [choice](QMenu* menu) { choice->addTo(menu); });
    };
    offerLineEnd(Text4, m_clientLineEnd);
    offerLineEnd(Text8, m_serverLineEnd);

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

QString Form1::clientLineEnd() const {
    return lineEndText(m_clientLineEnd->value());
}

QString Form1::serverLineEnd() const {
    return lineEndText(m_serverLineEnd->value());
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
