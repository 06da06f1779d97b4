#include "widgets/picturebox.h"

#include "guiutil/devicelines.h"
#include "guiutil/focusring.h"

#include <QPainter>

PictureBox::PictureBox(QWidget* parent)
    : QFrame(parent) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setFocusPolicy(Qt::StrongFocus);
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The border on whole device pixels, so no side falls between them.
    const DeviceLines lines(painter);
    lines.outline(lines.onDevice(rect()), palette().color(foregroundRole()));
    if (hasFocus())
        drawFocusRing(painter, rect(), palette(), 1);
}
