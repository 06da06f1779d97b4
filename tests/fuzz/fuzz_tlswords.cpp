// libFuzzer target for what a TLS peer's certificate turns into on screen:
// the input is read as certificates (DER, and PEM), and each goes through
// every reason verification can give, its names and its subject.
//
// Checked for every input:
//  - every text shown is printable: the peer's names cannot bring controls,
//    line breaks, bidi overrides or lone surrogates onto the tab or into the
//    question box;
//  - every text is bounded, however long or many the certificate's names;
//  - the fingerprint is 95 characters, as openssl prints a SHA-256.

#include "chat/tlswords.h"

#include <QCoreApplication>
#include <QList>
#include <QSslCertificate>
#include <QSslError>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void fail(const char* what, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(text.left(300)));
    std::abort();
}

void checkShown(const QString& text, qsizetype longest) {
    if (text.size() > longest)
        fail("too long", text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (!QChar::isPrint(c))
            fail("not printable", text);
    }
}

const QList<QSslError::SslError>& allErrors() {
    static const QList<QSslError::SslError> errors = [] {
        QList<QSslError::SslError> all;
        for (int e = QSslError::NoError; e <= QSslError::OcspStatusUnknown; ++e)
            all.append(QSslError::SslError(e));
        return all;
    }();
    return errors;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_tlswords";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv); // Qt's TLS needs one
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    QList<QSslCertificate> certificates = QSslCertificate::fromData(bytes, QSsl::Der);
    certificates += QSslCertificate::fromData(bytes, QSsl::Pem);
    for (const QSslCertificate& certificate : certificates) {
        QList<QSslError> errors;
        for (const QSslError::SslError error : allErrors())
            errors.append(QSslError(error, certificate));
        // Every reason at once is the longest it can be: each said once.
        checkShown(tlswords::reasons(errors, certificate, u"localhost"_s), 16 * 1024);
        for (const QSslError& error : errors)
            checkShown(tlswords::reasons({error}, certificate, u"localhost"_s), 2048);
        checkShown(tlswords::subjectOf(certificate), 256);
        const QString fingerprint = tlswords::fingerprintText(tlswords::fingerprintOf(certificate));
        if (fingerprint.size() != 95)
            fail("fingerprint", fingerprint);
    }
    return 0;
}
