// The detector's fast decision and cleaning against the plain procedure, on a
// corpus of real-looking terminal output and on generated text, and the
// properties of Qt's case-insensitive comparison the fast path builds on.

#include "detect/errordetector.h"
#include "detect/foldedliteralsearch.h"
#include "detect/terminaltext.h"

#include "errordetectorprobe.h"
#include "literaldetector.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace {

const QChar escape(27);

QString corpusDir()
{
    // QStringLiteral takes only a string literal, so the build has to define the macro as a quoted
    // path.
    return QStringLiteral(QUILLON_TEST_DATA_DIR) + QStringLiteral("/detector-corpus");
}

// Printable rendering of a failing input, short enough for a log.
QString describe(const QString &text)
{
    QString out;
    for (const QChar c : text.left(400)) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u < 0x7f)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    if (text.size() > 400)
        out += QStringLiteral("... (%1 units)").arg(text.size());
    return out;
}

// Keeps the unit as it is, so an unpaired surrogate can be put into a text on purpose.
QString fromUnit(uint u)
{
    return QString(QChar(ushort(u)));
}

// Yields two units from 0x10000 on: 0x1f600 becomes 0xd83d 0xde00. A QChar alone could not hold
// it.
QString fromCodePoint(uint cp)
{
    const char32_t c = cp;
    return QString::fromUcs4(&c, 1);
}

QString filterName(FoldedLiteralSearch::Filter filter)
{
    switch (filter) {
    case FoldedLiteralSearch::Filter::Vector32: return QStringLiteral("32-unit");
    case FoldedLiteralSearch::Filter::Vector16: return QStringLiteral("16-unit");
    case FoldedLiteralSearch::Filter::Portable: break;
    }
    return QStringLiteral("portable");
}

// Runs both implementations, the detector with every filter the processor
// offers, and remembers the first mismatch.
class Comparer
{
public:
    // The reference answers once, then the detector has to give the same decision and the same
    // cleaned text under each available filter. The first difference fills failure and ends the
    // check, so later filters are not tried for that text.
    bool same(const QString &text)
    {
        const bool expectedDetect = reference.detectError(text);
        const QString expectedClean = reference.cleanErrorText(text);
        ++compared;
        // The counters are fed from the reference alone, which keeps them the same whatever
        // filters the processor has.
        detected += expectedDetect ? 1 : 0;
        // A detected text whose cleaned form is no more than the first 500 units of its plain form
        // counts as found by a pattern alone.
        patternOnly
            += expectedDetect && expectedClean == TerminalText::plain(text).left(500) ? 1 : 0;
        using Filter = FoldedLiteralSearch::Filter;
        for (const Filter filter : {Filter::Vector32, Filter::Vector16, Filter::Portable}) {
            if (!FoldedLiteralSearch::isFilterAvailable(filter))
                continue;
            // The filter is a static setting shared by all searches, not a property of this
            // detector. It is put back before the results are compared, so the early return cannot
            // leave another filter in force.
            const Filter previous = FoldedLiteralSearch::setFilter(filter);
            const bool gotDetect = ErrorDetectorProbe::detectError(detector, text);
            const QString gotClean = ErrorDetectorProbe::cleanErrorText(detector, text);
            FoldedLiteralSearch::setFilter(previous);
            if (gotDetect != expectedDetect || gotClean != expectedClean) {
                // The three described texts go into one arg() call, which fills its markers in a
                // single pass. Chained calls would also replace something like "%5" occurring
                // inside a text, since describe() lets percent signs through.
                failure = QStringLiteral("%1 filter: detectError %2 (expected %3), cleanErrorText "
                                         "\"%4\" (expected \"%5\") for \"%6\"")
                              .arg(filterName(filter))
                              .arg(gotDetect)
                              .arg(expectedDetect)
                              .arg(describe(gotClean), describe(expectedClean), describe(text));
                return false;
            }
        }
        return true;
    }

    ErrorDetector detector;
    LiteralDetector reference;
    QString failure;
    // Counts texts, not filter runs: one text checked with three filters adds one.
    int compared = 0;
    int detected = 0;
    int patternOnly = 0;
};

// This has to be a macro because QFAIL returns from the function it is written in; inside a helper
// it would leave only the helper and the test would go on. The text argument is expanded once,
// which matters where it is a call to Generator::next() that draws new random numbers.
#define COMPARE_BOTH(comparer, text)                                                               \
    do {                                                                                           \
        if (!(comparer).same(text))                                                                \
            QFAIL(qPrintable((comparer).failure));                                                 \
    } while (false)

// Pieces terminal output is made of, errors and near misses included.
class Generator
{
public:
    // The seed fixes the whole sequence of texts, so a failure comes back on the next run. Adding,
    // removing or reordering list entries or draws changes the texts produced for the same seed.
    explicit Generator(quint32 seed)
        : random(seed)
    {
        for (const QString &keyword : LiteralDetector::catalogueKeywords())
            fragments << keyword;
        // The raw expressions are kept beside their literal forms, because patternInstance()
        // parses them again to fill the gaps differently each time. qAsConst keeps the loop from
        // detaching the shared list.
        patterns = LiteralDetector::cataloguePatterns();
        for (const QString &pattern : qAsConst(patterns))
            fragments << literalText(pattern);
        // Openings and endings of expressions are separate pieces, so an opening may appear
        // without its ending, with the ending on another line, or in the wrong order. The last
        // entries are words short of their final letter.
        fragments << QStringLiteral("npm ERR") << QStringLiteral("CONFLICT (")
                  << QStringLiteral("):") << QStringLiteral("package ")
                  << QStringLiteral(" does not exist") << QStringLiteral("Table ")
                  << QStringLiteral(" doesn't exist") << QStringLiteral("Bind for ")
                  << QStringLiteral(" failed: port") << QStringLiteral("thread '")
                  << QStringLiteral("' panicked at") << QStringLiteral("make: *** [")
                  << QStringLiteral("] Error") << QStringLiteral("error[E") << QStringLiteral("]:")
                  << QStringLiteral("bash: ") << QStringLiteral(": command not found")
                  << QStringLiteral("help: cargo") << QStringLiteral("erro")
                  << QStringLiteral("faile") << QStringLiteral("segmentation faul")
                  << QStringLiteral("not foun");
        // Besides plain output this holds characters with awkward case rules. U+212A and U+017F
        // fold to the ASCII letters k and s, while the fullwidth letters only look like ASCII.
        filler << QStringLiteral("src/main.c:14:5") << QStringLiteral("ok") << QStringLiteral("  ")
               << QStringLiteral("[100%]") << QStringLiteral("0x7ffd") << QStringLiteral("done.")
               << QStringLiteral("Σφάλμα") << QStringLiteral("找不到文件") << QStringLiteral("🦀")
               << QStringLiteral("ıİşğ") << QStringLiteral("ＥＲＲ") << QStringLiteral("é")
               << QStringLiteral("ß") << QStringLiteral("\u00a0") << QStringLiteral("\u212a\u017f")
               << QStringLiteral("ǅ") << QStringLiteral("\u1e9e");
        // Only the entries containing \n end a line for an expression's dot. The lone \r, U+2028,
        // U+0085 and the others are there to expose code that also breaks lines at them.
        separators << QStringLiteral("\n") << QStringLiteral("\r\n") << QStringLiteral("\r")
                   << QStringLiteral(" ") << QStringLiteral("\t") << QStringLiteral("\u2028")
                   << QStringLiteral("\u0085") << QString(QChar(0)) << QStringLiteral("\x0b")
                   << QStringLiteral("\n\n") << QStringLiteral(" \n ");
        // Complete colour and cursor sequences stand next to ones cut before their final letter,
        // titles ended by BEL or by ESC and a backslash, a title never ended, and sequences opened
        // by the single unit 0x9b. One title contains the word "error", so dropping or keeping
        // titles can change the outcome.
        escapes << escape + QStringLiteral("[31m") << escape + QStringLiteral("[0m")
                << escape + QStringLiteral("[01;31m") << escape + QStringLiteral("[K")
                << escape + QStringLiteral("[38;5;9m") << escape + QStringLiteral("[")
                << escape + QStringLiteral("[12") << escape << escape + QStringLiteral("[?25l")
                << escape + QStringLiteral("]0;title\a") << escape + QStringLiteral("[;m")
                << escape + QStringLiteral("[1;2;3") << escape + QStringLiteral("[?2004l\r")
                << QStringLiteral("\r") + escape + QStringLiteral("[K")
                << escape + QStringLiteral("[1G") << escape + QStringLiteral("[2K")
                << escape + QStringLiteral("]0;error\a")
                << escape + QStringLiteral("]7;file://h/p") + escape + QStringLiteral("\\")
                << escape + QStringLiteral("]0;never ended") << escape + QStringLiteral("(B")
                << QStringLiteral("\b") << QStringLiteral("\a") << QString(QChar(0x9b))
                << QChar(0x9b) + QStringLiteral("31m");
    }

    QString next()
    {
        QString text;
        // A text has 1 to 14 pieces, and about one in twenty draws from 1 to 200 instead, so long
        // inputs occur without dominating the run time.
        const int pieces = bounded(1, random.bounded(20) == 0 ? 200 : 14);
        for (int i = 0; i < pieces; ++i) {
            // The thresholds are cumulative. Of 100 pieces about 40 are varied fragments, 20
            // filler, 18 separators, 10 escapes, 4 repeated fragments, 1 a surrogate case, 3
            // written-out expressions and 4 random units.
            const int kind = random.bounded(100);
            if (kind < 40)
                text += vary(pick(fragments));
            else if (kind < 60)
                text += pick(filler);
            else if (kind < 78)
                text += pick(separators);
            else if (kind < 88)
                text += pick(escapes);
            else if (kind < 92)
                text += repeat(vary(pick(fragments)));
            else if (kind < 93)
                text += surrogateOddity();
            else if (kind < 96)
                text += patternInstance();
            else
                text += randomUnits();
        }
        // Sometimes break a keyword or pattern with a control sequence.
        if (!text.isEmpty() && random.bounded(8) == 0)
            text.insert(random.bounded(text.size()), pick(escapes));
        return text;
    }

private:
    // Turns an expression into one text it describes. The order matters: the digit class must be
    // replaced while its backslash is still there, or it would be left as "d+". For example
    // a\d+\.b first becomes a0425\.b and then a0425.b.
    static QString literalText(QString pattern)
    {
        pattern.replace(QStringLiteral(".*"), QStringLiteral("x y"));
        pattern.replace(QStringLiteral("\\d+"), QStringLiteral("0425"));
        pattern.remove(QLatin1Char('\\'));
        return pattern;
    }

    // Both ends are included. QRandomGenerator leaves out its upper limit, hence the added one:
    // bounded(2, 60) can return 60.
    int bounded(int low, int high) { return low + random.bounded(high - low + 1); }
    // The list must not be empty. The reference points into the list and holds only while the list
    // is unchanged.
    const QString &pick(const QStringList &list) { return list.at(random.bounded(list.size())); }

    // The piece was varied before it got here, so all 2 to 60 copies are identical and directly
    // adjacent, which gives runs of overlapping starts.
    QString repeat(const QString &piece)
    {
        QString out;
        const int times = bounded(2, 60);
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    }

    // Case changes, look-alikes that do or do not fold into ASCII, cut ends.
    QString vary(QString piece)
    {
        // One draw selects the treatment: 0 cuts the ends, 0 to 3 leave the characters as they
        // are, 4 to 9 change them one by one, and 9 also overwrites one unit with a random letter.
        const int how = random.bounded(10);
        // At least one unit is lost, from either end or both: "error" becomes "erro", "err",
        // "rror" or "rro". The size check keeps the result from becoming empty.
        if (how == 0 && piece.size() > 2)
            piece = piece.mid(random.bounded(2), piece.size() - 1 - random.bounded(2));
        for (QChar &c : piece) {
            // Drawn even when the character is then skipped. Moving it below the check would shift
            // all later draws and so change the texts that follow.
            const int roll = random.bounded(100);
            if (how <= 3)
                continue;
            if (roll < 25)
                c = c.toUpper();
            else if (roll < 50)
                c = c.toLower();
            else if (roll < 60)
                c = confusable(c);
        }
        if (how == 9 && !piece.isEmpty())
            piece[random.bounded(piece.size())] = QChar(ushort('a' + random.bounded(26)));
        return piece;
    }

    // Some results still have to match and others must not. KELVIN SIGN and LONG S fold to k and
    // s, while the Cyrillic, Greek and fullwidth letters stay different from the ASCII letter they
    // resemble.
    QChar confusable(QChar c)
    {
        switch (c.toLower().unicode()) {
        case 'k': return QChar(0x212a); // KELVIN SIGN, folds to k
        case 's': return random.bounded(2) ? QChar(0x017f) : QChar(0x0455); // LONG S; dze
        case 'i': return random.bounded(2) ? QChar(0x0131) : QChar(0x0130);
        case 'e': return random.bounded(2) ? QChar(0x0435) : QChar(0x0395);
        case 'o': return QChar(0x03bf);
        case 'a': return QChar(0x0430);
        case 'c': return QChar(0x0441);
        default:
            // Letters without a case of their own move to the fullwidth row, always in lower case:
            // r, 17 places after a, becomes 0xff52. Digits, spaces, punctuation and non-ASCII
            // characters are returned unchanged.
            if (c.isLetter() && c.unicode() < 0x80)
                return QChar(ushort(0xff41 + (c.toLower().unicode() - 'a'))); // fullwidth
            return c;
        }
    }

    // A catalogue expression written out, its gaps filled with anything,
    // a line break now and then included.
    QString patternInstance()
    {
        // This small parser knows backslash escapes, the dot with or without a star, and plain
        // characters. An expression using groups, classes or other repetition would be copied out
        // literally, so a new kind of syntax in the catalogue needs a branch here.
        QString pattern = pick(patterns);
        QString out;
        for (int i = 0; i < pattern.size(); ++i) {
            const QChar c = pattern.at(i);
            if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
                const QChar next = pattern.at(++i);
                if (next == QLatin1Char('d')) {
                    ++i; // the "+"
                    // One time in six the digits are replaced by a letter, which turns the
                    // instance into a near miss.
                    out += random.bounded(6) == 0 ? QStringLiteral("x") : QStringLiteral("0425");
                } else {
                    out += next;
                }
            } else if (c == QLatin1Char('.')) {
                const bool star = i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('*');
                if (star)
                    ++i;
                // A starred gap gets zero to three pieces, so the empty gap is covered too. A
                // single dot gets one piece, which can be longer than the one character the dot
                // accepts.
                const int parts = star ? random.bounded(4) : 1;
                for (int k = 0; k < parts; ++k)
                    out += random.bounded(5) == 0 ? pick(separators) : pick(filler);
            } else {
                out += c;
            }
        }
        // Varying comes last and may cut or change the literal parts as well, so an instance is
        // likely to match but not certain to.
        return vary(out);
    }

    // Rare on purpose in next(): matchesStayOnOneLine() shows that one unpaired surrogate stops an
    // expression for the whole text, so a larger share would leave fewer texts in which
    // expressions can match.
    QString surrogateOddity()
    {
        switch (random.bounded(4)) {
        case 0: return fromCodePoint(0x1f600 + random.bounded(64)); // emoji, a valid pair
        case 1: return fromCodePoint(0x10400 + random.bounded(80)); // Deseret, has case
        case 2: return fromUnit(0xd800 + random.bounded(0x400));    // unpaired high
        default: return fromUnit(0xdc00 + random.bounded(0x400));   // unpaired low
        }
    }

    QString randomUnits()
    {
        QString out;
        const int n = bounded(1, 6);
        for (int i = 0; i < n; ++i) {
            uint u = random.bounded(0x10000);
            // One unit in 32 is a surrogate (2048 of 65536). Replacing them here leaves unpaired
            // surrogates to surrogateOddity(), where their share is under control.
            if (QChar::isSurrogate(u))
                u = 'x';
            out += fromUnit(u);
        }
        return out;
    }

    QRandomGenerator random;
    QStringList patterns;
    QStringList fragments;
    QStringList filler;
    QStringList separators;
    QStringList escapes;
};

// The result has exactly the given length, so the last copy may be cut. With "CONFLICT (", 10
// units long, and 65536 units, 6553 copies fit and the text ends in "CONFLI". The piece must not
// be empty, or the loop would not end.
QString repeated(const QString &piece, int length)
{
    QString text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    text.truncate(length);
    return text;
}

} // namespace

// Qt Test runs the slots in the order they are declared, so the catalogue and the assumptions
// about folding and expressions are checked before the comparisons that build on them. A slot
// ending in _data supplies the rows for the slot of the same name.
class TestErrorDetectorDifferential : public QObject
{
    Q_OBJECT

private slots:
    void catalogueMatchesReference();
    void foldingMatchesQString();
    void foldingMatchesExpressions();
    void matchesStayOnOneLine();
    void corpus_data();
    void corpus();
    void generated();
    void hostile_data();
    void hostile();
};

void TestErrorDetectorDifferential::catalogueMatchesReference()
{
    const ErrorDetector detector;
    // The lists are compared in order, so swapping two keywords fails as well as losing one.
    QCOMPARE(ErrorDetectorProbe::keywords(detector), LiteralDetector::catalogueKeywords());
    QStringList sources;
    for (const QRegularExpression &pattern : ErrorDetectorProbe::patterns(detector)) {
        sources << pattern.pattern();
        // The options have to be exactly this one. An added option that lets the dot match line
        // breaks, for example, would break what matchesStayOnOneLine() establishes.
        QCOMPARE(pattern.patternOptions(), QRegularExpression::CaseInsensitiveOption);
    }
    QCOMPARE(sources, LiteralDetector::cataloguePatterns());
    // The fixed counts catch an entry dropped from both catalogues at once, which the comparisons
    // above would accept. Both numbers need updating when the catalogue grows.
    QCOMPARE(sources.size(), 77);
    QCOMPARE(ErrorDetectorProbe::keywords(detector).size(), 67);
}

// QString::indexOf(..., Qt::CaseInsensitive) compares unit by unit after
// folding; the index holds exactly that for every unit of the first plane, on
// both of Qt's search paths (short needles and Boyer-Moore), and no pair of
// surrogates matches an ASCII character.
void TestErrorDetectorDifferential::foldingMatchesQString()
{
    for (ushort c = 0x20; c < 0x7f; ++c) {
        const uchar folded = FoldedLiteralSearch::fold(c);
        QCOMPARE(folded, uchar(c >= 'A' && c <= 'Z' ? c + 0x20 : c));
    }
    // Every unit once, between separators; a needle "#c#" can then only
    // match around a unit that compares equal to c.
    struct Haystack
    {
        QString text;
        QVector<ushort> units;
    };
    const auto haystack = [](QChar sep) {
        Haystack h;
        const QString sep3(3, sep);
        h.text.reserve(4 * 65536 + 3);
        h.units.reserve(65536);
        for (uint u = 0; u < 65536; ++u) {
            // A unit that folds like the separator would itself read as a separator and blur where
            // a needle matches, so it is left out of the text and of the list of units.
            if (FoldedLiteralSearch::fold(ushort(u)) == FoldedLiteralSearch::fold(sep.unicode()))
                continue;
            h.text += sep3;
            h.text += QChar(ushort(u));
            h.units << ushort(u);
        }
        // The last unit needs separators after it too, or the longer needle could not match there.
        h.text += sep3;
        return h;
    };
    // Two texts are needed because the one built with # has no # left to look for; that character
    // is searched for in the text built with %.
    const Haystack hashes = haystack(QLatin1Char('#'));
    const Haystack percents = haystack(QLatin1Char('%'));
    for (ushort c = 0x20; c < 0x7f; ++c) {
        const uchar folded = FoldedLiteralSearch::fold(c);
        const QChar sep = folded == '#' ? QLatin1Char('%') : QLatin1Char('#');
        const Haystack &h = folded == '#' ? percents : hashes;
        // Units are collected in ascending order, the order in which they stand in the text, so
        // the hits can be compared directly without sorting.
        QVector<ushort> expected;
        for (const ushort u : h.units) {
            if (FoldedLiteralSearch::fold(u) == folded)
                expected << u;
        }
        QVERIFY(expected.contains(c));
        // Qt hashes for short needles and uses Boyer-Moore for long ones.
        for (const int side : {1, 3}) {
            // The needles are 3 and 7 units long. For k the longer one is "###k###", which has to
            // find k, K and U+212A.
            const QString needle = QString(side, sep) + QChar(c) + QString(side, sep);
            QVector<ushort> found;
            // The search resumes one unit further on, not after the match, because neighbouring
            // matches share separators. In "###a###A###" the long needle matches at 0 and at 4,
            // and both matches use the middle three.
            for (int i = h.text.indexOf(needle, 0, Qt::CaseInsensitive); i >= 0;
                 i = h.text.indexOf(needle, i + 1, Qt::CaseInsensitive))
                found << h.text.at(i + side).unicode();
            QVERIFY2(found == expected, qPrintable(needle));
        }
    }

    // Beyond the first plane, for the characters keywords are made of: all of
    // plane 1, where the characters with case are, and a sample of the rest.
    const QString sep6(6, QLatin1Char('#'));
    QString pairs;
    pairs.reserve(8 * 150000);
    // Plane 1 is taken in full and later planes at every 61st code point, about 81,650 characters
    // of two units each, all preceded by six separators.
    for (uint cp = 0x10000; cp <= 0x10ffff; cp += cp < 0x20000 ? 1 : 61)
        pairs += sep6 + fromCodePoint(cp);
    pairs += sep6;
    for (const QChar c : QStringLiteral("abcdefghijklmnopqrstuvwxyz ")) {
        // A letter after the separators is tried against the high surrogate of a pair, and a
        // letter before them against the low one. Each is done with a short needle of 2 units and
        // a long one of 7.
        const QStringList needles = {QStringLiteral("#") + c, QString(c) + QStringLiteral("#"),
                                     sep6 + c, QString(c) + sep6};
        for (const QString &needle : needles) {
            QVERIFY2(pairs.indexOf(needle, 0, Qt::CaseInsensitive) < 0, qPrintable(needle));
        }
    }
}

// A literal character of an expression (case-insensitive, Qt's Unicode mode)
// matches the same units as the index, and no character beyond the first plane.
void TestErrorDetectorDifferential::foldingMatchesExpressions()
{
    QString supplementary;
    supplementary.reserve(2 * 0x100000);
    // All 0x100000 characters beyond the first plane at two units each, which is the size
    // reserved. Built once and searched again for each ASCII character.
    for (uint cp = 0x10000; cp <= 0x10ffff; ++cp)
        supplementary += fromCodePoint(cp);

    for (ushort c = 0x20; c < 0x7f; ++c) {
        // Escaping is needed because the range includes characters such as the dot and the
        // parenthesis, which have their own meaning in an expression.
        const QRegularExpression expression(QRegularExpression::escape(QString(QChar(c))),
                                            QRegularExpression::CaseInsensitiveOption);
        QVERIFY(expression.isValid());
        const uchar folded = FoldedLiteralSearch::fold(c);
        QString others;
        others.reserve(65536);
        for (uint u = 0; u < 65536; ++u) {
            // An unpaired surrogate would stop the expression for the whole collected text, and a
            // wrong match elsewhere in it would go unnoticed.
            if (QChar::isSurrogate(u))
                continue;
            // Units that should match are tested one at a time, since each has to match by itself.
            // Those that should not are gathered into one text, where a single search settles them
            // all and its capture names the culprit.
            if (FoldedLiteralSearch::fold(ushort(u)) == folded)
                QVERIFY2(expression.match(fromUnit(u)).hasMatch(),
                         qPrintable(QString::number(u, 16)));
            else
                others += fromUnit(u);
        }
        const QRegularExpressionMatch wrong = expression.match(others);
        if (wrong.hasMatch()) {
            QFAIL(qPrintable(QStringLiteral("'%1' matches U+%2")
                                 .arg(QChar(c))
                                 .arg(wrong.captured().at(0).unicode(), 4, 16, QLatin1Char('0'))));
        }
        QVERIFY(!expression.match(supplementary).hasMatch());
    }
}

void TestErrorDetectorDifferential::matchesStayOnOneLine()
{
    const auto matches = [](const char *pattern, const QString &text) {
        return QRegularExpression(QString::fromLatin1(pattern),
                                  QRegularExpression::CaseInsensitiveOption)
            .match(text)
            .hasMatch();
    };
    // The dot, with or without a star, and the digit class all stop at \n, so a match lies
    // entirely within one line.
    QVERIFY(!matches("a.b", QStringLiteral("a\nb")));
    QVERIFY(!matches("a.*b", QStringLiteral("a\nb")));
    QVERIFY(!matches("a\\d+b", QStringLiteral("a\nb")));
    // Only \n ends a line here. Code that also cut the text at \r, U+2028 or U+0085 would lose
    // this match.
    QVERIFY(matches("a.*b", QStringLiteral("a\r\u2028\u0085b")));

    // An unpaired surrogate anywhere stops every expression, QString::remove()
    // with one included (cleaning does not rely on expressions).
    const QString line = QStringLiteral("npm ERR! code E404");
    QVERIFY(matches("npm ERR!", line));
    // The surrogate is on another line than the match and still suppresses it, so lines cannot be
    // judged separately without looking at the whole text for unpaired surrogates.
    QVERIFY(!matches("npm ERR!", line + QStringLiteral("\n") + QChar(0xd800)));
    QVERIFY(!matches("npm ERR!", QString(QChar(0xdc00)) + QStringLiteral("\n") + line));
    QString coloured = escape + QStringLiteral("[31merror") + QChar(0xdc00);
    const QString before = coloured;
    // Without the surrogate this would remove the colour sequence; with it the text stays as it
    // was.
    coloured.remove(QRegularExpression(escape + QStringLiteral("\\[[0-9;]*[A-Za-z]")));
    QCOMPARE(coloured, before);
}

void TestErrorDetectorDifferential::corpus_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(corpusDir());
    const QStringList files = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    // A wrong path or an emptied directory fails here instead of passing with no rows.
    QVERIFY2(files.size() >= 12, qPrintable(corpusDir()));
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << dir.filePath(file);
}

void TestErrorDetectorDifferential::corpus()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(!text.isEmpty());

    Comparer comparer;
    COMPARE_BOTH(comparer, text);
    // Changing the case must not change the agreement. It may change the length, as ß becomes SS
    // in upper case, but both sides receive the same text.
    COMPARE_BOTH(comparer, text.toUpper());
    COMPARE_BOTH(comparer, text.toLower());
    QString crlf = text;
    // Existing \r\n pairs are reduced first, otherwise the second replacement would turn them into
    // \r\r\n.
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    COMPARE_BOTH(comparer, crlf);

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        COMPARE_BOTH(comparer, lines.at(i));
        // Adjacent lines are also joined, which shows a fast path that matches across a line break
        // or treats the second line differently from the first.
        if (i + 1 < lines.size())
            COMPARE_BOTH(comparer, lines.at(i) + QLatin1Char('\n') + lines.at(i + 1));
    }
    // Batches cut anywhere, as the terminal's quiet periods may cut them.
    QRandomGenerator random(20240314u + quint32(text.size()));
    for (int i = 0; i < 150; ++i) {
        const int start = random.bounded(text.size());
        // The length runs from 0 to 4000 or to the end of the text, whichever is nearer: in 100
        // units with start 90 it is 0 to 10. A cut may fall inside an escape sequence or a
        // surrogate pair.
        const int length = random.bounded(std::min(4000, text.size() - start) + 1);
        COMPARE_BOTH(comparer, text.mid(start, length));
    }
}

void TestErrorDetectorDifferential::generated()
{
    Comparer comparer;
    // A fixed seed, so the same 30000 texts are compared on each run.
    Generator generator(0x5eed1234u);
    for (int i = 0; i < 30000; ++i)
        COMPARE_BOTH(comparer, generator.next());
    // The mix holds both outcomes and detections by patterns alone.
    QVERIFY(comparer.detected > comparer.compared / 5);
    // For 30000 texts the two limits ask for 6001 to 28499 detections. Outside them nearly all
    // texts would have one outcome and agreement would prove little, so a change to the
    // Generator's proportions may need a look here.
    QVERIFY(comparer.detected < comparer.compared * 19 / 20);
    QVERIFY(comparer.patternOnly > 50);
}

void TestErrorDetectorDifferential::hostile_data()
{
    QTest::addColumn<QString>("text");
    // Each row is about 65536 units long. Many repeat the opening of an expression, so a search
    // that scans on from every opening does work growing with the square of the length. Only the
    // results are checked, not the time.
    const int n = 1 << 16;
    const auto row = [](const char *name, const QString &text) {
        QTest::newRow(name) << text;
    };
    row("conflict open", repeated(QStringLiteral("CONFLICT ("), n));
    row("conflict closed at the end",
        repeated(QStringLiteral("CONFLICT ("), n) + QStringLiteral("):"));
    // The ending exists but lies behind a line break, where the dot cannot reach it.
    row("conflict closed on the next line",
        repeated(QStringLiteral("CONFLICT ("), n) + QStringLiteral("\n):"));
    row("conflict lines", repeated(QStringLiteral("CONFLICT (\n"), n));
    row("package", repeated(QStringLiteral("package "), n));
    row("package closed",
        repeated(QStringLiteral("package "), n) + QStringLiteral(" does not exist"));
    row("does not exist alone", repeated(QStringLiteral(" does not exist"), n));
    row("bind for", repeated(QStringLiteral("Bind for "), n));
    row("thread", repeated(QStringLiteral("thread '"), n));
    row("table", repeated(QStringLiteral("Table "), n));
    row("table closed next line",
        repeated(QStringLiteral("Table "), n) + QStringLiteral("\ndoesn't exist"));
    row("make", repeated(QStringLiteral("make: *** ["), n));
    row("rust error code", repeated(QStringLiteral("error[E"), n));
    row("npm without bang", repeated(QStringLiteral("npm ERR"), n));
    // Near misses in quick succession: the words stop short of their last letters, so a search has
    // many candidates to reject.
    row("keyword prefixes", repeated(QStringLiteral("erro faile fata segmentation faul "), n));
    row("escapes without letter", repeated(escape + QStringLiteral("[1;2;3"), n));
    row("kelvin run", repeated(QStringLiteral("\u212a\u017f"), n));
    // Thousands of lines open the expression without closing it before the one at the very end
    // does, so giving up early would miss it.
    row("conflict lines then a real one",
        repeated(QStringLiteral("CONFLICT (x\n"), n) + QStringLiteral("CONFLICT (y):"));
    row("long line then pattern",
        repeated(QStringLiteral("abc "), n) + QStringLiteral("\nUnknown database 'x'"));
    // The first line would match, but the unpaired surrogate some 65536 units later stops
    // expressions for the whole text. A decision made from the first line alone would differ from
    // the reference.
    row("pattern then unpaired surrogate far away", QStringLiteral("Unknown database 'x'\n")
                                                        + repeated(QStringLiteral("abc "), n)
                                                        + QChar(0xdbff));
}

void TestErrorDetectorDifferential::hostile()
{
    QFETCH(QString, text);
    Comparer comparer;
    COMPARE_BOTH(comparer, text);
}

// The class with Q_OBJECT is declared in a source file, so its generated meta-object code has to
// be included at the end for the slots to be found.
QUILLON_TEST_GUILESS_MAIN(TestErrorDetectorDifferential)
#include "tst_errordetector_differential.moc"
