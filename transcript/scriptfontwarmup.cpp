#include "transcript/scriptfontwarmup.h"

#include <QFontDatabase>
#include <QTextLayout>

#include <algorithm>

namespace {

// The blocks those scripts are written in.
constexpr char16_t FirstShapedCharacter = 0x0700;
constexpr char16_t PastShapedCharacters = 0x1800;

bool isShapedScript(QChar::Script script) {
    return (script >= QChar::Script_Syriac && script <= QChar::Script_Sinhala) ||
           script == QChar::Script_Thai || script == QChar::Script_Khmer ||
           script == QChar::Script_Nko;
}

// A letter of each such script.
std::vector<char32_t> shapedSamples() {
    std::vector<char32_t> samples;
    std::vector<bool> seen(QChar::ScriptCount, false);
    for (char32_t c = FirstShapedCharacter; c < PastShapedCharacters; ++c) {
        const QChar::Script script = QChar::script(c);
        if (isShapedScript(script) && !seen[script] && QChar::isLetter(c)) {
            seen[script] = true;
            samples.push_back(c);
        }
    }
    return samples;
}

} // namespace

ScriptFontWarmup::ScriptFontWarmup() {
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &ScriptFontWarmup::step);
}

void ScriptFontWarmup::setFont(const QFont& font, QPaintDevice* device) {
    m_font = font;
    m_device = device;
    m_started = false;
    m_timer.stop();
    m_held.clear();
}

void ScriptFontWarmup::noteText(QStringView text) {
    if (m_started)
        return;
    const auto* data = reinterpret_cast<const char16_t*>(text.data());
    if (std::none_of(data, data + text.size(), [](char16_t c) {
            return c >= FirstShapedCharacter && c < PastShapedCharacters;
        }))
        return;
    m_started = true;
    m_families = QFontDatabase::families().mid(0, MaxHeldFamilies);
    m_nextFamily = 0;
    m_samples = shapedSamples();
    m_nextSample = 0;
    m_timer.start();
}

void ScriptFontWarmup::step() {
    QElapsedTimer slice;
    slice.start();
    do {
        if (m_nextFamily < m_families.size()) {
            // Held open, each family is refused in a fraction of the time.
            QFont family = m_font;
            family.setFamilies({m_families.at(m_nextFamily++)});
            family.setStyleStrategy(
                QFont::StyleStrategy(m_font.styleStrategy() | QFont::NoFontMerging));
            m_held.push_back(QRawFont::fromFont(m_device ? QFont(family, m_device) : family));
        } else if (m_nextSample < qsizetype(m_samples.size())) {
            const char32_t c = m_samples[std::size_t(m_nextSample++)];
            QTextLayout layout(QString::fromUcs4(&c, 1), m_font, m_device);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
        } else {
            m_timer.stop();
            m_held.clear();
            m_held.shrink_to_fit();
            return;
        }
    } while (slice.nsecsElapsed() < SliceNs);
}
