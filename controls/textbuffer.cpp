#include "controls/textbuffer.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The first CR or LF in data[from, n), or n. Line breaks are what every write
// is scanned for, so eight or sixteen characters are compared at once.
qsizetype nextBreak(const char16_t* data, qsizetype from, qsizetype n) {
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(u'\r');
    const __m128i lf = _mm_set1_epi16(u'\n');
    const auto breaks = [&](qsizetype at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        return unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf))));
    };
    for (; i + 16 <= n; i += 16) {
        const unsigned mask = breaks(i) | breaks(i + 8) << 16;
        if (mask != 0)
            return i + std::countr_zero(mask) / 2;
    }
    if (i + 8 <= n) {
        if (const unsigned mask = breaks(i))
            return i + std::countr_zero(mask) / 2;
        i += 8;
    }
#endif
    for (; i < n; ++i) {
        if (data[i] == u'\r' || data[i] == u'\n')
            return i;
    }
    return n;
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
    qsizetype scanFrom = keep;
    if (keep > 0 && m_text.at(keep - 1) == u'\r') {
        if (startOf(m_starts.back()) == absKeep)
            m_starts.pop_back();
        scanFrom = keep - 1;
    }
    m_text.append(tail);
    m_pairs += indexFrom(scanFrom);
}

qsizetype TextBuffer::indexFrom(qsizetype from) {
    const auto* data = reinterpret_cast<const char16_t*>(m_text.constData());
    const qsizetype n = m_text.size();
    qsizetype pairs = 0;
    for (qsizetype i = nextBreak(data, from, n); i < n; i = nextBreak(data, i + 1, n)) {
        const bool pair = data[i] == u'\r' && i + 1 < n && data[i + 1] == u'\n';
        if (pair) {
            ++i;
            ++pairs;
        }
        m_starts.push_back(makeStart(m_dropped + i + 1, pair));
    }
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

    m_text.remove(0, characters);
    m_dropped = cut;
    return {characters, splitLine};
}
