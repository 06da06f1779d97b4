#include "hyperlink/urllinkaccessible.h"

#include "hyperlink/urllink.h"

#include <QAccessibleWidget>
#include <QMetaObject>

namespace {

class URLLinkAccessible : public QAccessibleWidget {
public:
    explicit URLLinkAccessible(URLLink* link)
        : QAccessibleWidget(link, QAccessible::Link) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return link()->Text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& actionName) override {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        // Opened once the request has been answered: a failure's message box
        // must not hold the caller's call open until it is closed.
        URLLink* target = link(); // also the context: gone with the link
        QMetaObject::invokeMethod(
            target, [target] { target->lblURL_MouseDown(Qt::LeftButton, Qt::NoModifier, {}); },
            Qt::QueuedConnection);
    }

private:
    URLLink* link() const { return static_cast<URLLink*>(widget()); }
};

QAccessibleInterface* urlLinkFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(URLLink::staticMetaObject.className()))
        return nullptr;
    if (auto* link = qobject_cast<URLLink*>(object))
        return new URLLinkAccessible(link);
    return nullptr;
}

} // namespace

void installURLLinkAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(urlLinkFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
