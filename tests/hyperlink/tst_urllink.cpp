// The hyperlink control on its own: which presses open, what GoToURL handlers
// can do, the busy pointer, the failure message, what the desktop is handed,
// the tool tip and the text's extent. The desktop and the message box are
// replaced, so nothing is started.

#include "hyperlink/urllink.h"
#include "support/contrast.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

#include <stdexcept>

namespace {

const QString StoredAddress = QStringLiteral("https://corvexa.example.org/stored");

// The shape of the application's override cursor, NoOverride when none is set.
constexpr int NoOverride = -1;
int overrideShape() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : NoOverride;
}

// A pointer of the program's own, pushed before a press: a press that sets
// no busy pointer, or restores it once, leaves exactly this on top.
class PointerSentinel {
public:
    static constexpr Qt::CursorShape Shape = Qt::CrossCursor;
    PointerSentinel() { QGuiApplication::setOverrideCursor(Shape); }
    ~PointerSentinel() { QGuiApplication::restoreOverrideCursor(); }
    PointerSentinel(const PointerSentinel&) = delete;
    PointerSentinel& operator=(const PointerSentinel&) = delete;
};

// One control on screen whose desktop and message box record what they get.
class Harness {
public:
    Harness() {
        link.setDesktopOpener([this](const QUrl& url) {
            opened.append(url);
            pointerWhileOpening = overrideShape();
            if (desktopThrows)
                throw std::runtime_error("Desktop refused the address");
            return desktopAnswer;
        });
        link.setMessageBox([this](QWidget*, const QString& text) {
            messages.append(text);
            pointerDuringMessage = overrideShape();
        });
        link.UserControl_InitProperties();
        link.setURL(StoredAddress);
        link.setText(QStringLiteral("Press here"));
        link.resize(300, 40);
        link.show();
    }

    QLabel* label() const { return link.findChild<QLabel*>(QStringLiteral("lblURL")); }

    void press(Qt::MouseButton button = Qt::LeftButton) {
        const QPoint inside = label()->rect().center();
        QTest::mousePress(label(), button, {}, inside);
        QTest::mouseRelease(label(), button, {}, inside);
    }

    QStringList openedAddresses() const {
        QStringList result;
        for (const QUrl& url : opened)
            result.append(url.toString(QUrl::FullyEncoded));
        return result;
    }

    URLLink link;
    QList<QUrl> opened;
    QStringList messages;
    bool desktopAnswer = true;
    bool desktopThrows = false;
    int pointerWhileOpening = NoOverride;
    int pointerDuringMessage = NoOverride;
};

} // namespace

class TestURLLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void pressOpensOnlyWithLeftButton_data();
    void pressOpensOnlyWithLeftButton();
    void goToUrlHandlerDecides_data();
    void goToUrlHandlerDecides();
    void busyPointerWhileOpening_data();
    void busyPointerWhileOpening();
    void failureMessageNamesTheAddressOpened_data();
    void failureMessageNamesTheAddressOpened();
    void desktopIsHandedOneUrl_data();
    void desktopIsHandedOneUrl();
    void toolTipFollowsShowToolTipAndUrl_data();
    void toolTipFollowsShowToolTipAndUrl();
    void textSizesLabelNotControl_data();
    void textSizesLabelNotControl();
    void textSetWhileHiddenFitsOnceShown_data();
    void textSetWhileHiddenFitsOnceShown();
    void looksLikeALink();
    void linkColourLegible_data();
    void linkColourLegible();
    void keysOpenAFocusedLink_data();
    void keysOpenAFocusedLink();
    void focusIsShown();
};

void TestURLLink::cleanup() {
    // A failed check must not leave a busy pointer to the next test.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void TestURLLink::pressOpensOnlyWithLeftButton_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("opens");
    QTest::newRow("left") << Qt::LeftButton << true;
    QTest::newRow("right") << Qt::RightButton << false;
    QTest::newRow("middle") << Qt::MiddleButton << false;
}

void TestURLLink::pressOpensOnlyWithLeftButton() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, opens);
    Harness h;
    int raised = 0;
    connect(&h.link, &URLLink::GoToURL, this, [&raised](QString&, bool&) { ++raised; });

    {
        const PointerSentinel sentinel;
        h.press(button);
        QCOMPARE(overrideShape(), int(PointerSentinel::Shape));
    }

    QCOMPARE(raised, opens ? 1 : 0);
    QCOMPARE(h.openedAddresses(), opens ? QStringList{StoredAddress} : QStringList{});
    QCOMPARE(h.messages, QStringList{});
    QCOMPARE(overrideShape(), NoOverride);
}

void TestURLLink::goToUrlHandlerDecides_data() {
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("argument"); // null: the handler leaves URL alone
    QTest::addColumn<QString>("property"); // null: the handler sets no property
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("storedAfter");

    const QString other = QStringLiteral("https://corvexa.example.org/other");
    const QString newer = QStringLiteral("https://corvexa.example.org/newer");
    const QString mail = QStringLiteral("mailto:bugs@corvexa.example.org");
    QTest::newRow("cancels") << true << QString() << QString() << QStringList{} << StoredAddress;
    QTest::newRow("replaces the address for this press")
        << false << other << QString() << QStringList{other} << StoredAddress;
    QTest::newRow("sets the property")
        << false << QString() << newer << QStringList{StoredAddress} << newer;
    QTest::newRow("sets the property and replaces the address")
        << false << mail << newer << QStringList{mail} << newer;
}

void TestURLLink::goToUrlHandlerDecides() {
    QFETCH(bool, cancel);
    QFETCH(QString, argument);
    QFETCH(QString, property);
    QFETCH(QStringList, opened);
    QFETCH(QString, storedAfter);
    Harness h;
    h.link.setShowToolTip(true);
    QString urlOnEntry;
    bool cancelOnEntry = true;
    connect(&h.link, &URLLink::GoToURL, this, [&](QString& URL, bool& Cancel) {
        urlOnEntry = URL;
        cancelOnEntry = Cancel;
        if (!property.isNull())
            h.link.setURL(property);
        if (!argument.isNull())
            URL = argument;
        Cancel = cancel;
    });

    {
        const PointerSentinel sentinel;
        h.press();
        QCOMPARE(overrideShape(), int(PointerSentinel::Shape));
    }

    QCOMPARE(urlOnEntry, StoredAddress);
    QCOMPARE(cancelOnEntry, false);
    QCOMPARE(h.openedAddresses(), opened);
    QCOMPARE(h.link.URL(), storedAfter);
    QCOMPARE(h.label()->toolTip(), storedAfter);
    QCOMPARE(h.messages, QStringList{});
}

void TestURLLink::busyPointerWhileOpening_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("desktopAnswer");
    QTest::addColumn<bool>("desktopThrows");
    QTest::addColumn<bool>("asksDesktop");
    QTest::addColumn<int>("messages");
    QTest::newRow("desktop opens it") << StoredAddress << true << false << true << 0;
    // The desktop's answer is not examined: no message for a refusal.
    QTest::newRow("desktop declines") << StoredAddress << false << false << true << 0;
    QTest::newRow("desktop fails") << StoredAddress << true << true << true << 1;
    QTest::newRow("address refused before the desktop") << QString() << true << false << false << 1;
}

void TestURLLink::busyPointerWhileOpening() {
    QFETCH(QString, address);
    QFETCH(bool, desktopAnswer);
    QFETCH(bool, desktopThrows);
    QFETCH(bool, asksDesktop);
    QFETCH(int, messages);
    Harness h;
    h.link.setURL(address);
    h.desktopAnswer = desktopAnswer;
    h.desktopThrows = desktopThrows;

    {
        const PointerSentinel sentinel;
        h.press();
        // Busy pointer gone, and the program's own pointer not popped with it.
        QCOMPARE(overrideShape(), int(PointerSentinel::Shape));
    }

    QCOMPARE(h.opened.size(), asksDesktop ? 1 : 0);
    if (asksDesktop)
        QCOMPARE(h.pointerWhileOpening, int(Qt::WaitCursor));
    QCOMPARE(h.messages.size(), messages);
    if (messages)
        QCOMPARE(h.pointerDuringMessage, int(Qt::WaitCursor));
    QCOMPARE(overrideShape(), NoOverride);
}

void TestURLLink::failureMessageNamesTheAddressOpened_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("replacement"); // null: no GoToURL handler
    QTest::addColumn<bool>("desktopThrows");
    QTest::addColumn<QString>("message");

    const QString withNul =
        QStringLiteral("https://corvexa.example.org/a") + QChar(u'\0') + QStringLiteral("b");
    const QString withLineBreak = QStringLiteral("https://corvexa.example.org/a\nb");
    const QString loneSurrogate = QStringLiteral("https://corvexa.example.org/") + QChar(0xD800);
    const QString badPort = QStringLiteral("http://corvexa.example.org:99999/");
    const QString noHost = QStringLiteral("https:///updates");
    const QString replacement = QStringLiteral("https://corvexa.example.org/replacement");

    QTest::newRow("empty address")
        << QString() << QString() << false
        << QStringLiteral("Unable to load '' : No address to open (Error 1)");
    QTest::newRow("blanks only") << QStringLiteral("  ") << QString() << false
                                 << QStringLiteral(
                                        "Unable to load '  ' : No address to open (Error 1)");
    QTest::newRow("NUL") << withNul << QString() << false
                         << QStringLiteral("Unable to load '") + withNul +
                                QStringLiteral("' : Address contains a control character (U+0000) "
                                               "(Error 2)");
    QTest::newRow("line break") << withLineBreak << QString() << false
                                << QStringLiteral("Unable to load '") + withLineBreak +
                                       QStringLiteral("' : Address contains a control character "
                                                      "(U+000A) (Error 2)");
    QTest::newRow("lone surrogate") << loneSurrogate << QString() << false
                                    << QStringLiteral("Unable to load '") + loneSurrogate +
                                           QStringLiteral("' : Address cannot be converted to "
                                                          "UTF-8 (Error 3)");
    QTest::newRow("port out of range")
        << badPort << QString() << false
        << QStringLiteral("Unable to load 'http://corvexa.example.org:99999/' : Address is not a "
                          "valid URL: Invalid port or port number out of range (Error 4)");
    QTest::newRow("web address without host")
        << noHost << QString() << false
        << QStringLiteral("Unable to load 'https:///updates' : Address is not a valid URL: no "
                          "host name (Error 4)");
    QTest::newRow("replaced address refused")
        << StoredAddress << withNul << false
        << QStringLiteral("Unable to load '") + withNul +
               QStringLiteral("' : Address contains a control character (U+0000) (Error 2)");
    QTest::newRow("replaced address, desktop fails")
        << StoredAddress << replacement << true
        << QStringLiteral("Unable to load 'https://corvexa.example.org/replacement' : Desktop "
                          "refused the address (Error 5)");
}

void TestURLLink::failureMessageNamesTheAddressOpened() {
    QFETCH(QString, stored);
    QFETCH(QString, replacement);
    QFETCH(bool, desktopThrows);
    QFETCH(QString, message);
    Harness h;
    h.link.setURL(stored);
    h.desktopThrows = desktopThrows;
    if (!replacement.isNull())
        connect(&h.link, &URLLink::GoToURL, this,
                [&replacement](QString& URL, bool&) { URL = replacement; });

    h.press();

    QCOMPARE(h.messages, QStringList{message});
    QCOMPARE(h.opened.size(), desktopThrows ? 1 : 0);
    QCOMPARE(h.link.URL(), stored);
}

void TestURLLink::desktopIsHandedOneUrl_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url");
    const auto localFile = [](const QString& path) {
        return QUrl::fromLocalFile(QDir::current().absoluteFilePath(path))
            .toString(QUrl::FullyEncoded);
    };
    QTest::newRow("web") << QStringLiteral("https://corvexa.example.org/updates")
                         << QStringLiteral("https://corvexa.example.org/updates");
    QTest::newRow("mailto") << QStringLiteral("mailto:bugs@corvexa.example.org")
                            << QStringLiteral("mailto:bugs@corvexa.example.org");
    QTest::newRow("mailto with subject")
        << QStringLiteral("mailto:bugs@corvexa.example.org?subject=Bug report")
        << QStringLiteral("mailto:bugs@corvexa.example.org?subject=Bug%20report");
    QTest::newRow("www without scheme") << QStringLiteral("www.corvexa.example.org")
                                        << QStringLiteral("http://www.corvexa.example.org");
    QTest::newRow("blanks around") << QStringLiteral("  https://corvexa.example.org/  ")
                                   << QStringLiteral("https://corvexa.example.org/");
    QTest::newRow("shell characters stay in the URL")
        << QStringLiteral("https://corvexa.example.org/;rm -rf ~ && `id`")
        << QStringLiteral("https://corvexa.example.org/;rm%20-rf%20~%20&&%20%60id%60");
    QTest::newRow("absolute path") << QStringLiteral("/tmp/corvexa notes.txt")
                                   << QStringLiteral("file:///tmp/corvexa%20notes.txt");
    QTest::newRow("relative path")
        << QStringLiteral("notes.txt") << localFile(QStringLiteral("notes.txt"));
    QTest::newRow("drive letter is a path")
        << QStringLiteral("C:notes.txt") << localFile(QStringLiteral("C:notes.txt"));
}

void TestURLLink::desktopIsHandedOneUrl() {
    QFETCH(QString, address);
    QFETCH(QString, url);
    Harness h;
    h.link.setURL(address);

    h.press();

    QCOMPARE(h.openedAddresses(), QStringList{url});
    QCOMPARE(h.messages, QStringList{});
}

void TestURLLink::toolTipFollowsShowToolTipAndUrl_data() {
    QTest::addColumn<bool>("showToolTip");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("toolTip");

    const QString before = QStringLiteral("https://corvexa.example.org/before");
    const QString after = QStringLiteral("https://corvexa.example.org/after");
    QTest::newRow("on, set URL") << true << QStringLiteral("URL") << after;
    QTest::newRow("off, set URL") << false << QStringLiteral("URL") << QString();
    QTest::newRow("on, set Text") << true << QStringLiteral("Text") << before;
    QTest::newRow("off, set Text") << false << QStringLiteral("Text") << QString();
    QTest::newRow("on, turn off") << true << QStringLiteral("ShowToolTip") << QString();
    QTest::newRow("off, turn on") << false << QStringLiteral("ShowToolTip") << before;
}

void TestURLLink::toolTipFollowsShowToolTipAndUrl() {
    QFETCH(bool, showToolTip);
    QFETCH(QString, change);
    QFETCH(QString, toolTip);
    Harness h;
    h.link.setURL(QStringLiteral("https://corvexa.example.org/before"));
    h.link.setShowToolTip(showToolTip);
    QSignalSpy changed(&h.link, &URLLink::propertyChanged);

    if (change == u"URL")
        h.link.setURL(QStringLiteral("https://corvexa.example.org/after"));
    else if (change == u"Text")
        h.link.setText(QStringLiteral("Another text"));
    else
        h.link.setShowToolTip(!showToolTip);

    QCOMPARE(h.label()->toolTip(), toolTip);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), change);
}

void TestURLLink::textSizesLabelNotControl_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("wider than the control") << QStringLiteral(
        "Email Me and report bugs and tell me what you like and what you want to see");
    QTest::newRow("two lines") << QStringLiteral("First line\nSecond line");
    QTest::newRow("empty") << QString();
}

void TestURLLink::textSizesLabelNotControl() {
    QFETCH(QString, text);
    Harness h;
    // Unlike the label's, so a measurement in the wrong font shows.
    QFont controlFont(QStringLiteral("Arial"));
    controlFont.setPointSize(20);
    controlFont.setBold(true);
    h.link.setFont(controlFont);
    const QSize controlSize(120, 20);
    h.link.resize(controlSize);
    QVERIFY(QTest::qWaitForWindowExposed(&h.link));
    QSignalSpy changed(&h.link, &URLLink::propertyChanged);

    h.link.setText(text);

    // In the label's own font, the one the text is drawn in, rounded up so
    // that no part of the text falls outside the label.
    const QSizeF extent = QFontMetricsF(h.label()->font()).size(0, text);
    QCOMPARE(h.label()->text(), text);
    QCOMPARE(h.label()->geometry(), QRect(0, 0, qCeil(extent.width()), qCeil(extent.height())));
    QCOMPARE(h.link.size(), controlSize);
    QVERIFY(h.label()->visibleRegion().boundingRect().width() <= controlSize.width());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("Text"));
}

void TestURLLink::textSetWhileHiddenFitsOnceShown_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shownBefore");
    const QString wide = QStringLiteral(
        "Email Me and report bugs and tell me what you like and what you want to see");
    QTest::newRow("never shown") << wide << false;
    QTest::newRow("hidden again") << wide << true;
    QTest::newRow("hidden again, two lines") << QStringLiteral("First line\nSecond line") << true;
}

// A container sets the text of a control it has not shown yet (a page of a
// tab control): once it shows, the label is sized to that text as if it had
// been shown all along.
void TestURLLink::textSetWhileHiddenFitsOnceShown() {
    QFETCH(QString, text);
    QFETCH(bool, shownBefore);
    URLLink link;
    link.UserControl_InitProperties();
    const QSize controlSize(120, 20);
    link.resize(controlSize);
    if (shownBefore) {
        link.show();
        QVERIFY(QTest::qWaitForWindowExposed(&link));
        link.hide();
    }
    QVERIFY(!link.isVisible());
    QSignalSpy changed(&link, &URLLink::propertyChanged);
    auto* label = link.findChild<QLabel*>(QStringLiteral("lblURL"));
    QVERIFY(label);

    link.setText(text);
    QCOMPARE(label->text(), text);
    QCOMPARE(link.Text(), text);
    QCOMPARE(changed.size(), 1);

    link.show();
    QVERIFY(QTest::qWaitForWindowExposed(&link));
    const QSizeF extent = QFontMetricsF(label->font()).size(0, text);
    QCOMPARE(label->geometry(), QRect(0, 0, qCeil(extent.width()), qCeil(extent.height())));
    QCOMPARE(link.size(), controlSize);
}

void TestURLLink::looksLikeALink() {
    Harness h;
    h.link.setText(QStringLiteral("<b>not bold</b>"));
    const QLabel* label = h.label();

    QCOMPARE(h.link.findChildren<QWidget*>(), QList<QWidget*>{h.label()});
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(label->font().underline());
    QCOMPARE(label->font().weight(), QFont::Normal);
    // The desktop's link colour, which the default palette keeps legible.
    QCOMPARE(label->palette().color(QPalette::WindowText), label->palette().color(QPalette::Link));
    QCOMPARE(label->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(h.link.focusPolicy() & Qt::TabFocus);
}

void TestURLLink::linkColourLegible_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("afterwards"); // the palette changes once the link is shown
    QTest::newRow("dark") << testsupport::darkPalette() << false;
    QTest::newRow("dark, Qt's blue link") << testsupport::darkPaletteDefaultLink() << false;
    QTest::newRow("dark, set while shown") << testsupport::darkPalette() << true;
}

void TestURLLink::linkColourLegible() {
    QFETCH(QPalette, palette);
    QFETCH(bool, afterwards);
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    if (!afterwards)
        QApplication::setPalette(palette);
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(&h.link));
    if (afterwards)
        QApplication::setPalette(palette);
    QCoreApplication::processEvents();

    const QColor link = palette.color(QPalette::Link);
    const QColor shown = h.label()->palette().color(QPalette::WindowText);
    const QColor behind = h.link.palette().color(QPalette::Window);
    QCOMPARE(behind, palette.color(QPalette::Window));
    QVERIFY2(testsupport::contrast(link, behind) < testsupport::TextContrast,
             "the palette's own link colour must be hard to read here");
    QVERIFY2(testsupport::contrast(shown, behind) >= testsupport::TextContrast,
             qPrintable(shown.name()));
    QVERIFY2(testsupport::sameHue(shown, link), qPrintable(shown.name()));
    // Lightened no further than needed.
    QVERIFY2(testsupport::contrast(shown, behind) < testsupport::TextContrast + 0.1,
             qPrintable(shown.name()));
}

void TestURLLink::keysOpenAFocusedLink_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Enter on the keypad")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return)
                                 << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::newRow("a letter") << int(Qt::Key_O) << Qt::KeyboardModifiers() << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << false;
}

void TestURLLink::keysOpenAFocusedLink() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, opens);
    Harness h;
    QStringList handed;
    connect(&h.link, &URLLink::GoToURL, this, [&handed](QString& url, bool&) { handed << url; });
    h.link.activateWindow();
    h.link.setFocus(Qt::TabFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), &h.link, 10000);

    {
        const PointerSentinel sentinel;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        QCOMPARE(overrideShape(), int(PointerSentinel::Shape));
    }

    // The same path as a left press: GoToURL first, then the desktop.
    QCOMPARE(handed, opens ? QStringList{StoredAddress} : QStringList{});
    QCOMPARE(h.openedAddresses(), opens ? QStringList{StoredAddress} : QStringList{});
    QCOMPARE(h.messages, QStringList{});
}

void TestURLLink::focusIsShown() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(&h.link));
    h.link.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.link));
    // The active window gives the focus to its only control: take it away.
    h.link.clearFocus();
    QVERIFY(!h.link.hasFocus());
    const QImage unfocused = h.link.grab().toImage();
    h.link.setFocus(Qt::TabFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), &h.link, 10000);
    const QImage focused = h.link.grab().toImage();

    // A ring round the control: its edge pixels change, its text does not.
    int changedEdge = 0;
    for (int x = 0; x < focused.width(); ++x)
        changedEdge +=
            (focused.pixel(x, 0) != unfocused.pixel(x, 0)) +
            (focused.pixel(x, focused.height() - 1) != unfocused.pixel(x, focused.height() - 1));
    QVERIFY2(changedEdge >= focused.width(), qPrintable(QString::number(changedEdge)));
    const QRect text = h.label()->geometry().adjusted(2, 2, -2, -2);
    QCOMPARE(focused.copy(text), unfocused.copy(text));
}

QTEST_MAIN(TestURLLink)
#include "tst_urllink.moc"
