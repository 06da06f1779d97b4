#include "transcript/transcript.h"

#include "transcript/framescrollbar.h"
#include "transcript/transcriptaccessible.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <optional>

namespace {

constexpr int AutoScrollMs = 50;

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

} // namespace

Transcript::Transcript(QWidget* parent)
    : QAbstractScrollArea(parent) {
    installTranscriptAccessibility();

    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_InputMethodEnabled, false);

    m_layout.setFont(font(), viewport());
    m_layout.setWidth(layoutWidth());
    m_layout.setRowsChanged([this](qint64 line, qint64 belowRow, qint64 change) {
        // What the top row shows stays in place when a slice above it changes.
        if (m_top.line == line && m_top.row >= belowRow)
            m_top.row += change;
    });

    setVerticalScrollBar(new FrameScrollBar(Qt::Vertical, [this] {
        m_scrollBarChanged = true;
        // The bar's own moves by the user repaint the view from their slots.
        if (!m_inFrame)
            m_pacer.scheduleText();
    }));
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

QString Transcript::lastLineText() const {
    qint64 line = m_buffer.lastLine();
    while (line > m_buffer.firstLine() && m_buffer.lineText(line).isEmpty())
        --line;
    return m_buffer.lineText(line).toString();
}

void Transcript::setText(const QString& text) {
    // Only a change of the text is one: clearing an empty transcript leaves
    // the view, its listeners and the Send button as they were.
    if (text == m_buffer.text())
        return;
    m_announcer.willReset();
    m_buffer.reset(text);
    m_layout.invalidateAll();
    m_caret = m_anchor = 0;
    m_goalX = -1;
    m_top = {};
    afterTextChange();
}

TranscriptMark Transcript::snapshot() const {
    return {m_buffer.end()};
}

void Transcript::write(const TranscriptMark& mark, const QString& line) {
    write(mark, {QStringView(line)});
}

void Transcript::write(const TranscriptMark& mark, std::initializer_list<QStringView> pieces) {
    // A mark older than the dropped lines means "from the start".
    const qint64 pos = std::clamp<qint64>(mark.textEnd, m_buffer.base(), m_buffer.end());
    if (tailIs(pos, pieces))
        return;
    m_announcer.willReplace(pos);
    m_layout.invalidateFrom(m_buffer.lineAt(pos));
    m_buffer.replaceTail(pos, {});
    for (const QStringView piece : pieces)
        m_buffer.replaceTail(m_buffer.end(), piece);
    afterTextChange();
}

bool Transcript::tailIs(qint64 pos, std::initializer_list<QStringView> pieces) const {
    QStringView tail = m_buffer.view(pos, m_buffer.end());
    for (const QStringView piece : pieces) {
        if (!tail.startsWith(piece))
            return false;
        tail = tail.sliced(piece.size());
    }
    return tail.isEmpty();
}

void Transcript::afterTextChange() {
    m_caret = m_buffer.snapped(std::min(m_caret, m_buffer.end()));
    m_anchor = m_buffer.snapped(std::min(m_anchor, m_buffer.end()));
    dropOverLimit();
    followEnd();
    m_pacer.scheduleText();
    Q_EMIT changed();
}

void Transcript::dropOverLimit() {
    if (m_buffer.size() <= m_limit)
        return;
    m_announcer.willDrop();
    const TextBuffer::Dropped d = m_buffer.dropOldestLines(m_limit);
    m_announcer.dropped(d.characters);
    m_layout.invalidateBefore(m_buffer.firstLine() + (d.splitLine ? 1 : 0));
    m_caret = std::max(m_caret, m_buffer.base());
    m_anchor = std::max(m_anchor, m_buffer.base());
}

void Transcript::setCharacterLimit(qsizetype limit) {
    m_limit = std::max<qsizetype>(limit, 1);
    if (m_buffer.size() <= m_limit)
        return;
    dropOverLimit();
    updateScrollBar();
    scheduleRepaint();
}

// --- Caret and selection ------------------------------------------------

void Transcript::setSelStart(qsizetype position) {
    const qint64 pos =
        m_buffer.snapped(m_buffer.base() + std::clamp<qsizetype>(position, 0, length()));
    m_caret = m_anchor = pos;
    m_goalX = -1;
    // The window sets it after every write: shown at the pace of the text.
    const QScopedValueRollback paced(m_textPaced, true);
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
    m_anchor = m_buffer.snapped(m_buffer.base() + std::clamp<qsizetype>(anchor, 0, length()));
    m_caret = m_buffer.snapped(m_buffer.base() + std::clamp<qsizetype>(position, 0, length()));
    m_goalX = -1;
    ensureVisible(m_caret);
    notifySelection();
}

QString Transcript::selectedText() const {
    return shownForm(m_buffer.text(std::min(m_anchor, m_caret), std::max(m_anchor, m_caret)));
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
    menu->addSeparator();
    QAction* saveAction = menu->addAction(tr("&Save As..."));
    saveAction->setObjectName(QStringLiteral("save-as"));
    connect(saveAction, &QAction::triggered, this, &Transcript::saveAs);
    if (m_extendMenu)
        m_extendMenu(menu);
    return menu;
}

void Transcript::moveCaret(qint64 pos, bool select, bool keepGoalX) {
    m_caret = m_buffer.snapped(pos);
    if (!select)
        m_anchor = m_caret;
    if (!keepGoalX)
        m_goalX = -1;
    ensureVisible(m_caret);
    notifySelection();
}

void Transcript::notifySelection() {
    // Told with the frame, as the text is: a caret that follows every write
    // of a flood is announced once per frame, not once per write.
    m_selectionMoved = true;
    scheduleRepaint();
}

void Transcript::announceSelection() {
    if (!std::exchange(m_selectionMoved, false) || !QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent cursor(this, toInt(SelStart()));
    QAccessible::updateAccessibility(&cursor);
    QAccessibleTextSelectionEvent selection(this, toInt(selectionStart()), toInt(selectionEnd()));
    QAccessible::updateAccessibility(&selection);
}

// --- Layout -------------------------------------------------------------

qreal Transcript::layoutWidth() const {
    // Never so narrow that a long line turns into one row per character.
    const qreal least = 4 * QFontMetricsF(font()).averageCharWidth();
    return std::max<qreal>(viewport()->width() - 2 * Margin, least);
}

int Transcript::visibleRows() const {
    return std::max(1, (viewport()->height() - 2 * Margin) / m_layout.rowHeight());
}

void Transcript::settleGeometry() {
    // The rows at the end and on screen are laid out, so that what is shown
    // and where the end is are exact; the rest may be estimates.
    const qint64 shown = visibleRows();
    for (int round = 0; round < 16; ++round) {
        const bool atEnd = m_top >= m_endTop;
        m_endTop = m_layout.advance(m_layout.lastRow(), -(shown - 1));
        bool changed = m_layout.makeExact(m_endTop, shown);
        if (changed)
            m_endTop = m_layout.advance(m_layout.lastRow(), -(shown - 1));
        m_top = atEnd ? m_endTop : clampTop(m_top);
        changed = m_layout.makeExact(m_top, shown + 1) || changed;
        if (!changed)
            break;
    }
    m_top = clampTop(m_top);
    m_layout.takeGeometryChanged();
}

void Transcript::settleView() {
    if (m_layout.makeExact(m_top, visibleRows() + 1))
        updateScrollBar();
}

void Transcript::followEnd() {
    // Where the end lies after a write, from the rows known or estimated so
    // far: a few lookups, where laying out the rows at the end would cost
    // more than the write itself. settleFrame() makes it exact.
    const bool atEnd = m_top >= m_endTop;
    m_endTop = m_layout.advance(m_layout.lastRow(), -(visibleRows() - 1));
    m_top = atEnd ? m_endTop : clampTop(m_top);
    m_geometryEstimated = true;
    syncScrollBar();
}

Transcript::RowPos Transcript::clampTop(RowPos top) {
    if (top.line < m_buffer.firstLine())
        top = {m_buffer.firstLine(), 0};
    if (top.line > m_buffer.lastLine())
        top = m_layout.lastRow();
    top.row = std::clamp<qint64>(top.row, 0, m_layout.lineRows(top.line) - 1);
    return std::min(top, m_endTop);
}

qint64 Transcript::positionAtPoint(QPointF point) {
    settleView();
    const int rowHeight = m_layout.rowHeight();
    const qint64 rows = std::max<qint64>(0, qint64(std::floor((point.y() - Margin) / rowHeight)));
    qint64 moved = 0;
    const RowPos pos = m_layout.advance(m_top, rows, &moved);
    if (moved < rows)
        return m_buffer.end(); // below the last row
    return m_layout.positionAt(pos, point.x() - Margin);
}

QRect Transcript::characterRect(qint64 pos) {
    settleView();
    const Place place = m_layout.placeOf(pos);
    if (place.pos < m_top)
        return {};
    const int shown = visibleRows();
    qint64 rows = 0;
    for (RowPos at = m_top; at.line < place.pos.line; at = {at.line + 1, 0}) {
        rows += m_layout.lineRows(at.line) - at.row;
        if (rows >= shown)
            return {};
    }
    rows += place.pos.row - (place.pos.line == m_top.line ? m_top.row : 0);
    if (rows >= shown)
        return {};
    qreal width = QFontMetricsF(font()).averageCharWidth();
    if (pos < m_buffer.end()) {
        const Place next = m_layout.placeOf(m_buffer.nextPosition(pos));
        if (next.pos == place.pos && next.x > place.x)
            width = next.x - place.x;
    }
    const int rowHeight = m_layout.rowHeight();
    return QRectF(Margin + place.x, Margin + qreal(rows) * rowHeight, width, rowHeight)
        .toAlignedRect();
}

void Transcript::updateScrollBar() {
    settleGeometry();
    m_geometryEstimated = false;
    syncScrollBar();
}

void Transcript::syncScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    // Run on every write: unblocked, each range change would also queue the
    // scroll area's check whether to show the bar (it is always shown) and
    // a relayout of its children.
    const QSignalBlocker quiet(bar);
    const QScopedValueRollback syncing(m_syncingScrollBar, true);
    bar->setRange(0, toInt(m_endTop.line - m_buffer.firstLine()));
    bar->setPageStep(visibleRows());
    bar->setSingleStep(1);
    bar->setValue(toInt(m_top.line - m_buffer.firstLine()));
}

void Transcript::setScrollBarValue(int value) {
    // The view moved first: the bar follows without moving the view again.
    const QScopedValueRollback syncing(m_syncingScrollBar, true);
    verticalScrollBar()->setValue(value);
}

void Transcript::ensureVisible(qint64 pos) {
    const RowPos at = m_layout.rowOf(pos);
    if (at < m_top) {
        m_top = at;
    } else {
        const RowPos lowest = m_layout.advance(at, -(visibleRows() - 1));
        if (m_top < lowest)
            m_top = lowest;
    }
    m_top = clampTop(m_top);
    const QSignalBlocker quiet(verticalScrollBar()); // as in syncScrollBar()
    setScrollBarValue(toInt(m_top.line - m_buffer.firstLine()));
    scheduleRepaint();
}

void Transcript::scrollRows(qint64 rows) {
    m_top = clampTop(m_layout.advance(m_top, rows));
    setScrollBarValue(toInt(m_top.line - m_buffer.firstLine()));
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
        m_top = clampTop(m_layout.advance(m_top, 1));
        break;
    case QAbstractSlider::SliderSingleStepSub:
        m_top = clampTop(m_layout.advance(m_top, -1));
        break;
    case QAbstractSlider::SliderPageStepAdd:
        m_top = clampTop(m_layout.advance(m_top, page));
        break;
    case QAbstractSlider::SliderPageStepSub:
        m_top = clampTop(m_layout.advance(m_top, -page));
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
    if (m_textPaced)
        m_pacer.scheduleText();
    else
        m_pacer.schedule();
}

void Transcript::settleFrame() {
    if (m_feed)
        m_feed();
    // What the frame shows is exact before it is painted; a hidden view
    // waits until it is shown.
    m_inFrame = true;
    if (m_geometryEstimated && isVisible())
        updateScrollBar();
    m_inFrame = false;
    // The bar is drawn in the same pass of the window's repaint as the text.
    if (m_scrollBarChanged) {
        m_scrollBarChanged = false;
        static_cast<FrameScrollBar*>(verticalScrollBar())->updateIfMoved();
    }
    m_announcer.announce();
    announceSelection();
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

// --- Painting and geometry ----------------------------------------------

void Transcript::paintEvent(QPaintEvent* event) {
    // A paint the frame timer did not ask for does the frame's work itself;
    // one of part of the view (under the frame's overlay, at a scale above
    // 1) leaves the frame on its way, or the rest would show nothing new.
    m_pacer.paintBegins(QRegion(viewport()->rect()).subtracted(event->region()).isEmpty());
    settleFrame();
    m_pacer.paintEnds();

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
        const auto [index, slice] = m_layout.sliceForRow(pos.line, pos.row);
        const qint64 lineRowCount = m_layout.lineRows(pos.line);
        const qint64 from = m_buffer.lineStart(pos.line) + slice.start;
        const qint64 to = from + slice.length;
        const bool lastSlice = slice.firstRow + slice.rows == lineRowCount;
        const qint64 skip = pos.row - slice.firstRow;
        const qint64 rows = std::min<qint64>(
            slice.rows - skip, qint64(std::ceil((height - y) / m_layout.rowHeight())));
        const QPointF origin(Margin, y - qreal(skip) * m_layout.rowHeight());
        const bool caretHere =
            caretShown && m_caret >= from && (m_caret < to || (m_caret == to && lastSlice));

        qreal lineEndX = 0;
        if (slice.length > 0) {
            QTextLayout* layout = m_layout.layoutFor(pos.line, index, slice);
            QList<QTextLayout::FormatRange> selections;
            if (selectionFrom < to && selectionTo > from) {
                highlight.start = int(std::max(selectionFrom, from) - from);
                highlight.length = int(std::min(selectionTo, to) - from) - highlight.start;
                selections.append(highlight);
            }
            const QRectF clip(0, y, width, qreal(rows) * m_layout.rowHeight());
            layout->draw(&painter, origin, selections, clip);
            if (caretHere)
                layout->drawCursor(&painter, origin, int(m_caret - from), 1);
            if (lastSlice)
                lineEndX = layout->lineAt(layout->lineCount() - 1).naturalTextWidth();
        } else if (caretHere) {
            painter.fillRect(QRectF(Margin, y, 1, m_layout.rowHeight()), pal.text());
        }

        // A selected line break shows as a narrow highlight after the line.
        const qint64 breakAt = m_buffer.lineContentEnd(pos.line);
        if (lastSlice && pos.row + rows == lineRowCount && breakAt < m_buffer.end() &&
            selectionFrom <= breakAt && selectionTo > breakAt) {
            const qreal rowY = y + qreal(rows - 1) * m_layout.rowHeight();
            const qreal breakWidth = QFontMetricsF(font()).averageCharWidth() / 2;
            painter.fillRect(QRectF(Margin + lineEndX, rowY, breakWidth, m_layout.rowHeight()),
                             pal.brush(QPalette::Highlight));
        }

        y += qreal(rows) * m_layout.rowHeight();
        pos.row += rows;
        if (pos.row >= lineRowCount)
            pos = {pos.line + 1, 0};
    }

    if (m_layout.takeGeometryChanged()) {
        updateScrollBar();
        scheduleRepaint();
    }
}

void Transcript::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const bool atEnd = m_top >= m_endTop;
    m_layout.setWidth(layoutWidth());
    updateScrollBar();
    if (atEnd) {
        // Following the end stays so when the view changes size.
        m_top = m_endTop;
        setScrollBarValue(verticalScrollBar()->maximum());
    }
    scheduleRepaint();
}

void Transcript::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_layout.setFont(font(), viewport());
        m_layout.setWidth(layoutWidth());
        updateScrollBar();
    }
    scheduleRepaint();
}

void Transcript::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (m_geometryEstimated)
        updateScrollBar();
}

void Transcript::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    scheduleRepaint();
}

void Transcript::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    scheduleRepaint();
}
