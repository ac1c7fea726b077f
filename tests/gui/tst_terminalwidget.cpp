#include "terminal/terminalwidget.h"

#include "core/settingsmanager.h"
#include "testenvironment.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>

#include <qtermwidget.h>

#include <sys/inotify.h>
#include <unistd.h>

// Panes run real shells on real pseudo-terminals; output arrives when the
// shell gets to it, so every wait is on a signal with a generous limit.
class TestTerminalWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void chunksWithinIntervalGiveOneSignal_data();
    void chunksWithinIntervalGiveOneSignal();
    void twoBurstsGiveTwoSignals();
    void clearDropsBufferedOutput();
    void changedIntervalApplies();
    void negativeIntervalStillRaisesOutput();
    void exitBringsANewShell();
    void shellThatDiesAtOnceBacksOff();
    void endlessOutputIsRaisedInBoundedBatches();
    void outputThatNeverPausesIsRaisedAtLineBreaks_data();
    void outputThatNeverPausesIsRaisedAtLineBreaks();
    void titleChangeIsForwarded();
    void currentDirectoryFollowsTheShell();
    void clipboardCopyIsNotShownAsText();
    void interruptedStringsAreEndedOnceOutputIsQuiet();
    void restartEndsAnOpenString();
    void lineLongerThanTheCapIsOneBatch();
    void programsAreToldWhatTheyTalkTo_data();
    void programsAreToldWhatTheyTalkTo();
    void outputIsTheTextTheScreenShows_data();
    void outputIsTheTextTheScreenShows();

private:
    static void waitForPrompt(TerminalWidget &pane);
    static QString collect(QSignalSpy &spy);
    static QString shownText(TerminalWidget &pane);
};

void TestTerminalWidget::init()
{
    SettingsManager::instance()->setDebounceInterval(300);
}

void TestTerminalWidget::cleanup()
{
    SettingsManager::instance()->setDebounceInterval(500);
    SettingsManager::instance()->setShellIntegration(true);
}

QString TestTerminalWidget::collect(QSignalSpy &spy)
{
    QString all;
    for (const auto &args : qAsConst(spy))
        all += args.at(0).toString();
    return all;
}

// The pane's scroll-back and screen as text.
QString TestTerminalWidget::shownText(TerminalWidget &pane)
{
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    pane.termWidget()->saveHistory(&buffer);
    return QString::fromUtf8(text);
}

// Waits until the shell is at its prompt, so that what follows is the test's
// own output: with the integration its line editor says so (the prompt is no
// output); without, the prompt arrives as one batch.
void TestTerminalWidget::waitForPrompt(TerminalWidget &pane)
{
    QSignalSpy spy(&pane, &TerminalWidget::outputReceived);
    QTRY_VERIFY_WITH_TIMEOUT(
        !spy.isEmpty() || pane.lineEditorState().prompt == TerminalWidget::PromptState::Primary,
        15000);
}

void TestTerminalWidget::programsAreToldWhatTheyTalkTo_data()
{
    QTest::addColumn<QByteArray>("inherited");
    QTest::newRow("none, as from a desktop launcher") << QByteArray();
    QTest::newRow("dumb, as from an editor's shell") << QByteArray("dumb");
    QTest::newRow("another terminal's") << QByteArray("screen");
}

// TERM names the emulator whatever the program was started from.
void TestTerminalWidget::programsAreToldWhatTheyTalkTo()
{
    QFETCH(QByteArray, inherited);
    const QByteArray before = qgetenv("TERM");
    if (inherited.isEmpty())
        qunsetenv("TERM");
    else
        qputenv("TERM", inherited);
    TerminalWidget pane;
    qputenv("TERM", before);
    waitForPrompt(pane);
    QSignalSpy spy(&pane, &TerminalWidget::outputReceived);
    pane.sendText(QStringLiteral("echo term-is-$TERM.\n"));
    QTRY_VERIFY_WITH_TIMEOUT(collect(spy).contains(QStringLiteral("term-is-xterm-256color.")),
                             10000);
}

void TestTerminalWidget::outputIsTheTextTheScreenShows_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");
    QTest::newRow("accented letter")
        << QStringLiteral("printf 'caf\\303\\251 error\\n'") << QStringLiteral("caf\u00e9 error");
    QTest::newRow("euro sign split between two writes")
        << QStringLiteral("printf 'cost \\342\\202'; sleep 0.2; printf '\\254 10\\n'")
        << QStringLiteral("cost \u20ac 10");
    QTest::newRow("emoji") << QStringLiteral("printf '\\360\\237\\216\\211 done\\n'")
                           << QStringLiteral("\U0001F389 done");
}

// The emulator reports its output one character per byte; the pane raises
// the characters the screen shows.
void TestTerminalWidget::outputIsTheTextTheScreenShows()
{
    QFETCH(QString, command);
    QFETCH(QString, expected);
    TerminalWidget pane;
    waitForPrompt(pane);
    QSignalSpy spy(&pane, &TerminalWidget::outputReceived);
    pane.sendText(command + QLatin1Char('\n'));
    QTRY_VERIFY_WITH_TIMEOUT(collect(spy).contains(expected), 10000);
}

void TestTerminalWidget::chunksWithinIntervalGiveOneSignal_data()
{
    QTest::addColumn<bool>("integration");
    QTest::addColumn<int>("batches");
    QTest::newRow("plain shell") << false << 1;
    // The command's end raises its output at once; the prompt after it is
    // no output.
    QTest::newRow("with shell integration") << true << 1;
}

void TestTerminalWidget::chunksWithinIntervalGiveOneSignal()
{
    QFETCH(bool, integration);
    QFETCH(int, batches);
    SettingsManager::instance()->setShellIntegration(integration);
    TerminalWidget pane;
    QVERIFY(pane.termWidget());
    waitForPrompt(pane);

    QSignalSpy spy(&pane, &TerminalWidget::outputReceived);
    // Three chunks 100 ms apart, well inside the 300 ms interval.
    pane.sendText(QStringLiteral("printf A; sleep 0.1; printf B; sleep 0.1; printf C\n"));
    QVERIFY(spy.wait(10000));
    QTest::qWait(800); // nothing more may follow
    QCOMPARE(spy.count(), batches);
    const QString text = spy.at(0).at(0).toString();
    QVERIFY2(text.contains(QStringLiteral("ABC")), qPrintable(text));
}

void TestTerminalWidget::twoBurstsGiveTwoSignals()
{
    TerminalWidget pane;
    waitForPrompt(pane);

    QSignalSpy spy(&pane, &TerminalWidget::outputReceived);
    pane.sendText(QStringLiteral("echo first-burst; sleep 1.5; echo second-burst\n"));
    // Without the integration the echo of the typed line carries both words
    // too; the outputs themselves arrive in separate batches.
    const int echoed = pane.hasShellIntegration() ? 0 : 1;
    QTRY_VERIFY_WITH_TIMEOUT(collect(spy).count(QStringLiteral("second-burst")) >= 1 + echoed,
                             15000);
    QVERIFY(spy.count() >= 2);
    const QString last = spy.last().at(0).toString();
    QVERIFY2(!last.contains(QStringLiteral("first-burst\r\n")), qPrintable(last));
}

void TestTerminalWidget::clearDropsBufferedOutput()
{
    SettingsManager::instance()->setDebounceInterval(2500);
    TerminalWidget pane;
    waitForPrompt(pane);
    QSignalSpy spy(&pane, &TerminalWidget::outputReceived);

    // The shell answers within the long interval, and the command has not
    // ended (its end would raise the output), so its output sits in the
    // buffer when clear() comes.
    pane.sendText(QStringLiteral("echo before-clear-$((6*7)); sleep 2\n"));
    QTRY_VERIFY_WITH_TIMEOUT(pane.termWidget()->screenLinesCount() > 0, 5000);
    QTest::qWait(800);
    QVERIFY(spy.isEmpty());
    pane.clear();
    pane.sendText(QStringLiteral("echo after-clear-$((7*6))\n"));
    QTRY_VERIFY_WITH_TIMEOUT(collect(spy).contains(QStringLiteral("after-clear-42")), 15000);
    const QString all = collect(spy);
    QVERIFY2(!all.contains(QStringLiteral("before-clear-42")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("after-clear-42")), qPrintable(all));
}

void TestTerminalWidget::changedIntervalApplies()
{
    TerminalWidget pane;
    waitForPrompt(pane);

    // A long interval: output that pauses for one second is still one batch.
    SettingsManager::instance()->setDebounceInterval(3000);
    QSignalSpy spy(&pane, &TerminalWidget::outputReceived);
    pane.sendText(QStringLiteral("echo one-$((1+1)); sleep 1; echo two-$((1+2))\n"));
    QVERIFY(spy.wait(20000));
    QCOMPARE(spy.count(), 1);
    QVERIFY(spy.at(0).at(0).toString().contains(QStringLiteral("two-3")));
}

void TestTerminalWidget::negativeIntervalStillRaisesOutput()
{
    SettingsManager::instance()->setDebounceInterval(-250);
    TerminalWidget pane;
    waitForPrompt(pane);
    QSignalSpy spy(&pane, &TerminalWidget::outputReceived);
    pane.sendText(QStringLiteral("echo negative-$((2*4))\n"));
    QTRY_VERIFY_WITH_TIMEOUT(collect(spy).contains(QStringLiteral("negative-8")), 15000);
}

void TestTerminalWidget::exitBringsANewShell()
{
    TerminalWidget pane;
    waitForPrompt(pane);
    const int firstPid = pane.termWidget()->getShellPID();
    QVERIFY(firstPid > 0);

    QTest::qWait(2100); // a shell that lived this long is restarted at once
    QSignalSpy spy(&pane, &TerminalWidget::outputReceived);
    pane.sendText(QStringLiteral("exit\n"));
    QTRY_VERIFY_WITH_TIMEOUT(pane.termWidget()->getShellPID() > 0
                                 && pane.termWidget()->getShellPID() != firstPid,
                             15000);
    spy.clear();
    pane.sendText(QStringLiteral("echo alive-$((3*3))\n"));
    QTRY_VERIFY_WITH_TIMEOUT(collect(spy).contains(QStringLiteral("alive-9")), 15000);
}

void TestTerminalWidget::shellThatDiesAtOnceBacksOff()
{
    // The pane starts $SHELL; this one ends at once while the flag file
    // exists (a broken start-up file), and is a working shell otherwise.
    QTemporaryDir dir;
    const QString flag = dir.filePath(QStringLiteral("broken"));
    const QString script = dir.filePath(QStringLiteral("shell.sh"));
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\n[ -e '%1' ] && exit 1\nexec /bin/sh\n").arg(flag).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile(flag).open(QIODevice::WriteOnly);

    const QByteArray savedShell = qgetenv("SHELL");
    qputenv("SHELL", QFile::encodeName(script));
    TerminalWidget pane;
    qputenv("SHELL", savedShell);
    QVERIFY(pane.termWidget());

    QSignalSpy finished(pane.termWidget(), &QTermWidget::finished);
    QTest::qWait(3000);
    // Without a back-off this would be hundreds of restarts a second.
    QVERIFY2(finished.count() >= 2 && finished.count() <= 8,
             qPrintable(QString::number(finished.count())));

    // Once the shell can start again, the pane brings one up and it answers.
    QFile::remove(flag);
    QSignalSpy spy(&pane, &TerminalWidget::outputReceived);
    QTRY_VERIFY_WITH_TIMEOUT(pane.termWidget()->getShellPID() > 0 && !spy.isEmpty(), 20000);
    pane.sendText(QStringLiteral("echo back-$((5*5))\n"));
    QTRY_VERIFY_WITH_TIMEOUT(collect(spy).contains(QStringLiteral("back-25")), 15000);
}

void TestTerminalWidget::endlessOutputIsRaisedInBoundedBatches()
{
    TerminalWidget pane;
    waitForPrompt(pane);

    int batches = 0;
    int largest = 0;
    qint64 total = 0;
    connect(&pane, &TerminalWidget::outputReceived, this, [&](const QString &text) {
        ++batches;
        largest = std::max(largest, int(text.size()));
        total += text.size();
    });
    // `yes` never pauses for a whole interval: the cap must flush on its own.
    pane.sendText(QStringLiteral("timeout 4 yes quillon-endless-output-line\n"));
    QTRY_VERIFY_WITH_TIMEOUT(batches >= 3, 30000);
    pane.sendText(QStringLiteral("\x03"));
    QVERIFY(largest <= TerminalWidget::MaxBufferedOutput * 2);
    QVERIFY(total >= TerminalWidget::MaxBufferedOutput);
}

void TestTerminalWidget::outputThatNeverPausesIsRaisedAtLineBreaks_data()
{
    QTest::addColumn<bool>("integration");
    QTest::newRow("plain shell") << false;
    QTest::newRow("with shell integration") << true;
}

// A line every 0.1 s is never quiet for the 300 ms interval; its batches
// still come about every MaxBatchWaitMs, each ending at a line break.
void TestTerminalWidget::outputThatNeverPausesIsRaisedAtLineBreaks()
{
    QFETCH(bool, integration);
    SettingsManager::instance()->setShellIntegration(integration);
    TerminalWidget pane;
    waitForPrompt(pane);
    QStringList batches;
    connect(&pane, &TerminalWidget::outputReceived, this,
            [&batches](const QString &text) { batches << text; });
    pane.sendText(QStringLiteral("for i in $(seq 60); do echo tick-$i; sleep 0.1; done; "
                                 "echo ticks-done-$((6*7))\n"));
    // The loop's own lines, not the echo of the typed one.
    const QRegularExpression tick(QStringLiteral("(^|\\n)tick-\\d+\\r?\\n"));
    const auto ticking = [&] {
        QStringList raised;
        for (const QString &batch : qAsConst(batches)) {
            if (batch.contains(tick) && !batch.contains(QLatin1String("ticks-done-42")))
                raised << batch;
        }
        return raised;
    };
    // Two batches while the loop still prints, well before its end.
    QTRY_VERIFY_WITH_TIMEOUT(ticking().size() >= 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(batches.join(QString()).contains(QLatin1String("ticks-done-42")),
                             30000);
    const QStringList raised = ticking();
    for (const QString &batch : raised)
        QVERIFY2(batch.endsWith(QLatin1Char('\n')), qPrintable(batch));
}

void TestTerminalWidget::titleChangeIsForwarded()
{
    TerminalWidget pane;
    waitForPrompt(pane);
    QSignalSpy spy(&pane, &TerminalWidget::titleChanged);
    pane.sendText(QStringLiteral("printf '\\033]0;quillon-title\\007'\n"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !spy.isEmpty() && spy.last().at(0).toString() == QStringLiteral("quillon-title"), 15000);
    // An empty title is still a change, reported as empty: the emulator
    // names it "QTermWidget", which a program may also set on purpose.
    const int before = spy.count();
    pane.sendText(QStringLiteral("printf '\\033]0;\\007'\n"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() > before, 15000);
    QCOMPARE(pane.termWidget()->title(), QStringLiteral("QTermWidget"));
    QCOMPARE(spy.last().at(0).toString(), QString());
    pane.sendText(QStringLiteral("printf '\\033]2;QTermWidget\\007'\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!spy.last().at(0).toString().isEmpty(), 15000);
    QCOMPARE(spy.last().at(0).toString(), QStringLiteral("QTermWidget"));
}

void TestTerminalWidget::currentDirectoryFollowsTheShell()
{
    TerminalWidget pane;
    waitForPrompt(pane);
    pane.sendText(QStringLiteral("cd /tmp\n"));
    QTRY_COMPARE_WITH_TIMEOUT(pane.getCurrentDirectory(), QStringLiteral("/tmp"), 15000);
}

void TestTerminalWidget::clipboardCopyIsNotShownAsText()
{
    // An OSC 52 copy of 400,000 base64 characters, written in the pieces ssh
    // delivers: the emulator takes it whole and shows nothing of it.
    QTemporaryDir dir;
    QFile copy(dir.filePath(QStringLiteral("copy.bin")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write("\x1b]52;c;" + QByteArray(300000, 'q').toBase64() + "\x07");
    copy.close();

    TerminalWidget pane;
    waitForPrompt(pane);
    QString seen;
    connect(pane.termWidget(), &QTermWidget::receivedData, this,
            [&seen](const QString &text) { seen += text; });
    // Paced like a network connection, so that the terminal never fills.
    pane.sendText(
        QStringLiteral(
            "while IFS= read -r -N 1448 piece || [ -n \"$piece\" ]; do printf '%s' \"$piece\"; "
            "sleep 0.002; done < '%1'; echo copy-done-$((2+3))\n")
            .arg(copy.fileName()));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("copy-done-5")), 30000);
    QString shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown = shownText(pane)).contains(QStringLiteral("copy-done-5")),
                             15000);
    QVERIFY2(!shown.contains(QStringLiteral("cXFxcXFx")), qPrintable(shown.right(2000)));
}

void TestTerminalWidget::interruptedStringsAreEndedOnceOutputIsQuiet()
{
    // Every line opens a title and cancels it, amid three-byte characters
    // that the terminal's writes split anywhere.
    TerminalWidget pane;
    // As in a UTF-8 locale, whatever the test runs in.
    pane.termWidget()->setTextCodec(QTextCodec::codecForName("UTF-8"));
    waitForPrompt(pane);
    char device[256];
    QCOMPARE(ttyname_r(pane.termWidget()->getPtySlaveFd(), device, sizeof device), 0);
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watcher >= 0);
    QVERIFY(inotify_add_watch(watcher, device, IN_OPEN) >= 0);
    const auto opens = [watcher] {
        static int count = 0;
        alignas(inotify_event) char events[4096];
        ssize_t n;
        while ((n = read(watcher, events, sizeof events)) > 0) {
            for (ssize_t i = 0; i < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + i);
                count += (event->mask & IN_OPEN) ? 1 : 0;
                i += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    };

    QString seen;
    connect(pane.termWidget(), &QTermWidget::receivedData, this,
            [&seen](const QString &text) { seen += text; });
    pane.sendText(
        QStringLiteral("yes $'\\e]0;x\\x18%1' | head -n 30000; echo flood-done-$((4+4))\n")
            .arg(QString(40, QChar(0x20ac))));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("flood-done-8")), 60000);

    // Once output pauses, one terminator ends the string, and the pane shows
    // output again.
    QTRY_VERIFY_WITH_TIMEOUT(seen.lastIndexOf(QStringLiteral("\x1b\\"))
                                 > seen.indexOf(QStringLiteral("flood-done-8")),
                             10000);
    pane.sendText(QStringLiteral("echo shown-$((5+5))\n"));
    QString shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown = shownText(pane)).contains(QStringLiteral("shown-10")), 15000);
    // Nothing was written into the program's output while it flowed: no
    // character of it was split.
    QCOMPARE(shown.count(QChar(QChar::ReplacementCharacter)), 0);
    QVERIFY2(opens() <= 2, qPrintable(QString::number(opens())));
    close(watcher);
}

void TestTerminalWidget::restartEndsAnOpenString()
{
    TerminalWidget pane;
    waitForPrompt(pane);
    const int firstPid = pane.termWidget()->getShellPID();
    QTest::qWait(2100); // a shell that lived this long is restarted at once
    pane.sendText(QStringLiteral("printf '\\033]0;x'; exit\n"));
    QTRY_VERIFY_WITH_TIMEOUT(pane.termWidget()->getShellPID() > 0
                                 && pane.termWidget()->getShellPID() != firstPid,
                             15000);
    pane.sendText(QStringLiteral("echo visible-$((3*3))\n"));
    QTRY_VERIFY_WITH_TIMEOUT(shownText(pane).contains(QStringLiteral("visible-9")), 15000);
}

void TestTerminalWidget::lineLongerThanTheCapIsOneBatch()
{
    TerminalWidget pane;
    waitForPrompt(pane);
    QSignalSpy spy(&pane, &TerminalWidget::outputReceived);
    // A line a little longer than the cap, written in two pieces that part
    // inside its last word.
    pane.sendText(QStringLiteral("x=$(head -c 262140 /dev/zero | tr '\\0' x); "
                                 "printf '%sSegmenta' \"$x\"; printf 'tion fault\\n'\n"));
    const QString line = QString(262140, QLatin1Char('x')) + QStringLiteral("Segmentation fault");
    QTRY_VERIFY_WITH_TIMEOUT(collect(spy).contains(line), 30000);
    bool whole = false;
    for (const auto &args : qAsConst(spy))
        whole = whole || args.at(0).toString().contains(line);
    QVERIFY(whole);
}

QUILLON_TEST_MAIN(TestTerminalWidget)
#include "tst_terminalwidget.moc"
