#include "widgets/framebox.h"

#include "guiutil/devicelines.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QtMath>

namespace {

// Blank between the line and the caption's text, on either side.
constexpr int CaptionGap = 2;

} // namespace

FrameBox::FrameBox(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent) {}

QRect FrameBox::captionRect() const {
    const QFontMetricsF metrics(font());
    // Indented by a character's width, as frames have always placed it.
    const int left = qRound(metrics.averageCharWidth()) + CaptionGap;
    const QString shown = QString(title()).remove(QLatin1Char('&'));
    return {left, 0, qCeil(metrics.horizontalAdvance(shown)), qCeil(metrics.height())};
}

QRect FrameBox::lineRect() const {
    return rect().adjusted(0, qCeil(QFontMetricsF(font()).height()) / 2, 0, 0);
}

void FrameBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const DeviceLines lines(painter);
    const int t = lines.line();
    const QRect frame = lines.onDevice(lineRect());
    const QRect caption =
        title().isEmpty() ? QRect()
                          : lines.onDevice(captionRect().adjusted(-CaptionGap, 0, CaptionGap, 0));

    // Etched: a dark line with a light one inside it, the light one showing
    // below and right of the dark one. The caption breaks the top line.
    lines.outline(frame.adjusted(t, t, 0, 0), palette().color(QPalette::Light), caption);
    lines.outline(frame.adjusted(0, 0, -t, -t), palette().color(QPalette::Dark), caption);

    if (!caption.isEmpty())
        style()->drawItemText(&painter, captionRect(),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, palette(),
                              isEnabled(), title(), QPalette::WindowText);
}
