// A plain Qt program showing one label, the anchor of the start-up figures:
// it links Qt Widgets and nothing of Corvexa's.
//
//   label_window [--size WIDTHxHEIGHT]   (the window's size in pixels)

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Corvexa"));
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--size"));
    if (at >= 0 && at + 1 < args.size()) {
        const QStringList size = args[at + 1].split(u'x');
        if (size.size() == 2)
            label.resize(size[0].toInt(), size[1].toInt());
    }
    label.show();
    return QApplication::exec();
}
