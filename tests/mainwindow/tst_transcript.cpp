// The transcript box and the append idiom: each write makes the text the
// text at the handler's snapshot followed by the line; what is shown matches
// the text, never as markup, scrolled to the end; the character budget drops
// whole old lines. Then the two transcripts of a real window.

#include "support/window.h"
#include "transcript/transcript.h"

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::Window;
using texts::CrLf;

namespace {

// What the box shows for a text: one line break for each CR LF, lone CR or lone LF.
QString shownFor(QString text) {
    // CR LF has to go first. Were the lone CR replaced first, "a\r\nb" would become "a\n\nb" and
    // show two breaks instead of one. LF CR is no pair, so "a\n\rb" does give two.
    text.replace(CrLf, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text;
}

// `text` is what is left of `written` after old lines were dropped: its end,
// starting where a line starts.
bool isTrimmedSuffix(const QString& text, const QString& written) {
    // An empty `text` passes here and, when `written` ends in LF, below too, so callers that need
    // the newest line to survive check for it separately.
    if (!written.endsWith(text))
        return false;
    const qsizetype start = written.size() - text.size();
    // With `written` "ab\r\ncd\r\n", the text "cd\r\n" starts at 4 behind an LF and passes;
    // "d\r\n" starts at 5 behind "c" and fails. Testing for 0 first keeps at() from being asked
    // for index -1.
    return start == 0 || written.at(start - 1) == u'\n';
}

// Also true when there is nothing to scroll, value and maximum both being 0; the tests that rely
// on it check elsewhere that the bar has a range.
bool scrolledToEnd(const Transcript& t) {
    return t.verticalScrollBar()->value() == t.verticalScrollBar()->maximum();
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data. Most cases drive
// a bare Transcript, so only its own behaviour counts; settings() and the last two cases use the
// boxes inside a Window, where the window's handlers react as well.
class TestTranscript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settings();
    void writeIsTextAtMarkPlusLine_data();
    void writeIsTextAtMarkPlusLine();
    void secondWriteFromOneSnapshotReplacesFirst_data();
    void secondWriteFromOneSnapshotReplacesFirst();
    void clearThenNewLine_data();
    void clearThenNewLine();
    void changedOncePerChange();
    void neverMarkup_data();
    void neverMarkup();
    void everyWriteScrollsToEnd_data();
    void everyWriteScrollsToEnd();
    void characterLimitDropsOldestLines_data();
    void characterLimitDropsOldestLines();
    void markBeforeTrimReplacesOnlyTail_data();
    void markBeforeTrimReplacesOnlyTail();
    void lineLongerThanLimit();

    void clientTranscriptChangeEnablesSend_data();
    void clientTranscriptChangeEnablesSend();
    void windowKeepsTranscriptsAtEnd_data();
    void windowKeepsTranscriptsAtEnd();
};

void TestTranscript::settings() {
    Window w;
    for (const char* name : {"Text3", "Text7"}) {
        auto* t = w.find<Transcript>(QString::fromUtf8(name));
        QVERIFY2(t, name);
        QVERIFY(t->isReadOnly());
        QCOMPARE(t->text(), QString());
        QCOMPARE(t->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Either of the other policies will do; what matters is that the user can scroll back
        // through a long conversation.
        QVERIFY(t->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
        // Locked against editing: typed keys and a paste change nothing.
        QTest::keyClicks(t, QStringLiteral("typed"));
        QTest::keyClick(t, Qt::Key_Return);
        QTest::keyClick(t, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(t->text(), QString());
    }
}

void TestTranscript::writeIsTextAtMarkPlusLine_data() {
    QTest::addColumn<QString>("initial");   // set as a whole first
    QTest::addColumn<QStringList>("lines"); // each written from a fresh snapshot

    QTest::newRow("one line") << QString() << QStringList{u"hello"_s + CrLf};
    QTest::newRow("several lines") << QString() << QStringList{u"a\r\n"_s, u"b\r\n"_s, u"c\r\n"_s};
    QTest::newRow("after a set text") << u"old\r\n"_s << QStringList{u"new\r\n"_s};
    QTest::newRow("set text without line end") << u"old"_s << QStringList{u"new\r\n"_s};
    QTest::newRow("CR LF inside a line")
        << QString() << QStringList{u"a\r\nb\r\n"_s, u"c\r\n\r\nd\r\n"_s};
    // The second write is a lone CR directly behind a CR LF, so the text holds "b\r\n\rc" and an
    // empty line shows between b and c.
    QTest::newRow("bare CR") << QString() << QStringList{u"a\rb\r\n"_s, u"\r"_s, u"c\r\n"_s};
    QTest::newRow("bare LF") << QString() << QStringList{u"a\nb\r\n"_s, u"\n"_s, u"c\r\n"_s};
    QTest::newRow("LF CR") << QString() << QStringList{u"a\n\rb\r\n"_s};
    QTest::newRow("empty lines") << QString() << QStringList{CrLf, CrLf, u"x\r\n"_s, CrLf, CrLf};
    QTest::newRow("empty write") << u"a\r\n"_s << QStringList{QString(), u"b\r\n"_s, QString()};
    // A line without CR LF is continued by the next write, on the same line.
    QTest::newRow("line continued")
        << u"x\r\n"_s << QStringList{u"Peer closed"_s, u"You> hi\r\n"_s, u"next\r\n"_s};
    // The CR ending the first write shows as a break of its own until the LF arrives and makes the
    // two one CR LF. The box must then show "abc\ndef\n", not an empty line between them.
    QTest::newRow("continued by a line starting with LF")
        << QString() << QStringList{u"abc\r"_s, u"\ndef\r\n"_s, u"ghi\r\n"_s};
    // Here the first CR stays alone in front of a complete CR LF, so two breaks are right:
    // "abc\n\ndef\n".
    QTest::newRow("continued by a line starting with CR LF")
        << QString() << QStringList{u"abc\r"_s, u"\r\ndef\r\n"_s};
    // The last character lies outside the basic plane and takes two UTF-16 units, which the length
    // and the caret position must both count.
    QTest::newRow("tabs and other scripts")
        << QString() << QStringList{u"a\tb\r\n"_s, u"h\u00e9llo \u0663 \U0001F600\r\n"_s};
}

// Checks the text, its length, the shown form and the caret after each write, so a wrong mapping
// is caught at the write that caused it and not only in the final text.
void TestTranscript::writeIsTextAtMarkPlusLine() {
    QFETCH(QString, initial);
    QFETCH(QStringList, lines);

    Transcript t;
    t.setText(initial);
    QCOMPARE(t.text(), initial);
    QCOMPARE(t.toPlainText(), shownFor(initial));
    for (const QString& line : std::as_const(lines)) {
        // Copied before the write, since the expected result is exactly this text plus the line.
        const QString atMark = t.text();
        const TranscriptMark mark = t.snapshot();
        t.write(mark, line);
        QCOMPARE(t.text(), atMark + line);
        QCOMPARE(t.length(), t.text().size());
        QCOMPARE(t.toPlainText(), shownFor(t.text()));
        // The caret position maps the text, CR LF counting as two characters.
        t.setSelStart(t.length());
        // For the text "a\r\nb\r\n" the caret must report 6, although the box shows only four
        // characters, "a\nb\n".
        QCOMPARE(t.SelStart(), t.length());
    }
    QCOMPARE(t.text(), initial + lines.join(QString()));
}

// Two writes from one snapshot must leave only the second, whatever their lengths and line ends,
// since both start from the text at the mark.
void TestTranscript::secondWriteFromOneSnapshotReplacesFirst_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    QTest::newRow("empty transcript") << QString() << u"one\r\n"_s << u"two\r\n"_s;
    QTest::newRow("after lines") << u"a\r\nb\r\n"_s << u"one\r\n"_s << u"two\r\n"_s;
    QTest::newRow("connection line replaced")
        << texts::client::connectingLine(u"host"_s) << texts::client::ConnectionLine
        << texts::client::connectedLine(u"127.0.0.1"_s);
    // A shorter second write must leave nothing of the longer first one behind it.
    QTest::newRow("first longer") << u"a\r\n"_s << u"x\r\ny\r\nzzzzzzzzzzzz\r\n"_s << u"w\r\n"_s;
    QTest::newRow("first shorter") << u"a\r\n"_s << u"w\r\n"_s << u"x\r\ny\r\nzzzzzzz\r\n"_s;
    QTest::newRow("first without CR LF") << u"a\r\n"_s << u"closed"_s << u"two\r\n"_s;
    // Writing nothing from the old mark takes the first line away again and leaves the initial
    // text.
    QTest::newRow("second empty") << u"a\r\n"_s << u"one\r\n"_s << QString();
    // The mark lies in the middle of a line. Replacing the CR LF written there joins the texts
    // again: "closedYou> x\r\n", shown as one line.
    QTest::newRow("after a line without CR LF") << u"closed"_s << u"\r\n"_s << u"You> x\r\n"_s;
}

void TestTranscript::secondWriteFromOneSnapshotReplacesFirst() {
    QFETCH(QString, initial);
    QFETCH(QString, first);
    QFETCH(QString, second);

    Transcript t;
    t.setText(initial);
    // Taken once and used for both writes, so the mark has to stay usable after the first write
    // has changed the text.
    const TranscriptMark strLog = t.snapshot();
    t.write(strLog, first);
    QCOMPARE(t.text(), initial + first);
    t.write(strLog, second);
    QCOMPARE(t.text(), initial + second);
    QCOMPARE(t.toPlainText(), shownFor(initial + second));

    // The next handler builds on what this one left.
    t.write(t.snapshot(), u"next\r\n"_s);
    QCOMPARE(t.text(), initial + second + u"next\r\n"_s);
    QCOMPARE(t.toPlainText(), shownFor(t.text()));
}

void TestTranscript::clearThenNewLine_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("setTo");
    QTest::addColumn<QString>("line");

    QTest::newRow("cleared") << u"a\r\nb\r\n"_s << QString() << u"x\r\n"_s;
    QTest::newRow("cleared, line without CR LF") << u"a\r\nb\r\n"_s << QString() << u"x"_s;
    QTest::newRow("empty cleared") << QString() << QString() << u"x\r\n"_s;
    QTest::newRow("replaced") << u"a\r\nb\r\n"_s << u"kept\r\n"_s << u"x\r\n"_s;
}

void TestTranscript::clearThenNewLine() {
    QFETCH(QString, before);
    QFETCH(QString, setTo);
    QFETCH(QString, line);

    Transcript t;
    // Filled through write() rather than setText(), so the reset below meets a box that has been
    // appended to.
    t.write(t.snapshot(), before);
    t.setText(setTo);
    QCOMPARE(t.text(), setTo);
    QCOMPARE(t.toPlainText(), shownFor(setTo));
    t.write(t.snapshot(), line);
    QCOMPARE(t.text(), setTo + line);
    QCOMPARE(t.toPlainText(), shownFor(setTo + line));
}

void TestTranscript::changedOncePerChange() {
    Transcript t;
    QSignalSpy changed(&t, &Transcript::changed);
    const auto once = [&changed] {
        const bool one = changed.size() == 1;
        changed.clear();
        return one;
    };
    const TranscriptMark mark = t.snapshot();
    t.write(mark, u"a\r\n"_s);
    QVERIFY(once());
    t.write(mark, u"b\r\n"_s);
    QVERIFY(once());
    // Only a change of the text is one.
    t.write(t.snapshot(), QString());
    QCOMPARE(changed.size(), 0);
    t.write(mark, u"b\r\n"_s);
    QCOMPARE(changed.size(), 0);
    t.setText(u"b\r\n"_s);
    QCOMPARE(changed.size(), 0);
    t.setText(QString());
    QVERIFY(once());
    t.setText(QString());
    QCOMPARE(changed.size(), 0);
    t.setText(u"x\r\ny"_s);
    QVERIFY(once());
    t.setSelStart(0);
    t.setSelStart(t.length());
    QCOMPARE(changed.size(), 0); // moving the caret changes no text
}

void TestTranscript::neverMarkup_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("bold") << u"<b>x</b>"_s;
    QTest::newRow("entity") << u"a &amp; b &lt;"_s;
    QTest::newRow("link") << u"<a href=\"http://example.com\">link</a>"_s;
    QTest::newRow("image") << u"<img src=\"x.png\">"_s;
    QTest::newRow("html document") << u"<html><body><h1>T</h1></body></html>"_s;
    QTest::newRow("markdown") << u"**bold** _it_ # head"_s;
}

// Takes both ways in, write() and setText(). Had the box parsed "<b>x</b>", its plain text would
// be "x"; getting the tags back shows they were taken as characters.
void TestTranscript::neverMarkup() {
    QFETCH(QString, line);

    Transcript t;
    t.write(t.snapshot(), u"host> "_s + line + CrLf);
    QCOMPARE(t.toPlainText(), u"host> "_s + line + u"\n"_s);
    t.setText(line);
    QCOMPARE(t.toPlainText(), line);
}

void TestTranscript::everyWriteScrollsToEnd_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("short lines") << u"line of the conversation\r\n"_s;
    // 30 times 14 characters make 420 before the CR LF, too many for one row of a 300 pixel wide
    // box, so one line of text takes several rows.
    QTest::newRow("lines wrapped at the width") << QString(u"wrapped words "_s.repeated(30) + CrLf);
    // None of the 60 writes ends its line, so the text grows as one ever longer line.
    QTest::newRow("lines without CR LF") << u"chunk "_s;
    QTest::newRow("lines of several line ends") << u"a\r\nb\r\nc\r\n"_s;
}

void TestTranscript::everyWriteScrollsToEnd() {
    QFETCH(QString, line);

    Transcript t;
    // Small enough for the written lines to overflow; the box is then shown and exposed, so that
    // the scroll bar's range comes from a real layout.
    t.resize(300, 120);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    for (int i = 0; i < 60; ++i) {
        // Wherever the user had scrolled to, the end shows after the write.
        t.verticalScrollBar()->setValue(i % 3 == 0 ? 0 : t.verticalScrollBar()->maximum() / 2);
        t.write(t.snapshot(), QString::number(i) + u": "_s + line);
        // Nothing is connected to this box's change signal, so the test moves the caret to the end
        // itself.
        t.setSelStart(t.length());
        QVERIFY2(scrolledToEnd(t), qPrintable(u"after write "_s + QString::number(i)));
        QCOMPARE(t.SelStart(), t.length());
    }
    // It did grow beyond the visible area (the bar counts lines, so one
    // endless line needs no bar).
    if (t.text().count(CrLf) > 1)
        QVERIFY(t.verticalScrollBar()->maximum() > 0);
}

void TestTranscript::characterLimitDropsOldestLines_data() {
    QTest::addColumn<QStringList>("pattern"); // lines written in turn, over and over

    // Each line has 28 characters: 35 of them make 980 and fit a limit of 1000, the 36th makes
    // 1008 and forces the first drop.
    QTest::newRow("short lines") << QStringList{u"line of about thirty chars\r\n"_s};
    QTest::newRow("mixed lengths")
        << QStringList{u"a\r\n"_s, QString(u"b"_s.repeated(300) + CrLf), u"cc\r\n"_s,
                       QString(u"d"_s.repeated(120) + CrLf)};
    // The newest line alone is longer than the trimmed size, yet fits the budget.
    QTest::newRow("long newest line") << QStringList{u"short one\r\n"_s, u"short two\r\n"_s,
                                                     QString(u"e"_s.repeated(900) + CrLf)};
    QTest::newRow("bare LF and CR inside lines")
        << QStringList{u"a\nb\r\n"_s, u"c\rd\r\n"_s, QString(u"f"_s.repeated(200) + u"\n"_s)};
    // Two writes make up one line, so a cut between them would leave a text that starts in the
    // middle of a line.
    QTest::newRow("lines continued")
        << QStringList{u"connection closed by the peer"_s, u"You> hello\r\n"_s};
}

void TestTranscript::characterLimitDropsOldestLines() {
    QFETCH(QStringList, pattern);
    constexpr qsizetype Limit = 1000;

    Transcript t;
    t.resize(300, 120);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    t.setCharacterLimit(Limit);
    QCOMPARE(t.characterLimit(), Limit);
    QString written;
    for (int i = 0; i < 300; ++i) {
        const QString line = pattern.at(i % pattern.size());
        written += line;
        t.write(t.snapshot(), line);
        const QString where = u"after write "_s + QString::number(i);
        QVERIFY2(t.length() <= Limit, qPrintable(where));
        // Compared with everything written so far, so a line lost or altered in the middle fails
        // as well as a cut inside a line.
        QVERIFY2(isTrimmedSuffix(t.text(), written), qPrintable(where));
        QVERIFY2(t.text().endsWith(line), qPrintable(where)); // the newest line is whole
        QCOMPARE(t.toPlainText(), shownFor(t.text()));
        t.setSelStart(t.length());
        QCOMPARE(t.SelStart(), t.length());
        QVERIFY2(scrolledToEnd(t), qPrintable(where));
    }
    QVERIFY(written.size() > 2 * Limit); // lines were dropped
}

void TestTranscript::markBeforeTrimReplacesOnlyTail_data() {
    QTest::addColumn<int>("firstLength"); // of the first write, which forces a trim
    QTest::newRow("trim within older lines") << 400;
    // The older lines come to 30 times 16, or 480 characters. With 700 more that is 1180, so at
    // least 180 must go from the text in front of the mark.
    QTest::newRow("trim up to the mark") << 700;
    // More than the whole limit by itself, so the first write cannot even be kept in full when the
    // second one replaces it.
    QTest::newRow("first write alone beyond the budget") << 1500;
}

void TestTranscript::markBeforeTrimReplacesOnlyTail() {
    QFETCH(int, firstLength);
    constexpr qsizetype Limit = 1000;

    Transcript t;
    t.setCharacterLimit(Limit);
    QString before;
    for (int i = 0; i < 30; ++i)
        before += u"older line "_s + QString::number(i).rightJustified(3, u'0') + CrLf;
    t.setText(before);
    QVERIFY(t.length() < Limit);

    const TranscriptMark strLog = t.snapshot();
    // The CR LF counts towards `firstLength`, hence the 2 taken off.
    const QString first = QString(u"x"_s.repeated(firstLength - 2) + CrLf);
    t.write(strLog, first);
    QVERIFY(t.length() <= Limit);
    const QString second = u"replacement\r\n"_s;
    t.write(strLog, second);
    QVERIFY(t.length() <= Limit);
    QVERIFY2(isTrimmedSuffix(t.text(), before + second), qPrintable(t.text()));
    // Neither the older lines nor the replacement contain an x, so a single one would be a remnant
    // of the first write.
    QVERIFY(!t.text().contains(u'x'));
    QCOMPARE(t.toPlainText(), shownFor(t.text()));

    // The next handler goes on from there.
    t.write(t.snapshot(), u"after\r\n"_s);
    QVERIFY(isTrimmedSuffix(t.text(), before + second + u"after\r\n"_s));
    QCOMPARE(t.toPlainText(), shownFor(t.text()));
}

void TestTranscript::lineLongerThanLimit() {
    constexpr qsizetype Limit = 1000;
    Transcript t;
    t.setCharacterLimit(Limit);
    t.write(t.snapshot(), u"first\r\n"_s);
    // 2502 characters in one line, which leaves no line start to cut at within the limit; the
    // checks below therefore ask only for a suffix, not for one that begins a line.
    const QString flood = QString(u"0123456789"_s.repeated(250) + CrLf);
    t.write(t.snapshot(), flood);
    // Memory stays bounded: only the end of that line is kept.
    QVERIFY(t.length() <= Limit);
    // Every string ends with the empty one, so without this the next check would pass on an
    // emptied box.
    QVERIFY(t.length() > 0);
    QVERIFY(flood.endsWith(t.text()));
    QCOMPARE(t.toPlainText(), shownFor(t.text()));

    t.write(t.snapshot(), u"next\r\n"_s);
    // The flood's own CR LF must have survived the cut, or "next" would run on from its digits.
    QVERIFY(t.text().endsWith(u"\r\nnext\r\n"));
    QVERIFY(QString(flood + u"next\r\n"_s).endsWith(t.text()));
    QCOMPARE(t.toPlainText(), shownFor(t.text()));
    t.setSelStart(t.length());
    QCOMPARE(t.SelStart(), t.length());
}

void TestTranscript::clientTranscriptChangeEnablesSend_data() {
    QTest::addColumn<QString>("before"); // set before Send is disabled again
    QTest::addColumn<QString>("setTo");  // empty with `useWrite` false: cleared
    QTest::addColumn<bool>("useWrite");
    QTest::addColumn<bool>("enables"); // only a change of the text runs the handler

    QTest::newRow("line written") << QString() << texts::client::connectingLine(u"h"_s) << true
                                  << true;
    QTest::newRow("empty line written on lines") << u"a\r\n"_s << QString() << true << false;
    QTest::newRow("empty line written") << QString() << QString() << true << false;
    QTest::newRow("text set") << QString() << u"x\r\n"_s << false << true;
    QTest::newRow("same text set") << u"x\r\n"_s << u"x\r\n"_s << false << false;
    QTest::newRow("non-empty transcript cleared") << u"a\r\nb\r\n"_s << QString() << false << true;
    QTest::newRow("empty transcript cleared") << QString() << QString() << false << false;
}

void TestTranscript::clientTranscriptChangeEnablesSend() {
    QFETCH(QString, before);
    QFETCH(QString, setTo);
    QFETCH(bool, useWrite);
    QFETCH(bool, enables);

    Window w;
    auto* client = w.find<Transcript>(u"Text3"_s);
    auto* send = w.button(u"Command2"_s);
    QVERIFY(client && send);
    QVERIFY(!send->isEnabled());
    if (!before.isEmpty()) {
        client->setText(before);
        QVERIFY(send->isEnabled());
        send->setEnabled(false); // as at load, but with lines in the transcript
    }
    if (useWrite)
        client->write(client->snapshot(), setTo);
    else
        client->setText(setTo);
    QCOMPARE(send->isEnabled(), enables);
    QCOMPARE(client->text(), useWrite ? before + setTo : setTo);
    QCOMPARE(w.status(), texts::NotConnected);
    QCOMPARE(w.messages.texts, QStringList());
}

void TestTranscript::windowKeepsTranscriptsAtEnd_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("enablesSend");
    QTest::newRow("client transcript") << u"Text3"_s << 0 << true;
    QTest::newRow("server transcript") << u"Text7"_s << 1 << false;
}

void TestTranscript::windowKeepsTranscriptsAtEnd() {
    QFETCH(QString, name);
    QFETCH(int, tab);
    QFETCH(bool, enablesSend);

    Window w;
    QVERIFY(w.show());
    w.selectTab(tab);
    auto* log = w.find<Transcript>(name);
    QVERIFY(log);
    for (int i = 0; i < 80; ++i) {
        // Moves away from the end before each write, so a position left over from the previous
        // round cannot pass the check.
        log->verticalScrollBar()->setValue(0); // the user reads the start
        // The window's change handler alone keeps the end in view.
        log->write(log->snapshot(), u"peer> line "_s + QString::number(i) + CrLf);
        QVERIFY2(scrolledToEnd(*log), qPrintable(QString::number(i)));
        QCOMPARE(log->SelStart(), log->length());
    }
    // Shows that the bar had a range to move in, without which the checks in the loop would hold
    // trivially.
    QVERIFY(log->verticalScrollBar()->maximum() > 0);
    log->verticalScrollBar()->setValue(0);
    // Replacing the whole text must bring the end into view just as an append does.
    log->setText(u"cleared\r\n"_s.repeated(100));
    QVERIFY(scrolledToEnd(*log));
    // Only the client transcript's change enables the client's Send button.
    QCOMPARE(w.button(u"Command2"_s)->isEnabled(), enablesSend);
    QCOMPARE(w.messages.texts, QStringList());
}

QTEST_MAIN(TestTranscript)
#include "tst_transcript.moc"
