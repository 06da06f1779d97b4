// The transcript's layout: which rows each logical line wraps into, laid out
// only where it is needed, in slices so that long lines cost linear time, and
// the mapping between text positions, rows and x offsets.

#include "transcript/transcriptlayout.h"

#include <QFontMetricsF>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Whether a character may be a blank: all but the ASCII letters, digits and
// punctuation (U+0021 to U+007E), which most text is made of.
bool mayBeBlank(char16_t c) {
    return c <= u' ' || c >= 0x7f;
}

#if defined(__SSE2__)
// Of eight characters at `at`, a bit (two in fact) for each that may be a blank.
unsigned mayBeBlanks(const char16_t* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // (c - 0x21) wraps below 0x5E for U+0021 .. U+007E only.
    const __m128i offset = _mm_sub_epi16(v, _mm_set1_epi16(0x21));
    const __m128i printable =
        _mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(0x5D)), _mm_setzero_si128());
    return unsigned(~_mm_movemask_epi8(printable)) & 0xFFFF;
}
#endif

// The first blank in text, or text.size(); eight characters at a time where
// none may be one.
qsizetype firstBlank(QStringView text) {
    const auto* data = reinterpret_cast<const char16_t*>(text.data());
    const qsizetype n = text.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        for (unsigned mask = mayBeBlanks(data + i); mask != 0; mask &= mask - 1) {
            const qsizetype at = i + std::countr_zero(mask) / 2;
            if (isBlank(QChar(data[at])))
                return at;
            mask &= mask - 1; // the lane's second bit
        }
    }
#endif
    for (; i < n; ++i) {
        if (mayBeBlank(data[i]) && isBlank(QChar(data[i])))
            return i;
    }
    return n;
}

// The last blank in text, or -1; the same way from the end.
qsizetype lastBlank(QStringView text) {
    const auto* data = reinterpret_cast<const char16_t*>(text.data());
    qsizetype i = text.size();
#if defined(__SSE2__)
    for (; i >= 8; i -= 8) {
        for (unsigned mask = mayBeBlanks(data + i - 8); mask != 0;) {
            const int lane = (31 - std::countl_zero(mask)) / 2;
            if (isBlank(QChar(data[i - 8 + lane])))
                return i - 8 + lane;
            mask &= ~(3u << (2 * lane));
        }
    }
#endif
    while (i > 0) {
        --i;
        if (mayBeBlank(data[i]) && isBlank(QChar(data[i])))
            return i;
    }
    return -1;
}

// A row of a slice's layout; a row counted from an estimate may be past the
// last one the layout has.
QTextLine rowOfLayout(QTextLayout* layout, qint64 row) {
    return layout->lineAt(int(std::clamp<qint64>(row, 0, layout->lineCount() - 1)));
}

} // namespace

TranscriptLayout::TranscriptLayout(const TextBuffer& buffer)
    : m_buffer(buffer) {
    setFont(QFont());
}

TranscriptLayout::~TranscriptLayout() = default;

void TranscriptLayout::setFont(const QFont& font, QPaintDevice* device) {
    // As the device resolves it, so that every layout shares this font's
    // engines rather than a copy of its own.
    m_font = device ? QFont(font, device) : font;
    m_device = device;
    m_warmup.setFont(m_font, m_device);
    const QFontMetricsF metrics(m_font, m_device);
    m_rowHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_advanceMeasured = false;
    m_averageEstimate = qint32(std::lround(metrics.averageCharWidth() * 64));
    invalidateAll();
}

const std::array<qreal, 256>& TranscriptLayout::advances() const {
    if (!m_advanceMeasured) {
        const QFontMetricsF metrics(m_font, m_device);
        for (char16_t c = 0; c < m_advance.size(); ++c) {
            m_advance[c] = metrics.horizontalAdvance(QChar(c));
            m_estimate[c] = qint32(std::lround(m_advance[c] * 64));
        }
        m_advanceMeasured = true;
    }
    return m_advance;
}

void TranscriptLayout::setWidth(qreal width) {
    if (width == m_width)
        return;
    m_width = width;
    invalidateAll();
}

std::shared_ptr<QTextLayout> TranscriptLayout::makeLayout(const QString& text,
                                                          bool anywhere) const {
    auto layout = std::make_shared<QTextLayout>(text, m_font, m_device);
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

const TranscriptLayout::LineInfo& TranscriptLayout::lineInfo(qint64 line) {
    Recent& recent = m_recent[std::size_t(line) % RecentSlots];
    if (recent.line == line)
        return *recent.info;
    // A line past the last one known, the common case, is added at the end
    // without a search.
    auto at = m_lineInfo.end();
    if (!m_lineInfo.empty() && std::prev(at)->first >= line) {
        at = m_lineInfo.lower_bound(line);
        if (at->first == line) {
            recent = {line, &at->second};
            return at->second;
        }
    }
    if (m_lineInfo.size() >= LineInfoBudget) {
        m_lineInfo.clear();
        forgetRecent();
        at = m_lineInfo.end();
    }
    const LineInfo& made = m_lineInfo.emplace_hint(at, line, measure(line))->second;
    recent = {line, &made};
    return made;
}

TranscriptLayout::LineInfo TranscriptLayout::measure(qint64 line) const {
    LineInfo info;
    const QStringView text = m_buffer.lineText(line);
    if (text.isEmpty() || fitsOneRow(text)) {
        info.slices.push_back({0, text.size(), 0, 1, false, true});
        return info;
    }
    info.rows = 0;
    qsizetype pos = 0;
    do {
        qsizetype length = text.size() - pos;
        if (length > SliceLength) {
            // End the slice after a blank, where a row could end anyway, or
            // else between two whole characters.
            const QStringView secondHalf = text.sliced(pos + SliceLength / 2, SliceLength / 2);
            const qsizetype blank = lastBlank(secondHalf);
            length = blank >= 0 ? SliceLength / 2 + blank + 1 : SliceLength;
            for (int back = 0; back < 8 && length > 1; ++back) {
                const QChar next = text[pos + length];
                if (!next.isLowSurrogate() && !next.isMark())
                    break;
                --length;
            }
        }
        const QStringView part = text.sliced(pos, length);
        Slice slice;
        slice.start = pos;
        slice.length = length;
        slice.firstRow = info.rows;
        slice.anywhere = length >= AnywhereLength && firstBlank(part) == length;
        // Laid out only once it is on screen or near the end; until then its
        // height is estimated from its characters' advances.
        slice.rows = rowsFor(widthOf(part));
        slice.exact = false;
        info.rows += slice.rows;
        info.slices.push_back(slice);
        pos += length;
    } while (pos < text.size());
    return info;
}

bool TranscriptLayout::fitsOneRow(QStringView text) const {
    // Most lines are short and Latin-1: summing the advances of their
    // characters (with room for kerning) tells that they fit without laying
    // them out, which is what makes a write cheap.
    const qreal room = m_width * 0.96 - 2;
    const std::array<qreal, 256>& advance = advances();
    qreal width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u >= advance.size())
            return false; // tabs, controls and other scripts need a layout
        width += advance[u];
        if (width > room)
            return false;
    }
    return true;
}

qint64 TranscriptLayout::widthOf(QStringView text) const {
    advances(); // the estimates are measured with the advances
    // Two sums, so that one addition need not wait for the other.
    const auto* c = reinterpret_cast<const char16_t*>(text.data());
    const char16_t* const end = c + text.size();
    qint64 even = 0;
    qint64 odd = 0;
    for (; end - c >= 2; c += 2) {
        even += advanceOf(c[0]);
        odd += advanceOf(c[1]);
    }
    if (c < end)
        even += advanceOf(*c);
    return even + odd;
}

qint64 TranscriptLayout::rowsFor(qint64 width) const {
    return std::max<qint64>(1, qint64(std::ceil(qreal(width) / 64 / m_width)));
}

std::pair<qsizetype, TranscriptLayout::Slice> TranscriptLayout::sliceForRow(qint64 line,
                                                                            qint64 row) {
    const Slices& slices = lineInfo(line).slices;
    const auto it = std::upper_bound(slices.begin(), slices.end(), row,
                                     [](qint64 r, const Slice& s) { return r < s.firstRow; });
    const qsizetype index = std::max<qsizetype>(0, (it - slices.begin()) - 1);
    return {index, slices[index]};
}

std::pair<qsizetype, TranscriptLayout::Slice> TranscriptLayout::sliceForColumn(qint64 line,
                                                                               qsizetype column) {
    const Slices& slices = lineInfo(line).slices;
    const auto it = std::upper_bound(slices.begin(), slices.end(), column,
                                     [](qsizetype c, const Slice& s) { return c < s.start; });
    const qsizetype index = std::max<qsizetype>(0, (it - slices.begin()) - 1);
    return {index, slices[index]};
}

std::shared_ptr<QTextLayout> TranscriptLayout::layoutOf(QStringView text, bool anywhere) {
    // The layout depends on the text alone while font and width stay, and
    // both changes forget every layout.
    if (text.size() > SharedLength) {
        m_warmup.noteText(text);
        return makeLayout(text.toString(), anywhere);
    }
    QString key = text.toString();
    if (const auto it = m_shared.constFind(key); it != m_shared.cend())
        return it.value();
    if (m_shared.size() >= SharedBudget)
        m_shared.clear();
    m_warmup.noteText(text);
    auto layout = makeLayout(key, anywhere);
    m_shared.insert(std::move(key), layout);
    return layout;
}

QTextLayout* TranscriptLayout::layoutFor(qint64 line, qsizetype sliceIndex, const Slice& slice) {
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
        auto layout = layoutOf(m_buffer.view(start, start + slice.length), slice.anywhere);
        result = layout.get();
        m_layoutCharacters += slice.length;
        m_layouts[key] = {std::move(layout), slice.length};
    }
    if (!slice.exact || result->lineCount() != slice.rows)
        settleRows(line, sliceIndex, result->lineCount());
    return result;
}

void TranscriptLayout::settleRows(qint64 line, qsizetype sliceIndex, qint64 rows) {
    // The slice's estimate gives way to its layout's count.
    const auto it = m_lineInfo.find(line);
    if (it == m_lineInfo.end() || sliceIndex >= qsizetype(it->second.slices.size()))
        return;
    Slices& slices = it->second.slices;
    Slice& settled = slices[sliceIndex];
    settled.exact = true;
    rows = std::max<qint64>(1, rows);
    const qint64 change = rows - settled.rows;
    if (change == 0)
        return;
    const qint64 below = settled.firstRow + settled.rows;
    settled.rows = rows;
    for (qsizetype i = sliceIndex + 1; i < slices.size(); ++i)
        slices[i].firstRow += change;
    it->second.rows += change;
    m_geometryChanged = true;
    if (m_rowsChanged)
        m_rowsChanged(line, below, change);
}

bool TranscriptLayout::makeExact(RowPos from, qint64 rows) {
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

void TranscriptLayout::invalidateFrom(qint64 line) {
    // From the end back: a write at the end, the common case, costs what it
    // forgets rather than a search of everything kept.
    while (!m_lineInfo.empty() && std::prev(m_lineInfo.end())->first >= line) {
        const auto last = std::prev(m_lineInfo.end());
        Recent& recent = m_recent[std::size_t(last->first) % RecentSlots];
        if (recent.line == last->first)
            recent = {};
        m_lineInfo.erase(last);
    }
    while (!m_layouts.empty()) {
        const auto last = std::prev(m_layouts.end());
        if (last->first.first < line)
            break;
        m_layoutCharacters -= last->second.characters;
        m_layouts.erase(last);
    }
}

void TranscriptLayout::invalidateBefore(qint64 line) {
    m_lineInfo.erase(m_lineInfo.begin(), m_lineInfo.lower_bound(line));
    for (Recent& recent : m_recent) {
        if (recent.line < line)
            recent = {};
    }
    const auto to = m_layouts.lower_bound({line, 0});
    for (auto it = m_layouts.begin(); it != to; ++it)
        m_layoutCharacters -= it->second.characters;
    m_layouts.erase(m_layouts.begin(), to);
}

void TranscriptLayout::invalidateAll() {
    m_lineInfo.clear();
    forgetRecent();
    m_layouts.clear();
    m_layoutCharacters = 0;
    m_shared.clear();
}

// --- Rows and positions -------------------------------------------------

TranscriptLayout::RowPos TranscriptLayout::lastRow() {
    const qint64 line = m_buffer.lastLine();
    return {line, lineRows(line) - 1};
}

TranscriptLayout::RowPos TranscriptLayout::advance(RowPos pos, qint64 rows, qint64* moved) {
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

TranscriptLayout::RowPos TranscriptLayout::rowOf(qint64 pos) {
    pos = std::clamp(pos, m_buffer.base(), m_buffer.end());
    const qint64 line = m_buffer.lineAt(pos);
    const qint64 start = m_buffer.lineStart(line);
    const qsizetype column = qsizetype(std::min(pos, m_buffer.lineContentEnd(line)) - start);
    const auto [index, slice] = sliceForColumn(line, column);
    if (slice.rows == 1)
        return {line, slice.firstRow}; // no layout needed
    return placeOf(pos).pos;
}

TranscriptLayout::Place TranscriptLayout::placeOf(qint64 pos) {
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

qint64 TranscriptLayout::positionAt(RowPos pos, qreal x) {
    const auto [index, slice] = sliceForRow(pos.line, pos.row);
    const qint64 start = m_buffer.lineStart(pos.line) + slice.start;
    if (slice.length == 0)
        return start;
    QTextLayout* layout = layoutFor(pos.line, index, slice);
    const QTextLine row = rowOfLayout(layout, pos.row - slice.firstRow);
    if (!row.isValid())
        return start;
    return m_buffer.snapped(start + row.xToCursor(x));
}

qint64 TranscriptLayout::rowStart(RowPos pos) {
    const auto [index, slice] = sliceForRow(pos.line, pos.row);
    const qint64 start = m_buffer.lineStart(pos.line) + slice.start;
    if (slice.length == 0)
        return start;
    const QTextLine row = rowOfLayout(layoutFor(pos.line, index, slice), pos.row - slice.firstRow);
    return start + row.textStart();
}

qint64 TranscriptLayout::rowEnd(RowPos pos) {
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
