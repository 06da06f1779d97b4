// The details view as it follows its record: the rows of a frame's events
// written in one go, each event's exactly once, what the record dropped before
// a frame showed it told by one row where it fell, and Save As up to the
// moment.

#include "chat/wirelog.h"
#include "details/detailsview.h"
#include "details/wireformat.h"
#include "transcript/transcript.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int WaitMs = 5000;

WireEvent chunk(WireEvent::Kind kind, const QByteArray& bytes) {
    WireEvent event;
    event.kind = kind;
    event.peer = u"127.0.0.1:5000"_s;
    event.bytes = bytes;
    return event;
}

WireEvent connectionEvent(WireEvent::Kind kind) {
    WireEvent event;
    event.kind = kind;
    event.peer = u"127.0.0.1:5000"_s;
    event.text = u"127.0.0.1:40000"_s;
    return event;
}

// A role's transcript in a window, its record, and its details shown.
struct Role {
    WireLog log;
    QWidget window;
    Transcript* transcript = new Transcript(&window);
    DetailsView* details = new DetailsView(&log, transcript);
    qint64 now = QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toMSecsSinceEpoch();

    Role() {
        log.setClock([this] { return ++now; });
        transcript->setGeometry(0, 0, 480, 320);
        window.resize(480, 320);
        window.show();
        details->setDetailsShown(true);
    }
    Transcript* view() const { return details->view(); }
    // The record's rows as a view built afresh shows them.
    QString recordRows(bool hex) const {
        QString rows;
        log.forEach([&](const WireEvent& event) { rows += wireformat::rows(event, hex); });
        return rows;
    }
};

} // namespace

class TestDetailsView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachEventOnceAFrameAtATime_data();
    void eachEventOnceAFrameAtATime();
    void gapIsToldWhereItFell();
    void saveAsHoldsRowsNotYetShown();
    void eitherMayGoFirst_data();
    void eitherMayGoFirst();
};

void TestDetailsView::eachEventOnceAFrameAtATime_data() {
    QTest::addColumn<bool>("hex");
    QTest::newRow("text") << false;
    QTest::newRow("hex") << true;
}

// Events one by one, in bursts within a frame and across frames: the view ends
// with the record's rows, no row twice or missing, and a burst is written to
// the view once.
void TestDetailsView::eachEventOnceAFrameAtATime() {
    QFETCH(bool, hex);
    Role role;
    role.details->setHexShown(hex);
    Transcript* view = role.view();
    QVERIFY(view && view->isVisible());
    role.log.record(connectionEvent(WireEvent::Kind::Connected));
    QTRY_COMPARE_WITH_TIMEOUT(view->text(), role.recordRows(hex), WaitMs);

    for (int i = 0; i < 3; ++i) {
        role.log.record(chunk(WireEvent::Kind::Received, "line " + QByteArray::number(i) + "\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(view->text(), role.recordRows(hex), WaitMs);
    }

    QSignalSpy writes(view, &Transcript::changed);
    for (int i = 0; i < 200; ++i)
        role.log.record(chunk(i % 2 ? WireEvent::Kind::Sent : WireEvent::Kind::Received,
                              QByteArray(i, char('a' + i % 26)) + "\nnext\tline\n"));
    role.log.record(connectionEvent(WireEvent::Kind::ClosedByPeer));
    QTRY_COMPARE_WITH_TIMEOUT(view->text(), role.recordRows(hex), WaitMs);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(view->SelStart(), view->length());
}

// Past the record's budget between two frames: the rows shown before stay,
// one row tells how many events and bytes went unseen, with the time of the
// first of them, and the rows of the rest follow.
void TestDetailsView::gapIsToldWhereItFell() {
    Role role;
    const auto event = [](int i) {
        return chunk(WireEvent::Kind::Received, QByteArray(1000, char('A' + i)));
    };
    role.log.setBudget(10 * WireLog::costOf(event(0)));
    QString shown;
    for (int i = 0; i < 3; ++i) {
        role.log.record(event(i));
        shown = role.recordRows(false);
    }
    QTRY_COMPARE_WITH_TIMEOUT(role.view()->text(), shown, WaitMs);

    const qint64 firstUnseen = role.now + 1;
    for (int i = 3; i < 33; ++i)
        role.log.record(event(i));
    WireEvent gap;
    gap.kind = WireEvent::Kind::Dropped;
    gap.msecsSinceEpoch = firstUnseen;
    gap.number = 20;
    gap.detail = u"20000"_s;
    QString expected = shown + wireformat::rows(gap, false);
    role.log.forEachSince({23, 23000}, 0,
                          [&](const WireEvent& e) { expected += wireformat::rows(e, false); });
    QTRY_COMPARE_WITH_TIMEOUT(role.view()->text(), expected, WaitMs);
    QVERIFY(role.view()->text().contains(
        u" -- - 20 earlier events (20000 bytes) dropped to keep the record within its budget\r\n"_s));
}

// Saving does not wait for the frame: the rows of what just happened are in
// the file.
void TestDetailsView::saveAsHoldsRowsNotYetShown() {
    Role role;
    QTRY_VERIFY_WITH_TIMEOUT(role.view()->isVisible(), WaitMs);
    QTemporaryDir dir;
    const QString name = dir.filePath(u"details.txt"_s);
    role.view()->setSaveFileDialog([&](QWidget*, const QString&) { return name; });
    role.log.record(chunk(WireEvent::Kind::Sent, "QUIT\r\n"_ba));
    role.view()->saveAs();
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), role.recordRows(false));
}

void TestDetailsView::eitherMayGoFirst_data() {
    QTest::addColumn<bool>("transcriptFirst");
    QTest::newRow("the transcript, and the details with it") << true;
    QTest::newRow("the view") << false;
}

// The view and the transcript are siblings, and a window takes its children
// down in either order: what is left neither feeds from nor writes to what
// went (the sanitizer build sees any use of it).
void TestDetailsView::eitherMayGoFirst() {
    QFETCH(bool, transcriptFirst);
    Role role;
    QPointer<Transcript> view = role.view();
    QVERIFY(view);
    if (transcriptFirst) {
        delete role.transcript;
        view->feedSoon();
        view->update();
    } else {
        delete view.data();
        role.log.record(chunk(WireEvent::Kind::Received, "after\r\n"_ba));
        QCOMPARE(role.details->view(), nullptr);
    }
    QTest::qWait(50);
    if (transcriptFirst)
        QVERIFY(view);
}

QTEST_MAIN(TestDetailsView)
#include "tst_detailsview.moc"
