#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <stdexcept>

// A failure of the opening that we detect ourselves, with the number and the
// description that the hyperlink control shows for it.
class UrlOpenError : public std::runtime_error {
public:
    // The numbers we report; the hyperlink control uses Unexpected for any
    // other exception raised while it opens an address.
    enum Number : qint32 {
        NoAddress = 1,
        ControlCharacter = 2,
        NotEncodable = 3,
        InvalidUrl = 4,
        Unexpected = 5,
    };

    UrlOpenError(qint32 number, const QString& description);

    qint32 number() const { return m_number; }
    QString description() const { return m_description; }

private:
    qint32 m_number;
    QString m_description;
};

// Asks the desktop to open a URL; false when it reports that it could not.
// The program uses QDesktopServices::openUrl, tests put their own in its place.
using DesktopOpener = std::function<bool(const QUrl&)>;
DesktopOpener systemDesktopOpener();

// What the desktop is asked to open for `address`:
//  - an address with a scheme ("https:", "mailto:", "file:", ...) is that URL;
//  - an address starting with "www." or "ftp." is a web address;
//  - anything else is a path of a local file, relative to the working
//    directory, opened with the application registered for its type.
// Throws UrlOpenError for an empty address, one holding a control character
// (NUL, line breaks, tabs and the like cannot be handed on intact), one that
// is not valid UTF-16, and a URL that does not parse or names no host where
// its scheme needs one. Whether the target exists is left to the desktop.
QUrl desktopUrlFor(const QString& address);

// Our "open": hands `address` to the desktop as a URL, never through a shell,
// so no address can smuggle in a command. Returns the desktop's answer; throws
// UrlOpenError as desktopUrlFor does, before the desktop is asked.
bool openAddress(const QString& address, const DesktopOpener& desktop);
