// The main window as it starts: title, tab, status line, enabled states, menu
// bar, the places and settings of the controls on all three tabs, what each
// tab shows, the Tab-key focus order, and the controls that do nothing.

#include "support/contrast.h"
#include "support/window.h"
#include "transcript/transcript.h"
#include "widgets/statusbar.h"
#include "widgets/tabcontrol.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTime>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::Window;

namespace {

// The stored layout is in twips; at 96 DPI a logical pixel is 15 twips.
int px(int twips) {
    // Rounds to the nearest pixel. The division must be in floating point: 295 twips give 19.67
    // and so 20, where integer division would give 19; 1340 twips give 89.33 and so 89.
    return qRound(twips / 15.0);
}

// Each number is converted on its own, so the right edge is the rounded left plus the rounded
// width. For example, 240, 480, 6135, 1335 becomes 16, 32, 409, 89.
QRect twips(int left, int top, int width, int height) {
    return {px(left), px(top), px(width), px(height)};
}

// The first cast that fits decides which text is read, so the order of the tests counts;
// Transcript is tried before QTextEdit so that its own text() is used. A control with none of
// these types, such as a picture box, gives a null string, which equals the empty caption in the
// data.
QString captionOf(const QWidget* w) {
    if (const auto* button = qobject_cast<const QPushButton*>(w))
        return button->text();
    if (const auto* frame = qobject_cast<const QGroupBox*>(w))
        return frame->title();
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(w))
        return field->text();
    if (const auto* transcript = qobject_cast<const Transcript*>(w))
        return transcript->text();
    if (const auto* box = qobject_cast<const QTextEdit*>(w))
        return box->toPlainText();
    return {};
}

// The controls of each tab, as the user sees them.
const QStringList ClientControls = {
    u"Frame1"_s,   u"Label1"_s, u"Text1"_s, u"Label2"_s, u"Text2"_s,    u"Command1"_s,
    u"Command3"_s, u"Frame2"_s, u"Text3"_s, u"Text4"_s,  u"Command2"_s,
};
// tabShowsOnlyItsControls() expects each name to be visible on this tab and hidden on the other
// two. A control that is not listed goes unchecked there, so new controls need an entry.
const QStringList ServerControls = {
    u"Frame3"_s,   u"Label3"_s, u"Label4"_s, u"Text6"_s, u"Command5"_s,
    u"Command6"_s, u"Text5"_s,  u"Text7"_s,  u"Text8"_s, u"Command4"_s,
};
const QStringList OptionsControls = {
    u"Frame4"_s,   u"Command11"_s, u"Picture1"_s, u"Command12"_s, u"Picture2"_s, u"Command13"_s,
    u"Picture3"_s, u"Command14"_s, u"Picture4"_s, u"Command7"_s,  u"Command8"_s, u"Frame5"_s,
    u"Command9"_s, u"Command10"_s, u"Text9"_s,    u"Frame6"_s,
};

// Everything a handler could change that the user can see, one entry a line,
// so a comparison names what differs.
QStringList observe(const Form1& window) {
    // Text9 is a plain QTextEdit and is not recorded, which lets inputsThatDoNothing() type into
    // it and still expect two equal snapshots.
    QStringList seen{
        u"status: "_s + window.statusLine(),
        u"tab: "_s + QString::number(window.findChild<TabControl*>(u"SSTab1"_s)->currentIndex())};
    // Line edits without an object name are left out, as their entries could not be told apart.
    for (const QLineEdit* field : window.findChildren<QLineEdit*>())
        if (!field->objectName().isEmpty())
            seen << field->objectName() + u": "_s + field->text();
    for (const Transcript* log : window.findChildren<Transcript*>())
        seen << log->objectName() + u": "_s + log->text();
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        seen << button->objectName() + u" enabled: "_s + QString::number(button->isEnabled());
    // The prefix keeps out the separators and whatever actions Qt's own widgets bring along.
    for (const QAction* action : window.findChildren<QAction*>())
        if (action->objectName().startsWith(u"mnu"))
            seen << action->objectName() + u" enabled: "_s + QString::number(action->isEnabled());
    // Sorting makes two snapshots comparable whatever order findChildren returns.
    seen.sort();
    return seen;
}

} // namespace

// Every data row works on its own window, which init() builds but does not show. Tests that depend
// on visibility, focus or the final layout call show() themselves; the others read the state as
// construction left it.
class TestForm1Startup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void initialState();
    void statusBarPanels();
    void barFonts();
    void enabledAtStart_data();
    void enabledAtStart();
    void menuBarOrder();
    void menuItems_data();
    void menuItems();
    void windowGeometry();
    void controls_data();
    void controls();
    void serverPortFieldLiesOverItsFrame();
    void colours();
    void systemColoursFollowThePalette();
    void tabShowsOnlyItsControls_data();
    void tabShowsOnlyItsControls();
    void focusOrder_data();
    void focusOrder();
    void inputsThatDoNothing_data();
    void inputsThatDoNothing();
    void hostChangeEnablesConnect_data();
    void hostChangeEnablesConnect();

private:
    std::unique_ptr<Window> m_w;
};

void TestForm1Startup::init() {
    m_w = std::make_unique<Window>();
}

void TestForm1Startup::cleanup() {
    // Destroys the window before the next init() builds another, so two of them don't exist side
    // by side, and widgets are gone while the application object still lives.
    m_w.reset();
}

// The state is read twice, before and after show(), so that a change made by showing the window,
// such as another current tab, is caught too.
void TestForm1Startup::initialState() {
    QCOMPARE(m_w->form.windowTitle(), texts::Title);
    auto* tabs = m_w->find<TabControl>(u"SSTab1"_s);
    QCOMPARE(tabs->tabBar()->count(), 3);
    QCOMPARE(tabs->tabBar()->tabText(0), texts::ClientTab);
    QCOMPARE(tabs->tabBar()->tabText(1), texts::ServerTab);
    QCOMPARE(tabs->tabBar()->tabText(2), texts::OptionsTab);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(m_w->status(), texts::NotConnected);
    for (const QPushButton* button : m_w->form.findChildren<QPushButton*>())
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));

    // Visibility means something only from here on: in a window that isn't shown, isVisible() is
    // false for every child, and the check on Text5 would pass whatever the tab.
    QVERIFY(m_w->show());
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(m_w->find<QWidget>(u"Text1"_s)->isVisible());
    QVERIFY(!m_w->find<QWidget>(u"Text5"_s)->isVisible());
    QCOMPARE(m_w->messages.texts, QStringList());
}

void TestForm1Startup::statusBarPanels() {
    QVERIFY(m_w->show());
    auto* bar = m_w->find<StatusBar>(u"StatusBar1"_s);
    QCOMPARE(bar->statusPanel()->text(), texts::NotConnected);
    QCOMPARE(bar->capsPanel()->text(), u"CAPS"_s);
    // Active (enabled) exactly while the keyboard reports Caps Lock on.
    QCOMPARE(bar->capsPanel()->isEnabled(), capsLockOn());

    const QTime before = QTime::currentTime();
    // Parsing the panel's text with the system locale's short format checks the format as well as
    // the time, since a text in another form gives an invalid QTime.
    const QTime shown = QLocale::system().toTime(bar->clockPanel()->text(), QLocale::ShortFormat);
    QVERIFY2(shown.isValid(), qPrintable(bar->clockPanel()->text()));
    // The clock shows the time of day (in minutes at least); allow for a minute
    // turning over and for midnight.
    const int apart = qAbs(shown.secsTo(before));
    // Seconds may be missing from the shown text, so 10:41 against 10:41:35 is 35 apart and
    // passes. Across midnight, 23:59 against 00:00:05 is 86335 apart, which is above 86400 - 120 =
    // 86280 and passes as well.
    QVERIFY2(apart <= 120 || apart >= 86400 - 120, qPrintable(bar->clockPanel()->text()));

    // The status panel may be wider than its stored size, so just its minimum is fixed, at 256
    // pixels. The other two have exact widths of 96 and 89. The three add up to 441 of the bar's
    // 467 pixels, which leaves 26 for gaps and stretch.
    QCOMPARE(bar->statusPanel()->minimumWidth(), px(3840));
    QCOMPARE(bar->capsPanel()->width(), px(1440));
    QCOMPARE(bar->clockPanel()->width(), px(1340));
    QVERIFY(bar->statusPanel()->geometry().right() < bar->capsPanel()->geometry().left());
    QVERIFY(bar->capsPanel()->geometry().right() < bar->clockPanel()->geometry().left());
}

void TestForm1Startup::barFonts() {
    QVERIFY(m_w->show());
    // The status bar is one of the window's controls and names no font of its
    // own: the window's, Arial 8.25 pt bold. The menu bar is the desktop's,
    // in its own menu font, with none of the window's bold.
    auto* bar = m_w->find<StatusBar>(u"StatusBar1"_s);
    for (const QLabel* panel : {bar->statusPanel(), bar->capsPanel(), bar->clockPanel()}) {
        QCOMPARE(panel->font().family(), u"Arial"_s);
        QCOMPARE(panel->font().pointSizeF(), 8.25);
        QVERIFY(panel->font().bold());
    }
    // QApplication::font() with a class name gives the font set for that class, or the
    // application's font if there is none. The comparison goes through QFontInfo, which describes
    // the font really used: two QFont requests may differ in family name or size unit and still
    // end in the same font.
    const QFont desktop = QApplication::font("QMenuBar");
    const QFont menus = m_w->form.menuBar()->font();
    QCOMPARE(QFontInfo(menus).family(), QFontInfo(desktop).family());
    QCOMPARE(QFontInfo(menus).bold(), QFontInfo(desktop).bold());
    QCOMPARE(QFontInfo(menus).pointSizeF(), QFontInfo(desktop).pointSizeF());
}

// One row per object name, covering buttons, text boxes and menu items alike, so a failure names
// the control. The tests of later behaviour start from these states.
void TestForm1Startup::enabledAtStart_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");

    // Client: Connect, Send and Disconnect wait for the user's input.
    QTest::newRow("Command1") << u"Command1"_s << false;
    QTest::newRow("Command2") << u"Command2"_s << false;
    QTest::newRow("Command3") << u"Command3"_s << false;
    // Server: Send, Open and Disconnect are all available.
    QTest::newRow("Command4") << u"Command4"_s << true;
    QTest::newRow("Command5") << u"Command5"_s << true;
    QTest::newRow("Command6") << u"Command6"_s << true;
    // Options: every button stays disabled.
    for (int n = 7; n <= 14; ++n) {
        const QString name = u"Command"_s + QString::number(n);
        QTest::newRow(qPrintable(name)) << name << false;
    }
    // These nine names span three kinds of control: line edits, the transcripts Text3 and Text7,
    // and the multi-line Text9.
    for (int n = 1; n <= 9; ++n) {
        const QString name = u"Text"_s + QString::number(n);
        QTest::newRow(qPrintable(name)) << name << true;
    }
    for (const char* name : {"mnuClearC", "mnuClearS", "mnuExit", "mnuCopy", "mnuServerCopy",
                             "mnuIP", "mnuHelp1", "mnuAbout"})
        QTest::newRow(name) << QString::fromUtf8(name) << true;
    // Not available until there is a connection to report on; tst_exchange.cpp expects this item
    // to be enabled once the client has connected.
    QTest::newRow("mnuPort") << u"mnuPort"_s << false;
    QTest::newRow("mnuUserName") << u"mnuUserName"_s << false;
}

void TestForm1Startup::enabledAtStart() {
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    // Buttons, text boxes and menu items all carry the "enabled" property.
    QObject* object = m_w->form.findChild<QObject*>(name);
    // Stops at a misspelt or removed name and reports it, before the pointer is used.
    QVERIFY2(object, qPrintable(name));
    QCOMPARE(object->property("enabled").toBool(), enabled);
}

// Compares whole lists, so an extra, missing or moved entry fails. Object names are used rather
// than captions because captions repeat: the Help menu and its first item both read "&Help", and
// separators have no caption to compare.
void TestForm1Startup::menuBarOrder() {
    const auto names = [](const QList<QAction*>& actions) {
        QStringList out;
        for (const QAction* a : actions)
            out << a->objectName();
        return out;
    };
    QMenuBar* bar = m_w->form.menuBar();
    QCOMPARE(names(bar->actions()), (QStringList{u"mnuFile"_s, u"mnuEdit"_s, u"mnuView"_s,
                                                 u"mnuOptions"_s, u"mnuHelp"_s}));
    // A menu shares its object name with the action that opens it. The name read from the bar's
    // action above therefore finds the QMenu here, and asking for the type tells the two apart.
    const auto menu = [this](const QString& name) { return m_w->find<QMenu>(name)->actions(); };
    QCOMPARE(names(menu(u"mnuFile"_s)),
             (QStringList{u"mnuClearC"_s, u"mnuClearS"_s, u"sep"_s, u"mnuExit"_s}));
    QCOMPARE(names(menu(u"mnuEdit"_s)), (QStringList{u"mnuCopy"_s, u"mnuServerCopy"_s}));
    QCOMPARE(names(menu(u"mnuView"_s)), (QStringList{u"mnuIP"_s, u"mnuPort"_s}));
    QCOMPARE(names(menu(u"mnuOptions"_s)), (QStringList{u"mnuUserName"_s}));
    QCOMPARE(names(menu(u"mnuHelp"_s)), (QStringList{u"mnuHelp1"_s, u"sep1"_s, u"mnuAbout"_s}));
}

// An ampersand marks the mnemonic letter and is part of the compared text, so moving it to another
// letter fails the row. A null shortcut means that the item must have none.
void TestForm1Startup::menuItems_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption"); // "-" is a separator
    QTest::addColumn<QString>("shortcut");

    QTest::newRow("mnuFile") << u"mnuFile"_s << u"&File"_s << QString();
    QTest::newRow("mnuClearC") << u"mnuClearC"_s << u"&Clear Client Buffer"_s << u"Ctrl+D"_s;
    QTest::newRow("mnuClearS") << u"mnuClearS"_s << u"C&lear Server Buffer"_s << u"Ctrl+F"_s;
    QTest::newRow("sep") << u"sep"_s << u"-"_s << QString();
    QTest::newRow("mnuExit") << u"mnuExit"_s << u"E&xit"_s << u"Ctrl+Shift+F12"_s;
    QTest::newRow("mnuEdit") << u"mnuEdit"_s << u"&Edit"_s << QString();
    QTest::newRow("mnuCopy") << u"mnuCopy"_s << u"Copy C&lient Text"_s << u"Ctrl+C"_s;
    QTest::newRow("mnuServerCopy") << u"mnuServerCopy"_s << u"Copy Server &Text"_s << u"Ctrl+X"_s;
    QTest::newRow("mnuView") << u"mnuView"_s << u"&View"_s << QString();
    QTest::newRow("mnuIP") << u"mnuIP"_s << u"&IP Address"_s << u"Ctrl+I"_s;
    QTest::newRow("mnuPort") << u"mnuPort"_s << u"&Port in use"_s << u"Ctrl+P"_s;
    QTest::newRow("mnuOptions") << u"mnuOptions"_s << u"O&ptions"_s << QString();
    QTest::newRow("mnuUserName") << u"mnuUserName"_s << u"&Enter User Name"_s << u"Ctrl+N"_s;
    QTest::newRow("mnuHelp") << u"mnuHelp"_s << u"&Help"_s << QString();
    QTest::newRow("mnuHelp1") << u"mnuHelp1"_s << u"&Help"_s << u"Ctrl+H"_s;
    QTest::newRow("sep1") << u"sep1"_s << u"-"_s << QString();
    QTest::newRow("mnuAbout") << u"mnuAbout"_s << u"&About"_s << u"Ctrl+A"_s;
}

void TestForm1Startup::menuItems() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);

    auto* action = m_w->find<QAction>(name);
    if (caption == u"-") {
        QVERIFY(action->isSeparator());
    } else {
        QVERIFY(!action->isSeparator());
        QCOMPARE(action->text(), caption);
    }
    // Portable text spells the keys the same way on every platform and in every language. An
    // action without a shortcut gives an empty string, which equals the null one in the data.
    QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), shortcut);
    if (!shortcut.isEmpty()) // acts from anywhere in the window, not only in the open menu
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
    // Triggering an item must not leave a tick beside it, so none may be checkable.
    QVERIFY(!action->isCheckable());
    QVERIFY(!action->isChecked());
    QVERIFY(action->isVisible());
}

// Showing the window first lets its layout settle, since the heights of the central widget and the
// status bar are outcomes of that layout.
void TestForm1Startup::windowGeometry() {
    QVERIFY(m_w->show());
    // The client area is 7005 x 6075 twips below the menu bar; the status bar
    // takes its bottom 255 twips over the full width.
    QWidget* central = m_w->form.centralWidget();
    auto* bar = m_w->find<StatusBar>(u"StatusBar1"_s);
    // The sizes divide evenly here: 7005 twips are 467 pixels, 6075 are 405 and 255 are 17. The
    // bar starts at 5820 twips, or 388 pixels, and 388 + 17 = 405, so it ends exactly at the
    // bottom of the client area.
    QCOMPARE(central->width(), px(7005));
    QCOMPARE(central->height() + bar->height(), px(6075));
    QCOMPARE(bar->height(), px(255));
    QCOMPARE(bar->width(), px(7005));
    QCOMPARE(bar->geometry().top(), central->geometry().top() + px(5820));

    auto* tabs = m_w->find<TabControl>(u"SSTab1"_s);
    QCOMPARE(tabs->parentWidget(), central);
    // In pixels this is 8, 8, 449, 377. The strip's 295 twips do not divide evenly and round up to
    // 20.
    QCOMPARE(tabs->geometry(), twips(120, 120, 6735, 5655));
    QCOMPARE(tabs->tabBar()->height(), px(295));
    // Places "on the tab" count from the control's top left, tab strip included.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(tabs->page(i)->geometry(), QRect(QPoint(0, 0), tabs->size()));
}

// Each place is relative to the parent named in the "in" column, not to the window. Text1, for
// example, lies at 72, 24 within Frame1, which itself lies at 16, 32 on the first page. Captions
// and tool tips are compared letter by letter, spelling and trailing blanks included, so a change
// of wording in the window needs the same change here.
void TestForm1Startup::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("in"); // Tab0..Tab2 are the pages of SSTab1
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("large"); // Arial 9.75 pt bold rather than the window's 8.25 pt

    // Converts the literals to QString, because the type of every streamed value must match its
    // column. The defaults stand for no tool tip and the window's own font size; a row that needs
    // the large font but no tool tip passes {} to reach the last argument.
    const auto row = [](const char* name, const char* kind, const char* in, QRect place,
                        const QString& caption, const QString& toolTip = {}, bool large = false) {
        QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(kind)
                            << QString::fromUtf8(in) << place << caption << toolTip << large;
    };
    // Client tab
    row("Frame1", "QGroupBox", "Tab0", twips(240, 480, 6135, 1335), u"Remote Client"_s);
    row("Label1", "QLabel", "Frame1", twips(360, 360, 615, 255), u"Host:"_s, {}, true);
    row("Text1", "QLineEdit", "Frame1", twips(1080, 360, 4815, 315), {}, u"Host Name"_s);
    row("Label2", "QLabel", "Frame1", twips(360, 840, 735, 255), u"Port:"_s, {}, true);
    row("Text2", "QLineEdit", "Frame1", twips(1080, 840, 1335, 315), {}, u"Port Number"_s);
    row("Command1", "QPushButton", "Frame1", twips(2640, 840, 1575, 375), u"&Connect"_s);
    row("Command3", "QPushButton", "Frame1", twips(4320, 840, 1575, 375), u"&Disconnect"_s);
    row("Frame2", "QGroupBox", "Tab0", twips(240, 1920, 6135, 3495), {});
    row("Text3", "Transcript", "Frame2", twips(120, 240, 5895, 2655), {});
    row("Text4", "QLineEdit", "Frame2", twips(120, 3000, 5055, 315), {});
    row("Command2", "QPushButton", "Frame2", twips(5280, 3000, 735, 375), u"&Send"_s);
    // Server tab
    row("Frame3", "QGroupBox", "Tab1", twips(120, 480, 6375, 1335), u"Server Setup"_s);
    row("Label3", "QLabel", "Frame3", twips(120, 240, 1335, 375), u"Port to Open:"_s,
        u"Port number to open"_s, true);
    row("Label4", "QLabel", "Frame3", twips(120, 600, 1335, 615), u"Message to Send"_s,
        u"Message to send on conenct"_s, true);
    row("Text6", "QLineEdit", "Frame3", twips(1560, 720, 4575, 315), texts::InitialWelcome,
        u"Message to send once your connect"_s);
    row("Command5", "QPushButton", "Frame3", twips(3360, 240, 1335, 375), u"&Open"_s);
    row("Command6", "QPushButton", "Frame3", twips(4800, 240, 1335, 375), u"&Disconnect"_s);
    // The parent is the page, not Frame3, although the field appears inside that frame, so its
    // place counts from the page; serverPortFieldLiesOverItsFrame() checks how the two relate.
    row("Text5", "QLineEdit", "Tab1", twips(1680, 720, 1695, 315), {}, u"Port Number to open"_s);
    row("Text7", "Transcript", "Tab1", twips(120, 1920, 6375, 3135), {});
    row("Text8", "QLineEdit", "Tab1", twips(120, 5160, 5415, 315), {});
    row("Command4", "QPushButton", "Tab1", twips(5640, 5160, 855, 375), u"&Send"_s);
    // Options tab
    row("Frame4", "QGroupBox", "Tab2", twips(240, 600, 6135, 2055), u"Colours"_s);
    row("Command11", "QPushButton", "Frame4", twips(240, 360, 1335, 255), u"&Form "_s);
    row("Picture1", "QFrame", "Frame4", twips(240, 720, 1335, 255), {});
    row("Command12", "QPushButton", "Frame4", twips(240, 1080, 1335, 255), u"&Tab"_s);
    row("Picture2", "QFrame", "Frame4", twips(240, 1440, 1335, 255), {});
    row("Command13", "QPushButton", "Frame4", twips(1800, 360, 1335, 255), u"F&ont"_s);
    row("Picture3", "QFrame", "Frame4", twips(1800, 720, 1335, 255), {});
    row("Command14", "QPushButton", "Frame4", twips(1800, 1080, 1815, 255), u"T&ext boxes"_s);
    row("Picture4", "QFrame", "Frame4", twips(1800, 1440, 1815, 255), {});
    row("Command7", "QPushButton", "Frame4", twips(4080, 600, 1695, 375), u"&Activate"_s);
    row("Command8", "QPushButton", "Frame4", twips(4080, 1320, 1695, 375), u"&Save Preferance"_s);
    row("Frame5", "QGroupBox", "Tab2", twips(240, 2760, 6135, 1695), u"Fonts"_s);
    row("Command9", "QPushButton", "Frame5", twips(360, 480, 1575, 375), u"&Pick a Font"_s);
    row("Command10", "QPushButton", "Frame5", twips(360, 1080, 1575, 375), u"O&K"_s);
    // Its trailing CR LF shows as one line break.
    row("Text9", "QTextEdit", "Frame5", twips(2520, 480, 3255, 975), u"-- abc ABC ZYX xyz --\n"_s);
    row("Frame6", "QGroupBox", "Tab2", twips(240, 4560, 6135, 855), {});
}

// Runs on a window that has not been shown, so parents, places and texts must be right after
// construction and can't depend on a layout pass at show().
void TestForm1Startup::controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, in);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(QString, toolTip);
    QFETCH(bool, large);

    auto* w = m_w->find<QWidget>(name);
    // inherits() follows the chain of base classes by name. A row may therefore name a base, and a
    // picture box of a class derived from QFrame satisfies "QFrame". On failure the real class
    // name is printed.
    QVERIFY2(w->inherits(qPrintable(kind)), w->metaObject()->className());
    QCOMPARE(w->parentWidget()->objectName(), in);
    QCOMPARE(w->geometry(), place);
    QCOMPARE(captionOf(w), caption);
    QCOMPARE(w->toolTip(), toolTip);
    // Assistive technology reads the tool tip as the control's description.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Description), toolTip);

    // This is the resolved font: a control that sets none reports what it inherits, so the
    // window's font is checked through its children.
    const QFont font = w->font();
    QCOMPARE(font.family(), u"Arial"_s);
    QCOMPARE(font.pointSizeF(), large ? 9.75 : 8.25);
    QVERIFY(font.bold());
}

// The field and the frame are siblings on the page, so nothing but stacking order keeps the field
// in front. If the frame were raised above it, the field would be covered and could not be
// clicked.
void TestForm1Startup::serverPortFieldLiesOverItsFrame() {
    QVERIFY(m_w->show());
    // childAt() looks for visible children, so the server page has to be the current one before
    // the hit test below.
    m_w->find<TabControl>(u"SSTab1"_s)->setCurrentIndex(1);
    auto* frame = m_w->find<QWidget>(u"Frame3"_s);
    auto* field = m_w->find<QLineEdit>(u"Text5"_s);
    // On the tab itself, at 1560, 240 of the frame, and drawn over it.
    QCOMPARE(field->parentWidget(), frame->parentWidget());
    // In pixels the field is at 112, 48 and the frame at 8, 32. The difference of 104, 16 is 1560,
    // 240 twips.
    QCOMPARE(field->geometry().topLeft() - frame->geometry().topLeft(), QPoint(px(1560), px(240)));
    QVERIFY(frame->geometry().contains(field->geometry()));
    // The centre of the field also lies inside the frame, so this returns the field only if it is
    // stacked on top.
    QCOMPARE(field->parentWidget()->childAt(field->geometry().center()), field);
    // Right of Label3 and above Text6.
    auto* label = m_w->find<QWidget>(u"Label3"_s);
    auto* welcome = m_w->find<QWidget>(u"Text6"_s);
    // The label and the welcome field are children of the frame, so the frame's offset is added to
    // bring them into the page's coordinates. The label's right edge is at 8 + 96 = 104, left of
    // the field's 112; the field's bottom is at 68, above the welcome field's top at 32 + 48 = 80.
    QVERIFY(field->geometry().left() > frame->geometry().left() + label->geometry().right());
    QVERIFY(field->geometry().bottom() < frame->geometry().top() + welcome->geometry().top());
}

void TestForm1Startup::colours() {
    // Asks the widget which palette role paints its background instead of assuming one, since the
    // role can differ between widget classes.
    const auto background = [this](const QString& name) {
        const QWidget* w = m_w->find<QWidget>(name);
        return w->palette().color(w->backgroundRole());
    };
    // A default-constructed palette takes its colours from the application, so the expected values
    // follow the desktop the test runs on.
    const QPalette system;
    QCOMPARE(background(u"Picture3"_s), QColor(0x40, 0x40, 0x40));
    QCOMPARE(background(u"Picture4"_s), QColor(0xFF, 0xFF, 0xFF));
    // The palette colour alone proves little: without autoFillBackground a plain child widget does
    // not paint it, and the parent's colour would show through.
    QVERIFY(m_w->find<QWidget>(u"Picture3"_s)->autoFillBackground());
    QVERIFY(m_w->find<QWidget>(u"Picture4"_s)->autoFillBackground());
    QCOMPARE(background(u"Picture1"_s), system.color(QPalette::Window));

    auto* sample = m_w->find<QTextEdit>(u"Text9"_s);
    QCOMPARE(sample->palette().color(QPalette::Base), system.color(QPalette::Button));
    // The highlight colour, darkened or lightened where it would be hard to
    // read on the button face (as Fusion's is), just far enough.
    const QColor highlight = system.color(QPalette::Highlight);
    const QColor text = sample->palette().color(QPalette::Text);
    const QColor face = system.color(QPalette::Button);
    // The desktop's palette decides which branch runs. A highlight that is already readable on the
    // button face must be used unchanged; otherwise the hue must survive and the contrast must
    // land in a narrow band.
    if (testsupport::contrast(highlight, face) >= testsupport::TextContrast) {
        QCOMPARE(text, highlight);
    } else {
        QVERIFY2(testsupport::sameHue(text, highlight), qPrintable(text.name()));
        QVERIFY2(testsupport::contrast(text, face) >= testsupport::TextContrast,
                 qPrintable(text.name()));
        // The upper limit catches overshooting: a colour pushed well past the needed contrast
        // would be readable, yet further from the highlight than necessary.
        QVERIFY2(testsupport::contrast(text, face) < testsupport::TextContrast + 0.1,
                 qPrintable(text.name()));
    }
    // The mask drops the vertical bits, so just the horizontal alignment is compared.
    QCOMPARE(sample->document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
}

// Changes the palette while the window is open, so colours worked out once at construction and
// kept would fail. Derived colours must be worked out again for the new background, while fixed
// ones must not move.
void TestForm1Startup::systemColoursFollowThePalette() {
    QVERIFY(m_w->show());
    const QPalette before = QApplication::palette();
    // The application's palette outlives this window, and a failed check returns from the function
    // at once. The guard restores the palette on every way out, so later tests don't inherit the
    // dark one.
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    // The desktop turns dark while the window is open.
    const QPalette dark = testsupport::darkPalette();
    QApplication::setPalette(dark);
    // Handles events still in the queue, so that updates triggered by the new palette are done
    // before the colours are read.
    QCoreApplication::processEvents();

    auto* sample = m_w->find<QTextEdit>(u"Text9"_s);
    const QColor face = dark.color(QPalette::Button);
    QCOMPARE(sample->palette().color(QPalette::Base), face);
    const QColor text = sample->palette().color(QPalette::Text);
    QVERIFY2(testsupport::sameHue(text, dark.color(QPalette::Highlight)), qPrintable(text.name()));
    QVERIFY2(testsupport::contrast(text, face) >= testsupport::TextContrast,
             qPrintable(text.name()));
    for (const char* name : {"URLLink1", "URLLink2"}) {
        // The colour is set on the QLabel inside the named widget, so the label is looked up as
        // its child.
        const auto* label = m_w->find<QWidget>(QString::fromUtf8(name))->findChild<QLabel*>();
        const QColor link = label->palette().color(QPalette::WindowText);
        QVERIFY2(testsupport::sameHue(link, dark.color(QPalette::Link)), name);
        // Links lie on the page itself, so their contrast is measured against the window colour,
        // not against the button face used for the sample text.
        QVERIFY2(testsupport::contrast(link, dark.color(QPalette::Window)) >=
                     testsupport::TextContrast,
                 name);
    }
    // The layout's own colours stay as they are.
    QCOMPARE(m_w->find<QWidget>(u"Picture3"_s)->palette().color(QPalette::Window),
             QColor(0x40, 0x40, 0x40));
}

void TestForm1Startup::tabShowsOnlyItsControls_data() {
    QTest::addColumn<int>("tab");
    QTest::newRow("&Client") << 0;
    QTest::newRow("&Server") << 1;
    QTest::newRow("&Options") << 2;
    // A negative value asks for a detour. The window starts on the first tab, so the plain first
    // row can't show that returning to it hides the other pages again.
    QTest::newRow("back to &Client") << -1; // through another tab first
}

// Switches tabs with mouse clicks on the strip, which takes the user's path through the tab bar
// instead of setting the index directly.
void TestForm1Startup::tabShowsOnlyItsControls() {
    QFETCH(int, tab);
    QVERIFY(m_w->show());
    QTabBar* strip = m_w->find<TabControl>(u"SSTab1"_s)->tabBar();
    if (tab < 0) {
        // The detour goes over the last tab, index 2; then the value becomes 0 and the row
        // continues like the first one.
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(2).center());
        tab = 0;
    }
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(tab).center());
    QCOMPARE(m_w->find<TabControl>(u"SSTab1"_s)->currentIndex(), tab);

    // A position in this list is a tab index. Each control is checked against (t == tab), so a
    // control left visible on a wrong tab fails just as a hidden one on the right tab does.
    const QList<QStringList> perTab{ClientControls, ServerControls, OptionsControls};
    for (int t = 0; t < perTab.size(); ++t)
        for (const QString& name : perTab.at(t))
            QVERIFY2(m_w->find<QWidget>(name)->isVisible() == (t == tab), qPrintable(name));
    // The strip and the status line stay, whatever the tab.
    QVERIFY(strip->isVisible());
    QVERIFY(m_w->find<QWidget>(u"StatusBar1"_s)->isVisible());
}

// The lists hold what Tab should reach, in order, without the tab strip itself. Frames and plain
// labels take no focus and do not appear.
void TestForm1Startup::focusOrder_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("enableButtons"); // as later handlers do; disabled ones are skipped
    QTest::addColumn<QStringList>("order");

    QTest::newRow("client at start")
        << 0 << false << QStringList{u"Text1"_s, u"Text2"_s, u"Text3"_s, u"Text4"_s};
    QTest::newRow("client, buttons enabled")
        << 0 << true << QStringList{u"Text1"_s, u"Text2"_s,    u"Command1"_s, u"Text3"_s,
                                    u"Text4"_s, u"Command2"_s, u"Command3"_s};
    // The server's three buttons are enabled from the start, so this row needs no help to reach
    // them.
    QTest::newRow("server at start")
        << 1 << false << QStringList{u"Text5"_s,    u"Text6"_s,    u"Text7"_s,   u"Text8"_s,
                                     u"Command4"_s, u"Command5"_s, u"Command6"_s};
    // The hyperlink labels come after Text9 once they exist.
    QTest::newRow("options at start")
        << 2 << false << QStringList{u"Picture1"_s, u"Picture2"_s, u"Picture3"_s, u"Picture4"_s,
                                     u"Text9"_s,    u"URLLink1"_s, u"URLLink2"_s};
}

void TestForm1Startup::focusOrder() {
    QFETCH(int, tab);
    QFETCH(bool, enableButtons);
    QFETCH(QStringList, order);

    // Names the window doesn't have are dropped, so the options row holds with or without the
    // hyperlink labels. A missing control thus shortens the walk instead of failing it; that
    // controls exist is checked elsewhere.
    order.removeIf([this](const QString& name) { return !m_w->form.findChild<QWidget*>(name); });
    if (enableButtons)
        for (QPushButton* button : m_w->form.findChildren<QPushButton*>())
            button->setEnabled(true);
    QVERIFY(m_w->show());
    auto* tabs = m_w->find<TabControl>(u"SSTab1"_s);
    tabs->setCurrentIndex(tab);
    // The tab strip is a fixed starting point, so the first Tab key must reach the first control
    // of the page.
    tabs->tabBar()->setFocus(Qt::TabFocusReason);
    // Focus arrives once the window is active, which may take a moment, so the test waits before
    // it sends keys.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), tabs->tabBar(), testsupport::WaitMs);

    // Gives a readable name even when nothing has the focus, so a failure prints "(none)" instead
    // of using a null pointer.
    const auto focusName = [] {
        const QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : u"(none)"_s;
    };
    // The tab strip comes first; after the last control the order starts over.
    for (const QString& name : std::as_const(order)) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusName(), name);
    }
    // One more Tab has to come back to the strip. A focusable control missing from the list would
    // take the focus here, so this shows that the list is complete and not just in the right
    // order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), tabs->tabBar());

    // Shift+Tab walks the same order backwards.
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        // The walk starts from the strip again, so the first Shift+Tab must land on the last
        // control of the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusName(), *it);
    }
    // Tab moved on from the multi-line Text9 rather than typing into it.
    QCOMPARE(m_w->find<QTextEdit>(u"Text9"_s)->toPlainText(), u"-- abc ABC ZYX xyz --\n"_s);
}

// Stored in the data table as an int and cast back for the switch in the test.
enum class Input { ClickCommand4, SpaceOnCommand4, TypeInText9, ClickPicture };

// The rows with transcripts already written give a handler something to clear, overwrite or send;
// on an untouched window such an effect might go unnoticed.
void TestForm1Startup::inputsThatDoNothing_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("input");
    QTest::addColumn<bool>("connectedLook"); // with transcripts and a status already written

    QTest::newRow("server Send clicked") << 1 << int(Input::ClickCommand4) << false;
    QTest::newRow("server Send clicked, transcripts written")
        << 1 << int(Input::ClickCommand4) << true;
    QTest::newRow("server Send by Space key") << 1 << int(Input::SpaceOnCommand4) << true;
    QTest::newRow("typing in Text9") << 2 << int(Input::TypeInText9) << false;
    QTest::newRow("typing in Text9, transcripts written") << 2 << int(Input::TypeInText9) << true;
    QTest::newRow("picture box clicked") << 2 << int(Input::ClickPicture) << false;
}

// Takes a snapshot with observe(), performs one input and expects an identical snapshot and no
// message box text. Changes outside what observe() records are not noticed.
void TestForm1Startup::inputsThatDoNothing() {
    QFETCH(int, tab);
    QFETCH(int, input);
    QFETCH(bool, connectedLook);

    if (connectedLook) {
        auto* client = m_w->find<Transcript>(u"Text3"_s);
        // Written straight into the transcripts, so the window only looks used: no socket is
        // opened and no button changes state.
        client->write(client->snapshot(), texts::client::connectingLine(u"example"_s));
        auto* server = m_w->find<Transcript>(u"Text7"_s);
        server->write(server->snapshot(), texts::server::WaitingLine);
        m_w->find<QLineEdit>(u"Text8"_s)->setText(u"typed"_s);
    }
    QVERIFY(m_w->show());
    m_w->find<TabControl>(u"SSTab1"_s)->setCurrentIndex(tab);
    // Taken after the tab switch, because the current tab is part of the snapshot.
    const QStringList before = observe(m_w->form);

    auto* sample = m_w->find<QTextEdit>(u"Text9"_s);
    switch (static_cast<Input>(input)) {
    case Input::ClickCommand4:
        QTest::mouseClick(m_w->find<QPushButton>(u"Command4"_s), Qt::LeftButton);
        break;
    case Input::SpaceOnCommand4: {
        auto* send = m_w->find<QPushButton>(u"Command4"_s);
        // The key goes to the focused widget, so the button needs the focus first; a mouse click
        // would not have shown that Space has no effect either.
        send->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), send, testsupport::WaitMs);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        break;
    }
    case Input::TypeInText9:
        sample->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), sample, testsupport::WaitMs);
        QTest::keyClicks(QApplication::focusWidget(), u"hello 123"_s);
        // Return splits the line and Backspace joins it again, so the sample takes editing keys as
        // well as letters, and the full stop follows directly after "hello 123".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClicks(QApplication::focusWidget(), u"."_s);
        // Proves that the keys arrived. The snapshot leaves this box out, so without the check the
        // row would also pass if nothing had been typed.
        QVERIFY2(sample->toPlainText().contains(u"hello 123"), qPrintable(sample->toPlainText()));
        break;
    case Input::ClickPicture:
        QTest::mouseClick(m_w->find<QWidget>(u"Picture3"_s), Qt::LeftButton);
        break;
    }
    QCOMPARE(observe(m_w->form), before);
    QCOMPARE(m_w->messages.texts, QStringList());
}

void TestForm1Startup::hostChangeEnablesConnect_data() {
    QTest::addColumn<QString>("prior");
    QTest::addColumn<QString>("typed"); // "\b" is Backspace
    QTest::addColumn<bool>("enabled");

    QTest::newRow("first character") << QString() << u"h"_s << true;
    QTest::newRow("a host name") << QString() << u"localhost"_s << true;
    // A change of the text enables Connect, not its content: deleting the single "x" leaves the
    // field empty, and the button is still enabled.
    QTest::newRow("emptied") << u"x"_s << u"\b"_s << true;
    // Backspace in an empty field changes nothing, so no change is reported and the button stays
    // disabled.
    QTest::newRow("text unchanged") << QString() << u"\b"_s << false;
}

void TestForm1Startup::hostChangeEnablesConnect() {
    QFETCH(QString, prior);
    QFETCH(QString, typed);
    QFETCH(bool, enabled);

    QVERIFY(m_w->show());
    auto* host = m_w->find<QLineEdit>(u"Text1"_s);
    auto* connectButton = m_w->find<QPushButton>(u"Command1"_s);
    // Setting a text from code can enable the button too, so the button is disabled after this
    // line and not before it. In the other order the "emptied" row would begin with Connect
    // already enabled and prove nothing.
    host->setText(prior);
    connectButton->setEnabled(false); // back to the state at load, with `prior` in the field
    host->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), host, testsupport::WaitMs);

    Window::typeKeys(QApplication::focusWidget(), typed);
    QCOMPARE(connectButton->isEnabled(), enabled);
    // Typing a host prepares a connection but doesn't start one, so Disconnect must stay disabled.
    QCOMPARE(m_w->find<QPushButton>(u"Command3"_s)->isEnabled(), false);
    QCOMPARE(m_w->messages.texts, QStringList());
}

// Creates the QApplication that widgets need before it runs the tests. The class with Q_OBJECT is
// defined in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestForm1Startup)
#include "tst_form1startup.moc"
