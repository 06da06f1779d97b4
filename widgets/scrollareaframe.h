#pragma once

#include <QImage>
#include <QWidget>

class QAbstractScrollArea;
class QPainter;

// Draws a scroll area's frame once more above its viewport, its outer line
// in a colour that stands out from the window (guiutil/boundary.h), and the
// focus ring on that line while the area has the focus. At a scale factor of 1.25
// or 1.5 a style's 1-pixel frame line lies half outside the area, where it
// is cut off, and the viewport's edge covers the rest, so a side of the
// frame vanishes. Here the style draws the frame at scale 1, which is then
// laid over the area pixel for pixel: every line of it covers at least one
// device pixel inside the area, at any scale. Covers only the edges; at
// scale 1 only the frame's width, so the viewport's own repaints pass it by.
class ScrollAreaFrame : public QWidget {
    Q_OBJECT

public:
    // Made a child of `area` and kept over its edges.
    static void attach(QAbstractScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit ScrollAreaFrame(QAbstractScrollArea* area);
    void follow();
    int edgeWidth() const;
    void drawFrame(QPainter& painter, const QRect& rect) const;
    QImage frameAtScaleOne() const;

    QAbstractScrollArea* m_area;
    QImage m_frame;    // drawn anew after a change of size, palette or style
    qreal m_ratio = 1; // the scale the covered edges were chosen for
};
