// The transcript's layout: which rows each logical line wraps into, laid out
// only where it is shown, in slices so that long lines cost linear time, and
// the mapping between text positions, rows and points on screen.

#include "controls/transcriptlayout.h"
#include "controls/transcript.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using namespace transcriptlayout;

qreal Transcript::layoutWidth() const {
    // Never so narrow that a long line turns into one row per character.
    const qreal least = 4 * QFontMetricsF(font()).averageCharWidth();
    return std::max<qreal>(viewport()->width() - 2 * Margin, least);
}

int Transcript::visibleRows() const {
    return std::max(1, (viewport()->height() - 2 * Margin) / m_rowHeight);
}

std::unique_ptr<QTextLayout> Transcript::makeLayout(QStringView text, bool anywhere) const {
    auto layout = std::make_unique<QTextLayout>(text.toString(), font(), viewport());
    QTextOption option;
    option.setWrapMode(anywhere ? QTextOption::WrapAnywhere
                                : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    for (int row = 0;; ++row) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(m_width);
        // Every row is as high as the font's line spacing, so rows can be
        // counted instead of measured.
        line.setPosition(QPointF(0, qreal(row) * m_rowHeight));
    }
    layout->endLayout();
    return layout;
}

const Transcript::LineInfo& Transcript::lineInfo(qint64 line) {
    if (const auto it = m_lineInfo.find(line); it != m_lineInfo.end())
        return it->second;
    if (m_lineInfo.size() >= LineInfoBudget)
        m_lineInfo.clear();

    LineInfo info;
    const QStringView text = m_buffer.lineText(line);
    if (text.isEmpty() || fitsOneRow(text)) {
        info.slices.push_back({0, text.size(), 0, 1, false, true});
        return m_lineInfo.emplace(line, std::move(info)).first->second;
    }
    info.rows = 0;
    qsizetype pos = 0;
    do {
        qsizetype length = text.size() - pos;
        if (length > SliceLength) {
            // End the slice after a blank, where a row could end anyway, or
            // else between two whole characters.
            length = SliceLength;
            for (qsizetype i = pos + SliceLength - 1; i >= pos + SliceLength / 2; --i) {
                if (isBlank(text[i])) {
                    length = i + 1 - pos;
                    break;
                }
            }
            for (int back = 0; back < 8 && length > 1; ++back) {
                const QChar next = text[pos + length];
                if (!next.isLowSurrogate() && !next.isMark())
                    break;
                --length;
            }
        }
        Slice slice;
        slice.start = pos;
        slice.length = length;
        slice.firstRow = info.rows;
        const QStringView part = text.sliced(pos, length);
        slice.anywhere =
            length >= AnywhereLength && std::none_of(part.begin(), part.end(), isBlank);
        // Laid out only once it is on screen or near the end; until then its
        // height is estimated from its characters' advances.
        slice.rows = estimateRows(part);
        slice.exact = false;
        info.rows += slice.rows;
        info.slices.push_back(slice);
        pos += length;
    } while (pos < text.size());

    return m_lineInfo.emplace(line, std::move(info)).first->second;
}

void Transcript::updateFontMetrics() {
    const QFontMetricsF metrics(font(), viewport());
    m_rowHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    for (char16_t c = 0; c < m_advance.size(); ++c)
        m_advance[c] = metrics.horizontalAdvance(QChar(c));
    m_averageAdvance = metrics.averageCharWidth();
    m_width = layoutWidth();
}

bool Transcript::fitsOneRow(QStringView text) const {
    // Most lines are short and Latin-1: summing the advances of their
    // characters (with room for kerning) tells that they fit without laying
    // them out, which is what makes a write cheap.
    const qreal room = m_width * 0.96 - 2;
    qreal width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u >= m_advance.size())
            return false; // tabs, controls and other scripts need a layout
        width += m_advance[u];
        if (width > room)
            return false;
    }
    return true;
}

qint64 Transcript::estimateRows(QStringView text) const {
    qreal width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        width += u < m_advance.size() ? m_advance[u] : m_averageAdvance;
    }
    return std::max<qint64>(1, qint64(std::ceil(width / m_width)));
}

std::pair<qsizetype, Transcript::Slice> Transcript::sliceForRow(qint64 line, qint64 row) {
    const std::vector<Slice>& slices = lineInfo(line).slices;
    const auto it = std::upper_bound(slices.begin(), slices.end(), row,
                                     [](qint64 r, const Slice& s) { return r < s.firstRow; });
    const qsizetype index = std::max<qsizetype>(0, (it - slices.begin()) - 1);
    return {index, slices[std::size_t(index)]};
}

std::pair<qsizetype, Transcript::Slice> Transcript::sliceForColumn(qint64 line, qsizetype column) {
    const std::vector<Slice>& slices = lineInfo(line).slices;
    const auto it = std::upper_bound(slices.begin(), slices.end(), column,
                                     [](qsizetype c, const Slice& s) { return c < s.start; });
    const qsizetype index = std::max<qsizetype>(0, (it - slices.begin()) - 1);
    return {index, slices[std::size_t(index)]};
}

QTextLayout* Transcript::layoutFor(qint64 line, qsizetype sliceIndex, const Slice& slice) {
    const LayoutKey key{line, sliceIndex};
    QTextLayout* result = nullptr;
    if (const auto it = m_layouts.find(key); it != m_layouts.end()) {
        result = it->second.layout.get();
    } else {
        if (m_layoutCharacters + slice.length > LayoutBudget) {
            m_layouts.clear();
            m_layoutCharacters = 0;
        }
        const qint64 start = m_buffer.lineStart(line) + slice.start;
        auto layout = makeLayout(m_buffer.view(start, start + slice.length), slice.anywhere);
        result = layout.get();
        m_layoutCharacters += slice.length;
        m_layouts[key] = {std::move(layout), slice.length};
    }
    if (!slice.exact || result->lineCount() != slice.rows)
        settleRows(line, sliceIndex, result->lineCount());
    return result;
}

bool Transcript::settleRows(qint64 line, qsizetype sliceIndex, qint64 rows) {
    // The slice's estimate gives way to its layout's count.
    const auto it = m_lineInfo.find(line);
    if (it == m_lineInfo.end() || sliceIndex >= qsizetype(it->second.slices.size()))
        return false;
    std::vector<Slice>& slices = it->second.slices;
    Slice& settled = slices[std::size_t(sliceIndex)];
    settled.exact = true;
    rows = std::max<qint64>(1, rows);
    const qint64 change = rows - settled.rows;
    if (change == 0)
        return false;
    // What the top row shows stays in place when a slice above it changes.
    if (m_top.line == line && m_top.row >= settled.firstRow + settled.rows)
        m_top.row += change;
    settled.rows = rows;
    for (std::size_t i = std::size_t(sliceIndex) + 1; i < slices.size(); ++i)
        slices[i].firstRow += change;
    it->second.rows += change;
    m_geometryChanged = true;
    return true;
}

bool Transcript::makeExact(RowPos from, qint64 rows) {
    bool changed = false;
    RowPos pos = from;
    while (rows > 0 && pos.line < m_buffer.lineEnd()) {
        auto [index, slice] = sliceForRow(pos.line, pos.row);
        if (!slice.exact) {
            const bool before = std::exchange(m_geometryChanged, false);
            layoutFor(pos.line, index, slice); // settles its rows
            changed = changed || m_geometryChanged;
            m_geometryChanged = before || m_geometryChanged;
            slice = sliceForRow(pos.line, slice.firstRow).second;
        }
        pos.row = std::min(pos.row, slice.firstRow + slice.rows - 1);
        rows -= slice.firstRow + slice.rows - pos.row;
        pos.row = slice.firstRow + slice.rows;
        if (pos.row >= lineRows(pos.line))
            pos = {pos.line + 1, 0};
    }
    return changed;
}

void Transcript::settleGeometry() {
    // The rows at the end and on screen are laid out, so that what is shown
    // and where the end is are exact; the rest may be estimates.
    const qint64 shown = visibleRows();
    for (int round = 0; round < 16; ++round) {
        const bool atEnd = m_top >= m_endTop;
        m_endTop = advance(lastRow(), -(shown - 1));
        bool changed = makeExact(m_endTop, shown);
        if (changed)
            m_endTop = advance(lastRow(), -(shown - 1));
        m_top = atEnd ? m_endTop : clampTop(m_top);
        changed = makeExact(m_top, shown + 1) || changed;
        if (!changed)
            break;
    }
    m_top = clampTop(m_top);
    m_geometryChanged = false;
}

void Transcript::settleView() {
    if (makeExact(m_top, visibleRows() + 1))
        updateScrollBar();
}

void Transcript::invalidateFrom(qint64 line) {
    m_lineInfo.erase(m_lineInfo.lower_bound(line), m_lineInfo.end());
    const auto from = m_layouts.lower_bound({line, 0});
    for (auto it = from; it != m_layouts.end(); ++it)
        m_layoutCharacters -= it->second.characters;
    m_layouts.erase(from, m_layouts.end());
}

void Transcript::invalidateBefore(qint64 line) {
    m_lineInfo.erase(m_lineInfo.begin(), m_lineInfo.lower_bound(line));
    const auto to = m_layouts.lower_bound({line, 0});
    for (auto it = m_layouts.begin(); it != to; ++it)
        m_layoutCharacters -= it->second.characters;
    m_layouts.erase(m_layouts.begin(), to);
}

void Transcript::invalidateAll() {
    m_lineInfo.clear();
    m_layouts.clear();
    m_layoutCharacters = 0;
}

// --- Rows and positions -------------------------------------------------

Transcript::RowPos Transcript::lastRow() {
    const qint64 line = m_buffer.lastLine();
    return {line, lineRows(line) - 1};
}

Transcript::RowPos Transcript::advance(RowPos pos, qint64 rows, qint64* moved) {
    qint64 done = 0;
    if (rows > 0) {
        while (rows > 0) {
            const qint64 left = lineRows(pos.line) - 1 - pos.row;
            if (rows <= left) {
                pos.row += rows;
                done += rows;
                break;
            }
            if (pos.line + 1 >= m_buffer.lineEnd()) {
                pos.row += left;
                done += left;
                break;
            }
            rows -= left + 1;
            done += left + 1;
            ++pos.line;
            pos.row = 0;
        }
    } else {
        while (rows < 0) {
            if (-rows <= pos.row) {
                pos.row += rows;
                done += rows;
                break;
            }
            if (pos.line <= m_buffer.firstLine()) {
                done -= pos.row;
                pos.row = 0;
                break;
            }
            rows += pos.row + 1;
            done -= pos.row + 1;
            --pos.line;
            pos.row = lineRows(pos.line) - 1;
        }
    }
    if (moved)
        *moved = done;
    return pos;
}

Transcript::RowPos Transcript::clampTop(RowPos top) {
    if (top.line < m_buffer.firstLine())
        top = {m_buffer.firstLine(), 0};
    if (top.line > m_buffer.lastLine())
        top = lastRow();
    top.row = std::clamp<qint64>(top.row, 0, lineRows(top.line) - 1);
    return std::min(top, m_endTop);
}

Transcript::RowPos Transcript::rowOf(qint64 pos) {
    pos = std::clamp(pos, m_buffer.base(), m_buffer.end());
    const qint64 line = m_buffer.lineAt(pos);
    const qint64 start = m_buffer.lineStart(line);
    const qsizetype column = qsizetype(std::min(pos, m_buffer.lineContentEnd(line)) - start);
    const auto [index, slice] = sliceForColumn(line, column);
    if (slice.rows == 1)
        return {line, slice.firstRow}; // no layout needed
    return placeOf(pos).pos;
}

Transcript::Place Transcript::placeOf(qint64 pos) {
    pos = std::clamp(pos, m_buffer.base(), m_buffer.end());
    const qint64 line = m_buffer.lineAt(pos);
    const qint64 start = m_buffer.lineStart(line);
    const qsizetype column = qsizetype(std::min(pos, m_buffer.lineContentEnd(line)) - start);
    const auto [index, slice] = sliceForColumn(line, column);
    if (slice.length == 0)
        return {{line, slice.firstRow}, 0};
    QTextLayout* layout = layoutFor(line, index, slice);
    const int inSlice = int(column - slice.start);
    QTextLine row = layout->lineForTextPosition(inSlice);
    if (!row.isValid())
        row = layout->lineAt(layout->lineCount() - 1);
    return {{line, slice.firstRow + row.lineNumber()}, row.cursorToX(inSlice)};
}

qint64 Transcript::positionAt(RowPos pos, qreal x) {
    const auto [index, slice] = sliceForRow(pos.line, pos.row);
    const qint64 start = m_buffer.lineStart(pos.line) + slice.start;
    if (slice.length == 0)
        return start;
    QTextLayout* layout = layoutFor(pos.line, index, slice);
    const QTextLine row = rowOfLayout(layout, pos.row - slice.firstRow);
    if (!row.isValid())
        return start;
    return snapped(start + row.xToCursor(x));
}

qint64 Transcript::positionAtPoint(QPointF point) {
    settleView();
    const qint64 rows = std::max<qint64>(0, qint64(std::floor((point.y() - Margin) / m_rowHeight)));
    qint64 moved = 0;
    const RowPos pos = advance(m_top, rows, &moved);
    if (moved < rows)
        return m_buffer.end(); // below the last row
    return positionAt(pos, point.x() - Margin);
}

QRect Transcript::characterRect(qint64 pos) {
    settleView();
    const Place place = placeOf(pos);
    if (place.pos < m_top)
        return {};
    const int shown = visibleRows();
    qint64 rows = 0;
    for (RowPos at = m_top; at.line < place.pos.line; at = {at.line + 1, 0}) {
        rows += lineRows(at.line) - at.row;
        if (rows >= shown)
            return {};
    }
    rows += place.pos.row - (place.pos.line == m_top.line ? m_top.row : 0);
    if (rows >= shown)
        return {};
    qreal width = QFontMetricsF(font()).averageCharWidth();
    if (pos < m_buffer.end()) {
        const Place next = placeOf(nextPosition(pos));
        if (next.pos == place.pos && next.x > place.x)
            width = next.x - place.x;
    }
    return QRectF(Margin + place.x, Margin + qreal(rows) * m_rowHeight, width, m_rowHeight)
        .toAlignedRect();
}

qint64 Transcript::rowStart(RowPos pos) {
    const auto [index, slice] = sliceForRow(pos.line, pos.row);
    const qint64 start = m_buffer.lineStart(pos.line) + slice.start;
    if (slice.length == 0)
        return start;
    const QTextLine row = rowOfLayout(layoutFor(pos.line, index, slice), pos.row - slice.firstRow);
    return start + row.textStart();
}

qint64 Transcript::rowEnd(RowPos pos) {
    if (pos.row == lineRows(pos.line) - 1)
        return m_buffer.lineContentEnd(pos.line);
    const auto [index, slice] = sliceForRow(pos.line, pos.row);
    const qint64 start = m_buffer.lineStart(pos.line) + slice.start;
    const QTextLine row = rowOfLayout(layoutFor(pos.line, index, slice), pos.row - slice.firstRow);
    qint64 end = start + row.textStart() + row.textLength();
    // A wrapped row ends where its blank was; the caret goes before it.
    if (end > start + row.textStart() && isBlank(m_buffer.at(end - 1)))
        --end;
    return end;
}

// --- Scrolling ----------------------------------------------------------
