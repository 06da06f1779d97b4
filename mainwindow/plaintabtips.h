#pragma once

#include <QObject>

class QTabBar;

// Shows the tool tips of a tab bar's tabs as plain text: a tab bar would take
// a tip that looks like markup for markup, and a tip may hold what the user
// typed. The tips themselves stay as set, for assistive technology, which
// reads a tab's tip as its description.
class PlainTabToolTips : public QObject {
    Q_OBJECT

public:
    // Owned by the tab bar.
    static void install(QTabBar* tabBar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PlainTabToolTips(QTabBar* tabBar);

    QTabBar* m_tabBar;
};
