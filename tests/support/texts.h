#pragma once

#include <QString>

// What the program shows the user, written out here letter for letter rather
// than taken from the program, so that a wrong blank or letter in the program
// fails a test. Lines that end in CR LF say so in their name (...Line).
namespace texts {

inline const QString CrLf = QStringLiteral("\r\n");

// The window
inline const QString Title = QStringLiteral("Corvexa");
inline const QString NotConnected = QStringLiteral("Not Connected");
inline const QString ClientTab = QStringLiteral("&Client");
inline const QString ServerTab = QStringLiteral("&Server");
inline const QString OptionsTab = QStringLiteral("&Options");
inline const QString InitialWelcome = QStringLiteral("Enter Welcoming message");

// Transcript lines of both roles: what the user sent, what a peer sent.
inline const QString You = QStringLiteral("You> ");
inline QString prefix(const QString& peer) {
    return peer + QStringLiteral("> ");
}
inline QString sentLine(const QString& line) {
    return You + line + CrLf;
}
inline QString receivedLine(const QString& peer, const QString& data) {
    return prefix(peer) + data + CrLf;
}

// The client role
namespace client {
inline QString connectingLine(const QString& host) {
    return QStringLiteral("Connecting to ") + host + QStringLiteral("....") + CrLf;
}
inline const QString ConnectingStatus = QStringLiteral("Connecting....");
// The status; the transcript line is this and CR LF.
inline QString connected(const QString& address) {
    return QStringLiteral("You Are Connected To: ") + address;
}
inline QString connectedLine(const QString& address) {
    return connected(address) + CrLf;
}
inline const QString ConnectionLine = QStringLiteral("--==!! CONNECTION !!==--") + CrLf;
inline const QString OwnCloseLine = QStringLiteral("You Closed the Connection") + CrLf;
inline const QString ClosedStatus = QStringLiteral("Connection Closed");
// Line (with no CR LF) and status alike.
inline const QString PeerClosed = QStringLiteral("Connection was closed by remote client.");

inline const QString HostMessage =
    QStringLiteral("The host you entered could not be found please try again.");
inline const QString PortMessage = QStringLiteral("You must enter in a valid port number");
inline const QString ConnectFailedMessage = QStringLiteral(
    "Connection Failed Due To, Winsock Failed to Listen.  Restart the program and try again");
inline const QString NotConnectedMessage =
    QStringLiteral("You must first be connected before you can type");
} // namespace client

// The server role
namespace server {
inline const QString WaitingLine = QStringLiteral("Waiting for connections...") + CrLf;
inline QString listening(const QString& portText) {
    return QStringLiteral("Listening on port ... ") + portText;
}
inline QString requestLine(const QString& address) {
    return QStringLiteral("Connection Request from:") + address + CrLf;
}
inline QString connected(const QString& address) {
    return QStringLiteral("Connected to: ") + address;
}
inline const QString ConnectedNoticeLine = QStringLiteral("--==!! CONNECTED !!==-- ") + CrLf;
inline const QString OwnCloseLine = QStringLiteral("You closed the connection") + CrLf;
inline const QString ClosedStatus = QStringLiteral("Connection Closed");
inline const QString PeerClosed = QStringLiteral("Connection Closed By Remote Client");
inline const QString PeerClosedLine = PeerClosed + CrLf;

inline const QString PortMessage = QStringLiteral("Invalid Port Number, please try again");
inline const QString ListenFailedMessage =
    QStringLiteral("Error, Winsock failed to Listen.  Please reload the program");
inline const QString NotConnectedMessage =
    QStringLiteral("You must first be connected before you can type !!");
} // namespace server

// Either role, when the peer takes nothing and as much as we keep for it waits.
inline QString peerNotReadingMessage(qint64 bytesWaiting) {
    return QStringLiteral("The peer is not reading: ") + QString::number(bytesWaiting) +
           QStringLiteral(" bytes are still waiting to be sent.");
}

// The menu commands
namespace menu {
inline QString ipMessage(const QString& address) {
    return QStringLiteral("You IP address is: ") + address;
}
inline const QString ErrorMessage = QStringLiteral("Error");
inline const QString HelpMessage =
    QStringLiteral("Corvexa, allow you to chat from IP to IP, this version is not finished yet, "
                   "visit my web page for updates");
} // namespace menu

// The texts in which the two roles differ, for a test that runs for either;
// the peer is 127.0.0.1.
struct RoleTexts {
    QString connectedStatus;
    QString peerClosedLine; // the client's has no CR LF
    QString peerClosedStatus;
    QString ownCloseLine;
    QString closedStatus;
    QString portMessage;
    QString notConnectedMessage;
};

inline const RoleTexts ClientRole{
    client::connected(QStringLiteral("127.0.0.1")),
    client::PeerClosed,
    client::PeerClosed,
    client::OwnCloseLine,
    client::ClosedStatus,
    client::PortMessage,
    client::NotConnectedMessage,
};

inline const RoleTexts ServerRole{
    server::connected(QStringLiteral("127.0.0.1")),
    server::PeerClosedLine,
    server::PeerClosed,
    server::OwnCloseLine,
    server::ClosedStatus,
    server::PortMessage,
    server::NotConnectedMessage,
};

} // namespace texts
