#pragma once

#include <QScrollBar>
#include <QStyle>

#include <functional>
#include <optional>

// A scroll bar that repaints with the view, once per frame, instead of once
// per change: during a flood its range changes with every chunk. It repaints
// only when what it shows moved: deep into a long transcript, a trickle of
// lines leaves the slider's pixels where they were.
class FrameScrollBar : public QScrollBar {
    Q_OBJECT

public:
    // `changed` runs on every change of the bar's range or value.
    FrameScrollBar(Qt::Orientation orientation, std::function<void()> changed);

    // Repaints the bar if what it shows differs from its last paint.
    void updateIfMoved();

protected:
    void sliderChange(SliderChange) override { m_changed(); }
    void paintEvent(QPaintEvent* event) override;

private:
    // What the style draws from, beyond the bar's own size and palette.
    struct Look {
        QRect slider;
        QStyle::State state;
        QStyle::SubControls active;
        bool scrolls;
        bool atMinimum;
        bool atMaximum;
        bool operator==(const Look&) const = default;
    };

    Look look() const;

    std::function<void()> m_changed;
    std::optional<Look> m_shown; // as last asked to be painted
};
