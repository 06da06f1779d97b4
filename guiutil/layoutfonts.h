#pragma once

#include <QFont>
#include <QStringView>

// A font that a stored layout names, with what draws it where that face is
// not installed. The layouts' sizes were made for Arial's metrics, so "Arial"
// and "MS Sans Serif" (a bitmap face of Windows that Linux desktops lack) fall
// back to faces with exactly those metrics: Arial where it is installed, else
// Liberation Sans, else Arimo. Left to the desktop's own matching they would
// become DejaVu Sans, which is wider and cuts texts at their stored sizes.
// Any other name is used as it is.
QFont layoutFont(QStringView face, qreal pointSize, bool bold);
