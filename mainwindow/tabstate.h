#pragma once

#include "mainwindow/connectionicon.h"

#include <QObject>
#include <QString>
#include <QTimer>

class QTabBar;
class TcpEndpoint;

// Shows one role's connection state on its tab: an icon, and a tool tip that
// says it in words with the peer, which assistive technology reads as the
// tab's description. It follows the role's endpoint alone: the transcript and
// the status line are the role's handlers' business and stay as they write
// them.
class RoleTabState : public QObject {
    Q_OBJECT

public:
    RoleTabState(TcpEndpoint* endpoint, QTabBar* tabBar, int index);

    // What the tab says for the endpoint as it stands.
    static QString describe(const TcpEndpoint& endpoint);
    static ConnectionIcon iconFor(const TcpEndpoint& endpoint);

Q_SIGNALS:
    // What the tab says changed (not at the start).
    void told(const QString& state);

private:
    void refresh();

    TcpEndpoint* m_endpoint;
    QTabBar* m_tabBar;
    int m_index;
    ConnectionIcon m_icon = ConnectionIcon::Idle;
    // One refresh after a handler's steps, however many changes they made.
    QTimer m_pending;
};
