#pragma once

#include "mainwindow/form1.h"
#include "support/testsupport.h"
#include "support/texts.h"

#include <QIcon>
#include <QMetaType>
#include <QString>

#include <utility>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class TcpEndpoint;
class Transcript;

namespace testsupport {

enum class Role { Client, Server };

// Both roles with the names their test rows carry.
inline constexpr std::pair<Role, const char*> BothRoles[] = {{Role::Client, "client"},
                                                             {Role::Server, "server"}};
// A "role" column with a row for each role, for a test that runs for either.
void addRoleRows();

// The program's window for one test, used as a user uses it: controls found by
// their names, text typed with real key events into the focused field, buttons
// pressed with real mouse clicks, message boxes recorded instead of shown.
// Either role, or both, can be driven; the role it is made for is the one the
// calls without a Role act on.
class Window {
public:
    // The window as it starts (on its first tab), made for the client role.
    Window();
    // The window on the tab of `role`.
    explicit Window(Role role);

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Shown, exposed and active (bounded).
    bool show();
    void selectTab(int index);
    void selectTab(Role role) { selectTab(role == Role::Client ? 0 : 1); }

    // A control by its name; a missing one ends the test program.
    template <typename T = QWidget> T* find(const QString& name) const {
        T* found = form.findChild<T*>(name);
        if (!found)
            missing(name);
        return found;
    }
    QLineEdit* field(const QString& name) const;
    QPushButton* button(const QString& name) const;
    QAction* action(const QString& name) const;

    // The controls of a role.
    struct RoleControls {
        Transcript* log = nullptr;
        QLineEdit* port = nullptr;
        QLineEdit* input = nullptr;
        TcpEndpoint* endpoint = nullptr;
        QPushButton* start = nullptr; // Connect or Open
        QPushButton* disconnect = nullptr;
    };
    const RoleControls& controls(Role r) const { return r == Role::Client ? m_client : m_server; }
    Transcript* log(Role r) const { return controls(r).log; }
    QLineEdit* input(Role r) const { return controls(r).input; }
    QLineEdit* port(Role r) const { return controls(r).port; }
    TcpEndpoint* endpoint(Role r) const { return controls(r).endpoint; }
    QPushButton* startButton(Role r) const { return controls(r).start; }
    QPushButton* disconnectButton(Role r) const { return controls(r).disconnect; }
    QLineEdit* host() const;    // the client's
    QLineEdit* welcome() const; // the server's
    Transcript* log() const { return log(role); }
    QLineEdit* input() const { return input(role); }
    QLineEdit* port() const { return port(role); }
    TcpEndpoint* endpoint() const { return endpoint(role); }
    QPushButton* startButton() const { return startButton(role); }
    QPushButton* disconnectButton() const { return disconnectButton(role); }

    // What the role's tab says of its state: its tool tip, or a note where
    // assistive technology would read another description for the tab.
    QString tabState(Role role) const;
    QIcon tabIcon(Role role) const;

    QString text(Role role) const;
    QString text() const { return text(role); }
    QString status() const { return form.statusLine(); }
    const texts::RoleTexts& roleTexts() const {
        return role == Role::Client ? texts::ClientRole : texts::ServerRole;
    }

    // The transcript shows what it holds: line breaks as breaks (a CR LF, a
    // lone CR or a lone LF as one), nothing else taken for markup or a command.
    bool showsItsText(Role role) const;
    bool showsItsText() const { return showsItsText(role); }

    // Selects the tab that holds `control`, makes the window active and puts
    // the keyboard focus into the control (bounded).
    bool focus(QWidget* control);
    // Replaces the field's text key by key: focus, End, Backspace over what
    // is there, then the keys. True if the field then holds `text`.
    bool type(QLineEdit* field, const QString& text);
    // Types `keys` into `target` as key events: ASCII as its key ('\b' is
    // Backspace, '\r' Enter, '\t' Tab; QTest has no key for the other control
    // characters), any other character as a key event carrying it.
    static void typeKeys(QWidget* target, const QString& keys);
    bool pressEnter(QWidget* target);
    // A real left click on the button, its tab shown first.
    void click(QPushButton* button);
    void click(const QString& name) { click(button(name)); }

    // Opens the control's context menu with a real right click; the menu
    // shown, or null (bounded).
    QMenu* openContextMenu(QWidget* control);
    // Chooses "&None", "&LF" or "&CR LF" in the "Line &End" submenu of the
    // role's input line, by their access keys in its context menu.
    bool chooseLineEnd(Role role, const QString& caption);
    // The caption of the item checked there, the menu closed again.
    QString chosenLineEnd(Role role);
    // Opens the control's context menu and clicks its item named `name`;
    // false if the item is missing or disabled (the menu closed again).
    bool chooseFromContextMenu(QWidget* control, const QString& name);
    // Whether the control's context menu, opened and closed again, offers
    // the item named `name` enabled.
    bool contextMenuOffers(QWidget* control, const QString& name);

    // Types the line into the role's input line and presses Enter there.
    bool say(Role role, const QString& line);
    bool say(const QString& line) { return say(role, line); }
    // The same with the line put in whole, as a paste puts it (for lines too
    // long to type).
    bool sayPasted(Role role, const QString& line);
    bool sayPasted(const QString& line) { return sayPasted(role, line); }

    // Client role: types the host and the port and presses Connect.
    bool pressConnect(const QString& host, const QString& port);
    // ... and waits until it is connected to 127.0.0.1 (bounded).
    bool connectTo(const QString& host, quint16 port);
    // Server role: types the port and presses Open.
    bool pressOpen(const QString& port);

    // The window's role against 127.0.0.1:port: Connect, or Open on the port;
    // Disconnect. Each adds the line it writes to `expected`.
    bool start(quint16 port);
    void disconnect();

    // The lines the window's role received after offset `from` of its
    // transcript, each stripped of `prefix` and CR LF, joined (see ArrivalLog).
    QString receivedSince(qsizetype from,
                          const QString& prefix = texts::prefix(QStringLiteral("127.0.0.1"))) const;
    qsizetype receivedEnd(qsizetype from) const;

    const Role role;
    MessageLog messages; // outlives the window, whose message box writes here
    Form1 form;
    // What the window's role's transcript must read, as start(), disconnect(),
    // PeerLink::open() and the test itself have added to it.
    QString expected;

private:
    Window(Role role, bool selectRoleTab);
    void selectTabOf(QWidget* control);
    [[noreturn]] static void missing(const QString& name);

    RoleControls m_client;
    RoleControls m_server;
    ArrivalLog m_clientArrivals;
    ArrivalLog m_serverArrivals;
};

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::Role)
