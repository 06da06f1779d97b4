// The details view's rows: escapes for every byte class, hex exactly as xxd
// writes it, the time of day, and the rows of each kind of event.

#include "chat/wirelog.h"
#include "details/wireformat.h"

#include <QDateTime>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

class TestWireFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escapesEveryByteClass_data();
    void escapesEveryByteClass();
    void hexIsWhatXxdWrites_data();
    void hexIsWhatXxdWrites();
    void timeOfDayToTheMillisecond();
    void chunkRows_data();
    void chunkRows();
    void longChunkWrapsIntoRows();
    void eventRows_data();
    void eventRows();
    void logKeepsItsBudget();
    void logTellsWhatCameSince_data();
    void logTellsWhatCameSince();
};

namespace {

qint64 at(int h, int m, int s, int ms) {
    return QDateTime(QDate(2026, 3, 14), QTime(h, m, s, ms)).toMSecsSinceEpoch();
}

WireEvent chunk(WireEvent::Kind kind, const QByteArray& bytes) {
    WireEvent event;
    event.kind = kind;
    event.msecsSinceEpoch = at(12, 4, 31, 207);
    event.peer = u"127.0.0.1:5000"_s;
    event.bytes = bytes;
    return event;
}

} // namespace

void TestWireFormat::escapesEveryByteClass_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "GET / HTTP/1.0"_ba << u"GET / HTTP/1.0"_s;
    QTest::newRow("CR LF") << "a\r\nb"_ba << u"a\\r\\nb"_s;
    QTest::newRow("lone LF and CR") << "\n\r"_ba << u"\\n\\r"_s;
    QTest::newRow("tab") << "a\tb"_ba << u"a\\tb"_s;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << u"a\\0b"_s;
    QTest::newRow("ESC") << "\x1b[0m"_ba << u"\\e[0m"_s;
    QTest::newRow("backslash") << "C:\\x41"_ba << u"C:\\\\x41"_s;
    QTest::newRow("other controls") << "\x01\x03\x7f\x1f"_ba << u"\\x01\\x03\\x7f\\x1f"_s;
    QTest::newRow("UTF-8 kept") << "gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac \xf0\x9f\x98\x80"_ba
                                << u"grüße € 😀"_s;
    QTest::newRow("lone continuation") << "a\x80z"_ba << u"a\\x80z"_s;
    QTest::newRow("cut sequence") << "\xe2\x82"_ba << u"\\xe2\\x82"_s;
    QTest::newRow("overlong") << "\xc0\xaf"_ba << u"\\xc0\\xaf"_s;
    QTest::newRow("surrogate") << "\xed\xa0\x80"_ba << u"\\xed\\xa0\\x80"_s;
    QTest::newRow("past U+10FFFF") << "\xf4\x90\x80\x80"_ba << u"\\xf4\\x90\\x80\\x80"_s;
    QTest::newRow("bytes never in UTF-8") << "\xff\xfe"_ba << u"\\xff\\xfe"_s;
    QTest::newRow("C1 control") << "\xc2\x85"_ba << u"\\xc2\\x85"_s;
    QTest::newRow("line separator") << "a\xe2\x80\xa8z"_ba << u"a\\xe2\\x80\\xa8z"_s;
    QTest::newRow("bidi override") << "\xe2\x80\xae"
                                      "abc"_ba
                                   << u"\\xe2\\x80\\xaeabc"_s;
    QTest::newRow("byte order mark") << "\xef\xbb\xbf"_ba << u"\\xef\\xbb\\xbf"_s;
}

void TestWireFormat::escapesEveryByteClass() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(wireformat::escaped(bytes), shown);
}

void TestWireFormat::hexIsWhatXxdWrites_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("short") << "hello\r\n"_ba;
    QTest::newRow("one row") << "0123456789abcdef"_ba;
    QTest::newRow("odd length over two rows") << "0123456789abcdef012"_ba;
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    QTest::newRow("every byte") << all;
    QTest::newRow("many rows") << all.repeated(70); // offsets past 0xffff
}

void TestWireFormat::hexIsWhatXxdWrites() {
    QFETCH(QByteArray, bytes);
    QProcess xxd;
    xxd.start(u"xxd"_s, {});
    QVERIFY2(xxd.waitForStarted(10000), "xxd is needed (scripts/install-deps.sh test)");
    xxd.write(bytes);
    xxd.closeWriteChannel();
    QVERIFY(xxd.waitForFinished(10000));
    QCOMPARE(wireformat::hexDump(bytes), QString::fromLatin1(xxd.readAllStandardOutput()));
}

void TestWireFormat::timeOfDayToTheMillisecond() {
    QCOMPARE(wireformat::timeOfDay(at(12, 4, 31, 207)), u"12:04:31.207"_s);
    QCOMPARE(wireformat::timeOfDay(at(0, 0, 0, 5)), u"00:00:00.005"_s);
    QCOMPARE(wireformat::timeOfDay(at(23, 59, 59, 999)), u"23:59:59.999"_s);
}

void TestWireFormat::chunkRows_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("rows");
    const int sent = int(WireEvent::Kind::Sent);
    const int received = int(WireEvent::Kind::Received);
    QTest::newRow("sent") << sent << false << "HELO x\r\n"_ba
                          << u"12:04:31.207 -> 127.0.0.1:5000 [8] HELO x\\r\\n\r\n"_s;
    QTest::newRow("received, broken after each LF")
        << received << false << "220 hi\r\n250 ok\r\ntail"_ba
        << u"12:04:31.207 <- 127.0.0.1:5000 [20] 220 hi\\r\\n\r\n"
           "                250 ok\\r\\n\r\n"
           "                tail\r\n"_s;
    QTest::newRow("hex") << received << true << "hello\r\n"_ba
                         << u"12:04:31.207 <- 127.0.0.1:5000 [7]\r\n"
                            "00000000: 6865 6c6c 6f0d 0a                        hello..\r\n"_s;
}

void TestWireFormat::chunkRows() {
    QFETCH(int, kind);
    QFETCH(bool, hex);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rows);
    QCOMPARE(wireformat::rows(chunk(WireEvent::Kind(kind), bytes), hex), rows);
}

// A chunk without line ends shows in rows of RowBytes each, none cut inside a
// character, and all of it.
void TestWireFormat::longChunkWrapsIntoRows() {
    const QByteArray bytes = QByteArray("\xe2\x82\xac").repeated(1000); // 3000 bytes
    const QString rows = wireformat::rows(chunk(WireEvent::Kind::Received, bytes), false);
    const QStringList lines = rows.split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QString joined = lines.first().section(u' ', 4);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QVERIFY(lines.at(i).startsWith(QString(16, u' ')));
        joined += lines.at(i).mid(16);
    }
    QCOMPARE(joined, QString(1000, QChar(0x20ac)));
    QVERIFY(!rows.contains(u"\\x"_s));
}

void TestWireFormat::eventRows_data() {
    using Kind = WireEvent::Kind;
    QTest::addColumn<WireEvent>("event");
    QTest::addColumn<QString>("row");
    const auto event = [](Kind kind, QString peer, QString text = {}, qint64 number = 0,
                          QString detail = {}) {
        WireEvent e;
        e.kind = kind;
        e.msecsSinceEpoch = at(9, 0, 1, 20);
        e.peer = std::move(peer);
        e.text = std::move(text);
        e.number = number;
        e.detail = std::move(detail);
        return e;
    };
    const QString p = u"127.0.0.1:5000"_s;
    QTest::newRow("connecting")
        << event(Kind::Connecting, p, u"localhost"_s, 5000)
        << u"09:00:01.020 -- 127.0.0.1:5000 connecting to localhost port 5000, trying 127.0.0.1:5000"_s;
    QTest::newRow("connected") << event(Kind::Connected, p, u"127.0.0.1:40000"_s)
                               << u"09:00:01.020 -- 127.0.0.1:5000 connected: local "
                                  "127.0.0.1:40000, peer 127.0.0.1:5000"_s;
    QTest::newRow("refused") << event(Kind::Refused, p)
                             << u"09:00:01.020 -- 127.0.0.1:5000 refused: nothing listens at "
                                "127.0.0.1:5000"_s;
    QTest::newRow("no answer")
        << event(Kind::NoAnswer, p, {}, 30000)
        << u"09:00:01.020 -- 127.0.0.1:5000 no answer from 127.0.0.1:5000 after 30000 ms"_s;
    QTest::newRow("host not found")
        << event(Kind::HostNotFound, {}, u"nowhere.invalid"_s, 0, u"host not found"_s)
        << u"09:00:01.020 -- - host not found: nowhere.invalid (host not found)"_s;
    QTest::newRow("network unreachable")
        << event(Kind::NetworkUnreachable, p)
        << u"09:00:01.020 -- 127.0.0.1:5000 network unreachable: 127.0.0.1:5000"_s;
    QTest::newRow("no route")
        << event(Kind::HostUnreachable, p)
        << u"09:00:01.020 -- 127.0.0.1:5000 no route to host: 127.0.0.1:5000"_s;
    QTest::newRow("closed by peer")
        << event(Kind::ClosedByPeer, p) << u"09:00:01.020 -- 127.0.0.1:5000 closed by the peer"_s;
    QTest::newRow("reset by peer")
        << event(Kind::ResetByPeer, p) << u"09:00:01.020 -- 127.0.0.1:5000 reset by the peer"_s;
    QTest::newRow("closed by us") << event(Kind::ClosedByUs, p, u"connection"_s)
                                  << u"09:00:01.020 -- 127.0.0.1:5000 closed by us"_s;
    QTest::newRow("stopped listening")
        << event(Kind::ClosedByUs, {}, u"listening"_s, 5000)
        << u"09:00:01.020 -- - closed by us: no longer listening on port 5000"_s;
    QTest::newRow("listening") << event(Kind::Listening, {}, {}, 5000)
                               << u"09:00:01.020 -- - listening on port 5000"_s;
    QTest::newRow("accepted")
        << event(Kind::Accepted, u"127.0.0.1:40000"_s, u"127.0.0.1:5000"_s)
        << u"09:00:01.020 -- 127.0.0.1:40000 accepted 127.0.0.1:40000 on local 127.0.0.1:5000"_s;
    QTest::newRow("second peer") << event(Kind::SecondPeerRefused, u"127.0.0.1:40001"_s)
                                 << u"09:00:01.020 -- 127.0.0.1:40001 second peer refused: "
                                    "127.0.0.1:40001 (one peer at a time)"_s;
    WireEvent held = event(Kind::SendHeldBack, p, {}, 16777216);
    held.bytes = "abc"_ba;
    QTest::newRow("send held back")
        << held
        << u"09:00:01.020 -- 127.0.0.1:5000 send held back: 3 bytes not sent, since 16777216 "
           "bytes still wait for the peer to read"_s;
    QTest::newRow("dropped") << event(Kind::Dropped, {}, {}, 12, u"4096"_s)
                             << u"09:00:01.020 -- - 12 earlier events (4096 bytes) dropped to "
                                "keep the record within its budget"_s;
}

void TestWireFormat::eventRows() {
    QFETCH(WireEvent, event);
    QFETCH(QString, row);
    QCOMPARE(wireformat::rows(event, false), row + u"\r\n"_s);
    QCOMPARE(wireformat::rows(event, true), row + u"\r\n"_s);
}

// Over budget the oldest events go whole, one Dropped event in their place
// telling how many and how many bytes; the newest always stays.
void TestWireFormat::logKeepsItsBudget() {
    WireLog log;
    log.setBudget(10 * 1024);
    qint64 now = at(10, 0, 0, 0);
    log.setClock([&now] { return now++; });
    int droppedSignals = 0;
    QObject::connect(&log, &WireLog::recorded, &log,
                     [&](const WireEvent&, bool dropped) { droppedSignals += dropped; });
    for (int i = 0; i < 100; ++i)
        log.record(chunk(WireEvent::Kind::Received, QByteArray(1000, char('a' + i % 26))));
    QVERIFY(log.cost() <= log.budget());
    QList<WireEvent> kept;
    log.forEach([&](const WireEvent& e) { kept.append(e); });
    QCOMPARE(kept.size(), log.size());
    QCOMPARE(kept.first().kind, WireEvent::Kind::Dropped);
    const qint64 gone = kept.first().number;
    QCOMPARE(gone + kept.size() - 1, 100);
    QCOMPARE(kept.first().detail, QString::number(gone * 1000));
    QCOMPARE(kept.last().bytes, QByteArray(1000, char('a' + 99 % 26)));
    QVERIFY(droppedSignals > 0);

    // One event larger than the whole budget is still kept.
    log.record(chunk(WireEvent::Kind::Sent, QByteArray(50 * 1024, 'z')));
    QCOMPARE(log.size(), 2);
}

void TestWireFormat::logTellsWhatCameSince_data() {
    QTest::addColumn<qint64>("fromEvents");
    QTest::addColumn<qint64>("gone");
    QTest::addColumn<int>("firstVisited");
    // 30 events of 1000 bytes; the budget keeps the last 10 (20 to 29).
    QTest::newRow("from the start") << qint64(0) << qint64(20) << 20;
    QTest::newRow("from a dropped event") << qint64(15) << qint64(5) << 20;
    QTest::newRow("from the first kept") << qint64(20) << qint64(0) << 20;
    QTest::newRow("from a kept event") << qint64(25) << qint64(0) << 25;
    QTest::newRow("from the end") << qint64(30) << qint64(0) << 30;
}

// What came since a position: those of it already dropped as one Dropped
// event with the given time, counted exactly, then the rest as kept.
void TestWireFormat::logTellsWhatCameSince() {
    QFETCH(qint64, fromEvents);
    QFETCH(qint64, gone);
    QFETCH(int, firstVisited);
    WireLog log;
    const auto event = [](int i) {
        return chunk(WireEvent::Kind::Received, QByteArray(1000, char('A' + i)));
    };
    log.setBudget(10 * WireLog::costOf(event(0)));
    for (int i = 0; i < 30; ++i)
        log.record(event(i));
    QCOMPARE(log.end().events, 30);
    QCOMPARE(log.end().bytes, 30000);

    QList<WireEvent> visited;
    const qint64 droppedAt = at(9, 0, 0, 0);
    log.forEachSince({fromEvents, fromEvents * 1000}, droppedAt,
                     [&](const WireEvent& e) { visited.append(e); });
    if (gone > 0) {
        QVERIFY(!visited.isEmpty());
        const WireEvent dropped = visited.takeFirst();
        QCOMPARE(dropped.kind, WireEvent::Kind::Dropped);
        QCOMPARE(dropped.number, gone);
        QCOMPARE(dropped.detail, QString::number(gone * 1000));
        QCOMPARE(dropped.msecsSinceEpoch, droppedAt);
    }
    QCOMPARE(visited.size(), 30 - firstVisited);
    for (qsizetype k = 0; k < visited.size(); ++k)
        QCOMPARE(visited.at(k).bytes, event(firstVisited + int(k)).bytes);
}

QTEST_GUILESS_MAIN(TestWireFormat)
#include "tst_wireformat.moc"
