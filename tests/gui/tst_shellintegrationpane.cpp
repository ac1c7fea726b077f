/*
 * Drives real shells in terminal panes and checks what the pane reports about each command: its
 * line, exit status, output and directory. Data-driven tests prepare start-up files and
 * environment first, then create a pane, send it lines as if typed, and poll until the expected
 * signal, prompt or text arrives, since shell and pane run asynchronously. Small helpers read the
 * pane's text back for prompts and for traces of marks, and scope objects put environment and
 * files back. The comparison test runs one configuration twice, with the integration off and on,
 * and requires that prompt, hooks, history and titles agree. A shell that is not installed skips
 * its rows.
 */
#include "terminal/terminalwidget.h"

#include "core/settingsmanager.h"
#include "detect/terminaltext.h"
#include "shell/shellintegration.h"
#include "testenvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>

#include <qtermwidget.h>

#include <initializer_list>
#include <memory>
#include <utility>

namespace {

// Anything of a mark that could show: the sequences' own words.
const QStringList MarkTraces{QStringLiteral("133;"), QStringLiteral("6973;"),
                             QStringLiteral("quillon="), QStringLiteral("file://")};

// Has the emulator write its history into a memory buffer, so callers search the text as the
// terminal laid it out and not the raw stream with its escape sequences. Each call takes a new
// snapshot, which is why the polling macros can call it again and again.
QString shownText(TerminalWidget &pane)
{
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    pane.termWidget()->saveHistory(&buffer);
    return QString::fromUtf8(text);
}

// Returns the first entry of MarkTraces that occurs, in the order of that list and not by position
// in the text. An empty result means that no trace was found, so callers test it with isEmpty()
// and print it on failure.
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
    // The file object is local, so it is closed and flushed when the constructor ends, and a shell
    // started afterwards reads the whole text. The path is worked out once and kept, so the
    // destructor removes the same file even if HOME changes in between.
    StartupFile(const QString &name, const QString &text)
        : path(QDir::home().filePath(name))
    {
        // With an empty text no file is written; the destructor's remove then simply finds nothing
        // to delete.
        if (text.isEmpty())
            return;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }
    ~StartupFile() { QFile::remove(path); }
    // A copy would remove the file when it dies, while the other object still counts on it being
    // there.
    StartupFile(const StartupFile &) = delete;
    StartupFile &operator=(const StartupFile &) = delete;

private:
    QString path;
};

using Files = QMap<QString, QString>;

// Sets environment variables for the life of the object (a null value
// removes one) and gives the old values back.
class EnvironmentOverride
{
public:
    // Notes the old state of each variable before changing it. A name should be listed once: with
    // X=a and X=b, the second note would hold "a", and the destructor, going through the notes in
    // the same order, would leave X at "a".
    EnvironmentOverride(std::initializer_list<std::pair<const char *, QString>> values)
    {
        for (const auto &value : values) {
            // Whether the variable was set is kept apart from its value, because qgetenv returns
            // an empty array both for an unset variable and for one set to nothing.
            saved.append(
                {value.first, qgetenv(value.first), qEnvironmentVariableIsSet(value.first)});
            // isNull() and not isEmpty(): QString() removes the variable, while an empty string
            // that is not null sets it to an empty value.
            if (value.second.isNull())
                qunsetenv(value.first);
            else
                qputenv(value.first, QFile::encodeName(value.second));
        }
    }
    ~EnvironmentOverride()
    {
        for (const Saved &value : saved) {
            if (value.set)
                qputenv(value.name, value.value);
            else
                qunsetenv(value.name);
        }
    }
    // A copy would put the old values back twice, the first time while the other object's override
    // should still hold.
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    struct Saved
    {
        // Only the pointer is kept, so the name has to outlive the object; the callers here pass
        // string literals.
        const char *name;
        QByteArray value;
        bool set;
    };
    QVector<Saved> saved;
};

// Every prompt of the configurations holds this word, and no command does.
const QString PromptWord = QStringLiteral("mine");

// Counts the word over the whole history, so the number grows by one with each prompt drawn.
// runConfiguration() uses it to tell when a command is done, with or without the integration,
// which works only as long as the commands and their output stay clear of the word.
int promptCount(TerminalWidget &pane)
{
    return shownText(pane).count(PromptWord);
}

// Searches from the last line upwards and trims the hit: a final prompt "[0] mine$ " gives "[0]
// mine$". Without a prompt the result is empty, which configurationsBehaveAsWithout() rejects.
QString lastPrompt(TerminalWidget &pane)
{
    const QStringList lines = shownText(pane).split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->contains(PromptWord))
            return it->trimmed();
    }
    return QString();
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The titles that output sets (OSC 0 and 2) in order, each repeat of the one
// before left out. The emulator passes a title on only after a short pause,
// and of a quick run only the last: its signals depend on the machine's
// speed, the output does not.
QStringList titlesSet(const QString &output)
{
    // Matches ESC ] 0 ; or ESC ] 2 ; and takes the text up to BEL or ESC backslash, the two ends
    // an OSC sequence may have. The captured text can hold neither BEL nor ESC, so a match cannot
    // run on into the next sequence.
    static const QRegularExpression title(
        QStringLiteral("\x1b\\][02];([^\x07\x1b]*)(?:\x07|\x1b\\\\)"));
    QStringList titles;
    for (auto it = title.globalMatch(output); it.hasNext();) {
        // The output comes as bytes, one character each.
        const QString text = QString::fromUtf8(it.next().captured(1).toLatin1());
        // Only neighbours are merged: the titles a, a, b, a give a, b, a, so going back to an
        // earlier title still counts.
        if (titles.isEmpty() || titles.last() != text)
            titles << text;
    }
    return titles;
}

// What one run of a configuration showed and left.
struct Run
{
    // The last prompt on the screen, trimmed; its "[status]" part tells which exit status the
    // user's prompt saw.
    QString prompt;
    // What the user's hooks wrote to hooks.log in the home, in the order they ran.
    QString hooks;
    // The shell's history file without the time lines of fish, which would differ between two
    // runs.
    QString history;
    QStringList titles;
    // One entry for each commandFinished signal, as the status, a blank and the line, such as "3
    // false | true | (exit 3)".
    QStringList finished;
    // The reasons given by integrationUnavailable; stays empty as long as the integration works or
    // is switched off.
    QStringList unavailable;
    // Prompt-start marks counted in the raw data, to be held against the number of prompts seen on
    // the screen.
    int promptMarks = 0;
    int prompts = 0;
    QString shown;
};

} // namespace

// Registers the map type with Qt's meta-type system, which addColumn<Files> and QFETCH go through
// to carry a value from a data function to its test.
Q_DECLARE_METATYPE(Files)

// Real bash, zsh and fish on real pseudo-terminals, started with the shell
// integration: the pane learns each command, its exit status and the
// directory from the marks, which show nowhere; the user's configuration
// behaves as it does without the integration.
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
    void configurationsBehaveAsWithout_data();
    void configurationsBehaveAsWithout();
    void lineEditorStateIsReported_data();
    void lineEditorStateIsReported();
    void tokenStaysInTheShell_data();
    void tokenStaysInTheShell();
    void batchesNameTheCommandThatPrintedThem_data();
    void batchesNameTheCommandThatPrintedThem();

private:
    // A pane running the given shell, once its first prompt is there.
    std::unique_ptr<TerminalWidget> makePane(const QString &shell);
    // Runs the commands one after the other in a pane whose home holds the
    // files, each awaited by its next prompt.
    Run runConfiguration(const QString &program, const Files &files, const QStringList &commands,
                         const QString &historyFile, bool integration);

    // The value of SHELL as init() found it; makePane() and cleanup() both put it back from here.
    QByteArray savedShell;
};

// Qt Test calls this before each data row, so the saved SHELL is taken anew for every row and not
// once for the whole class.
void TestShellIntegrationPane::init()
{
    savedShell = qgetenv("SHELL");
    SettingsManager::instance()->setDebounceInterval(200);
}

// Called after each data row, failed and skipped ones too. Some tests switch the integration off
// and may return early from a failed check, so turning it on again has to happen here and not at
// their end.
void TestShellIntegrationPane::cleanup()
{
    qputenv("SHELL", savedShell);
    SettingsManager::instance()->setShellIntegration(true);
}

// SHELL names the wanted shell only while the pane is constructed and is put back before
// returning. Files, environment and the integration setting must be in place before the call. The
// shell starts up on its own time, so callers poll the pane's state before they send anything.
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

    // With symbolic links resolved beforehand, the path given to cd is the same whether the
    // shell's logical or physical directory is reported, so the comparison in the test holds for
    // both.
    const QString tmp = QDir(QDir::tempPath()).canonicalPath();
    for (const char *shell : {"bash", "zsh"}) {
        const QString name = QString::fromLatin1(shell);
        // The arithmetic keeps the expected text out of the typed line: "quillon-42" appears only
        // once the shell has evaluated 6*7, so an echo of the input cannot pass for output.
        QTest::newRow(qPrintable(name + ": success"))
            << name << "echo quillon-$((6*7))" << 0 << "quillon-42" << QString();
        // Covers two things in one line: cd succeeds and must be reported as a new directory, then
        // ls fails on the missing file, and its status 2 becomes that of the whole line.
        QTest::newRow(qPrintable(name + ": failure after cd"))
            << name << QStringLiteral("cd %1 && ls ./quillon-no-such-file").arg(tmp) << 2
            << "No such file" << tmp;
        // The command prints nothing, so the output column is empty; the test then leaves out its
        // checks on which batch held the text.
        QTest::newRow(qPrintable(name + ": status of a subshell"))
            << name << "(exit 7)" << 7 << QString() << QString();
        // Only the end of a long output comes with the command's end.
        QTest::newRow(qPrintable(name + ": long output"))
            << name << "head -c 300000 /dev/zero | tr '\\0' y; echo tail-end" << 0 << "ytail-end"
            << QString();
        // The quotes, the semicolon inside them, the double blank and the non-ASCII letters must
        // all come back unchanged in the reported line; splitting the line into words and joining
        // them again would lose the double blank.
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
    // The first prompt comes some time after the pane is created, so this polls for up to 20
    // seconds. Sending the command earlier could have it typed before the integration is active.
    QTRY_VERIFY_WITH_TIMEOUT(pane->hasShellIntegration(), 20000);
    QVERIFY(pane->runningCommand().isEmpty());

    // The order in which the signals come, and what the batches held when
    // the command's end was raised.
    QStringList events;
    QString batches;
    QString batchesAtEnd;
    // The commands that the batches holding the output name.
    QList<CommandContext> printers;
    connect(pane.get(), &TerminalWidget::outputReceived, this,
            [&](const QString &text, const CommandContext &printer) {
                batches += text;
                // Every string contains the empty string, so without the first condition a row
                // with no expected output would collect every batch as a match.
                if (!output.isEmpty() && text.contains(output))
                    printers << printer;
            });
    connect(pane.get(), &TerminalWidget::commandStarted, this,
            [&](const QString &line) { events << QStringLiteral("started ") + line; });
    QString finishedOutput;
    quint64 finishedNumber = 0;
    connect(pane.get(), &TerminalWidget::commandFinished, this,
            [&](const QString &line, int exitStatus, const QString &text, quint64 number) {
                events << QStringLiteral("finished %1 %2").arg(exitStatus).arg(line);
                finishedOutput = text;
                finishedNumber = number;
                // A copy taken at the very moment the end is raised. Output that arrived later
                // would still be added to batches but not to this copy, which is how the order of
                // the two signals gets checked.
                batchesAtEnd = batches;
            });
    QSignalSpy directories(pane.get(), &TerminalWidget::directoryChanged);

    // The line goes to the terminal as the emulator's own codec has it.
    pane->termWidget()->setTextCodec(QTextCodec::codecForName("UTF-8"));
    pane->sendText(command + QLatin1Char('\n'));
    // One command gives exactly two events, its start and its end, so a size of 2 means it has
    // finished.
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 20000);
    QCOMPARE(events.at(0), QStringLiteral("started ") + command);
    QCOMPARE(events.at(1), QStringLiteral("finished %1 %2").arg(status).arg(command));
    QVERIFY2(finishedOutput.contains(output), qPrintable(finishedOutput));
    // The text handed over with the end is limited. The long-output row prints 300000 letters and
    // then "tail-end", so whatever is cut has to come off the front, or the check above would miss
    // "ytail-end".
    QVERIFY(finishedOutput.size() <= TerminalWidget::MaxCommandOutput);
    // The command's output was raised before its end, naming the command;
    // the line typed at the prompt is no output.
    QVERIFY2(batchesAtEnd.contains(output), qPrintable(batchesAtEnd));
    QVERIFY2(!batchesAtEnd.contains(command), qPrintable(batchesAtEnd));
    // A command has a number above zero; output that belongs to no command carries none, as
    // batchesNameTheCommandThatPrintedThem() checks.
    QVERIFY(finishedNumber > 0);
    // Makes sure the loop below has something to look at: with an expected output but no matching
    // batch it would pass without checking anything.
    QVERIFY(output.isEmpty() || !printers.isEmpty());
    for (const CommandContext &printer : qAsConst(printers)) {
        QCOMPARE(printer.source, CommandContext::Source::Command);
        QCOMPARE(printer.line, command);
        QCOMPARE(printer.number, finishedNumber);
    }
    QVERIFY(pane->runningCommand().isEmpty());
    if (!directory.isEmpty()) {
        QCOMPARE(pane->getCurrentDirectory(), directory);
        QVERIFY(!directories.isEmpty());
        QCOMPARE(directories.last().at(0).toString(), directory);
    }

    // While a command runs, the pane names it.
    pane->sendText(QStringLiteral("sleep 2\n"));
    // The two seconds of sleep leave the polling enough time to catch the command while it runs; a
    // quick command could be over before the first look.
    QTRY_COMPARE_WITH_TIMEOUT(pane->runningCommand(), QStringLiteral("sleep 2"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 4, 20000);

    // An empty line raises nothing.
    pane->sendText(QStringLiteral("\n"));
    // Four events have come so far, two for each command. If the empty line raised any, the entry
    // at index 4 would belong to it and not to this echo, and the comparison below would fail.
    pane->sendText(QStringLiteral("echo after-empty-$((1+1))\n"));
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
    // The prompt's $? is escaped inside the hook, so it reaches PS1 unexpanded and is evaluated
    // when the prompt is drawn. Unescaped, it would be fixed while the hook runs and show the
    // status of the echo before it.
    QTest::newRow("bash: a PROMPT_COMMAND array that sets PS1 anew")
        << "bash"
        << ".bashrc"
        << "PROMPT_COMMAND=('echo \"hook saw $?\"' 'PS1=\"[\\$?] mine\\\\$ \"')\n";
    // bash prints PS0 after reading a command and before running it, so the user's text must
    // appear once for each command; the test counts three.
    QTest::newRow("bash: a PS0 of the user's") << "bash"
                                               << ".bashrc"
                                               << "PS0='ran-it\\n'\nPS1='[$?] mine\\$ '\n"
                                                  "PROMPT_COMMAND='echo \"hook saw $?\"'\n";
    QTest::newRow("zsh: PS1 and precmd functions")
        << "zsh"
        << ".zshrc"
        << "PS1='[%?] mine%# '\nhook() { print -r \"hook saw $?\" }\nprecmd_functions+=(hook)\n"
           "preexec() { print -r \"about to run $1\" }\n";
    // The theme replaces PS1 before every prompt, so anything added to PS1 just once would be gone
    // by the next one.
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
    // Created before the pane, because the shell reads it on starting, and declared before it, so
    // that the pane is destroyed first and the file is removed last.
    const StartupFile startupFile(file, startup);
    const auto pane = makePane(program);
    QVERIFY(pane->termWidget());
    QTRY_VERIFY_WITH_TIMEOUT(pane->hasShellIntegration(), 20000);
    QSignalSpy finished(pane.get(), &TerminalWidget::commandFinished);

    // A subshell gives a status other than 0 and 1 without printing anything, so a 3 in the hook's
    // line and in the prompt can only come from this command.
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
    // The assignment inside the condition keeps the snapshot that satisfied the poll, so the
    // checks below work on that same text.
    QTRY_VERIFY_WITH_TIMEOUT((shown = shownText(*pane)).contains(QStringLiteral("[0] mine")),
                             10000);
    // (zsh leaves the blanks of its partial-line mark after the hook's line.)
    static const QRegularExpression failed(QStringLiteral("hook saw 3 *\n\\[3\\] mine"));
    static const QRegularExpression succeeded(QStringLiteral("hook saw 0 *\n\\[0\\] mine"));
    QVERIFY2(shown.contains(failed), qPrintable(shown));
    QVERIFY2(shown.contains(succeeded), qPrintable(shown));
    QVERIFY2(!shown.contains(QStringLiteral("__quillon")), qPrintable(shown));
    // Three commands were sent: the subshell, the echo and history. A lower count would mean the
    // user's PS0 was dropped, a higher one that it was expanded more than once for a command.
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
    // exec keeps the process number, so only a shell started anew by the pane has a different one.
    // That makes the number the sign that the restart has taken place.
    const int firstPid = pane->termWidget()->getShellPID();
    QSignalSpy finished(pane.get(), &TerminalWidget::commandFinished);
    // Moves the pane to a directory the new shell does not start in; otherwise a leftover
    // directory could not be told from a correct one.
    pane->sendText(QStringLiteral("cd /\n"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(pane->getCurrentDirectory(), QStringLiteral("/"));

    // The command takes the shell's place, so no end mark ever comes; the
    // next shell starts without the integration (the setting is read at
    // every start), so nothing of the old shell's marks may linger.
    SettingsManager::instance()->setShellIntegration(false);
    pane->sendText(QStringLiteral("exec sleep 1\n"));
    QTRY_COMPARE_WITH_TIMEOUT(pane->runningCommand(), QStringLiteral("exec sleep 1"), 20000);
    // While sleep runs in the shell's place the number is still the old one. Asking for a value
    // above zero as well rules out the moment between the two shells when there may be no process.
    QTRY_VERIFY_WITH_TIMEOUT(pane->termWidget()->getShellPID() != firstPid
                                 && pane->termWidget()->getShellPID() > 0,
                             20000);
    QVERIFY(pane->runningCommand().isEmpty());
    QVERIFY(!pane->hasShellIntegration());
    // With no marks to tell the directory, the pane has to answer with what the emulator itself
    // knows, and not with the "/" reported by the old shell.
    QCOMPARE(pane->getCurrentDirectory(), pane->termWidget()->workingDirectory());
    QVERIFY(pane->getCurrentDirectory() != QStringLiteral("/"));
    QSignalSpy batches(pane.get(), &TerminalWidget::outputReceived);
    pane->sendText(QStringLiteral("false; echo plain-$((3+4))\n"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !batches.isEmpty() && batches.last().at(0).toString().contains(QStringLiteral("plain-7")),
        20000);
    // Only the cd was ever reported as finished: the exec had no end mark, and the plain shell
    // sends no marks for the line just run.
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
    // Has to come before makePane(), because the setting is read when the shell starts.
    SettingsManager::instance()->setShellIntegration(false);
    const auto pane = makePane(program);
    QVERIFY(pane->termWidget());
    QString seen;
    // Takes the raw data from the emulator and not the pane's batches, so a mark would be seen
    // here even if the pane filtered it out.
    connect(pane->termWidget(), &QTermWidget::receivedData, this,
            [&seen](const QString &text) { seen += text; });
    QSignalSpy started(pane.get(), &TerminalWidget::commandStarted);

    // The shell's own command line and environment, as it was started.
    pane->sendText(QStringLiteral("tr '\\0' ' ' < /proc/$$/cmdline; echo; "
                                  "echo \"zdotdir=${ZDOTDIR-unset} $((40+2))\"\n"));
    // The echoed input holds "${ZDOTDIR-unset} $((40+2))", so "unset 42" can only be the result.
    // It also shows that ZDOTDIR, which tells zsh where its start-up files are, is not set.
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("unset 42")), 20000);
    // The arguments in cmdline each end in a NUL, which tr turns into a blank, so a shell started
    // without arguments gives its path, one blank and the line end. Any argument would stand
    // before the line end and break the match. The path is escaped because it may hold characters
    // special to expressions.
    const QRegularExpression plainStart(
        QStringLiteral("[\r\n]") + QRegularExpression::escape(program) + QStringLiteral(" \r\n"));
    QVERIFY2(seen.contains(plainStart), qPrintable(seen.toUtf8().toPercentEncoding(" /$")));
    QVERIFY2(traceIn(seen).isEmpty(), qPrintable(seen));
    QVERIFY(!pane->hasShellIntegration());
    QVERIFY(started.isEmpty());
}

// Builds a fresh home, starts the pane in it, feeds the commands one by one and collects what can
// be compared. Failures are only recorded, so the caller must check QTest::currentTestFailed()
// before it uses the result. The objects are declared in an order that matters: the pane goes
// first, then the old environment comes back, then the home is deleted.
Run TestShellIntegrationPane::runConfiguration(const QString &program, const Files &files,
                                               const QStringList &commands,
                                               const QString &historyFile, bool integration)
{
    Run run;
    QTemporaryDir home;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = home.filePath(it.key());
        // A key may name a nested path such as ".config/fish/config.fish", whose directories do
        // not exist in the new home yet.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(it.value().toUtf8());
    }
    SettingsManager::instance()->setShellIntegration(integration);
    // fish finds its configuration and history in the home.
    const EnvironmentOverride environment{{"HOME", home.path()},
                                          {"SHELL", program},
                                          {"XDG_CONFIG_HOME", QString()},
                                          {"XDG_DATA_HOME", home.filePath(".local/share")}};
    TerminalWidget pane;
    if (!pane.termWidget())
        return run;
    QString output;
    // Connected right after construction, before events are processed again, so the mark of the
    // first prompt is counted too.
    connect(pane.termWidget(), &QTermWidget::receivedData, this,
            [&run, &output](const QString &raw) {
                run.promptMarks += raw.count(QStringLiteral("133;A;"));
                output += raw;
            });
    QString shownTitle;
    connect(&pane, &TerminalWidget::titleChanged, this,
            [&shownTitle](const QString &title) { shownTitle = title; });
    // The slot takes three of the signal's four arguments, which Qt allows; the command's number
    // is not needed here.
    connect(&pane, &TerminalWidget::commandFinished, this,
            [&run](const QString &line, int status, const QString &) {
                run.finished << QStringLiteral("%1 %2").arg(status).arg(line);
            });
    connect(&pane, &TerminalWidget::integrationUnavailable, this,
            [&run](const QString &reason) { run.unavailable << reason; });

    // The QTRY macros leave the enclosing function with a plain return, which does not compile in
    // one that returns a Run. Inside a lambda they end just the lambda, and the failure stays
    // recorded in Qt Test.
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(promptCount(pane) >= 1, 20000);
    }();
    for (int i = 0; i < commands.size() && !QTest::currentTestFailed(); ++i) {
        pane.sendText(commands.at(i) + QLatin1Char('\n'));
        [&] {
            // One prompt is there before any command and each command adds one: after the first (i
            // = 0) two are expected, after the third (i = 2) four. Counting prompts works for both
            // runs, while the end signals come only with the integration.
            QTRY_VERIFY_WITH_TIMEOUT(promptCount(pane) >= i + 2, 20000);
        }();
    }
    // The pane settles: no command runs at the last prompt (after `exec
    // bash` either, once the pane sees that the shell was replaced).
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(!pane.isCommandRunning(), 20000);
    }();
    // The pane shows the last title set, once the emulator passes it on.
    run.titles = titlesSet(output);
    // A configuration that sets no title has nothing to wait for, and last() must not be called on
    // an empty list.
    if (!run.titles.isEmpty()) {
        [&] {
            QTRY_COMPARE_WITH_TIMEOUT(shownTitle, run.titles.last(), 20000);
        }();
    }
    // Read only after the pane has settled, so the count, the prompt and the text describe the
    // same final screen.
    run.prompts = promptCount(pane);
    run.prompt = lastPrompt(pane);
    run.shown = shownText(pane);
    run.hooks = readFile(home.filePath(QStringLiteral("hooks.log")));
    // fish's history holds the time of each command.
    const QStringList history = readFile(home.filePath(historyFile)).split(QLatin1Char('\n'));
    for (const QString &line : history) {
        if (!line.trimmed().startsWith(QLatin1String("when:")))
            run.history += line + QLatin1Char('\n');
    }
    return run;
}

void TestShellIntegrationPane::configurationsBehaveAsWithout_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("historyFile");
    // With the integration: each command's end as "STATUS LINE" (an unknown
    // line is empty), and why the integration is off, if it is.
    QTest::addColumn<QStringList>("finished");
    QTest::addColumn<QString>("unavailable");

    const QString missing = QStringLiteral("ls /nonexistent-quillon");
    // The parts end with 1, 0 and 3, so a hook that sees the real state logs "precmd 3 1 0 3". Any
    // command run before the hook would replace PIPESTATUS with its own single value and show in
    // the comparison.
    const QString pipeline = QStringLiteral("false | true | (exit 3)");
    const QString bashHistory = QStringLiteral(".bash_history");
    const QString prompt = QStringLiteral("PS1='[$?] mine\\$ '\n");
    const QString hook
        = QStringLiteral("PROMPT_COMMAND='echo \"precmd $? ${PIPESTATUS[*]}\" >>~/hooks.log'\n");
    // history -a appends the new lines to the file at once; without it bash would write them only
    // on exit, after the file has been read.
    const QStringList bashCommands{missing, pipeline, QStringLiteral("history -a")};
    const QStringList bashFinished{"2 " + missing, "3 " + pipeline, "0 history -a"};

    QTest::newRow("bash: a hook that reads $? and PIPESTATUS")
        << "bash" << Files{{".bashrc", prompt + hook}} << bashCommands << bashHistory
        << bashFinished << QString();
    // Under set -u, expanding an unset variable is an error, so handling the missing
    // PROMPT_COMMAND carelessly would print messages or fail at the prompt.
    QTest::newRow("bash: set -u, no PROMPT_COMMAND")
        << "bash" << Files{{".bashrc", "set -u\n" + prompt}} << bashCommands << bashHistory
        << bashFinished << QString();
    // The integration cannot add its entry to a read-only variable, so no command is reported and
    // the reason is given instead; the prompt still has to look as in the plain run.
    QTest::newRow("bash: set -u, a read-only PROMPT_COMMAND without a value")
        << "bash" << Files{{".bashrc", "set -u\n" + prompt + "readonly PROMPT_COMMAND\n"}}
        << bashCommands << bashHistory << QStringList() << "PROMPT_COMMAND is read-only";
    QTest::newRow("bash: a read-only PROMPT_COMMAND")
        << "bash" << Files{{".bashrc", prompt + hook + "readonly PROMPT_COMMAND\n"}} << bashCommands
        << bashHistory << QStringList() << "PROMPT_COMMAND is read-only";
    // With promptvars off bash does not expand variables in PS1, so this prompt leaves out "[$?]",
    // which would show as typed.
    QTest::newRow("bash: promptvars off")
        << "bash" << Files{{".bashrc", "shopt -u promptvars\nPS1='mine\\$ '\n" + hook}}
        << bashCommands << bashHistory << QStringList() << "bash's promptvars option is off";
    // The trap logs every command it sees: none of the integration's.
    QTest::newRow("bash: a DEBUG trap that sets the title")
        << "bash"
        << Files{{".bashrc", prompt
                                 + "trap 'printf \"\\e]0;%s\\a\" \"$BASH_COMMAND\"; "
                                   "echo \"trap $BASH_COMMAND\" >>~/hooks.log' DEBUG\n"}}
        << bashCommands << bashHistory << bashFinished << QString();
    // Installed at the first prompt, in front of the other entries; armed
    // by its last entry, it reports the next command it sees.
    const QString framework = QStringLiteral(
        "__pf_armed=\n"
        "__pf_trap() { [[ $__pf_armed == 1 ]] || return 0; __pf_armed=;"
        " echo \"preexec $BASH_COMMAND\" >>~/hooks.log; }\n"
        "__pf_precmd() { echo \"precmd $? ${PIPESTATUS[*]}\" >>~/hooks.log; }\n"
        "__pf_arm() { __pf_armed=1; }\n"
        "__pf_install() {\n"
        "  trap '__pf_trap' DEBUG\n"
        "  local e; local -a rest=()\n"
        "  for e in \"${PROMPT_COMMAND[@]}\"; do [[ $e == __pf_install ]] || rest+=(\"$e\"); done\n"
        "  PROMPT_COMMAND=(__pf_precmd \"${rest[@]}\" __pf_arm)\n"
        "  __pf_arm\n"
        "}\n"
        "PROMPT_COMMAND+=(__pf_install)\n");
    // __pf_install takes itself out of the array and puts __pf_precmd before and __pf_arm behind
    // what remains. The integration therefore has to work from whatever place its entry ends up
    // in. The trap disarms itself on its first report, so an extra command in between would be
    // logged in place of the user's.
    QTest::newRow("bash: a preexec framework armed by its own PROMPT_COMMAND entry")
        << "bash" << Files{{".bashrc", prompt + framework}} << bashCommands << bashHistory
        << bashFinished << QString();
    // Armed first, by a PROMPT_COMMAND entry typed in front of the others:
    // the integration's entry, now after it, is not what it reports.
    const QString armedFirst = QStringLiteral(
        "__pf_armed=\n"
        "__pf_trap() { [[ $__pf_armed == 1 ]] || return 0; __pf_armed=;"
        " echo \"preexec $BASH_COMMAND\" >>~/hooks.log; }\n"
        "__pf_arm() { __pf_armed=1; }\n"
        "trap '__pf_trap' DEBUG\n"
        "PROMPT_COMMAND=('echo \"precmd $? ${PIPESTATUS[*]}\" >>~/hooks.log' __pf_arm)\n");
    const QString inFront = QStringLiteral("PROMPT_COMMAND=(__pf_arm \"${PROMPT_COMMAND[@]}\")");
    // The reordering is typed as the first command, so it is reported too and heads the list of
    // finished commands; the plain run gets the same line to keep the histories alike.
    QTest::newRow("bash: a preexec framework armed in front of the integration's entry")
        << "bash" << Files{{".bashrc", prompt + armedFirst}}
        << QStringList{inFront, missing, pipeline, "history -a"} << bashHistory
        << QStringList{"0 " + inFront} + bashFinished << QString();
    // The new bash draws its prompts without marks: of four commands only the one before the exec
    // is reported, and the marks stay fewer than the prompts on the screen.
    QTest::newRow("bash: exec bash")
        << "bash" << Files{{".bashrc", prompt + hook}}
        << QStringList{"echo before", "exec bash", missing, "history -a"} << bashHistory
        << QStringList{"0 echo before"} << "the shell was replaced by another program (exec)";
    // Appending to a string turns it into an array whose first element is the old string. The
    // integration has to survive this change of type in the middle of a session.
    QTest::newRow("bash: PROMPT_COMMAND+=(…) on a string")
        << "bash" << Files{{".bashrc", prompt + hook}}
        << QStringList{"PROMPT_COMMAND+=('echo \"second $?\" >>~/hooks.log')", missing,
                       "history -a"}
        << bashHistory
        << QStringList{"0 PROMPT_COMMAND+=('echo \"second $?\" >>~/hooks.log')", "2 " + missing,
                       "0 history -a"}
        << QString();
    // The leading blank keeps the line out of the history under ignoreboth, so its end is reported
    // with the right status 2 but an empty line, and never with the line of the command before.
    QTest::newRow("bash: a line hidden from the history")
        << "bash" << Files{{".bashrc", prompt + hook + "HISTCONTROL=ignoreboth\n"}}
        << QStringList{"echo shown", " " + missing, "history -a"} << bashHistory
        << QStringList{"0 echo shown", "2 ", "0 history -a"} << QString();
    QTest::newRow("bash: vi mode") << "bash" << Files{{".bashrc", prompt + hook + "set -o vi\n"}}
                                   << bashCommands << bashHistory << bashFinished << QString();
    // readline shows them in front of the prompt, after the integration's
    // own marks.
    const QString modeStrings
        = QStringLiteral("set -o vi\nbind 'set show-mode-in-prompt on'\n"
                         "bind 'set vi-ins-mode-string \"\\1\\e[32m\\2(ins)\\1\\e[0m\\2 \"'\n");
    QTest::newRow("bash: vi mode with mode strings of the user's")
        << "bash" << Files{{".bashrc", prompt + hook + modeStrings}} << bashCommands << bashHistory
        << bashFinished << QString();

    // zsh saves history only when HISTFILE and SAVEHIST are set. The hook joins $pipestatus with
    // blanks and so logs the same "precmd 3 1 0 3" as in bash for the pipeline.
    const QString zshrc = QStringLiteral("PS1='[%?] mine%# '\n"
                                         "HISTFILE=~/.zsh_history SAVEHIST=100 HISTSIZE=100\n"
                                         "hook() { echo \"precmd $? $pipestatus\" >>~/hooks.log }\n"
                                         "precmd_functions+=(hook)\n"
                                         "preexec() { echo \"preexec $1\" >>~/hooks.log }\n");
    // fc -W writes the history to HISTFILE at once, as history -a does for bash.
    const QStringList zshCommands{missing, pipeline, QStringLiteral("fc -W")};
    const QStringList zshFinished{"2 " + missing, "3 " + pipeline, "0 fc -W"};
    QTest::newRow("zsh: hooks that read $? and pipestatus")
        << "zsh" << Files{{".zshrc", zshrc}} << zshCommands << ".zsh_history" << zshFinished
        << QString();
    QTest::newRow("zsh: bindkey -v") << "zsh" << Files{{".zshrc", zshrc + "bindkey -v\n"}}
                                     << zshCommands << ".zsh_history" << zshFinished << QString();
    QTest::newRow("zsh: exec zsh")
        << "zsh" << Files{{".zshrc", zshrc}}
        << QStringList{"echo before", "exec zsh", missing, "fc -W"} << ".zsh_history"
        << QStringList{"0 echo before"} << "the shell was replaced by another program (exec)";

    const QString config
        = QStringLiteral("set -g fish_greeting\n"
                         "function fish_prompt; echo -n \"[$status] mine> \"; end\n"
                         "function hook --on-event fish_postexec\n"
                         "    echo \"postexec $status $pipestatus\" >>~/hooks.log\n"
                         "end\n"
                         "function before --on-event fish_preexec\n"
                         "    echo \"preexec $argv\" >>~/hooks.log\n"
                         "end\n");
    // Parentheses mean command substitution in fish, so the pipeline ends with false and not with
    // a subshell: its status is 1 and $pipestatus is "1 0 1".
    const QString fishPipeline = QStringLiteral("false | true | false");
    // Relative to the home; it matches the XDG_DATA_HOME that runConfiguration() sets.
    const QString fishHistory = QStringLiteral(".local/share/fish/fish_history");
    QTest::newRow("fish: hooks that read $status and $pipestatus")
        << "fish" << Files{{".config/fish/config.fish", config}}
        << QStringList{missing, fishPipeline, "history save"} << fishHistory
        << QStringList{"2 " + missing, "1 " + fishPipeline, "0 history save"} << QString();
    QTest::newRow("fish: exec fish")
        << "fish" << Files{{".config/fish/config.fish", config}}
        << QStringList{"echo before", "exec fish", missing, "history save"} << fishHistory
        << QStringList{"0 echo before"} << "the shell was replaced by another program (exec)";
}

void TestShellIntegrationPane::configurationsBehaveAsWithout()
{
    QFETCH(QString, shell);
    QFETCH(Files, files);
    QFETCH(QStringList, commands);
    QFETCH(QString, historyFile);
    QFETCH(QStringList, finished);
    QFETCH(QString, unavailable);

    const QString program = QStandardPaths::findExecutable(shell);
    if (program.isEmpty())
        QSKIP("the shell is not installed");
    // The run without the integration comes first and serves as the expected result, so no row has
    // to spell out what a given version of a shell prints.
    const Run plain = runConfiguration(program, files, commands, historyFile, false);
    if (QTest::currentTestFailed())
        return;
    const Run integrated = runConfiguration(program, files, commands, historyFile, true);
    if (QTest::currentTestFailed())
        return;

    // What the user sees and keeps is the same.
    QCOMPARE(integrated.prompt, plain.prompt);
    QCOMPARE(integrated.hooks, plain.hooks);
    QCOMPARE(integrated.history, plain.history);
    QCOMPARE(integrated.titles, plain.titles);
    QCOMPARE(integrated.prompts, plain.prompts);
    QVERIFY2(traceIn(integrated.shown).isEmpty(), qPrintable(integrated.shown));
    // Two runs that both showed nothing would also be equal; these two checks make sure the shell
    // drew its prompt and saved its history. Each row's last command is the one that saves, and it
    // must appear in the file itself.
    QVERIFY(!plain.prompt.isEmpty());
    QVERIFY(plain.history.contains(commands.last()));

    // What the pane learns: each command once, with its status, or why
    // there is nothing to learn.
    QVERIFY(plain.finished.isEmpty());
    QVERIFY(plain.unavailable.isEmpty());
    QCOMPARE(integrated.finished, finished);
    // At most one reason is expected, and only once: giving the same reason again at a later
    // prompt would fail here.
    QCOMPARE(integrated.unavailable,
             unavailable.isEmpty() ? QStringList() : QStringList{unavailable});
    // One prompt start a prompt, however the hooks were reordered, until
    // the integration went away.
    if (unavailable.isEmpty())
        QCOMPARE(integrated.promptMarks, integrated.prompts);
    else
        QVERIFY(integrated.promptMarks < integrated.prompts);
}

void TestShellIntegrationPane::lineEditorStateIsReported_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<Files>("files");
    QTest::addColumn<bool>("vi");
    // Whether an unfinished line leads to a continuation prompt, which decides if that part of the
    // test runs and how many commands it counts.
    QTest::addColumn<bool>("continuation");

    QTest::newRow("bash: set -o vi") << "bash" << Files{{".bashrc", "set -o vi\n"}} << true << true;
    QTest::newRow("bash: emacs keys") << "bash" << Files() << false << true;
    QTest::newRow("zsh: bindkey -v") << "zsh" << Files{{".zshrc", "bindkey -v\n"}} << true << true;
    QTest::newRow("zsh: emacs keys") << "zsh" << Files{{".zshrc", "bindkey -e\n"}} << false << true;
    // fish has no continuation prompt: an unfinished line goes on in the
    // same line editor.
    QTest::newRow("fish: vi key bindings")
        << "fish"
        << Files{{".config/fish/config.fish", "set -g fish_greeting\nfish_vi_key_bindings\n"}}
        << true << false;
    QTest::newRow("fish: default key bindings")
        << "fish" << Files{{".config/fish/config.fish", "set -g fish_greeting\n"}} << false
        << false;
}

void TestShellIntegrationPane::lineEditorStateIsReported()
{
    QFETCH(QString, shell);
    QFETCH(Files, files);
    QFETCH(bool, vi);
    QFETCH(bool, continuation);

    const QString program = QStandardPaths::findExecutable(shell);
    if (program.isEmpty())
        QSKIP("the shell is not installed");
    QTemporaryDir home;
    // The typed command creates this file, so its existence proves that the command was really run
    // and not just reported.
    QFile marker(home.filePath(QStringLiteral("typed")));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = home.filePath(it.key());
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(it.value().toUtf8());
    }
    const EnvironmentOverride environment{{"HOME", home.path()},
                                          {"XDG_CONFIG_HOME", QString()},
                                          {"XDG_DATA_HOME", home.filePath(".local/share")}};
    const auto pane = makePane(program);
    QVERIFY(pane->termWidget());
    using State = TerminalWidget::PromptState;
    // Waits for the key binding as well as the prompt: typeCommand() is used below on a line that
    // already holds text, which has to be cleared first.
    QTRY_VERIFY_WITH_TIMEOUT(pane->lineEditorState().prompt == State::Primary
                                 && pane->lineEditorState().clearKeyBound,
                             20000);
    QVERIFY(!pane->lineEditorState().viCommandMode);
    QSignalSpy finished(pane.get(), &TerminalWidget::commandFinished);

    // Half a line, then (vi) Esc: vi command mode, where typed keys are
    // commands.
    pane->sendText(QStringLiteral("echo half-typed"));
    if (vi) {
        pane->sendText(QStringLiteral("\x1b"));
        QTRY_VERIFY_WITH_TIMEOUT(pane->lineEditorState().viCommandMode, 20000);
    }
    // The command goes in whole, alone and in insert mode.
    const QString command = QStringLiteral("touch ") + marker.fileName();
    // The line editor holds "echo half-typed" and, in the vi rows, takes keys as commands. The
    // exact comparison of the reported line below would show any leftover text or swallowed
    // letter.
    QVERIFY(pane->typeCommand(command));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).toString(), command);
    QCOMPARE(finished.at(0).at(1).toInt(), 0);
    QVERIFY(marker.exists());
    QTRY_VERIFY_WITH_TIMEOUT(pane->lineEditorState().prompt == State::Primary, 20000);
    QVERIFY(!pane->lineEditorState().viCommandMode);

    // While a command runs nothing is typed.
    pane->sendText(QStringLiteral("read answer\n"));
    QTRY_VERIFY_WITH_TIMEOUT(pane->lineEditorState().prompt == State::Running, 20000);
    QVERIFY(pane->isCommandRunning());
    // Typed now, the command would be taken as the answer to read, so typeCommand() has to refuse
    // and return false.
    QVERIFY(!pane->typeCommand(command));
    pane->sendText(QStringLiteral("yes\n"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(pane->lineEditorState().prompt == State::Primary, 20000);

    if (continuation) {
        // Nor at a continuation prompt: it would go into the pending command.
        pane->sendText(QStringLiteral("echo \"open\n"));
        QTRY_VERIFY_WITH_TIMEOUT(pane->lineEditorState().prompt == State::Continuation, 20000);
        QVERIFY(!pane->typeCommand(command));
        pane->sendText(QStringLiteral("closed\"\n"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 20000);
        // Both typed lines form one command, so there is a single end signal and its line keeps
        // the line break inside the quotes.
        QCOMPARE(finished.at(2).at(0).toString(), QStringLiteral("echo \"open\nclosed\""));
        QTRY_VERIFY_WITH_TIMEOUT(pane->lineEditorState().prompt == State::Primary, 20000);
    }
    QVERIFY(pane->typeCommand(QStringLiteral("true")));
    // The commands finished so far are touch, read and, where there is a continuation prompt, the
    // two-line echo; true makes it four or three. The refused attempts must not have added any.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), continuation ? 4 : 3, 20000);
}

void TestShellIntegrationPane::tokenStaysInTheShell_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("command");

    // Everything exported that can be: the prompts, and all that is set.
    QTest::newRow("bash: set -a, exported prompts")
        << "bash"
        << Files{{".bashrc", "set -a\nexport PS1 PS2 PS0 PROMPT_COMMAND\nPROMPT_COMMAND='x=1'\n"}}
        << "env >~/environment";
    QTest::newRow("zsh: allexport, an exported prompt")
        << "zsh" << Files{{".zshrc", "setopt allexport\nexport PS1\n"}} << "env >~/environment";
    // The -x in set -gx exports the variable, as the other rows do with export and the shells' own
    // export-everything options.
    QTest::newRow("fish") << "fish" << Files{{".config/fish/config.fish", "set -gx PS1 x\n"}}
                          << "env >~/environment";
}

void TestShellIntegrationPane::tokenStaysInTheShell()
{
    QFETCH(QString, shell);
    QFETCH(Files, files);
    QFETCH(QString, command);

    const QString program = QStandardPaths::findExecutable(shell);
    if (program.isEmpty())
        QSKIP("the shell is not installed");
    QTemporaryDir home;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = home.filePath(it.key());
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(it.value().toUtf8());
    }
    const EnvironmentOverride environment{{"HOME", home.path()},
                                          {"XDG_CONFIG_HOME", QString()},
                                          {"XDG_DATA_HOME", home.filePath(".local/share")}};
    const auto pane = makePane(program);
    QVERIFY(pane->termWidget());
    QTRY_VERIFY_WITH_TIMEOUT(pane->hasShellIntegration(), 20000);
    QSignalSpy finished(pane.get(), &TerminalWidget::commandFinished);
    // After a whole prompt, and from a program the shell starts.
    pane->sendText(QStringLiteral("true\n"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    // env is a separate program, so it lists only what the shell exports to the processes it
    // starts, and not the shell's private variables.
    pane->sendText(command + QLatin1Char('\n'));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    const QString seen = readFile(home.filePath(QStringLiteral("environment")));
    // Shows that the file was written and read; on an empty text the two checks below would pass
    // without proving anything.
    QVERIFY(seen.contains(QStringLiteral("HOME=")));
    // The text is left out of the failure message, since it would hold the token in just that
    // case.
    QVERIFY(!seen.contains(ShellIntegration::token()));
    QVERIFY2(!seen.contains(QStringLiteral("__quillon")), qPrintable(seen));
}

void TestShellIntegrationPane::batchesNameTheCommandThatPrintedThem_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("output"); // what a batch holds; empty: no batch at all
    QTest::addColumn<bool>("command");
    // The line the batch must name; empty both for a command whose line is unknown and for the
    // shell's own output.
    QTest::addColumn<QString>("named");
    QTest::newRow("a command") << "bash" << QString() << "echo quillon-$((6*7))"
                               << "quillon-42" << true << "echo quillon-$((6*7))";
    // The history leaves the line out: a command with no name, never the
    // one before it.
    QTest::newRow("hidden by ignorespace") << "bash"
                                           << "HISTCONTROL=ignorespace"
                                           << " echo hidden-$((2*3))"
                                           << "hidden-6" << true << QString();
    // No command ran: the shell's own reply to the line.
    QTest::newRow("failed history expansion")
        << "bash" << QString() << "echo !quillonnone"
        << "bash: !quillonnone: event not found" << false << QString();
    QTest::newRow("syntax error") << "bash" << QString() << "echo )"
                                  << "bash: syntax error near unexpected token" << false
                                  << QString();
    // The shell's own reply must be told apart in zsh too, though it words the message differently
    // from bash.
    QTest::newRow("zsh: parse error") << "zsh" << QString() << "echo )"
                                      << "zsh: parse error near `)'" << false << QString();
    // fish keeps a refused line for editing and draws its prompt again
    // without a mark: nothing of it is read.
    QTest::newRow("fish: refused line")
        << "fish" << QString() << "echo )" << QString() << false << QString();
}

// What each batch says printed it, as the marks tell; the prompt and the
// typed line are never in a batch, and the shell's reply to a line that did
// not run is its own.
void TestShellIntegrationPane::batchesNameTheCommandThatPrintedThem()
{
    QFETCH(QString, shell);
    QFETCH(QString, before);
    QFETCH(QString, line);
    QFETCH(QString, output);
    QFETCH(bool, command);
    QFETCH(QString, named);

    const QString program = QStandardPaths::findExecutable(shell);
    if (program.isEmpty())
        QSKIP("the shell is not installed");
    const auto pane = makePane(program);
    QTRY_VERIFY_WITH_TIMEOUT(pane->hasShellIntegration(), 20000);
    QSignalSpy finished(pane.get(), &TerminalWidget::commandFinished);
    // Puts a finished command in front, so that output credited to the previous command by mistake
    // would name "false" and be caught.
    pane->sendText(QStringLiteral("false\n"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    if (!before.isEmpty()) {
        pane->sendText(before + QLatin1Char('\n'));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    }

    QList<QPair<QString, CommandContext>> batches;
    // Connected only after the preparing commands have ended, so that the list is about the line
    // under test.
    connect(pane.get(), &TerminalWidget::outputReceived, this,
            [&](const QString &text, const CommandContext &printer) {
                batches.append({TerminalText::plain(text), printer});
            });
    pane->sendText(line + QLatin1Char('\n'));
    if (output.isEmpty()) {
        // Detection would have read it by now.
        QTest::qWait(1500);
        // Even when nothing is reported for the refused line, its echo in the line editor must not
        // have slipped into a batch as output.
        for (const auto &batch : qAsConst(batches))
            QVERIFY2(!batch.first.contains(line.trimmed()), qPrintable(batch.first));
        return;
    }
    // The pointer leads into the list and is good only until another batch is appended. The poll
    // uses it just as a yes or no; the test then asks again and finishes its checks without
    // returning to the event loop.
    const auto holding = [&]() -> const QPair<QString, CommandContext> * {
        for (const auto &batch : qAsConst(batches)) {
            if (batch.first.contains(output))
                return &batch;
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(holding(), 20000);
    const auto *batch = holding();
    // Starting with the output, and not merely containing it, shows that neither the prompt nor
    // the typed line came along in front.
    QVERIFY2(batch->first.trimmed().startsWith(output), qPrintable(batch->first));
    QCOMPARE(batch->second.source,
             command ? CommandContext::Source::Command : CommandContext::Source::Shell);
    QCOMPARE(batch->second.line, named);
    // The number tells a hidden command from the shell's own reply, as both have an empty line:
    // the command has one above zero, the reply has not.
    QCOMPARE(batch->second.number > 0, command);
}

QUILLON_TEST_MAIN(TestShellIntegrationPane)
#include "tst_shellintegrationpane.moc"
