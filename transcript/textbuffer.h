#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

// A character a row may wrap after, or a word move skips.
inline bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c.isSpace();
}

// A transcript's characters, stored once, with the start of every line.
// A line ends at CR LF, at a lone CR or at a lone LF; the text after the last
// break is the last line (empty when the text ends with a break).
//
// Positions and line numbers are absolute: they count everything stored since
// the last reset(), so they stay valid while old lines are dropped from the
// front. Only a tail replacement and a front drop change the text, and each
// costs the length of what it adds or drops, never the length of the rest.
class TextBuffer {
public:
    TextBuffer() { m_starts.push_back(0); }

    const QString& text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }

    qint64 base() const { return m_dropped; } // position of text()[0]
    qint64 end() const { return m_dropped + m_text.size(); }
    QChar at(qint64 pos) const { return m_text.at(pos - m_dropped); }
    QStringView view(qint64 from, qint64 to) const {
        return QStringView(m_text).sliced(from - m_dropped, to - from);
    }

    // Shown characters: one per line break, whatever its kind.
    qint64 shownBase() const { return m_shownDropped; }
    qint64 shownEnd() const { return m_shownDropped + m_text.size() - m_pairs; }

    qint64 firstLine() const { return m_linesDropped; }
    qint64 lineEnd() const { return m_linesDropped + qint64(m_starts.size()); } // one past the last
    qint64 lastLine() const { return lineEnd() - 1; }
    qint64 lineStart(qint64 line) const { return startOf(m_starts[index(line)]); }
    qint64 lineContentEnd(qint64 line) const; // where its break begins
    qint64 lineAt(qint64 pos) const;          // the line holding pos
    QStringView lineText(qint64 line) const { return view(lineStart(line), lineContentEnd(line)); }

    // Inside a CR LF pair: between its CR and its LF.
    bool splitsPair(qint64 pos) const {
        return pos > base() && pos < end() && at(pos - 1) == u'\r' && at(pos) == u'\n';
    }

    // Caret positions: never between a CR and its LF, nor inside a surrogate
    // pair. snapped() moves such a position on past the pair.
    qint64 snapped(qint64 pos) const;
    qint64 nextPosition(qint64 pos) const;
    qint64 previousPosition(qint64 pos) const;
    // Word moves stop at line breaks, as in a text box.
    qint64 nextWord(qint64 pos) const;
    qint64 previousWord(qint64 pos) const;
    // The word around pos, within its line: [first, second). A position on
    // no word gives the one character there.
    std::pair<qint64, qint64> wordAt(qint64 pos) const;

    void reset(const QString& text);
    // Everything from `pos` on is replaced by `tail`.
    void replaceTail(qint64 pos, QStringView tail);

    struct Dropped {
        qint64 characters = 0;
        bool splitLine = false; // the new first line is the tail of a longer one
    };
    // Past `limit` characters, drops oldest whole lines down to three quarters
    // of it, so that trimming is rare and its cost amortised. A single line
    // longer than that is cut.
    Dropped dropOldestLines(qsizetype limit);

private:
    // An entry of the line index: a line's absolute start, shifted left by
    // one, with the low bit set when the break before it is a CR LF. A trim
    // counts the pairs it drops from the index alone, without reading the
    // old text again.
    using Start = qint64;
    static qint64 startOf(Start start) { return start >> 1; }
    static bool afterPair(Start start) { return start & 1; }
    static Start makeStart(qint64 pos, bool pair) { return pos << 1 | Start(pair); }
    // The first entry that starts after `pos`.
    std::vector<Start>::iterator startAfter(qint64 pos);
    std::vector<Start>::const_iterator startAfter(qint64 pos) const;

    std::size_t index(qint64 line) const { return std::size_t(line - m_linesDropped); }
    // Adds the line starts found in text()[from..]; returns the CR LF pairs.
    qsizetype indexFrom(qsizetype from);
    // Appends `tail` and indexes the line starts in it, but for a break at
    // `skip` (an index into tail, or -1).
    void appendIndexed(QStringView tail, qsizetype skip);
    // From this length on, appended text bypasses the cache.
    static constexpr qsizetype StreamedLength = 16 * 1024;

    QString m_text;
    std::vector<Start> m_starts; // each kept line
    qint64 m_dropped = 0;
    qint64 m_linesDropped = 0;
    qint64 m_shownDropped = 0;
    qsizetype m_pairs = 0; // CR LF pairs in m_text
};
