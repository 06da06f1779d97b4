#pragma once

#include <QFrame>

// A plain bordered rectangle filled with its background colour. It takes the
// focus in its turn and shows it with a ring inside its border.
class PictureBox : public QFrame {
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
