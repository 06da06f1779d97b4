#include "mainwindow/accessibility.h"

#include "widgets/picturebox.h"
#include "widgets/tabcontrol.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>

namespace {

// What each status bar panel is for. A screen reader reads a status bar as its
// panels' names, so each is named by what it shows ("Not Connected", "12:04")
// and told apart by its purpose, its description; the text interface offers
// the same text.
struct PanelName {
    const char* objectName;
    const char* purpose;
};
constexpr PanelName PanelNames[] = {
    {"Panel1", "Status"},
    {"Panel2", "Caps Lock"},
    {"Panel3", "Clock"},
};

const char* panelNameOf(const QObject* object) {
    const auto* label = qobject_cast<const QLabel*>(object);
    if (!label || !qobject_cast<const QStatusBar*>(label->parent()))
        return nullptr;
    for (const PanelName& panel : PanelNames) {
        if (label->objectName() == QLatin1StringView(panel.objectName))
            return panel.purpose;
    }
    return nullptr;
}

// A read-only, unselectable text: the panel's shown text.
class StatusPanelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    StatusPanelAccessible(QLabel* label, const char* purpose)
        : QAccessibleWidget(label, QAccessible::StaticText)
        , m_purpose(QString::fromUtf8(purpose)) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
        case QAccessible::Value:
            return shown();
        case QAccessible::Description:
            return m_purpose;
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // QAccessibleTextInterface
    QString text(int startOffset, int endOffset) const override {
        return shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(shown().size()); }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QString shown() const { return static_cast<QLabel*>(widget())->text(); }

    QString m_purpose;
};

QAccessibleInterface* windowFactory(const QString& className, QObject* object) {
    if (className == u"QLabel") {
        if (const char* purpose = panelNameOf(object))
            return new StatusPanelAccessible(static_cast<QLabel*>(object), purpose);
    }
    // A picture box shows a picture (here, a colour) and does nothing else.
    if (className == QLatin1String(PictureBox::staticMetaObject.className())) {
        if (auto* box = qobject_cast<PictureBox*>(object))
            return new QAccessibleWidget(box, QAccessible::Graphic);
    }
    return nullptr;
}

QString withoutAccessKey(QString caption) {
    return caption.remove(QLatin1Char('&')).trimmed();
}

template <typename T> T* child(QWidget* form1, const char* name) {
    T* found = form1->findChild<T*>(QString::fromUtf8(name));
    Q_ASSERT_X(found, name, "control missing from the layout");
    return found;
}

} // namespace

void installWindowAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(windowFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void nameForAssistiveTechnology(QWidget* form1) {

    // Fields are named after their labels; the labels become their buddies,
    // so assistive technology also reports which label describes which field.
    // No caption here has an '&', so the buddies add no access keys.
    const std::pair<const char*, const char*> labelled[] = {
        {"Label1", "Text1"}, {"Label2", "Text2"}, {"Label3", "Text5"}, {"Label4", "Text6"}};
    for (const auto& [labelName, fieldName] : labelled) {
        auto* label = child<QLabel>(form1, labelName);
        auto* field = child<QWidget>(form1, fieldName);
        label->setBuddy(field);
        field->setAccessibleName(label->text());
    }

    const std::pair<const char*, const char*> named[] = {
        {"Text3", "Client transcript"}, {"Text4", "Client input line"},
        {"Text7", "Server transcript"}, {"Text8", "Server input line"},
        {"Text9", "Font sample"},
    };
    for (const auto& [name, accessibleName] : named)
        child<QWidget>(form1, name)->setAccessibleName(QString::fromUtf8(accessibleName));

    // Each picture box shows the colour that the button above it would set.
    const std::pair<const char*, const char*> colours[] = {{"Picture1", "Command11"},
                                                           {"Picture2", "Command12"},
                                                           {"Picture3", "Command13"},
                                                           {"Picture4", "Command14"}};
    for (const auto& [picture, button] : colours) {
        const QString what = withoutAccessKey(child<QPushButton>(form1, button)->text());
        child<QWidget>(form1, picture)->setAccessibleName(what + QStringLiteral(" colour"));
    }

    // A caption's blanks are no part of what a button is called ("&Form "
    // reads as "Form"); the caption itself stays.
    for (auto* button : form1->findChildren<QPushButton*>()) {
        const QString name = withoutAccessKey(button->text());
        if (button->accessibleName().isEmpty() && name != QString(button->text()).remove(u'&'))
            button->setAccessibleName(name);
    }

    auto* tabs = child<TabControl>(form1, "SSTab1");
    for (int i = 0; i < tabs->tabBar()->count(); ++i) {
        if (QWidget* page = tabs->page(i))
            page->setAccessibleName(withoutAccessKey(tabs->tabBar()->tabText(i)));
    }

    for (QWidget* widget : form1->findChildren<QWidget*>()) {
        if (!widget->toolTip().isEmpty())
            widget->setAccessibleDescription(widget->toolTip());
    }
}
