#include "widgets/tabcontrol.h"

#include <QFrame>
#include <QResizeEvent>
#include <QTabBar>

TabControl::TabControl(int stripHeightPx, QWidget* parent)
    : QWidget(parent)
    , m_tabBar(new QTabBar(this))
    , m_pane(new QFrame(this))
    , m_stripHeight(stripHeightPx) {
    static_cast<QFrame*>(m_pane)->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    connect(m_tabBar, &QTabBar::currentChanged, this, &TabControl::showPage);
}

QWidget* TabControl::addTab(const QString& caption, const QString& pageName) {
    auto* page = new QWidget(this);
    page->setObjectName(pageName);
    page->setGeometry(rect());
    page->setVisible(m_pages.isEmpty());
    m_pages.append(page);
    m_tabBar->addTab(caption);
    m_tabBar->raise(); // the strip stays clickable above the full-size pages
    return page;
}

int TabControl::currentIndex() const {
    return m_tabBar->currentIndex();
}

void TabControl::setCurrentIndex(int index) {
    m_tabBar->setCurrentIndex(index);
}

void TabControl::showPage(int index) {
    for (int i = 0; i < m_pages.size(); ++i)
        m_pages.at(i)->setVisible(i == index);
}

void TabControl::resizeEvent(QResizeEvent* event) {
    const QSize size = event->size();
    m_tabBar->setGeometry(0, 0, size.width(), m_stripHeight);
    m_pane->setGeometry(0, m_stripHeight - 1, size.width(), size.height() - m_stripHeight + 1);
    for (QWidget* page : std::as_const(m_pages))
        page->setGeometry(0, 0, size.width(), size.height());
}
