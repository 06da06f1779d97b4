// The font configuration read on a thread of its own while the application
// object starts, as main() does: Qt's font database is then complete, and a
// warm-up that is never waited for is still finished when it is destroyed.

#include "app/fontconfigwarmup.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

class TestFontConfigWarmUp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void qtFindsTheDesktopsFontsAfterIt();
    void endsWithoutBeingWaitedFor();
};

namespace {

std::atomic<int> finishedWork{0};

void slowWork() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++finishedWork;
}

} // namespace

void TestFontConfigWarmUp::qtFindsTheDesktopsFontsAfterIt() {
    int argc = 1;
    char name[] = "tst_fontconfigwarmup";
    char* argv[] = {name, nullptr};
    FontConfigWarmUp fonts;
    QGuiApplication app(argc, argv);
    fonts.wait();
    fonts.wait(); // a second wait has nothing left to do

    // The suite installs Liberation Sans, the face the window draws "Arial"
    // with where Arial itself is not installed.
    QVERIFY(QFontDatabase::families().contains(u"Liberation Sans"_s));
    const QString arial = QFontInfo(QFont(u"Arial"_s)).family();
    QVERIFY2(arial == u"Arial" || arial == u"Liberation Sans", qPrintable(arial));
}

void TestFontConfigWarmUp::endsWithoutBeingWaitedFor() {
    // A program that ends early (a refused option, a display that cannot be
    // opened) leaves the warm-up to its destructor, which must not return before the
    // work is done: a thread left running would read the configuration while
    // the process tears it down.
    finishedWork = 0;
    for (int i = 1; i <= 3; ++i) {
        { FontConfigWarmUp fonts(slowWork); }
        QCOMPARE(finishedWork.load(), i);
    }
}

QTEST_APPLESS_MAIN(TestFontConfigWarmUp)
#include "tst_fontconfigwarmup.moc"
