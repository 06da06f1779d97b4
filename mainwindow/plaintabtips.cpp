#include "mainwindow/plaintabtips.h"

#include <QHelpEvent>
#include <QTabBar>
#include <QToolTip>

PlainTabToolTips::PlainTabToolTips(QTabBar* tabBar)
    : QObject(tabBar)
    , m_tabBar(tabBar) {
    tabBar->installEventFilter(this);
}

void PlainTabToolTips::install(QTabBar* tabBar) {
    new PlainTabToolTips(tabBar);
}

bool PlainTabToolTips::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_tabBar || event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int index = m_tabBar->tabAt(help->pos());
    const QString tip = index < 0 ? QString() : m_tabBar->tabToolTip(index);
    if (tip.isEmpty())
        return false;
    // As markup that says the text, every character escaped, blanks kept.
    QToolTip::showText(help->globalPos(),
                       QStringLiteral("<p style='white-space:pre'>") + tip.toHtmlEscaped() +
                           QStringLiteral("</p>"),
                       m_tabBar, m_tabBar->tabRect(index));
    return true;
}
