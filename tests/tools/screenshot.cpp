// Saves a picture of the main window on one of its tabs, for the README.
// Usage: corvexa_screenshot OUT.png [TAB]

#include "controls/tabcontrol.h"
#include "mainwindow/form1.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int tab = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;

    Form1 window;
    window.findChild<TabControl*>(QStringLiteral("SSTab1"))->setCurrentIndex(tab);
    window.show();
    QTimer::singleShot(500, &window, [&] {
        const bool saved = window.grab().save(out);
        QApplication::exit(saved ? 0 : 1);
    });
    return QApplication::exec();
}
