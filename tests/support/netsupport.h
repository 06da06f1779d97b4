#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// What tests of every layer share: ports, real peers, bounded waits. No widgets.
namespace testsupport {

// Every wait in the tests is bounded by this.
constexpr int WaitMs = 10000;

// A port on loopback that nothing listens on right now, as the kernel picks
// it, and one that no earlier call in this process returned: the kernel may
// offer a port again as soon as its probe closes, so two calls in a row
// could otherwise return the same port.
quint16 freePort();
// The same below `limit` (for a port field that must also hold a leading
// zero); 0 when none is found.
quint16 freePortBelow(quint16 limit);

// A real program (socat) as the peer, with its stdin and stdout as the
// peer's side of the conversation. What socat itself reports (with -d -d)
// says when it listens and which connection it took, so nothing has to be
// read from the machine's socket tables, where other programs' sockets are
// too. Killed when destroyed.
class SocatPeer {
public:
    // socat listening on `port` of 127.0.0.1 (one connection).
    static std::unique_ptr<SocatPeer> listen(quint16 port, const QByteArray& greeting = {});
    // The same, once socat reports that it listens (null if it never does).
    static std::unique_ptr<SocatPeer> listening(quint16 port, const QByteArray& greeting = {});
    // socat connecting to 127.0.0.1:`port`.
    static std::unique_ptr<SocatPeer> connect(quint16 port);
    // A line-based service, as a mail or web server is one: socat with
    // `sed -u` behind it, which answers each line it receives, once the line's
    // LF has come, with "echo:", the line (a CR before the LF kept) and LF.
    // Listening on 127.0.0.1:`port` for one connection after another, once
    // it accepts (null if it never does); or dialling 127.0.0.1:`port`.
    static std::unique_ptr<SocatPeer> lineServiceListening(quint16 port);
    static std::unique_ptr<SocatPeer> lineServiceDialling(quint16 port);
    ~SocatPeer();

    void send(const QByteArray& bytes);
    void closeInput();                         // the peer's FIN, after what it sent
    QByteArray waitForOutput(qsizetype bytes); // what the peer received, bounded
    QByteArray output() const { return m_output; }
    bool waitForExit();
    QProcess& process() { return m_process; }

    // The listening socat's connection, as socat reports it: the port it
    // came from, once it came in on the port socat listens on (bounded; 0 if
    // it never does).
    quint16 waitForPeerPort();

private:
    SocatPeer() = default;
    bool start(const QStringList& args);
    void readReports();

    QProcess m_process;
    QByteArray m_output;
    QByteArray m_reports; // socat's standard error, not yet a whole line
    quint16 m_port = 0;
    bool m_listening = false;
    quint16 m_peerPort = 0;
};

// The offscreen platform reports each window feature it lacks ("This plugin
// does not support ..."), and the font engine scripts this machine's fonts
// cannot shape; neither says anything about the program. Drops those notes
// for the rest of the process; every other message still shows.
void dropMachineNotes();

// Makes the socket's next abort() send a reset instead of an orderly close.
// False if the option could not be set.
bool resetOnClose(QTcpSocket& socket);

// Fixes the kernel's receive buffer of a socket (a listener's accepted
// sockets inherit it), so that only that much of what the other end sends
// waits there while nobody reads. False if the option could not be set.
bool setReceiveBuffer(qintptr descriptor, int bytes);

// What `socket` received once at least `size` bytes are in, or all it got
// when the bound ran out (the caller compares what did arrive).
QByteArray readAtLeast(QTcpSocket& socket, qsizetype size, int timeoutMs = WaitMs);

// Numbered lines of UTF-8 with characters of two, three and four bytes, at
// least `size` bytes, so that a lost, doubled or reordered piece, or a
// character broken at a read boundary, shows.
QByteArray numberedText(qsizetype size);

// Waits until something listens on 127.0.0.1:port, bounded.
bool waitForListener(quint16 port);

// Runs xdotool on the display the test runs on (bounded); true if it succeeded.
bool xdotool(const QStringList& arguments);

} // namespace testsupport
