#pragma once

#include <QObject>

#include <signal.h>

#include <iterator>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as requests to end the program as its Exit
// command does, so that connections close in order and what is queued for a
// peer still goes out. The handler only writes the signal's number to a pipe;
// exitRequested() is raised on the UI thread when the notifier reads it.
// Signals that were ignored when the program started (nohup, a background
// job) stay ignored. After the first request each signal's earlier action is
// back, so a second one ends the program at once.
// One instance at a time: a signal handler can reach nothing but globals,
// and the pipe's write end is the one this needs.
class ExitSignals : public QObject {
    Q_OBJECT

public:
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;

    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

Q_SIGNALS:
    void exitRequested(int signalNumber);

private:
    void onReadable();
    void restore() noexcept;

    static constexpr int Watched[] = {SIGTERM, SIGINT, SIGHUP};

    int m_readEnd = -1;
    int m_writeEnd = -1;
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[std::size(Watched)] = {};
    bool m_installed[std::size(Watched)] = {};
};
