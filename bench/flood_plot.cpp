// Draws throughput and timer lateness over time from the window's samples
// (ms since the flood's first byte, bytes shown, worst lateness in ms),
// with the lateness goal of 10 ms as a dashed line; --seconds S shows only
// the first S seconds (of a longer flood too).
//   flood_plot OUT.png [--seconds S] LABEL=SAMPLES.csv ...

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace {

// One curve per panel for one samples file. Both lists hold seconds on the x axis, and lateness
// can have more points, since a row that doesn't advance the time adds no throughput.
struct Series {
    QString label;
    std::vector<QPointF> throughput; // (s, MB/s)
    std::vector<QPointF> lateness;   // (s, ms)
};

// Turns the running character total of each row into a rate. A file that can't be opened gives an
// empty series, which still takes its colour and legend line in both panels.
Series load(const QString& label, const QString& path, double untilS) {
    Series series{label, {}, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return series;
    double lastS = 0, lastChars = 0;
    bool header = true;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The first line is dropped whatever it holds; the empty piece after the last line feed is
        // dropped too.
        if (header || line.isEmpty()) {
            header = false;
            continue;
        }
        const QList<QByteArray> f = line.split(',');
        if (f.size() < 3)
            continue;
        const double s = f[0].toDouble() / 1000.0, chars = f[1].toDouble();
        // Stopping here, rather than skipping the row, relies on rows being in time order.
        if (s > untilS)
            break;
        // The rate covers the step from the previous row, or from zero for the first. Rows
        // "100,5000000,…" and "200,15000000,…" give 10,000,000 / 0.1 s / 1e6 = 100 MB/s at 0.2 s.
        // The test also keeps the divisor above zero.
        if (s > lastS)
            series.throughput.emplace_back(s, (chars - lastChars) / (s - lastS) / 1e6);
        series.lateness.emplace_back(s, f[2].toDouble());
        lastS = s;
        lastChars = chars;
    }
    return series;
}

// Scales all series to shared axes, so that their curves can be compared. A goal of 0 means no
// dashed line.
void drawPanel(QPainter& p, const QRectF& area, const QString& title, const QString& unit,
               const std::vector<Series>& all, bool throughput, double goal = 0) {
    // Starting at 1 keeps the divisions below valid when every series is empty or flat at zero.
    double maxX = 1, maxY = 1;
    for (const Series& s : all)
        for (const QPointF& pt : throughput ? s.throughput : s.lateness) {
            maxX = std::max(maxX, pt.x());
            maxY = std::max(maxY, pt.y());
        }
    // Headroom keeps the goal line inside the frame: with a goal of 10 the axis reaches at least
    // 12, so the line stands at most 5/6 of the way up.
    maxY = std::max(maxY, goal * 1.2);
    p.setPen(Qt::black);
    p.drawRect(area);
    if (goal > 0) {
        const double y = area.bottom() - goal / maxY * area.height();
        p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.drawText(QRectF(area.left() - 70, y - 10, 65, 20), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(goal, 'f', 0) + QLatin1Char(' ') + unit);
        p.setPen(Qt::black);
    }
    p.drawText(area.adjusted(0, -22, 0, 0), Qt::AlignTop | Qt::AlignHCenter, title);
    p.drawText(QRectF(area.left() - 70, area.top(), 65, 20), Qt::AlignRight,
               QString::number(maxY, 'f', 0) + QLatin1Char(' ') + unit);
    p.drawText(QRectF(area.left() - 70, area.bottom() - 20, 65, 20), Qt::AlignRight,
               QStringLiteral("0"));
    p.drawText(QRectF(area.right() - 100, area.bottom() + 4, 100, 20), Qt::AlignRight,
               QString::number(maxX, 'f', 1) + QStringLiteral(" s"));
    const QColor colours[] = {Qt::blue,    Qt::red,      Qt::darkGreen,
                              Qt::magenta, Qt::darkCyan, Qt::darkYellow};
    int index = 0;
    for (const Series& s : all) {
        const auto& points = throughput ? s.throughput : s.lateness;
        QPainterPath path;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Pixel y grows downwards, hence the subtraction from the bottom edge.
            const QPointF at(area.left() + points[i].x() / maxX * area.width(),
                             area.bottom() - points[i].y() / maxY * area.height());
            i == 0 ? path.moveTo(at) : path.lineTo(at);
        }
        // Colours repeat from the seventh series on.
        const QColor colour = colours[index % 6];
        p.setPen(QPen(colour, 1.5));
        p.drawPath(path);
        p.drawText(QPointF(area.right() + 10, area.top() + 16 + 18 * index), s.label);
        ++index;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Drawing text needs the application object, even on an image.
    QGuiApplication app(argc, argv);
    if (argc < 3)
        return 2;
    std::vector<Series> all;
    double untilS = 1e300;
    for (int i = 2; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // Applies only to the files named after it, as each is loaded at once.
        if (arg == QStringLiteral("--seconds") && i + 1 < argc) {
            untilS = QString::fromLocal8Bit(argv[++i]).toDouble();
            continue;
        }
        // Without "=", indexOf gives -1 and the whole argument serves as both label and path.
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        all.push_back(load(arg.left(eq), arg.mid(eq + 1), untilS));
    }
    // The panels end at x = 810; the rest of the width holds the legend.
    QImage image(1060, 640, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawPanel(painter, QRectF(90, 40, 720, 240),
              QStringLiteral("Throughput shown by the window (xcb), per 100 ms"),
              QStringLiteral("MB/s"), all, true);
    drawPanel(painter, QRectF(90, 360, 720, 240),
              QStringLiteral("Lateness of a 10 ms timer in the window (worst per 100 ms)"),
              QStringLiteral("ms"), all, false, 10);
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
