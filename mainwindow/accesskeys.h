#pragma once

#include <QObject>

class QTabBar;
class QWidget;

// Where an access key (Alt+letter) is shared, the control the user can see
// answers: a button of the shown tab is pressed, and otherwise the tab with
// that letter is selected. Qt by itself only moves the focus among controls
// that share a key, so Alt+C would go to the "&Client" tab and never press
// "&Connect". A key that names one control is left to Qt.
class AccessKeys : public QObject {
    Q_OBJECT

public:
    AccessKeys(QWidget* window, QTabBar* tabs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    QTabBar* m_tabs;
};
