#include "app/platformguard.h"

#include <QMessageLogContext>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// What the SIGABRT handler writes; set before the handler is installed and
// left alone while it is.
const char* abortLine = nullptr;
std::size_t abortLineSize = 0;
int abortExitCode = 1;

void onAbort(int) {
    std::size_t written = 0;
    while (written < abortLineSize) {
        const ssize_t n = ::write(STDERR_FILENO, abortLine + written, abortLineSize - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::_exit(abortExitCode);
}

// A message as Qt gave it, its context copied out of Qt's frames.
struct HeldMessage {
    QtMsgType type;
    std::optional<QByteArray> file;
    int line;
    std::optional<QByteArray> function;
    std::optional<QByteArray> category;
    QString text;
};

std::optional<QByteArray> copied(const char* text) {
    return text ? std::optional<QByteArray>(QByteArray(text)) : std::nullopt;
}

const char* pointerTo(const std::optional<QByteArray>& text) {
    return text ? text->constData() : nullptr;
}

std::mutex heldMutex;
std::vector<HeldMessage> held;
QtMessageHandler previousHandler = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::lock_guard lock(heldMutex);
    held.push_back({type, copied(context.file), context.line, copied(context.function),
                    copied(context.category), text});
}

} // namespace

PlatformGuard::PlatformGuard(const QByteArray& line, int exitCode) {
    // A copy that lives as long as the program, since the handler reads it.
    static QByteArray kept;
    kept = line;
    abortLine = kept.constData();
    abortLineSize = static_cast<std::size_t>(kept.size());
    abortExitCode = exitCode;

    struct sigaction action = {};
    action.sa_handler = onAbort;
    sigemptyset(&action.sa_mask);
    m_installed = ::sigaction(SIGABRT, &action, &m_previousAbort) == 0;
    previousHandler = qInstallMessageHandler(holdMessage);
}

PlatformGuard::~PlatformGuard() {
    qInstallMessageHandler(previousHandler);
    if (m_installed)
        ::sigaction(SIGABRT, &m_previousAbort, nullptr);
    std::vector<HeldMessage> messages;
    {
        const std::lock_guard lock(heldMutex);
        messages.swap(held);
    }
    if (!previousHandler)
        return;
    for (const HeldMessage& m : messages) {
        const QMessageLogContext context(pointerTo(m.file), m.line, pointerTo(m.function),
                                         pointerTo(m.category));
        previousHandler(m.type, context, m.text);
    }
}
