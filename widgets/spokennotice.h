#pragma once

#include <QString>
#include <QWidget>

// A notification for assistive technology alone: say() gives it a text and
// shows it anew, which screen readers (Orca among them) speak at once,
// wherever the focus is. It takes no room, no focus and no input, and draws
// nothing.
class SpokenNotice : public QWidget {
    Q_OBJECT

public:
    explicit SpokenNotice(QWidget* parent);

    void say(const QString& text);

Q_SIGNALS:
    // Each text as it is given to assistive technology.
    void said(const QString& text);
};
