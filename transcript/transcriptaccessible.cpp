#include "transcript/transcriptaccessible.h"

#include "transcript/transcript.h"

#include <QAccessibleWidget>

#include <algorithm>
#include <climits>

namespace {

int toInt(qint64 value) {
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

} // namespace

// What assistive technology sees: a read-only multi-line text box. Offsets
// count the transcript's own characters, CR LF as two, as a text box's do.
class TranscriptAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TranscriptAccessible(Transcript* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return view()->text();
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && view()->hasSelection()) {
            *startOffset = toInt(view()->selectionStart());
            *endOffset = toInt(view()->selectionEnd());
        }
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        view()->setSelection(startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0)
            view()->setSelection(view()->SelStart(), view()->SelStart());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0)
            view()->setSelection(startOffset, endOffset);
    }
    int cursorPosition() const override { return toInt(view()->SelStart()); }
    void setCursorPosition(int position) override { view()->setSelStart(position); }
    QString text(int startOffset, int endOffset) const override {
        const qsizetype from = std::clamp<qsizetype>(startOffset, 0, view()->length());
        const qsizetype to = std::clamp<qsizetype>(endOffset, from, view()->length());
        return view()->text().sliced(from, to - from);
    }
    int characterCount() const override { return toInt(view()->length()); }
    QRect characterRect(int offset) const override {
        if (offset < 0 || offset > view()->length())
            return {};
        const QRect r = view()->characterRect(view()->m_buffer.base() + offset);
        if (r.isEmpty())
            return {};
        return {view()->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(local))
            return -1;
        return toInt(view()->positionAtPoint(local) - view()->m_buffer.base());
    }
    void scrollToSubstring(int startIndex, int /*endIndex*/) override {
        const qsizetype pos = std::clamp<qsizetype>(startIndex, 0, view()->length());
        view()->ensureVisible(view()->m_buffer.base() + pos);
    }
    QString attributes(int /*offset*/, int* startOffset, int* endOffset) const override {
        *startOffset = 0; // plain text: one run without attributes
        *endOffset = characterCount();
        return {};
    }

private:
    Transcript* view() const { return static_cast<Transcript*>(widget()); }
};

namespace {

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(Transcript::staticMetaObject.className())) {
        if (auto* view = qobject_cast<Transcript*>(object))
            return new TranscriptAccessible(view);
    }
    return nullptr;
}

} // namespace

void installTranscriptAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
