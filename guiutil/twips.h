#pragma once

#include <QPaintDevice>
#include <QRect>
#include <QSize>

// The window's layout is kept in twips, 1440 to the inch. Like the toolkit it
// was made for, it is turned into pixels at the screen's logical DPI, the DPI
// that the layout's fonts (sized in points) are drawn at: a desktop that draws
// its fonts larger (Xft.dpi 144, say) gets controls that grow with them. At
// 96 DPI that is 15 twips to a pixel; with Qt's own scaling on, the logical
// DPI stays 96 and Qt scales the pixels.
class TwipsScale {
public:
    static constexpr int TwipsPerInch = 1440;
    static constexpr int StandardDpi = 96;

    constexpr TwipsScale() = default;
    constexpr TwipsScale(int dpiX, int dpiY)
        : m_dpiX(dpiX)
        , m_dpiY(dpiY) {}
    // At the logical DPI a widget (or any paint device) draws its fonts at.
    static TwipsScale of(const QPaintDevice& device) {
        return {device.logicalDpiX(), device.logicalDpiY()};
    }

    // Horizontal places and widths; vertical places and heights.
    constexpr int x(int twips) const { return toPixels(twips, m_dpiX); }
    constexpr int y(int twips) const { return toPixels(twips, m_dpiY); }
    constexpr QSize size(int width, int height) const { return {x(width), y(height)}; }
    constexpr QRect rect(int left, int top, int width, int height) const {
        return {x(left), y(top), x(width), y(height)};
    }

private:
    // The layout holds no negative place or size. Rounded to the nearest
    // pixel, half a pixel up (never met at 96 DPI, where a pixel is an odd
    // number of twips).
    static constexpr int toPixels(int twips, int dpi) {
        return static_cast<int>((static_cast<long long>(twips) * dpi + TwipsPerInch / 2) /
                                TwipsPerInch);
    }

    int m_dpiX = StandardDpi;
    int m_dpiY = StandardDpi;
};
