#pragma once

#include <QObject>

class QMenuBar;
class QTabBar;
class QWidget;

// The desktop's keyboard conventions, anywhere in the window: Shift+F10
// opens the focused control's context menu (as the Menu key does),
// Ctrl+Tab and Ctrl+Shift+Tab or Ctrl+PageDown and Ctrl+PageUp select the
// next and the previous tab, round the ends, and F10 opens the menu bar's
// first menu.
class DesktopKeys : public QObject {
    Q_OBJECT

public:
    DesktopKeys(QWidget* window, QTabBar* tabs, QMenuBar* menuBar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handle(QWidget* focused, int key, Qt::KeyboardModifiers modifiers);
    void stepTab(int by);

    QWidget* m_window;
    QTabBar* m_tabs;
    QMenuBar* m_menuBar;
};
