#pragma once

#include <QList>
#include <QWidget>

class QTabBar;

// A tab strip over stacked pages in which every page spans the whole control,
// tab strip included, so a child's place is relative to the control's top left
// corner. Only the controls of the selected tab are shown.
class TabControl : public QWidget {
    Q_OBJECT

public:
    TabControl(int stripHeightPx, QWidget* parent);

    QWidget* addTab(const QString& caption, const QString& pageName);
    QWidget* page(int index) const { return m_pages.value(index); }
    int currentIndex() const;
    void setCurrentIndex(int index);
    QTabBar* tabBar() const { return m_tabBar; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPage(int index);

    QTabBar* m_tabBar;
    QWidget* m_pane;
    QList<QWidget*> m_pages;
    int m_stripHeight;
};
