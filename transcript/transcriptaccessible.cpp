#include "transcript/transcriptaccessible.h"

#include "guiutil/plaintextinterface.h"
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
// A NUL that a peer sent is read as a visible symbol in its place.
class TranscriptAccessible : public QAccessibleWidget, public PlainTextInterface {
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
            return textboundaries::forReading(view()->text());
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
        const qint64 base = view()->m_buffer.base();
        return textboundaries::forReading(view()->m_buffer.text(base + from, base + to));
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

private:
    Transcript* view() const { return static_cast<Transcript*>(widget()); }

    // Words and sentences are sought within their line, so that a query
    // costs the length of a line, not of the whole transcript.
    QString piece(int offset, QAccessible::TextBoundaryType boundary, textboundaries::Where where,
                  int* startOffset, int* endOffset) const override {
        const TextBuffer& buffer = view()->m_buffer;
        const qsizetype length = view()->length();
        if (boundary == QAccessible::NoBoundary || offset < 0 || offset > length)
            return read(textboundaries::piece(view()->text(), 0, offset, boundary, where,
                                              startOffset, endOffset));
        // The region: the line holding the offset (at the very end, the last
        // line with text) and, for a piece before or after, its neighbours.
        const qint64 pos = buffer.base() + offset;
        qint64 line = buffer.lineAt(pos);
        if (pos == buffer.end() && line > buffer.firstLine() && buffer.lineStart(line) == pos)
            --line;
        const qint64 first = std::max(buffer.firstLine(), line - 1);
        const qint64 last = std::min(buffer.lastLine(), line + 1);
        const qint64 from = buffer.lineStart(first);
        const qint64 to = last < buffer.lastLine() ? buffer.lineStart(last + 1) : buffer.end();
        return read(textboundaries::piece(buffer.text(from, to), from - buffer.base(), offset,
                                          boundary, where, startOffset, endOffset));
    }
    static QString read(const QString& text) { return textboundaries::forReading(text); }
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
