#pragma once

#include <QLabel>

// A one-line label that keeps the width it is given: a text too long for it
// is shown cut with an ellipsis, and its tool tip then shows the whole text.
// text() is always the whole text, so assistive technology reads all of it.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text as drawn in the current width.
    QString shownText() const;
    // Where the text is drawn: the contents less the indent.
    QRect textRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
