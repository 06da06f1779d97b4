#pragma once

#include <QGroupBox>

// A frame whose caption sits on its top line, as the stored layouts expect:
// the line runs through the middle of the caption, and the frame's controls
// start right below the caption. (A QGroupBox in Fusion draws the caption
// above the line and so pushes the line into the first row of controls.) A
// frame without a caption draws its line at the same height. The look is the
// same in every style: an etched line in the palette's dark and light colours.
class FrameBox : public QGroupBox {
    Q_OBJECT

public:
    explicit FrameBox(const QString& caption, QWidget* parent = nullptr);

    // Where the caption's text is drawn, and where the frame's line runs: the
    // top edge of this rectangle is the top line.
    QRect captionRect() const;
    QRect lineRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
