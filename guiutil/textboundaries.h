#pragma once

#include <QAccessible>
#include <QString>
#include <QStringView>

// Answers a text interface's boundary queries (the text at, before or after
// an offset, by character, word, sentence, line or paragraph) for a piece of
// text, with every offset the caller may be asked for: the end of the text
// and beyond it included. Qt's own answer spins for ever on a word or
// sentence at the end of the text, which screen readers ask for on every
// word move.
//
// `text` is the region the pieces are sought in, starting at offset
// `regionStart` of the whole text; `offset` is in the whole text's terms, and
// so are the returned start and end. A query that names no piece (before the
// first, after the last, an offset outside the region) gives the empty text
// and -1 for both. Lines and paragraphs end after their line break.
namespace textboundaries {

enum class Where { At, Before, After };

QString piece(QStringView text, qsizetype regionStart, qsizetype offset,
              QAccessible::TextBoundaryType boundary, Where where, int* startOffset,
              int* endOffset);

// What assistive technology is given for a text that a peer sent: the same
// characters at the same offsets, with a NUL (which would end the text for
// a reader in C) shown as U+2400 SYMBOL FOR NULL.
QString forReading(QStringView text);

} // namespace textboundaries
