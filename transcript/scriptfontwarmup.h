#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QObject>
#include <QRawFont>
#include <QStringList>
#include <QStringView>
#include <QTimer>

#include <vector>

class QPaintDevice;

// Looks up, ahead of need and a little at a time, the fonts of the scripts
// whose first use in a font is slow, so that a transcript flooded with text
// in many scripts never stops for them while it lays out a frame.
//
// For scripts that need OpenType shaping (Syriac to Sinhala, Thai, Khmer,
// N'Ko) the toolkit opens every installed family that might draw them and
// turns away each one without tables for the script, without remembering
// that: the first layout of such a script takes tens of milliseconds on a
// system without fonts for it. What it finally chooses is remembered with the
// font, so looking each script up once, beforehand, changes nothing that is
// drawn. The families are held open while that is done, so each refusal is
// quick, and let go afterwards.
class ScriptFontWarmup : public QObject {
public:
    ScriptFontWarmup();

    // The font the text is laid out in; a new font is looked up afresh.
    void setFont(const QFont& font, QPaintDevice* device);
    // Starts the look-ups the first time `text` holds a character of the
    // blocks those scripts are written in (U+0700 to U+17FF).
    void noteText(QStringView text);

    bool isStarted() const { return m_started; }
    bool isFinished() const { return m_started && !m_timer.isActive(); }

    // Longest time one turn of the event loop spends on it.
    static constexpr qint64 SliceNs = 2'000'000;
    // Families held open at most: a system with many fonts has fonts for
    // these scripts, found before the toolkit has tried many.
    static constexpr qsizetype MaxHeldFamilies = 64;

private:
    void step();

    QFont m_font;
    QPaintDevice* m_device = nullptr;
    bool m_started = false;
    QTimer m_timer;
    QStringList m_families;
    qsizetype m_nextFamily = 0;
    std::vector<QRawFont> m_held;
    std::vector<char32_t> m_samples;
    qsizetype m_nextSample = 0;
};
