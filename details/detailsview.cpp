#include "details/detailsview.h"

#include "details/wireformat.h"
#include "transcript/transcript.h"

#include <QAction>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QMenu>

DetailsView::DetailsView(WireLog* log, Transcript* transcript)
    : QObject(transcript)
    , m_log(log)
    , m_transcript(transcript) {
    transcript->installEventFilter(this);
    connect(log, &WireLog::recorded, this, &DetailsView::onRecorded);
}

DetailsView::~DetailsView() {
    if (m_view)
        m_view->setFeed({});
}

Transcript* DetailsView::view() const {
    return m_view.data();
}

void DetailsView::makeView() {
    m_view = new Transcript(m_transcript->parentWidget());
    m_view->setObjectName(m_transcript->objectName() + QStringLiteral("Details"));
    // Fixed pitch, so that hex columns and the rows of one chunk line up;
    // the transcript's size, so the view reads as the transcript does.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(m_transcript->font().pointSizeF());
    m_view->setFont(font);
    m_view->setMenuExtension([this](QMenu* menu) { addMenuItems(menu); });
    m_view->setFeed([this] { catchUp(); });
    takeColours();
    // In the transcript's place in the focus order.
    QWidget::setTabOrder(m_transcript, m_view);
    if (m_made)
        m_made(m_view);
}

void DetailsView::setDetailsShown(bool shown) {
    if (m_detailsShown == shown)
        return;
    m_detailsShown = shown;
    if (!m_view)
        makeView();
    const bool hadFocus = (shown ? static_cast<QWidget*>(m_transcript) : m_view)->hasFocus();
    if (shown) {
        rebuild();
        follow();
        m_view->setAccessibleName(m_transcript->accessibleName() + QStringLiteral(" details"));
        m_view->show();
        m_view->raise();
        m_transcript->hide();
    } else {
        m_transcript->show();
        m_view->hide();
        m_view->setText(QString()); // what it held is built anew when shown again
    }
    if (hadFocus)
        (shown ? static_cast<QWidget*>(m_view) : m_transcript)->setFocus();
}

void DetailsView::setHexShown(bool shown) {
    if (m_hexShown == shown)
        return;
    m_hexShown = shown;
    if (m_detailsShown)
        rebuild();
}

void DetailsView::addMenuItems(QMenu* menu) {
    QAction* before = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->objectName() == u"save-as")
            before = action;
    }
    const auto add = [&](const QString& caption, const char* name, bool checked) {
        auto* action = new QAction(caption, menu);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        action->setChecked(checked);
        menu->insertAction(before, action);
        return action;
    };
    connect(add(tr("Show &Details"), "show-details", m_detailsShown), &QAction::toggled, this,
            &DetailsView::setDetailsShown);
    if (m_detailsShown)
        connect(add(tr("Show &Hex"), "show-hex", m_hexShown), &QAction::toggled, this,
                &DetailsView::setHexShown);
    menu->insertSeparator(before);
}

void DetailsView::rebuild() {
    QString text;
    m_log->forEach(
        [&](const WireEvent& event) { wireformat::appendRows(text, event, m_hexShown); });
    m_shown = m_log->end();
    m_owed = false;
    m_view->setText(text);
    m_view->setSelStart(m_view->length());
}

void DetailsView::onRecorded(const WireEvent& event) {
    if (!m_detailsShown || !m_view || m_owed)
        return;
    m_owed = true;
    m_owedSince = event.msecsSinceEpoch;
    m_view->feedSoon();
}

// The rows of what came since the last frame, at the end; the view's own
// bound keeps it small, as the record's keeps the record.
void DetailsView::catchUp() {
    if (!m_owed || !m_detailsShown)
        return;
    m_owed = false;
    QString text;
    m_log->forEachSince(m_shown, m_owedSince, [&](const WireEvent& event) {
        wireformat::appendRows(text, event, m_hexShown);
    });
    m_shown = m_log->end();
    m_view->write(m_view->snapshot(), text);
    m_view->setSelStart(m_view->length());
}

bool DetailsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_transcript &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        follow();
    if (watched == m_transcript && event->type() == QEvent::PaletteChange && m_view)
        takeColours();
    return QObject::eventFilter(watched, event);
}

void DetailsView::follow() {
    if (m_transcript && m_view)
        m_view->setGeometry(m_transcript->geometry());
}

// The transcript's colours, as the window gave them and as they change with
// the desktop's.
void DetailsView::takeColours() {
    m_view->setPalette(m_transcript->palette());
    m_view->setAutoFillBackground(m_transcript->autoFillBackground());
}
