#include "details/wireformat.h"

#include <QChar>
#include <QDateTime>
#include <QTime>

namespace wireformat {

namespace {

constexpr char16_t HexDigits[] = u"0123456789abcdef";

// The length of the valid UTF-8 sequence at `at`, or 0 when its first byte
// does not start one (overlong forms, surrogates and values past U+10FFFF
// are not valid); `code` gets its value.
qsizetype utf8Sequence(QByteArrayView bytes, qsizetype at, char32_t& code) {
    const auto b = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = b(0);
    qsizetype length = 0;
    char32_t minimum = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
        minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
        minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((b(i) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (b(i) & 0x3f);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

bool hides(char32_t code) {
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString peerColumn(const WireEvent& event) {
    return event.peer.isEmpty() ? QStringLiteral("-") : event.peer;
}

QString head(const WireEvent& event) {
    return timeOfDay(event.msecsSinceEpoch) + u' ' + directionMark(event.kind) + u' ' +
           peerColumn(event);
}

QString sizeText(qsizetype bytes) {
    return u'[' + QString::number(bytes) + u']';
}

} // namespace

QString timeOfDay(qint64 msecsSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).time().toString(u"HH:mm:ss.zzz");
}

QString directionMark(WireEvent::Kind kind) {
    switch (kind) {
    case WireEvent::Kind::Sent:
        return QStringLiteral("->");
    case WireEvent::Kind::Received:
        return QStringLiteral("<-");
    default:
        return QStringLiteral("--");
    }
}

namespace {

// Writes straight into the string's storage: a flood's rows are escaped
// here byte by byte, and appending a character at a time costs several
// times as much.
void appendEscaped(QString& out, QByteArrayView bytes) {
    const qsizetype start = out.size();
    out.resize(start + bytes.size() * 4); // the most: \xNN for every byte
    char16_t* const base = reinterpret_cast<char16_t*>(out.data());
    char16_t* p = base + start;
    const auto put = [&p](char16_t a, char16_t b) {
        *p++ = a;
        *p++ = b;
    };
    const auto putByte = [&p](unsigned char byte) {
        *p++ = u'\\';
        *p++ = u'x';
        *p++ = HexDigits[byte >> 4];
        *p++ = HexDigits[byte & 0xf];
    };
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size();) {
        // Printable ASCII, the most of most chunks, goes through as it is.
        while (i < bytes.size() && data[i] >= 0x20 && data[i] < 0x7f && data[i] != '\\')
            *p++ = data[i++];
        if (i == bytes.size())
            break;
        const auto byte = data[i];
        if (byte < 0x80) {
            switch (byte) {
            case '\r':
                put(u'\\', u'r');
                break;
            case '\n':
                put(u'\\', u'n');
                break;
            case '\t':
                put(u'\\', u't');
                break;
            case '\0':
                put(u'\\', u'0');
                break;
            case 0x1b:
                put(u'\\', u'e');
                break;
            case '\\':
                put(u'\\', u'\\');
                break;
            default:
                if (byte < 0x20 || byte == 0x7f)
                    putByte(byte);
                else
                    *p++ = byte;
            }
            ++i;
            continue;
        }
        char32_t code = 0;
        const qsizetype length = utf8Sequence(bytes, i, code);
        if (length == 0) {
            putByte(byte);
            ++i;
            continue;
        }
        if (hides(code)) {
            for (qsizetype k = 0; k < length; ++k)
                putByte(static_cast<unsigned char>(bytes[i + k]));
        } else if (QChar::requiresSurrogates(code)) {
            *p++ = QChar::highSurrogate(code);
            *p++ = QChar::lowSurrogate(code);
        } else {
            *p++ = char16_t(code);
        }
        i += length;
    }
    out.truncate(p - base);
}

// Straight into the string's storage too: a flood shown in hex is dumped a
// frame's record at a time.
void appendHexDump(QString& out, QByteArrayView bytes, QStringView rowEnd) {
    constexpr qsizetype RowChars = 8 + 2 + 8 * 5 + 1 + 16; // offset, groups, characters
    const qsizetype start = out.size();
    out.resize(start + (bytes.size() / 16 + 1) * (RowChars + rowEnd.size()));
    char16_t* const base = reinterpret_cast<char16_t*>(out.data());
    char16_t* p = base + start;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype row = 0; row < bytes.size(); row += 16) {
        const auto offset = static_cast<quint32>(row);
        for (int shift = 28; shift >= 0; shift -= 4)
            *p++ = HexDigits[(offset >> shift) & 0xf];
        *p++ = u':';
        *p++ = u' ';
        const qsizetype count = std::min<qsizetype>(16, bytes.size() - row);
        for (qsizetype k = 0; k < 16; ++k) {
            if (k < count) {
                *p++ = HexDigits[data[row + k] >> 4];
                *p++ = HexDigits[data[row + k] & 0xf];
            } else {
                *p++ = u' ';
                *p++ = u' ';
            }
            if (k % 2 == 1)
                *p++ = u' ';
        }
        *p++ = u' ';
        for (qsizetype k = 0; k < count; ++k) {
            const auto byte = data[row + k];
            *p++ = (byte >= 0x20 && byte < 0x7f) ? char16_t(byte) : u'.';
        }
        for (const QChar c : rowEnd)
            *p++ = c.unicode();
    }
    out.truncate(p - base);
}

} // namespace

QString escaped(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size() + bytes.size() / 8);
    appendEscaped(out, bytes);
    return out;
}

QString hexDump(QByteArrayView bytes, QStringView rowEnd) {
    QString out;
    appendHexDump(out, bytes, rowEnd);
    return out;
}

QString eventWords(const WireEvent& event) {
    using Kind = WireEvent::Kind;
    const QString withDetail =
        event.detail.isEmpty() ? QString() : QStringLiteral(" (") + event.detail + u')';
    switch (event.kind) {
    case Kind::Sent:
    case Kind::Received:
        return sizeText(event.bytes.size());
    case Kind::Connecting:
        return QStringLiteral("connecting to ") + event.text + QStringLiteral(" port ") +
               QString::number(event.number) + QStringLiteral(", trying ") + event.peer;
    case Kind::Connected:
        return QStringLiteral("connected: local ") + event.text + QStringLiteral(", peer ") +
               event.peer;
    case Kind::Refused:
        return QStringLiteral("refused: nothing listens at ") + event.peer;
    case Kind::NoAnswer:
        return QStringLiteral("no answer from ") + event.peer + QStringLiteral(" after ") +
               QString::number(event.number) + QStringLiteral(" ms");
    case Kind::HostNotFound:
        return QStringLiteral("host not found: ") + event.text + withDetail;
    case Kind::NetworkUnreachable:
        return QStringLiteral("network unreachable: ") + event.peer;
    case Kind::HostUnreachable:
        return QStringLiteral("no route to host: ") + event.peer;
    case Kind::ConnectFailed:
        return QStringLiteral("could not connect to ") + event.peer + withDetail;
    case Kind::ClosedByPeer:
        return QStringLiteral("closed by the peer");
    case Kind::ResetByPeer:
        return QStringLiteral("reset by the peer");
    case Kind::ClosedByUs:
        if (event.text == u"listening")
            return QStringLiteral("closed by us: no longer listening on port ") +
                   QString::number(event.number);
        if (event.text == u"connecting")
            return QStringLiteral("closed by us while connecting");
        return QStringLiteral("closed by us");
    case Kind::Listening:
        return QStringLiteral("listening on port ") + QString::number(event.number);
    case Kind::Accepted:
        return QStringLiteral("accepted ") + event.peer + QStringLiteral(" on local ") + event.text;
    case Kind::SecondPeerRefused:
        return QStringLiteral("second peer refused: ") + event.peer +
               QStringLiteral(" (one peer at a time)");
    case Kind::SendHeldBack:
        return QStringLiteral("send held back: ") + QString::number(event.bytes.size()) +
               QStringLiteral(" bytes not sent, since ") + QString::number(event.number) +
               QStringLiteral(" bytes still wait for the peer to read");
    case Kind::Tls:
        return event.text;
    case Kind::Dropped:
        return QString::number(event.number) + QStringLiteral(" earlier events (") + event.detail +
               QStringLiteral(" bytes) dropped to keep the record within its budget");
    }
    return {};
}

QString rows(const WireEvent& event, bool hex) {
    QString out;
    appendRows(out, event, hex);
    return out;
}

void appendRows(QString& out, const WireEvent& event, bool hex) {
    static constexpr QStringView CrLf = u"\r\n";
    out += head(event);
    out += u' ';
    out += eventWords(event);
    if (!event.isChunk()) {
        out += CrLf;
        return;
    }
    const QByteArrayView bytes(event.bytes);
    if (hex) {
        out += CrLf;
        appendHexDump(out, bytes, CrLf);
        return;
    }
    static const QString Indent(16, u' ');
    out += u' ';
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype to = std::min(from + RowBytes, bytes.size());
        // A row ends between characters, not inside one.
        for (int back = 0; back < 3 && to < bytes.size() && to > from + 1 &&
                           (static_cast<unsigned char>(bytes[to]) & 0xc0) == 0x80;
             ++back)
            --to;
        const qsizetype lf = bytes.sliced(from, to - from).indexOf('\n');
        if (lf >= 0)
            to = from + lf + 1;
        if (from > 0)
            out += Indent;
        appendEscaped(out, bytes.sliced(from, to - from));
        out += CrLf;
        from = to;
    }
}

} // namespace wireformat
