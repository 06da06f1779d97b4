#pragma once

#include "transcript/scriptfontwarmup.h"
#include "transcript/textbuffer.h"

#include <QFont>
#include <QHash>
#include <QString>
#include <QTextLayout>
#include <QVarLengthArray>

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>

class QPaintDevice;

// Which rows each logical line of a transcript wraps into at a given width,
// and the mapping between text positions, rows and x offsets.
//
// Only what is needed is laid out: a line that fits one row is recognised by
// summing its characters' advances, long lines are laid out in slices of
// bounded length (so wrapping costs linear time however long the line), and a
// slice that is not on screen has its height estimated until it is laid out.
// Laid-out slices are cached within a character budget.
class TranscriptLayout {
public:
    // A place on screen: a wrapped row of a logical line (absolute number).
    struct RowPos {
        qint64 line = 0;
        qint64 row = 0;
        auto operator<=>(const RowPos&) const = default;
    };
    // A run of a line laid out at once.
    struct Slice {
        qsizetype start = 0; // offset in the line
        qsizetype length = 0;
        qint64 firstRow = 0; // of the line
        qint64 rows = 1;
        bool anywhere = false; // no blank: wrap anywhere
        bool exact = true;     // rows counted by a layout, not estimated
    };
    struct Place {
        RowPos pos;
        qreal x = 0;
    };

    // Room around the text, as a plain-text edit leaves.
    static constexpr int Margin = 4;
    // Longest run laid out at once. Shaping and wrapping a slice costs about
    // the same per character whatever the line, so long lines wrap in linear time.
    static constexpr qsizetype SliceLength = 1024;
    // A slice this long without a blank wraps anywhere: word wrapping would
    // look for a word end that never comes, once for every row.
    static constexpr qsizetype AnywhereLength = 128;
    // Characters kept laid out: far more than a screen shows.
    static constexpr qsizetype LayoutBudget = 256 * 1024;
    // Lines whose wrapped height is remembered.
    static constexpr std::size_t LineInfoBudget = 2048;
    // Slices up to this long that read the same share one layout: a peer that
    // sends a character at a time makes a line of each, and a screenful of
    // them is laid out anew with every frame otherwise.
    static constexpr qsizetype SharedLength = 64;
    static constexpr qsizetype SharedBudget = 1024;
    static_assert(SharedLength < AnywhereLength, "a shared slice always wraps at words");

    explicit TranscriptLayout(const TextBuffer& buffer);
    ~TranscriptLayout();

    // The font the text is drawn in, and the device it is drawn on (null: the screen).
    void setFont(const QFont& font, QPaintDevice* device = nullptr);
    const QFont& font() const { return m_font; }
    // The width rows wrap at; a change lays everything out again.
    void setWidth(qreal width);
    qreal width() const { return m_width; }
    int rowHeight() const { return m_rowHeight; }

    // Forget what was laid out for lines from `line` on, before `line`, or all.
    void invalidateFrom(qint64 line);
    void invalidateBefore(qint64 line);
    void invalidateAll();

    // Rows of a line (estimated for slices not laid out yet).
    qint64 lineRows(qint64 line) { return lineInfo(line).rows; }
    RowPos lastRow();
    // `rows` rows down (or up, if negative), stopping at the first and last
    // rows; `moved` receives how far it went.
    RowPos advance(RowPos pos, qint64 rows, qint64* moved = nullptr);

    std::pair<qsizetype, Slice> sliceForRow(qint64 line, qint64 row);
    // The slice's layout, made if needed; settles the slice's row count.
    QTextLayout* layoutFor(qint64 line, qsizetype sliceIndex, const Slice& slice);
    // Lays out the slices of `rows` rows from `from`; true if a count changed.
    bool makeExact(RowPos from, qint64 rows);
    // Whether a row count changed since the last call.
    bool takeGeometryChanged() { return std::exchange(m_geometryChanged, false); }

    // Called when a slice of `line` settles to `change` more (or fewer) rows:
    // rows at or below `belowRow` of that line have moved by `change`.
    using RowsChanged = std::function<void(qint64 line, qint64 belowRow, qint64 change)>;
    void setRowsChanged(RowsChanged handler) { m_rowsChanged = std::move(handler); }

    RowPos rowOf(qint64 pos);
    Place placeOf(qint64 pos);
    qint64 positionAt(RowPos pos, qreal x);
    qint64 rowStart(RowPos pos);
    qint64 rowEnd(RowPos pos);

private:
    // Most lines are one slice: held in place, a new line allocates no list.
    using Slices = QVarLengthArray<Slice, 1>;
    struct LineInfo {
        Slices slices;
        qint64 rows = 1;
    };
    using LayoutKey = std::pair<qint64, qsizetype>; // line, slice
    struct CachedLayout {
        std::shared_ptr<QTextLayout> layout;
        qsizetype characters = 0;
    };

    const LineInfo& lineInfo(qint64 line);
    LineInfo measure(qint64 line) const; // its slices, estimated
    void forgetRecent() { m_recent.fill({}); }
    std::pair<qsizetype, Slice> sliceForColumn(qint64 line, qsizetype column);
    bool fitsOneRow(QStringView text) const;
    const std::array<qreal, 256>& advances() const;
    // Estimates: the sum of the characters' advances, in 1/64 pixel so that
    // summing a long line is integer work, and the rows that width fills.
    qint64 advanceOf(char16_t c) const {
        return c < m_estimate.size() ? m_estimate[c] : m_averageEstimate;
    }
    qint64 widthOf(QStringView text) const;
    qint64 rowsFor(qint64 width) const;
    void settleRows(qint64 line, qsizetype sliceIndex, qint64 rows);
    std::shared_ptr<QTextLayout> makeLayout(const QString& text, bool anywhere) const;
    std::shared_ptr<QTextLayout> layoutOf(QStringView text, bool anywhere);

    const TextBuffer& m_buffer;
    QFont m_font;
    QPaintDevice* m_device = nullptr;
    qreal m_width = 1;
    int m_rowHeight = 1;
    // Of each Latin-1 character, measured when first needed: measuring all
    // of them takes longer than building the rest of the window, and an
    // empty transcript needs none.
    mutable std::array<qreal, 256> m_advance{};
    mutable std::array<qint32, 256> m_estimate{}; // the same in 1/64 pixel
    mutable bool m_advanceMeasured = false;
    qint32 m_averageEstimate = 64;

    std::map<qint64, LineInfo> m_lineInfo;
    // The lines looked up last, in a slot by line number: a write at the end
    // looks up the screenful of lines above it, in the map's deepest nodes.
    struct Recent {
        qint64 line = -1;
        const LineInfo* info = nullptr;
    };
    static constexpr std::size_t RecentSlots = 64;
    std::array<Recent, RecentSlots> m_recent{};
    std::map<LayoutKey, CachedLayout> m_layouts;
    qsizetype m_layoutCharacters = 0;
    QHash<QString, std::shared_ptr<QTextLayout>> m_shared; // short slices, by their text
    bool m_geometryChanged = false;
    RowsChanged m_rowsChanged;
    ScriptFontWarmup m_warmup;
};
