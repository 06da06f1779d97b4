// The server role: listen on a port, accept one peer, greet it with the welcome
// text, then chat with it. The endpoint alone holds whether it is idle,
// listening or connected.

#include "mainwindow/form1.h"

#include "chat/tcpendpoint.h"
#include "lineedit/linehistory.h"
#include "lineedit/portfield.h"

#include <QLineEdit>

void Form1::Command5_Click() {
    strServerLog = Text7->snapshot();

    try {
        Winsock2->setLocalPort(portFromText(Text5->text()));
    } catch (const std::exception&) {
        MsgBox(QStringLiteral("Invalid Port Number, please try again"));
        Text5->setFocus();
        Text5->clear();
        return;
    }

    try {
        Winsock2->Listen();
        setStatusLine(QStringLiteral("Listening on port ... ") + Text5->text());
        Text7->write(strServerLog, QStringLiteral("Waiting for connections...") + CrLf);
    } catch (const std::exception&) {
        MsgBox(QStringLiteral("Error, Winsock failed to Listen.  Please reload the program"));
        Unload();
    }
}

void Form1::Command6_Click() {
    Winsock2->Close();
    strServerLog = Text7->snapshot();
    setStatusLine(QStringLiteral("Connection Closed"));
    Text7->write(strServerLog, QStringLiteral("You closed the connection") + CrLf);
}

void Form1::Text8_KeyPress(char16_t& KeyAscii) {
    if (KeyAscii != 13)
        return;
    strServerLog = Text7->snapshot();
    QByteArray bytes;
    if (!lineBytes(Text8->text(), m_serverLineEnd->value(), m_serverEscapes, bytes)) {
        Text8->setFocus();
        return; // the line stays, to be mended
    }
    try {
        Winsock2->SendBytes(bytes);
        Text7->write(strServerLog, QStringLiteral("You> ") + Text8->text() + CrLf);
        m_serverHistory->add(Text8->text());
        // setText(), not clear(): clear() keeps what was sent as an undo step.
        Text8->setText(QString());
    } catch (const PeerNotReading& jam) {
        // Still connected, but the peer takes nothing: the line stays, to be sent again.
        showPeerNotReading(jam.bytesWaiting());
        Text8->setFocus();
    } catch (const std::exception&) {
        MsgBox(QStringLiteral("You must first be connected before you can type !!"));
        Text5->setFocus();
        Text8->setText(QString());
    }
}

void Form1::Winsock2_ConnectionRequest(qint32 requestID) {
    strServerLog = Text7->snapshot();
    strWelcome = Text6->text();
    if (Winsock2->State() != 0)
        Winsock2->Close();
    Winsock2->Accept(requestID);
    setStatusLine(QStringLiteral("Connected to: ") + Winsock2->RemoteHostIP());
    Text7->write(strServerLog,
                 QStringLiteral("Connection Request from:") + Winsock2->RemoteHostIP() + CrLf);
    Winsock2->SendData(strWelcome);
}

// Our endpoint raises no connect event for an accepted connection, so this
// runs only if that ever changes; it then greets the peer a second time.
void Form1::Winsock2_Connect() {
    strWelcome = Text6->text();
    strServerLog = Text7->snapshot();
    Winsock2->SendData(strWelcome);
    setStatusLine(QStringLiteral("Connected to: ") + Winsock2->RemoteHostIP());
    Text7->write(strServerLog, QStringLiteral("--==!! CONNECTED !!==-- ") + CrLf);
    Text7->write(strServerLog, QStringLiteral("Connected to: ") + Winsock2->RemoteHostIP() + CrLf);
}

void Form1::Winsock2_DataArrival(qint32 /*bytesTotal*/) {
    strServerLog = Text7->snapshot();
    QString received;
    Winsock2->GetData(received);
    Text7->write(strServerLog, {Winsock2->RemoteHostIP(), u"> ", received, CrLf});
}

void Form1::Winsock2_Close() {
    strServerLog = Text7->snapshot();
    setStatusLine(QStringLiteral("Connection Closed By Remote Client"));
    Text7->write(strServerLog, QStringLiteral("Connection Closed By Remote Client") + CrLf);
}
