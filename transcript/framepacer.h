#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Holds a view's repaints to one per display frame, however often it asks.
// What the user does shows within a frame, even while text streams in; text
// that keeps arriving frame after frame is shown every other frame, so the
// view stays at most two frames behind the end. A frame always comes from the
// event loop, never inside the call that asked, so the writes that follow
// within the frame share its work.
class FramePacer : public QObject {
    Q_OBJECT

public:
    static constexpr int FrameMs = 16;
    static constexpr int StreamFrameMs = 2 * FrameMs;

    // `frame` does a frame's work and asks for the paint.
    FramePacer(std::function<void()> frame, QObject* parent);

    // A change the user made: shown within a frame. What is asked for while a
    // frame's work is done is shown by that frame.
    void schedule();
    // New text: shown at the text's pace.
    void scheduleText();

    // A paint that came without the pacer: a paint of the whole view does the
    // frame's work itself, so the frame on its way is no longer needed.
    void paintBegins(bool wholeView);
    // The frame's work is done; the next frame is counted from now.
    void paintEnds() {
        m_framing = false;
        m_sinceFrame.start();
    }

private:
    void start(int gapMs);
    void onTimeout();

    std::function<void()> m_frame;
    QTimer m_timer{this};   // "frameTimer": whether a frame is on its way
    int m_gap = 0;          // the timer's frame comes this long after the last
    bool m_framing = false; // a frame's work is being done
    QElapsedTimer m_sinceFrame;
};
