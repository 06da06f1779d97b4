// "&Save As..." in each transcript's context menu, on a real file system,
// after a conversation with a real peer: what is written, Cancel, and the
// failures, which must say why and leave an existing file as it was. The
// file dialog itself, typed into as a user does, must save where the name
// says or say why not, and store nothing.

#include "support/peerlink.h"
#include "support/window.h"
#include "transcript/transcript.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

using namespace Qt::StringLiterals;
using testsupport::PeerLink;
using testsupport::Role;
using testsupport::WaitMs;
using testsupport::Window;

namespace {

// Where QSettings would keep Qt's own state, set before the application
// object exists, since Qt works the paths out once.
QTemporaryDir& configHome() {
    static QTemporaryDir dir;
    return dir;
}
const bool configHomeSet = qputenv("XDG_CONFIG_HOME", configHome().path().toLocal8Bit());

// Types `text` into `widget` as key events, characters beyond ASCII included.
void typeInto(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &key);
        }
    }
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Chooses "&Save As..." in the role's transcript menu with a real click, the
// file dialog answering `fileName` (empty: Cancel).
bool saveAs(Window& w, Role role, const QString& fileName, QString* asked = nullptr) {
    w.log(role)->setSaveFileDialog([fileName, asked](QWidget*, const QString& caption) {
        if (asked)
            *asked = caption;
        return fileName;
    });
    QMenu* menu = w.openContextMenu(w.log(role));
    if (!menu)
        return false;
    QAction* save = menu->findChild<QAction*>(u"save-as"_s);
    if (!save)
        return false;
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(save).center());
    return QTest::qWaitFor([menu] { return !menu->isVisible(); }, WaitMs);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<<unreadable>>");
}

QString failureMessage(const QString& path) {
    return u"The transcript could not be saved to "_s + QDir::toNativeSeparators(path) + u": "_s;
}

// Files may grow to `bytes` at most while it lives, and a write past that
// fails (EFBIG) instead of raising SIGXFSZ, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set = false;
    void (*m_handler)(int) = SIG_DFL;
};

} // namespace

class TestSaveTranscript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void menuOffersSaveAs();
    void savesTheTextAsShown_data();
    void savesTheTextAsShown();
    void replacesAnExistingFileWhole();
    void cancelWritesNothing();
    void failureSaysWhy_data();
    void failureSaysWhy();
    void failedWriteLeavesTheFileAsItWas();
    void fileDialogSavesAsTypedOrSaysWhy_data();
    void fileDialogSavesAsTypedOrSaysWhy();
};

void TestSaveTranscript::initTestCase() {
    testsupport::dropMachineNotes();
    QVERIFY(configHomeSet && configHome().isValid());
}

// After "&Copy" and "Select &All", and enabled even for an empty transcript.
void TestSaveTranscript::menuOffersSaveAs() {
    Window w;
    QVERIFY(w.show());
    QMenu* menu = w.openContextMenu(w.log(Role::Client));
    QVERIFY(menu);
    QStringList captions;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            captions << action->text();
    }
    QCOMPARE(captions,
             (QStringList{u"&Copy"_s, u"Select &All"_s, u"Show &Details"_s, u"&Save As..."_s}));
    QVERIFY(menu->findChild<QAction*>(u"save-as"_s)->isEnabled());
    menu->close();
}

void TestSaveTranscript::savesTheTextAsShown_data() {
    testsupport::addRoleRows();
}

// The file holds the transcript's text as UTF-8, byte for byte: CR LF line
// ends, and the peer's own line breaks, as they are shown.
void TestSaveTranscript::savesTheTextAsShown() {
    QFETCH(Role, role);
    Window w(role);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    link.peer->write("gr\xC3\xBC\xC3\x9F"
                     "e \xE2\x82\xAC\r\nzweite Zeile\nand <b>no</b> markup");
    QVERIFY(link.peer->waitForBytesWritten(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(w.text().endsWith(u"markup\r\n"_s), WaitMs);
    QVERIFY(w.say(u"😀 ok"_s));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"conversation.txt"_s);
    QString caption;
    QVERIFY(saveAs(w, role, path, &caption));
    QCOMPARE(caption, u"Save Transcript As"_s);
    QCOMPARE(w.messages.texts, QStringList());
    const QByteArray saved = contents(path);
    QCOMPARE(saved, w.text().toUtf8());
    QVERIFY(saved.endsWith(texts::sentLine(u"😀 ok"_s).toUtf8()));
    QVERIFY(saved.contains("markup\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"conversation.txt"_s});
}

// A file that was there is replaced as a whole, however long it was.
void TestSaveTranscript::replacesAnExistingFileWhole() {
    Window w(Role::Server);
    QVERIFY(w.show());
    QVERIFY(w.pressOpen(QString::number(testsupport::freePort())));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"log.txt"_s);
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'o'));
    old.close();

    QVERIFY(saveAs(w, Role::Server, path));
    QCOMPARE(contents(path), texts::server::WaitingLine.toUtf8());
    QCOMPARE(w.messages.texts, QStringList());
}

// Cancel in the file dialog writes nothing and says nothing.
void TestSaveTranscript::cancelWritesNothing() {
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.say(u"x"_s)); // not connected: the transcript stays empty, one message
    w.messages.texts.clear();
    QTemporaryDir dir;
    const QString home = QDir::currentPath();
    QDir::setCurrent(dir.path()); // where a relative name would go
    const bool saved = saveAs(w, Role::Client, QString());
    QDir::setCurrent(home);
    QVERIFY(saved);
    QCOMPARE(w.messages.texts, QStringList());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestSaveTranscript::failureSaysWhy_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("a folder that does not exist") << u"missing"_s;
    QTest::newRow("a folder that takes no new files") << u"proc"_s;
    QTest::newRow("a read-only folder") << u"read-only"_s;
    QTest::newRow("a folder by that name") << u"folder"_s;
}

// A file that cannot be written gives a message box that names it and says
// why; nothing is left behind.
void TestSaveTranscript::failureSaysWhy() {
    QFETCH(QString, where);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path;
    if (where == u"missing") {
        path = dir.filePath(u"missing/transcript.txt"_s);
    } else if (where == u"proc") {
        path = u"/proc/corvexa-transcript-%1.txt"_s.arg(::getpid());
    } else if (where == u"read-only") {
        QVERIFY(QDir(dir.path()).mkdir(u"ro"_s));
        QFile::setPermissions(dir.filePath(u"ro"_s),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (::access(qPrintable(dir.filePath(u"ro"_s)), W_OK) == 0)
            QSKIP("this user may write into a read-only folder (root); the /proc row covers it");
        path = dir.filePath(u"ro/transcript.txt"_s);
    } else {
        QVERIFY(QDir(dir.path()).mkdir(u"transcript.txt"_s));
        path = dir.filePath(u"transcript.txt"_s);
    }

    Window w(Role::Server);
    QVERIFY(w.show());
    QVERIFY(w.pressOpen(QString::number(testsupport::freePort())));
    QVERIFY(saveAs(w, Role::Server, path));
    QCOMPARE(w.messages.texts.size(), 1);
    const QString message = w.messages.texts.first();
    qInfo("%s", qPrintable(message));
    QVERIFY2(message.startsWith(failureMessage(path)), qPrintable(message));
    QVERIFY2(message.size() > failureMessage(path).size(), "no reason given");
    QVERIFY(!QFileInfo(path).isFile());
    if (where == u"read-only")
        QFile::setPermissions(dir.filePath(u"ro"_s), QFileDevice::WriteOwner |
                                                         QFileDevice::ReadOwner |
                                                         QFileDevice::ExeOwner);
}

// A write that fails half way (the file system refuses to let the file grow,
// as a full disk does) leaves the file that was there untouched.
void TestSaveTranscript::failedWriteLeavesTheFileAsItWas() {
    Window w(Role::Client);
    QVERIFY(w.show());
    PeerLink link;
    QVERIFY(link.open(w));
    link.peer->write(testsupport::numberedText(256 * 1024));
    QTRY_VERIFY_WITH_TIMEOUT(w.text().size() > 100 * 1024, WaitMs);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"kept.txt"_s);
    const QByteArray before = "the conversation saved yesterday\r\n";
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(before);
    old.close();

    {
        FileSizeLimit limit(16 * 1024);
        QVERIFY(limit.set());
        QVERIFY(saveAs(w, Role::Client, path));
    }
    QCOMPARE(w.messages.texts.size(), 1);
    qInfo("%s", qPrintable(w.messages.texts.first()));
    QVERIFY2(w.messages.texts.first().startsWith(failureMessage(path)),
             qPrintable(w.messages.texts.first()));
    QVERIFY2(!w.messages.texts.first().endsWith(u": Unknown error"_s), "the reason was lost");
    QCOMPARE(contents(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"kept.txt"_s});
}

void TestSaveTranscript::fileDialogSavesAsTypedOrSaysWhy_data() {
    QTest::addColumn<QString>("name");    // typed after the folder's path and a slash
    QTest::addColumn<QString>("message"); // empty: saved under that name

    const auto ofBytes = [](int bytes) -> QString { return QString(bytes - 4, u'n') + u".txt"_s; };
    QTest::newRow("a plain name") << u"plain.txt"_s << QString();
    QTest::newRow("a double quote in the name")
        << u"d\"q.txt"_s
        << u"A file name cannot hold a double quote (\"): the file dialog would read it as a "
           "list of names and save elsewhere."_s;
    QTest::newRow("quoted names")
        << u"\"a.txt\" \"b.txt\""_s
        << u"A file name cannot hold a double quote (\"): the file "
           "dialog would read it as a list of names and save elsewhere."_s;
    QTest::newRow("a name of 255 bytes") << ofBytes(255) << QString();
    QTest::newRow("a name of 256 bytes")
        << ofBytes(256)
        << u"The file name is 256 bytes long; a file name in this folder has at most 255 bytes."_s;
    QTest::newRow("a name of 300 bytes")
        << ofBytes(300)
        << u"The file name is 300 bytes long; a file name in this folder has at most 255 bytes."_s;
    QTest::newRow("a name of 150 two-byte characters")
        << QString(146, u'\u00e9') + u".txt"_s
        << u"The file name is 296 bytes long; a file name in this folder has at most 255 bytes."_s;
}

// Qt's file dialog, typed into: a name it would read otherwise than typed,
// or one too long for the folder, is refused with a message that says why
// and the dialog stays open; no file appears, and nothing is stored under
// XDG_CONFIG_HOME (Qt's dialog would keep the folders visited there).
void TestSaveTranscript::fileDialogSavesAsTypedOrSaysWhy() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = QDir::currentPath();
    QDir::setCurrent(dir.path()); // where a name read otherwise would go
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.say(u"x"_s)); // not connected: one message, and a transcript line
    w.messages.texts.clear();
    Transcript* log = w.log(Role::Client);
    const QString text = log->text();

    // The dialog runs its own event loop inside saveAs(); the user's part is
    // played from a timer that runs in it.
    QString shown;                 // the folder the dialog showed
    QStringList shownBefore;       // and what it held
    bool openAfterMessage = false; // the dialog, once the message was given
    QDeadlineTimer deadline(WaitMs);
    QTimer user;
    int step = 0;
    int waited = 0; // ticks since the first Return
    const QString typed = dir.path() + u'/' + name;
    const auto type = [&](QWidget* field) {
        typeInto(field, typed);
        while (QWidget* popup = QApplication::activePopupWidget()) // completions
            QTest::keyClick(popup, Qt::Key_Escape);
        QTest::keyClick(field, Qt::Key_Return);
    };
    QObject::connect(&user, &QTimer::timeout, log, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        QWidget* field = QApplication::focusWidget();
        auto* line = qobject_cast<QLineEdit*>(field);
        if (deadline.hasExpired()) {
            dialog->reject();
        } else if (step == 0 && line) {
            shown = dialog->directory().absolutePath();
            shownBefore = entriesOf(shown);
            step = 1;
            type(field);
        } else if (step == 1 && !w.messages.texts.isEmpty()) {
            openAfterMessage = true;
            step = 2;
            dialog->reject();
        } else if (step == 1 && line && line->text() != typed) {
            // The dialog, still settling into its folder, dropped the name.
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            type(field);
        } else if (step == 1 && (QApplication::activePopupWidget() || ++waited % 25 == 0)) {
            // Completions that showed late took the Return: press it again.
            while (QWidget* popup = QApplication::activePopupWidget())
                QTest::keyClick(popup, Qt::Key_Escape);
            QTest::keyClick(field, Qt::Key_Return);
        }
    });
    user.start(20);
    log->saveAs();
    user.stop();
    QVERIFY2(!deadline.hasExpired(), "the dialog was still open");

    if (message.isEmpty()) {
        QCOMPARE(w.messages.texts, QStringList());
        QCOMPARE(entriesOf(dir.path()), QStringList{name});
        QCOMPARE(contents(dir.filePath(name)), text.toUtf8());
    } else {
        QCOMPARE(w.messages.texts, QStringList{message});
        QVERIFY(openAfterMessage); // the name stays to be mended
        QCOMPARE(entriesOf(dir.path()), QStringList());
        // Nor under a part of the name where the dialog was (other programs
        // may make files there meanwhile).
        for (const QString& entry : entriesOf(shown)) {
            if (!shownBefore.contains(entry))
                QVERIFY2(!name.contains(entry), qPrintable(shown + u'/' + entry));
        }
    }
    QDir::setCurrent(home);
    QCOMPARE(entriesOf(configHome().path()), QStringList());
}

QTEST_MAIN(TestSaveTranscript)
#include "tst_savetranscript.moc"
