// Starts the Corvexa window, one empty Qt window, or one window showing a
// line of text, prints "shown" at its first paint and exits, so a parent can
// time process start to window shown.   startup_probe corvexa|minimal|text
//
// The text window is there because an empty window never loads the font
// database, which any window that shows text must.

#include "mainwindow/form1.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            std::puts("shown");
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const bool corvexa = argc > 1 && qstrcmp(argv[1], "corvexa") == 0;
    std::unique_ptr<QWidget> window;
    if (corvexa)
        window = std::make_unique<Form1>();
    else if (argc > 1 && qstrcmp(argv[1], "text") == 0)
        window = std::make_unique<QLabel>(QStringLiteral("Corvexa"));
    else
        window = std::make_unique<QWidget>();
    FirstPaint probe;
    window->installEventFilter(&probe);
    window->show();
    return QApplication::exec();
}
