// A line edit's undo history stays small whatever is pasted into it or
// deleted from it: each edit is made with real key events (or the field's
// own context menu, or a drop) on a field with the bound and on a plain
// QLineEdit, which must end with the same text, caret and clipboard; a large
// edit leaves nothing to undo, a small one undoes as ever.

#include "lineedit/undobound.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype Large = UndoBound::LargeEdit + 1;

struct Edit {
    QString text;
    int selectFrom = -1; // with selectLength: the selection before the edit
    int selectLength = 0;
    int cursor = -1; // without a selection: where the caret is
    QString clipboard;
    int maxLength = std::numeric_limits<int>::max();
};

// The field's text with the caret at `cursor` (-1: the end).
Edit atCursor(const QString& text, int cursor, const QString& clipboard = {},
              int maxLength = std::numeric_limits<int>::max()) {
    Edit edit;
    edit.text = text;
    edit.cursor = cursor;
    edit.clipboard = clipboard;
    edit.maxLength = maxLength;
    return edit;
}

Edit withSelection(const QString& text, int from, int length, const QString& clipboard = {}) {
    Edit edit;
    edit.text = text;
    edit.selectFrom = from;
    edit.selectLength = length;
    edit.clipboard = clipboard;
    return edit;
}

using Action = std::function<void(QLineEdit&)>;

void prepare(QLineEdit& field, const Edit& edit) {
    field.setMaxLength(edit.maxLength);
    field.setText(edit.text);
    if (edit.selectFrom >= 0)
        field.setSelection(edit.selectFrom, edit.selectLength);
    else if (edit.cursor >= 0)
        field.setCursorPosition(edit.cursor);
    QGuiApplication::clipboard()->setText(edit.clipboard);
}

Action keys(QKeySequence sequence) {
    return [sequence](QLineEdit& field) {
        const QKeyCombination key = sequence[0];
        QTest::keyClick(&field, key.key(), key.keyboardModifiers());
    };
}

Action typed(const QString& text) {
    return [text](QLineEdit& field) { QTest::keyClicks(&field, text); };
}

// Triggers the item of the field's context menu with that caption: the
// bound's menu where the field has one, the line edit's own otherwise.
Action menuItem(const char* caption) {
    return [caption](QLineEdit& field) {
        auto* bound = field.findChild<UndoBound*>();
        QMenu* menu = bound ? bound->createContextMenu() : field.createStandardContextMenu();
        // By the caption without its letter, which our menu may give where
        // the line edit's own gives none.
        const QString wanted = QCoreApplication::translate("QLineEdit", caption).remove(u'&');
        for (QAction* action : menu->actions()) {
            if (action->text().section(u'\t', 0, 0).remove(u'&') == wanted)
                action->trigger();
        }
        delete menu;
    };
}

// Dropped at the field's left edge, before its first character.
Action dropped(const QString& text) {
    return [text](QLineEdit& field) {
        QMimeData data;
        data.setText(text);
        const QPoint point(1, field.height() / 2);
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &enter);
        QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &drop);
    };
}

QString repeated(const QString& unit, qsizetype size) {
    QString text;
    while (text.size() < size)
        text += unit;
    return text.left(size);
}

} // namespace

Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Action)

class TestUndoBound : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editsAsTheLineEditMakesThem_data();
    void editsAsTheLineEditMakesThem();
    void manySmallEditsRestartTheHistory();
    void setTextLeavesNothingToUndo();
};

void TestUndoBound::editsAsTheLineEditMakesThem_data() {
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("large"); // more than LargeEdit characters at once

    const QString big = repeated(u"grüße € ✓ "_s, 100 * 1024);
    const QString word = QString(Large + 10, u'w');
    const QString selectedAll = u"prefix "_s + big + u" suffix"_s;
    const Edit allSelected = withSelection(selectedAll, 0, int(selectedAll.size()));
    const Edit middleSelected = withSelection(selectedAll, 7, int(big.size()));

    QTest::newRow("Ctrl+V, 100 K characters")
        << atCursor(u"ab"_s, 1, big) << keys(QKeySequence::Paste) << true;
    QTest::newRow("Shift+Insert, 100 K characters")
        << atCursor(u"ab"_s, 1, big) << keys(QKeySequence(Qt::SHIFT | Qt::Key_Insert)) << true;
    QTest::newRow("Ctrl+V, with line breaks")
        << atCursor(QString(), -1, big + u"\r\nnext\nline"_s) << keys(QKeySequence::Paste) << true;
    QTest::newRow("Ctrl+V over a long selection")
        << withSelection(selectedAll, 7, int(big.size()), u"short"_s) << keys(QKeySequence::Paste)
        << true;
    QTest::newRow("Ctrl+V, into five characters at most")
        << atCursor(u"1"_s, 1, big, 5) << keys(QKeySequence::Paste) << true;
    QTest::newRow("context menu Paste") << atCursor(u"ab"_s, 2, big) << menuItem("&Paste") << true;
    QTest::newRow("typing over a long selection") << middleSelected << typed(u"q"_s) << true;
    QTest::newRow("Delete, a long selection")
        << allSelected << keys(QKeySequence(Qt::Key_Delete)) << true;
    QTest::newRow("Backspace, a long selection")
        << middleSelected << keys(QKeySequence(Qt::Key_Backspace)) << true;
    QTest::newRow("Ctrl+X, a long selection") << middleSelected << keys(QKeySequence::Cut) << true;
    QTest::newRow("context menu Cut") << allSelected << menuItem("Cu&t") << true;
    QTest::newRow("context menu Delete") << allSelected << menuItem("Delete") << true;
    QTest::newRow("Ctrl+Backspace after a long word")
        << atCursor(u"a "_s + word, int(word.size() + 2)) << keys(QKeySequence::DeleteStartOfWord)
        << true;
    QTest::newRow("Ctrl+Delete before a long word")
        << atCursor(word + u" z"_s, 0) << keys(QKeySequence::DeleteEndOfWord) << true;
    QTest::newRow("a drop of 100 K characters") << atCursor(u"ab"_s, 0) << dropped(big) << true;

    QTest::newRow("Ctrl+V, a few characters")
        << atCursor(u"ab"_s, 1, u"xyz"_s) << keys(QKeySequence::Paste) << false;
    QTest::newRow("typing over a short selection")
        << withSelection(u"hello world"_s, 0, 5) << typed(u"HELLO"_s) << false;
    QTest::newRow("Ctrl+Backspace after a short word")
        << atCursor(u"one two"_s, 7) << keys(QKeySequence::DeleteStartOfWord) << false;
    QTest::newRow("Delete, a short selection")
        << withSelection(u"hello world"_s, 5, 6) << keys(QKeySequence(Qt::Key_Delete)) << false;
    QTest::newRow("a drop of a word") << atCursor(u"ab"_s, 0) << dropped(u"word"_s) << false;

    // The edge: 1,024 characters at once still undo, 1,025 do not.
    const QString edge = repeated(u"grüße € ✓ "_s, 1025);
    QTest::newRow("Ctrl+V, 1,024 characters")
        << atCursor(u"ab"_s, 1, edge.left(1024)) << keys(QKeySequence::Paste) << false;
    QTest::newRow("Ctrl+V, 1,025 characters")
        << atCursor(u"ab"_s, 1, edge) << keys(QKeySequence::Paste) << true;
    QTest::newRow("Delete, a selection of 1,024 characters")
        << withSelection(u"<"_s + edge + u">"_s, 1, 1024) << keys(QKeySequence(Qt::Key_Delete))
        << false;
    QTest::newRow("Delete, a selection of 1,025 characters")
        << withSelection(u"<"_s + edge + u">"_s, 1, 1025) << keys(QKeySequence(Qt::Key_Delete))
        << true;
}

void TestUndoBound::editsAsTheLineEditMakesThem() {
    QFETCH(Edit, edit);
    QFETCH(Action, action);
    QFETCH(bool, large);

    QLineEdit plain;
    prepare(plain, edit);
    action(plain);
    const QString wantText = plain.text();
    const int wantCursor = plain.cursorPosition();
    const QString wantClipboard = QGuiApplication::clipboard()->text();

    QLineEdit field;
    UndoBound::install(&field);
    prepare(field, edit);
    action(field);
    QCOMPARE(field.text().size(), wantText.size());
    QVERIFY(field.text() == wantText);
    QCOMPARE(field.cursorPosition(), wantCursor);
    QVERIFY(QGuiApplication::clipboard()->text() == wantClipboard);

    if (large) {
        // Nothing to undo: the edit was made without undo steps.
        QVERIFY(!field.isUndoAvailable());
        QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(field.text() == wantText);
    } else {
        QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field.text(), edit.text);
    }
}

// Small edits add up: once the history has taken HistoryBudget steps it
// starts afresh, and what came before can no longer be undone.
void TestUndoBound::manySmallEditsRestartTheHistory() {
    QLineEdit field;
    field.setMaxLength(std::numeric_limits<int>::max());
    UndoBound::install(&field);
    const QString piece = QString(UndoBound::LargeEdit, u'p');
    QGuiApplication::clipboard()->setText(piece);
    qsizetype pasted = 0;
    while (pasted <= UndoBound::HistoryBudget) {
        QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
        pasted += piece.size();
    }
    QVERIFY(field.isUndoAvailable());
    const QString before = field.text();
    QTest::keyClicks(&field, u"!"_s); // the history starts afresh first
    QCOMPARE(field.text(), before + u'!');
    QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(field.text(), before);
    QVERIFY(!field.isUndoAvailable());
    QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(field.text(), before);
}

// A text set as a whole, as a sent line is emptied, leaves nothing to undo,
// where clear() would keep the text as an undo step.
void TestUndoBound::setTextLeavesNothingToUndo() {
    QLineEdit field;
    UndoBound::install(&field);
    QTest::keyClicks(&field, u"first secret line"_s);
    field.setText(QString());
    QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(field.text(), QString());

    QLineEdit plain;
    QTest::keyClicks(&plain, u"first secret line"_s);
    plain.clear();
    QTest::keyClick(&plain, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(plain.text(), u"first secret line"_s); // why the window does not use clear()
}

QTEST_MAIN(TestUndoBound)
#include "tst_undobound.moc"
