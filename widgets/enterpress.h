#pragma once

#include <QObject>

class QAbstractButton;

// Enter (either key) on a focused button presses it as Space does: down on
// the press, clicked on the release. The button does not become the
// window's default button, so Enter in a text box still goes to that box.
class EnterPress : public QObject {
    Q_OBJECT

public:
    static void install(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EnterPress(QAbstractButton* button);

    QAbstractButton* m_button;
};
