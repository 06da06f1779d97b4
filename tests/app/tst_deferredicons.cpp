// The style the program runs with: the window is built without loading any
// image plugin, and a menu bar's overflow buttons, once shown, show the
// style's own icons.

#include "app/deferredicons.h"
#include "mainwindow/form1.h"

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The image plugins this process has loaded, as the kernel lists its mappings.
QStringList loadedImagePlugins() {
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return {u"(unreadable maps)"_s};
    QStringList plugins;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf("/imageformats/");
        if (at >= 0 && !plugins.contains(QString::fromUtf8(line.mid(at))))
            plugins.append(QString::fromUtf8(line.mid(at)));
    }
    return plugins;
}

QImage imageOf(const QIcon& icon, int side) {
    return icon.pixmap(QSize(side, side)).toImage();
}

} // namespace

class TestDeferredIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowIsBuiltWithoutImagePlugins();
    void overflowButtonsShowTheStylesIcons_data();
    void overflowButtonsShowTheStylesIcons();
    void keepsTheStyleAskedFor();
};

void TestDeferredIcons::initTestCase() {
    QApplication::setStyle(new DeferredIconStyle);
}

// Runs first: once any image plugin is loaded it stays for the process.
void TestDeferredIcons::windowIsBuiltWithoutImagePlugins() {
    QCOMPARE(loadedImagePlugins(), QStringList());
    Form1 window;
    QCOMPARE(loadedImagePlugins(), QStringList());
    QVERIFY(window.windowIcon().availableSizes().contains(QSize(32, 32)));
    QCOMPARE(imageOf(window.windowIcon(), 32),
             QImage(u":/corvexa/corvexa-32.png"_s)
                 .convertToFormat(imageOf(window.windowIcon(), 32).format()));
}

void TestDeferredIcons::overflowButtonsShowTheStylesIcons_data() {
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QStyle::StandardPixmap>("which");
    QTest::newRow("left to right")
        << Qt::LeftToRight << QStyle::SP_ToolBarHorizontalExtensionButton;
    QTest::newRow("right to left")
        << Qt::RightToLeft << QStyle::SP_ToolBarHorizontalExtensionButton;
    QTest::newRow("vertical") << Qt::LeftToRight << QStyle::SP_ToolBarVerticalExtensionButton;
}

void TestDeferredIcons::overflowButtonsShowTheStylesIcons() {
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QStyle::StandardPixmap, which);
    QApplication::setLayoutDirection(direction);
    const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    const auto* program = qobject_cast<QProxyStyle*>(QApplication::style());
    QVERIFY(program);
    const std::unique_ptr<QStyle> plain(QStyleFactory::create(program->baseStyle()->name()));
    QVERIFY(plain);
    const QIcon expected = plain->standardIcon(which);
    QVERIFY(!expected.isNull());

    const QIcon deferred = QApplication::style()->standardIcon(which);
    QVERIFY(!deferred.isNull());
    QCOMPARE(deferred.availableSizes(), expected.availableSizes());
    for (int side : {16, 24, 32})
        QCOMPARE(imageOf(deferred, side), imageOf(expected, side));

    if (which != QStyle::SP_ToolBarHorizontalExtensionButton)
        return;
    // A menu bar too narrow for its menus shows its overflow button.
    QWidget window;
    window.setLayoutDirection(direction);
    auto* bar = new QMenuBar(&window);
    for (int i = 0; i < 12; ++i)
        bar->addMenu(u"Menu number %1"_s.arg(i));
    bar->setGeometry(0, 0, 120, bar->sizeHint().height());
    window.resize(120, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* overflow = bar->findChild<QToolButton*>(u"qt_menubar_ext_button"_s);
    QVERIFY(overflow);
    QTRY_VERIFY(overflow->isVisible());
    QCOMPARE(imageOf(overflow->icon(), 16), imageOf(expected, 16));
}

// A style asked for on the command line (-style) or by QT_STYLE_OVERRIDE is
// the one it stands for, not the desktop's default.
void TestDeferredIcons::keepsTheStyleAskedFor() {
    QApplication::setStyle(u"Windows"_s);
    const auto restore = qScopeGuard([] { QApplication::setStyle(new DeferredIconStyle); });
    DeferredIconStyle style;
    QCOMPARE(style.baseStyle()->name(), u"windows"_s);
}

QTEST_MAIN(TestDeferredIcons)
#include "tst_deferredicons.moc"
