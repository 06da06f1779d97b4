// The transcript's input: the keys of a read-only text box, selection with
// the mouse, the wheel and the context menu.

#include "transcript/transcript.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The caret moves of a read-only text box, by the platform's keys.
enum class Move { Char, Word, Row, Page, RowEdge, TextEdge };
struct Binding {
    QKeySequence::StandardKey key;
    Move move;
    bool forward;
    bool select;
};
constexpr Binding Bindings[] = {
    {QKeySequence::MoveToNextChar, Move::Char, true, false},
    {QKeySequence::MoveToPreviousChar, Move::Char, false, false},
    {QKeySequence::SelectNextChar, Move::Char, true, true},
    {QKeySequence::SelectPreviousChar, Move::Char, false, true},
    {QKeySequence::MoveToNextWord, Move::Word, true, false},
    {QKeySequence::MoveToPreviousWord, Move::Word, false, false},
    {QKeySequence::SelectNextWord, Move::Word, true, true},
    {QKeySequence::SelectPreviousWord, Move::Word, false, true},
    {QKeySequence::MoveToNextLine, Move::Row, true, false},
    {QKeySequence::MoveToPreviousLine, Move::Row, false, false},
    {QKeySequence::SelectNextLine, Move::Row, true, true},
    {QKeySequence::SelectPreviousLine, Move::Row, false, true},
    {QKeySequence::MoveToNextPage, Move::Page, true, false},
    {QKeySequence::MoveToPreviousPage, Move::Page, false, false},
    {QKeySequence::SelectNextPage, Move::Page, true, true},
    {QKeySequence::SelectPreviousPage, Move::Page, false, true},
    {QKeySequence::MoveToEndOfLine, Move::RowEdge, true, false},
    {QKeySequence::MoveToStartOfLine, Move::RowEdge, false, false},
    {QKeySequence::SelectEndOfLine, Move::RowEdge, true, true},
    {QKeySequence::SelectStartOfLine, Move::RowEdge, false, true},
    {QKeySequence::MoveToEndOfDocument, Move::TextEdge, true, false},
    {QKeySequence::MoveToStartOfDocument, Move::TextEdge, false, false},
    {QKeySequence::SelectEndOfDocument, Move::TextEdge, true, true},
    {QKeySequence::SelectStartOfDocument, Move::TextEdge, false, true},
};

const Binding* bindingFor(const QKeyEvent* event) {
    const auto it = std::find_if(std::begin(Bindings), std::end(Bindings),
                                 [event](const Binding& b) { return event->matches(b.key); });
    return it == std::end(Bindings) ? nullptr : it;
}

bool scrollsByRow(const QKeyEvent* event) {
    return event->modifiers() == Qt::ControlModifier &&
           (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down);
}

} // namespace

bool Transcript::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys this view acts on are its own, as in a text box.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll) ||
            bindingFor(key) || scrollsByRow(key)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void Transcript::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    if (scrollsByRow(event)) {
        scrollRows(event->key() == Qt::Key_Up ? -1 : 1);
        event->accept();
        return;
    }
    if (moveByKey(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool Transcript::moveByKey(QKeyEvent* event) {
    const Binding* binding = bindingFor(event);
    if (!binding)
        return false;

    const bool forward = binding->forward;
    const bool select = binding->select;
    switch (binding->move) {
    case Move::Char:
        if (!select && hasSelection())
            moveCaret(forward ? std::max(m_anchor, m_caret) : std::min(m_anchor, m_caret), false);
        else
            moveCaret(forward ? m_buffer.nextPosition(m_caret) : m_buffer.previousPosition(m_caret),
                      select);
        break;
    case Move::Word:
        moveCaret(forward ? m_buffer.nextWord(m_caret) : m_buffer.previousWord(m_caret), select);
        break;
    case Move::Row:
    case Move::Page: {
        const Place place = m_layout.placeOf(m_caret);
        if (m_goalX < 0)
            m_goalX = place.x;
        const qint64 rows = binding->move == Move::Row ? 1 : std::max<qint64>(1, visibleRows() - 1);
        qint64 moved = 0;
        const RowPos to = m_layout.advance(place.pos, forward ? rows : -rows, &moved);
        if (binding->move == Move::Page)
            m_top = clampTop(m_layout.advance(m_top, forward ? rows : -rows));
        if (moved == 0) // nowhere to go: to the start or end of the text
            moveCaret(forward ? m_buffer.end() : m_buffer.base(), select, true);
        else
            moveCaret(m_layout.positionAt(to, m_goalX), select, true);
        break;
    }
    case Move::RowEdge: {
        const RowPos row = m_layout.rowOf(m_caret);
        moveCaret(forward ? m_layout.rowEnd(row) : m_layout.rowStart(row), select);
        break;
    }
    case Move::TextEdge:
        moveCaret(forward ? m_buffer.end() : m_buffer.base(), select);
        break;
    }
    return true;
}

void Transcript::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qint64 pos = positionAtPoint(event->position());
    moveCaret(pos, event->modifiers() & Qt::ShiftModifier);
    m_dragging = true;
    m_dragPoint = event->position().toPoint();
    event->accept();
}

void Transcript::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    m_dragPoint = event->position().toPoint();
    const int height = viewport()->height();
    if (m_dragPoint.y() < 0 || m_dragPoint.y() >= height) {
        if (!m_autoScroll.isActive())
            m_autoScroll.start();
    } else {
        m_autoScroll.stop();
    }
    const QPointF clamped(m_dragPoint.x(), std::clamp(m_dragPoint.y(), 0, height - 1));
    m_caret = positionAtPoint(clamped);
    m_goalX = -1;
    scheduleRepaint();
    notifySelection();
    event->accept();
}

void Transcript::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (!m_dragging)
        return; // the end of a double click
    m_dragging = false;
    m_autoScroll.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
    event->accept();
}

void Transcript::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // Selects the word under the pointer, within its line.
    const auto [from, to] = m_buffer.wordAt(positionAtPoint(event->position()));
    m_anchor = from;
    moveCaret(to, true);
    m_dragging = false;
    event->accept();
}

void Transcript::wheelEvent(QWheelEvent* event) {
    // By rows, so that a line taller than the view can be read through.
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRemainder -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        scrollRows(-qint64(steps) * QApplication::wheelScrollLines());
    event->accept();
}

void Transcript::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}
