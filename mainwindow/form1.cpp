#include "mainwindow/form1.h"

#include "chat/tcpendpoint.h"
#include "guiutil/focusmarks.h"
#include "guiutil/layoutfonts.h"
#include "guiutil/twips.h"
#include "lineedit/keypress.h"
#include "lineedit/lineeditaccessible.h"
#include "lineedit/portfield.h"
#include "mainwindow/accessibility.h"
#include "mainwindow/accesskeys.h"
#include "mainwindow/desktopkeys.h"
#include "mainwindow/form1layout.h"
#include "mainwindow/layoutbuilder.h"
#include "mainwindow/menushortcuts.h"
#include "widgets/statusbar.h"
#include "widgets/tabcontrol.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QImageReader>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

namespace {

QFont formFont() {
    return layoutFont(u"Arial", 8.25, true);
}

// The desktop's font for `className` as it stands, every attribute of it set:
// a font left partly unset would take the rest, bold included, from the
// window's own font.
QFont desktopFont(const char* className) {
    QFont font = QApplication::font(className);
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

// A bitmap of ours read as PNG outright. Left to find the format itself, Qt
// first loads every installed image plugin and asks each whether it can read
// the file (a millisecond and more at start-up).
QIcon pngIcon(const QString& path) {
    QImageReader reader(path, "png");
    // Naming the format is not enough: with detection left on, Qt treats it as a first guess and
    // may go on to other handlers.
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

} // namespace

Form1::Form1(QWidget* parent)
    : QMainWindow(parent)
    , m_messageBox(showMessageBox)
    , m_trustQuestion(askToTrust)
    , Winsock1(new TcpEndpoint(this))
    , Winsock2(new TcpEndpoint(this)) {
    Winsock1->setObjectName(QStringLiteral("Winsock1"));
    Winsock2->setObjectName(QStringLiteral("Winsock2"));
    setObjectName(QStringLiteral("Form1"));
    // Before any field exists, so that every field's interface is ours.
    installLineEditAccessibility();
    installWindowAccessibility();
    setWindowTitle(QString::fromUtf8(form1layout::MainWindow.caption));
    setWindowIcon(pngIcon(QStringLiteral(":/corvexa/corvexa-32.png")));
    setFont(formFont());
    // The focus shows from the start (on the tab strip), not only once the
    // Tab key has been used.
    FocusMarks::keepShown(this);

    buildLayout();
    buildMenus();
    buildRoleExtras(); // before the handlers: their key hooks see a key first
    buildTlsChoices();
    wireHandlers();
    new MenuShortcutPriority(this);
    new AccessKeys(this, SSTab1->tabBar());
    new DesktopKeys(this, SSTab1->tabBar(), menuBar());
    nameForAssistiveTechnology(this);
    Form_Load();
}

Form1::~Form1() = default;

// Searches the whole object tree below the window for a child with this object name and type. A
// name that exists only on another type counts as missing; that stops a debug build, while a
// release build returns null. The type also tells apart a menu and its action, which share one
// name.
template <typename T> T* Form1::control(const char* name) const {
    T* found = findChild<T*>(QString::fromUtf8(name));
    Q_ASSERT_X(found, name, "control missing from the stored layout");
    return found;
}

void Form1::buildLayout() {
    using form1layout::MainWindow, form1layout::TabStrip;
    const TwipsScale twips = TwipsScale::of(*this);
    auto* client = new QWidget(this);
    setCentralWidget(client);
    client->setFixedSize(
        twips.size(MainWindow.clientWidth, MainWindow.clientHeight - form1layout::StatusBarHeight));

    SSTab1 = new TabControl(twips.y(TabStrip.stripHeight), client);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    SSTab1->setGeometry(twips.rect(TabStrip.left, TabStrip.top, TabStrip.width, TabStrip.height));
    int index = 0;
    for (const char* caption : form1layout::TabCaptions)
        SSTab1->addTab(QString::fromUtf8(caption), QStringLiteral("Tab%1").arg(index++));
    buildForm1Controls(SSTab1);

    // The status bar is one of the window's controls and names no font of its
    // own, so it has the window's; it grows past its stored height when that
    // font needs more.
    StatusBar1 = new StatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setStoredHeight(twips.y(form1layout::StatusBarHeight));
    setStatusBar(StatusBar1);

    Text1 = control<QLineEdit>("Text1");
    Text2 = control<QLineEdit>("Text2");
    Text3 = control<Transcript>("Text3");
    Text4 = control<QLineEdit>("Text4");
    Text5 = control<QLineEdit>("Text5");
    Text6 = control<QLineEdit>("Text6");
    Text7 = control<Transcript>("Text7");
    Text8 = control<QLineEdit>("Text8");
    Command1 = control<QPushButton>("Command1");
    Command2 = control<QPushButton>("Command2");
    Command3 = control<QPushButton>("Command3");
    Command4 = control<QPushButton>("Command4");
    Command5 = control<QPushButton>("Command5");
    Command6 = control<QPushButton>("Command6");
}

void Form1::buildMenus() {
    using namespace form1layout;
    QMenuBar* bar = menuBar();
    // Menus are the desktop's, in its menu font, not the window's.
    bar->setFont(desktopFont("QMenuBar"));
    for (const Menu& m : Menus) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(m.caption));
        menu->setObjectName(QString::fromUtf8(m.name));
        menu->menuAction()->setObjectName(QString::fromUtf8(m.name));
        for (const MenuItem& item : MenuItems) {
            // MenuItems is one flat table, filtered afresh for each menu, so items appear in table
            // order. For mnuView only the rows mnuIP and mnuPort pass. A row whose menu name is
            // not in Menus would never be added.
            if (qstrcmp(item.menu, m.name) != 0)
                continue;
            QAction* action = qstrcmp(item.caption, "-") == 0
                                  ? menu->addSeparator()
                                  : menu->addAction(QString::fromUtf8(item.caption));
            action->setObjectName(QString::fromUtf8(item.name));
            // Reads the first character, so a row without a shortcut needs an empty string, not a
            // null pointer.
            if (*item.shortcut) {
                action->setShortcut(QKeySequence(QString::fromUtf8(item.shortcut)));
                // Menu shortcuts act from anywhere in the window.
                action->setShortcutContext(Qt::WindowShortcut);
            }
        }
    }
    const auto action = [this](const char* name) { return control<QAction>(name); };
    mnuClearC = action("mnuClearC");
    mnuClearS = action("mnuClearS");
    mnuExit = action("mnuExit");
    mnuCopy = action("mnuCopy");
    mnuServerCopy = action("mnuServerCopy");
    mnuIP = action("mnuIP");
    mnuPort = action("mnuPort");
    mnuUserName = action("mnuUserName");
    mnuHelp1 = action("mnuHelp1");
    mnuAbout = action("mnuAbout");
}

// Must run exactly once: connecting a null pointer only logs a warning and leaves the event
// without a handler, and a second run would call each connected slot twice per signal. Key hooks
// pass the character by reference, so a handler can change it.
void Form1::wireHandlers() {
    // Window and transcripts
    KeyPressHook::install(Text2, [this](char16_t& k) { Text2_KeyPress(k); });
    KeyPressHook::install(Text5, [this](char16_t& k) { Text5_KeyPress(k); });
    connect(Text3, &Transcript::changed, this, &Form1::Text3_Change);
    connect(Text7, &Transcript::changed, this, &Form1::Text7_Change);

    // Menu commands
    connect(mnuClearC, &QAction::triggered, this, &Form1::mnuClearC_Click);
    connect(mnuClearS, &QAction::triggered, this, &Form1::mnuClearS_Click);
    connect(mnuExit, &QAction::triggered, this, &Form1::mnuExit_Click);
    connect(mnuCopy, &QAction::triggered, this, &Form1::mnuCopy_Click);
    connect(mnuServerCopy, &QAction::triggered, this, &Form1::mnuServerCopy_Click);
    connect(mnuIP, &QAction::triggered, this, &Form1::mnuIP_Click);
    connect(mnuPort, &QAction::triggered, this, &Form1::mnuPort_Click);
    connect(mnuHelp1, &QAction::triggered, this, &Form1::mnuHelp1_Click);
    connect(mnuAbout, &QAction::triggered, this, &Form1::mnuAbout_Click);

    // Client role
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    // Unlike textEdited, textChanged also fires when code sets the text, so a host filled in by
    // the program enables Command1 as typing does.
    connect(Text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
    KeyPressHook::install(Text4, [this](char16_t& k) { Text4_KeyPress(k); });
    connect(Winsock1, &TcpEndpoint::connected, this, &Form1::Winsock1_Connect);
    connect(Winsock1, &TcpEndpoint::dataArrival, this, &Form1::Winsock1_DataArrival);
    connect(Winsock1, &TcpEndpoint::closed, this, &Form1::Winsock1_Close);

    // Server role; Command4 has no handler.
    connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
    KeyPressHook::install(Text8, [this](char16_t& k) { Text8_KeyPress(k); });
    connect(Winsock2, &TcpEndpoint::connectionRequest, this, &Form1::Winsock2_ConnectionRequest);
    connect(Winsock2, &TcpEndpoint::connected, this, &Form1::Winsock2_Connect);
    connect(Winsock2, &TcpEndpoint::dataArrival, this, &Form1::Winsock2_DataArrival);
    connect(Winsock2, &TcpEndpoint::closed, this, &Form1::Winsock2_Close);
}

// Replaces the function behind the window's own messages and those of both transcripts. The lambda
// captures the window and reads m_messageBox at each call, so it holds no copy of the function
// that could go stale.
void Form1::setMessageBox(MessageBox messageBox) {
    m_messageBox = std::move(messageBox);
    const auto ownBox = [this](QWidget* parent, const QString& text) {
        m_messageBox(parent, text);
    };
    Text3->setMessageBox(ownBox);
    Text7->setMessageBox(ownBox);
}

void Form1::MsgBox(const QString& text) {
    m_messageBox(this, text);
}

QString Form1::statusLine() const {
    return StatusBar1->statusText();
}

void Form1::setStatusLine(const QString& text) {
    StatusBar1->setStatusText(text);
}

// The result of close() is not consulted, so unloaded is emitted even if the window was already
// closed.
void Form1::Unload() {
    close();
    Q_EMIT unloaded();
}

bool Form1::event(QEvent* event) {
    // Qt sends WindowActivate each time the window becomes active, but Form_Activate is meant for
    // the first time only. The flag is set before the call, so an activation during it cannot
    // start it again. The event still goes to the base class.
    if (event->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true;
        Form_Activate();
    }
    return QMainWindow::event(event);
}

void Form1::closeEvent(QCloseEvent* event) {
    if (m_resolving) {
        event->ignore();
        exitOnceResolved();
        return;
    }
    QMainWindow::closeEvent(event);
}

void Form1::Form_Load() {
    // Looked up by name because several of these buttons have no member pointer. Command1 is
    // enabled by a change to the host field, Command2 by a change to the client transcript and
    // Command3 once Connect() returns without throwing. Command4 to Command6 are not listed and
    // stay enabled.
    for (const char* name :
         {"Command8", "Command7", "Command9", "Command10", "Command1", "Command2", "Command3",
          "Command11", "Command12", "Command13", "Command14"})
        control<QPushButton>(name)->setEnabled(false);
    setStatusLine(QStringLiteral("Not Connected"));
    mnuPort->setEnabled(false);
    mnuUserName->setEnabled(false);
    SSTab1->setCurrentIndex(0);
}

void Form1::Form_Activate() {
    ScrollClientLog();
}

void Form1::Text2_KeyPress(char16_t& KeyAscii) {
    portKeyFilter(Text2->text(), KeyAscii);
}

void Form1::Text5_KeyPress(char16_t& KeyAscii) {
    portKeyFilter(Text5->text(), KeyAscii);
}

// Any change counts, including the "Connecting to" line, so Command2 can be enabled before a
// connection exists; SendClientLine then answers a failed send with a message.
void Form1::Text3_Change() {
    ScrollClientLog();
    Command2->setEnabled(true);
}

void Form1::Text7_Change() {
    ScrollServerLog();
}

// Moves the caret behind the last character: with 120 characters it goes to position 120, with an
// empty transcript to 0.
void Form1::ScrollClientLog() {
    Text3->setSelStart(Text3->length());
}

void Form1::ScrollServerLog() {
    Text7->setSelStart(Text7->length());
}
