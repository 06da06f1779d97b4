#pragma once

#include <QColor>
#include <QPalette>

#include <algorithm>
#include <cmath>

// Colour checks that tests share, worked out here from WCAG 2's definitions
// rather than taken from the program.
namespace testsupport {

inline double relativeLuminance(const QColor& colour) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor c = colour.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// From 1 (no contrast) to 21 (black on white).
inline double contrast(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What normal text needs with its background (WCAG 2, level AA).
constexpr double TextContrast = 4.5;

// The same hue (within a degree), or both without one.
inline bool sameHue(const QColor& a, const QColor& b) {
    const int ha = a.toHsl().hslHue();
    const int hb = b.toHsl().hslHue();
    if (ha < 0 || hb < 0)
        return ha < 0 && hb < 0;
    const int apart = std::abs(ha - hb);
    return std::min(apart, 360 - apart) <= 1;
}

// Dark palettes as desktops give them, each with a link and a highlight
// colour that are hard to read on its window colour.

// Fusion's look in dark grey, as dark themes commonly set it up: the link
// and highlight in a mid blue (3:1 on the window colour).
inline QPalette darkPalette() {
    QPalette p;
    const QColor window(53, 53, 53);
    const QColor text(240, 240, 240);
    const QColor disabledText(127, 127, 127);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(25, 25, 25));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, window.lighter(150));
    p.setColor(QPalette::Midlight, window.lighter(125));
    p.setColor(QPalette::Mid, window.darker(120));
    p.setColor(QPalette::Dark, window.darker(150));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::LinkVisited, QColor(130, 80, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// A dark palette that leaves the link at Qt's own default, pure blue, which
// is barely visible on dark grey (1.5:1); the highlight is Fusion's.
inline QPalette darkPaletteDefaultLink() {
    QPalette p = darkPalette();
    p.setColor(QPalette::Link, QColor(0, 0, 255));
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    return p;
}

// A dark GTK theme (Adwaita's dark variant) as Qt's GTK platform theme hands
// it on: fields a shade darker than the window, the window's edge shades
// close to it.
inline QPalette gtkDarkPalette() {
    QPalette p = darkPalette();
    const QColor window(53, 53, 53);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::Base, QColor(45, 45, 45));
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    p.setColor(QPalette::Text, QColor(238, 238, 236));
    p.setColor(QPalette::WindowText, QColor(238, 238, 236));
    p.setColor(QPalette::ButtonText, QColor(238, 238, 236));
    p.setColor(QPalette::Light, QColor(70, 70, 70));
    p.setColor(QPalette::Midlight, QColor(62, 62, 62));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Dark, QColor(27, 27, 27));
    p.setColor(QPalette::Highlight, QColor(21, 83, 158));
    p.setColor(QPalette::Link, QColor(53, 132, 228));
    return p;
}

// What a boundary of a control that a user must find needs against what
// lies around it (WCAG 2.1, 1.4.11).
constexpr double BoundaryContrast = 3.0;

} // namespace testsupport
