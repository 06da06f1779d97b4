// A raw TCP peer that floods: connects to, or listens on, a loopback port and
// sends a deterministic pattern as fast as the receiver takes it.
//
//   flood_peer connect PORT KIND BYTES [--wait-eof]
//   flood_peer listen PORT KIND BYTES
//
// Prints "seconds=<s> bytes=<n>": the time from the connection to the last
// byte handed to the kernel, or with --wait-eof to the receiver's close.

#include "floodpattern.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int fail(const char* what)
{
    std::perror(what);
    return 1;
}

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 5)
        return std::fprintf(stderr, "usage: flood_peer connect|listen PORT KIND BYTES [--wait-eof]\n"), 2;
    const std::string mode = argv[1];
    const int port = std::atoi(argv[2]);
    flood::Kind kind;
    if (!flood::parseKind(argv[3], kind))
        return std::fprintf(stderr, "unknown kind %s\n", argv[3]), 2;
    const std::size_t total = std::strtoull(argv[4], nullptr, 10);
    const bool waitEof = argc > 5 && std::strcmp(argv[5], "--wait-eof") == 0;

    const std::string data = flood::Generator::make(kind, total);
    sockaddr_in address = loopback(port);

    int fd = -1;
    if (mode == "listen") {
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return fail("bind");
        if (listen(server, 1) != 0)
            return fail("listen");
        std::printf("listening\n");
        std::fflush(stdout);
        fd = accept(server, nullptr, nullptr);
        close(server);
    } else {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                break;
            close(fd);
            fd = socket(AF_INET, SOCK_STREAM, 0);
            usleep(50 * 1000);
        }
    }
    if (fd < 0)
        return fail("connect");

    const auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0)
            return fail("send");
        sent += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    // Unread bytes (a welcome text) would turn our close into a reset, and a
    // reset makes the receiver's kernel drop what it has not read yet.
    char sink[65536];
    while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    if (waitEof) {
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 60000) > 0 && recv(fd, sink, sizeof sink, 0) > 0) {
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds=%.6f bytes=%zu\n", seconds, sent);
    close(fd);
    return 0;
}
