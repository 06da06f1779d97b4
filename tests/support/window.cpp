#include "support/window.h"

#include "chat/tcpendpoint.h"
#include "transcript/transcript.h"
#include "widgets/tabcontrol.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

namespace testsupport {

void addRoleRows() {
    QTest::addColumn<Role>("role");
    for (const auto& [role, name] : BothRoles)
        QTest::newRow(name) << role;
}

Window::Window()
    : Window(Role::Client, false) {}

Window::Window(Role role)
    : Window(role, true) {}

Window::Window(Role r, bool selectRoleTab)
    : role(r) {
    messages.attach(form);
    const auto roleControls = [this](const char* log, const char* port, const char* input,
                                     const char* endpoint, const char* start,
                                     const char* disconnect) {
        return RoleControls{find<Transcript>(QString::fromLatin1(log)),
                            field(QString::fromLatin1(port)),
                            field(QString::fromLatin1(input)),
                            find<TcpEndpoint>(QString::fromLatin1(endpoint)),
                            button(QString::fromLatin1(start)),
                            button(QString::fromLatin1(disconnect))};
    };
    // The names are positional: transcript, port field, input field, endpoint, start button,
    // disconnect button.
    m_client = roleControls("Text3", "Text2", "Text4", "Winsock1", "Command1", "Command3");
    m_server = roleControls("Text7", "Text5", "Text8", "Winsock2", "Command5", "Command6");
    // Connected after the window's own handlers, so each sees the line written.
    m_clientArrivals.watch(endpoint(Role::Client), log(Role::Client));
    m_serverArrivals.watch(endpoint(Role::Server), log(Role::Server));
    // The default constructor passes false, so the form keeps the tab it opens with.
    if (selectRoleTab)
        selectTab(role);
}

void Window::missing(const QString& name) {
    // qFatal() ends the whole test run, so callers of find() need not handle a missing control.
    qFatal("the window has no control named %s", qPrintable(name));
}

bool Window::show() {
    form.show();
    form.activateWindow();
    // Being exposed is not enough: keyboard focus also needs the window to be active.
    return QTest::qWaitForWindowExposed(&form, WaitMs) &&
           QTest::qWaitForWindowActive(&form, WaitMs);
}

void Window::selectTab(int index) {
    find<TabControl>(QStringLiteral("SSTab1"))->setCurrentIndex(index);
}

QLineEdit* Window::field(const QString& name) const {
    return find<QLineEdit>(name);
}

QPushButton* Window::button(const QString& name) const {
    return find<QPushButton>(name);
}

QAction* Window::action(const QString& name) const {
    return find<QAction>(name);
}

QLineEdit* Window::host() const {
    return field(QStringLiteral("Text1"));
}

QLineEdit* Window::welcome() const {
    return field(QStringLiteral("Text6"));
}

QString Window::tabState(Role r) const {
    QTabBar* tabs = find<TabControl>(QStringLiteral("SSTab1"))->tabBar();
    const int index = r == Role::Client ? 0 : 1;
    const QString tip = tabs->tabToolTip(index);
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs);
    QAccessibleInterface* tab = bar ? bar->child(index) : nullptr;
    const QString description = tab ? tab->text(QAccessible::Description) : QString();
    // A mismatch is returned as a marked text, so a comparison with the expected tip fails and
    // shows both values.
    if (description != tip)
        return QStringLiteral("<<tip '%1' but description '%2'>>").arg(tip, description);
    return tip;
}

QIcon Window::tabIcon(Role r) const {
    return find<TabControl>(QStringLiteral("SSTab1"))->tabBar()->tabIcon(r == Role::Client ? 0 : 1);
}

QString Window::text(Role r) const {
    return log(r)->text();
}

bool Window::showsItsText(Role r) const {
    QString shown = text(r);
    // Pairs go first, then lone CRs: "a\r\nb\rc" becomes "a\nb\nc". The other way round, each CR
    // LF would turn into two line breaks.
    shown.replace(texts::CrLf, QStringLiteral("\n")).replace(u'\r', u'\n');
    return log(r)->toPlainText() == shown;
}

void Window::selectTabOf(QWidget* control) {
    auto* tabs = find<TabControl>(QStringLiteral("SSTab1"));
    // page() returning null past the last tab ends the loop.
    for (int i = 0; tabs->page(i); ++i) {
        if (tabs->page(i)->isAncestorOf(control))
            tabs->setCurrentIndex(i);
    }
}

bool Window::focus(QWidget* control) {
    selectTabOf(control);
    if (!form.isActiveWindow()) {
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form, WaitMs))
            return false;
    }
    // Not a Tab-key reason: a line edit would select all of its text.
    control->setFocus(Qt::OtherFocusReason);
    return QTest::qWaitFor([control] { return control->hasFocus(); }, WaitMs);
}

bool Window::type(QLineEdit* target, const QString& text) {
    if (!focus(target))
        return false;
    QTest::keyClick(target, Qt::Key_End);
    // The count is taken once, in UTF-16 units. Where one Backspace removes a surrogate pair, the
    // presses left over do nothing in the empty field.
    for (qsizetype left = target->text().size(); left > 0; --left)
        QTest::keyClick(target, Qt::Key_Backspace);
    typeKeys(target, text);
    // Catches a field that refused or cut some of the keys.
    return target->text() == text;
}

void Window::typeKeys(QWidget* target, const QString& keys) {
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QChar c = keys.at(i);
        if (c.unicode() < 0x80) {
            QTest::keyClick(target, char(c.unicode()));
            continue;
        }
        // QTest knows keys for ASCII only; a keyboard layout that has the
        // character sends it as the event's text.
        QString typed(c);
        // Both halves of a surrogate pair go out in one event, since neither is a character by
        // itself.
        if (c.isHighSurrogate() && i + 1 < keys.size())
            typed += keys.at(++i);
        const char16_t upper = c.toUpper().unicode();
        // Qt's key codes for Latin-1 letters equal their uppercase code points: "é" gives 0xC9,
        // which is Key_Eacute. "ÿ" has its uppercase form at 0x178, outside that range, and is
        // sent as Key_unknown with its text.
        const auto key = upper <= 0xff ? Qt::Key(upper) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, target, key, typed, Qt::NoModifier);
    }
}

bool Window::pressEnter(QWidget* target) {
    if (!focus(target))
        return false;
    QTest::keyClick(target, Qt::Key_Return);
    return true;
}

void Window::click(QPushButton* target) {
    selectTabOf(target);
    QTest::mouseClick(target, Qt::LeftButton);
}

QMenu* Window::openContextMenu(QWidget* control) {
    if (!focus(control))
        return nullptr;
    // Through the window, as the window system delivers a click: the window
    // turns a right click into the context menu's event.
    QWidget* top = control->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, Qt::NoModifier,
                      control->mapTo(top, control->rect().center()));
    QMenu* menu = nullptr;
    const bool shown = QTest::qWaitFor(
        [&menu] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        },
        WaitMs);
    return shown ? menu : nullptr;
}

namespace {

// The popups shown, closed one by one, for a bounded while.
bool closePopups() {
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    return QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, WaitMs);
}

// The key that an ampersand marks in a caption.
Qt::Key accessKey(const QString& caption) {
    // "Line &End" gives Key_E, because Qt's letter keys have the codes of the ASCII capitals. The
    // caption must have a character after its ampersand.
    const qsizetype at = caption.indexOf(u'&');
    return Qt::Key(caption.at(at + 1).toUpper().unicode());
}

} // namespace

bool Window::chooseLineEnd(Role r, const QString& caption) {
    QMenu* menu = openContextMenu(input(r));
    if (!menu)
        return false;
    QTest::keyClick(menu, accessKey(QStringLiteral("Line &End")));
    QMenu* submenu = nullptr;
    const bool opened = QTest::qWaitFor(
        [&] {
            submenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Until the submenu opens, the active popup is still the first menu, which would
            // otherwise pass for it.
            return submenu && submenu != menu && submenu->isVisible();
        },
        WaitMs);
    if (!opened) {
        closePopups();
        return false;
    }
    QTest::keyClick(submenu, accessKey(caption));
    // The popups must be gone first, because chosenLineEnd() opens the menu afresh to see that the
    // check mark has really moved to the caption.
    return closePopups() && chosenLineEnd(r) == caption;
}

bool Window::chooseFromContextMenu(QWidget* control, const QString& name) {
    QMenu* menu = openContextMenu(control);
    if (!menu)
        return false;
    QAction* item = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->objectName() == name)
            item = action;
    }
    if (!item || !item->isEnabled()) {
        closePopups();
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    return closePopups();
}

bool Window::contextMenuOffers(QWidget* control, const QString& name) {
    QMenu* menu = openContextMenu(control);
    bool offered = false;
    if (menu) {
        for (const QAction* action : menu->actions())
            offered = offered || (action->objectName() == name && action->isEnabled());
    }
    closePopups();
    return offered;
}

QString Window::chosenLineEnd(Role r) {
    QMenu* menu = openContextMenu(input(r));
    QString checked;
    if (menu) {
        // findChildren() searches recursively, so it also reaches the actions of the submenu. No
        // checked action gives an empty string, and several give their captions run together, so
        // neither equals a single caption.
        for (const QAction* action : menu->findChildren<QAction*>()) {
            if (action->isCheckable() && action->isChecked())
                checked += action->text();
        }
    }
    closePopups();
    return checked;
}

bool Window::say(Role r, const QString& line) {
    return type(input(r), line) && pressEnter(input(r));
}

bool Window::sayPasted(Role r, const QString& line) {
    QLineEdit* target = input(r);
    if (!focus(target))
        return false;
    // Sets the text in one step, without a key event for each character as in type(), which suits
    // long lines.
    target->setText(line);
    if (target->text() != line)
        return false; // the field did not take the whole line
    QTest::keyClick(target, Qt::Key_Return);
    return true;
}

bool Window::pressConnect(const QString& hostText, const QString& portText) {
    // Both results are kept and the button is pressed regardless, so a test can see how the window
    // answers input that a field did not take. pressOpen() differs: it does not click when typing
    // failed.
    const bool hostTyped = type(host(), hostText);
    const bool portTyped = type(port(Role::Client), portText);
    click(startButton(Role::Client));
    return hostTyped && portTyped;
}

bool Window::connectTo(const QString& hostText, quint16 portNumber) {
    // The status is compared with the loopback address whatever `hostText` says, so a host name
    // given here must resolve to it.
    return pressConnect(hostText, QString::number(portNumber)) &&
           QTest::qWaitFor(
               [this] { return status() == texts::client::connected(QStringLiteral("127.0.0.1")); },
               WaitMs);
}

bool Window::pressOpen(const QString& portText) {
    if (!type(port(Role::Server), portText))
        return false;
    click(startButton(Role::Server));
    return true;
}

bool Window::start(quint16 portNumber) {
    const QString local = QStringLiteral("127.0.0.1");
    if (role == Role::Client) {
        if (!type(host(), local) || !type(port(), QString::number(portNumber)))
            return false;
        click(startButton(role));
        // Only the line for the attempt is added. The lines for an established connection are left
        // to the caller, as PeerLink::open() does.
        expected += texts::client::connectingLine(local);
    } else {
        if (!pressOpen(QString::number(portNumber)))
            return false;
        expected += texts::server::WaitingLine;
    }
    return true;
}

void Window::disconnect() {
    click(disconnectButton(role));
    expected += roleTexts().ownCloseLine;
}

QString Window::receivedSince(qsizetype from, const QString& prefix) const {
    // Both logs record all the time; the window's own role picks the one that is read.
    return (role == Role::Client ? m_clientArrivals : m_serverArrivals).receivedSince(from, prefix);
}

qsizetype Window::receivedEnd(qsizetype from) const {
    return (role == Role::Client ? m_clientArrivals : m_serverArrivals).receivedEnd(from);
}

} // namespace testsupport
