#include "terminal/oscguard.h"

#include "testenvironment.h"

#include <QTest>

// When the guard calls for the end of an operating-system command, fed the
// output in the chunks given.
class TestOscGuard : public QObject
{
    Q_OBJECT

private slots:
    void guard_data();
    void guard();
    void longStringIsEndedOnce();
    void emptyTitle_data();
    void emptyTitle();
    void clipboardCopyIsNotCut();
};

void TestOscGuard::guard_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QList<bool>>("ends");
    QTest::addColumn<bool>("inside");

    const QString esc(QChar(0x1b));
    const QString bel(QChar(0x07));
    QTest::newRow("plain output") << QStringList{"hello\r\n"} << QList<bool>{false} << false;
    QTest::newRow("colours") << QStringList{esc + "[31mred" + esc + "[0m"} << QList<bool>{false}
                             << false;
    QTest::newRow("title ended by BEL")
        << QStringList{esc + "]0;title" + bel + "after"} << QList<bool>{false} << false;
    QTest::newRow("title ended by ST")
        << QStringList{esc + "]2;title" + esc + "\\after"} << QList<bool>{false} << false;
    QTest::newRow("split across chunks") << QStringList{esc, "]0;ti", "tle" + esc, "\\done"}
                                         << QList<bool>{false, false, false, false} << false;
    QTest::newRow("left open") << QStringList{esc + "]0;title\r\nmore output"} << QList<bool>{false}
                               << true;
    QTest::newRow("cancelled by CAN")
        << QStringList{esc + "]0;ti" + QChar(0x18) + "text"} << QList<bool>{true} << false;
    QTest::newRow("cancelled by SUB")
        << QStringList{esc + "]0;ti", QString(QChar(0x1a))} << QList<bool>{false, true} << false;
    QTest::newRow("interrupted by another sequence")
        << QStringList{esc + "]0;ti" + esc + "[5n"} << QList<bool>{true} << false;
    QTest::newRow("interrupted by another string")
        << QStringList{esc + "]0;ti" + esc + "]0;new"} << QList<bool>{true} << true;
    QTest::newRow("escape split from what follows")
        << QStringList{esc + "]0;ti" + esc, "[m"} << QList<bool>{false, true} << false;
    QTest::newRow("other strings are not followed")
        << QStringList{esc + "P$q" + QString(100000, QLatin1Char('x'))} << QList<bool>{false}
        << false;
}

void TestOscGuard::guard()
{
    QFETCH(QStringList, chunks);
    QFETCH(QList<bool>, ends);
    QFETCH(bool, inside);

    OscGuard guard;
    QList<bool> seen;
    for (const QString &chunk : qAsConst(chunks))
        seen << guard.feed(chunk);
    QCOMPARE(seen, ends);
    QCOMPARE(guard.insideString(), inside);
    guard.reset();
    QVERIFY(!guard.insideString());
}

void TestOscGuard::longStringIsEndedOnce()
{
    OscGuard guard;
    const QString open = QStringLiteral("\x1b]0;");
    // The limit is far above a mebibyte; one shared chunk is fed again and
    // again up to two characters short of it ("0;" counts).
    const int piece = 1024 * 1024;
    const QString chunk(piece, QLatin1Char('A'));
    QVERIFY(!guard.feed(open));
    qint64 fed = 2;
    for (; fed + piece <= OscGuard::MaxLength; fed += piece)
        QVERIFY(!guard.feed(chunk));
    QVERIFY(!guard.feed(QString(int(OscGuard::MaxLength - fed), QLatin1Char('A'))));
    QVERIFY(guard.insideString());
    QVERIFY(guard.feed(QStringLiteral("A")));
    // What follows is output again, as the emulator will take it once ended.
    QVERIFY(!guard.insideString());
    QVERIFY(!guard.feed(chunk));

    // A limit of the caller's own counts the same way, also within one chunk.
    OscGuard small(1000);
    QVERIFY(small.feed(open + QString(998, QLatin1Char('A')) + QStringLiteral("AB")));
    QVERIFY(!small.insideString());
    QVERIFY(!small.feed(QString(5000, QLatin1Char('A'))));
}

void TestOscGuard::clipboardCopyIsNotCut()
{
    // An OSC 52 copy of 400,000 base64 characters, in the pieces ssh sends.
    const QString copy = QStringLiteral("\x1b]52;c;")
                         + QString::fromLatin1(QByteArray(300000, 'q').toBase64())
                         + QStringLiteral("\x07"
                                          "after");
    QVERIFY(copy.size() > 400000);
    OscGuard guard;
    for (int i = 0; i < copy.size(); i += 1448) {
        const QString piece = copy.mid(i, 1448);
        QVERIFY2(!guard.feed(piece), qPrintable(QString::number(i)));
        QCOMPARE(guard.insideString(), !piece.contains(QChar(0x07)));
    }
    QVERIFY(!guard.insideString());
}

// Whether the last window title set was empty: the emulator shows its own
// name for that, which a program may also set on purpose.
void TestOscGuard::emptyTitle_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<bool>("empty");

    const QString esc(QChar(0x1b));
    const QString bel(QChar(0x07));
    const QString set = esc + "]0;vim" + bel;
    QTest::newRow("none set yet") << QStringList{"hello\r\n"} << true;
    QTest::newRow("set") << QStringList{set} << false;
    QTest::newRow("cleared by BEL") << QStringList{set, esc + "]0;" + bel} << true;
    QTest::newRow("cleared by ST") << QStringList{set, esc + "]2;" + esc + "\\"} << true;
    QTest::newRow("set to the emulator's own name")
        << QStringList{esc + "]2;QTermWidget" + bel} << false;
    QTest::newRow("split across chunks") << QStringList{set, esc + "]", "0", ";", bel} << true;
    QTest::newRow("icon name alone") << QStringList{set, esc + "]1;" + bel} << false;
    QTest::newRow("other commands")
        << QStringList{set, esc + "]10;" + bel, esc + "]8;;" + bel} << false;
    QTest::newRow("not ended yet") << QStringList{set, esc + "]0;"} << false;
    QTest::newRow("cancelled") << QStringList{set, esc + "]0;" + QChar(0x18)} << false;
    QTest::newRow("a number before it") << QStringList{set, esc + "]20;" + bel} << false;
}

void TestOscGuard::emptyTitle()
{
    QFETCH(QStringList, chunks);
    QFETCH(bool, empty);

    OscGuard guard;
    for (const QString &chunk : qAsConst(chunks))
        guard.feed(chunk);
    QCOMPARE(guard.titleEmpty(), empty);
    // The emulator keeps its title when a string is given up.
    guard.reset();
    QCOMPARE(guard.titleEmpty(), empty);
}

QUILLON_TEST_MAIN(TestOscGuard)
#include "tst_oscguard.moc"
