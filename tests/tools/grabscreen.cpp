// Saves a part of the X screen as PNG, as the X server holds it: a window
// with what is drawn above it (a tool tip), for the README's pictures.
// Usage: corvexa_grabscreen OUT.png X Y WIDTH HEIGHT

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 6) {
        std::fputs("usage: corvexa_grabscreen OUT.png X Y WIDTH HEIGHT\n", stderr);
        return 2;
    }
    int place[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        place[i] = QString::fromLocal8Bit(argv[i + 2]).toInt(&ok);
        if (!ok) {
            std::fprintf(stderr, "corvexa_grabscreen: not a number: %s\n", argv[i + 2]);
            return 2;
        }
    }
    const QPixmap picture =
        QGuiApplication::primaryScreen()->grabWindow(0, place[0], place[1], place[2], place[3]);
    return picture.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
