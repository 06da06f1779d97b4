#include "chat/utf8stream.h"

#include <QStringDecoder>

namespace {

// Whether `byte` may follow `lead` as the second byte of a well-formed
// character: the ranges of Unicode's table that leave out overlong forms,
// surrogates and code points beyond U+10FFFF.
bool mayFollow(uchar lead, uchar byte) {
    const uchar low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const uchar high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    return byte >= low && byte <= high;
}

// How many bytes at the end of `bytes` are the well-formed start of a character
// that is not complete yet. They wait for the next piece; everything before
// them decodes on its own, exactly as in the whole stream. Bytes that can
// never become a character are not held back: they decode (to U+FFFD) now.
qsizetype incompleteTail(QByteArrayView bytes) {
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto lead = static_cast<uchar>(bytes[size - back]);
        if ((lead & 0xC0) == 0x80)
            continue; // continuation byte: its lead byte lies further back
        const qsizetype length = lead >= 0xC2 && lead <= 0xDF   ? 2
                                 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                : 1;
        if (length <= back)
            return 0;
        if (back >= 2 && !mayFollow(lead, static_cast<uchar>(bytes[size - back + 1])))
            return 0;
        return back;
    }
    return 0;
}

// Complete UTF-8 to text. Stateless, because Qt's stateful decoder loses a
// character when an invalid sequence spans two calls; a leading U+FEFF is the
// peer's data, not a byte order mark to drop.
QString decodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

} // namespace

QString Utf8Stream::feed(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return {};
    const QByteArray data = m_pending.isEmpty() ? bytes.toByteArray() : m_pending + bytes;
    const qsizetype whole = data.size() - incompleteTail(data);
    m_pending = data.sliced(whole);
    if (whole == 0)
        return {}; // only part of a character so far
    return decodeUtf8(QByteArrayView(data).first(whole));
}

QString Utf8Stream::finish() {
    if (m_pending.isEmpty())
        return {};
    m_pending.clear();
    return QString(QChar(QChar::ReplacementCharacter));
}
