// Saves a picture of the main window on one of its tabs, for the README.
// Usage: corvexa_screenshot OUT.png [TAB] [dark|light] [details=PORT]
// With "dark", the window is drawn in Fusion with the tests' dark palette.
// With details=PORT the client connects to 127.0.0.1:PORT with the details
// shown, and the picture is taken once the peer has had two seconds.

#include "mainwindow/form1.h"
#include "support/contrast.h"
#include "widgets/tabcontrol.h"

#include <QApplication>
#include <QPixmap>
#include <QStyleFactory>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int tab = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    if (argc > 3 && qstrcmp(argv[3], "dark") == 0) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(testsupport::darkPalette());
    }

    QString detailsPort;
    if (argc > 4 && qstrncmp(argv[4], "details=", 8) == 0)
        detailsPort = QString::fromLocal8Bit(argv[4] + 8);

    Form1 window;
    window.findChild<TabControl*>(QStringLiteral("SSTab1"))->setCurrentIndex(tab);
    window.show();
    if (!detailsPort.isEmpty()) {
        window.setDetailsShown(true);
        window.setLineEnd(LineEnd::CrLf);
        window.typeAndConnect(QStringLiteral("localhost"), detailsPort);
    }
    QTimer::singleShot(detailsPort.isEmpty() ? 500 : 2500, &window, [&] {
        const bool saved = window.grab().save(out);
        QApplication::exit(saved ? 0 : 1);
    });
    return QApplication::exec();
}
