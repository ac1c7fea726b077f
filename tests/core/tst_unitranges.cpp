/*
 * Checks the search for the first 16-bit unit that lies in a set of ranges, against answers known
 * beforehand. A buffer is filled with units outside the ranges, one unit from inside is put at
 * each index in turn, and find() and findPortable() must both return that index. A second test
 * holds blockMask() and portableMask() to the same bits for one block.
 */
#include "detect/unitranges.h"

#include "testenvironment.h"

#include <QRandomGenerator>

// The block search finds what the one-unit-at-a-time search finds, for ranges
// at both ends of the units' span, for a unit at every place of a block and
// in the tail after the last whole block.
class TestUnitRanges : public QObject
{
    Q_OBJECT

private slots:
    void findsWhatOneAtATimeFinds_data();
    void findsWhatOneAtATimeFinds();
    void blockMaskHasOneBitPerUnit();
};

namespace {

// Both ends of a range belong to it, so 8 is inside and 9 is not.
constexpr UnitRanges controls{{0, 8}, {11, 31}, {0x7f, 0x9f}};
constexpr UnitRanges beyondAscii{{0x80, 0xffff}};
constexpr UnitRanges feedsAndSigns{{'\n', '\n'}, {'#', '$'}};
// The middle pair crosses from 0x7fff to 0x8000, where a signed 16-bit comparison would change
// sign; the outer two are the lowest and the highest unit.
constexpr UnitRanges four{{0, 0}, {'a', 'a'}, {0x7fff, 0x8000}, {0xffff, 0xffff}};

const UnitRanges &rangesNamed(const QString &name)
{
    if (name == QLatin1String("controls"))
        return controls;
    if (name == QLatin1String("beyond ASCII"))
        return beyondAscii;
    if (name == QLatin1String("feeds and signs"))
        return feedsAndSigns;
    // Any other name gives this set, so a new set needs its own branch above.
    return four;
}

} // namespace

void TestUnitRanges::findsWhatOneAtATimeFinds_data()
{
    QTest::addColumn<QString>("ranges");
    QTest::addColumn<QVector<ushort>>("inside");
    QTest::newRow("controls") << QStringLiteral("controls")
                              << QVector<ushort>{0, 8, 11, 0x1b, 0x9f};
    QTest::newRow("beyond ASCII") << QStringLiteral("beyond ASCII")
                                  << QVector<ushort>{0x80, 0xe9, 0xd800, 0xffff};
    QTest::newRow("feeds and signs")
        << QStringLiteral("feeds and signs") << QVector<ushort>{'\n', '#', '$'};
    QTest::newRow("four ranges") << QStringLiteral("four")
                                 << QVector<ushort>{0, 'a', 0x7fff, 0x8000, 0xffff};
}

void TestUnitRanges::findsWhatOneAtATimeFinds()
{
    QFETCH(QString, ranges);
    QFETCH(QVector<ushort>, inside);
    const UnitRanges &r = rangesNamed(ranges);
    // Units just outside every range, around which the unit found is put.
    const QVector<ushort> outside{9, 10, 32, ' ', 'b', 0x7e, 0x7ffe, 0x8001, 0xfffe, '"', '%'};
    // The fixed seed makes each run test the same buffers.
    QRandomGenerator random(42);
    for (int length = 0; length <= 40; ++length) {
        QVector<ushort> units(length);
        for (ushort &u : units) {
            u = outside.at(random.bounded(outside.size()));
            // One list serves all sets, so some of its units are inside the current one, such as
            // 0x8001 beyond ASCII. They become 'z', which is in none of the four.
            if (r.contains(u))
                u = 'z';
        }
        // A search that finds nothing returns the end it was given.
        QCOMPARE(r.find(units.constData(), 0, length), length);
        for (int at = 0; at < length; ++at) {
            for (const ushort u : inside) {
                QVector<ushort> withOne = units;
                withOne[at] = u;
                QVERIFY(r.contains(u));
                for (int from = 0; from <= at; from += 3) {
                    QCOMPARE(r.find(withOne.constData(), from, length), at);
                    QCOMPARE(r.findPortable(withOne.constData(), from, length), at);
                }
                QCOMPARE(r.find(withOne.constData(), at + 1, length), length);
                // The unit now lies just past the end and must not be found.
                QCOMPARE(r.find(withOne.constData(), 0, at), at);
            }
        }
    }
}

void TestUnitRanges::blockMaskHasOneBitPerUnit()
{
    // Units 1, 3, 4 and 6 match, so the mask is 2 + 8 + 16 + 64 = 0x5A. In 0x2424 both bytes equal
    // '$', but the unit does not, so a comparison by bytes would set bit 7.
    const ushort block[UnitRanges::BlockLength] = {'a', '\n', 'b', '$', '#', 'c', '\n', 0x2424};
    QCOMPARE(feedsAndSigns.blockMask(block), 0x5Au);
    QCOMPARE(feedsAndSigns.portableMask(block), 0x5Au);
}

QUILLON_TEST_GUILESS_MAIN(TestUnitRanges)
#include "tst_unitranges.moc"
