#pragma once

#include <QColor>

// Text contrast as WCAG 2 defines it: (L1 + 0.05) / (L2 + 0.05) of the two
// colours' relative luminances, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// The contrast that normal text needs with its background (WCAG 2, AA), and
// what a non-text mark such as a focus ring needs.
constexpr double TextContrast = 4.5;
constexpr double MarkContrast = 3.0;

// `colour` itself when it has at least `minimum` contrast with `background`;
// otherwise the same hue and saturation, lightened on a dark background or
// darkened on a light one, just as far as `minimum` needs (or as far as
// white or black, where even that falls short).
QColor legibleOn(const QColor& colour, const QColor& background, double minimum = TextContrast);
