#pragma once

#include "chat/wireevent.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// How the details view writes what went over the wire. Pure functions of
// their arguments (and the local time zone).
namespace wireformat {

// The local time of day to the millisecond: 12:04:31.207.
QString timeOfDay(qint64 msecsSinceEpoch);

// "->" sent, "<-" received, "--" a connection event.
QString directionMark(WireEvent::Kind kind);

// Bytes as text in which nothing hides: \r \n \t \0 \e, \\ for a backslash,
// \xNN for any other control byte and for every byte that is not part of
// valid UTF-8; characters that would break, hide or turn the row (line and
// paragraph separators, C1 controls, format characters such as bidi
// controls) are shown as \xNN of their bytes too.
QString escaped(QByteArrayView bytes);

// The bytes as `xxd` shows them: offset, 16 bytes a row in groups of two,
// then the printable ASCII characters, '.' for others; each row ends in
// `rowEnd`.
QString hexDump(QByteArrayView bytes, QStringView rowEnd = u"\n");

// A connection event in words.
QString eventWords(const WireEvent& event);

// The event's rows as the details view shows them, each ending in CR LF:
// time, mark, peer and what happened. A chunk shows as escaped text broken
// after each \n and every RowBytes bytes, the rows after the first indented;
// or, in hex, as its size followed by its hexDump().
inline constexpr qsizetype RowBytes = 1024;
QString rows(const WireEvent& event, bool hex);
// The same, added to `out`.
void appendRows(QString& out, const WireEvent& event, bool hex);

} // namespace wireformat
