/*
 * Types command lines into TerminalWidget panes that run bash and zsh, and checks what the panes
 * report back through signals and getters. Each test sets up its start-up files or settings first,
 * builds a pane with makePane(), polls until the state it needs is there, then sends text and
 * waits for signals. The expected outputs often hold the result of shell arithmetic, so the echo
 * of the typed line cannot be mistaken for the output. SHELL and the shell integration setting are
 * shared by the whole process, so cleanup() puts both back after each test.
 */
#include "terminal/terminalwidget.h"

#include "core/settingsmanager.h"
#include "testenvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>

#include <qtermwidget.h>

#include <memory>

namespace {

// Anything of a mark that could show: the sequences' own words.
const QStringList MarkTraces{QStringLiteral("133;"), QStringLiteral("6973;"),
                             QStringLiteral("quillon="), QStringLiteral("file://")};

// Reads the text back from the emulator's history, through a buffer in memory. This is what the
// emulator kept after it had interpreted the stream, so a sequence it swallowed is absent here
// even though the shell sent it.
QString shownText(TerminalWidget &pane)
{
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    pane.termWidget()->saveHistory(&buffer);
    return QString::fromUtf8(text);
}

// Returns the first trace found, so that a failing check can name it; an empty result means that
// none is there.
QString traceIn(const QString &text)
{
    for (const QString &trace : MarkTraces) {
        if (text.contains(trace))
            return trace;
    }
    return QString();
}

// A start-up file in the test's home for the life of the object.
class StartupFile
{
public:
    // An empty text writes no file. Otherwise an existing file of this name is overwritten, and
    // the destructor deletes whatever has the name, so the home directory has to be the test's
    // own.
    StartupFile(const QString &name, const QString &text)
        : path(QDir::home().filePath(name))
    {
        if (text.isEmpty())
            return;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }
    ~StartupFile() { QFile::remove(path); }
    // A copy would remove the file as soon as the first of the two went away, while a shell might
    // still have to read it.
    StartupFile(const StartupFile &) = delete;
    StartupFile &operator=(const StartupFile &) = delete;

private:
    QString path;
};

} // namespace

// Real bash and zsh on real pseudo-terminals, started with the shell
// integration: the pane learns each command, its exit status and the
// directory from the marks, which show nowhere.
class TestShellIntegrationPane : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandsAreFollowed_data();
    void commandsAreFollowed();
    void userPromptKeepsWorking_data();
    void userPromptKeepsWorking();
    void restartForgetsTheCommand_data();
    void restartForgetsTheCommand();
    void settingOffStartsTheShellAsBefore_data();
    void settingOffStartsTheShellAsBefore();

private:
    // A pane running the given shell, once its first prompt is there.
    std::unique_ptr<TerminalWidget> makePane(const QString &shell);

    // The value SHELL had before the test. makePane() puts it back once the pane is built, and
    // cleanup() does so again when a test is over.
    QByteArray savedShell;
};

void TestShellIntegrationPane::init()
{
    savedShell = qgetenv("SHELL");
    SettingsManager::instance()->setDebounceInterval(200);
}

// Runs after a failed or skipped test too, so a test that turned the integration off cannot change
// the start of the next one's shell.
void TestShellIntegrationPane::cleanup()
{
    qputenv("SHELL", savedShell);
    SettingsManager::instance()->setShellIntegration(true);
}

// SHELL names the wanted shell only while the pane is being constructed, so that nothing started
// later in this process inherits it. The function does not wait for a prompt; callers that need
// the integration poll hasShellIntegration() themselves.
std::unique_ptr<TerminalWidget> TestShellIntegrationPane::makePane(const QString &shell)
{
    qputenv("SHELL", QFile::encodeName(shell));
    auto pane = std::make_unique<TerminalWidget>();
    qputenv("SHELL", savedShell);
    return pane;
}

void TestShellIntegrationPane::commandsAreFollowed_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("directory");

    // The directory is compared as an exact string. Without the canonical form, a temporary path
    // with a symbolic link in it could be reported in another spelling than the one typed.
    const QString tmp = QDir(QDir::tempPath()).canonicalPath();
    for (const char *shell : {"bash", "zsh"}) {
        const QString name = QString::fromLatin1(shell);
        // The typed line contains "$((6*7))" and only its output contains "quillon-42", so the
        // echo of the line cannot satisfy the check.
        QTest::newRow(qPrintable(name + ": success"))
            << name << "echo quillon-$((6*7))" << 0 << "quillon-42" << QString();
        QTest::newRow(qPrintable(name + ": failure after cd"))
            << name << QStringLiteral("cd %1 && ls ./quillon-no-such-file").arg(tmp) << 2
            << "No such file" << tmp;
        // The parentheses run exit in a subshell: the status becomes 7 and the interactive shell
        // lives on.
        QTest::newRow(qPrintable(name + ": status of a subshell"))
            << name << "(exit 7)" << 7 << QString() << QString();
        // Only the end of a long output comes with the command's end.
        QTest::newRow(qPrintable(name + ": long output"))
            << name << "head -c 300000 /dev/zero | tr '\\0' y; echo tail-end" << 0 << "ytail-end"
            << QString();
        // The started and finished events are compared with the whole line, so the quotes, the
        // semicolon, the two blanks and the non-ASCII letters must all come back from the shell
        // unchanged.
        QTest::newRow(qPrintable(name + ": line with quotes and UTF-8"))
            << name << QString::fromUtf8("printf '%s\\n' \"é ; ü\" 'a  b'") << 0 << "a  b"
            << QString();
    }
}

void TestShellIntegrationPane::commandsAreFollowed()
{
    QFETCH(QString, shell);
    QFETCH(QString, command);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, directory);

    const QString program = QStandardPaths::findExecutable(shell);
    if (program.isEmpty())
        QSKIP("the shell is not installed");
    const auto pane = makePane(program);
    QVERIFY(pane->termWidget());
    // The shell starts in a process of its own, so its readiness has to be polled. A line typed
    // before this point might not be followed.
    QTRY_VERIFY_WITH_TIMEOUT(pane->hasShellIntegration(), 20000);
    QVERIFY(pane->runningCommand().isEmpty());

    // The order in which the signals come, and what the batches held when
    // the command's end was raised.
    QStringList events;
    QString batches;
    QString batchesAtEnd;
    connect(pane.get(), &TerminalWidget::outputReceived, this,
            [&](const QString &text) { batches += text; });
    connect(pane.get(), &TerminalWidget::commandStarted, this,
            [&](const QString &line) { events << QStringLiteral("started ") + line; });
    QString finishedOutput;
    connect(pane.get(), &TerminalWidget::commandFinished, this,
            [&](const QString &line, int exitStatus, const QString &text) {
                events << QStringLiteral("finished %1 %2").arg(exitStatus).arg(line);
                finishedOutput = text;
                // The copy is taken inside the handler. Looking at the batches after the wait
                // would also accept output that arrived later than the command's end.
                batchesAtEnd = batches;
            });
    QSignalSpy directories(pane.get(), &TerminalWidget::directoryChanged);

    // The line goes to the terminal as the emulator's own codec has it.
    pane->termWidget()->setTextCodec(QTextCodec::codecForName("UTF-8"));
    pane->sendText(command + QLatin1Char('\n'));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 20000);
    QCOMPARE(events.at(0), QStringLiteral("started ") + command);
    QCOMPARE(events.at(1), QStringLiteral("finished %1 %2").arg(status).arg(command));
    QVERIFY2(finishedOutput.contains(output), qPrintable(finishedOutput));
    // For the long output row this limit and the check above work together: the text is cut to the
    // maximum, yet "ytail-end", its very last part, must still be in it.
    QVERIFY(finishedOutput.size() <= TerminalWidget::MaxCommandOutput);
    // The command's output was raised before its end.
    QVERIFY2(batchesAtEnd.contains(output), qPrintable(batchesAtEnd));
    QVERIFY(pane->runningCommand().isEmpty());
    if (!directory.isEmpty()) {
        QCOMPARE(pane->getCurrentDirectory(), directory);
        QVERIFY(!directories.isEmpty());
        // The last report is the one that counts, as the directory may have been announced earlier
        // as well.
        QCOMPARE(directories.last().at(0).toString(), directory);
    }

    // While a command runs, the pane names it.
    pane->sendText(QStringLiteral("sleep 2\n"));
    // Two seconds leave the polling enough time to catch the command while it runs. Its own start
    // and end then bring the events from two to four.
    QTRY_COMPARE_WITH_TIMEOUT(pane->runningCommand(), QStringLiteral("sleep 2"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 4, 20000);

    // An empty line raises nothing.
    pane->sendText(QStringLiteral("\n"));
    pane->sendText(QStringLiteral("echo after-empty-$((1+1))\n"));
    // Six events are the four from before plus one pair for the echo. Had the empty line raised a
    // start, it would stand at index 4 instead of the echo.
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 6, 20000);
    QCOMPARE(events.at(4), QStringLiteral("started echo after-empty-$((1+1))"));

    // No mark reached the screen or the batches.
    QTRY_VERIFY_WITH_TIMEOUT(shownText(*pane).contains(QStringLiteral("after-empty-2")), 10000);
    const QString shown = shownText(*pane);
    QVERIFY2(traceIn(shown).isEmpty(), qPrintable(traceIn(shown) + QLatin1Char('\n') + shown));
    QVERIFY2(traceIn(batches).isEmpty(), qPrintable(batches));
}

void TestShellIntegrationPane::userPromptKeepsWorking_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("startup");

    // Each prompt shows the status the command ended with, and each start-up
    // file sets the prompt and its hooks in its own way.
    QTest::newRow("bash: PS1 and a PROMPT_COMMAND string")
        << "bash"
        << ".bashrc"
        << "PS1='[$?] mine\\$ '\nPROMPT_COMMAND='echo \"hook saw $?\"'\nHISTCONTROL=ignoreboth\n";
    // Each prompt assigns PS1 again, so anything added to it earlier is lost. In the double quotes
    // "\$?" stays unexpanded, which leaves "[$?] mine\$ " as the value, and the status is filled
    // in when the prompt is drawn.
    QTest::newRow("bash: a PROMPT_COMMAND array that sets PS1 anew")
        << "bash"
        << ".bashrc"
        << "PROMPT_COMMAND=('echo \"hook saw $?\"' 'PS1=\"[\\$?] mine\\\\$ \"')\n";
    // Bash shows PS0 after it has read a command and before it runs it, so the text is expected
    // once for each of the three commands typed below.
    QTest::newRow("bash: a PS0 of the user's") << "bash"
                                               << ".bashrc"
                                               << "PS0='ran-it\\n'\nPS1='[$?] mine\\$ '\n"
                                                  "PROMPT_COMMAND='echo \"hook saw $?\"'\n";
    // Uses both of zsh's ways to hook in: a function added to the precmd_functions array and a
    // plain preexec function, which gets the typed line as its first argument.
    QTest::newRow("zsh: PS1 and precmd functions")
        << "zsh"
        << ".zshrc"
        << "PS1='[%?] mine%# '\nhook() { print -r \"hook saw $?\" }\nprecmd_functions+=(hook)\n"
           "preexec() { print -r \"about to run $1\" }\n";
    // The status is printed before PS1 is assigned, since the assignment would itself set $? to 0.
    QTest::newRow("zsh: a theme that sets PS1 anew in precmd")
        << "zsh"
        << ".zshrc"
        << "precmd() { print -r \"hook saw $?\"; PS1='[%?] mine%# ' }\n";
}

void TestShellIntegrationPane::userPromptKeepsWorking()
{
    QFETCH(QString, shell);
    QFETCH(QString, file);
    QFETCH(QString, startup);

    const QString program = QStandardPaths::findExecutable(shell);
    if (program.isEmpty())
        QSKIP("the shell is not installed");
    // The file must exist before the shell starts and reads it. Being declared before the pane, it
    // is also removed only after the pane has been destroyed.
    const StartupFile startupFile(file, startup);
    const auto pane = makePane(program);
    QVERIFY(pane->termWidget());
    QTRY_VERIFY_WITH_TIMEOUT(pane->hasShellIntegration(), 20000);
    QSignalSpy finished(pane.get(), &TerminalWidget::commandFinished);

    pane->sendText(QStringLiteral("(exit 3)\n"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(finished.at(0).at(1).toInt(), 3);
    pane->sendText(QStringLiteral("echo second-$((2+2))\n"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    QCOMPARE(finished.at(1).at(0).toString(), QStringLiteral("echo second-$((2+2))"));

    // The user's hook and prompt saw the real status, and nothing of the
    // integration is in the history.
    pane->sendText(QStringLiteral("history\n"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 20000);
    QString shown;
    // The assignment within the condition keeps the text of the poll that succeeded, so the checks
    // below look at the same text that ended the wait.
    QTRY_VERIFY_WITH_TIMEOUT((shown = shownText(*pane)).contains(QStringLiteral("[0] mine")),
                             10000);
    // (zsh leaves the blanks of its partial-line mark after the hook's line.)
    static const QRegularExpression failed(QStringLiteral("hook saw 3 *\n\\[3\\] mine"));
    // The hook's line must be followed directly by a prompt with the same number: "hook saw 3" by
    // "[3] mine" after "(exit 3)", and 0 by 0 after a success. If either had seen the status of
    // some other command, the pair would not match.
    static const QRegularExpression succeeded(QStringLiteral("hook saw 0 *\n\\[0\\] mine"));
    QVERIFY2(shown.contains(failed), qPrintable(shown));
    QVERIFY2(shown.contains(succeeded), qPrintable(shown));
    // The output of history is part of the shown text, so a helper's name that was recorded there
    // is found as well as one printed on the screen.
    QVERIFY2(!shown.contains(QStringLiteral("__quillon")), qPrintable(shown));
    if (startup.contains(QLatin1String("PS0")))
        QCOMPARE(shown.count(QStringLiteral("ran-it")), 3);
    if (startup.contains(QLatin1String("preexec")))
        QVERIFY2(shown.contains(QStringLiteral("about to run (exit 3)")), qPrintable(shown));
    QVERIFY2(traceIn(shown).isEmpty(), qPrintable(shown));
}

void TestShellIntegrationPane::restartForgetsTheCommand_data()
{
    QTest::addColumn<QString>("shell");
    QTest::newRow("bash") << "bash";
    QTest::newRow("zsh") << "zsh";
}

void TestShellIntegrationPane::restartForgetsTheCommand()
{
    QFETCH(QString, shell);
    const QString program = QStandardPaths::findExecutable(shell);
    if (program.isEmpty())
        QSKIP("the shell is not installed");
    const auto pane = makePane(program);
    QVERIFY(pane->termWidget());
    QTRY_VERIFY_WITH_TIMEOUT(pane->hasShellIntegration(), 20000);
    const int firstPid = pane->termWidget()->getShellPID();
    QSignalSpy finished(pane.get(), &TerminalWidget::commandFinished);
    // Moves to a directory that the next shell is not expected to start in, so that a directory
    // left over from the old shell can be told apart below.
    pane->sendText(QStringLiteral("cd /\n"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(pane->getCurrentDirectory(), QStringLiteral("/"));

    // The command takes the shell's place, so no end mark ever comes; the
    // next shell starts without the integration (the setting is read at
    // every start), so nothing of the old shell's marks may linger.
    SettingsManager::instance()->setShellIntegration(false);
    pane->sendText(QStringLiteral("exec sleep 1\n"));
    QTRY_COMPARE_WITH_TIMEOUT(pane->runningCommand(), QStringLiteral("exec sleep 1"), 20000);
    // exec keeps the process ID, so a different one means that sleep has ended and the pane has
    // started a new shell. The second condition excludes a moment at which no valid ID is
    // reported.
    QTRY_VERIFY_WITH_TIMEOUT(pane->termWidget()->getShellPID() != firstPid
                                 && pane->termWidget()->getShellPID() > 0,
                             20000);
    QVERIFY(pane->runningCommand().isEmpty());
    QVERIFY(!pane->hasShellIntegration());
    // Without marks the pane is expected to answer with the emulator's own working directory, not
    // with the "/" that the old shell reported.
    QCOMPARE(pane->getCurrentDirectory(), pane->termWidget()->workingDirectory());
    QVERIFY(pane->getCurrentDirectory() != QStringLiteral("/"));
    QSignalSpy batches(pane.get(), &TerminalWidget::outputReceived);
    pane->sendText(QStringLiteral("false; echo plain-$((3+4))\n"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !batches.isEmpty() && batches.last().at(0).toString().contains(QStringLiteral("plain-7")),
        20000);
    // Only the cd was ever finished: neither the exec nor the line typed into the new shell may
    // add to the count.
    QCOMPARE(finished.count(), 1);
    QVERIFY(!pane->hasShellIntegration());
}

void TestShellIntegrationPane::settingOffStartsTheShellAsBefore_data()
{
    QTest::addColumn<QString>("shell");
    QTest::newRow("bash") << "bash";
    QTest::newRow("zsh") << "zsh";
}

void TestShellIntegrationPane::settingOffStartsTheShellAsBefore()
{
    QFETCH(QString, shell);
    const QString program = QStandardPaths::findExecutable(shell);
    if (program.isEmpty())
        QSKIP("the shell is not installed");
    SettingsManager::instance()->setShellIntegration(false);
    const auto pane = makePane(program);
    QVERIFY(pane->termWidget());
    QString seen;
    // Listens to the emulator itself instead of the pane's outputReceived, so the search for
    // traces below covers the data before the pane has handled it.
    connect(pane->termWidget(), &QTermWidget::receivedData, this,
            [&seen](const QString &text) { seen += text; });
    QSignalSpy started(pane.get(), &TerminalWidget::commandStarted);

    // The shell's own command line and environment, as it was started.
    pane->sendText(QStringLiteral("tr '\\0' ' ' < /proc/$$/cmdline; echo; "
                                  "echo \"zdotdir=${ZDOTDIR-unset} $((40+2))\"\n"));
    // "${ZDOTDIR-unset}" gives "unset" only if the variable does not exist at all. The echo of the
    // typed line has "unset}" followed by the sum, so "unset 42" can only be output.
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("unset 42")), 20000);
    // The arguments in cmdline end in a NUL, which tr turns into a blank. A shell started without
    // options therefore prints its path, one blank and the end of the line; an option would stand
    // between the blank and the line end.
    const QRegularExpression plainStart(
        QStringLiteral("[\r\n]") + QRegularExpression::escape(program) + QStringLiteral(" \r\n"));
    // Percent-encoding makes the control characters visible if the check fails.
    QVERIFY2(seen.contains(plainStart), qPrintable(seen.toUtf8().toPercentEncoding(" /$")));
    QVERIFY2(traceIn(seen).isEmpty(), qPrintable(seen));
    QVERIFY(!pane->hasShellIntegration());
    QVERIFY(started.isEmpty());
}

// The test class is declared in a .cpp file, so the code that moc generates for it has to be
// included below for the class to link.
QUILLON_TEST_MAIN(TestShellIntegrationPane)
#include "tst_shellintegrationpane.moc"
