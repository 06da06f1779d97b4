#pragma once

#include <QProxyStyle>

// The application's style as it stands (the desktop's, or the one asked for
// with -style), with the icons of a menu bar's overflow buttons made when
// first used. Qt makes them from bitmaps of its own as each menu bar is
// built, and to learn those bitmaps' format it loads and asks every installed
// image plugin first (a millisecond and more at start-up), for buttons that
// show only when the menu bar is too narrow for its menus. Everything else,
// and the icons themselves once used, are the style's own.
// Set it with QApplication::setStyle() before the first window is built.
class DeferredIconStyle : public QProxyStyle {
public:
    DeferredIconStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                       const QWidget* widget) const override;
};
