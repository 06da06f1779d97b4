// What assistive technology reads of the window: the text interfaces'
// answers at every offset, the roles, names and actions of the controls.
#include "hyperlink/urllink.h"
#include "support/watchdog.h"
#include "support/window.h"
#include "transcript/transcript.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::Window;

namespace {

constexpr std::pair<QAccessible::TextBoundaryType, const char*> Boundaries[] = {
    {QAccessible::CharBoundary, "char"},         {QAccessible::WordBoundary, "word"},
    {QAccessible::SentenceBoundary, "sentence"}, {QAccessible::ParagraphBoundary, "paragraph"},
    {QAccessible::LineBoundary, "line"},         {QAccessible::NoBoundary, "none"},
};

enum class Where { Before, At, After };
constexpr std::pair<Where, const char*> Wheres[] = {
    {Where::Before, "before"}, {Where::At, "at"}, {Where::After, "after"}};

QString ask(QAccessibleTextInterface* text, Where where, int offset,
            QAccessible::TextBoundaryType boundary, int* start, int* end) {
    switch (where) {
    case Where::Before:
        return text->textBeforeOffset(offset, boundary, start, end);
    case Where::At:
        return text->textAtOffset(offset, boundary, start, end);
    case Where::After:
        break;
    }
    return text->textAfterOffset(offset, boundary, start, end);
}

// Puts `text` into the control, whatever kind of text box it is.
void putText(QWidget* control, const QString& text) {
    if (auto* field = qobject_cast<QLineEdit*>(control))
        field->setText(text);
    else if (auto* log = qobject_cast<Transcript*>(control))
        log->setText(text);
    else if (auto* box = qobject_cast<QTextEdit*>(control))
        box->setPlainText(text);
    else
        QFAIL("not a text box");
}

QAccessibleTextInterface* textOf(QWidget* control) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    return accessible ? accessible->textInterface() : nullptr;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_w = std::make_unique<Window>(); }
    void cleanup() { m_w.reset(); }

    void boundaryQueriesAnswer_data();
    void boundaryQueriesAnswer();
    void piecesAtTheEnd_data();
    void piecesAtTheEnd();
    void statusPanelsReadAsTheyShow();
    void rolesAndNames_data();
    void rolesAndNames();
    void linkPressActionOpens_data();
    void linkPressActionOpens();

private:
    std::unique_ptr<Window> m_w;
};

void TestAccessibility::boundaryQueriesAnswer_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    // Qt's own rich text box (the font sample) keeps its paragraphs in its own
    // way and names the word before a boundary: of it only answers are asked.
    QTest::addColumn<bool>("exact");
    const char* const controls[] = {"Text1", "Text2", "Text4", "Text5", "Text6",
                                    "Text8", "Text3", "Text7", "Text9"};
    const std::pair<const char*, QString> texts[] = {
        {"empty", QString()},
        {"two words", u"hello there"_s},
        {"sentences", u"One. Two three!  Four"_s},
        {"trailing blank", u"hello "_s},
        {"lines", u"host> first line\r\nYou> hello there\r\n"_s},
        {"lone breaks", u"a\rb\n\nc"_s},
        {"surrogates", u"\U0001F600 x \U0001F600"_s},
    };
    for (const char* control : controls) {
        for (const auto& [name, text] : texts) {
            // A port field takes five characters: its rows are short texts.
            if ((qstrcmp(control, "Text2") == 0 || qstrcmp(control, "Text5") == 0) &&
                text.size() > 5)
                continue;
            QTest::addRow("%s %s", control, name)
                << QString::fromUtf8(control) << text << (qstrcmp(control, "Text9") != 0);
        }
        if (qstrcmp(control, "Text2") == 0 || qstrcmp(control, "Text5") == 0)
            QTest::addRow("%s 80.5", control) << QString::fromUtf8(control) << u"80.5"_s << true;
    }
}

// Every query at every offset returns, at the end and past it included, with
// a piece that is a part of the text.
void TestAccessibility::boundaryQueriesAnswer() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(bool, exact);
    QVERIFY(m_w->show());
    auto* widget = m_w->find<QWidget>(control);
    putText(widget, text);
    QAccessibleTextInterface* accessible = textOf(widget);
    QVERIFY(accessible);
    const int length = accessible->characterCount();
    if (exact)
        QCOMPARE(length, text.size());

    testsupport::Watchdog watchdog(5s);
    for (const auto& [boundary, boundaryName] : Boundaries) {
        for (const auto& [where, whereName] : Wheres) {
            for (int offset = -2; offset <= length + 2; ++offset) {
                watchdog.step(
                    QStringLiteral("%1: %2 %3 offset %4 of %5")
                        .arg(control, QLatin1StringView(whereName), QLatin1StringView(boundaryName))
                        .arg(offset)
                        .arg(length)
                        .toStdString());
                int start = -3;
                int end = -3;
                const QString piece = ask(accessible, where, offset, boundary, &start, &end);
                const QByteArray context =
                    QStringLiteral("%1 %2 at %3: \"%4\" %5-%6")
                        .arg(QLatin1StringView(whereName), QLatin1StringView(boundaryName))
                        .arg(offset)
                        .arg(piece)
                        .arg(start)
                        .arg(end)
                        .toUtf8();
                if (start == -1 && end == -1) {
                    QVERIFY2(piece.isEmpty(), context.constData());
                    continue;
                }
                QVERIFY2(0 <= start && start <= end && end <= length, context.constData());
                QVERIFY2(piece == accessible->text(start, end), context.constData());
                if (exact && where == Where::At && offset >= 0 && offset < length) {
                    QVERIFY2(start <= offset && offset < end, context.constData());
                }
            }
        }
    }
}

void TestAccessibility::piecesAtTheEnd_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("where");
    QTest::addColumn<QString>("piece");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    for (const char* control : {"Text4", "Text3"}) {
        const auto row = [control](const char* name) -> QTestData& {
            return QTest::addRow("%s %s", control, name) << QString::fromUtf8(control);
        };
        // "hello there": the caret after the last word, where a word move ends.
        row("word at the end") << int(QAccessible::WordBoundary) << int(Where::At) << u"there"_s
                               << 6 << 11;
        row("word before the end")
            << int(QAccessible::WordBoundary) << int(Where::Before) << u" "_s << 5 << 6;
        row("word after the end") << int(QAccessible::WordBoundary) << int(Where::After)
                                  << QString() << -1 << -1;
        row("char at the end") << int(QAccessible::CharBoundary) << int(Where::At) << QString()
                               << 11 << 11;
        row("char before the end")
            << int(QAccessible::CharBoundary) << int(Where::Before) << u"e"_s << 10 << 11;
        row("sentence at the end")
            << int(QAccessible::SentenceBoundary) << int(Where::At) << u"hello there"_s << 0 << 11;
        row("line at the end") << int(QAccessible::LineBoundary) << int(Where::At)
                               << u"hello there"_s << 0 << 11;
    }
}

void TestAccessibility::piecesAtTheEnd() {
    QFETCH(QString, control);
    QFETCH(int, boundary);
    QFETCH(int, where);
    QFETCH(QString, piece);
    QFETCH(int, start);
    QFETCH(int, end);
    auto* widget = m_w->find<QWidget>(control);
    putText(widget, u"hello there"_s);
    QAccessibleTextInterface* accessible = textOf(widget);
    QVERIFY(accessible);
    testsupport::Watchdog watchdog(5s);
    // At the end, asked for by its offset and as the end (-1).
    for (const int offset : {11, -1}) {
        int s = -3;
        int e = -3;
        QCOMPARE(
            ask(accessible, Where(where), offset, QAccessible::TextBoundaryType(boundary), &s, &e),
            piece);
        QCOMPARE(s, start);
        QCOMPARE(e, end);
    }
}

// A screen reader reads a status bar as its panels' names: each is what the
// panel shows, and what it is for is its description.
void TestAccessibility::statusPanelsReadAsTheyShow() {
    QVERIFY(m_w->show());
    const std::pair<const char*, const char*> panels[] = {
        {"Panel1", "Status"}, {"Panel2", "Caps Lock"}, {"Panel3", "Clock"}};
    for (const auto& [name, purpose] : panels) {
        auto* label = m_w->find<QLabel>(QString::fromUtf8(name));
        QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(label);
        QVERIFY(panel);
        QVERIFY(!label->text().isEmpty());
        QCOMPARE(panel->text(QAccessible::Name), label->text());
        QCOMPARE(panel->text(QAccessible::Description), QString::fromUtf8(purpose));
        QCOMPARE(panel->textInterface()->text(0, panel->textInterface()->characterCount()),
                 label->text());
    }
    QAccessibleInterface* status =
        QAccessible::queryAccessibleInterface(m_w->find<QLabel>(u"Panel1"_s));
    QCOMPARE(status->text(QAccessible::Name), texts::NotConnected);
    // The status line as a role changes it: a connect that finds no port.
    m_w->field(u"Text1"_s)->setText(u"localhost"_s);
    m_w->click(u"Command1"_s);
    QCOMPARE(status->text(QAccessible::Name), m_w->status());
}

void TestAccessibility::rolesAndNames_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    const std::pair<const char*, const char*> pictures[] = {{"Picture1", "Form colour"},
                                                            {"Picture2", "Tab colour"},
                                                            {"Picture3", "Font colour"},
                                                            {"Picture4", "Text boxes colour"}};
    for (const auto& [control, name] : pictures)
        QTest::newRow(control) << QString::fromUtf8(control) << int(QAccessible::Graphic)
                               << QString::fromUtf8(name);
    QTest::newRow("URLLink1") << u"URLLink1"_s << int(QAccessible::Link)
                              << u"Visit My Homepage for updates and fixes"_s;
    QTest::newRow("URLLink2")
        << u"URLLink2"_s << int(QAccessible::Link)
        << u"Email Me and report bugs and tell me what you like and what you want to see"_s;
    QTest::newRow("Command11") << u"Command11"_s << int(QAccessible::Button) << u"Form"_s;
    QTest::newRow("Command13") << u"Command13"_s << int(QAccessible::Button) << u"Font"_s;
    QTest::newRow("Command1") << u"Command1"_s << int(QAccessible::Button) << u"Connect"_s;
}

void TestAccessibility::rolesAndNames() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(m_w->find<QWidget>(control));
    QVERIFY(accessible);
    QCOMPARE(int(accessible->role()), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);
}

void TestAccessibility::linkPressActionOpens_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("url");
    QTest::newRow("URLLink1") << u"URLLink1"_s << u"https://corvexa.example.org/updates"_s;
    QTest::newRow("URLLink2") << u"URLLink2"_s << u"mailto:bugs@corvexa.example.org"_s;
}

// The link's press action opens it as Enter does; the "&Form " button keeps
// its caption while it is named "Form".
void TestAccessibility::linkPressActionOpens() {
    QFETCH(QString, control);
    QFETCH(QString, url);
    auto* link = m_w->find<URLLink>(control);
    QList<QUrl> opened;
    link->setDesktopOpener([&opened](const QUrl& target) {
        opened.append(target);
        return true;
    });
    QAccessibleActionInterface* actions =
        QAccessible::queryAccessibleInterface(link)->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE_WITH_TIMEOUT(opened, QList<QUrl>{QUrl(url)}, testsupport::WaitMs);
    QCOMPARE(m_w->button(u"Command11"_s)->text(), u"&Form "_s);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
