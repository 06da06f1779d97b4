#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// TLS peers and certificates for tests of every layer: certificates made
// here by openssl, real TLS servers (openssl s_server, Python's ssl) and
// clients (openssl s_client). No widgets.
namespace testsupport {

// A certificate and its key, as PEM files.
struct CertFiles {
    QString cert;
    QString key;
};

// Certificates made in a temporary directory with `openssl req` and
// `openssl x509`: a CA of its own and server certificates for localhost
// (DNS:localhost, IP:127.0.0.1) signed by it, expired, for another name,
// self-signed; a chain of 100 certificates; a 64 KiB name.
class TlsFiles {
public:
    static std::unique_ptr<TlsFiles> make(); // null if openssl failed

    CertFiles ca;
    CertFiles good;       // signed by ca
    CertFiles expired;    // signed by ca, its end before now
    CertFiles wrongName;  // signed by ca, for wrong.example only
    CertFiles selfSigned; // localhost, self-signed
    CertFiles longChain;  // good's key; its file holds good and 99 more certificates
    CertFiles hugeName;   // self-signed, one DNS name of 64 KiB
    QString notPem;       // a file that is no certificate or key

    // `openssl x509 -fingerprint -sha256` of the certificate: "AB:CD:...".
    static QString fingerprint(const QString& certFile);

private:
    QTemporaryDir m_dir;
    bool run(const QStringList& args);
    QString path(const QString& name) const { return m_dir.filePath(name); }
};

// A TLS peer from tlspeer.py (see there for the modes), listening on
// 127.0.0.1 on a port it picked. Killed when destroyed.
class PythonTlsPeer {
public:
    static std::unique_ptr<PythonTlsPeer> start(const QStringList& modeAndArgs);
    ~PythonTlsPeer();
    quint16 port() const { return m_port; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// openssl s_server with the certificate, answering on 127.0.0.1 at a port
// it picked; what it receives collects in output(); what is given to send()
// goes to the peer. Killed when destroyed.
class OpensslServer {
public:
    static std::unique_ptr<OpensslServer> start(const CertFiles& files,
                                                const QStringList& extra = {});
    ~OpensslServer();
    quint16 port() const { return m_port; }
    void send(const QByteArray& bytes) { m_process.write(bytes); }
    // Waits (bounded) until `text` has been received.
    bool waitForOutput(const QByteArray& text);
    QByteArray output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

// openssl s_client connecting to 127.0.0.1:`port`, verifying nothing; what
// it receives collects in output().
class OpensslClient {
public:
    static std::unique_ptr<OpensslClient> start(quint16 port);
    ~OpensslClient();
    void send(const QByteArray& bytes) { m_process.write(bytes); }
    bool waitForOutput(const QByteArray& text);
    QByteArray output() const { return m_output; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace testsupport
