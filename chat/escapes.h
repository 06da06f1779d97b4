#pragma once

#include <QByteArray>
#include <QString>

// A typed line in which escapes stand for bytes: \r \n \t \0 \e \\ and \xNN
// (two hex digits). Everything else goes as its UTF-8.
struct EscapedBytes {
    QByteArray bytes;
    // Set when the line holds a malformed escape: its place in the line (from
    // 0) and the escape as typed, up to where it went wrong.
    qsizetype errorAt = -1;
    QString badEscape;

    bool ok() const { return errorAt < 0; }
};

EscapedBytes bytesFromEscapes(const QString& line);
