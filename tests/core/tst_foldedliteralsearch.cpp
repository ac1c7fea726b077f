/*
 * Checks the search for many literals at once against what QString finds for each literal by
 * itself. scanAll() collects the hits the search reports through its callback, bruteForce() builds
 * the expected list, and both use pairs of start and literal number so that sorted lists can be
 * compared. The tests with a filter column switch a setting shared by all searches, so they
 * remember the previous filter and put it back after their last check. Further tests cover which
 * literals the search accepts, stopping early, and the lookup of a single folded needle.
 */
#include "detect/foldedliteralsearch.h"

#include "testenvironment.h"

#include <QRandomGenerator>

#include <algorithm>
#include <utility>
#include <vector>

// Lets the filter travel through a QVariant, which QFETCH needs for the column of this type.
Q_DECLARE_METATYPE(FoldedLiteralSearch::Filter)

namespace {

using Hits = std::vector<std::pair<int, int>>; // (start, literal)

Hits scanAll(const FoldedLiteralSearch &search, const QString &text, int from, int to)
{
    Hits hits;
    // The callback receives the literal first, but the pair stores the start first so that sorting
    // goes by position. Returning true asks for the next hit.
    search.scan(text.constData(), from, to, [&](int literal, int start) {
        hits.emplace_back(start, literal);
        return true;
    });
    return hits;
}

// Every occurrence the way QString finds them, inside [from, to).
Hits bruteForce(const QStringList &literals, const QString &text, int from, int to)
{
    Hits hits;
    // Cutting the range out first leaves out an occurrence that runs past its end. Hits are then
    // counted from the start of the range, so from is added back.
    const QString range = text.mid(from, to - from);
    for (int l = 0; l < literals.size(); ++l) {
        // Going on from i + 1 keeps overlapping hits: "aaa" is found in "aaaa" at 0 and at 1.
        for (int i = range.indexOf(literals.at(l), 0, Qt::CaseInsensitive); i >= 0;
             i = range.indexOf(literals.at(l), i + 1, Qt::CaseInsensitive))
            hits.emplace_back(from + i, l);
    }
    std::sort(hits.begin(), hits.end());
    return hits;
}

} // namespace

class TestFoldedLiteralSearch : public QObject
{
    Q_OBJECT

private slots:
    void holds();
    void findsEveryOccurrence_data();
    void findsEveryOccurrence();
    void acrossInternalBoundaries_data();
    void acrossInternalBoundaries();
    void stopsWhenAsked();
    void indexOfFolds();
};

void TestFoldedLiteralSearch::holds()
{
    const FoldedLiteralSearch search({QStringLiteral("error"), QStringLiteral("ab"),
                                      QStringLiteral("fehlgeschlagen\u00e4"),
                                      QStringLiteral("\u212Ailled"), QString()});
    // Literals the search cannot hold still count, so the numbers reported in hits stay equal to
    // positions in the list passed in.
    QCOMPARE(search.size(), 5);
    QVERIFY(search.holds(0));
    QVERIFY(!search.holds(1)); // too short for an anchor
    QVERIFY(!search.holds(2)); // a unit outside ASCII
    QVERIFY(search.holds(3));  // KELVIN SIGN folds to k
    QVERIFY(!search.holds(4));
    QCOMPARE(FoldedLiteralSearch::foldedLiteral(QStringLiteral("\u212AiLLed")),
             QByteArray("killed"));

    const QString text = QStringLiteral("xx killed ab fehlgeschlagen\u00e4");
    // "ab" and the word with the umlaut are in the text as well but are not reported. A caller has
    // to ask holds() and look for such literals by other means.
    QCOMPARE(scanAll(search, text, 0, text.size()), (Hits{{3, 3}}));
    QVERIFY(scanAll(FoldedLiteralSearch(), text, 0, text.size()).empty());
}

void TestFoldedLiteralSearch::findsEveryOccurrence_data()
{
    using Filter = FoldedLiteralSearch::Filter;
    QTest::addColumn<Filter>("filter");
    QTest::newRow("portable filter") << Filter::Portable;
    // A filter the processor lacks gets no row, so its absence is not a failure.
    if (FoldedLiteralSearch::isFilterAvailable(Filter::Vector16))
        QTest::newRow("16-unit filter") << Filter::Vector16;
    if (FoldedLiteralSearch::isFilterAvailable(Filter::Vector32))
        QTest::newRow("32-unit filter") << Filter::Vector32;
}

void TestFoldedLiteralSearch::findsEveryOccurrence()
{
    QFETCH(FoldedLiteralSearch::Filter, filter);
    // The setting is not tied to one search object, so the earlier value is kept and restored
    // after the last round.
    const FoldedLiteralSearch::Filter previous = FoldedLiteralSearch::setFilter(filter);

    // Overlapping and nested literals, shared anchors, punctuation, spaces.
    const QStringList literals
        = {QStringLiteral("error"),     QStringLiteral("rror:"),   QStringLiteral("ERR!"),
           QStringLiteral("not found"), QStringLiteral("aaa"),     QStringLiteral("aaaa"),
           QStringLiteral("kkk"),       QStringLiteral("sss sss"), QStringLiteral("a(b)[c]"),
           QStringLiteral("error")};
    // "error" is listed twice, as literals 0 and 9, and each occurrence has to be reported under
    // both numbers.
    const FoldedLiteralSearch search(literals);
    const QStringList pieces
        = {QStringLiteral("error"),     QStringLiteral("ERROR:"), QStringLiteral("err!"),
           QStringLiteral("Not Found"), QStringLiteral("aa"),     QStringLiteral("a"),
           QStringLiteral("\u212A"),    QStringLiteral("k"),      QStringLiteral("\u017F"),
           QStringLiteral("S"),         QStringLiteral(" "),      QStringLiteral("\n"),
           QStringLiteral("a(B)[C]"),   QStringLiteral("é"),      QStringLiteral("🦀"),
           QString(QChar(0xd800)),      QStringLiteral("x"),      QStringLiteral("notfound")};
    QRandomGenerator random(42);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Usually 0 to 39 pieces and up to 599 in every fiftieth round, so empty texts and long
        // ones both occur.
        const int count = random.bounded(round % 50 == 0 ? 600 : 40);
        for (int i = 0; i < count; ++i)
            text += pieces.at(random.bounded(pieces.size()));
        // The range starts within the first third and ends anywhere from there to the end. With 30
        // units from is 0 to 10, and from 10 leaves to at 10 to 30, so empty ranges are covered.
        const int from = text.isEmpty() ? 0 : random.bounded(text.size() / 3 + 1);
        const int to = from + random.bounded(text.size() - from + 1);
        Hits got = scanAll(search, text, from, to);
        // Occurrences come line by line.
        for (std::size_t i = 1; i < got.size(); ++i) {
            // Hits may come in any order within a line but must not go back to an earlier one, so
            // the number of line breaks before each hit may not fall. This has to run before the
            // sort below, which discards the reported order.
            QVERIFY(text.left(got[i - 1].first).count(QLatin1Char('\n'))
                    <= text.left(got[i].first).count(QLatin1Char('\n')));
        }
        std::sort(got.begin(), got.end());
        const Hits expected = bruteForce(literals, text, from, to);
        if (got != expected)
            QFAIL(qPrintable(QStringLiteral("round %1: %2 hits, expected %3")
                                 .arg(round)
                                 .arg(got.size())
                                 .arg(expected.size())));
    }
    FoldedLiteralSearch::setFilter(previous);
}

void TestFoldedLiteralSearch::acrossInternalBoundaries_data()
{
    findsEveryOccurrence_data();
}

// The text is read in blocks and chunks; an occurrence may straddle any of them.
void TestFoldedLiteralSearch::acrossInternalBoundaries()
{
    QFETCH(FoldedLiteralSearch::Filter, filter);
    const FoldedLiteralSearch::Filter previous = FoldedLiteralSearch::setFilter(filter);
    const FoldedLiteralSearch search({QStringLiteral("error")});
    for (const int from : {0, 3}) {
        // Sixty consecutive positions put the word at every offset within a block of 32 units, so
        // it also lies across block ends. The filling shrinks as at grows, which keeps the second
        // word at 2105 (1000 + 5 + 1100 for the first position).
        for (int at = 1000; at < 1060; ++at) {
            const QString text = QString(at, QLatin1Char('.')) + QStringLiteral("eRRor")
                                 + QString(2100 - at, QLatin1Char('.')) + QStringLiteral("error");
            QCOMPARE(scanAll(search, text, from, text.size()), (Hits{{at, 0}, {2105, 0}}));
        }
    }
    FoldedLiteralSearch::setFilter(previous);
}

void TestFoldedLiteralSearch::stopsWhenAsked()
{
    const FoldedLiteralSearch search({QStringLiteral("error")});
    const QString text = QStringLiteral("error error error");
    int calls = 0;
    search.scan(text.constData(), 0, text.size(), [&](int, int) {
        ++calls;
        // False on the second call has to end the scan, so the third word is not reported.
        return calls < 2;
    });
    QCOMPARE(calls, 2);
}

void TestFoldedLiteralSearch::indexOfFolds()
{
    const QString text = QStringLiteral("a Bind FOR x: port");
    const QByteArray needle = FoldedLiteralSearch::foldedLiteral(QStringLiteral("bind for"));
    // The needle must already be folded; only the text is folded during the search. The match
    // covers units 2 to 9, so a start of 3 misses it, an end of 9 cuts off its last unit, and an
    // end of 10, which is exclusive, just fits.
    QCOMPARE(FoldedLiteralSearch::indexOf(text.constData(), 0, text.size(), needle), 2);
    QCOMPARE(FoldedLiteralSearch::indexOf(text.constData(), 3, text.size(), needle), -1);
    QCOMPARE(FoldedLiteralSearch::indexOf(text.constData(), 0, 9, needle), -1);
    QCOMPARE(FoldedLiteralSearch::indexOf(text.constData(), 0, 10, needle), 2);
}

QUILLON_TEST_GUILESS_MAIN(TestFoldedLiteralSearch)
#include "tst_foldedliteralsearch.moc"
