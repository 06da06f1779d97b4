// The stream decoder against Qt's own UTF-8 decoder on the whole input: every
// way of cutting the bytes into pieces, and every place of them within the
// sixteen bytes the decoder looks at together, must give Qt's text.

#include "chat/utf8stream.h"

#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString qtDecoded(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

QString streamed(const QList<QByteArrayView>& pieces,
                 Utf8Stream::Decoder decoder = Utf8Stream::Decoder::Fastest) {
    Utf8Stream stream(decoder);
    QString text;
    for (const QByteArrayView piece : pieces)
        stream.feed(piece, text);
    return text + stream.finish();
}

// Random bytes of a fixed seed, as noise to put the row among.
QByteArray noise(qsizetype size, quint64 seed) {
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        c = char(seed >> 56);
    }
    return out;
}

} // namespace

class TestUtf8Stream : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesAsQtDoes_data();
    void decodesNoiseAsQtDoes_data();
    void decodesNoiseAsQtDoes();
    void decodesAsQtDoes();
    void unfinishedCharacterAtTheEnd_data();
    void unfinishedCharacterAtTheEnd();
};

void TestUtf8Stream::decodesAsQtDoes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Utf8Stream::Decoder>("decoder");
    const auto row = [](const char* name, QByteArray bytes) {
        QTest::addRow("%s, fastest", name) << bytes << Utf8Stream::Decoder::Fastest;
        QTest::addRow("%s, SSSE3", name) << bytes << Utf8Stream::Decoder::Ssse3;
        QTest::addRow("%s, SSE2", name) << bytes << Utf8Stream::Decoder::Sse2;
    };
    row("ASCII", "plain text, no more"_ba);
    row("two-byte characters", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"_ba);
    row("three-byte characters", "\xE4\xBD\xA0\xE5\xA5\xBD\xE2\x82\xAC"_ba);
    row("four-byte characters", "\xF0\x9F\x98\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"_ba);
    row("lowest and highest of each length",
        "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"_ba);
    row("second bytes at the edges of E0, ED, F0 and F4",
        "\xE0\xB0\x80\xED\x80\x80\xF0\xA0\x80\x80\xF0\xBF\xBF\xBF\xF4\x80\x80\x80"_ba);
    row("second bytes just past the edges of ED and F4",
        "\xED\xA0\x80\xED\xB0\x80\xF4\x90\x80\x80\xF4\xA0\x80\x80\xF4\xBF\xBF\xBF"_ba);
    row("overlong two-byte forms", "\xC0\x80\xC1\xBF"_ba);
    row("overlong three-byte forms", "\xE0\x80\x80\xE0\x9F\xBF"_ba);
    row("overlong four-byte forms", "\xF0\x80\x80\x80\xF0\x8F\xBF\xBF"_ba);
    row("surrogates", "\xED\xA0\x80\xED\xBF\xBF\xED\x9F\xBF"_ba);
    row("beyond U+10FFFF", "\xF4\x90\x80\x80\xF5\x80\x80\x80\xFF\xFE"_ba);
    row("lead bytes cut short by ASCII", "\xE2\x82x\xF0\x9F\x98y\xC3z"_ba);
    row("lead bytes cut short by lead bytes", "\xE2\xF0\x9F\xC3\xE2\x82\xAC"_ba);
    row("lone continuation bytes", "\x80\xBF\x80\x80\x80\x80"_ba);
    row("four-byte lead with three bytes then a lead", "\xF0\x9F\x98\xF0\x9F\x98\x80"_ba);
    row("byte order mark kept", "\xEF\xBB\xBFhi"_ba);
    row("NUL bytes", QByteArray("a\0\xC3\0", 4));
    row("noise", noise(96, 42));
    row("noise of lead and continuation bytes", [] {
        QByteArray n = noise(96, 7);
        for (char& c : n)
            c = char(0x80 | (c & 0x7F)); // 0x80 to 0xFF: leads and continuations only
        return n;
    }());
}

void TestUtf8Stream::decodesAsQtDoes() {
    QFETCH(QByteArray, bytes);
    QFETCH(Utf8Stream::Decoder, decoder);
    // In noise and in ASCII, at every place within sixteen bytes, so that the
    // row meets the decoder's blocks at all their edges.
    for (const QByteArray& filler : {QByteArray(40, 'a'), noise(40, 1)}) {
        for (qsizetype shift = 0; shift < 17; ++shift) {
            // Noise is cut where it ends in no unfinished character of its own.
            const QByteArray before = filler.first(shift) + '\n';
            const QByteArray whole = before + bytes + '\n' + filler + '\n';
            const QString expected = qtDecoded(whole);
            QCOMPARE(streamed({whole}, decoder), expected);
            // Cut in two at every byte of the row and around it.
            for (qsizetype cut = before.size() - 1; cut <= before.size() + bytes.size() + 1;
                 ++cut) {
                const QString text =
                    streamed({QByteArrayView(whole).first(cut), QByteArrayView(whole).sliced(cut)});
                QVERIFY2(text == expected,
                         qPrintable(u"shift %1, cut at %2"_s.arg(shift).arg(cut)));
            }
        }
    }
    // One byte at a time.
    QList<QByteArrayView> bytewise;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytewise.append(QByteArrayView(bytes).sliced(i, 1));
    QCOMPARE(streamed(bytewise, decoder), qtDecoded(bytes));
}

void TestUtf8Stream::decodesNoiseAsQtDoes_data() {
    QTest::addColumn<Utf8Stream::Decoder>("decoder");
    QTest::newRow("fastest") << Utf8Stream::Decoder::Fastest;
    QTest::newRow("SSSE3") << Utf8Stream::Decoder::Ssse3;
    QTest::newRow("SSE2") << Utf8Stream::Decoder::Sse2;
}

void TestUtf8Stream::decodesNoiseAsQtDoes() {
    // A megabyte of noise in pieces of every size up to 97 bytes, and of
    // noise mostly of lead and continuation bytes.
    QFETCH(Utf8Stream::Decoder, decoder);
    for (const quint64 seed : {3ull, 4ull}) {
        QByteArray bytes = noise(1 << 20, seed);
        if (seed == 4) {
            for (char& c : bytes)
                c = char(0x80 | (c & 0x7F));
        }
        bytes.append('\n');
        QList<QByteArrayView> pieces;
        for (qsizetype at = 0, size = 1; at < bytes.size(); at += size, size = size % 97 + 1)
            pieces.append(QByteArrayView(bytes).sliced(at, std::min(size, bytes.size() - at)));
        QCOMPARE(streamed(pieces, decoder), qtDecoded(bytes));
        QCOMPARE(streamed({bytes}, decoder), qtDecoded(bytes));
    }
}

void TestUtf8Stream::unfinishedCharacterAtTheEnd_data() {
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QString>("expected");
    QTest::newRow("three-byte, split, cut off")
        << QByteArrayList{"ok\xE2", "\x82"} << u"ok\uFFFD"_s;
    QTest::newRow("four-byte, over three pieces, cut off")
        << QByteArrayList{"\xF0", "\x9F", "\x98"} << u"\uFFFD"_s;
    QTest::newRow("surrogate lead held, then not continued")
        << QByteArrayList{"\xED", "\xA0\x80"} << u"\uFFFD\uFFFD\uFFFD"_s;
    QTest::newRow("overlong lead held, then not continued")
        << QByteArrayList{"\xE0", "\x80\x80"} << u"\uFFFD\uFFFD\uFFFD"_s;
    QTest::newRow("F4 held, then beyond U+10FFFF")
        << QByteArrayList{"\xF4", "\x90\x80\x80"} << u"\uFFFD\uFFFD\uFFFD\uFFFD"_s;
}

void TestUtf8Stream::unfinishedCharacterAtTheEnd() {
    QFETCH(QByteArrayList, pieces);
    QFETCH(QString, expected);
    QList<QByteArrayView> views(pieces.begin(), pieces.end());
    QCOMPARE(streamed(views), expected);
    QCOMPARE(streamed(views, Utf8Stream::Decoder::Ssse3), expected);
    QCOMPARE(streamed(views, Utf8Stream::Decoder::Sse2), expected);
}

QTEST_GUILESS_MAIN(TestUtf8Stream)
#include "tst_utf8stream.moc"
