#include "widgets/scrollareaframe.h"

#include "guiutil/boundary.h"
#include "guiutil/focusring.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {

// How far in from the area's edges the overlay reaches: the frame and the
// focus ring, with a device pixel to spare at any scale up to 2.
constexpr int EdgeWidth = 3;

} // namespace

void ScrollAreaFrame::attach(QAbstractScrollArea* area) {
    new ScrollAreaFrame(area);
}

ScrollAreaFrame::ScrollAreaFrame(QAbstractScrollArea* area)
    : QWidget(area)
    , m_area(area) {
    setObjectName(QStringLiteral("frameOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    area->installEventFilter(this);
    follow();
    show();
}

int ScrollAreaFrame::edgeWidth() const {
    // At scale 1 the frame lies within the frame width and the ring on the
    // outermost pixel: the overlay then stays off the viewport, whose every
    // repaint would otherwise repaint the overlay and the area beneath it.
    if (m_ratio == 1.0)
        return std::clamp(m_area->frameWidth(), 1, EdgeWidth);
    return EdgeWidth;
}

void ScrollAreaFrame::follow() {
    m_frame = {};
    m_ratio = devicePixelRatioF();
    const QRect inside = m_area->rect();
    setGeometry(inside);
    const int edge = std::min({edgeWidth(), inside.width() / 2, inside.height() / 2});
    setMask(QRegion(inside) - QRegion(inside.adjusted(edge, edge, -edge, -edge)));
    raise();
}

bool ScrollAreaFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_area) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::ChildAdded:
        case QEvent::ContentsRectChange: // the frame's width
        case QEvent::StyleChange:
        case QEvent::ScreenChangeInternal: // perhaps another scale
            follow();
            update();
            break;
        case QEvent::EnabledChange:
        case QEvent::PaletteChange:
            m_frame = {};
            update();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ScrollAreaFrame::drawFrame(QPainter& painter, const QRect& rect) const {
    if (m_area->frameShape() != QFrame::StyledPanel)
        return;
    // What QFrame draws for a styled panel, with the area's own settings.
    QStyleOptionFrame option;
    option.initFrom(m_area);
    option.rect = rect;
    option.frameShape = QFrame::Shape(int(m_area->frameShape()));
    option.lineWidth = m_area->lineWidth();
    option.midLineWidth = m_area->midLineWidth();
    option.state &= ~QStyle::State_HasFocus; // the ring below shows it
    option.state |=
        m_area->frameShadow() == QFrame::Sunken ? QStyle::State_Sunken : QStyle::State_Raised;
    m_area->style()->drawPrimitive(QStyle::PE_Frame, &option, &painter, m_area);
    // Its outer line a shade the user finds on any palette; a disabled area
    // keeps the style's.
    if (m_area->isEnabled())
        drawBoundary(painter, rect, m_area->palette());
}

QImage ScrollAreaFrame::frameAtScaleOne() const {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawFrame(painter, image.rect());
    return image;
}

void ScrollAreaFrame::paintEvent(QPaintEvent* event) {
    if (devicePixelRatioF() != m_ratio) {
        // Moved to a screen of another scale without word of it: the edges
        // covered are those of the new scale from the next paint on.
        QMetaObject::invokeMethod(
            this,
            [this] {
                follow();
                update();
            },
            Qt::QueuedConnection);
    }
    QPainter painter(this);
    if (devicePixelRatioF() == 1.0) {
        // At scale 1 the area is drawn pixel for pixel already: the frame
        // goes straight on, without a picture of the whole area to lay over.
        m_frame = {};
        drawFrame(painter, rect());
    } else {
        if (m_frame.size() != size())
            m_frame = frameAtScaleOne();
        // Pixel for pixel: no smoothing, so a line stays a solid line.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // One rectangle of the edges at a time: through the ragged clip of the
        // whole ring the image is blended scan line by scan line, and a tall
        // edge is handed to worker threads, on every repaint of the viewport.
        for (const QRect& part : event->region()) {
            painter.setClipRect(part);
            painter.drawImage(part.topLeft(), m_frame, part);
        }
        painter.setClipping(false);
    }
    // On the outer line: the ring stands out from the window as the line does.
    if (m_area->hasFocus())
        drawFocusRing(painter, rect(), m_area->palette());
}
