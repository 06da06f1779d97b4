// A raw TCP peer that floods or trickles: connects to, or listens on, a
// loopback port and sends a flood pattern as fast as the receiver takes it.
//
//   flood_peer connect|listen PORT KIND BYTES|--seconds S [--trickle-us N]
//              [--wait-eof] [--hold]
//
// BYTES is rounded up to a whole block; --seconds sends for that long and
// stops at a block's end. --trickle-us sends one byte every N microseconds
// instead of flooding. --wait-eof waits for the receiver to close after the
// last byte; --hold keeps the connection open until standard input ends.
// "listen" prints "listening" once it listens. At the end it prints
// "start_ns=<first send> end_ns=<last send or close> bytes=<n>", on the
// monotonic clock that the window's timestamps use too.

#include "floodpattern.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

int fail(const char* what) {
    std::perror(what);
    return 1;
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connectWithRetry(sockaddr_in address) {
    // The receiver may still be starting (a terminal, say): retry for 20 s.
    for (int attempt = 0; attempt < 400; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        close(fd);
        usleep(50 * 1000);
    }
    return -1;
}

int acceptOne(sockaddr_in address) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(server, 1) != 0)
        return -1;
    std::printf("listening\n");
    std::fflush(stdout);
    const int fd = accept(server, nullptr, nullptr);
    close(server);
    return fd;
}

// What the receiver sends (a welcome text) is read and dropped, so that our
// close is no reset: a reset makes the receiver's kernel drop unread data.
void dropIncoming(int fd) {
    char sink[65536];
    while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: flood_peer connect|listen PORT KIND BYTES|--seconds S "
                             "[--trickle-us N] [--wait-eof] [--hold]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int port = std::atoi(argv[2]);
    flood::Kind kind;
    if (!flood::parseKind(argv[3], kind))
        return std::fprintf(stderr, "unknown kind %s\n", argv[3]), 2;
    std::size_t total = 0;
    double seconds = 0;
    long trickleUs = 0;
    bool waitEof = false, hold = false;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--trickle-us" && i + 1 < argc)
            trickleUs = std::atol(argv[++i]);
        else if (arg == "--wait-eof")
            waitEof = true;
        else if (arg == "--hold")
            hold = true;
        else
            total = std::strtoull(argv[i], nullptr, 10);
    }
    total = (total + flood::Block - 1) / flood::Block * flood::Block;

    const std::string period = flood::makePeriod(kind);
    const sockaddr_in address = loopback(port);
    const int fd = mode == "listen" ? acceptOne(address) : connectWithRetry(address);
    if (fd < 0)
        return fail(mode == "listen" ? "listen" : "connect");

    const long long start = nowNs();
    const long long stopAt = start + static_cast<long long>(seconds * 1e9);
    std::size_t sent = 0;
    if (trickleUs > 0) {
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (nowNs() < stopAt) {
            if (send(fd, period.data() + sent % period.size(), 1, MSG_NOSIGNAL) != 1)
                return fail("send");
            ++sent;
            dropIncoming(fd);
            next.tv_nsec += trickleUs * 1000;
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    } else {
        constexpr std::size_t Piece = std::size_t(1) << 20;
        for (;;) {
            const bool timeUp = seconds > 0 ? nowNs() >= stopAt : sent >= total;
            if (timeUp && sent % flood::Block == 0)
                break;
            const std::size_t at = sent % period.size();
            std::size_t length = std::min(Piece, period.size() - at);
            if (seconds <= 0)
                length = std::min(length, total - sent);
            else if (timeUp)
                length = std::min(length, flood::Block - sent % flood::Block);
            const ssize_t n = send(fd, period.data() + at, length, MSG_NOSIGNAL);
            if (n < 0)
                return fail("send");
            sent += static_cast<std::size_t>(n);
        }
    }
    long long end = nowNs();
    dropIncoming(fd);
    if (waitEof) {
        shutdown(fd, SHUT_WR);
        char sink[65536];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 120000) > 0 && recv(fd, sink, sizeof sink, 0) > 0) {
        }
        end = nowNs();
    }
    std::printf("start_ns=%lld end_ns=%lld bytes=%zu\n", start, end, sent);
    std::fflush(stdout);
    if (hold) {
        // Until told to go: the receiver's transcript stays as the flood left it.
        char line[256];
        while (std::fgets(line, sizeof line, stdin)) {
        }
        dropIncoming(fd);
    }
    close(fd);
    return 0;
}
