#include "controls/textbuffer.h"

#include <algorithm>

namespace {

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
    const qint64 next = m_starts[index(line) + 1];
    if (at(next - 1) == u'\n' && next - 2 >= lineStart(line) && at(next - 2) == u'\r')
        return next - 2;
    return next - 1;
}

qint64 TextBuffer::lineAt(qint64 pos) const {
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), pos);
    return m_linesDropped + qint64(it - m_starts.begin()) - 1;
}

void TextBuffer::reset(const QString& text) {
    m_text = text;
    m_dropped = 0;
    m_linesDropped = 0;
    m_shownDropped = 0;
    m_starts.assign(1, 0);
    m_pairs = indexFrom(0);
}

void TextBuffer::replaceTail(qint64 pos, QStringView tail) {
    const qsizetype keep = qsizetype(std::clamp<qint64>(pos - m_dropped, 0, m_text.size()));
    const qint64 absKeep = m_dropped + keep;

    // Only the removed part is counted, so an append costs nothing here.
    m_pairs -= countPairs(QStringView(m_text).sliced(keep));
    if (keep > 0 && keep < m_text.size() && m_text[keep - 1] == u'\r' && m_text[keep] == u'\n')
        --m_pairs;
    m_starts.erase(std::upper_bound(m_starts.begin(), m_starts.end(), absKeep), m_starts.end());
    m_text.truncate(keep);

    // A CR at the cut ends a line of its own, or with an LF the tail starts
    // with: it is read again with the tail.
    qsizetype scanFrom = keep;
    if (keep > 0 && m_text[keep - 1] == u'\r') {
        if (m_starts.back() == absKeep)
            m_starts.pop_back();
        scanFrom = keep - 1;
    }
    m_text.append(tail);
    m_pairs += indexFrom(scanFrom);
}

qsizetype TextBuffer::indexFrom(qsizetype from) {
    const QChar* data = m_text.constData();
    const qsizetype n = m_text.size();
    qsizetype pairs = 0;
    for (qsizetype i = from; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c > u'\r')
            continue;
        if (c == u'\n') {
            m_starts.push_back(m_dropped + i + 1);
        } else if (c == u'\r') {
            if (i + 1 < n && data[i + 1] == u'\n') {
                ++i;
                ++pairs;
            }
            m_starts.push_back(m_dropped + i + 1);
        }
    }
    return pairs;
}

TextBuffer::Dropped TextBuffer::dropOldestLines(qsizetype limit) {
    if (m_text.size() <= limit)
        return {};
    const qsizetype target = limit / 4 * 3;
    const qsizetype from = m_text.size() - target;
    qsizetype cut = m_text.indexOf(u'\n', from - 1) + 1;
    if (cut == 0 || cut == m_text.size()) {
        // The newest line alone reaches back past `from`: keep it whole if it
        // fits the budget; a single line longer than that is cut, keeping its end.
        const qsizetype lineStart = m_text.lastIndexOf(u'\n', from - 1) + 1;
        cut = m_text.size() - lineStart <= limit ? lineStart : from;
        if (cut == from && QChar::isLowSurrogate(m_text[cut].unicode()) &&
            QChar::isHighSurrogate(m_text[cut - 1].unicode()))
            ++cut; // never leave half a character behind
    }
    if (cut == 0)
        return {};
    const qint64 newBase = m_dropped + cut;
    // Lines starting at or before the cut go; a cut inside a line keeps that
    // line's number for its tail.
    auto firstKept = std::upper_bound(m_starts.begin(), m_starts.end(), newBase) - 1;

    // The cut never splits a CR LF: it follows an LF, or no LF comes after
    // it. The pairs that go end the lines that go.
    qsizetype gonePairs = 0;
    for (auto it = m_starts.begin() + 1; it <= firstKept; ++it) {
        const qsizetype end = qsizetype(*it - m_dropped);
        if (end >= 2 && m_text[end - 1] == u'\n' && m_text[end - 2] == u'\r')
            ++gonePairs;
    }
    m_shownDropped += cut - gonePairs;
    m_pairs -= gonePairs;

    const bool splitLine = *firstKept != newBase;
    *firstKept = newBase;
    m_linesDropped += firstKept - m_starts.begin();
    m_starts.erase(m_starts.begin(), firstKept);

    m_text.remove(0, cut);
    m_dropped = newBase;
    return {cut, splitLine};
}
