#include "guiutil/devicelines.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

DeviceLines::DeviceLines(QPainter& painter)
    : m_painter(painter)
    , m_toDevice(painter.deviceTransform())
    , m_toLogical(m_toDevice.inverted()) {
    // Widgets are only scaled and moved, never turned.
    m_line = std::max(1, int(std::floor(std::abs(m_toDevice.m11()))));
}

QRect DeviceLines::onDevice(const QRect& logical) const {
    const QRectF mapped = m_toDevice.mapRect(QRectF(logical));
    const QPoint topLeft(qRound(mapped.left()), qRound(mapped.top()));
    const QPoint end(qRound(mapped.right()), qRound(mapped.bottom()));
    return {topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())};
}

void DeviceLines::fill(const QRect& device, const QColor& colour) const {
    if (device.isEmpty())
        return;
    // Exact device-pixel edges: no smoothing needed, none wanted.
    const bool smooth = m_painter.testRenderHint(QPainter::Antialiasing);
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.fillRect(m_toLogical.mapRect(QRectF(device)), colour);
    m_painter.setRenderHint(QPainter::Antialiasing, smooth);
}

void DeviceLines::outline(const QRect& device, const QColor& colour, const QRect& gap) const {
    const int w = device.width();
    const int h = device.height();
    const int t = std::min({m_line, w, h});
    if (t <= 0)
        return;
    const QRect top(device.left(), device.top(), w, t);
    if (gap.isEmpty()) {
        fill(top, colour);
    } else {
        fill(QRect(QPoint(top.left(), top.top()), QPoint(gap.left() - 1, top.bottom())), colour);
        fill(QRect(QPoint(gap.right() + 1, top.top()), top.bottomRight()), colour);
    }
    fill({device.left(), device.top() + h - t, w, t}, colour);
    fill({device.left(), device.top() + t, t, h - 2 * t}, colour);
    fill({device.left() + w - t, device.top() + t, t, h - 2 * t}, colour);
}
