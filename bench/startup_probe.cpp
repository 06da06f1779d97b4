// Starts the Corvexa window as the program does, or a Qt window showing one
// label (at its own size, or at the size of Corvexa's window, whose costs
// that grow with the window's area then count for both), and prints once the window is completely
// painted: every widget that can be seen has had its paint event, the picture is flushed, and the
// X server has carried it out. Then it exits, unless told to stay.
//
//   startup_probe corvexa|label|label-sized [--stay]
//
// Prints "main_ns=<main entered> painted_ns=<complete paint> cpu_us=<n>
// widgets=<n>": the times on the monotonic clock, so a parent that notes when
// it started the process can tell loading from start-up, and the CPU time
// the process had used by then (all threads), which a loaded machine
// disturbs less than the time on the clock.

#include "app/deferredicons.h"
#include "app/fontconfigwarmup.h"
#include "guiutil/twips.h"
#include "mainwindow/form1.h"
#include "mainwindow/form1layout.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <sys/resource.h>

#include "displaysync.h" // last: it brings in Xlib

namespace {

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

long long cpuUs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

class CompletePaint : public QObject {
public:
    CompletePaint(QWidget* window, long long mainNs, bool stay)
        : m_window(window)
        , m_mainNs(mainNs)
        , m_stay(stay) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_done && watched->isWidgetType()) {
            m_painted.insert(static_cast<QWidget*>(watched));
            if (!m_checkQueued) {
                // After the paint events of this pass, and their flush.
                m_checkQueued = true;
                QTimer::singleShot(0, this, [this] { check(); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void check() {
        m_checkQueued = false;
        QList<QWidget*> widgets = m_window->findChildren<QWidget*>();
        widgets.prepend(m_window);
        qsizetype seen = 0;
        for (QWidget* widget : std::as_const(widgets)) {
            if (!widget->isVisible() || widget->isWindow() != (widget == m_window) ||
                widget->visibleRegion().isEmpty())
                continue;
            if (!m_painted.contains(widget))
                return; // more paints to come
            ++seen;
        }
        syncDisplay();
        m_done = true;
        std::printf("main_ns=%lld painted_ns=%lld cpu_us=%lld widgets=%lld\n", m_mainNs, nowNs(),
                    cpuUs(), static_cast<long long>(seen));
        std::fflush(stdout);
        if (!m_stay)
            QCoreApplication::quit();
    }

    QWidget* m_window;
    long long m_mainNs;
    bool m_stay;
    QSet<QWidget*> m_painted;
    bool m_checkQueued = false;
    bool m_done = false;
};

} // namespace

int main(int argc, char* argv[]) {
    const long long mainNs = nowNs();
    const bool corvexa = argc > 1 && qstrcmp(argv[1], "corvexa") == 0;
    const bool stay = argc > 2 && qstrcmp(argv[2], "--stay") == 0;

    // The program reads the font configuration beside the application
    // object's start, and runs with a style that defers the menu bar's
    // overflow icons; a plain Qt window does neither.
    std::optional<FontConfigWarmUp> fonts;
    if (corvexa)
        fonts.emplace();
    QApplication app(argc, argv);
    if (fonts) {
        fonts->wait();
        QApplication::setStyle(new DeferredIconStyle);
    }
    std::unique_ptr<QWidget> window;
    if (corvexa) {
        QApplication::setApplicationName(QStringLiteral("Corvexa"));
        QApplication::setApplicationVersion(QStringLiteral(CORVEXA_VERSION));
        window = std::make_unique<Form1>();
    } else {
        window = std::make_unique<QLabel>(QStringLiteral("Corvexa"));
        if (argc > 1 && qstrcmp(argv[1], "label-sized") == 0)
            window->resize(TwipsScale::of(*window).size(form1layout::MainWindow.clientWidth,
                                                        form1layout::MainWindow.clientHeight));
    }
    CompletePaint probe(window.get(), mainNs, stay);
    app.installEventFilter(&probe);
    window->show();
    return QApplication::exec();
}
