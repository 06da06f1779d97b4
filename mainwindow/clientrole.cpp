// The client role: connect to a host and port, send typed lines, show what
// arrives prefixed by the host as typed. Failures are reported by local traps.

#include "mainwindow/form1.h"

#include "chat/tcpendpoint.h"
#include "lineedit/linehistory.h"
#include "lineedit/portfield.h"
#include "mainwindow/inputhold.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>

#include <utility>

void Form1::Command1_Click() {
    strClientLog = Text3->snapshot();

    try {
        setClientHost();
    } catch (const std::exception&) {
        if (exitIfAskedWhileResolving())
            return;
        MsgBox(QStringLiteral("The host you entered could not be found please try again."));
        Winsock1->Close();
        return;
    }
    if (exitIfAskedWhileResolving())
        return;
    // The endpoints' handlers ran while the name resolved: write after what they wrote.
    strClientLog = Text3->snapshot();

    try {
        Winsock1->setRemotePort(portFromText(Text2->text()));
    } catch (const std::exception&) {
        MsgBox(QStringLiteral("You must enter in a valid port number"));
        Text2->setFocus();
        Text2->clear();
        return;
    }

    try {
        Winsock1->Connect();
        Text3->write(strClientLog, QStringLiteral("Connecting to ") + Text1->text() +
                                       QStringLiteral("....") + CrLf);
        setStatusLine(QStringLiteral("Connecting...."));
        Command3->setEnabled(true);
    } catch (const std::exception&) {
        MsgBox(QStringLiteral("Connection Failed Due To, Winsock Failed to Listen.  Restart the "
                              "program and try again"));
        Unload();
    }
}

// Sets the client's host. A name that has to resolve is waited for with the
// window drawing and user input held, so this handler is not entered again.
void Form1::setClientHost() {
    const QScopedValueRollback resolving(m_resolving, true);
    const InputHold hold;
    Winsock1->setRemoteHost(Text1->text());
}

// Asked to end while the host resolves: the wait ends now, and then the program.
void Form1::exitOnceResolved() {
    m_exitWhenResolved = true;
    Winsock1->abandonLookup();
}

bool Form1::exitIfAskedWhileResolving() {
    if (!std::exchange(m_exitWhenResolved, false))
        return false;
    mnuExit_Click();
    return true;
}

void Form1::Command2_Click() {
    SendClientLine();
}

void Form1::Text4_KeyPress(char16_t& KeyAscii) {
    if (KeyAscii != 13)
        return;
    SendClientLine();
}

// What the Send button and Enter in the input line both do.
void Form1::SendClientLine() {
    strClientLog = Text3->snapshot();
    QByteArray bytes;
    if (!lineBytes(Text4->text(), m_clientLineEnd->value(), m_clientEscapes, bytes)) {
        Text4->setFocus();
        return; // the line stays, to be mended
    }
    try {
        Winsock1->SendBytes(bytes);
        Text3->write(strClientLog, QStringLiteral("You> ") + Text4->text() + CrLf);
        m_clientHistory->add(Text4->text());
        // setText(), not clear(): clear() keeps what was sent as an undo step.
        Text4->setText(QString());
    } catch (const PeerNotReading& jam) {
        // Still connected, but the peer takes nothing: the line stays, to be sent again.
        showPeerNotReading(jam.bytesWaiting());
        Text4->setFocus();
    } catch (const std::exception&) {
        MsgBox(QStringLiteral("You must first be connected before you can type"));
        Text4->setText(QString());
        Text1->setFocus();
    }
}

void Form1::Command3_Click() {
    strClientLog = Text3->snapshot();
    Winsock1->Close();
    Text3->write(strClientLog, QStringLiteral("You Closed the Connection") + CrLf);
    setStatusLine(QStringLiteral("Connection Closed"));
}

void Form1::Text1_Change() {
    Command1->setEnabled(true);
}

void Form1::Winsock1_Connect() {
    strClientLog = Text3->snapshot();
    Text3->write(strClientLog, QStringLiteral("--==!! CONNECTION !!==--") + CrLf);
    setStatusLine(QStringLiteral("--==!! CONNECTION !!==--"));
    Text3->write(strClientLog,
                 QStringLiteral("You Are Connected To: ") + Winsock1->RemoteHostIP() + CrLf);
    setStatusLine(QStringLiteral("You Are Connected To: ") + Winsock1->RemoteHostIP());
    mnuPort->setEnabled(true);
}

void Form1::Winsock1_DataArrival(qint32 /*bytesTotal*/) {
    strClientLog = Text3->snapshot();
    QString received;
    Winsock1->GetData(received);
    Text3->write(strClientLog, {Winsock1->RemoteHost(), u"> ", received, CrLf});
}

void Form1::Winsock1_Close() {
    strClientLog = Text3->snapshot();
    Text3->write(strClientLog, QStringLiteral("Connection was closed by remote client."));
    setStatusLine(QStringLiteral("Connection was closed by remote client."));
}
