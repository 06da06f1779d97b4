#pragma once

#include <QRect>

// The window's layout is kept in twips (1440 to the inch). At 96 DPI that is
// 15 twips to a logical pixel; Qt's high-DPI scaling then keeps proportions.
constexpr int TwipsPerPixel = 15;

constexpr int px(int twips) {
    return (twips + TwipsPerPixel / 2) / TwipsPerPixel;
}

constexpr QRect twipsRect(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}
