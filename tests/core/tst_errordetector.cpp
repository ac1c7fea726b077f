/*
 * Checks error detection in terminal output at two levels. The table-driven and catalogue tests
 * reach the detector's internals through a probe, and compare its verdict and cleaned text with a
 * plainly written reference as well as with fixed expectations. The remaining tests feed batches
 * to processOutput and watch the errorDetected signal, which comes only after a delay and so needs
 * the event loop that QSignalSpy::wait runs. Each test builds its own detector, so pending text
 * and a running timer never carry over from one test to the next.
 */
#include "detect/errordetector.h"

#include "errordetectorprobe.h"
#include "literaldetector.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Opens the terminal sequences built in the rows below. One row starts its sequence with the
// single character 0x9b instead.
const QString esc(QChar(27));

// The report waits 500 ms on a coarse timer, which may fire 5% early, and its
// deadline is rounded from whole milliseconds on the way.
constexpr qint64 earliestReportMs = 470;

// Numbering starts at 1 and no newline follows the last line: a count of 3 with "error " gives
// "error 1\nerror 2\nerror 3". A count of zero gives an empty string.
QString lines(int count, const QString &prefix)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << prefix + QString::number(i);
    return list.join(QLatin1Char('\n'));
}

} // namespace

// Qt Test calls the private slots by name through the meta-object, and the _data slot supplies the
// rows for the slot it is named after. As the class is declared in a source file, its moc output
// has to be included at the end.
class TestErrorDetector : public QObject
{
    Q_OBJECT

private slots:
    void catalogue();
    void rebuildingGivesTheSameCatalogue();
    void keywordFreePatterns();
    void detectAndClean_data();
    void detectAndClean();
    void reportComesAfterTheDelay();
    void laterDetectionReplacesPending();
    void batchesFarApartGiveTwoReports();
    void batchWithoutErrorLeavesTimerAlone();
    void contextIsCutToItsTail();
    void disablingKeepsPendingReport();
    void hitWithNothingVisibleIsDropped();
};

// Pins the size of both lists and a few positions in them. Positions matter because
// keywordFreePatterns() refers to patterns by index: an entry inserted in the middle shifts the
// later numbers in both tests.
void TestErrorDetector::catalogue()
{
    ErrorDetector detector;
    const QStringList keywords = ErrorDetectorProbe::keywords(detector);
    QCOMPARE(keywords.size(), 67);
    QCOMPARE(keywords.first(), QStringLiteral("error"));
    QCOMPARE(keywords.at(60), QStringLiteral("segmentation fault"));
    QCOMPARE(keywords.at(62), QStringLiteral("core dumped"));
    QCOMPARE(keywords.last(), QStringLiteral("KILLED"));

    const QVector<QRegularExpression> patterns = ErrorDetectorProbe::patterns(detector);
    QCOMPARE(patterns.size(), 77);
    QCOMPARE(patterns.at(0).pattern(), QStringLiteral("Permission denied"));
    QCOMPARE(patterns.at(33).pattern(), QStringLiteral("CONFLICT \\(.*\\):"));
    QCOMPARE(patterns.at(43).pattern(), QStringLiteral("error\\[E\\d+\\]:"));
    QCOMPARE(patterns.at(63).pattern(), QStringLiteral("make: \\*\\*\\* \\[.*\\] Error"));
    QCOMPARE(patterns.at(76).pattern(), QStringLiteral("443: Connection refused"));
    // An invalid expression simply matches nothing, so a typing mistake in one entry would
    // otherwise go unnoticed.
    for (const QRegularExpression &pattern : patterns) {
        QVERIFY2(pattern.isValid(), qPrintable(pattern.pattern()));
        // Equality also rules out further options. Without DotMatchesEverythingOption, a "." in a
        // pattern stops at a newline.
        QCOMPARE(pattern.patternOptions(), QRegularExpression::CaseInsensitiveOption);
    }
    QCOMPARE(ErrorDetectorProbe::reportInterval(detector), 500);
}

// A fresh detector already has its lists, so a second build that appended without clearing would
// double them. The copies taken beforehand keep the old contents for the comparison.
void TestErrorDetector::rebuildingGivesTheSameCatalogue()
{
    ErrorDetector detector;
    const QStringList keywords = ErrorDetectorProbe::keywords(detector);
    const QVector<QRegularExpression> patterns = ErrorDetectorProbe::patterns(detector);
    ErrorDetectorProbe::initializePatterns(detector);
    QCOMPARE(ErrorDetectorProbe::keywords(detector), keywords);
    QCOMPARE(ErrorDetectorProbe::patterns(detector), patterns);
    // Equal lists do not prove that detection still works after a rebuild, so one hit that rests
    // on a pattern alone and one miss are tried as well.
    QVERIFY(ErrorDetectorProbe::detectError(detector, QStringLiteral("npm ERR! code E404")));
    QVERIFY(!ErrorDetectorProbe::detectError(detector, QStringLiteral("all good")));
}

void TestErrorDetector::keywordFreePatterns()
{
    // Only the patterns whose text holds no keyword can decide a detection.
    ErrorDetector detector;
    // Indexes into the pattern list. Pattern 43, "error\[E\d+\]:", is absent because text matching
    // it contains the keyword "error" and is a hit already. Pattern 33, the CONFLICT one, holds no
    // keyword and must be tried itself. A new keyword or pattern can therefore change this list.
    const QVector<int> expected
        = {7, 8, 14, 27, 28, 29, 32, 33, 34, 35, 36, 49, 52, 55, 60, 70, 71, 73, 74, 75, 76};
    QCOMPARE(ErrorDetectorProbe::patternsNeedingOwnCheck(detector), expected);
    QVERIFY(ErrorDetectorProbe::unplannedPatterns(detector).isEmpty());
}

// Columns are the raw input, whether it counts as an error, and the text cleaning gives. Cleaning
// is checked for undetected rows too. It keeps the lines that contain a keyword; where there are
// none, it falls back to the start of the visible text.
void TestErrorDetector::detectAndClean_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("detected");
    QTest::addColumn<QString>("cleaned");

    // For rows where cleaning must return its input unchanged. This includes the blank-lines row,
    // which shows that the fallback excerpt is not trimmed, unlike keyword lines.
    const auto same = [](const char *name, const QString &text, bool detected) {
        QTest::newRow(name) << text << detected << text;
    };

    same("make failure line", QStringLiteral("make: *** [all] Error 2"), true);
    same("pattern only: npm code", QStringLiteral("npm ERR! code ELIFECYCLE"), true);
    same("keyword inside a word: errors", QStringLiteral("0 errors"), true);
    // "stderr" contains only "err", so the hit comes from "warning" inside "warnings".
    same("keyword inside a word: stderr warnings", QStringLiteral("stderr.log warnings"), true);
    same("keyword inside a word: Terror", QStringLiteral("Terror"), true);
    same("zsh command not found", QStringLiteral("zsh: command not found: foo"), true);
    same("bash command not found", QStringLiteral("bash: foo: command not found"), true);
    same("npm missing script", QStringLiteral("npm ERR! missing script: start"), true);
    same("rust panic", QStringLiteral("thread 'main' panicked at src/main.rs:2:5"), true);
    same("pattern only: cargo add", QStringLiteral("help: cargo add serde"), true);
    same("killed after out of memory", QStringLiteral("Killed"), true);
    // U+212A and U+017F are equal to k and s when case is ignored under Unicode rules, so a scan
    // that folds ASCII letters only would miss these two rows.
    same("kelvin sign folds to k", QStringLiteral("\u212Ailled"), true);
    same("long s folds to s", QStringLiteral("ls: no \u017Fuch file"), true);
    same("pattern only: git conflict",
         QStringLiteral("CONFLICT (content): Merge conflict in src/app.c"), true);
    same("pattern only: java package",
         QStringLiteral("Main.java:3: package org.junit does not exist"), true);
    same("pattern only: mysql table", QStringLiteral("Table 'shop.orders' doesn't exist"), true);
    same("pattern only: timed out",
         QStringLiteral("ssh: connect to host 10.0.0.2: Connection timed out"), true);

    same("nothing wrong", QStringLiteral("All 12 tests passed"), false);
    same("empty", QString(), false);
    same("blank lines", QStringLiteral("\n \n\t\n"), false);
    // These two letters do not fold to a plain i, so a comparison that strips marks or follows
    // Turkish casing would give false hits here.
    same("dotless i is not i", QStringLiteral("fa\u0131led"), false);
    same("dotted capital I is not i", QStringLiteral("\u0130nvalid"), false);
    same("keyword broken by a line break", QStringLiteral("err\nor"), false);
    same("pattern broken by a line break", QStringLiteral("package foo\n does not exist"), false);
    // The pattern requires "):" and this text has a space after the bracket.
    same("conflict without its colon", QStringLiteral("CONFLICT (content) in a.c"), false);
    same("cyrillic look-alike", QStringLiteral("\u0435rror"), false);
    // Expressions find nothing in text with an unpaired surrogate.
    same("pattern only, unpaired surrogate", QStringLiteral("npm ERR! code E404 ") + QChar(0xd800),
         false);
    // The stray surrogate is on the second line yet also hides the match on the first, so matching
    // line by line would give a different answer.
    same("pattern only, unpaired surrogate on another line",
         QStringLiteral("npm ERR! code E404\n") + QChar(0xdc00), false);
    // The first line begins like a match but has no "):", and "." cannot reach into the next line.
    // A search that gave up after the first "CONFLICT (" would miss the second. No keyword occurs,
    // so both lines are kept.
    same(
        "pattern only, second line completes it",
        QStringLiteral("CONFLICT (modify/delete) pending\nCONFLICT (content): Merge conflict in a"),
        true);
    same("pattern only, java package on a later line",
         QStringLiteral("package a.b;\nimport x;\nerr: package a.c does not exist"), true);
    same("pattern only, mysql table on a later line",
         QStringLiteral("Table list:\nTable 'a.b' doesn't exist"), true);

    // At most five keyword lines are kept, counted from the top.
    QTest::newRow("seven error lines give five")
        << lines(7, QStringLiteral("error ")) << true << lines(5, QStringLiteral("error "));
    QTest::newRow("keyword lines among others")
        << QStringLiteral("a\nerror 1\nb\n\n  warning 2  \nc") << true
        << QStringLiteral("error 1\nwarning 2");
    QTest::newRow("colour codes removed")
        << esc + QStringLiteral("[31merror: x") + esc + QStringLiteral("[0m") << true
        << QStringLiteral("error: x");
    QTest::newRow("colour codes with parameters")
        << esc + QStringLiteral("[01;31m") + esc + QStringLiteral("[Kfatal") + esc
               + QStringLiteral("[m: no")
        << true << QStringLiteral("fatal: no");
    // A carriage return directly before a newline must not blank or overwrite the line it ends.
    QTest::newRow("crlf") << QStringLiteral("ok\r\nerror: disk full\r\ndone\r\n") << true
                          << QStringLiteral("error: disk full");
    QTest::newRow("trimmed") << QStringLiteral("   \tfatal: bad object HEAD   ") << true
                             << QStringLiteral("fatal: bad object HEAD");
    // The line as the carriage return left it on the screen.
    QTest::newRow("carriage return overwrites the line")
        << QStringLiteral("progress 10%\rerror: x") << true << QStringLiteral("error: x 10%");
    QTest::newRow("title sequence is removed")
        << esc + QStringLiteral("]0;title\aerror here") << true << QStringLiteral("error here");
    // The prompt and the two title sequences after the error must not reach the result. The prompt
    // is visible text, but its line has no keyword.
    QTest::newRow("bash around a failing command")
        << esc + QStringLiteral("[?2004l\rls: cannot access '/x': No such file or directory\r\n")
               + esc + QStringLiteral("]7;file://vm/root\a") + esc + QStringLiteral("[?2004h") + esc
               + QStringLiteral("]0;root@vm: ~\a") + esc + QStringLiteral("[01;32mroot@vm") + esc
               + QStringLiteral("[00m:~# ")
        << true << QStringLiteral("ls: cannot access '/x': No such file or directory");
    // The 16 characters of the second text cover all 15 of "Downloading 99%", so nothing of the
    // old line is left over.
    QTest::newRow("keyword line built by carriage returns")
        << QStringLiteral("Downloading 99%\rfatal: disk full\r\n") << true
        << QStringLiteral("fatal: disk full");
    // Here 0x9b acts like escape plus "[", so "1m" goes with it, while the other control
    // characters are dropped one by one.
    QTest::newRow("BEL and controls removed")
        << QStringLiteral("error: x\a\x01\x7f") + QChar(0x9b) + QStringLiteral("1m done") << true
        << QStringLiteral("error: x done");
    // The spinner character is drawn first, then the cursor returns to column 1 and the line is
    // erased from there, so the spinner must vanish as well as the codes.
    QTest::newRow("npm spinner erased")
        << QStringLiteral("\u2819") + esc + QStringLiteral("[1G") + esc + QStringLiteral("[0K")
               + esc + QStringLiteral("[1mnpm") + esc + QStringLiteral("[22m ") + esc
               + QStringLiteral("[31merror") + esc
               + QStringLiteral("[39m Missing script: \"start\"")
        << true << QStringLiteral("npm error Missing script: \"start\"");

    // Detection reads the raw text, where the code splits the word; cleaning works on what is
    // visible, where the word is whole. The two results therefore differ on purpose.
    QTest::newRow("colour code inside a keyword")
        << QStringLiteral("err") + esc + QStringLiteral("[0mor") << false
        << QStringLiteral("error");
    // Keywords are still found beside a stray surrogate, unlike the patterns in the rows above.
    QTest::newRow("keyword with unpaired surrogate")
        << QStringLiteral("error ") + QChar(0xdc00) << true
        << QStringLiteral("error ") + QChar(0xdc00);
    // Removing codes with an expression would leave them in place here, since it finds nothing in
    // such text.
    QTest::newRow("colour removed beside unpaired surrogate")
        << esc + QStringLiteral("[31merror") + QChar(0xd800) << true
        << QStringLiteral("error") + QChar(0xd800);

    // "ERR!" is not the keyword "error", so this text takes the excerpt path. The limit of 500
    // counts visible characters: 19 up to the space after E404, then 481 of the x's.
    const QString longPatternOnly = esc + QStringLiteral("[31mnpm ERR!") + esc
                                    + QStringLiteral("[0m code E404 ")
                                    + QString(600, QLatin1Char('x'));
    QTest::newRow("excerpt is the first 500 as shown")
        << longPatternOnly << true
        << QString(QStringLiteral("npm ERR! code E404 ") + QString(600, QLatin1Char('x')))
               .left(500);
    // The last redraw is 22 characters long and covers the line up to "pro" of "progress", leaving
    // "gress 10%" behind.
    QTest::newRow("excerpt of a redrawn line")
        << QStringLiteral("npm ERR!\rnpm ERR! code E404 progress 10%\rnpm ERR! code E404    ")
        << true << QStringLiteral("npm ERR! code E404    gress 10%");
    // Detection searches the whole text, but the excerpt is just its first 500 characters, so the
    // line that matched is not in it.
    QTest::newRow("pattern match after the excerpt")
        << QString(700, QLatin1Char('.')) + QStringLiteral("\nUnknown database 'shop'") << true
        << QString(500, QLatin1Char('.'));
}

// Runs once per row. QCOMPARE leaves the function on failure, so the reference is consulted only
// after the detector has met both expectations; a failure there points to the reference or the
// row.
void TestErrorDetector::detectAndClean()
{
    QFETCH(QString, text);
    QFETCH(bool, detected);
    QFETCH(QString, cleaned);

    ErrorDetector detector;
    QCOMPARE(ErrorDetectorProbe::detectError(detector, text), detected);
    QCOMPARE(ErrorDetectorProbe::cleanErrorText(detector, text), cleaned);
    // The table itself follows the plain procedure.
    const LiteralDetector reference;
    QCOMPARE(reference.detectError(text), detected);
    QCOMPARE(reference.cleanErrorText(text), cleaned);
}

// processOutput only stores the error and starts the timer. The signal is sent later from the
// event loop, which first runs inside spy.wait().
void TestErrorDetector::reportComesAfterTheDelay()
{
    ErrorDetector detector;
    QSignalSpy spy(&detector, &ErrorDetector::errorDetected);
    QElapsedTimer clock;
    // Started before the call, so time spent in processOutput can lengthen the measured delay but
    // not shorten it.
    clock.start();
    detector.processOutput(QStringLiteral("ls: cannot access 'x'\n"), QStringLiteral("/home/dev"));
    QVERIFY(ErrorDetectorProbe::isReportPending(detector));
    QCOMPARE(spy.count(), 0);
    QVERIFY(spy.wait(5000));
    const qint64 delay = clock.elapsed();
    QVERIFY2(delay >= earliestReportMs, qPrintable(QString::number(delay)));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("ls: cannot access 'x'"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("/home/dev"));
    QVERIFY(!ErrorDetectorProbe::isReportPending(detector));
    QVERIFY(ErrorDetectorProbe::pendingError(detector).isEmpty());
    QVERIFY(ErrorDetectorProbe::pendingContext(detector).isEmpty());

    // Nothing detected, nothing reported.
    detector.processOutput(QStringLiteral("all good"), QStringLiteral("/home/dev"));
    QVERIFY(!ErrorDetectorProbe::isReportPending(detector));
}

// The first report would be due at 500 ms. The second batch at 300 ms restarts the wait, so one
// report is expected at about 800 ms, carrying the second text and directory.
void TestErrorDetector::laterDetectionReplacesPending()
{
    ErrorDetector detector;
    QSignalSpy spy(&detector, &ErrorDetector::errorDetected);
    QElapsedTimer sinceSecond;
    detector.processOutput(QStringLiteral("error: first"), QStringLiteral("/one"));
    // The detector is the context object, so if the test returns early the pending call is dropped
    // with it and cannot use the captured locals.
    QTimer::singleShot(300, &detector, [&] {
        // Started before the call that restarts the report timer, so that a slow call
        // cannot make the delay look shorter than it was.
        sinceSecond.start();
        detector.processOutput(QStringLiteral("fatal: second"), QStringLiteral("/two"));
    });
    QVERIFY(spy.wait(5000));
    // Had the first report arrived before the second batch was sent, this timer would never have
    // been started and its elapsed time would mean nothing.
    QVERIFY(sinceSecond.isValid());
    const qint64 delay = sinceSecond.elapsed();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("fatal: second"));
    QVERIFY2(delay >= earliestReportMs, qPrintable(QString::number(delay)));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("/two"));
    // Idle again, so no second report can follow.
    QVERIFY(!ErrorDetectorProbe::isReportPending(detector));
    QVERIFY(ErrorDetectorProbe::pendingError(detector).isEmpty());
}

void TestErrorDetector::batchesFarApartGiveTwoReports()
{
    ErrorDetector detector;
    QSignalSpy spy(&detector, &ErrorDetector::errorDetected);
    detector.processOutput(QStringLiteral("error: first"), QStringLiteral("/one"));
    // At 600 ms the first report has been sent, even with the timer 5% late at 525 ms, so this
    // batch starts a new wait instead of replacing the old one.
    QTimer::singleShot(600, &detector, [&] {
        detector.processOutput(QStringLiteral("fatal: second"), QStringLiteral("/two"));
    });
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("error: first"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("/one"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("fatal: second"));
    QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("/two"));
}

void TestErrorDetector::batchWithoutErrorLeavesTimerAlone()
{
    ErrorDetector detector;
    QSignalSpy spy(&detector, &ErrorDetector::errorDetected);
    detector.processOutput(QStringLiteral("error: first"), QStringLiteral("/one"));
    // An inactive QTimer also gives -1 as its remaining time, so the later check for zero or more
    // fails both when the call never ran and when nothing was counting down.
    int remainingAfterQuietBatch = -1;
    QTimer::singleShot(300, &detector, [&] {
        detector.processOutput(QStringLiteral("all good"), QStringLiteral("/two"));
        remainingAfterQuietBatch = ErrorDetectorProbe::reportRemainingTime(detector);
    });
    QVERIFY(spy.wait(5000));
    // Still counting down from the first batch rather than started over.
    QVERIFY(remainingAfterQuietBatch >= 0);
    // About 200 ms should be left at this point. A restarted timer would show close to 500, and
    // 450 separates the two with room for a late call.
    QVERIFY(remainingAfterQuietBatch < 450);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("error: first"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("/one"));
}

void TestErrorDetector::contextIsCutToItsTail()
{
    ErrorDetector detector;
    QSignalSpy spy(&detector, &ErrorDetector::errorDetected);
    QString context;
    // Each step adds nine digits and a slash, so every block of ten is different and a cut at the
    // wrong place shows. The last 2000 characters begin at "000000050/".
    for (int i = 0; i < 250; ++i)
        context += QStringLiteral("%1").arg(i, 9, 10, QLatin1Char('0')) + QLatin1Char('/');
    QCOMPARE(context.size(), 2500);
    detector.processOutput(QStringLiteral("Segmentation fault"), context);
    // The cut is made when the context is stored, not when it is reported.
    QCOMPARE(ErrorDetectorProbe::pendingContext(detector), context.right(2000));
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.at(0).at(1).toString(), context.right(2000));

    detector.processOutput(QStringLiteral("Segmentation fault"), QStringLiteral("/short"));
    QCOMPARE(ErrorDetectorProbe::pendingContext(detector), QStringLiteral("/short"));
}

void TestErrorDetector::disablingKeepsPendingReport()
{
    ErrorDetector detector;
    QSignalSpy spy(&detector, &ErrorDetector::errorDetected);
    detector.processOutput(QStringLiteral("error: before"), QStringLiteral("/a"));
    // Switching off blocks new batches but leaves the running timer alone, so the earlier error is
    // still reported.
    detector.setEnabled(false);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("error: before"));

    detector.processOutput(QStringLiteral("error: while off"), QStringLiteral("/b"));
    QVERIFY(!ErrorDetectorProbe::isReportPending(detector));
    QVERIFY(ErrorDetectorProbe::pendingError(detector).isEmpty());

    // What arrived while off is not replayed: the second signal carries the text sent after this
    // call.
    detector.setEnabled(true);
    detector.processOutput(QStringLiteral("error: after"), QStringLiteral("/c"));
    QVERIFY(ErrorDetectorProbe::isReportPending(detector));
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("error: after"));
}

// Detection reads the output as it came, so a keyword inside a title is a hit;
// with nothing else on the screen there is nothing to show, and the pending
// error stays as it was.
void TestErrorDetector::hitWithNothingVisibleIsDropped()
{
    ErrorDetector detector;
    QSignalSpy spy(&detector, &ErrorDetector::errorDetected);
    // A window title, a line break and a mode switch: the keyword is in the raw text but none of
    // it is printed.
    const QString titleOnly
        = esc + QStringLiteral("]0;make error\a\r\n") + esc + QStringLiteral("[?2004h");
    QVERIFY(ErrorDetectorProbe::detectError(detector, titleOnly));
    detector.processOutput(titleOnly, QStringLiteral("/a"));
    QVERIFY(!ErrorDetectorProbe::isReportPending(detector));

    detector.processOutput(QStringLiteral("error: first"), QStringLiteral("/b"));
    // This hit must leave both halves of the pending report alone, so the directory is checked as
    // well as the text.
    detector.processOutput(titleOnly, QStringLiteral("/c"));
    QCOMPARE(ErrorDetectorProbe::pendingError(detector), QStringLiteral("error: first"));
    QCOMPARE(ErrorDetectorProbe::pendingContext(detector), QStringLiteral("/b"));
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("error: first"));
}

QUILLON_TEST_GUILESS_MAIN(TestErrorDetector)
#include "tst_errordetector.moc"
