#include "transcript/framescrollbar.h"

#include <QStyleOptionSlider>

FrameScrollBar::FrameScrollBar(Qt::Orientation orientation, std::function<void()> changed)
    : QScrollBar(orientation)
    , m_changed(std::move(changed)) {}

void FrameScrollBar::updateIfMoved() {
    const Look now = look();
    if (m_shown && now == *m_shown)
        return;
    m_shown = now;
    update();
}

void FrameScrollBar::paintEvent(QPaintEvent* event) {
    // Drawn otherwise than asked (moved again before the paint, or repainted
    // for another reason): what the screen shows is unknown.
    if (m_shown && !(look() == *m_shown))
        m_shown.reset();
    QScrollBar::paintEvent(event);
}

FrameScrollBar::Look FrameScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    return {slider,
            option.state,
            option.activeSubControls,
            option.maximum > option.minimum,
            option.sliderPosition <= option.minimum,
            option.sliderPosition >= option.maximum};
}
