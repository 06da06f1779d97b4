#include "guiutil/legiblecolour.h"

#include <algorithm>
#include <cmath>

namespace {

double channel(float value) {
    const double c = value;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor legibleOn(const QColor& colour, const QColor& background, double minimum) {
    if (contrastRatio(colour, background) >= minimum)
        return colour;
    // Towards whichever end stands out more from this background.
    const bool lighten =
        contrastRatio(Qt::white, background) >= contrastRatio(Qt::black, background);
    const QColor hsl = colour.toHsl();
    const float hue = std::max(hsl.hslHueF(), 0.0f); // achromatic colours report -1
    const float saturation = hsl.hslSaturationF();
    // In the 8 bits a channel is drawn with, so that what is drawn has the
    // contrast worked out here, not a rounding less.
    const auto at = [&](float l) {
        return QColor::fromRgba(QColor::fromHslF(hue, saturation, l, hsl.alphaF()).rgba());
    };

    // Lightness moves every channel the same way, so the contrast grows
    // steadily towards the end: halve the step until it is just enough.
    float near = hsl.lightnessF();
    float far = lighten ? 1.0f : 0.0f;
    if (contrastRatio(at(far), background) < minimum)
        return at(far);
    for (int step = 0; step < 24; ++step) {
        const float middle = (near + far) / 2;
        if (contrastRatio(at(middle), background) >= minimum)
            far = middle;
        else
            near = middle;
    }
    return at(far);
}
