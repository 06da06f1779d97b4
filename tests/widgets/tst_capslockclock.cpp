// The status bar's Caps Lock and clock panels on a real X server of the
// test's own (tests/support/xvfb_run.py): Caps Lock pressed with real key
// events (XTEST, through xdotool), the clock read against the time of day.

#include "support/netsupport.h"
#include "widgets/statusbar.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::WaitMs;

namespace {

// The clock as it must read now.
QString timeNow() {
    return QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat);
}

} // namespace

class TestCapsLockClock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void capsLockFollowsTheKey_data();
    void capsLockFollowsTheKey();
    void clockFollowsTheTimeOfDay();

private:
    std::unique_ptr<QMainWindow> m_window;
    StatusBar* m_bar = nullptr;
};

void TestCapsLockClock::init() {
    m_window = std::make_unique<QMainWindow>();
    m_bar = new StatusBar(m_window.get());
    m_window->setStatusBar(m_bar);
    m_window->resize(480, 120);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestCapsLockClock::cleanup() {
    m_window.reset();
    // Each test starts with Caps Lock off, whatever a failed one left.
    if (capsLockOn())
        testsupport::xdotool({u"key"_s, u"Caps_Lock"_s});
}

void TestCapsLockClock::capsLockFollowsTheKey_data() {
    QTest::addColumn<bool>("active");
    QTest::newRow("window active") << true;
    QTest::newRow("another window active") << false;
}

void TestCapsLockClock::capsLockFollowsTheKey() {
    QFETCH(bool, active);
    QLabel other(u"another window"_s);
    if (active) {
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    } else {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    QLabel* caps = m_bar->capsPanel();
    QCOMPARE(caps->text(), u"CAPS"_s);
    QVERIFY(!capsLockOn());
    QVERIFY(!caps->isEnabled());

    QVERIFY(testsupport::xdotool({u"key"_s, u"Caps_Lock"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(caps->isEnabled(), WaitMs);
    QVERIFY(capsLockOn());

    QVERIFY(testsupport::xdotool({u"key"_s, u"Caps_Lock"_s}));
    QTRY_VERIFY_WITH_TIMEOUT(!caps->isEnabled(), WaitMs);
    QVERIFY(!capsLockOn());
}

void TestCapsLockClock::clockFollowsTheTimeOfDay() {
    QLabel* clock = m_bar->clockPanel();
    // What it shows now, then what it shows once the minute has turned
    // (main() picks a time format without seconds).
    QVERIFY(!QLocale::system().timeFormat(QLocale::ShortFormat).contains(u's'));
    QTRY_COMPARE_WITH_TIMEOUT(clock->text(), timeNow(), WaitMs);
    const QString before = clock->text();
    QTRY_VERIFY_WITH_TIMEOUT(clock->text() != before, 60000 + WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(clock->text(), timeNow(), WaitMs);
}

int main(int argc, char* argv[]) {
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY")) {
        qCritical("runs on an X server of its own: tests/support/xvfb_run.py");
        return 1;
    }
    // A time format in hours and minutes, as most desktops have.
    qputenv("LC_TIME", "en_GB.UTF-8");
    qunsetenv("LC_ALL");
    QApplication app(argc, argv);
    TestCapsLockClock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_capslockclock.moc"
