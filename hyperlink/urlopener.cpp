#include "hyperlink/urlopener.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace {

// At least two characters, so that a drive letter ("C:\notes.txt") is a path.
bool hasScheme(const QString& address) {
    const auto isAsciiLetter = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    const qsizetype colon = address.indexOf(u':');
    if (colon < 2 || !isAsciiLetter(address.at(0).unicode()))
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const char16_t c = address.at(i).unicode();
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

bool needsHost(const QString& scheme) {
    return scheme == u"http" || scheme == u"https" || scheme == u"ftp";
}

void checkCharacters(const QString& address) {
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (c.category() == QChar::Other_Control)
            throw UrlOpenError(
                UrlOpenError::ControlCharacter,
                QStringLiteral("Address contains a control character (U+%1)")
                    .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0')));
        if (c.isHighSurrogate() && i + 1 < address.size() && address.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            throw UrlOpenError(UrlOpenError::NotEncodable,
                               QStringLiteral("Address cannot be converted to UTF-8"));
    }
}

[[noreturn]] void invalidUrl(const QString& reason) {
    throw UrlOpenError(UrlOpenError::InvalidUrl,
                       QStringLiteral("Address is not a valid URL: %1").arg(reason));
}

QUrl checkedUrl(const QUrl& url) {
    // Qt's text goes on to repeat the whole address; the message names it already.
    if (!url.isValid())
        invalidUrl(url.errorString().section(u';', 0, 0));
    if (needsHost(url.scheme()) && url.host().isEmpty())
        invalidUrl(QStringLiteral("no host name"));
    return url;
}

} // namespace

UrlOpenError::UrlOpenError(qint32 number, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_number(number)
    , m_description(description) {}

DesktopOpener systemDesktopOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QUrl desktopUrlFor(const QString& address) {
    checkCharacters(address);
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        throw UrlOpenError(UrlOpenError::NoAddress, QStringLiteral("No address to open"));
    // Tolerant parsing: a mail subject or a path with blanks in it is still
    // what the user meant, and the desktop receives it percent-encoded.
    if (hasScheme(trimmed))
        return checkedUrl(QUrl(trimmed, QUrl::TolerantMode));
    if (trimmed.startsWith(u"www.", Qt::CaseInsensitive) ||
        trimmed.startsWith(u"ftp.", Qt::CaseInsensitive))
        return checkedUrl(QUrl::fromUserInput(trimmed));
    return QUrl::fromLocalFile(QFileInfo(trimmed).absoluteFilePath());
}

bool openAddress(const QString& address, const DesktopOpener& desktop) {
    return desktop(desktopUrlFor(address));
}
