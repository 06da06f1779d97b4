#pragma once

class QColor;
class QPainter;
class QPalette;
class QRect;

// The edge of a control that a user must find (a text field, a button, a
// transcript): the palette's dark shade, made to stand out from the window
// colour around the control by 4.5:1, past the 3:1 that WCAG 2.1 (1.4.11)
// asks of it. Styles draw those edges a shade off the window colour
// (Fusion's is 2:1 on its light grey and 1.2:1 on dark ones), where a field
// can vanish into its surroundings. The margin over 3:1 keeps the edge apart
// from a focus ring (3:1 on the window) that takes its place on a frame of
// one pixel.
QColor boundaryColour(const QPalette& palette);

// That edge, one device line on the outermost pixels of `rect`.
void drawBoundary(QPainter& painter, const QRect& rect, const QPalette& palette);
