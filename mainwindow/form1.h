#pragma once

#include "chat/tcpendpoint.h"
#include "chat/tlswords.h"
#include "guiutil/messagebox.h"
#include "lineedit/lineendchoice.h"
#include "mainwindow/trustquestion.h"
#include "transcript/transcript.h"

#include <QMainWindow>
#include <QString>

#include <optional>

class DetailsView;
class LineHistory;
class WireLog;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;
class StatusBar;
class TabControl;
class TcpEndpoint;

// The program's only window: the client role, the server role and the options
// on three tabs, a menu bar and a shared status line. Every user and endpoint
// event has one handler here, named after the control and the event. The
// window's own handlers are in form1.cpp, the menu commands in
// menucommands.cpp, the two chat roles in clientrole.cpp and serverrole.cpp.
class Form1 : public QMainWindow {
    Q_OBJECT

public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    void setMessageBox(MessageBox messageBox);
    void setTrustQuestion(TrustQuestion question);

    // The text of the status line (the first panel of the status bar).
    QString statusLine() const;

    // What File > Exit does, for a request to end the program from outside
    // the window (a signal).
    void runExitCommand();

    // Starting from the command line, as the user would: both roles' line
    // end; the host and port typed and Connect pressed; the server's port
    // typed and Open pressed, messages included.
    void setLineEnd(LineEnd lineEnd);
    void typeAndConnect(const QString& host, const QString& port);
    void typeAndOpen(const QString& port);
    // Both roles' details view shown, and both roles' escapes sent as bytes.
    void setDetailsShown(bool shown);
    void setSendEscapes(bool on);
    // TLS from the command line: "Use TLS" checked; a certificate trusted
    // for the run; the server's certificate, which also checks "Accept TLS".
    void setUseTls(bool on);
    void trustCertificate(const QByteArray& sha256);
    void setServerIdentity(std::optional<tlswords::ServerIdentity> identity);

Q_SIGNALS:
    // The window has been unloaded, which ends the program.
    void unloaded();

protected:
    bool event(QEvent* event) override;
    // A close request while the client's host resolves ends the program as
    // Exit does, once the handler has stopped waiting.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void buildMenus();
    void buildRoleExtras();
    void buildTlsChoices();
    void addStartTls(QMenu* menu);
    void wireHandlers();
    void MsgBox(const QString& text);
    void setStatusLine(const QString& text);
    void Unload();

    // Window, start-up and transcripts
    void Form_Load();
    void Form_Activate();
    void Text2_KeyPress(char16_t& KeyAscii);
    void Text5_KeyPress(char16_t& KeyAscii);
    void Text3_Change();
    void Text7_Change();
    void ScrollClientLog();
    void ScrollServerLog();

    // Menu commands
    void mnuClearC_Click();
    void mnuClearS_Click();
    void mnuExit_Click();
    void mnuCopy_Click();
    void mnuServerCopy_Click();
    void mnuIP_Click();
    void mnuPort_Click();
    void mnuHelp1_Click();
    void mnuAbout_Click();

    // Client role
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Text1_Change();
    void Text4_KeyPress(char16_t& KeyAscii);
    void SendClientLine();
    void setClientHost();
    void exitOnceResolved();
    bool exitIfAskedWhileResolving();
    void Winsock1_Connect();
    void Winsock1_DataArrival(qint32 bytesTotal);
    void Winsock1_Close();
    void Winsock1_CertificateUntrusted(const TcpEndpoint::UntrustedCertificate& certificate);
    void mnuStartTls_Click();

    // Server role
    void Command5_Click();
    void Command6_Click();
    void Text8_KeyPress(char16_t& KeyAscii);
    void Winsock2_ConnectionRequest(qint32 requestID);
    void Winsock2_Connect();
    void Winsock2_DataArrival(qint32 bytesTotal);
    void Winsock2_Close();

    template <typename T> T* control(const char* name) const;

    void showPeerNotReading(qint64 bytesWaiting);
    // What goes on the wire for a line typed or pasted into a role's input
    // line: its line breaks and its end as the role's line end, its escapes
    // as bytes if the role sends escapes. False, after saying why, when the
    // line holds a malformed escape.
    bool lineBytes(const QString& line, LineEnd lineEnd, bool escapes, QByteArray& bytes);
    void showPasteTooLarge(qsizetype characters, qsizetype limit);

    // What ends a transcript line.
    static constexpr QStringView CrLf = u"\r\n";

    MessageBox m_messageBox;
    TrustQuestion m_trustQuestion;

    // Controls, owned through their Qt parents.
    TabControl* SSTab1 = nullptr;
    StatusBar* StatusBar1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    Transcript* Text3 = nullptr;
    QLineEdit* Text4 = nullptr;
    QLineEdit* Text5 = nullptr;
    QLineEdit* Text6 = nullptr;
    Transcript* Text7 = nullptr;
    QLineEdit* Text8 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* Command6 = nullptr;
    QAction* mnuClearC = nullptr;
    QAction* mnuClearS = nullptr;
    QAction* mnuExit = nullptr;
    QAction* mnuCopy = nullptr;
    QAction* mnuServerCopy = nullptr;
    QAction* mnuIP = nullptr;
    QAction* mnuPort = nullptr;
    QAction* mnuUserName = nullptr;
    QAction* mnuHelp1 = nullptr;
    QAction* mnuAbout = nullptr;
    // TLS choices, in context menus only.
    QAction* mnuUseTls = nullptr;
    QAction* mnuStartTls = nullptr;
    QAction* mnuAcceptTls = nullptr;

    // Socket endpoints, owned through their Qt parent.
    TcpEndpoint* Winsock1 = nullptr;
    TcpEndpoint* Winsock2 = nullptr;

    // Where the running handler's transcript writes start (see Transcript::write).
    TranscriptMark strClientLog;
    TranscriptMark strServerLog;
    QString strWelcome;

    // Per role: the line end chosen and the lines sent from its input line.
    LineEndChoice* m_clientLineEnd = nullptr;
    LineEndChoice* m_serverLineEnd = nullptr;
    LineHistory* m_clientHistory = nullptr;
    LineHistory* m_serverHistory = nullptr;
    bool m_clientEscapes = false;
    bool m_serverEscapes = false;

    // Per role: what went over the wire, and the view that shows it.
    WireLog* m_clientWire = nullptr;
    WireLog* m_serverWire = nullptr;
    DetailsView* m_clientDetails = nullptr;
    DetailsView* m_serverDetails = nullptr;

    bool m_activated = false;
    // Connect waits for the client's host to resolve; an exit was asked for meanwhile.
    bool m_resolving = false;
    bool m_exitWhenResolved = false;
};
