#include "support/netsupport.h"
#include "widgets/wallclocktimer.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using testsupport::WaitMs;

class TestWallClockTimer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firesOnceNotBeforeTheTime_data();
    void firesOnceNotBeforeTheTime();
    void aNewTimeReplacesTheOld();
};

void TestWallClockTimer::firesOnceNotBeforeTheTime_data() {
    QTest::addColumn<qint64>("fromNowMs");
    QTest::newRow("soon") << qint64(300);
    QTest::newRow("now") << qint64(0);
    QTest::newRow("in the past") << qint64(-5000);
}

void TestWallClockTimer::firesOnceNotBeforeTheTime() {
    QFETCH(qint64, fromNowMs);
    WallClockTimer timer;
    qint64 firedAt = 0;
    int fired = 0;
    connect(&timer, &WallClockTimer::timeout, this, [&] {
        firedAt = QDateTime::currentMSecsSinceEpoch();
        ++fired;
    });
    const qint64 at = QDateTime::currentMSecsSinceEpoch() + fromNowMs;
    timer.wakeAt(at);
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, WaitMs);
    QVERIFY2(firedAt >= at, qPrintable(QString::number(at - firedAt)));
    // A single shot: nothing more comes.
    QTest::qWait(500);
    QCOMPARE(fired, 1);
}

void TestWallClockTimer::aNewTimeReplacesTheOld() {
    WallClockTimer timer;
    QSignalSpy spy(&timer, &WallClockTimer::timeout);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    timer.wakeAt(now + 200);
    timer.wakeAt(now + 700);
    QVERIFY(spy.wait(WaitMs));
    QVERIFY(QDateTime::currentMSecsSinceEpoch() >= now + 700);
    QTest::qWait(500);
    QCOMPARE(spy.count(), 1);
}

QTEST_GUILESS_MAIN(TestWallClockTimer)
#include "tst_wallclocktimer.moc"
