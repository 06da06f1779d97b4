#include "widgets/controledge.h"

#include "guiutil/boundary.h"
#include "guiutil/focusring.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

void ControlEdge::attach(QWidget* control) {
    new ControlEdge(control);
}

ControlEdge::ControlEdge(QWidget* control)
    : QObject(control) {
    control->installEventFilter(this);
}

bool ControlEdge::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint)
        return false;
    // The control paints itself first (its event() is public through
    // QObject), then the edge goes on top, inside the same paint event and
    // its clip. A child widget over the edges would do the same, but screen
    // readers would find it as a part of the control.
    auto* control = static_cast<QWidget*>(watched);
    static_cast<QObject*>(control)->event(event);
    if (control->isEnabled()) {
        QPainter painter(control);
        drawBoundary(painter, control->rect(), control->palette());
        if (control->hasFocus())
            drawFocusRing(painter, control->rect(), control->palette(), 1);
    }
    return true;
}
