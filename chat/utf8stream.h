#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Turns a UTF-8 byte stream that arrives in arbitrary pieces into text. The
// pieces decode exactly as the whole stream would: only the start of a
// character whose remaining bytes have not arrived yet is held back.
//
// Decoding follows Qt's UTF-8 decoder (one U+FFFD per byte that is no part of
// a well-formed character), with two choices of its own: a leading U+FEFF is
// the peer's data, not a byte order mark to drop, and a character cut off by
// the end of the stream becomes a single U+FFFD.
class Utf8Stream {
public:
    // The text of every character completed by `bytes`, in order; empty while
    // the bytes so far only begin a character.
    QString feed(QByteArrayView bytes);

    // The end of the stream: U+FFFD if it cut a character off, else nothing.
    // The stream is empty afterwards and can start again.
    QString finish();

    // Whether bytes of an unfinished character are held back.
    bool hasPending() const { return !m_pending.isEmpty(); }

    // Forgets what is held back, for a new stream.
    void reset() { m_pending.clear(); }

private:
    QByteArray m_pending;
};
