// The status bar's Caps Lock and clock panels on a real X server of the
// test's own (tests/support/xvfb_run.py): Caps Lock pressed with real key
// events (XTEST, through xdotool); the clock read against the time of day,
// and turned by a time source of the test's own.

#include "support/netsupport.h"
#include "widgets/statusbar.h"
#include "widgets/wallclocktimer.h"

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
    void clockShowsTheTimeOfDay();
    void clockTurnsWhenItsTimeComes_data();
    void clockTurnsWhenItsTimeComes();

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

void TestCapsLockClock::clockShowsTheTimeOfDay() {
    // main() picks a time format without seconds.
    QVERIFY(!QLocale::system().timeFormat(QLocale::ShortFormat).contains(u's'));
    QTRY_COMPARE_WITH_TIMEOUT(m_bar->clockPanel()->text(), timeNow(), WaitMs);
}

void TestCapsLockClock::clockTurnsWhenItsTimeComes_data() {
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("then");
    QTest::addColumn<QString>("shownThen");
    QTest::addColumn<QDateTime>("nextWake");

    const QDate day(2027, 1, 1);
    const auto at = [](QDate date, int h, int m, int s, int ms) {
        return QDateTime(date, QTime(h, m, s, ms));
    };
    QTest::newRow("the minute turns")
        << at(day, 12, 34, 59, 900) << at(day, 12, 35, 0, 0) << u"12:35"_s << at(day, 12, 36, 0, 0);
    QTest::newRow("the day turns") << at(day, 23, 59, 59, 999) << at(day.addDays(1), 0, 0, 0, 0)
                                   << u"00:00"_s << at(day.addDays(1), 0, 1, 0, 0);
    QTest::newRow("woken late, after a sleep")
        << at(day, 9, 0, 10, 0) << at(day, 11, 42, 7, 0) << u"11:42"_s << at(day, 11, 43, 0, 0);
    QTest::newRow("the clock set back")
        << at(day, 12, 35, 30, 0) << at(day, 8, 0, 30, 0) << u"08:00"_s << at(day, 8, 1, 0, 0);
}

void TestCapsLockClock::clockTurnsWhenItsTimeComes() {
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, then);
    QFETCH(QString, shownThen);
    QFETCH(QDateTime, nextWake);

    auto* timer = m_bar->findChild<WallClockTimer*>();
    QVERIFY(timer);
    QDateTime now = start;
    m_bar->setTimeSource([&now] { return now; });
    QCOMPARE(m_bar->clockPanel()->text(),
             QLocale::system().toString(start.time(), QLocale::ShortFormat));
    // Woken at the start of the next minute, not a fixed time from now.
    const QDateTime startMinute(start.date(), QTime(start.time().hour(), start.time().minute()));
    QCOMPARE(timer->wakeTime(), startMinute.addSecs(60).toMSecsSinceEpoch());

    now = then;
    Q_EMIT timer->timeout();
    QCOMPARE(m_bar->clockPanel()->text(), shownThen);
    QCOMPARE(timer->wakeTime(), nextWake.toMSecsSinceEpoch());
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
