// What goes on the wire for a typed line: escapes as bytes, pasted line
// breaks as the chosen line end.

#include "chat/escapes.h"
#include "chat/lineend.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestEscapes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void escapesBecomeBytes_data();
    void escapesBecomeBytes();
    void malformedEscapeIsRefused_data();
    void malformedEscapeIsRefused();
    void lineBreaksBecomeTheLineEnd_data();
    void lineBreaksBecomeTheLineEnd();
};

void TestEscapes::escapesBecomeBytes_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no escape") << u"plain grüße"_s << "plain gr\xc3\xbc\xc3\x9f\x65"_ba;
    QTest::newRow("CR LF") << u"QUIT\\r\\n"_s << "QUIT\r\n"_ba;
    QTest::newRow("tab") << u"a\\tb"_s << "a\tb"_ba;
    QTest::newRow("NUL") << u"\\0"_s << QByteArray(1, '\0');
    QTest::newRow("ESC") << u"\\e[2J"_s << "\x1b[2J"_ba;
    QTest::newRow("backslash") << u"C:\\\\dir"_s << "C:\\dir"_ba;
    QTest::newRow("Ctrl+C") << u"\\x03"_s << "\x03"_ba;
    QTest::newRow("high bytes, either case") << u"\\xff\\xFE\\x80"_s << "\xff\xfe\x80"_ba;
    QTest::newRow("escape then hex digit") << u"\\x414"_s << "A4"_ba;
    QTest::newRow("escaped backslash before n") << u"\\\\n"_s << "\\n"_ba;
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestEscapes::escapesBecomeBytes() {
    QFETCH(QString, line);
    QFETCH(QByteArray, bytes);
    const EscapedBytes result = bytesFromEscapes(line);
    QVERIFY(result.ok());
    QCOMPARE(result.bytes, bytes);
}

void TestEscapes::malformedEscapeIsRefused_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("bad");
    QTest::newRow("unknown letter") << u"ab\\q"_s << 2 << u"\\q"_s;
    QTest::newRow("trailing backslash") << u"abc\\"_s << 3 << u"\\"_s;
    QTest::newRow("x without digits") << u"\\x"_s << 0 << u"\\x"_s;
    QTest::newRow("x with one digit") << u"\\x3 "_s << 0 << u"\\x3 "_s;
    QTest::newRow("x with a non-hex digit") << u"ok\\xg0"_s << 2 << u"\\xg0"_s;
    QTest::newRow("upper-case escape") << u"\\N"_s << 0 << u"\\N"_s;
    QTest::newRow("after a good one") << u"\\r\\n\\u00e9"_s << 4 << u"\\u"_s;
}

void TestEscapes::malformedEscapeIsRefused() {
    QFETCH(QString, line);
    QFETCH(int, at);
    QFETCH(QString, bad);
    const EscapedBytes result = bytesFromEscapes(line);
    QVERIFY(!result.ok());
    QCOMPARE(result.errorAt, qsizetype(at));
    QCOMPARE(result.badEscape, bad);
    QVERIFY(result.bytes.isEmpty());
}

void TestEscapes::lineBreaksBecomeTheLineEnd_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lineEnd");
    QTest::addColumn<QString>("sent");
    const QString mixed = u"a\r\nb\nc\rd"_s;
    QTest::newRow("none keeps every break") << mixed << int(LineEnd::None) << mixed;
    QTest::newRow("LF") << mixed << int(LineEnd::Lf) << u"a\nb\nc\nd"_s;
    QTest::newRow("CR LF") << mixed << int(LineEnd::CrLf) << u"a\r\nb\r\nc\r\nd"_s;
    QTest::newRow("CR CR LF is two breaks")
        << u"a\r\r\nb"_s << int(LineEnd::CrLf) << u"a\r\n\r\nb"_s;
    QTest::newRow("LF CR is two breaks") << u"a\n\rb"_s << int(LineEnd::Lf) << u"a\n\nb"_s;
    QTest::newRow("no break") << u"one line"_s << int(LineEnd::CrLf) << u"one line"_s;
    QTest::newRow("SMTP body") << u"Hi\n.\n"_s << int(LineEnd::CrLf) << u"Hi\r\n.\r\n"_s;
}

void TestEscapes::lineBreaksBecomeTheLineEnd() {
    QFETCH(QString, text);
    QFETCH(int, lineEnd);
    QFETCH(QString, sent);
    QCOMPARE(withLineBreaksAs(text, LineEnd(lineEnd)), sent);
}

QTEST_GUILESS_MAIN(TestEscapes)
#include "tst_escapes.moc"
