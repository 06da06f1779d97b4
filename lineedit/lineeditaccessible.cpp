#include "lineedit/lineeditaccessible.h"

#include "guiutil/plaintextinterface.h"

#include <QAccessibleWidget>
#include <QLineEdit>

#include <algorithm>

namespace {

// A one-line text box, as Qt's own interface presents one: role, states,
// text, caret, selection and editing. A hidden text (a password field) is
// offered as no text at all.
class LineEditAccessible : public QAccessibleWidget,
                           public PlainTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit LineEditAccessible(QLineEdit* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !field()->isReadOnly();
        s.readOnly = field()->isReadOnly();
        s.passwordEdit = hidden();
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return shown();
        return QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        if (!field()->isReadOnly())
            field()->setText(text);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && field()->hasSelectedText()) {
            *startOffset = field()->selectionStart();
            *endOffset = field()->selectionEnd();
        }
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0)
            field()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0)
            return;
        const int from = clamped(startOffset);
        field()->setSelection(from, clamped(endOffset) - from);
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(clamped(position)); }
    QString text(int startOffset, int endOffset) const override {
        const int from = clamped(startOffset);
        const int to = std::max(from, clamped(endOffset));
        return shown().mid(from, to - from);
    }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int offset) const override {
        const QString text = field()->displayText();
        if (offset < 0 || offset >= text.size())
            return {};
        // The caret's place is the one the field tells; other characters lie
        // as far from it as the text between them is wide.
        const QRect caret = field()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QFontMetrics metrics = field()->fontMetrics();
        const int caretX = metrics.horizontalAdvance(text.left(field()->cursorPosition()));
        const int x = caret.x() + metrics.horizontalAdvance(text.left(offset)) - caretX;
        const QRect local(x, caret.y(), metrics.horizontalAdvance(text.at(offset)), caret.height());
        return {field()->mapToGlobal(local.topLeft()), local.size()};
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = field()->mapFromGlobal(point);
        if (!field()->rect().contains(local))
            return -1;
        return field()->cursorPositionAt(local);
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        // The field scrolls to show its caret: show the end, then the start.
        field()->setCursorPosition(clamped(endIndex));
        field()->setCursorPosition(clamped(startIndex));
    }
    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override {
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        if (field()->isReadOnly())
            return;
        const int from = clamped(startOffset);
        const int to = std::max(from, clamped(endOffset));
        field()->setText(field()->text().replace(from, to - from, text));
    }

private:
    QLineEdit* field() const { return static_cast<QLineEdit*>(widget()); }
    bool hidden() const { return field()->echoMode() != QLineEdit::Normal; }
    QString shown() const { return hidden() ? QString() : field()->text(); }
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }

    QString piece(int offset, QAccessible::TextBoundaryType boundary, textboundaries::Where where,
                  int* startOffset, int* endOffset) const override {
        return textboundaries::piece(shown(), 0, offset, boundary, where, startOffset, endOffset);
    }
};

QAccessibleInterface* lineEditFactory(const QString& className, QObject* object) {
    if (className != u"QLineEdit")
        return nullptr;
    if (auto* field = qobject_cast<QLineEdit*>(object))
        return new LineEditAccessible(field);
    return nullptr;
}

} // namespace

void installLineEditAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(lineEditFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
