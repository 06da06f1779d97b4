#pragma once

#include <thread>

// Reads the desktop's font configuration on a thread of its own while the
// application connects to the display. Before the window can measure its
// first text, fontconfig parses several dozen XML files and maps its caches,
// which takes as long as the whole connection does; the main thread mostly
// waits on the display and the session bus meanwhile.
// wait() returns once the configuration is in place. Call it before the
// first font is looked up (right after the application object is made), so
// that fontconfig is not set up twice at once; the destructor waits too.
// Without fontconfig at build time the thread has nothing to do.
class FontConfigWarmUp {
public:
    using Work = void (*)();
    // Reads the font configuration; does nothing without fontconfig.
    static void readFontConfiguration();

    // `work` runs on the thread; tests hand in work they can watch.
    explicit FontConfigWarmUp(Work work = readFontConfiguration);
    ~FontConfigWarmUp();

    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    void wait();

private:
    std::thread m_thread;
};
