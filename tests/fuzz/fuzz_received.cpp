// libFuzzer target for the path every received byte takes: the stream decoder
// the endpoint runs (Utf8Stream), then the transcript append the roles use
// (Transcript::write from a snapshot, the caret moved to the end after every
// change). The input is the byte stream; where it is cut into reads is derived
// from the input too, so the fuzzer also explores read boundaries.
//
// Checked for every input:
//  - every decoded piece and the transcript's text are valid UTF-16;
//  - cutting the stream into reads changes nothing: the pieces add up to the
//    text of the stream fed in one piece, and of the stream fed byte by byte;
//  - that text is Qt's one-shot decode of the whole stream, QString::fromUtf8,
//    except where the endpoint means to differ: a leading EF BB BF is the
//    peer's U+FEFF rather than a byte order mark to drop, and a character cut
//    off by the end of the stream is one U+FFFD where fromUtf8 writes one per
//    byte (which bytes begin a character is judged here from the table of
//    well-formed UTF-8, not from the decoder's own rule);
//  - the transcript holds exactly one "prefix> piece CR LF" line per piece.

#include "chat/utf8stream.h"
#include "transcript/transcript.h"

#include <QApplication>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

const QString Prefix = u"127.0.0.1> "_s;
const QString CrLf = u"\r\n"_s;

[[noreturn]] void fail(const char* what, const QString& got, const QString& want) {
    std::fprintf(stderr, "%s\n  got:  %s\n  want: %s\n", what, qPrintable(got.toHtmlEscaped()),
                 qPrintable(want.toHtmlEscaped()));
    std::abort();
}

bool isValidUtf16(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// The range a byte must fall in to continue a well-formed sequence that
// starts with `lead`, at position `index` (1 to 3) of that sequence.
bool continues(uchar lead, qsizetype index, uchar byte) {
    uchar low = 0x80;
    uchar high = 0xBF;
    if (index == 1) {
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
        else if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    }
    return byte >= low && byte <= high;
}

qsizetype sequenceLength(uchar lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

// How many bytes at the end of the stream are a proper, well-formed start of
// a character (Unicode's table of well-formed byte sequences).
qsizetype cutOffCharacter(QByteArrayView bytes) {
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const QByteArrayView tail = bytes.last(back);
        const auto lead = static_cast<uchar>(tail[0]);
        if (sequenceLength(lead) <= back)
            continue;
        bool wellFormed = true;
        for (qsizetype i = 1; i < back; ++i)
            wellFormed = wellFormed && continues(lead, i, static_cast<uchar>(tail[i]));
        if (wellFormed)
            return back;
    }
    return 0;
}

QString expectedText(QByteArrayView bytes) {
    const qsizetype cut = cutOffCharacter(bytes);
    // Decoded behind one ASCII byte, which fromUtf8 cannot take for a byte
    // order mark, so a leading EF BB BF stays U+FEFF.
    QString text = QString::fromUtf8("." + bytes.first(bytes.size() - cut).toByteArray()).sliced(1);
    if (cut > 0)
        text += QChar(QChar::ReplacementCharacter);
    return text;
}

// Read lengths from a small generator seeded by the input: mostly 1 to 8
// bytes so that reads end inside characters, sometimes empty, sometimes long.
class Reads {
public:
    explicit Reads(QByteArrayView seed)
        : m_state(0x9E3779B9u ^ static_cast<quint32>(seed.size())) {
        for (const char c : seed.first(std::min<qsizetype>(seed.size(), 8)))
            m_state = m_state * 31 + static_cast<uchar>(c);
        if (m_state == 0)
            m_state = 1;
    }

    qsizetype next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        const quint32 kind = m_state % 16;
        if (kind == 0)
            return 0;
        if (kind == 1)
            return 1 + static_cast<qsizetype>((m_state >> 8) % 200);
        return 1 + static_cast<qsizetype>((m_state >> 8) % 8);
    }

private:
    quint32 m_state;
};

struct Pieces {
    QStringList texts;
    QString joined;
};

template <typename NextLength> Pieces decodeInReads(QByteArrayView bytes, NextLength nextLength) {
    Utf8Stream stream;
    Pieces out;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = std::min(nextLength(), bytes.size() - at);
        const QString text = stream.feed(bytes.sliced(at, length));
        at += length;
        if (text.isEmpty())
            continue;
        out.texts.append(text);
        out.joined += text;
    }
    if (const QString tail = stream.finish(); !tail.isEmpty()) {
        out.texts.append(tail);
        out.joined += tail;
    }
    if (stream.hasPending())
        fail("bytes still held back after finish()", {}, {});
    return out;
}

Transcript* transcript = nullptr;
QtMessageHandler qtHandler = nullptr;

// Notes about the machine's fonts and environment, not about the input.
void dropMachineNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && (message.trimmed().startsWith(u"OpenType support missing") ||
                                 message.startsWith(u"QStandardPaths:")))
        return;
    qtHandler(type, context, message);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qtHandler = qInstallMessageHandler(dropMachineNotes);
    static QApplication app(*argc, *argv);
    static Transcript box;
    // As the window does on every change of a transcript.
    QObject::connect(&box, &Transcript::changed, &box, [] { box.setSelStart(box.length()); });
    transcript = &box;
    // Font and layout caches fill on the first write; fill them here so they
    // are not taken for a leak of the first input.
    box.write(box.snapshot(), Prefix + u"warm-up"_s + CrLf);
    box.setText(QString());
    QCoreApplication::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    Reads reads(bytes);
    const Pieces split = decodeInReads(bytes, [&reads] { return reads.next(); });
    const Pieces whole =
        decodeInReads(bytes, [&bytes] { return std::max<qsizetype>(1, bytes.size()); });
    const Pieces single = decodeInReads(bytes, [] { return qsizetype(1); });

    for (const QString& text : split.texts) {
        if (!isValidUtf16(text))
            fail("a decoded piece is not valid UTF-16", text, {});
    }
    if (split.joined != whole.joined)
        fail("reads of any length must add up to the whole stream's text", split.joined,
             whole.joined);
    if (single.joined != whole.joined)
        fail("byte-by-byte reads must add up to the whole stream's text", single.joined,
             whole.joined);
    const QString expected = expectedText(bytes);
    if (whole.joined != expected)
        fail("the stream's text differs from Qt's one-shot decode", whole.joined, expected);

    // Through the transcript, one line per piece, as a role writes them.
    transcript->setText(QString());
    QString lines;
    for (const QString& text : split.texts) {
        const TranscriptMark mark = transcript->snapshot();
        transcript->write(mark, {Prefix, text, CrLf}); // in pieces, as a role writes it
        lines += Prefix + text + CrLf;
    }
    if (transcript->text() != lines)
        fail("the transcript must hold each piece as one prefixed line", transcript->text(), lines);
    if (!isValidUtf16(transcript->text()))
        fail("the transcript's text is not valid UTF-16", transcript->text(), {});
    if (transcript->SelStart() != transcript->length())
        fail("the caret must end up behind the last line", QString::number(transcript->SelStart()),
             QString::number(transcript->length()));
    // The updates the writes posted, so they neither pile up nor look like a leak.
    QCoreApplication::processEvents();
    return 0;
}
