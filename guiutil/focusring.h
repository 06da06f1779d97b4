#pragma once

class QPainter;
class QPalette;
class QRect;

// The mark of the control that has the keyboard focus, for controls whose
// style shows none (picture boxes, hyperlinks, multi-line text boxes): a line
// inside `rect`, on whole device pixels, in the palette's highlight colour
// made to stand out from the window colour (3:1 at least). `inset` lines in
// from the edges, to leave a border of the control's own in view.
void drawFocusRing(QPainter& painter, const QRect& rect, const QPalette& palette, int inset = 0);
