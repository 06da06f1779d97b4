#pragma once

// What the transcript's layout (transcriptlayout.cpp) and the rest of the
// view (transcript.cpp) share.

#include <QChar>
#include <QTextLayout>

#include <algorithm>
#include <cstddef>

namespace transcriptlayout {

// Room around the text, as a plain-text edit leaves.
constexpr int Margin = 4;
// Longest run laid out at once. Shaping and wrapping a slice costs about the
// same per character whatever the line, so long lines wrap in linear time.
constexpr qsizetype SliceLength = 1024;
// A slice this long without a blank wraps anywhere: word wrapping would look
// for a word end that never comes, once for every row.
constexpr qsizetype AnywhereLength = 128;
// Characters kept laid out: far more than a screen shows.
constexpr qsizetype LayoutBudget = 256 * 1024;
// Lines whose wrapped height is remembered.
constexpr std::size_t LineInfoBudget = 2048;

inline bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c.isSpace();
}

// A row of a slice's layout; a row counted from an estimate may be past the
// last one the layout has.
inline QTextLine rowOfLayout(QTextLayout* layout, qint64 row) {
    return layout->lineAt(int(std::clamp<qint64>(row, 0, layout->lineCount() - 1)));
}

} // namespace transcriptlayout
