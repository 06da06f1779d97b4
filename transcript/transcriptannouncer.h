#pragma once

#include "transcript/textbuffer.h"

#include <QString>

#include <algorithm>
#include <limits>

class QObject;

// Tells assistive technology how a transcript's text changed, once per frame
// and in events of bounded size, however fast the text grows.
//
// Between two announcements the transcript tells what it is about to do:
// replace the tail from a position, drop old lines from the front, replace
// the whole text. announce() then sends at most one removal at the front (a
// trim), one removal at the tail (text a write replaced, or all of it) and
// one insertion at the end. An insertion carries the last lines of what was
// added, at their true offset, and a removal the start of what went: at most
// ExcerptLength characters each, where a flood would otherwise put megabytes
// on the bus with every write.
//
// While no assistive technology listens, every call costs next to nothing.
class TranscriptAnnouncer {
public:
    // About 25 lines of a chat: what a screen reader reads out of a change.
    static constexpr qsizetype ExcerptLength = 2048;

    TranscriptAnnouncer(const TextBuffer& buffer, QObject* source);

    // Everything from `pos` on is about to be replaced.
    void willReplace(qint64 pos);
    // Old lines are about to be dropped from the front; then `characters` went.
    void willDrop();
    void dropped(qint64 characters);
    // The whole text is about to be replaced (positions start again at 0).
    void willReset();

    // Whether anything waits to be announced.
    bool pending() const { return m_changed; }
    // Sends what changed since the last call, and forgets it.
    void announce();

private:
    // Where the announced text still stands unchanged in the buffer ends.
    qint64 keptEnd() const { return std::min(m_tailFrom, m_end); }
    void forget();

    const TextBuffer& m_buffer;
    QObject* m_source;

    // The text as last announced, in the buffer's positions.
    qint64 m_base = 0;
    qint64 m_end = 0;
    bool m_changed = false;

    // Since then: the announced text from m_tailFrom on was replaced, and
    // from the front some of it was dropped; the starts of both, kept here.
    // After a reset all of it went, and m_tailGone holds its start.
    qint64 m_tailFrom = std::numeric_limits<qint64>::max();
    QString m_tailGone;
    QString m_frontGone;
    bool m_reset = false;
};
