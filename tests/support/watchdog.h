#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// Ends the test program with a message naming the step it is on when one
// step takes longer than its bound, so that a call that never returns fails
// the test instead of hanging the suite. Steps are named with step(); the
// bound runs from each step's start.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds bound)
        : m_bound(bound)
        , m_thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void step(std::string what) {
        {
            std::lock_guard lock(m_mutex);
            m_what = std::move(what);
            ++m_steps;
        }
        m_wake.notify_one();
    }

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            const unsigned long long seen = m_steps;
            if (m_wake.wait_for(lock, m_bound, [&] { return m_done || m_steps != seen; }))
                continue;
            std::fprintf(stderr, "FAIL! did not return within %lld ms: %s\n",
                         static_cast<long long>(m_bound.count()), m_what.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

    std::chrono::milliseconds m_bound;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_what = "start";
    unsigned long long m_steps = 0;
    bool m_done = false;
    std::thread m_thread; // last: starts once the rest is set
};

} // namespace testsupport
