#include "lineedit/lineendchoice.h"

#include <QActionGroup>
#include <QMenu>

LineEndChoice::LineEndChoice(QObject* parent)
    : QObject(parent) {}

void LineEndChoice::setValue(LineEnd value) {
    if (m_value == value)
        return;
    m_value = value;
    Q_EMIT changed(value);
}

void LineEndChoice::addTo(QMenu* menu) {
    struct Item {
        const char* caption;
        const char* name;
        LineEnd value;
    };
    static constexpr Item Items[] = {{QT_TR_NOOP("&None"), "line-end-none", LineEnd::None},
                                     {QT_TR_NOOP("&LF"), "line-end-lf", LineEnd::Lf},
                                     {QT_TR_NOOP("&CR LF"), "line-end-crlf", LineEnd::CrLf}};

    menu->addSeparator();
    QMenu* submenu = menu->addMenu(tr("Line &End"));
    submenu->menuAction()->setObjectName(QStringLiteral("line-end"));
    auto* group = new QActionGroup(submenu);
    group->setExclusive(true);
    for (const Item& item : Items) {
        QAction* action = submenu->addAction(tr(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        action->setCheckable(true);
        action->setChecked(item.value == m_value);
        group->addAction(action);
        const LineEnd value = item.value;
        connect(action, &QAction::triggered, this, [this, value] { setValue(value); });
    }
}
