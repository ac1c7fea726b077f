/*
 * Drives a main window from terminal output to the command history, the assistant panel, the HTTP
 * request and the command typed back. Output comes either from a real shell that is typed into or
 * from text handed to the window by feed(). One loopback server serves the whole class: init()
 * points the settings at it and empties its request log, and cleanup() destroys the window before
 * putting settings back. Dialogs are answered by handlers that must be queued with expect() before
 * the action that opens them. plainHistory() states the history rule a second, simpler way, to
 * check the window's result on random input.
 */
#include "app/mainwindow.h"

#include "ai/anthropicclient.h"
#include "ai/geminiclient.h"
#include "ai/openaiclient.h"
#include "ai/openrouterclient.h"
#include "assist/assistantcontroller.h"
#include "core/settingsmanager.h"
#include "detect/terminaltext.h"
#include "aitestdata.h"
#include "httpfixture.h"
#include "modalwatcher.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "ui/aipanel.h"
#include "ui/commandbutton.h"
#include "ui/theme.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>

#include <qtermwidget.h>

#include <memory>

using namespace WindowFixture;
using AiTestData::chatAnswer;
using AiTestData::promptOf;

namespace {

} // namespace

// From a failing command in a real shell to an analysis in the panel and a
// confirmed fix typed back into the shell; the provider is a loopback server
// behind the LM Studio address.
class TestPipeline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void history_data();
    void history();
    void historyKeepsFiftyDistinctCommands();
    void historyMatchesPlainScan();

    void failingCommandIsAnalysedAndTheFixRuns();
    void refusedConfirmationSendsNothing();
    void providerFailureShowsConnectionIssue();
    void splitPaneOutputIsAnalysed();
    void promptIsBuiltInOnePass();
    void answerStatusReturnsToReady();
    void longCommandStatusIsCut();

    void theme_data();
    void theme();
    void providerSelection_data();
    void providerSelection();
    void cloudModelReachesTheRequest_data();
    void cloudModelReachesTheRequest();
    void directoryShortening_data();
    void directoryShortening();

private:
    MainWindow *makeWindow();
    QStringList historyShown();
    void feed(const QString &text);

    // Listens once for the whole class, so requests of one test would still be counted in the next
    // without clearRequests(). Members are destroyed in reverse order, so the server outlives the
    // window that talks to it.
    HttpFixture provider;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalWatcher> modals;
};

// A QVERIFY that fails here makes Qt Test skip the remaining tests, which could do nothing useful
// without the server.
void TestPipeline::initTestCase()
{
    QVERIFY(provider.listen());
}

// Runs before every test function and every data row. The settings object is a singleton that
// outlives the windows, so the values the tests start from are written again each time.
void TestPipeline::init()
{
    auto *s = SettingsManager::instance();
    s->setValue(QStringLiteral("app/firstLaunch"), false);
    s->setAIProvider(QStringLiteral("lmstudio"));
    s->setLMStudioUrl(provider.baseUrl() + QStringLiteral("/v1"));
    s->setDebounceInterval(300);
    s->setTheme(QStringLiteral("dark"));
    // Tests compare requestCount() with absolute numbers such as 1, 2 and 3, so the count has to
    // start from zero.
    provider.clearRequests();
    // This answer holds no text in backticks, so it suggests no command. Tests that need a command
    // button replace the reply before the error is reported.
    provider.setDefaultReply(
        HttpFixture::Reply::json(chatAnswer(QStringLiteral("No fix needed."))));
    modals = std::make_unique<ModalWatcher>();
}

// The window goes first, so that no live window reacts to the settings being reset below, and the
// modal watcher goes after it, so that it still exists while the window closes.
void TestPipeline::cleanup()
{
    window.reset();
    modals.reset();
    auto *s = SettingsManager::instance();
    s->setOpenAIApiKey(QString());
    s->setAnthropicApiKey(QString());
    s->setOpenRouterApiKey(QString());
    s->setGeminiApiKey(QString());
    s->setOpenAIModel(QString());
    s->setAnthropicModel(QString());
    s->setOpenRouterModel(QString());
    s->setGeminiModel(QString());
    s->setOllamaModel(QStringLiteral("llama3.2"));
}

// The member owns the window and the returned pointer is only borrowed: it is valid until
// cleanup() or the next call, which replaces the window.
MainWindow *TestPipeline::makeWindow()
{
    window = showIsolatedWindow();
    return window.get();
}

// Needs makeWindow() first, since the member is null until then. No shell takes part, so the text
// and the split into batches are exactly the caller's.
void TestPipeline::feed(const QString &text)
{
    feedOutput(window.get(), text);
}

// Reads the history as the user sees it, from the dialog's list. The handler fills `items` while
// trigger() is still running the dialog, which is why the list can be returned right after it. If
// the dialog has no list widget, the loop is skipped and the result is empty, the same as for an
// empty history.
QStringList TestPipeline::historyShown()
{
    QStringList items;
    modals->expect([&](QWidget *m) {
        auto *list = m->findChild<QListWidget *>();
        for (int i = 0; list && i < list->count(); ++i)
            items << list->item(i)->text();
        // Closing the dialog is what lets trigger() return.
        ModalWatcher::reject(m);
    });
    action(window.get(), QStringLiteral("Command History"))->trigger();
    return items;
}

// Each row gives the batches in the order they are fed and the history expected afterwards, newest
// command first.
void TestPipeline::history_data()
{
    QTest::addColumn<QStringList>("batches");
    QTest::addColumn<QStringList>("expected");

    // The text after "$ " is the command. The second line has no prompt sign and does not begin
    // with a listed command word, so it adds nothing.
    QTest::newRow("prompt then output, carriage returns trimmed")
        << QStringList{"user@host:~/app$ npm install\r\nadded 5 packages\r\n"}
        << QStringList{"npm install"};
    QTest::newRow("git push after a full prompt")
        << QStringList{"dev@box:/srv/repo$ git push\n"} << QStringList{"git push"};
    QTest::newRow("same command twice is kept once")
        << QStringList{"$ make\n", "$ make\n"} << QStringList{"make"};
    QTest::newRow("hash prompt") << QStringList{"# make\n"} << QStringList{"make"};
    // Trimmed, each of these lines is a single character, which the length rule drops before any
    // prompt is looked for.
    QTest::newRow("prompt signs alone") << QStringList{"#\n$\n$ \n"} << QStringList{};
    QTest::newRow("command word without prompt")
        << QStringList{"docker ps\n"} << QStringList{"docker ps"};
    QTest::newRow("word must be followed by a blank") << QStringList{"dockerd\n"} << QStringList{};
    QTest::newRow("case-sensitive") << QStringList{"Docker ps\n"} << QStringList{};
    QTest::newRow("two characters are too short") << QStringList{"ls\ncd\n"} << QStringList{};
    // Three characters are just enough to pass the length rule that drops "ls" and "cd" above.
    QTest::newRow("pwd alone") << QStringList{"pwd\n"} << QStringList{"pwd"};
    // The listed word is "python", and in "python3 app.py" it is followed by "3", not by a blank.
    // So the first batch gives nothing and only the one with a prompt sign counts.
    QTest::newRow("python3 needs a prompt")
        << QStringList{"python3 app.py\n", "$ python3 app.py\n"} << QStringList{"python3 app.py"};
    QTest::newRow("printed lines count as commands")
        << QStringList{"cat notes.txt\n"} << QStringList{"cat notes.txt"};
    QTest::newRow("newest first") << QStringList{"$ git status\n$ git add .\n", "$ git commit\n"}
                                  << QStringList{"git commit", "git add .", "git status"};
    QTest::newRow("bash prompt with its title and paste-mode switches")
        << QStringList{"\x1b[?2004h\x1b]0;root@vm: ~\x07root@vm:~# git status\r\n"
                       "\x1b[?2004l\rOn branch main\r\n"}
        << QStringList{"git status"};
    // The first prompt is overwritten after the carriage return. Only the line as finally shown
    // counts, otherwise the command would take in the second prompt.
    QTest::newRow("a redrawn prompt line")
        << QStringList{"root@vm:~# \r\x1b[Kroot@vm:~# ls -la\r\n"} << QStringList{"ls -la"};
    QTest::newRow("coloured prompt")
        << QStringList{"\x1b[01;32mdev@box\x1b[00m:\x1b[01;34m~/app\x1b[00m$ npm test\r\n"}
        << QStringList{"npm test"};
    // After "one" and "two" the list is two, one. The second "one" is already in it and does not
    // move to the front.
    QTest::newRow("kept in place when seen again")
        << QStringList{"$ one\n$ two\n$ one\n"} << QStringList{"two", "one"};

    // A flood batch: commands among thousands of plain lines, and a last
    // line without a line feed.
    QString flood;
    // The INFO lines have neither a prompt sign nor a command word in front, and "y" and the empty
    // lines are too short. That leaves the padded "git status" in the middle, which must come out
    // trimmed.
    for (int i = 0; i < 3000; ++i) {
        flood += QStringLiteral("2024-03-14 INFO request %1 served\r\ny\r\n\r\n").arg(i);
        if (i == 1500)
            flood += QStringLiteral("  git status  \r\n");
    }
    // "make" is not a listed word, so "make all" is found by its prompt sign alone, and it has to
    // be found without a closing line feed.
    QTest::newRow("commands among a flood of output")
        << QStringList{flood + QStringLiteral("dev@box:~$ make all")}
        << QStringList{"make all", "git status"};
}

void TestPipeline::history()
{
    QFETCH(QStringList, batches);
    QFETCH(QStringList, expected);
    makeWindow();
    for (const QString &batch : qAsConst(batches))
        feed(batch);
    QCOMPARE(historyShown(), expected);
}

// Checks the limit from both ends: with 51 different commands the oldest, "echo 1", drops out, so
// the list runs from "echo 51" down to "echo 2".
void TestPipeline::historyKeepsFiftyDistinctCommands()
{
    makeWindow();
    for (int i = 1; i <= 51; ++i)
        feed(QStringLiteral("$ echo %1\n").arg(i));
    const QStringList shown = historyShown();
    QCOMPARE(shown.size(), 50);
    QCOMPARE(shown.first(), QStringLiteral("echo 51"));
    QCOMPARE(shown.last(), QStringLiteral("echo 2"));
}

// The history rule applied the plain way: split, trim, match, compare words.
QStringList plainHistory(const QStringList &batches)
{
    // Takes what follows the first prompt sign that has white space after it: "$ a # b" gives "a #
    // b", while "#!" alone does not match. Without Unicode properties \s knows only ASCII white
    // space, whereas trimmed() also strips blanks such as U+2003, so the two disagree on
    // purpose-picked pieces of the random test.
    static const QRegularExpression prompt(QStringLiteral("[$#]\\s+(.+)$"));
    const QStringList words{"npm", "yarn", "pip",   "python", "node",   "git", "cd",
                            "ls",  "pwd",  "mkdir", "rm",     "cp",     "mv",  "cat",
                            "vim", "nano", "code",  "docker", "kubectl"};
    QStringList history;
    // A repeated command keeps its old place. The capture can be empty once trimmed: in "x $  "
    // one of the two blanks goes to \s+ and the other is captured.
    const auto remember = [&history](const QString &command) {
        if (command.isEmpty() || history.contains(command))
            return;
        history.prepend(command);
        // The size grows by at most one per call, so removing a single entry is enough to hold it
        // at 50.
        if (history.size() > 50)
            history.removeLast();
    };
    for (const QString &batch : batches) {
        for (QString line : batch.split(QLatin1Char('\n'))) {
            // Trimming also takes off the carriage return that is left when "\r\n" is split at the
            // line feed.
            QString trimmed = line.trimmed();
            if (trimmed.size() <= 2)
                continue;
            // A prompt line is read as the terminal shows it.
            const bool sign = line.contains(QLatin1Char('$')) || line.contains(QLatin1Char('#'));
            // Only lines with a prompt sign or a leading escape character are converted. Others
            // are compared with their raw text, even if an escape sequence stands further in.
            if ((sign || trimmed.startsWith(QChar(0x1b))) && !TerminalText::isPlain(trimmed)) {
                line = TerminalText::plain(line);
                // Dropping the escape sequences can leave almost nothing, so the length rule is
                // applied a second time to the converted text.
                trimmed = line.trimmed();
                if (trimmed.size() <= 2)
                    continue;
            }
            // Matches the untrimmed line, and that matters: "git $  " matches with a blank capture
            // and adds nothing, whereas its trimmed form "git $" would not match and would be kept
            // for the word "git".
            const QRegularExpressionMatch match = prompt.match(line);
            if (match.hasMatch()) {
                remember(match.captured(1).trimmed());
                continue;
            }
            for (const QString &word : words) {
                // Equality covers a word on its own, such as "pwd". Otherwise a space must follow:
                // "gitk" does not count, nor does "git" followed by a tab.
                if (trimmed == word || trimmed.startsWith(word + QLatin1Char(' '))) {
                    remember(trimmed);
                    // The whole line is remembered, whichever word matched, so one match is
                    // enough.
                    break;
                }
            }
        }
    }
    return history;
}

void TestPipeline::historyMatchesPlainScan()
{
    // Random batches from pieces that sit on the rule's edges: prompt signs
    // anywhere, white space of several kinds, words and near-words, short
    // and empty lines, carriage returns.
    const QStringList pieces{"$",      "#",      " ",           "\t",   "\r",   "\n",   "\n",
                             "\u00a0", "\u2003", "git",         "git ", "gitk", "ls",   "cat ",
                             "pwd",    "x",      "dev@box:~",   "$ ",   "# ",   "make", "é",
                             "npm i",  "  ",     "kubectl get", "#!",   "$$"};
    // The fixed seed gives the same batches on every run, so a mismatch can be reproduced. The
    // line feed is in the list twice, which doubles its chance and keeps lines short.
    QRandomGenerator random(20240314);
    QStringList batches;
    for (int b = 0; b < 40; ++b) {
        QString batch;
        // The upper bound is excluded, so a batch has 1 to 119 pieces. It may well end in the
        // middle of a line.
        const int count = random.bounded(1, 120);
        for (int i = 0; i < count; ++i)
            batch += pieces.at(random.bounded(pieces.size()));
        batches << batch;
    }
    // Batches are fed one by one, not joined: plainHistory() splits each on its own, so an
    // unfinished last line is never continued by the next batch.
    makeWindow();
    for (const QString &batch : qAsConst(batches))
        feed(batch);
    QCOMPARE(historyShown(), plainHistory(batches));
}

// The full round trip: a failing command, the prompt sent, the answer shown, the button, the
// confirmation and the command's effect on disk.
void TestPipeline::failingCommandIsAnalysedAndTheFixRuns()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("made-by-fix"));
    // The command in backticks is what becomes the button. The reply has to be in place before the
    // failing command is typed, because the request follows without further action.
    provider.setDefaultReply(HttpFixture::Reply::json(chatAnswer(
        QStringLiteral("The file is missing.\n\nCreate it with `touch %1` and try again.")
            .arg(marker))));

    MainWindow *w = makeWindow();
    TerminalWidget *terminal = activeTerminal(w);
    QVERIFY(waitForShell(terminal));
    // The cd makes the working directory differ from the shell's starting folder, so the prompt
    // can show that the pane's current folder was used.
    terminal->sendText(QStringLiteral("cd %1 && cat ./quillon-no-such-file\n").arg(dir.path()));

    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 20000);
    const HttpFixture::Request request = provider.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), QByteArray("/v1/chat/completions"));
    const QString prompt = promptOf(request);
    QVERIFY2(prompt.startsWith(QStringLiteral("Error detected in terminal:\n\n")),
             qPrintable(prompt));
    QVERIFY2(prompt.contains(QStringLiteral("No such file or directory")), qPrintable(prompt));
    // The folder is expected in canonical form, so a temporary path that goes through a symbolic
    // link is compared after the link is resolved.
    QVERIFY2(prompt.endsWith(
                 QStringLiteral(
                     "\n\nWorking directory: %1\n\nPlease analyze this error and provide:\n"
                     "1. What the error means in simple terms\n2. The likely cause\n"
                     "3. A specific solution with the exact command to fix it\n\n"
                     "IMPORTANT: Wrap any commands in backticks like `command here` so they can be "
                     "executed directly.")
                     .arg(QDir(dir.path()).canonicalPath())),
             qPrintable(prompt));

    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("The file is missing.")), 10000);
    // Compared without waiting: the status must be set by the time the answer is in the panel, and
    // it is replaced by "Ready" some time later.
    QCOMPARE(statusLabel(w)->text(), QStringLiteral("✅ Analysis complete"));
    QCOMPARE(providerLabel(w)->text(), QStringLiteral("● LM Studio"));
    // true selects the dark colours, which matches the theme set in init().
    QCOMPARE(providerLabel(w)->styleSheet(), Theme::labelStyle(Theme::colors(true).statusReady));

    const QList<CommandButton *> buttons = commandButtons(w);
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->label(), QStringLiteral("▶ touch %1").arg(marker));

    QString confirmation;
    // The handler is queued first because click() runs the dialog before it returns. The
    // description is read before the button is clicked, since the click closes the dialog.
    modals->expect([&](QWidget *m) {
        confirmation = ModalWatcher::describe(m);
        ModalWatcher::clickButton(m, QStringLiteral("Yes"));
    });
    buttons.first()->click();
    QCOMPARE(confirmation,
             QStringLiteral("Run Suggested Command?|Do you want to run this command?\n\ntouch %1")
                 .arg(marker));
    // The file can only come from the shell having run the typed line, so this covers Enter as
    // well as the text.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 15000);
    // The cut to 50 characters applies to the command alone and not to the words in front of it.
    // The temporary path can make the command longer than that.
    QCOMPARE(statusLabel(w)->text(),
             QStringLiteral("✅ Executed: ") + QStringLiteral("touch %1").arg(marker).left(50));
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(w)->text(), QStringLiteral("Ready"), 8000);
}

void TestPipeline::refusedConfirmationSendsNothing()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("never"));
    MainWindow *w = makeWindow();
    QVERIFY(waitForShell(activeTerminal(w)));
    provider.setDefaultReply(
        HttpFixture::Reply::json(chatAnswer(QStringLiteral("Try `touch %1`").arg(marker))));
    // Hands the error straight to the assistant, so no failing command and no output detection are
    // involved.
    w->assistant()->reportError(QStringLiteral("fatal: x"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(commandButtons(w).size(), 1, 10000);
    const QString before = statusLabel(w)->text();
    modals->expect([](QWidget *m) { ModalWatcher::clickButton(m, QStringLiteral("No")); });
    commandButtons(w).first()->click();
    // Proves that the question was really asked. Without this, a button that did nothing would
    // pass the test too.
    QCOMPARE(modals->handled(), 1);
    // Give a shell that did receive it time to act.
    activeTerminal(w)->sendText(QStringLiteral("true\n"));
    // Has to stay shorter than the time after which the status goes back to "Ready", or the last
    // comparison would see that change.
    QTest::qWait(1500);
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(statusLabel(w)->text(), before);
}

void TestPipeline::providerFailureShowsConnectionIssue()
{
    // Nothing listens on this loopback port, so the connection fails without any outside network.
    const quint16 closed = HttpFixture::closedPort();
    SettingsManager::instance()->setLMStudioUrl(
        QStringLiteral("http://127.0.0.1:%1/v1").arg(closed));
    MainWindow *w = makeWindow();
    w->assistant()->reportError(QStringLiteral("bash: foo: command not found"),
                                QStringLiteral("/tmp"));
    // These checks run before the event loop does, so the busy state and the error card must be
    // set inside reportError(), before the connection can fail.
    QCOMPARE(statusLabel(w)->text(), QStringLiteral("🔍 Analyzing with LM Studio..."));
    QCOMPARE(providerLabel(w)->text(), QStringLiteral("⏳ LM Studio"));
    QCOMPARE(providerLabel(w)->styleSheet(), Theme::labelStyle(Theme::colors(true).statusBusy));
    QVERIFY(panelText(w).contains(QStringLiteral("bash: foo: command not found")));

    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(w)->text(), QStringLiteral("❌ AI Error"), 15000);
    QCOMPARE(providerLabel(w)->text(), QStringLiteral("⚠️ Connection Issue"));
    QCOMPARE(providerLabel(w)->styleSheet(), Theme::labelStyle(Theme::colors(true).statusFailed));
    // The address the settings give, not LM Studio's own.
    QVERIFY2(panelText(w).contains(
                 QStringLiteral("❌ AI Error\nCannot connect to LM Studio. Is it running on "
                                "127.0.0.1:%1?")
                     .arg(closed)),
             qPrintable(panelText(w)));

    // A settings change re-labels without restyling.
    SettingsManager::instance()->setColorScheme(QStringLiteral("Linux"));
    // The name of the provider is back while the colour is still the one for failure: text and
    // style are updated separately.
    QCOMPARE(providerLabel(w)->text(), QStringLiteral("● LM Studio"));
    QCOMPARE(providerLabel(w)->styleSheet(), Theme::labelStyle(Theme::colors(true).statusFailed));
}

// The first pane stays in the same tab, so the request can only come about if output of a pane
// added later is watched as well.
void TestPipeline::splitPaneOutputIsAnalysed()
{
    MainWindow *w = makeWindow();
    QVERIFY(waitForShell(activeTerminal(w)));
    action(w, QStringLiteral("Split &Side by Side"))->trigger();
    TerminalWidget *second = activeTerminal(w);
    QVERIFY(second != currentTab(w)->splitWidget()->allTerminals().first());
    QVERIFY(waitForShell(second));
    // The last check needs this: once the shell reports its own commands, printed lines are no
    // longer searched for prompts. Without it the echoed "$ git split-pane-only" would count as a
    // command by the history rule.
    QTRY_VERIFY_WITH_TIMEOUT(second->hasShellIntegration(), 15000);
    second->sendText(QStringLiteral("cat /quillon-missing-file; echo $ git split-pane-only\n"));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 20000);
    QVERIFY2(promptOf(provider.lastRequest()).contains(QStringLiteral("/quillon-missing-file")),
             qPrintable(promptOf(provider.lastRequest())));
    // The shell names its commands: a line its program printed is none.
    QVERIFY(!historyShown().contains(QStringLiteral("git split-pane-only")));
}

void TestPipeline::promptIsBuiltInOnePass()
{
    MainWindow *w = makeWindow();
    // The error and the folder contain place markers themselves. With chained arg() calls the
    // folder would be put into the "%1" of the error text, so both must arrive unchanged.
    w->assistant()->reportError(QStringLiteral("error: %2 and %1 here"), QStringLiteral("/srv/%1"));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 10000);
    const QString prompt = promptOf(provider.lastRequest());
    // The shell and system come between the two.
    QVERIFY2(prompt.startsWith(
                 QStringLiteral("Error detected in terminal:\n\nerror: %2 and %1 here\n\n")),
             qPrintable(prompt));
    QVERIFY2(prompt.contains(QStringLiteral("\n\nWorking directory: /srv/%1\n\n")),
             qPrintable(prompt));
}

void TestPipeline::answerStatusReturnsToReady()
{
    MainWindow *w = makeWindow();
    w->assistant()->reportError(QStringLiteral("fatal: x"), QString());
    // Two waits in this order show that the message appears first and is then replaced. Waiting
    // for "Ready" alone could succeed before the answer has come.
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(w)->text(), QStringLiteral("✅ Analysis complete"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(w)->text(), QStringLiteral("Ready"), 10000);
}

void TestPipeline::longCommandStatusIsCut()
{
    MainWindow *w = makeWindow();
    QVERIFY(waitForShell(activeTerminal(w)));
    // 3 + 117 makes 120 characters, so the status shows "cd " and 47 of the x's. A cd into a
    // folder that does not exist leaves nothing behind.
    const QString command = QStringLiteral("cd ") + QString(117, QLatin1Char('x'));
    modals->expect([](QWidget *m) { ModalWatcher::clickButton(m, QStringLiteral("Yes")); });
    w->assistant()->typeCommand(0, command);
    // Compared without waiting, so typeCommand() must have asked, sent the command and set the
    // status before it returns.
    QCOMPARE(statusLabel(w)->text(), QStringLiteral("✅ Executed: ") + command.left(50));
}

void TestPipeline::theme_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QString>("viewStyle");
    // name() gives the colour as "#rrggbb", which is the text looked for in the card list's style
    // sheet.
    const QString dark = Theme::colors(true).background.name();
    const QString light = Theme::colors(false).background.name();
    QTest::newRow("dark") << QStringLiteral("dark") << QColor(53, 53, 53) << dark;
    QTest::newRow("light") << QStringLiteral("light") << QColor(240, 240, 240) << light;
    QTest::newRow("Light") << QStringLiteral("Light") << QColor(240, 240, 240) << light;
    // Only the exact text "dark" selects the dark theme. Other spellings and the empty string fall
    // to the light one.
    QTest::newRow("DARK") << QStringLiteral("DARK") << QColor(240, 240, 240) << light;
    QTest::newRow("empty") << QString() << QColor(240, 240, 240) << light;
}

void TestPipeline::theme()
{
    QFETCH(QString, theme);
    // Hides the member `window` in this function; makeWindow() still stores the window in the
    // member.
    QFETCH(QColor, window);
    QFETCH(QString, viewStyle);
    MainWindow *w = makeWindow();
    // Set after the window is there, so this tests a change while running. The window itself was
    // made with the "dark" of init().
    SettingsManager::instance()->setTheme(theme);
    QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::Window), window);
    QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::Window), window);
    // The case of a style's object name is not relied on, hence toLower().
    QCOMPARE(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
    QVERIFY(panel(w)
                ->findChild<QWidget *>(QStringLiteral("cardList"))
                ->styleSheet()
                .contains(viewStyle));
    // Tool tips stay readable in both themes.
    const QPalette p = QApplication::palette();
    QVERIFY(p.color(QPalette::ToolTipBase) != p.color(QPalette::ToolTipText));
    // A disabled button does not look like an enabled one.
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        QVERIFY(p.color(QPalette::Disabled, role) != p.color(QPalette::Active, role));
}

// A provider is used only if its name matches exactly and it has what it needs. Otherwise the
// label shows LM Studio.
void TestPipeline::providerSelection_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("openaiKey");
    QTest::addColumn<QString>("ollamaModel");
    QTest::addColumn<QString>("label");
    QTest::newRow("openai without key") << "openai"
                                        << ""
                                        << "llama3.2"
                                        << "● LM Studio";
    QTest::newRow("openai with key") << "openai"
                                     << "test-key"
                                     << "llama3.2"
                                     << "● OpenAI";
    QTest::newRow("capitalised") << "OpenAI"
                                 << "test-key"
                                 << "llama3.2"
                                 << "● LM Studio";
    QTest::newRow("leading space") << " openai"
                                   << "test-key"
                                   << "llama3.2"
                                   << "● LM Studio";
    QTest::newRow("empty") << ""
                           << "test-key"
                           << "llama3.2"
                           << "● LM Studio";
    QTest::newRow("unknown") << "skynet"
                             << "test-key"
                             << "llama3.2"
                             << "● LM Studio";
    QTest::newRow("ollama") << "ollama"
                            << ""
                            << "llama3.2"
                            << "● Ollama";
    // Ollama needs no key but does need a model name, so an empty one counts as not set up.
    QTest::newRow("ollama without model") << "ollama"
                                          << ""
                                          << ""
                                          << "● LM Studio";
    // The OpenAI key is set here, and it must not count for another provider.
    QTest::newRow("anthropic without key") << "anthropic"
                                           << "test-key"
                                           << "llama3.2"
                                           << "● LM Studio";
}

void TestPipeline::providerSelection()
{
    // The local name hides the member server, which this test does not use by name.
    QFETCH(QString, provider);
    QFETCH(QString, openaiKey);
    QFETCH(QString, ollamaModel);
    QFETCH(QString, label);
    auto *s = SettingsManager::instance();
    // Key and model are written before the provider and the window, so the choice at start-up
    // already sees them.
    s->setOpenAIApiKey(openaiKey);
    s->setOllamaModel(ollamaModel);
    s->setAIProvider(provider);
    // At start-up...
    MainWindow *w = makeWindow();
    QCOMPARE(providerLabel(w)->text(), label);
    // ...and after a change while running.
    s->setAIProvider(QStringLiteral("lmstudio"));
    QCOMPARE(providerLabel(w)->text(), QStringLiteral("● LM Studio"));
    // Going through "lmstudio" in between makes this a real change of the value, not the same one
    // set again.
    s->setAIProvider(provider);
    QCOMPARE(providerLabel(w)->text(), label);
}

void TestPipeline::cloudModelReachesTheRequest_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("firstModel");
    QTest::addColumn<QString>("secondModel");

    QTest::newRow("openai") << "openai"
                            << "gpt-4o-mini"
                            << "gpt-4.1";
    QTest::newRow("anthropic") << "anthropic"
                               << "claude-sonnet-4-5"
                               << "claude-3-5-haiku-latest";
    QTest::newRow("openrouter") << "openrouter"
                                << "openai/gpt-4o"
                                << "meta-llama/llama-3.1-70b-instruct";
    // The second name has the "models/" prefix, which must not appear twice in the request path.
    QTest::newRow("gemini") << "gemini"
                            << "gemini-2.5-pro"
                            << "models/gemini-2.0-flash";
}

void TestPipeline::cloudModelReachesTheRequest()
{
    // Hides the member of the same name, so the server is written as this->provider below.
    QFETCH(QString, provider);
    QFETCH(QString, firstModel);
    QFETCH(QString, secondModel);

    // The model the settings hold goes out with the next request, also
    // after it changed while the window runs.
    auto *s = SettingsManager::instance();
    // Any text that is not empty will do: without a key the window would fall back to LM Studio
    // and the cloud client would not be asked.
    const QString key = QStringLiteral("fake-") + provider + QStringLiteral("-key");
    const auto setModel = [&](const QString &model) {
        if (provider == QLatin1String("openai"))
            s->setOpenAIModel(model);
        else if (provider == QLatin1String("anthropic"))
            s->setAnthropicModel(model);
        else if (provider == QLatin1String("openrouter"))
            s->setOpenRouterModel(model);
        else
            s->setGeminiModel(model);
    };
    if (provider == QLatin1String("openai"))
        s->setOpenAIApiKey(key);
    else if (provider == QLatin1String("anthropic"))
        s->setAnthropicApiKey(key);
    else if (provider == QLatin1String("openrouter"))
        s->setOpenRouterApiKey(key);
    else
        s->setGeminiApiKey(key);
    setModel(firstModel);
    s->setAIProvider(provider);

    MainWindow *w = makeWindow();
    // The clients' API root is their test seam: here the loopback provider.
    if (auto *c = w->findChild<OpenAIClient *>())
        c->setApiRoot(this->provider.baseUrl());
    // findChild() returns null for a client that was not created, hence the checks. The roots must
    // be set before the first feed(), or the request would go to the public service.
    if (auto *c = w->findChild<AnthropicClient *>())
        c->setApiRoot(this->provider.baseUrl());
    if (auto *c = w->findChild<OpenRouterClient *>())
        c->setApiRoot(this->provider.baseUrl());
    if (auto *c = w->findChild<GeminiClient *>())
        c->setApiRoot(this->provider.baseUrl());

    // Gemini takes the model in the URL path, the other three in the "model" field of the JSON
    // body.
    const auto modelSent = [&](const HttpFixture::Request &request) {
        if (provider == QLatin1String("gemini"))
            return QString::fromUtf8(request.path());
        return QJsonDocument::fromJson(request.body).object().value("model").toString();
    };
    const auto expectedModel = [&](const QString &model) {
        if (provider != QLatin1String("gemini"))
            return model;
        // "models/" is 7 characters long: "models/gemini-2.0-flash" becomes "gemini-2.0-flash",
        // and the path has the prefix once.
        const QString bare = model.startsWith(QLatin1String("models/")) ? model.mid(7) : model;
        // Answers are streamed by default.
        return QStringLiteral("/v1beta/models/%1:streamGenerateContent").arg(bare);
    };

    feed(QStringLiteral("npm ERR! first failure\n"));
    QTRY_COMPARE_WITH_TIMEOUT(this->provider.requestCount(), 1, 15000);
    QCOMPARE(modelSent(this->provider.lastRequest()), expectedModel(firstModel));

    setModel(secondModel);
    feed(QStringLiteral("fatal: second failure\n"));
    // The count runs on through the test, 1, 2, 3, and waiting for it makes sure lastRequest() is
    // the new one.
    QTRY_COMPARE_WITH_TIMEOUT(this->provider.requestCount(), 2, 15000);
    QCOMPARE(modelSent(this->provider.lastRequest()), expectedModel(secondModel));

    // An empty field means the provider's default.
    setModel(QString());
    feed(QStringLiteral("Permission denied\n"));
    QTRY_COMPARE_WITH_TIMEOUT(this->provider.requestCount(), 3, 15000);
    // These names repeat the clients' built-in defaults and have to change together with them.
    const QMap<QString, QString> defaults{{"openai", "gpt-4"},
                                          {"anthropic", "claude-3-5-sonnet-20241022"},
                                          {"openrouter", "anthropic/claude-3.5-sonnet"},
                                          {"gemini", "gemini-2.5-flash"}};
    QCOMPARE(modelSent(this->provider.lastRequest()), expectedModel(defaults.value(provider)));
}

// The two lengths sit on either side of the limit, where an error by one would show.
void TestPipeline::directoryShortening_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("50 characters show whole") << 50;
    QTest::newRow("51 characters are shortened") << 51;
}

void TestPipeline::directoryShortening()
{
    QFETCH(int, length);
    // The short template keeps the base at 14 characters, 15 with the slash, so 35 or 36 letters
    // are left to fill up to the wanted length.
    QTemporaryDir base(QStringLiteral("/tmp/qd-XXXXXX"));
    QString path = base.path() + QLatin1Char('/');
    path += QString(length - path.size(), QLatin1Char('d'));
    QVERIFY(QDir().mkpath(path));
    QCOMPARE(path.size(), length);

    MainWindow *w = makeWindow();
    QVERIFY(waitForShell(activeTerminal(w)));
    activeTerminal(w)->sendText(QStringLiteral("cd %1\n").arg(path));
    // Three dots and the last 47 characters make 50 again. For 51 characters the four of "/tmp"
    // are dropped, and the label goes on with "/qd-".
    const QString expected = length > 50 ? QStringLiteral("...") + path.right(47) : path;
    QTRY_COMPARE_WITH_TIMEOUT(directoryLabel(w)->text(), QStringLiteral("📁 ") + expected, 10000);
}

// The class with Q_OBJECT is declared in this source file, so its moc code has to be included
// here, after the class.
QUILLON_TEST_MAIN(TestPipeline)
#include "tst_pipeline.moc"
