#include "guiutil/textboundaries.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace textboundaries {

namespace {

struct Span {
    qsizetype start = -1;
    qsizetype end = -1;
    bool valid() const { return start >= 0 && end > start; }
};

// The end of the line break that follows `from`, or the end of the text.
qsizetype lineEndAfter(QStringView text, qsizetype from) {
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == u'\n')
            return i + 1;
        if (text[i] == u'\r')
            return (i + 1 < text.size() && text[i + 1] == u'\n') ? i + 2 : i + 1;
    }
    return text.size();
}

// The line holding position `pos` (0 <= pos < size).
Span lineAt(QStringView text, qsizetype pos) {
    qsizetype start = pos;
    while (start > 0) {
        const QChar before = text[start - 1];
        // Between a CR and its LF is inside the line break, not after it.
        if (before == u'\n' || (before == u'\r' && !(start == pos && text[pos] == u'\n')))
            break;
        --start;
    }
    return {start, lineEndAfter(text, start)};
}

QTextBoundaryFinder::BoundaryType finderType(QAccessible::TextBoundaryType boundary) {
    switch (boundary) {
    case QAccessible::WordBoundary:
        return QTextBoundaryFinder::Word;
    case QAccessible::SentenceBoundary:
        return QTextBoundaryFinder::Sentence;
    default:
        return QTextBoundaryFinder::Grapheme;
    }
}

// The piece of the region holding `pos` (0 <= pos < size).
Span spanAt(QStringView text, qsizetype pos, QAccessible::TextBoundaryType boundary) {
    switch (boundary) {
    case QAccessible::NoBoundary:
        return {0, text.size()};
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        return lineAt(text, pos);
    default:
        break;
    }
    QTextBoundaryFinder finder(finderType(boundary), text.data(), int(text.size()));
    finder.setPosition(int(pos));
    qsizetype start = pos;
    if (!finder.isAtBoundary()) {
        const int previous = finder.toPreviousBoundary();
        start = previous < 0 ? 0 : previous;
    }
    finder.setPosition(int(pos));
    const int next = finder.toNextBoundary();
    const qsizetype end = next < 0 ? text.size() : next;
    return {start, std::max(end, pos + 1)};
}

int toInt(qsizetype value) {
    return int(std::clamp<qsizetype>(value, INT_MIN, INT_MAX));
}

} // namespace

QString piece(QStringView text, qsizetype regionStart, qsizetype offset,
              QAccessible::TextBoundaryType boundary, Where where, int* startOffset,
              int* endOffset) {
    *startOffset = *endOffset = -1;
    const qsizetype pos = offset - regionStart;
    if (pos < 0 || pos > text.size() || text.isEmpty())
        return {};
    // At the end no character follows, but the word, line and so on that
    // ends there is the one at the end.
    Span span;
    if (pos < text.size())
        span = spanAt(text, pos, boundary);
    else if (boundary == QAccessible::CharBoundary)
        span = {pos, pos};
    else
        span = spanAt(text, pos - 1, boundary);
    if (where == Where::Before)
        span = span.start > 0 ? spanAt(text, span.start - 1, boundary) : Span{};
    else if (where == Where::After)
        span = span.end < text.size() ? spanAt(text, span.end, boundary) : Span{};
    if (span.start == text.size()) {
        *startOffset = *endOffset = toInt(offset);
        return {};
    }
    if (!span.valid())
        return {};
    *startOffset = toInt(regionStart + span.start);
    *endOffset = toInt(regionStart + span.end);
    return text.sliced(span.start, span.end - span.start).toString();
}

QString forReading(QStringView text) {
    QString shown = text.toString();
    shown.replace(QChar(u'\0'), QChar(u'\u2400'));
    return shown;
}

} // namespace textboundaries
