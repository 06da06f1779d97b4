#pragma once

#include "guiutil/textboundaries.h"

#include <QAccessible>
#include <QString>

// What a text interface answers alike for every plain, unformatted text:
// one run without attributes, and the boundary queries with the offsets a
// screen reader may use (-2 for the caret, -1 for the end) made plain before
// the control's piece() is asked.
class PlainTextInterface : public QAccessibleTextInterface {
public:
    QString attributes(int /*offset*/, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override {
        return piece(plain(offset), boundary, textboundaries::Where::Before, startOffset,
                     endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override {
        return piece(plain(offset), boundary, textboundaries::Where::At, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override {
        return piece(plain(offset), boundary, textboundaries::Where::After, startOffset, endOffset);
    }

protected:
    // The piece of the text by `boundary` at, before or after `offset` (0 to
    // characterCount() for a real offset), as textboundaries::piece() gives it.
    virtual QString piece(int offset, QAccessible::TextBoundaryType boundary,
                          textboundaries::Where where, int* startOffset, int* endOffset) const = 0;

private:
    int plain(int offset) const {
        if (offset == -2)
            return cursorPosition();
        if (offset == -1)
            return characterCount();
        return offset;
    }
};
