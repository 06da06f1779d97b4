// Starts a program as a user would and tells, from the X server alone, when
// its window was first completely painted. Nothing of the program is linked
// or loaded here: the probe watches the windows the program makes through
// the X Damage extension, reads a window's pixels after each batch of
// drawing, and once the window has settled compares those pictures with the
// settled one. The first that matches is the complete paint. Pixels that
// change while the window stands still (a blinking caret) are left out.
//
//   paint_probe [--settle-ms N] -- PROGRAM [ARGS...]
//
// Prints "painted_ms=<start to the complete paint> cpu_ms=<the program's CPU
// time then> width=<w> height=<h> frames=<pictures read>", times from just
// before the program is started. The program is ended with SIGTERM after.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The CPU time of every thread of `pid`, to the nanosecond.
long long cpuNs(pid_t pid) {
    long long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        FILE* f = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
        long long ns = 0;
        if (f && std::fscanf(f, "%lld", &ns) == 1)
            total += ns;
        if (f)
            std::fclose(f);
    }
    closedir(dir);
    return total;
}

struct Picture {
    long long atNs = 0; // the last damage seen before it was read
    long long cpuNs = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// The window's pixels, or an empty picture while it cannot be read.
Picture read(Display* display, Window window) {
    Picture picture;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width <= 0)
        return picture;
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.pixels.resize(std::size_t(picture.width) * std::size_t(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x)
            picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)] =
                std::uint32_t(XGetPixel(image, x, y) & 0xFFFFFF);
    }
    XDestroyImage(image);
    return picture;
}

bool sameSize(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && !a.pixels.empty();
}

struct Watched {
    Damage damage = 0;
    std::vector<Picture> pictures;
    bool damaged = false;
    long long lastDamageNs = 0;
};

int xErrors(Display*, XErrorEvent*) {
    return 0; // a window that went away between an event and a request
}

} // namespace

int main(int argc, char* argv[]) {
    long long settleMs = 1500;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--settle-ms") == 0 && first + 1 < argc)
            settleMs = std::atoll(argv[++first]);
        else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: paint_probe [--settle-ms N] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::fprintf(stderr, "paint_probe: no X display\n"), 1;
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError))
        return std::fprintf(stderr, "paint_probe: no Damage extension\n"), 1;
    XSetErrorHandler(xErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const long long startNs = nowNs();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[first], argv + first);
        _exit(127);
    }

    std::map<Window, Watched> windows;
    long long firstDamageNs = 0;
    const long long giveUpNs = startNs + 60'000'000'000LL;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        const long long now = nowNs();
        if ((firstDamageNs && now >= firstDamageNs + settleMs * 1'000'000) || now >= giveUpNs)
            break;
        if (!XPending(display)) {
            // Everything drawn so far has been told: read what it shows.
            for (auto& [window, watched] : windows) {
                if (!watched.damaged)
                    continue;
                watched.damaged = false;
                Picture picture = read(display, window);
                if (picture.pixels.empty())
                    continue;
                picture.atNs = watched.lastDamageNs;
                picture.cpuNs = cpuNs(child);
                if (watched.pictures.size() < 256)
                    watched.pictures.push_back(std::move(picture));
            }
            poll(&connection, 1, 20);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == root &&
            !event.xcreatewindow.override_redirect) {
            windows[event.xcreatewindow.window].damage =
                XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (event.type == damageEvent + XDamageNotify) {
            const auto* notify = reinterpret_cast<XDamageNotifyEvent*>(&event);
            XDamageSubtract(display, notify->damage, 0, 0);
            const auto found = windows.find(notify->drawable);
            if (found != windows.end()) {
                found->second.damaged = true;
                found->second.lastDamageNs = nowNs();
                if (!firstDamageNs)
                    firstDamageNs = found->second.lastDamageNs;
            }
        }
    }

    // The settled window: the largest that was drawn. Four pictures a
    // quarter of a second apart tell what changes while nothing happens.
    Window window = 0;
    std::size_t area = 0;
    for (const auto& [w, watched] : windows) {
        if (!watched.pictures.empty() && watched.pictures.back().pixels.size() > area) {
            area = watched.pictures.back().pixels.size();
            window = w;
        }
    }
    int status = 1;
    if (window) {
        std::vector<Picture> settled;
        for (int i = 0; i < 4; ++i) {
            if (i)
                usleep(250'000);
            settled.push_back(read(display, window));
        }
        const Picture& reference = settled.front();
        std::vector<bool> moving(reference.pixels.size(), false);
        bool readable = !reference.pixels.empty();
        for (const Picture& other : settled) {
            readable = readable && sameSize(other, reference);
            for (std::size_t i = 0; readable && i < moving.size(); ++i)
                moving[i] = moving[i] || other.pixels[i] != reference.pixels[i];
        }
        const auto& pictures = windows[window].pictures;
        const auto match = std::find_if(pictures.begin(), pictures.end(), [&](const Picture& p) {
            if (!readable || !sameSize(p, reference))
                return false;
            for (std::size_t i = 0; i < moving.size(); ++i) {
                if (!moving[i] && p.pixels[i] != reference.pixels[i])
                    return false;
            }
            return true;
        });
        if (match != pictures.end()) {
            std::printf("painted_ms=%.3f cpu_ms=%.3f width=%d height=%d frames=%zu\n",
                        double(match->atNs - startNs) / 1e6, double(match->cpuNs) / 1e6,
                        reference.width, reference.height, pictures.size());
            status = 0;
        } else {
            std::fprintf(stderr, "paint_probe: no picture matched the settled window\n");
        }
    } else {
        std::fprintf(stderr, "paint_probe: no window was drawn\n");
    }
    std::fflush(stdout);
    kill(child, SIGTERM);
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    XCloseDisplay(display);
    return status;
}
