#include "transcript/textbuffer.h"

#include <algorithm>
#include <bit>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The index after the last CR or LF in s[0, n), or 0; eight characters are
// looked at at once.
qsizetype afterLastBreak(const char16_t* s, qsizetype n) {
    qsizetype i = n;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16('\r');
    const __m128i lf = _mm_set1_epi16('\n');
    for (; i >= 8; i -= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 8));
        const unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf))));
        if (mask != 0)
            return i - 8 + (31 - std::countl_zero(mask)) / 2 + 1;
    }
#endif
    for (; i > 0; --i) {
        if (s[i - 1] == u'\r' || s[i - 1] == u'\n')
            return i;
    }
    return 0;
}

// The index of the first CR or LF in s[0, n), or n.
qsizetype firstBreak(const char16_t* s, qsizetype n) {
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16('\r');
    const __m128i lf = _mm_set1_epi16('\n');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf))));
        if (mask != 0)
            return i + std::countr_zero(mask) / 2;
    }
#endif
    for (; i < n; ++i) {
        if (s[i] == u'\r' || s[i] == u'\n')
            return i;
    }
    return n;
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

qint64 TextBuffer::lineAt(qint64 pos) const {
    return m_linesDropped + qint64(startAfter(pos)) - 1;
}

TextBuffer::TextBuffer(qsizetype blockUnits)
    : m_blockUnits(std::max<qsizetype>(blockUnits, 2)) {
    m_starts.push_back(makeStart(0, false));
}

TextBuffer::~TextBuffer() = default;

const TextBuffer::Block& TextBuffer::blockAt(qint64 pos) const {
    // Most reads are of the newest text, in the last block.
    if (pos >= m_blocks.back().first)
        return m_blocks.back();
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), pos,
                                        [](qint64 p, const Block& b) { return p < b.first; });
    return *(after - 1);
}

QStringView TextBuffer::view(qint64 from, qint64 to) const {
    if (from >= to)
        return {};
    const Block& b = blockAt(from);
    Q_ASSERT(to <= b.end());
    return QStringView(b.data.get() + (from - b.first), to - from);
}

QString TextBuffer::text(qint64 from, qint64 to) const {
    from = std::max(from, base());
    to = std::min(to, end());
    QString out;
    if (from >= to)
        return out;
    out.reserve(qsizetype(to - from));
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), from,
                                        [](qint64 p, const Block& b) { return p < b.first; });
    for (auto b = after - 1; b != m_blocks.end() && b->first < to; ++b) {
        const qint64 a = std::max(from, b->first + b->begin);
        const qint64 z = std::min(to, b->end());
        if (a < z)
            out.append(QStringView(b->data.get() + (a - b->first), z - a));
    }
    return out;
}

void TextBuffer::recycle(Block&& block) {
    // Spares up to a third of the blocks in use: about what a trim drops,
    // and what the text that follows it fills again.
    if (block.capacity == m_blockUnits &&
        qsizetype(m_spare.size()) <= qsizetype(m_blocks.size()) / 3)
        m_spare.push_back(std::move(block.data));
}

void TextBuffer::reset(const QString& text) {
    while (!m_blocks.empty()) {
        recycle(std::move(m_blocks.back()));
        m_blocks.pop_back();
    }
    m_dropped = 0;
    m_end = 0;
    m_linesDropped = 0;
    m_shownDropped = 0;
    m_pairs = 0;
    m_starts.assign(makeStart(0, false));
    appendIndexed(text, -1);
}

void TextBuffer::replaceTail(qint64 pos, QStringView tail) {
    // Text from this buffer's own storage is copied out first: the cut may
    // free the block it lies in.
    for (const Block& b : m_blocks) {
        if (!tail.isEmpty() && std::greater_equal<>()(tail.utf16(), b.data.get()) &&
            std::less<>()(tail.utf16(), b.data.get() + b.capacity)) {
            replaceTail(pos, tail.toString());
            return;
        }
    }
    const qint64 absKeep = std::clamp(pos, base(), end());

    // The pairs that go are those whose lines' successors start after the cut
    // (a pair the cut parts included); only the removed part is counted, so
    // an append costs nothing here.
    while (startOf(m_starts.back()) > absKeep) {
        m_pairs -= afterPair(m_starts.back()) ? 1 : 0;
        m_starts.pop_back();
    }
    while (!m_blocks.empty() && m_blocks.back().first + m_blocks.back().begin >= absKeep &&
           absKeep < m_end) {
        recycle(std::move(m_blocks.back()));
        m_blocks.pop_back();
    }
    if (!m_blocks.empty() && absKeep < m_end)
        m_blocks.back().size = qsizetype(absKeep - m_blocks.back().first);
    m_end = absKeep;

    // A CR at the cut ends a line of its own, or with an LF the tail starts
    // with: it is read again with the tail.
    if (absKeep > base() && at(absKeep - 1) == u'\r') {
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

void TextBuffer::startBlock(QStringView rest) {
    // The unfinished last line: from its start (or the kept part of it) to
    // the end. Its start may lie past the end while the LF of a pair is
    // still to be written.
    const qint64 lineStart = std::clamp(startOf(m_starts.back()), base(), m_end);
    const qsizetype lineLength = qsizetype(m_end - lineStart);
    qsizetype needed = lineLength + rest.size();
    if (needed > m_blockUnits) {
        // Up to the line's end, if it ends in `rest`; a line still open may
        // grow on, so it gets room to.
        const qsizetype stop = firstBreak(rest.utf16(), rest.size());
        needed = stop == rest.size() ? needed + needed / 2
                                     : std::max(m_blockUnits, lineLength + stop + 2);
    }
    Block block;
    block.capacity = std::max(needed, m_blockUnits);
    if (block.capacity == m_blockUnits && !m_spare.empty()) {
        block.data = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        block.data.reset(new char16_t[std::size_t(block.capacity)]);
    }
    block.first = lineStart;
    if (lineLength > 0) {
        Block& last = m_blocks.back();
        std::copy_n(last.data.get() + (lineStart - last.first), lineLength, block.data.get());
        block.size = lineLength;
        last.size = qsizetype(lineStart - last.first);
        if (last.size <= last.begin) {
            recycle(std::move(last));
            m_blocks.pop_back();
        }
    }
    m_blocks.push_back(std::move(block));
}

void TextBuffer::appendIndexed(QStringView tail, qsizetype skip) {
    const qsizetype n = tail.size();
    const qint64 tailAt = m_end; // the position of tail[0]
    qsizetype done = 0;
    while (done < n) {
        const qsizetype room =
            m_blocks.empty() ? 0 : m_blocks.back().capacity - m_blocks.back().size;
        if (n - done <= room) {
            copyIndexed(tail, done, n, tailAt, skip);
            return;
        }
        // What fits, up to its last line break, stays in this block; the
        // line after it starts the next.
        const qsizetype fit = done + afterLastBreak(tail.utf16() + done, room);
        if (fit > done) {
            copyIndexed(tail, done, fit, tailAt, skip);
            done = fit;
        }
        startBlock(tail.sliced(done));
    }
}

void TextBuffer::copyIndexed(QStringView tail, qsizetype from, qsizetype to, qint64 tailAt,
                             qsizetype& skip) {
    Block& block = m_blocks.back();
    const qsizetype n = tail.size();
    const char16_t* src = tail.utf16();
    // tail[k] goes to out[k + shift].
    char16_t* const out = block.data.get();
    const qsizetype shift = qsizetype(tailAt - block.first);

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
        m_starts.push_back(makeStart(tailAt + k + 1, pair));
    };
    qsizetype i = from;
#if defined(__SSE2__)
    // A long tail is written past the cache: it is not read again soon, and
    // the stores then need not fetch the lines they overwrite.
    const bool stream = to - from >= StreamedLength;
    if (stream) {
        for (; i < to && (reinterpret_cast<quintptr>(out + (i + shift)) & 15) != 0; ++i) {
            out[i + shift] = src[i];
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
    for (; i + 32 <= to; i += 32) {
        const auto* in = reinterpret_cast<const __m128i*>(src + i);
        auto* into = reinterpret_cast<__m128i*>(out + (i + shift));
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        const __m128i e = _mm_loadu_si128(in + 3);
        if (stream) {
            _mm_stream_si128(into, a);
            _mm_stream_si128(into + 1, b);
            _mm_stream_si128(into + 2, c);
            _mm_stream_si128(into + 3, e);
        } else {
            _mm_storeu_si128(into, a);
            _mm_storeu_si128(into + 1, b);
            _mm_storeu_si128(into + 2, c);
            _mm_storeu_si128(into + 3, e);
        }
        for (unsigned mask = breaks(a, b) | breaks(c, e) << 16; mask != 0; mask &= mask - 1)
            found(i + std::countr_zero(mask));
    }
    if (stream)
        _mm_sfence();
#endif
    for (; i < to; ++i) {
        out[i + shift] = src[i];
        if (src[i] == u'\r' || src[i] == u'\n')
            found(i);
    }
    block.size += to - from;
    m_end += to - from;
}

TextBuffer::Dropped TextBuffer::dropOldestLines(qsizetype limit) {
    if (size() <= limit)
        return {};
    const qsizetype target = limit / 4 * 3;
    const qint64 from = end() - target;
    // The cut goes where the first line starts from there on: the index
    // knows every kind of break, so no line is cut however it ends.
    const qsizetype next = startAfter(from - 1, 1);
    qint64 cut = 0;
    if (next < m_starts.size() && startOf(m_starts[next]) < end()) {
        cut = startOf(m_starts[next]);
    } else {
        // The newest line alone reaches back past `from`: keep it whole if it
        // fits the budget; a single line longer than that is cut, keeping its
        // end, and never inside a character or a CR LF.
        const qint64 lineStart = startOf(m_starts[startAfter(from) - 1]);
        cut = end() - lineStart <= limit ? lineStart : snapped(from);
    }
    if (cut <= m_dropped)
        return {};
    // Lines starting at or before the cut go; a cut inside a line keeps that
    // line's number for its tail. The pairs that go end the lines that go.
    const qsizetype firstKept = startAfter(cut) - 1;
    qsizetype gonePairs = 0;
    for (qsizetype i = 1; i <= firstKept; ++i)
        gonePairs += afterPair(m_starts[i]) ? 1 : 0;
    const qsizetype characters = qsizetype(cut - m_dropped);
    m_shownDropped += characters - gonePairs;
    m_pairs -= gonePairs;

    const bool splitLine = startOf(m_starts[firstKept]) != cut;
    m_starts[firstKept] = makeStart(cut, false);
    m_linesDropped += firstKept;
    m_starts.dropFront(firstKept);

    // Whole blocks go; in the first kept one only where its text begins
    // moves.
    while (!m_blocks.empty() && m_blocks.front().end() <= cut) {
        Block gone = std::move(m_blocks.front());
        m_blocks.pop_front();
        recycle(std::move(gone));
    }
    if (!m_blocks.empty())
        m_blocks.front().begin = qsizetype(cut - m_blocks.front().first);
    m_dropped = cut;
    return {characters, splitLine};
}
