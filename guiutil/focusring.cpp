#include "guiutil/focusring.h"

#include "guiutil/devicelines.h"
#include "guiutil/legiblecolour.h"

#include <QPainter>
#include <QPalette>

void drawFocusRing(QPainter& painter, const QRect& rect, const QPalette& palette, int inset) {
    const QColor colour = legibleOn(palette.color(QPalette::Highlight),
                                    palette.color(QPalette::Window), MarkContrast);
    const DeviceLines lines(painter);
    const int in = inset * lines.line();
    lines.outline(lines.onDevice(rect).adjusted(in, in, -in, -in), colour);
}
