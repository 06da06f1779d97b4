#include "mainwindow/form1.h"
#include "mainwindow/form1layout.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(form1layout::MainWindow.caption));
    QApplication::setApplicationVersion(QStringLiteral(CORVEXA_VERSION));

    Form1 window;
    window.show();
    return QApplication::exec();
}
