#include "transcript/transcriptannouncer.h"

#include "guiutil/textboundaries.h"

#include <QAccessible>

#include <algorithm>
#include <climits>

namespace {

int toInt(qint64 value) {
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

} // namespace

TranscriptAnnouncer::TranscriptAnnouncer(const TextBuffer& buffer, QObject* source)
    : m_buffer(buffer)
    , m_source(source) {}

void TranscriptAnnouncer::willReplace(qint64 pos) {
    m_changed = true;
    if (!QAccessible::isActive())
        return;
    const qint64 kept = keptEnd();
    if (pos < kept) {
        // Announced text from here on goes: keep how it began.
        QString gone = m_buffer.text(pos, std::min(kept, pos + ExcerptLength));
        gone +=
            QStringView(m_tailGone).first(std::min(m_tailGone.size(), ExcerptLength - gone.size()));
        m_tailGone = gone;
    }
    m_tailFrom = std::min(m_tailFrom, pos);
}

void TranscriptAnnouncer::willDrop() {
    m_changed = true;
    if (!QAccessible::isActive() || !m_frontGone.isEmpty())
        return; // the start of what went from the front is kept already
    const qint64 base = m_buffer.base();
    if (base == m_base && base < keptEnd())
        m_frontGone = m_buffer.text(base, std::min(keptEnd(), base + ExcerptLength));
}

void TranscriptAnnouncer::dropped(qint64 characters) {
    if (m_buffer.base() - characters == m_base && m_frontGone.size() > characters)
        m_frontGone.truncate(qsizetype(characters));
}

void TranscriptAnnouncer::willReset() {
    m_changed = true;
    if (QAccessible::isActive() && !m_reset) {
        // All the announced text goes; its start is what went from the
        // front, or else what is still there, or else what a write replaced.
        QString gone = m_frontGone;
        const qint64 from = std::max(m_buffer.base(), m_base);
        if (from < keptEnd())
            gone += m_buffer.text(from, std::min(keptEnd(), from + ExcerptLength));
        gone += m_tailGone;
        gone.truncate(ExcerptLength);
        m_tailGone = gone;
        m_reset = true;
    }
    // Positions start again: nothing of the new text is announced yet.
    m_base = m_end = 0;
    m_tailFrom = std::numeric_limits<qint64>::max();
    m_frontGone.clear();
}

void TranscriptAnnouncer::announce() {
    if (!m_changed)
        return;
    if (!QAccessible::isActive()) {
        forget();
        return;
    }
    const qint64 base = m_buffer.base();
    const qint64 end = m_buffer.end();
    if (m_reset) {
        if (!m_tailGone.isEmpty()) {
            QAccessibleTextRemoveEvent removed(m_source, 0, textboundaries::forReading(m_tailGone));
            QAccessible::updateAccessibility(&removed);
        }
    } else {
        // The announced text still there runs from `front` to `kept`: before
        // it went a trim, after it what writes replaced.
        const qint64 kept = keptEnd();
        const qint64 front = std::clamp(base, m_base, kept);
        if (front > m_base && !m_frontGone.isEmpty()) {
            QAccessibleTextRemoveEvent trimmed(m_source, 0,
                                               textboundaries::forReading(m_frontGone));
            QAccessible::updateAccessibility(&trimmed);
        }
        if (kept < m_end && !m_tailGone.isEmpty()) {
            QAccessibleTextRemoveEvent replaced(m_source, toInt(kept - front),
                                                textboundaries::forReading(m_tailGone));
            QAccessible::updateAccessibility(&replaced);
        }
    }

    // What is new runs from `from` to the end; of a long run, its last lines.
    qint64 from = m_reset ? base : std::max(keptEnd(), base);
    if (end - from > ExcerptLength) {
        from = end - ExcerptLength;
        const qint64 line = m_buffer.lineAt(from);
        if (m_buffer.lineStart(line) < from && line + 1 < m_buffer.lineEnd() &&
            m_buffer.lineStart(line + 1) < end)
            from = m_buffer.lineStart(line + 1);
        else
            from = m_buffer.snapped(from);
    }
    if (from < end) {
        QAccessibleTextInsertEvent inserted(m_source, toInt(from - base),
                                            textboundaries::forReading(m_buffer.text(from, end)));
        QAccessible::updateAccessibility(&inserted);
    }
    forget();
}

void TranscriptAnnouncer::forget() {
    m_base = m_buffer.base();
    m_end = m_buffer.end();
    m_changed = false;
    m_tailFrom = std::numeric_limits<qint64>::max();
    m_tailGone.clear();
    m_frontGone.clear();
    m_reset = false;
}
