// The window as it is drawn on a real X server, looked at in the pixels the
// server holds: on every tab, every caption, label, button, link, tab and
// status text fits its control in the font it is drawn with, and its whole
// ink shows; no control crosses its frame's line; every text stands out from
// its background by 4.5:1 under Fusion with a dark palette; every border
// shows, and the edges of fields, buttons and transcripts 3:1; and every
// control that takes the focus shows it. The scale factor comes from the
// environment (QT_SCALE_FACTOR), one run per factor, and so does the screen's
// DPI (Xft.dpi, with Qt's own scaling off), one run per DPI.

#include "hyperlink/urllink.h"
#include "support/contrast.h"
#include "support/window.h"
#include "transcript/transcript.h"
#include "widgets/elidedlabel.h"
#include "widgets/framebox.h"
#include "widgets/statusbar.h"
#include "widgets/tabcontrol.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using testsupport::Window;

namespace {

// A style with a palette: its own, or one of the dark ones.
enum class Palette { Standard, Dark, DarkBlueLink, GtkDark };

struct Look {
    const char* name;
    const char* style;
    Palette palette;
};

constexpr Look Fusion{"Fusion", "Fusion", Palette::Standard};
constexpr Look FusionDark{"Fusion dark", "Fusion", Palette::Dark};
constexpr Look FusionDarkBlueLink{"Fusion dark, blue link", "Fusion", Palette::DarkBlueLink};
constexpr Look FusionGtkDark{"Fusion, GTK dark", "Fusion", Palette::GtkDark};
constexpr Look Windows{"Windows", "Windows", Palette::Standard};

constexpr const char* TabNames[] = {"Client", "Server", "Options"};

void applyLook(const QString& style, Palette palette) {
    QApplication::setStyle(QStyleFactory::create(style));
    switch (palette) {
    case Palette::Standard:
        QApplication::setPalette(QApplication::style()->standardPalette());
        break;
    case Palette::Dark:
        QApplication::setPalette(testsupport::darkPalette());
        break;
    case Palette::DarkBlueLink:
        QApplication::setPalette(testsupport::darkPaletteDefaultLink());
        break;
    case Palette::GtkDark:
        QApplication::setPalette(testsupport::gtkDarkPalette());
        break;
    }
}

void addRows(std::initializer_list<Look> looks) {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("palette");
    for (const Look& look : looks) {
        for (int tab = 0; tab < 3; ++tab) {
            QTest::addRow("%s, %s", look.name, TabNames[tab])
                << tab << QString::fromUtf8(look.style) << int(look.palette);
        }
    }
}

QString plain(QString caption) {
    // The text a caption shows: its access key marker is drawn as an underline.
    return caption.remove(u'&');
}

// The faces that have Arial's metrics, which the stored sizes are made for.
bool hasArialMetrics(const QFont& font) {
    const QString family = QFontInfo(font).family();
    return family == u"Arial" || family == u"Liberation Sans" || family == u"Arimo";
}

// A text and where it must fit, both in the coordinates of `widget`.
struct TextPlace {
    QString what;
    QWidget* widget = nullptr;
    QString text;
    QRectF text_;  // where it is drawn, its advance width and line height
    QRectF room;   // what it may take up
    int flags = 0; // how it is drawn besides its alignment: wrapped, access key shown
};

QRectF placed(const QFont& font, const QRectF& room, int flags, const QString& text) {
    return QFontMetricsF(font).boundingRect(room, flags, text);
}

QRect buttonContents(QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.features = QStyleOptionButton::None;
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

QRect tabTextRect(QTabBar* bar, int index) {
    QStyleOptionTab option;
    option.initFrom(bar);
    option.rect = bar->tabRect(index);
    option.text = bar->tabText(index);
    option.shape = bar->shape();
    option.position = index == 0                  ? QStyleOptionTab::Beginning
                      : index == bar->count() - 1 ? QStyleOptionTab::End
                                                  : QStyleOptionTab::Middle;
    if (index == bar->currentIndex())
        option.state |= QStyle::State_Selected;
    return bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
}

// Every text on `page` and on the tab strip, with the room it has.
QList<TextPlace> textsOn(QWidget* page, QTabBar* strip) {
    QList<TextPlace> out;
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        QRectF room = label->contentsRect();
        if (auto* link = qobject_cast<URLLink*>(label->parentWidget())) {
            // Only the part of the label inside its control shows.
            room = room.intersected(QRectF(link->rect().translated(-label->pos())));
        }
        out.append({label->objectName() == u"lblURL" ? label->parentWidget()->objectName()
                                                     : label->objectName(),
                    label, label->text(),
                    placed(label->font(), label->contentsRect(), flags, label->text()), room,
                    label->wordWrap() ? int(Qt::TextWordWrap) : 0});
    }
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
        const QRect room = buttonContents(button);
        out.append(
            {button->objectName(), button, button->text(),
             placed(button->font(), room, Qt::AlignCenter | Qt::TextShowMnemonic, button->text()),
             room, Qt::TextShowMnemonic});
    }
    for (FrameBox* frame : page->findChildren<FrameBox*>()) {
        if (frame->title().isEmpty())
            continue;
        const QRect caption = frame->captionRect();
        // Room up to the frame's right edge, indented as on the left.
        const QRectF room(caption.left(), caption.top(), frame->width() - 2 * caption.left(),
                          caption.height());
        out.append(
            {frame->objectName(), frame, frame->title(),
             placed(frame->font(), caption, Qt::AlignLeft | Qt::AlignTop, plain(frame->title())),
             room});
    }
    for (int i = 0; i < strip->count(); ++i) {
        // Drawn centred on the style's text rectangle, which may reach past
        // the tab; only the strip, as high as the window makes it, shows.
        const QRect drawn = tabTextRect(strip, i);
        out.append({u"tab "_s + plain(strip->tabText(i)), strip, strip->tabText(i),
                    placed(strip->font(), drawn, Qt::AlignCenter | Qt::TextShowMnemonic,
                           strip->tabText(i)),
                    QRectF(drawn.intersected(strip->rect())), Qt::TextShowMnemonic});
    }
    return out;
}

bool fits(const TextPlace& t) {
    // Advance widths and line heights are fractional; allow for rounding.
    constexpr qreal Slack = 0.05;
    return t.text_.width() <= t.room.width() + Slack &&
           t.text_.height() <= t.room.height() + Slack &&
           t.room.adjusted(-Slack, -Slack, Slack, Slack).contains(t.text_);
}

QString describe(const TextPlace& t) {
    const auto r = [](const QRectF& r) {
        return QStringLiteral("%1x%2 at %3,%4")
            .arg(r.width(), 0, 'f', 2)
            .arg(r.height(), 0, 'f', 2)
            .arg(r.left(), 0, 'f', 1)
            .arg(r.top(), 0, 'f', 1);
    };
    return t.what + u" \""_s + t.text + u"\": text "_s + r(t.text_) + u", room "_s + r(t.room) +
           u", font "_s + QFontInfo(t.widget->font()).family();
}

// The box around the pixels of `image` inside `area` that stand out from
// `background` by `apart`: where a text's ink lies.
QRect inkIn(const QImage& image, const QRect& area, const QColor& background, double apart) {
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (testsupport::contrast(QColor::fromRgb(image.pixel(x, y)), background) >= apart)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// How large the ink of the whole text is, in device pixels: the text drawn
// alone, black on white, with room to spare all round, at the widget's DPI
// and scale.
QSize wholeInk(const TextPlace& t) {
    constexpr double MetresPerInch = 0.0254;
    const qreal ratio = t.widget->devicePixelRatioF();
    const QRectF canvas = t.text_.adjusted(-4, -4, 4, 4);
    QImage image((canvas.size() * ratio).toSize() + QSize(1, 1), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.setDotsPerMeterX(qRound(t.widget->logicalDpiX() / MetresPerInch));
    image.setDotsPerMeterY(qRound(t.widget->logicalDpiY() / MetresPerInch));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(-canvas.topLeft());
    painter.setFont(t.widget->font());
    painter.setPen(Qt::black);
    painter.drawText(t.text_, Qt::AlignLeft | Qt::AlignTop | t.flags, t.text);
    painter.end();
    return inkIn(image, image.rect(), Qt::white, 1.5).size();
}

// What the X server shows of the window, in device pixels.
class Screen {
public:
    explicit Screen(QWidget* window)
        : m_window(window) {
        window->repaint();
        QCoreApplication::processEvents();
        const QPixmap shot = window->screen()->grabWindow(window->winId());
        m_image = shot.toImage().convertToFormat(QImage::Format_RGB32);
        m_ratio = window->devicePixelRatioF();
    }

    const QImage& image() const { return m_image; }

    // Keeps the picture for a person to look at, in the folder that
    // CORVEXA_LOOK_DIR names (nothing is kept without it).
    void keep(const QString& name) const {
        const QString folder = qEnvironmentVariable("CORVEXA_LOOK_DIR");
        if (folder.isEmpty())
            return;
        QString file = QString::fromUtf8(QTest::currentDataTag()) + u" "_s + name;
        file.replace(QRegularExpression(u"[^A-Za-z0-9]+"_s), u"-"_s);
        m_image.save(folder + u"/"_s + file + u".png"_s);
    }

    // A rectangle of `widget` (its own coordinates) in device pixels: the
    // pixels whose centres lie inside it.
    QRect onScreen(const QWidget* widget, const QRectF& rect) const {
        const QPointF origin = widget->mapTo(m_window, QPointF(0, 0));
        const QRectF scaled((rect.left() + origin.x()) * m_ratio,
                            (rect.top() + origin.y()) * m_ratio, rect.width() * m_ratio,
                            rect.height() * m_ratio);
        const QPoint from(qRound(scaled.left()), qRound(scaled.top()));
        const QPoint to(qRound(scaled.right()), qRound(scaled.bottom()));
        return QRect(from, to - QPoint(1, 1)).intersected(m_image.rect());
    }
    QRect onScreen(const QWidget* widget) const { return onScreen(widget, widget->rect()); }

    QColor at(int x, int y) const { return QColor::fromRgb(m_image.pixel(x, y)); }

    // The colour most pixels of `area` have.
    QColor mostCommon(const QRect& area) const {
        QHash<QRgb, int> count;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ++count[m_image.pixel(x, y)];
        QRgb best = 0;
        int most = -1;
        for (auto it = count.cbegin(); it != count.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        }
        return QColor::fromRgb(best);
    }

    // The highest contrast any pixel of `area` has with `background`.
    double strongest(const QRect& area, const QColor& background) const {
        double best = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::max(best, testsupport::contrast(at(x, y), background));
        return best;
    }

private:
    QWidget* m_window;
    QImage m_image;
    qreal m_ratio = 1;
};

// Whether a side of `box` (device pixels) shows, as a user tells where a box
// ends: either the box's fill stands out from what lies beyond that side, or
// a line along the side stands out from both the fill and what lies beyond,
// on nearly all of the side, within `depth` pixels of the edge. A border that was cut off or
// painted over leaves neither where the fill is close to the surroundings (a white text box on
// light grey). `skip` leaves out part of the side (a caption).
enum class Side { Top, Bottom, Left, Right };

// The two pixels' strip just outside `side` of `box`, within the screen.
QRect beyondSide(const QRect& box, Side side, const QRect& screen) {
    switch (side) {
    case Side::Top:
        return QRect(box.left(), box.top() - 2, box.width(), 2).intersected(screen);
    case Side::Bottom:
        return QRect(box.left(), box.bottom() + 1, box.width(), 2).intersected(screen);
    case Side::Left:
        return QRect(box.left() - 2, box.top(), 2, box.height()).intersected(screen);
    case Side::Right:
        return QRect(box.right() + 1, box.top(), 2, box.height()).intersected(screen);
    }
    return {};
}

// The pixel `depth` pixels inside `side` of `box`, at `along` on that side.
QPoint insideSide(const QRect& box, Side side, int along, int depth) {
    switch (side) {
    case Side::Top:
        return {along, box.top() + depth};
    case Side::Bottom:
        return {along, box.bottom() - depth};
    case Side::Left:
        return {box.left() + depth, along};
    case Side::Right:
        return {box.right() - depth, along};
    }
    return {};
}

bool sideShows(const Screen& screen, const QRect& box, Side side, int depth,
               const QRect& skip = {}) {
    constexpr double FillApart = 1.2; // a box that a user sees without a line
    constexpr double LineApart = 1.1; // a faint line, but one a user sees
    constexpr int CornerInset = 4;
    const QRect all = screen.image().rect();
    const QColor fill =
        screen.mostCommon(box.adjusted(depth + 2, depth + 2, -depth - 2, -depth - 2));
    const QRect beyond = beyondSide(box, side, all);
    if (beyond.isEmpty())
        return false;
    const QColor outside = screen.mostCommon(beyond);
    if (testsupport::contrast(outside, fill) >= FillApart)
        return true;

    const bool horizontal = side == Side::Top || side == Side::Bottom;
    const int from = (horizontal ? box.left() : box.top()) + CornerInset;
    const int to = (horizontal ? box.right() : box.bottom()) - CornerInset;
    int along = 0;
    int lined = 0;
    for (int i = from; i <= to; ++i) {
        if (skip.isValid() && (horizontal ? i >= skip.left() && i <= skip.right()
                                          : i >= skip.top() && i <= skip.bottom()))
            continue;
        ++along;
        for (int d = 0; d < depth; ++d) {
            const QPoint p = insideSide(box, side, i, d);
            // A line: apart from the fill inside and from what lies beyond.
            const QColor seen = all.contains(p) ? screen.at(p.x(), p.y()) : fill;
            if (testsupport::contrast(seen, fill) >= LineApart &&
                testsupport::contrast(seen, outside) >= LineApart) {
                ++lined;
                break;
            }
        }
    }
    return along > 0 && lined >= along * 9 / 10;
}

// Whether a side of `box` (device pixels) is told from what lies beyond it
// by 3:1, as WCAG asks of a control's boundary: the box's fill, or a line
// within `depth` pixels of the edge on nearly all of the side.
bool sideStandsOut(const Screen& screen, const QRect& box, Side side, int depth) {
    constexpr int CornerInset = 4; // rounded corners
    const QRect all = screen.image().rect();
    const QColor fill =
        screen.mostCommon(box.adjusted(depth + 2, depth + 2, -depth - 2, -depth - 2));
    const QRect beyond = beyondSide(box, side, all);
    if (beyond.isEmpty())
        return false;
    const QColor outside = screen.mostCommon(beyond);
    if (testsupport::contrast(outside, fill) >= testsupport::BoundaryContrast)
        return true;
    const bool horizontal = side == Side::Top || side == Side::Bottom;
    const int from = (horizontal ? box.left() : box.top()) + CornerInset;
    const int to = (horizontal ? box.right() : box.bottom()) - CornerInset;
    int along = 0;
    int lined = 0;
    for (int i = from; i <= to; ++i, ++along) {
        for (int d = 0; d < depth; ++d) {
            const QPoint p = insideSide(box, side, i, d);
            if (all.contains(p) && testsupport::contrast(screen.at(p.x(), p.y()), outside) >=
                                       testsupport::BoundaryContrast) {
                ++lined;
                break;
            }
        }
    }
    return along > 0 && lined >= along * 9 / 10;
}

// The sides of `widgets` that fail `check` (box in device pixels, side, and
// the depth in which a line may lie), as "Name side".
QStringList sidesFailing(const Screen& screen, const QList<QWidget*>& widgets,
                         const std::function<bool(const QRect&, Side, int)>& check) {
    const std::pair<Side, const char*> sides[] = {
        {Side::Top, "top"}, {Side::Bottom, "bottom"}, {Side::Left, "left"}, {Side::Right, "right"}};
    QStringList failing;
    for (QWidget* w : widgets) {
        const QRect box = screen.onScreen(w);
        const int depth = 2 * std::max(1, qFloor(w->devicePixelRatioF()));
        for (const auto& [side, sideName] : sides) {
            if (!check(box, side, depth))
                failing << w->objectName() + u" "_s + QString::fromUtf8(sideName);
        }
    }
    return failing;
}

} // namespace

class TestWindowLook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fontsHaveArialMetrics_data() { addRows({Fusion}); }
    void fontsHaveArialMetrics();
    void textsFitTheirControls_data() { addRows({Fusion, Windows}); }
    void textsFitTheirControls();
    void textsShowWhole_data() { addRows({Fusion, Windows}); }
    void textsShowWhole();
    void statusTextsFitTheirPanel();
    void framesHoldTheirControls_data() { addRows({Fusion, Windows}); }
    void framesHoldTheirControls();
    void bordersShow_data() { addRows({Fusion, FusionDark}); }
    void bordersShow();
    void boundariesStandOut_data() {
        addRows({Fusion, FusionDark, FusionDarkBlueLink, FusionGtkDark, Windows});
    }
    void boundariesStandOut();
    void textsStandOut_data() { addRows({Fusion, FusionDark, FusionDarkBlueLink}); }
    void textsStandOut();
    void focusShows_data() { addRows({Fusion, FusionDark}); }
    void focusShows();
    void focusShowsAtStart_data() { addRows({Fusion, FusionDark}); }
    void focusShowsAtStart();
    void transcriptShowsWhatAFullRepaintShows_data();
    void transcriptShowsWhatAFullRepaintShows();

private:
    // The window on `tab` in the look of the row, shown and active.
    bool showTab(int tab, const QString& style, int palette);

    std::unique_ptr<Window> m_w;
};

void TestWindowLook::initTestCase() {
    testsupport::dropMachineNotes();
    // A steady caret, so a picture does not depend on when it blinks.
    QApplication::setCursorFlashTime(0);
    qInfo("scale factor %s, logical DPI %g",
          qgetenv("QT_SCALE_FACTOR").isEmpty() ? "1" : qgetenv("QT_SCALE_FACTOR").constData(),
          QGuiApplication::primaryScreen()->logicalDotsPerInch());
}

void TestWindowLook::init() {
    applyLook(u"Fusion"_s, Palette::Standard);
}

void TestWindowLook::cleanup() {
    m_w.reset();
    applyLook(u"Fusion"_s, Palette::Standard);
}

bool TestWindowLook::showTab(int tab, const QString& style, int palette) {
    applyLook(style, Palette(palette));
    m_w = std::make_unique<Window>();
    m_w->selectTab(tab);
    // Texts in both transcripts, so their colours can be looked at.
    for (const char* name : {"Text3", "Text7"}) {
        auto* log = m_w->find<Transcript>(QString::fromUtf8(name));
        log->write(log->snapshot(),
                   u"127.0.0.1> The quick brown fox jumps over the lazy dog"_s + texts::CrLf);
    }
    if (!m_w->show())
        return false;
    // Off the tab strip, where the window puts it at start: no focus mark
    // should stand in the way of what a test looks at.
    m_w->find<TabControl>(u"SSTab1"_s)->tabBar()->clearFocus();
    return true;
}

void TestWindowLook::fontsHaveArialMetrics() {
    QFETCH(int, tab);
    QFETCH(QString, style);
    QFETCH(int, palette);
    QVERIFY(showTab(tab, style, palette));
    auto* tabs = m_w->find<TabControl>(u"SSTab1"_s);
    for (const TextPlace& t : textsOn(tabs->page(tab), tabs->tabBar()))
        QVERIFY2(hasArialMetrics(t.widget->font()), qPrintable(describe(t)));
    auto* bar = m_w->find<StatusBar>(u"StatusBar1"_s);
    for (QLabel* panel : {bar->statusPanel(), bar->capsPanel(), bar->clockPanel()})
        QVERIFY2(hasArialMetrics(panel->font()), qPrintable(panel->objectName()));
}

void TestWindowLook::textsFitTheirControls() {
    QFETCH(int, tab);
    QFETCH(QString, style);
    QFETCH(int, palette);
    QVERIFY(showTab(tab, style, palette));
    auto* tabs = m_w->find<TabControl>(u"SSTab1"_s);
    const QList<TextPlace> placesOnTab = textsOn(tabs->page(tab), tabs->tabBar());
    QVERIFY(placesOnTab.size() >= 4);
    QStringList tooBig;
    for (const TextPlace& t : placesOnTab) {
        if (!fits(t))
            tooBig << describe(t);
    }
    QVERIFY2(tooBig.isEmpty(), qPrintable(tooBig.join(u"\n"_s)));
}

void TestWindowLook::textsShowWhole() {
    // In the pixels: the ink each text leaves inside its room is as wide and
    // as high as the ink of that text drawn alone. A text cut at the room's
    // edge, or drawn elsewhere than measured, leaves less.
    QFETCH(int, tab);
    QFETCH(QString, style);
    QFETCH(int, palette);
    QVERIFY(showTab(tab, style, palette));
    auto* tabs = m_w->find<TabControl>(u"SSTab1"_s);
    const Screen screen(&m_w->form);
    screen.keep(u"captions"_s);
    // Anti-aliased edges of a faint (disabled) text fall below the mark.
    const int slack = 2 + qCeil(m_w->form.devicePixelRatioF());
    QStringList cut;
    for (const TextPlace& t : textsOn(tabs->page(tab), tabs->tabBar())) {
        const QRect area =
            screen.onScreen(t.widget, t.text_.adjusted(-1, -1, 1, 1).intersected(t.room));
        const QSize whole = wholeInk(t);
        const QRect shown =
            area.isEmpty() ? QRect() : inkIn(screen.image(), area, screen.mostCommon(area), 1.25);
        if (shown.width() < whole.width() - slack || shown.height() < whole.height() - slack)
            cut << u"%1 \"%2\": %3x%4 of %5x%6 ink shows"_s.arg(t.what, t.text)
                       .arg(shown.width())
                       .arg(shown.height())
                       .arg(whole.width())
                       .arg(whole.height());
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u"\n"_s)));
}

void TestWindowLook::statusTextsFitTheirPanel() {
    QVERIFY(showTab(0, u"Fusion"_s, int(Palette::Standard)));
    auto* bar = m_w->find<StatusBar>(u"StatusBar1"_s);
    auto* panel = qobject_cast<ElidedLabel*>(bar->statusPanel());
    QVERIFY(panel);
    // What the roles write there, the longest dotted addresses included.
    const QString widest = u"255.255.255.255"_s;
    const QStringList written{
        texts::NotConnected,
        texts::client::ConnectingStatus,
        texts::client::connected(widest),
        texts::client::ClosedStatus,
        texts::client::PeerClosed,
        texts::server::listening(u"65535"_s),
        texts::server::connected(widest),
        texts::server::ClosedStatus,
        texts::server::PeerClosed,
    };
    // At the panel's stored width, however much more the window gives it.
    const qreal stored = 3840.0 * panel->logicalDpiX() / 1440;
    const qreal room = panel->textRect().width() - (panel->width() - stored);
    QCOMPARE(panel->minimumWidth(), qRound(stored));
    for (const QString& text : written) {
        bar->setStatusText(text);
        const qreal width = QFontMetricsF(panel->font()).horizontalAdvance(text);
        QVERIFY2(width <= room, qPrintable(u"%1: %2 of %3"_s.arg(text).arg(width).arg(room)));
        QCOMPARE(panel->shownText(), text);
        // The whole line's height shows too.
        QVERIFY2(QFontMetricsF(panel->font()).height() <= panel->contentsRect().height(),
                 qPrintable(text));
    }
}

void TestWindowLook::framesHoldTheirControls() {
    QFETCH(int, tab);
    QFETCH(QString, style);
    QFETCH(int, palette);
    QVERIFY(showTab(tab, style, palette));
    QWidget* page = m_w->find<TabControl>(u"SSTab1"_s)->page(tab);
    const Screen screen(&m_w->form);
    const QList<FrameBox*> frames = page->findChildren<FrameBox*>();
    QVERIFY(!frames.isEmpty());
    for (FrameBox* frame : frames) {
        const QRect line = frame->lineRect();
        const QRect caption = frame->captionRect();
        const QString name = frame->objectName();
        if (!frame->title().isEmpty()) {
            // The caption sits on the line: the line runs through it.
            QVERIFY2(caption.top() < line.top() && line.top() < caption.bottom(), qPrintable(name));
        }
        // Every control in the frame, and every control of the page drawn
        // over it, lies inside the line and clear below the caption.
        const QRect inside = line.adjusted(2, 2, -2, -2);
        for (QWidget* control : page->findChildren<QWidget*>()) {
            if (control == frame || control->isAncestorOf(frame) ||
                control->parentWidget() != (frame->isAncestorOf(control) ? frame : page) ||
                control->objectName().isEmpty())
                continue;
            // In the frame's coordinates, whether or not the frame holds it.
            const QRect place(control->mapTo(page, QPoint(0, 0)) - frame->pos(), control->size());
            if (!frame->isAncestorOf(control) && !QRect(frame->rect()).intersects(place))
                continue;
            const QString what = name + u" / "_s + control->objectName();
            QVERIFY2(inside.contains(place), qPrintable(what));
            QVERIFY2(!place.intersects(caption), qPrintable(what));
        }
        // And the line is drawn: all four sides, the top one on both sides
        // of the caption.
        const QRect box = screen.onScreen(frame, line);
        const QRect gap = frame->title().isEmpty()
                              ? QRect()
                              : screen.onScreen(frame, caption.adjusted(-3, 0, 3, 0));
        const int depth = 2 * std::max(1, qFloor(frame->devicePixelRatioF()));
        QVERIFY2(sideShows(screen, box, Side::Top, depth, gap), qPrintable(name));
        QVERIFY2(sideShows(screen, box, Side::Bottom, depth), qPrintable(name));
        QVERIFY2(sideShows(screen, box, Side::Left, depth), qPrintable(name));
        QVERIFY2(sideShows(screen, box, Side::Right, depth), qPrintable(name));
    }
}

void TestWindowLook::bordersShow() {
    QFETCH(int, tab);
    QFETCH(QString, style);
    QFETCH(int, palette);
    QVERIFY(showTab(tab, style, palette));
    QWidget* page = m_w->find<TabControl>(u"SSTab1"_s)->page(tab);
    const Screen screen(&m_w->form);
    screen.keep(u"borders"_s);
    QList<QWidget*> bordered;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty())
            continue;
        if (qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<QLineEdit*>(w) ||
            (qobject_cast<QFrame*>(w) && !qobject_cast<QLabel*>(w) && !qobject_cast<FrameBox*>(w)))
            bordered << w;
    }
    QVERIFY(!bordered.isEmpty());
    const QStringList vanished =
        sidesFailing(screen, bordered, [&](const QRect& box, Side side, int depth) {
            return sideShows(screen, box, side, depth);
        });
    QVERIFY2(vanished.isEmpty(), qPrintable(vanished.join(u", "_s)));
}

void TestWindowLook::boundariesStandOut() {
    // Text fields, transcripts and the buttons a user can press are found by
    // their edges: each side stands out 3:1 from what lies around it. The
    // buttons the roles enable are enabled, as in focusShows; a disabled
    // control need not stand out.
    QFETCH(int, tab);
    QFETCH(QString, style);
    QFETCH(int, palette);
    QVERIFY(showTab(tab, style, palette));
    if (tab != 2) {
        for (QPushButton* button : m_w->form.findChildren<QPushButton*>())
            button->setEnabled(true);
    }
    QWidget* page = m_w->find<TabControl>(u"SSTab1"_s)->page(tab);
    const Screen screen(&m_w->form);
    screen.keep(u"boundaries"_s);
    QList<QWidget*> controls;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || !w->isEnabled())
            continue;
        if (qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QPushButton*>(w))
            controls << w;
    }
    QVERIFY(!controls.isEmpty());
    const QStringList faint =
        sidesFailing(screen, controls, [&](const QRect& box, Side side, int depth) {
            return sideStandsOut(screen, box, side, depth);
        });
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u", "_s)));
}

void TestWindowLook::textsStandOut() {
    QFETCH(int, tab);
    QFETCH(QString, style);
    QFETCH(int, palette);
    QVERIFY(showTab(tab, style, palette));
    auto* tabs = m_w->find<TabControl>(u"SSTab1"_s);
    const Screen screen(&m_w->form);
    screen.keep(u"texts"_s);

    struct Seen {
        QString what;
        QWidget* widget;
        QRectF text;
    };
    QList<Seen> seen;
    // A disabled control's text is meant to recede (the Options buttons are
    // never enabled); an inactive indicator likewise.
    for (const TextPlace& t : textsOn(tabs->page(tab), tabs->tabBar())) {
        if (t.widget->isEnabled())
            seen.append({t.what, t.widget, t.text_});
    }
    for (QLineEdit* field : tabs->page(tab)->findChildren<QLineEdit*>()) {
        if (field->text().isEmpty())
            continue;
        const QRect contents = field->rect().adjusted(3, 3, -3, -3);
        seen.append(
            {field->objectName(), field,
             placed(field->font(), contents, Qt::AlignLeft | Qt::AlignVCenter, field->text())});
    }
    for (QAbstractScrollArea* area : tabs->page(tab)->findChildren<QAbstractScrollArea*>()) {
        QWidget* view = area->viewport();
        const QString first =
            qobject_cast<QTextEdit*>(area)
                ? qobject_cast<QTextEdit*>(area)->toPlainText().section(u'\n', 0, 0)
                : qobject_cast<Transcript*>(area)->text().section(u'\r', 0, 0);
        const QRectF line = qobject_cast<QTextEdit*>(area)
                                ? placed(area->font(), view->rect().adjusted(4, 4, -4, -4),
                                         Qt::AlignHCenter | Qt::AlignTop, first)
                                : placed(area->font(), view->rect().adjusted(2, 2, -2, -2),
                                         Qt::AlignLeft | Qt::AlignTop, first);
        seen.append({area->objectName(), view, line});
    }
    auto* bar = m_w->find<StatusBar>(u"StatusBar1"_s);
    for (auto* panel : {bar->statusPanel(), bar->clockPanel()}) {
        auto* elided = qobject_cast<ElidedLabel*>(panel);
        seen.append({panel->objectName(), panel,
                     placed(panel->font(), elided->textRect(), int(panel->alignment()),
                            elided->shownText())});
    }
    QMenuBar* menus = m_w->form.menuBar();
    for (QAction* menu : menus->actions()) {
        const QRect item = menus->actionGeometry(menu);
        seen.append(
            {menu->objectName(), menus,
             placed(menus->font(), item, Qt::AlignCenter | Qt::TextShowMnemonic, menu->text())});
    }

    QStringList faint;
    for (const Seen& s : seen) {
        const QRect area = screen.onScreen(s.widget, s.text);
        QVERIFY2(!area.isEmpty(), qPrintable(s.what));
        const QColor background = screen.mostCommon(area);
        const double ratio = screen.strongest(area, background);
        if (ratio < testsupport::TextContrast)
            faint << u"%1 (%2:1 on %3)"_s.arg(s.what).arg(ratio, 0, 'f', 2).arg(background.name());
    }
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(u", "_s)));
}

void TestWindowLook::focusShows() {
    QFETCH(int, tab);
    QFETCH(QString, style);
    QFETCH(int, palette);
    QVERIFY(showTab(tab, style, palette));
    // Every button that can be enabled is, as the roles' handlers do; the
    // Options buttons stay disabled for good and never take the focus.
    if (tab != 2) {
        for (QPushButton* button : m_w->form.findChildren<QPushButton*>())
            button->setEnabled(true);
    }
    auto* tabs = m_w->find<TabControl>(u"SSTab1"_s);
    QTabBar* strip = tabs->tabBar();

    // From the tab strip round the tab with the Tab key, as a user goes.
    strip->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), strip, testsupport::WaitMs);
    QList<QWidget*> stops{strip};
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == strip)
            break;
        stops << QApplication::focusWidget();
    }
    QVERIFY2(stops.size() >= 4, qPrintable(QString::number(stops.size())));

    QStringList unseen;
    for (qsizetype i = 0; i < stops.size(); ++i) {
        QWidget* stop = stops.at(i);
        QWidget* other = stops.at((i + 1) % stops.size());
        // What the stop looks like with the focus elsewhere, then on it.
        const QRect around = stop == strip ? strip->tabRect(strip->currentIndex())
                                           : stop->rect().adjusted(-3, -3, 3, 3);
        other->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), other, testsupport::WaitMs);
        const Screen without(&m_w->form);
        // As a click gives it, after which Qt would show no focus mark.
        stop->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), stop, testsupport::WaitMs);
        const Screen with(&m_w->form);
        const QString name = stop->objectName().isEmpty()
                                 ? QString::fromUtf8(stop->metaObject()->className())
                                 : stop->objectName();
        with.keep(u"focus on "_s + name);

        // A mark along the control's edges, not a caret or a selection alone:
        // at least half its outline changes, visibly.
        const QRect area = with.onScreen(stop, around);
        int changed = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (testsupport::contrast(with.at(x, y), without.at(x, y)) >= 1.3)
                    ++changed;
        const QRect outline = with.onScreen(stop, stop == strip ? around : stop->rect());
        const int needed = outline.width() + outline.height();
        if (changed < needed)
            unseen << u"%1 (%2 of %3 pixels)"_s.arg(name).arg(changed).arg(needed);
    }
    QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(u", "_s)));
}

void TestWindowLook::focusShowsAtStart() {
    QFETCH(int, tab);
    QFETCH(QString, style);
    QFETCH(int, palette);
    applyLook(style, Palette(palette));
    m_w = std::make_unique<Window>();
    m_w->selectTab(tab);
    QVERIFY(m_w->show());
    // Before any key is pressed, the focus is on the tab strip, and shows.
    QTabBar* strip = m_w->find<TabControl>(u"SSTab1"_s)->tabBar();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), strip, testsupport::WaitMs);
    const Screen with(&m_w->form);
    strip->clearFocus();
    QTRY_VERIFY_WITH_TIMEOUT(!strip->hasFocus(), testsupport::WaitMs);
    const Screen without(&m_w->form);

    const QRect tabArea = with.onScreen(strip, strip->tabRect(strip->currentIndex()));
    int changed = 0;
    for (int y = tabArea.top(); y <= tabArea.bottom(); ++y)
        for (int x = tabArea.left(); x <= tabArea.right(); ++x)
            if (testsupport::contrast(with.at(x, y), without.at(x, y)) >= 1.3)
                ++changed;
    QVERIFY2(changed >= tabArea.width() + tabArea.height(),
             qPrintable(u"%1 of %2 pixels"_s.arg(changed).arg(tabArea.width() + tabArea.height())));
}

void TestWindowLook::transcriptShowsWhatAFullRepaintShows_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tab");
    QTest::newRow("client") << u"Text3"_s << 0;
    QTest::newRow("server") << u"Text7"_s << 1;
}

void TestWindowLook::transcriptShowsWhatAFullRepaintShows() {
    // New text repaints the text alone, in its own frame, while the frame
    // and the focus ring around it are left as they were: what the server
    // then shows of the transcript is what a repaint of everything shows.
    QFETCH(QString, name);
    QFETCH(int, tab);
    QVERIFY(showTab(tab, u"Fusion"_s, int(Palette::Standard)));
    auto* log = m_w->find<Transcript>(name);
    QWidget* viewport = log->viewport();
    const auto* frameTimer = log->findChild<QTimer*>(u"frameTimer"_s);
    QVERIFY(frameTimer);
    int paints = 0;
    struct Counter : QObject {
        int* paints;
        explicit Counter(int* p)
            : paints(p) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                ++*paints;
            return false;
        }
    } counter(&paints);
    viewport->installEventFilter(&counter);
    const auto shown = [&] {
        const QPoint at = log->mapTo(&m_w->form, QPoint(0, 0));
        return m_w->form.screen()
            ->grabWindow(m_w->form.winId(), at.x(), at.y(), log->width(), log->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // Every part of the transcript drawn anew, from the bottom up: a repaint
    // of a widget leaves its opaque children as they are.
    const std::function<void(QWidget*)> repaintAll = [&](QWidget* widget) {
        widget->repaint();
        for (QObject* child : widget->children()) {
            if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible())
                repaintAll(w);
        }
    };
    int written = 0;
    const auto writeLines = [&](int count) {
        for (int i = 0; i < count; ++i, ++written)
            log->write(log->snapshot(),
                       u"127.0.0.1> line "_s + QString::number(written) + texts::CrLf);
        log->setSelStart(log->length());
    };
    const std::function<void()> steps[] = {
        [&] { writeLines(1); },                     // below the last line
        [&] { writeLines(40); },                    // scrolled by many lines
        [&] { writeLines(1); },                     // scrolled by one
        [&] { log->setFocus(Qt::TabFocusReason); }, // the ring drawn
        [&] { writeLines(1); },                     // with the focus
        [&] { writeLines(3); },
    };
    int step = 0;
    for (const auto& change : steps) {
        const int before = paints;
        change();
        // Painted, and no frame still on its way.
        QTRY_VERIFY_WITH_TIMEOUT(paints > before && !frameTimer->isActive(), testsupport::WaitMs);
        QCoreApplication::processEvents();
        const QImage partial = shown();
        repaintAll(log);
        QCoreApplication::processEvents();
        QVERIFY2(partial == shown(), qPrintable(name + u" step "_s + QString::number(step)));
        ++step;
    }
    viewport->removeEventFilter(&counter);
}

QTEST_MAIN(TestWindowLook)
#include "tst_windowlook.moc"
