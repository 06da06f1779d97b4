/*
 * Turns the watched signals into one Qt signal by way of a pipe. The constructor publishes the
 * write end in handlerPipe before it installs onSignal(), which writes one byte; the notifier then
 * wakes onReadable(), which puts the earlier actions back and emits exitRequested(). The
 * destructor restores the actions before it closes the pipe, so a later signal does not reach a
 * closed descriptor.
 */
#include "app/signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace {

// The pipe's write end for the handler; -1 while no ExitSignals exists.
std::atomic<int> handlerPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free state");

void onSignal(int signalNumber) {
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const int fd = handlerPipe.load();
    if (fd >= 0) {
        const char number = static_cast<char>(signalNumber);
        // Full pipe: a request is already waiting, so this one may go.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

} // namespace

ExitSignals::ExitSignals(QObject* parent)
    : QObject(parent) {
    int ends[2];
    // O_NONBLOCK makes write() fail on a full pipe instead of hanging the handler.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // no pipe, no handlers: the signals keep their default actions
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    handlerPipe.store(m_writeEnd);
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ExitSignals::onReadable);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Watched); ++i) {
        if (::sigaction(Watched[i], nullptr, &m_previous[i]) != 0 ||
            m_previous[i].sa_handler == SIG_IGN)
            continue;
        m_installed[i] = ::sigaction(Watched[i], &action, nullptr) == 0;
    }
}

ExitSignals::~ExitSignals() {
    restore();
    handlerPipe.store(-1);
    if (m_readEnd >= 0)
        ::close(m_readEnd);
    if (m_writeEnd >= 0)
        ::close(m_writeEnd);
}

void ExitSignals::onReadable() {
    char numbers[16];
    // Takes up to 16 waiting numbers but reports the first: SIGINT, then SIGTERM, arrives as
    // SIGINT.
    const ssize_t got = ::read(m_readEnd, numbers, sizeof numbers);
    if (got <= 0)
        return;
    m_notifier->setEnabled(false);
    restore();
    Q_EMIT exitRequested(numbers[0]);
}

void ExitSignals::restore() noexcept {
    for (std::size_t i = 0; i < std::size(Watched); ++i) {
        // Clearing the flag makes a second call, as from the destructor after a request, do
        // nothing.
        if (std::exchange(m_installed[i], false))
            ::sigaction(Watched[i], &m_previous[i], nullptr);
    }
}
