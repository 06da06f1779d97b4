// The two port fields of a real window: which typed keys reach them, the
// 5-character limit, paste bypassing the key filter; and the conversion of a
// port field's text into a number.

#include "lineedit/portfield.h"
#include "support/window.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::Window;

namespace {

// Text on the clipboard while keys are typed, so a paste that got through shows.
const QString ClipboardText = u"99"_s;

// Types `keys` into the focused widget as real key events, as the window
// fixture types them ("\b" is Backspace, "\r" Enter); "\x16" is Ctrl+V and
// "\x7f" Delete.
void typeKeys(const QString& keys) {
    for (const QChar c : keys) {
        // The focus is looked up again for each character, so a key that moved the focus would
        // send the rest of the string elsewhere, as it would for a user.
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return; // the caller's comparison of the text then fails
        if (c == u'\x16')
            QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
        else if (c == u'\x7f')
            QTest::keyClick(focus, Qt::Key_Delete);
        else
            Window::typeKeys(focus, QString(c));
    }
}

} // namespace

// One window serves all rows, so a field still holds the text of the row before. Tests that use a
// field therefore set its text first. The portFromText rows need no field and call the conversion
// directly.
class TestPortField : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void keyFilter_data();
    void keyFilter();
    void pasteIsNotFiltered_data();
    void pasteIsNotFiltered();
    void portFromText_data();
    void portFromText();

private:
    QLineEdit* focusField(const QString& name);

    std::unique_ptr<Window> m_w;
};

void TestPortField::initTestCase() {
    m_w = std::make_unique<Window>();
    QVERIFY(m_w->show());
}

// The window's messages are never cleared between rows, so this one comparison covers every key
// and paste of the run, though it can't tell which row caused a message.
void TestPortField::cleanupTestCase() {
    QCOMPARE(m_w->messages.texts, QStringList()); // a discarded key gives no message
    m_w.reset();
}

// Gives the field only when it really holds the focus, otherwise null, which callers check.
// Without that, typeKeys would send its keys to some other widget and the row would fail for a
// misleading reason.
QLineEdit* TestPortField::focusField(const QString& name) {
    QLineEdit* field = m_w->field(name);
    return m_w->focus(field) && QApplication::focusWidget() == field ? field : nullptr;
}

void TestPortField::keyFilter_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("prior");
    QTest::addColumn<bool>("selectAll"); // the prior text selected, so a key would replace it
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");

    struct Row {
        const char* name;
        QString prior;
        bool selectAll;
        QString keys;
        QString expected;
    };
    // A dot is judged against the whole text, selection included: with "8.0" fully selected, "."
    // is refused although replacing the text would leave a single dot, while "4" does replace it.
    // The limit counts what is left after deletions: "12345" with two Backspaces and a 6 goes to
    // "1234", "123", then "1236". In the mixed row, "8a0 .b5." loses the letters, the blank and
    // the second dot and ends as "80.5".
    const Row rows[] = {
        {"digit", {}, false, u"7"_s, u"7"_s},
        {"digit after digits", u"80"_s, false, u"8"_s, u"808"_s},
        {"every digit", {}, false, u"0123"_s, u"0123"_s},
        {"letter", u"80"_s, false, u"a"_s, u"80"_s},
        {"capital letter", u"80"_s, false, u"Z"_s, u"80"_s},
        {"blank", u"80"_s, false, u" "_s, u"80"_s},
        {"Enter", u"80"_s, false, u"\r"_s, u"80"_s},
        {"Ctrl+V", {}, false, u"\x16"_s, {}},
        {"Ctrl+V after digits", u"80"_s, false, u"\x16"_s, u"80"_s},
        {"minus", u"80"_s, false, u"-"_s, u"80"_s},
        {"colon", u"80"_s, false, u":"_s, u"80"_s},
        {"comma", u"80"_s, false, u","_s, u"80"_s},
        {"Arabic-Indic digit", u"80"_s, false, u"\u0663"_s, u"80"_s},
        {"first dot", u"80"_s, false, u"."_s, u"80."_s},
        {"dot alone", {}, false, u"."_s, u"."_s},
        {"second dot", u"80."_s, false, u"."_s, u"80."_s},
        {"second dot, first one selected", u"."_s, true, u"."_s, u"."_s},
        {"second dot, text with dot selected", u"8.0"_s, true, u"."_s, u"8.0"_s},
        {"selected text replaced by a digit", u"8.0"_s, true, u"4"_s, u"4"_s},
        {"backspace", u"80"_s, false, u"\b"_s, u"8"_s},
        {"backspace after dot", u"80."_s, false, u"\b"_s, u"80"_s},
        {"backspace on empty field", {}, false, u"\b"_s, {}},
        {"backspace on selection", u"8.0"_s, true, u"\b"_s, {}},
        {"backspace on full field", u"12345"_s, false, u"\b"_s, u"1234"_s},
        {"Delete is no character key", u"80"_s, true, u"\x7f"_s, {}},
        {"80.5 typed", {}, false, u"80.5"_s, u"80.5"_s},
        {"dot again after backspace", u"8."_s, false, u"\b."_s, u"8."_s},
        {"mixed keys", {}, false, u"8a0 .b5.\r"_s, u"80.5"_s},
        {"five digits fit", {}, false, u"12345"_s, u"12345"_s},
        {"sixth digit refused", u"12345"_s, false, u"6"_s, u"12345"_s},
        {"six digits typed", {}, false, u"123456"_s, u"12345"_s},
        {"dot as sixth character", u"12345"_s, false, u"."_s, u"12345"_s},
        {"digit after full field emptied", u"12345"_s, false, u"\b\b6"_s, u"1236"_s},
    };
    // Each row runs once per field, with the field in the row name, such as "Text2: digit", so
    // both fields are held to the same rules.
    for (const char* field : {"Text2", "Text5"})
        for (const Row& r : rows)
            QTest::addRow("%s: %s", field, r.name)
                << QString::fromUtf8(field) << r.prior << r.selectAll << r.keys << r.expected;
}

void TestPortField::keyFilter() {
    QFETCH(QString, field);
    QFETCH(QString, prior);
    QFETCH(bool, selectAll);
    QFETCH(QString, keys);
    QFETCH(QString, expected);

    // A Ctrl+V that got through would turn "80" into "8099". Setting the clipboard for every row
    // keeps this independent of what a paste test left there.
    QGuiApplication::clipboard()->setText(ClipboardText);
    QLineEdit* box = focusField(field);
    QVERIFY(box);
    // setText sends no key events, so the prior text skips the key filter. It also puts the cursor
    // at the end, where typed characters are added and Backspace deletes, and it drops any
    // selection, so selectAll has to come after it.
    box->setText(prior);
    if (selectAll)
        box->selectAll();
    typeKeys(keys);
    QCOMPARE(box->text(), expected);
}

void TestPortField::pasteIsNotFiltered_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("prior");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");

    // Pasting " x." after "8." gives "8. x.", with a blank, a letter and a second dot that typing
    // would refuse, and at 5 characters it just fits. The nine digits are cut to the first five.
    for (const char* f : {"Text2", "Text5"}) {
        const QString field = QString::fromUtf8(f);
        QTest::addRow("%s: digits", f) << field << QString() << u"8080"_s << u"8080"_s;
        QTest::addRow("%s: letters and dots", f) << field << QString() << u"a.b.c"_s << u"a.b.c"_s;
        QTest::addRow("%s: after a dot", f) << field << u"8."_s << u" x."_s << u"8. x."_s;
        // The field's own limit still applies.
        QTest::addRow("%s: longer than the field", f)
            << field << QString() << u"123456789"_s << u"12345"_s;
    }
}

void TestPortField::pasteIsNotFiltered() {
    QFETCH(QString, field);
    QFETCH(QString, prior);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);

    QLineEdit* box = focusField(field);
    QVERIFY(box);
    box->setText(prior);
    QGuiApplication::clipboard()->setText(clipboard);
    // Confirms that the clipboard took the text, so that a clipboard problem isn't mistaken for a
    // fault of the field.
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    box->paste(); // what the field's context menu does
    QCOMPARE(box->text(), expected);
}

// In rows that don't convert, value is only a filler and is never compared.
void TestPortField::portFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<int>("value");

    QTest::newRow("80") << u"80"_s << true << 80;
    // Leading zeros are dropped and the text is still read as decimal.
    QTest::newRow("leading zeros") << u"0080"_s << true << 80;
    QTest::newRow("65535") << u"65535"_s << true << 65535;
    // Beyond the port range, yet a number: the endpoint refuses it later.
    QTest::newRow("99999") << u"99999"_s << true << 99999;
    QTest::newRow("0") << u"0"_s << true << 0;
    QTest::newRow("00000") << u"00000"_s << true << 0;
    QTest::newRow("largest 32-bit") << u"2147483647"_s << true << 2147483647;

    // One more than the largest int has to be refused, not wrapped or clamped.
    QTest::newRow("beyond 32 bits") << u"2147483648"_s << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("dot alone") << u"."_s << false << 0;
    QTest::newRow("80.5") << u"80.5"_s << false << 0;
    // The key filter lets "80." and "." be typed, so such text can reach the conversion, which has
    // to refuse it.
    QTest::newRow("80.") << u"80."_s << false << 0;
    QTest::newRow(".5") << u".5"_s << false << 0;
    // QString::toInt would accept surrounding blanks and a sign; these rows hold the conversion to
    // plain ASCII digits.
    QTest::newRow("leading blank") << u" 80"_s << false << 0;
    QTest::newRow("trailing blank") << u"80 "_s << false << 0;
    QTest::newRow("letter") << u"8a"_s << false << 0;
    QTest::newRow("negative") << u"-1"_s << false << 0;
    QTest::newRow("plus sign") << u"+1"_s << false << 0;
    QTest::newRow("hexadecimal") << u"0x50"_s << false << 0;
    QTest::newRow("exponent") << u"1e3"_s << false << 0;
    QTest::newRow("Arabic-Indic digits") << u"\u0663\u0663"_s << false << 0;
    QTest::newRow("full-width digits") << u"\uFF18\uFF10"_s << false << 0;
}

void TestPortField::portFromText() {
    QFETCH(QString, text);
    QFETCH(bool, converts);
    QFETCH(int, value);

    // The leading :: is needed: inside the class, the plain name finds the test slot, which takes
    // no arguments and hides the global function.
    if (converts)
        QCOMPARE(::portFromText(text), value);
    else
        QVERIFY_THROWS_EXCEPTION(ConversionError, ::portFromText(text));
}

QTEST_MAIN(TestPortField)
#include "tst_portfield.moc"
