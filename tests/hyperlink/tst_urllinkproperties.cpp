// The hyperlink control's settings in its container's property store: what a
// save writes, what a load reads, and the load's fall-back to the defaults.

#include "hyperlink/propbag.h"
#include "hyperlink/urllink.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

QStringList changesOf(const QSignalSpy& spy) {
    QStringList names;
    for (const QList<QVariant>& arguments : spy)
        names.append(arguments.at(0).toString());
    return names;
}

QString toolTipOf(const URLLink& link) {
    return link.findChild<QLabel*>(QStringLiteral("lblURL"))->toolTip();
}

} // namespace

class TestURLLinkProperties : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultsStoreNothing_data();
    void defaultsStoreNothing();
    void settingsRoundTripWhateverTheCase_data();
    void settingsRoundTripWhateverTheCase();
    void unconvertibleShowToolTipFallsBackToDefaults_data();
    void unconvertibleShowToolTipFallsBackToDefaults();
};

void TestURLLinkProperties::defaultsStoreNothing_data() {
    QTest::addColumn<bool>("olderEntries");
    QTest::newRow("empty store") << false;
    QTest::newRow("store holding an older save") << true;
}

void TestURLLinkProperties::defaultsStoreNothing() {
    QFETCH(bool, olderEntries);
    PropBag bag;
    bag.WriteProperty(QStringLiteral("_extentx"), qint32{5318});
    bag.WriteProperty(QStringLiteral("_extenty"), qint32{450});
    if (olderEntries) {
        bag.WriteProperty(QStringLiteral("text"), QStringLiteral("Older text"));
        bag.WriteProperty(QStringLiteral("url"), QStringLiteral("https://corvexa.example.org/old"));
        bag.WriteProperty(QStringLiteral("SHOWTOOLTIP"), true);
    }
    URLLink link;
    link.UserControl_InitProperties();

    link.UserControl_WriteProperties(bag);

    // Only the container's own entries remain.
    QCOMPARE(bag.names(), (QStringList{QStringLiteral("_extentx"), QStringLiteral("_extenty")}));
    QCOMPARE(bag.ReadProperty(QStringLiteral("_EXTENTX")), QVariant(qint32{5318}));
}

void TestURLLinkProperties::settingsRoundTripWhateverTheCase_data() {
    QTest::addColumn<int>("spelling");
    QTest::newRow("as written") << 0;
    QTest::newRow("lower case") << 1;
    QTest::newRow("upper case") << 2;
}

void TestURLLinkProperties::settingsRoundTripWhateverTheCase() {
    QFETCH(int, spelling);
    const QString text = QStringLiteral("Report a bug");
    const QString url = QStringLiteral("mailto:bugs@corvexa.example.org");
    URLLink saved;
    saved.UserControl_InitProperties();
    saved.setText(text);
    saved.setURL(url);
    saved.setShowToolTip(true);
    PropBag written;
    saved.UserControl_WriteProperties(written);

    QCOMPARE(written.names(), (QStringList{QStringLiteral("Text"), QStringLiteral("URL"),
                                           QStringLiteral("ShowToolTip")}));
    QCOMPARE(written.ReadProperty(QStringLiteral("Text")), QVariant(text));
    QCOMPARE(written.ReadProperty(QStringLiteral("URL")), QVariant(url));
    QCOMPARE(written.ReadProperty(QStringLiteral("ShowToolTip")), QVariant(true));

    // The same entries as another container may spell their names.
    PropBag stored;
    for (const QString& name : written.names()) {
        const QString spelt = spelling == 1   ? name.toLower()
                              : spelling == 2 ? name.toUpper()
                                              : name;
        stored.WriteProperty(spelt, written.ReadProperty(name));
    }
    URLLink loaded;
    QSignalSpy changed(&loaded, &URLLink::propertyChanged);

    loaded.UserControl_ReadProperties(stored);

    QCOMPARE(loaded.Text(), text);
    QCOMPARE(loaded.URL(), url);
    QCOMPARE(loaded.ShowToolTip(), true);
    QCOMPARE(toolTipOf(loaded), url);
    // URL is loaded directly, not through its setter.
    QCOMPARE(changesOf(changed),
             (QStringList{QStringLiteral("Text"), QStringLiteral("ShowToolTip")}));
}

void TestURLLinkProperties::unconvertibleShowToolTipFallsBackToDefaults_data() {
    QTest::addColumn<QVariant>("storedShowToolTip");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("showToolTip");
    QTest::newRow("Boolean") << QVariant(true) << true << true;
    QTest::newRow("\"True\"") << QVariant(QStringLiteral("True")) << true << true;
    QTest::newRow("\"false\"") << QVariant(QStringLiteral("false")) << true << false;
    QTest::newRow("\"-1\"") << QVariant(QStringLiteral("-1")) << true << true;
    QTest::newRow("\"0\"") << QVariant(QStringLiteral("0")) << true << false;
    QTest::newRow("integer 2") << QVariant(qint32{2}) << true << true;
    QTest::newRow("\"maybe\"") << QVariant(QStringLiteral("maybe")) << false << false;
    QTest::newRow("empty string") << QVariant(QString()) << false << false;
}

void TestURLLinkProperties::unconvertibleShowToolTipFallsBackToDefaults() {
    QFETCH(QVariant, storedShowToolTip);
    QFETCH(bool, loads);
    QFETCH(bool, showToolTip);
    const QString text = QStringLiteral("Loaded text");
    const QString url = QStringLiteral("https://corvexa.example.org/loaded");
    PropBag bag;
    bag.WriteProperty(QStringLiteral("text"), text);
    bag.WriteProperty(QStringLiteral("url"), url);
    bag.WriteProperty(QStringLiteral("showtooltip"), storedShowToolTip);
    URLLink link;

    link.UserControl_ReadProperties(bag);

    QCOMPARE(link.Text(), loads ? text : URLLink::DefaultText.toString());
    QCOMPARE(link.URL(), loads ? url : URLLink::DefaultURL.toString());
    QCOMPARE(link.ShowToolTip(), showToolTip);
    QCOMPARE(toolTipOf(link), showToolTip ? url : QString());
}

QTEST_MAIN(TestURLLinkProperties)
#include "tst_urllinkproperties.moc"
