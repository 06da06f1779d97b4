#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>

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
    // How long runs of bytes are decoded: with the widest of the processor's
    // byte shuffles it has (AVX2, or SSSE3), with SSSE3's at most, or with
    // SSE2 alone, which every x86-64 has. All give the same text.
    enum class Decoder { Fastest, Ssse3, Sse2 };
    explicit Utf8Stream(Decoder decoder = Decoder::Fastest)
        : m_decoder(decoder) {}

    // Appends to `text` the text of every character completed by `bytes`, in
    // order; appends nothing while the bytes so far only begin a character.
    // The bytes are read where they are, and `text` grows in place, so a
    // caller that hands in the same string each time reuses its storage.
    void feed(QByteArrayView bytes, QString& text);
    // The same, as a string of its own.
    QString feed(QByteArrayView bytes);

    // The end of the stream: U+FFFD if it cut a character off, else nothing.
    // The stream is empty afterwards and can start again.
    QString finish();

    // Whether bytes of an unfinished character are held back.
    bool hasPending() const { return m_pendingSize > 0; }

    // Forgets what is held back, for a new stream.
    void reset() { m_pendingSize = 0; }

private:
    // Decodes `bytes` after what is held back into dst, which has room for one
    // unit per byte of both; returns the end of what it wrote.
    char16_t* decode(QByteArrayView bytes, char16_t* dst);

    // The start of a character: its lead byte and up to two continuation bytes.
    Decoder m_decoder;
    std::array<uchar, 3> m_pending{};
    qsizetype m_pendingSize = 0;
};
