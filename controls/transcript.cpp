#include "controls/transcript.h"

#include "controls/transcriptaccessible.h"
#include "controls/transcriptlayout.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

using namespace transcriptlayout;

namespace {

// One repaint per display frame, however fast the text grows.
constexpr int FrameMs = 16;
constexpr int AutoScrollMs = 50;

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

// The shown form: one '\n' for each CR LF, lone CR or lone LF.
QString shownForm(QStringView text) {
    QString shown = text.toString();
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

int toInt(qint64 value) {
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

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

// A scroll bar that repaints with the view, once per frame, instead of once
// per change: during a flood its range changes with every chunk.
class FrameScrollBar : public QScrollBar {
public:
    FrameScrollBar(Qt::Orientation orientation, std::function<void()> changed)
        : QScrollBar(orientation)
        , m_changed(std::move(changed)) {}

protected:
    void sliderChange(SliderChange) override { m_changed(); }

private:
    std::function<void()> m_changed;
};

} // namespace

Transcript::Transcript(QWidget* parent)
    : QAbstractScrollArea(parent) {
    installTranscriptAccessibility();

    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_InputMethodEnabled, false);

    updateFontMetrics();

    setVerticalScrollBar(new FrameScrollBar(Qt::Vertical, [this] {
        m_scrollBarChanged = true;
        scheduleRepaint();
    }));
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &Transcript::requestFrame);
    m_autoScroll.setInterval(AutoScrollMs);
    connect(&m_autoScroll, &QTimer::timeout, this, &Transcript::autoScroll);

    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &Transcript::onScrollBarValue);
    connect(bar, &QScrollBar::actionTriggered, this, &Transcript::onScrollBarAction);
    updateScrollBar();
}

Transcript::~Transcript() = default;

QString Transcript::toPlainText() const {
    return shownForm(m_buffer.text());
}

// --- Text ---------------------------------------------------------------

void Transcript::setText(const QString& text) {
    const QString old = QAccessible::isActive() ? m_buffer.text() : QString();
    m_buffer.reset(text);
    invalidateAll();
    m_caret = m_anchor = 0;
    m_goalX = -1;
    m_top = {};
    afterTextChange(0, old, text);
}

TranscriptMark Transcript::snapshot() const {
    return {m_buffer.end()};
}

void Transcript::write(const TranscriptMark& mark, const QString& line) {
    // A mark older than the dropped lines means "from the start".
    const qint64 pos = std::clamp<qint64>(mark.textEnd, m_buffer.base(), m_buffer.end());
    const QString removed = QAccessible::isActive() && pos < m_buffer.end()
                                ? m_buffer.view(pos, m_buffer.end()).toString()
                                : QString();
    invalidateFrom(m_buffer.lineAt(pos));
    m_buffer.replaceTail(pos, line);
    afterTextChange(pos, removed, line);
}

void Transcript::afterTextChange(qint64 changedFrom, const QString& removed,
                                 const QString& inserted) {
    m_caret = snapped(std::min(m_caret, m_buffer.end()));
    m_anchor = snapped(std::min(m_anchor, m_buffer.end()));

    qint64 droppedCharacters = 0;
    QString dropped;
    if (m_buffer.size() > m_limit) {
        if (QAccessible::isActive())
            dropped = m_buffer.text(); // trimmed to what went, below
        const TextBuffer::Dropped d = m_buffer.dropOldestLines(m_limit);
        droppedCharacters = d.characters;
        dropped.truncate(qsizetype(d.characters));
        invalidateBefore(m_buffer.firstLine() + (d.splitLine ? 1 : 0));
        m_caret = std::max(m_caret, m_buffer.base());
        m_anchor = std::max(m_anchor, m_buffer.base());
    }

    updateScrollBar();
    scheduleRepaint();

    if (QAccessible::isActive()) {
        const int at = toInt(changedFrom - (m_buffer.base() - droppedCharacters));
        if (!removed.isEmpty()) {
            QAccessibleTextUpdateEvent update(this, at, removed, inserted);
            QAccessible::updateAccessibility(&update);
        } else if (!inserted.isEmpty()) {
            QAccessibleTextInsertEvent insert(this, at, inserted);
            QAccessible::updateAccessibility(&insert);
        }
        if (droppedCharacters > 0) {
            QAccessibleTextRemoveEvent remove(this, 0, dropped);
            QAccessible::updateAccessibility(&remove);
        }
    }
    Q_EMIT changed();
}

void Transcript::setCharacterLimit(qsizetype limit) {
    m_limit = std::max<qsizetype>(limit, 1);
    if (m_buffer.size() <= m_limit)
        return;
    const TextBuffer::Dropped d = m_buffer.dropOldestLines(m_limit);
    invalidateBefore(m_buffer.firstLine() + (d.splitLine ? 1 : 0));
    m_caret = std::max(m_caret, m_buffer.base());
    m_anchor = std::max(m_anchor, m_buffer.base());
    updateScrollBar();
    scheduleRepaint();
}

// --- Caret and selection ------------------------------------------------

void Transcript::setSelStart(qsizetype position) {
    const qint64 pos = snapped(m_buffer.base() + std::clamp<qsizetype>(position, 0, length()));
    m_caret = m_anchor = pos;
    m_goalX = -1;
    ensureVisible(pos);
    notifySelection();
}

qsizetype Transcript::selectionStart() const {
    return qsizetype(std::min(m_anchor, m_caret) - m_buffer.base());
}

qsizetype Transcript::selectionEnd() const {
    return qsizetype(std::max(m_anchor, m_caret) - m_buffer.base());
}

void Transcript::setSelection(qsizetype anchor, qsizetype position) {
    m_anchor = snapped(m_buffer.base() + std::clamp<qsizetype>(anchor, 0, length()));
    m_caret = snapped(m_buffer.base() + std::clamp<qsizetype>(position, 0, length()));
    m_goalX = -1;
    ensureVisible(m_caret);
    notifySelection();
}

QString Transcript::selectedText() const {
    return shownForm(m_buffer.view(std::min(m_anchor, m_caret), std::max(m_anchor, m_caret)));
}

void Transcript::copy() {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void Transcript::selectAll() {
    m_anchor = m_buffer.base();
    m_caret = m_buffer.end();
    m_goalX = -1;
    scheduleRepaint();
    notifySelection();
}

QMenu* Transcript::createContextMenu() {
    auto* menu = new QMenu(this);
    QAction* copyAction = menu->addAction(tr("&Copy"));
    copyAction->setObjectName(QStringLiteral("edit-copy"));
    copyAction->setEnabled(hasSelection());
    connect(copyAction, &QAction::triggered, this, &Transcript::copy);
    menu->addSeparator();
    QAction* selectAllAction = menu->addAction(tr("Select &All"));
    selectAllAction->setObjectName(QStringLiteral("select-all"));
    selectAllAction->setEnabled(length() > 0);
    connect(selectAllAction, &QAction::triggered, this, &Transcript::selectAll);
    return menu;
}

qint64 Transcript::snapped(qint64 pos) const {
    if (m_buffer.splitsPair(pos))
        return pos + 1;
    if (pos > m_buffer.base() && pos < m_buffer.end() &&
        QChar::isLowSurrogate(m_buffer.at(pos).unicode()) &&
        QChar::isHighSurrogate(m_buffer.at(pos - 1).unicode()))
        return pos + 1;
    return pos;
}

qint64 Transcript::nextPosition(qint64 pos) const {
    if (pos >= m_buffer.end())
        return m_buffer.end();
    return snapped(pos + 1);
}

qint64 Transcript::previousPosition(qint64 pos) const {
    if (pos <= m_buffer.base())
        return m_buffer.base();
    --pos;
    if (pos > m_buffer.base() &&
        (m_buffer.splitsPair(pos) || (QChar::isLowSurrogate(m_buffer.at(pos).unicode()) &&
                                      QChar::isHighSurrogate(m_buffer.at(pos - 1).unicode()))))
        --pos;
    return pos;
}

qint64 Transcript::nextWord(qint64 pos) const {
    const qint64 end = m_buffer.end();
    if (pos >= end)
        return end;
    const QChar c = m_buffer.at(pos);
    if (c == u'\r' || c == u'\n')
        return nextPosition(pos);
    const qint64 start = pos;
    while (pos < end && isWordCharacter(m_buffer.at(pos)))
        ++pos;
    while (pos < end && m_buffer.at(pos) != u'\r' && m_buffer.at(pos) != u'\n' &&
           isBlank(m_buffer.at(pos)))
        ++pos;
    return pos == start ? nextPosition(pos) : pos;
}

qint64 Transcript::previousWord(qint64 pos) const {
    const qint64 base = m_buffer.base();
    if (pos <= base)
        return base;
    const QChar c = m_buffer.at(pos - 1);
    if (c == u'\r' || c == u'\n')
        return previousPosition(pos);
    const qint64 start = pos;
    while (pos > base && m_buffer.at(pos - 1) != u'\r' && m_buffer.at(pos - 1) != u'\n' &&
           isBlank(m_buffer.at(pos - 1)))
        --pos;
    while (pos > base && isWordCharacter(m_buffer.at(pos - 1)))
        --pos;
    return pos == start ? previousPosition(pos) : pos;
}

void Transcript::moveCaret(qint64 pos, bool select, bool keepGoalX) {
    m_caret = snapped(pos);
    if (!select)
        m_anchor = m_caret;
    if (!keepGoalX)
        m_goalX = -1;
    ensureVisible(m_caret);
    notifySelection();
}

void Transcript::notifySelection() {
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent cursor(this, toInt(SelStart()));
    QAccessible::updateAccessibility(&cursor);
    QAccessibleTextSelectionEvent selection(this, toInt(selectionStart()), toInt(selectionEnd()));
    QAccessible::updateAccessibility(&selection);
}

// --- Layout -------------------------------------------------------------

void Transcript::updateScrollBar() {
    settleGeometry();
    QScrollBar* bar = verticalScrollBar();
    m_syncingScrollBar = true;
    bar->setRange(0, toInt(m_endTop.line - m_buffer.firstLine()));
    bar->setPageStep(visibleRows());
    bar->setSingleStep(1);
    bar->setValue(toInt(m_top.line - m_buffer.firstLine()));
    m_syncingScrollBar = false;
}

void Transcript::ensureVisible(qint64 pos) {
    const RowPos at = rowOf(pos);
    if (at < m_top) {
        m_top = at;
    } else {
        const RowPos lowest = advance(at, -(visibleRows() - 1));
        if (m_top < lowest)
            m_top = lowest;
    }
    m_top = clampTop(m_top);
    m_syncingScrollBar = true;
    verticalScrollBar()->setValue(toInt(m_top.line - m_buffer.firstLine()));
    m_syncingScrollBar = false;
    scheduleRepaint();
}

void Transcript::scrollRows(qint64 rows) {
    m_top = clampTop(advance(m_top, rows));
    m_syncingScrollBar = true;
    verticalScrollBar()->setValue(toInt(m_top.line - m_buffer.firstLine()));
    m_syncingScrollBar = false;
    scheduleRepaint();
}

void Transcript::onScrollBarValue(int value) {
    if (m_syncingScrollBar || value == m_top.line - m_buffer.firstLine())
        return;
    // The bar counts lines; at its maximum the end is shown, however tall
    // the last lines are.
    m_top = value >= verticalScrollBar()->maximum() ? m_endTop
                                                    : clampTop({m_buffer.firstLine() + value, 0});
    scheduleRepaint();
}

void Transcript::onScrollBarAction(int action) {
    const qint64 page = std::max(1, visibleRows() - 1);
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        m_top = clampTop(advance(m_top, 1));
        break;
    case QAbstractSlider::SliderSingleStepSub:
        m_top = clampTop(advance(m_top, -1));
        break;
    case QAbstractSlider::SliderPageStepAdd:
        m_top = clampTop(advance(m_top, page));
        break;
    case QAbstractSlider::SliderPageStepSub:
        m_top = clampTop(advance(m_top, -page));
        break;
    case QAbstractSlider::SliderToMinimum:
        m_top = {m_buffer.firstLine(), 0};
        break;
    case QAbstractSlider::SliderToMaximum:
        m_top = m_endTop;
        break;
    default:
        return;
    }
    // Scrolling by rows: the bar follows, and its value change is ignored.
    verticalScrollBar()->setSliderPosition(toInt(m_top.line - m_buffer.firstLine()));
    scheduleRepaint();
}

void Transcript::scrollContentsBy(int, int) {
    // The scroll bar's value is handled by onScrollBarValue().
}

void Transcript::scheduleRepaint() {
    if (m_frameTimer.isActive())
        return;
    const qint64 since = m_sinceFrame.isValid() ? m_sinceFrame.elapsed() : FrameMs;
    if (since >= FrameMs)
        requestFrame();
    else
        m_frameTimer.start(int(FrameMs - since));
}

void Transcript::requestFrame() {
    // Both in the same pass of the window's repaint.
    viewport()->update();
    if (m_scrollBarChanged) {
        m_scrollBarChanged = false;
        verticalScrollBar()->update();
    }
}

void Transcript::autoScroll() {
    if (!m_dragging) {
        m_autoScroll.stop();
        return;
    }
    const int height = viewport()->height();
    if (m_dragPoint.y() < 0)
        scrollRows(-1);
    else if (m_dragPoint.y() >= height)
        scrollRows(1);
    else
        return;
    const QPointF clamped(m_dragPoint.x(), std::clamp(m_dragPoint.y(), 0, height - 1));
    m_caret = positionAtPoint(clamped);
    notifySelection();
}

// --- Events -------------------------------------------------------------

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

void Transcript::paintEvent(QPaintEvent*) {
    m_frameTimer.stop();
    m_sinceFrame.start();

    settleView();
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    const int height = viewport()->height();
    const qreal width = viewport()->width();
    const qint64 selectionFrom = std::min(m_anchor, m_caret);
    const qint64 selectionTo = std::max(m_anchor, m_caret);
    const bool caretShown = hasFocus();

    QTextLayout::FormatRange highlight;
    highlight.format.setBackground(pal.brush(QPalette::Highlight));
    highlight.format.setForeground(pal.brush(QPalette::HighlightedText));

    RowPos pos = m_top;
    qreal y = Margin;
    while (y < height && pos.line < m_buffer.lineEnd()) {
        const auto [index, slice] = sliceForRow(pos.line, pos.row);
        const qint64 lineRowCount = lineRows(pos.line);
        const qint64 from = m_buffer.lineStart(pos.line) + slice.start;
        const qint64 to = from + slice.length;
        const bool lastSlice = slice.firstRow + slice.rows == lineRowCount;
        const qint64 skip = pos.row - slice.firstRow;
        const qint64 rows =
            std::min<qint64>(slice.rows - skip, qint64(std::ceil((height - y) / m_rowHeight)));
        const QPointF origin(Margin, y - qreal(skip) * m_rowHeight);
        const bool caretHere =
            caretShown && m_caret >= from && (m_caret < to || (m_caret == to && lastSlice));

        qreal lineEndX = 0;
        if (slice.length > 0) {
            QTextLayout* layout = layoutFor(pos.line, index, slice);
            QList<QTextLayout::FormatRange> selections;
            if (selectionFrom < to && selectionTo > from) {
                highlight.start = int(std::max(selectionFrom, from) - from);
                highlight.length = int(std::min(selectionTo, to) - from) - highlight.start;
                selections.append(highlight);
            }
            const QRectF clip(0, y, width, qreal(rows) * m_rowHeight);
            layout->draw(&painter, origin, selections, clip);
            if (caretHere)
                layout->drawCursor(&painter, origin, int(m_caret - from), 1);
            if (lastSlice)
                lineEndX = layout->lineAt(layout->lineCount() - 1).naturalTextWidth();
        } else if (caretHere) {
            painter.fillRect(QRectF(Margin, y, 1, m_rowHeight), pal.text());
        }

        // A selected line break shows as a narrow highlight after the line.
        const qint64 breakAt = m_buffer.lineContentEnd(pos.line);
        if (lastSlice && pos.row + rows == lineRowCount && breakAt < m_buffer.end() &&
            selectionFrom <= breakAt && selectionTo > breakAt) {
            const qreal rowY = y + qreal(rows - 1) * m_rowHeight;
            const qreal breakWidth = QFontMetricsF(font()).averageCharWidth() / 2;
            painter.fillRect(QRectF(Margin + lineEndX, rowY, breakWidth, m_rowHeight),
                             pal.brush(QPalette::Highlight));
        }

        y += qreal(rows) * m_rowHeight;
        pos.row += rows;
        if (pos.row >= lineRowCount)
            pos = {pos.line + 1, 0};
    }

    if (m_geometryChanged) {
        updateScrollBar();
        scheduleRepaint();
    }
}

void Transcript::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const bool atEnd = m_top >= m_endTop;
    const qreal width = layoutWidth();
    if (width != m_width) {
        m_width = width;
        invalidateAll();
    }
    updateScrollBar();
    if (atEnd) {
        // Following the end stays so when the view changes size.
        m_top = m_endTop;
        m_syncingScrollBar = true;
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        m_syncingScrollBar = false;
    }
    scheduleRepaint();
}

void Transcript::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateFontMetrics();
        invalidateAll();
        updateScrollBar();
    }
    scheduleRepaint();
}

void Transcript::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    scheduleRepaint();
}

void Transcript::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    scheduleRepaint();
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
            moveCaret(forward ? nextPosition(m_caret) : previousPosition(m_caret), select);
        break;
    case Move::Word:
        moveCaret(forward ? nextWord(m_caret) : previousWord(m_caret), select);
        break;
    case Move::Row:
    case Move::Page: {
        const Place place = placeOf(m_caret);
        if (m_goalX < 0)
            m_goalX = place.x;
        const qint64 rows = binding->move == Move::Row ? 1 : std::max<qint64>(1, visibleRows() - 1);
        qint64 moved = 0;
        const RowPos to = advance(place.pos, forward ? rows : -rows, &moved);
        if (binding->move == Move::Page)
            m_top = clampTop(advance(m_top, forward ? rows : -rows));
        if (moved == 0) // nowhere to go: to the start or end of the text
            moveCaret(forward ? m_buffer.end() : m_buffer.base(), select, true);
        else
            moveCaret(positionAt(to, m_goalX), select, true);
        break;
    }
    case Move::RowEdge: {
        const RowPos row = rowOf(m_caret);
        moveCaret(forward ? rowEnd(row) : rowStart(row), select);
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
    const qint64 pos = positionAtPoint(event->position());
    const qint64 line = m_buffer.lineAt(pos);
    const qint64 lineStart = m_buffer.lineStart(line);
    const qint64 lineEnd = m_buffer.lineContentEnd(line);
    qint64 from = std::min(pos, lineEnd);
    qint64 to = from;
    while (from > lineStart && isWordCharacter(m_buffer.at(from - 1)))
        --from;
    while (to < lineEnd && isWordCharacter(m_buffer.at(to)))
        ++to;
    if (from == to && to < lineEnd)
        to = nextPosition(to);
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
