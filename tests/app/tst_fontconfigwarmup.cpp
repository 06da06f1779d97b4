// The font configuration read on a thread of its own while the application
// object starts, as main() does: Qt's font database is then complete, and a
// warm-up that is never waited for still ends cleanly.

#include "app/fontconfigwarmup.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

using namespace Qt::StringLiterals;

class TestFontConfigWarmUp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void qtFindsTheDesktopsFontsAfterIt();
    void endsWithoutBeingWaitedFor();
};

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
    // opened) leaves the warm-up to its destructor.
    for (int i = 0; i < 3; ++i)
        FontConfigWarmUp fonts;
}

QTEST_APPLESS_MAIN(TestFontConfigWarmUp)
#include "tst_fontconfigwarmup.moc"
