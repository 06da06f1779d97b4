#include "guiutil/boundary.h"

#include "guiutil/devicelines.h"
#include "guiutil/legiblecolour.h"

#include <QPainter>
#include <QPalette>

QColor boundaryColour(const QPalette& palette) {
    return legibleOn(palette.color(QPalette::Dark), palette.color(QPalette::Window), TextContrast);
}

void drawBoundary(QPainter& painter, const QRect& rect, const QPalette& palette) {
    const DeviceLines lines(painter);
    lines.outline(lines.onDevice(rect), boundaryColour(palette));
}
