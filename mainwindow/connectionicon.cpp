#include "mainwindow/connectionicon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace {

class ConnectionIconEngine : public QIconEngine {
public:
    explicit ConnectionIconEngine(ConnectionIcon state)
        : m_state(state) {}

    QIconEngine* clone() const override { return new ConnectionIconEngine(m_state); }

    QString key() const override { return QStringLiteral("ConnectionIconEngine"); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal side = std::min(rect.width(), rect.height());
        const QRectF box(rect.x() + (rect.width() - side) / 2.0,
                         rect.y() + (rect.height() - side) / 2.0, side, side);
        const qreal pen = std::max<qreal>(1.5, side / 7.0);
        const QRectF ring = box.adjusted(pen, pen, -pen, -pen);
        const bool disabled = mode == QIcon::Disabled;
        const auto colour = [disabled](QColor c) { return disabled ? QColor(150, 150, 150) : c; };

        switch (m_state) {
        case ConnectionIcon::Idle:
            painter->setPen(QPen(colour(QColor(128, 128, 128)), pen));
            painter->drawEllipse(ring);
            break;
        case ConnectionIcon::Connecting:
            painter->setPen(QPen(colour(QColor(214, 140, 0)), pen, Qt::SolidLine, Qt::RoundCap));
            painter->drawArc(ring, 30 * 16, 300 * 16);
            break;
        case ConnectionIcon::Connected:
            painter->setPen(QPen(colour(QColor(20, 120, 40)), pen / 2));
            painter->setBrush(colour(QColor(40, 170, 60)));
            painter->drawEllipse(ring);
            break;
        case ConnectionIcon::Failed: {
            painter->setPen(
                QPen(colour(QColor(200, 30, 30)), pen * 1.3, Qt::SolidLine, Qt::RoundCap));
            const QRectF x = ring.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
            painter->drawLine(x.topLeft(), x.bottomRight());
            painter->drawLine(x.topRight(), x.bottomLeft());
            break;
        }
        case ConnectionIcon::Listening: {
            const QColor blue = colour(QColor(30, 90, 200));
            painter->setPen(QPen(blue, pen));
            painter->drawEllipse(ring);
            painter->setPen(Qt::NoPen);
            painter->setBrush(blue);
            const qreal dot = side / 5.0;
            painter->drawEllipse(box.center(), dot, dot);
            break;
        }
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

private:
    ConnectionIcon m_state;
};

} // namespace

QIcon connectionIcon(ConnectionIcon state) {
    return QIcon(new ConnectionIconEngine(state));
}
