#include "transcript/textbuffer.h"

#include <algorithm>
#include <bit>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Calls `found(i)` for every CR and LF in data[from, n), in order. Line
// breaks are what every write is scanned for: 32 characters are tested at
// once and the breaks among them visited by bit, so a line costs a few
// instructions however short it is.
template <typename Found>
void forEachBreak(const char16_t* data, qsizetype from, qsizetype n, Found found) {
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    // One bit per character. Packing saturates every other character to 0
    // or 0xFF, neither of which is a break.
    const auto breaks = [&](qsizetype at) {
        const auto* p = reinterpret_cast<const __m128i*>(data + at);
        const __m128i bytes = _mm_packus_epi16(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
        return unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
    };
    for (; i + 32 <= n; i += 32) {
        for (unsigned mask = breaks(i) | breaks(i + 16) << 16; mask != 0; mask &= mask - 1)
            found(i + std::countr_zero(mask));
    }
#endif
    for (; i < n; ++i) {
        if (data[i] == u'\r' || data[i] == u'\n')
            found(i);
    }
}

qsizetype countPairs(QStringView text) {
    qsizetype pairs = 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] == u'\n' && text[i - 1] == u'\r')
            ++pairs;
    }
    return pairs;
}

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

bool isLineBreak(QChar c) {
    return c == u'\r' || c == u'\n';
}

} // namespace

qint64 TextBuffer::snapped(qint64 pos) const {
    if (splitsPair(pos))
        return pos + 1;
    if (pos > base() && pos < end() && QChar::isLowSurrogate(at(pos).unicode()) &&
        QChar::isHighSurrogate(at(pos - 1).unicode()))
        return pos + 1;
    return pos;
}

qint64 TextBuffer::nextPosition(qint64 pos) const {
    if (pos >= end())
        return end();
    return snapped(pos + 1);
}

qint64 TextBuffer::previousPosition(qint64 pos) const {
    if (pos <= base())
        return base();
    --pos;
    if (pos > base() && (splitsPair(pos) || (QChar::isLowSurrogate(at(pos).unicode()) &&
                                             QChar::isHighSurrogate(at(pos - 1).unicode()))))
        --pos;
    return pos;
}

qint64 TextBuffer::nextWord(qint64 pos) const {
    if (pos >= end())
        return end();
    if (isLineBreak(at(pos)))
        return nextPosition(pos);
    const qint64 start = pos;
    while (pos < end() && isWordCharacter(at(pos)))
        ++pos;
    while (pos < end() && !isLineBreak(at(pos)) && isBlank(at(pos)))
        ++pos;
    return pos == start ? nextPosition(pos) : pos;
}

qint64 TextBuffer::previousWord(qint64 pos) const {
    if (pos <= base())
        return base();
    if (isLineBreak(at(pos - 1)))
        return previousPosition(pos);
    const qint64 start = pos;
    while (pos > base() && !isLineBreak(at(pos - 1)) && isBlank(at(pos - 1)))
        --pos;
    while (pos > base() && isWordCharacter(at(pos - 1)))
        --pos;
    return pos == start ? previousPosition(pos) : pos;
}

std::pair<qint64, qint64> TextBuffer::wordAt(qint64 pos) const {
    const qint64 line = lineAt(pos);
    const qint64 first = lineStart(line);
    const qint64 last = lineContentEnd(line);
    qint64 from = std::min(pos, last);
    qint64 to = from;
    while (from > first && isWordCharacter(at(from - 1)))
        --from;
    while (to < last && isWordCharacter(at(to)))
        ++to;
    if (from == to && to < last)
        to = nextPosition(to);
    return {from, to};
}

qint64 TextBuffer::lineContentEnd(qint64 line) const {
    if (line + 1 >= lineEnd())
        return end();
    const Start next = m_starts[index(line) + 1];
    return startOf(next) - (afterPair(next) ? 2 : 1);
}

std::vector<TextBuffer::Start>::iterator TextBuffer::startAfter(qint64 pos) {
    return std::upper_bound(m_starts.begin(), m_starts.end(), pos,
                            [](qint64 p, Start start) { return p < startOf(start); });
}

std::vector<TextBuffer::Start>::const_iterator TextBuffer::startAfter(qint64 pos) const {
    return std::upper_bound(m_starts.begin(), m_starts.end(), pos,
                            [](qint64 p, Start start) { return p < startOf(start); });
}

qint64 TextBuffer::lineAt(qint64 pos) const {
    return m_linesDropped + qint64(startAfter(pos) - m_starts.begin()) - 1;
}

void TextBuffer::reset(const QString& text) {
    m_text = text;
    m_dropped = 0;
    m_linesDropped = 0;
    m_shownDropped = 0;
    m_starts.assign(1, makeStart(0, false));
    m_pairs = indexFrom(0);
}

void TextBuffer::replaceTail(qint64 pos, QStringView tail) {
    // Text from this buffer's own storage is copied out first: making room
    // for it may move it.
    const QString::DataPointer& d = m_text.data_ptr();
    if (!tail.isEmpty() && d.data() &&
        std::greater_equal<>()(tail.utf16(), d.data() - d.freeSpaceAtBegin()) &&
        std::less<>()(tail.utf16(), d.data() + d.size + d.freeSpaceAtEnd())) {
        replaceTail(pos, tail.toString());
        return;
    }
    const qsizetype keep = qsizetype(std::clamp<qint64>(pos - m_dropped, 0, m_text.size()));
    const qint64 absKeep = m_dropped + keep;
    const QChar* data = m_text.constData();

    // Only the removed part is counted, so an append costs nothing here.
    m_pairs -= countPairs(QStringView(m_text).sliced(keep));
    if (keep > 0 && keep < m_text.size() && data[keep - 1] == u'\r' && data[keep] == u'\n')
        --m_pairs;
    m_starts.erase(startAfter(absKeep), m_starts.end());
    m_text.truncate(keep);

    // A CR at the cut ends a line of its own, or with an LF the tail starts
    // with: it is read again with the tail.
    if (keep > 0 && m_text.at(keep - 1) == u'\r') {
        if (startOf(m_starts.back()) == absKeep)
            m_starts.pop_back();
        const bool pair = !tail.isEmpty() && tail.front() == u'\n';
        m_starts.push_back(makeStart(absKeep + (pair ? 1 : 0), pair));
        if (pair) {
            ++m_pairs;
            appendIndexed(tail, 0); // its LF is indexed already
            return;
        }
    }
    appendIndexed(tail, -1);
}

void TextBuffer::appendIndexed(QStringView tail, qsizetype skip) {
    const qsizetype n = tail.size();
    if (n == 0)
        return;
    QString::DataPointer& d = m_text.data_ptr();
    // Qt's own growth: in place when the front has room, else a larger block.
    d.detachAndGrow(QArrayData::GrowsAtEnd, n, nullptr, nullptr);
    const char16_t* src = tail.utf16();
    const qsizetype at = d.size;
    char16_t* dst = d.data() + at;
    const qint64 absAt = m_dropped + at;

    // The characters are copied and searched for line breaks in one pass
    // while they are still in the cache: a chunk of a flood is read once.
    // `skip` is the LF of a pair just indexed.
    const auto found = [&](qsizetype k) __attribute__((always_inline)) {
        if (k == skip)
            return;
        // Only the tail's own characters decide: a CR before the tail was
        // looked at above, and a CR at its end is a line break of its own
        // until an LF follows in a later write.
        const bool pair = src[k] == u'\r' && k + 1 < n && src[k + 1] == u'\n';
        if (pair) {
            skip = ++k;
            ++m_pairs;
        }
        m_starts.push_back(makeStart(absAt + k + 1, pair));
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // A long tail is written past the cache: it is not read again soon, and
    // the stores then need not fetch the lines they overwrite.
    const bool stream = n >= StreamedLength;
    if (stream) {
        for (; i < n && (reinterpret_cast<quintptr>(dst + i) & 15) != 0; ++i) {
            dst[i] = src[i];
            if (src[i] == u'\r' || src[i] == u'\n')
                found(i);
        }
    }
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    // One bit per character. Packing saturates every other character to 0
    // or 0xFF, neither of which is a break.
    const auto breaks = [&](__m128i a, __m128i b) __attribute__((always_inline)) {
        const __m128i bytes = _mm_packus_epi16(a, b);
        return unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
    };
    for (; i + 32 <= n; i += 32) {
        const auto* from = reinterpret_cast<const __m128i*>(src + i);
        auto* to = reinterpret_cast<__m128i*>(dst + i);
        const __m128i a = _mm_loadu_si128(from);
        const __m128i b = _mm_loadu_si128(from + 1);
        const __m128i c = _mm_loadu_si128(from + 2);
        const __m128i e = _mm_loadu_si128(from + 3);
        if (stream) {
            _mm_stream_si128(to, a);
            _mm_stream_si128(to + 1, b);
            _mm_stream_si128(to + 2, c);
            _mm_stream_si128(to + 3, e);
        } else {
            _mm_storeu_si128(to, a);
            _mm_storeu_si128(to + 1, b);
            _mm_storeu_si128(to + 2, c);
            _mm_storeu_si128(to + 3, e);
        }
        for (unsigned mask = breaks(a, b) | breaks(c, e) << 16; mask != 0; mask &= mask - 1)
            found(i + std::countr_zero(mask));
    }
    if (stream)
        _mm_sfence();
#endif
    for (; i < n; ++i) {
        dst[i] = src[i];
        if (src[i] == u'\r' || src[i] == u'\n')
            found(i);
    }
    d.size += n;
    dst[n] = u'\0';
}

qsizetype TextBuffer::indexFrom(qsizetype from) {
    const auto* data = reinterpret_cast<const char16_t*>(m_text.constData());
    const qsizetype n = m_text.size();
    qsizetype pairs = 0;
    qsizetype skip = -1; // the LF of a pair just indexed
    forEachBreak(data, from, n, [&](qsizetype i) {
        if (i == skip)
            return;
        const bool pair = data[i] == u'\r' && i + 1 < n && data[i + 1] == u'\n';
        if (pair) {
            skip = ++i;
            ++pairs;
        }
        m_starts.push_back(makeStart(m_dropped + i + 1, pair));
    });
    return pairs;
}

TextBuffer::Dropped TextBuffer::dropOldestLines(qsizetype limit) {
    if (m_text.size() <= limit)
        return {};
    const qsizetype target = limit / 4 * 3;
    const qint64 from = end() - target;
    // The cut goes where the first line starts from there on: the index
    // knows every kind of break, so no line is cut however it ends.
    const auto next = std::lower_bound(m_starts.begin() + 1, m_starts.end(), from,
                                       [](Start start, qint64 p) { return startOf(start) < p; });
    qint64 cut = 0;
    if (next != m_starts.end() && startOf(*next) < end()) {
        cut = startOf(*next);
    } else {
        // The newest line alone reaches back past `from`: keep it whole if it
        // fits the budget; a single line longer than that is cut, keeping its
        // end, and never inside a character or a CR LF.
        const qint64 lineStart = startOf(*(startAfter(from) - 1));
        cut = end() - lineStart <= limit ? lineStart : snapped(from);
    }
    if (cut <= m_dropped)
        return {};
    // Lines starting at or before the cut go; a cut inside a line keeps that
    // line's number for its tail. The pairs that go end the lines that go.
    const auto firstKept = startAfter(cut) - 1;
    qsizetype gonePairs = 0;
    for (auto it = m_starts.begin() + 1; it <= firstKept; ++it)
        gonePairs += afterPair(*it) ? 1 : 0;
    const qsizetype characters = qsizetype(cut - m_dropped);
    m_shownDropped += characters - gonePairs;
    m_pairs -= gonePairs;

    const bool splitLine = startOf(*firstKept) != cut;
    *firstKept = makeStart(cut, false);
    m_linesDropped += firstKept - m_starts.begin();
    m_starts.erase(m_starts.begin(), firstKept);

    // Dropping from the front only moves the text's start within its
    // storage; an append that meets the end of the storage moves the kept
    // text back to the start, in place. With room for four budgets that
    // happens once per three budgets' worth of text, not every fourth trim.
    // The room stays bounded, at four times the budget.
    m_text.remove(0, characters);
    if (m_text.capacity() < 4 * limit)
        m_text.reserve(4 * limit);
    m_dropped = cut;
    return {characters, splitLine};
}
