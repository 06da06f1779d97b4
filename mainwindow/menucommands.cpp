// The menu commands. Each is one short handler; none keeps state.

#include "chat/tcpendpoint.h"
#include "mainwindow/form1.h"

#include <QClipboard>
#include <QGuiApplication>

void Form1::mnuClearC_Click() {
    Text3->setText(QString());
}

void Form1::mnuClearS_Click() {
    Text7->setText(QString());
}

// Both endpoints are closed before the window unloads, whichever role is in use.
void Form1::mnuExit_Click() {
    Winsock1->Close();
    Winsock2->Close();
    Unload();
}

void Form1::runExitCommand() {
    if (m_resolving)
        exitOnceResolved();
    else
        mnuExit_Click();
}

namespace {
void putOnClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}
} // namespace

void Form1::mnuCopy_Click() {
    putOnClipboard(Text3->text());
}

void Form1::mnuServerCopy_Click() {
    putOnClipboard(Text7->text());
}

// LocalIP() is called inside the try, so a failure to get the address ends in a message box and
// does not leave the handler.
void Form1::mnuIP_Click() {
    try {
        MsgBox(QStringLiteral("You IP address is: ") + Winsock1->LocalIP());
    } catch (const std::exception&) {
        MsgBox(QStringLiteral("Error"));
    }
}

// Asks Winsock1, the endpoint of the client role; the port that Winsock2 listens on is not what is
// shown.
void Form1::mnuPort_Click() {
    try {
        MsgBox(QString::number(Winsock1->LocalPort()));
    } catch (const std::exception&) {
        MsgBox(QStringLiteral("Error"));
    }
}

void Form1::mnuHelp1_Click() {
    MsgBox(QStringLiteral("Corvexa, allow you to chat from IP to IP, this version is not finished "
                          "yet, visit my web page for updates"));
}

void Form1::mnuAbout_Click() {
    // CORVEXA_VERSION must be a string literal for QStringLiteral to take it. qVersion() names the
    // Qt library loaded at run time, which can differ from the one built against.
    MsgBox(QStringLiteral("Corvexa ") + QStringLiteral(CORVEXA_VERSION) +
           QStringLiteral("\n\nChat from IP to IP over TCP: connect to a host as a client or "
                          "open a port as a server, and exchange plain text with another "
                          "Corvexa or with any program that speaks raw text.\n\nRunning on Qt ") +
           QString::fromLatin1(qVersion()));
}
