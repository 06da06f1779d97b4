#pragma once

#include <QColor>
#include <QRect>
#include <QTransform>

class QPainter;

// Outlines laid on whole device pixels, at least one device pixel thick. A
// 1-pixel pen at a scale factor of 1.25 or 1.5 falls between device pixels,
// so one side of a box can vanish or merge into its neighbour; lines drawn
// through this stay visible at every scale.
class DeviceLines {
public:
    explicit DeviceLines(QPainter& painter);

    // The thickness of one line, in device pixels.
    int line() const { return m_line; }
    // A rectangle given in the painter's logical coordinates, on the device.
    QRect onDevice(const QRect& logical) const;
    // The outline of `device`, one line thick, inside its edges; the top edge
    // leaves out the columns of `gap` (device pixels) where that is given.
    void outline(const QRect& device, const QColor& colour, const QRect& gap = {}) const;
    void fill(const QRect& device, const QColor& colour) const;

private:
    QPainter& m_painter;
    QTransform m_toDevice;
    QTransform m_toLogical;
    int m_line = 1;
};
