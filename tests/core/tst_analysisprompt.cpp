/*
 * Checks what the model is sent for a failure, mostly by comparing whole prompts character for
 * character. In the main table, raw output goes to ErrorDetector for its error lines, then the
 * plain text and those lines go to FailureContext::around() for the surrounding block, and
 * AnalysisPrompt::build() joins both with the command, exit status, shell and directory. Two
 * smaller tests call build() directly, for the template without facts and for the fence around
 * output that holds backticks. The last one checks how ShellAndSystem::describe() words the shell
 * and system line. The tests share only the constants at the top and can run in any order.
 */
#include "assist/analysisprompt.h"

#include "assist/shellandsystem.h"
#include "detect/errordetector.h"
#include "detect/failurecontext.h"
#include "detect/terminaltext.h"
#include "testenvironment.h"

#include <QtTest>

#include <algorithm>

namespace {

// The same text that the bash row of shellAndSystem_data() expects. prompt() hands it over
// ready-made, so its result does not depend on the machine's own shell.
const QString Shell = QStringLiteral("bash 5.2 on Debian GNU/Linux 12 (bookworm)");

// Closes the expected text in prompt() and plainPromptIsTheOriginalTemplate(). A changed word or
// line break in the template has to be repeated here, or both fail.
const QString Instructions = QStringLiteral(
    "Please analyze this error and provide:\n"
    "1. What the error means in simple terms\n"
    "2. The likely cause\n"
    "3. A specific solution with the exact command to fix it\n\n"
    "IMPORTANT: Wrap any commands in backticks like `command here` so they can be executed "
    "directly.");

// What Python 3.11 prints for a missing file read three calls deep.
const QString Traceback
    = QStringLiteral("Traceback (most recent call last):\n"
                     "  File \"/srv/app/fetch.py\", line 11, in <module>\n"
                     "    main()\n"
                     "  File \"/srv/app/fetch.py\", line 8, in main\n"
                     "    data = load(\"config.json\")\n"
                     "           ^^^^^^^^^^^^^^^^^^^\n"
                     "  File \"/srv/app/fetch.py\", line 4, in load\n"
                     "    with open(path) as f:\n"
                     "         ^^^^^^^^^^\n"
                     "FileNotFoundError: [Errno 2] No such file or directory: 'config.json'");

// The error line stands in the middle here: location, source and caret come before it and the
// stack after it, so the block has to be found in both directions.
const QString NodeFailure
    = QStringLiteral("/srv/app/server.js:2\n"
                     "console.log(cfg.port);\n"
                     "                ^\n"
                     "\n"
                     "TypeError: Cannot read properties of undefined (reading 'port')\n"
                     "    at Object.<anonymous> (/srv/app/server.js:2:17)\n"
                     "    at Module._compile (node:internal/modules/cjs/loader:1521:14)\n"
                     "    at node:internal/main/run_main_module:28:49");

// A traceback of `frames` calls, each line `width` characters or more.
QString deepTraceback(int frames, int width)
{
    // Gives 2 * frames + 2 lines: the header, two for each call and the exception, so 400 frames
    // make 802 lines.
    QString text = QStringLiteral("Traceback (most recent call last):\n");
    for (int i = 0; i < frames; ++i) {
        const QString frame = QStringLiteral("  File \"/srv/app/deep.py\", line %1, in f").arg(i);
        // leftJustified() pads but does not cut, so width 0 leaves the line as it is and width 400
        // gives 401 characters with the x. The x keeps the padding from being trailing space,
        // which the gcc row shows to be dropped.
        text += frame.leftJustified(width, QLatin1Char(' ')) + QLatin1Char('x')
                + QStringLiteral("\n    return f(n + 1)\n");
    }
    // No newline at the end, because prompt() checks that the kept lines are the very end of this
    // text.
    return text + QStringLiteral("RecursionError: maximum recursion depth exceeded");
}

} // namespace

// What the model is told of an error: the template's frame, the command and the
// shell, and the output that belongs to the failure, found by its shape.
class TestAnalysisPrompt : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a private slot as a test and first calls the slot of the same name with _data
    // to fill its table. Renaming one of the pair without the other leaves the test without its
    // rows.
    void prompt_data();
    void prompt();
    void plainPromptIsTheOriginalTemplate();
    void fenceOutlastsTheOutputsBackticks();
    void shellAndSystem_data();
    void shellAndSystem();
};

// A row either gives the exact block in around, with bounded false, or sets bounded and leaves
// around empty, since prompt() then checks the cut block by its properties and fills around in
// itself.
void TestAnalysisPrompt::prompt_data()
{
    QTest::addColumn<QString>("output");  // as the program printed it
    QTest::addColumn<QString>("command"); // as the shell reported it
    QTest::addColumn<int>("exitStatus");  // -1: not known
    QTest::addColumn<QString>("facts");   // the lines above "Shell:"
    QTest::addColumn<QString>("around");  // the output block; empty: none
    QTest::addColumn<bool>("bounded");    // too long: only its end is sent

    // The program's own line before the header is not part of the failure, so the expected block
    // starts at the header.
    QTest::newRow("Python traceback: header to exception")
        << QStringLiteral("Loading settings\n") + Traceback << "python3 fetch.py" << 1
        << "Command: python3 fetch.py\nExit status: 1" << Traceback << false;

    // Blank lines and a sentence join the two tracebacks. The block must run across them to the
    // first header, though the error searched for may be the last line.
    const QString chained
        = QStringLiteral("Traceback (most recent call last):\n"
                         "  File \"/srv/app/cache.py\", line 4, in load\n"
                         "    return cache[path]\n"
                         "           ~~~~~^^^^^^\n"
                         "KeyError: 'config.json'\n"
                         "\n"
                         "During handling of the above exception, another exception occurred:\n"
                         "\n"
                         "Traceback (most recent call last):\n"
                         "  File \"/srv/app/cache.py\", line 9, in <module>\n"
                         "    load(\"config.json\")\n"
                         "  File \"/srv/app/cache.py\", line 6, in load\n"
                         "    with open(path) as f:\n"
                         "FileNotFoundError: [Errno 2] No such file or directory: 'config.json'");
    QTest::newRow("Python traceback, chained")
        << chained << "python3 cache.py" << 1 << "Command: python3 cache.py\nExit status: 1"
        << chained << false;

    // The block starts above the first error, at the line that names the function, and keeps the
    // source and caret lines that carry no error word themselves.
    const QString gcc = QStringLiteral("hello.c: In function ‘main’:\n"
                                       "hello.c:2:13: error: ‘x’ undeclared (first use in this "
                                       "function)\n"
                                       "    2 |     int y = x + 1;\n"
                                       "      |             ^\n"
                                       "hello.c:2:13: note: each undeclared identifier is "
                                       "reported only once for each function it appears in\n"
                                       "hello.c:3:13: error: expected ‘;’ before ‘}’ token\n"
                                       "    3 |     return y\n"
                                       "      |             ^\n"
                                       "      |             ;\n"
                                       "    4 | }\n"
                                       "      | ~");
    // The prompt with the typed command, the spaces after the last caret line and the next prompt
    // all stay out of the block.
    QTest::newRow("gcc: function, source and caret lines")
        << QStringLiteral("$ gcc hello.c -o hello\n") + gcc + QStringLiteral("            \n$ ")
        << "gcc hello.c -o hello" << 1 << "Command: gcc hello.c -o hello\nExit status: 1" << gcc
        << false;

    // The closing count of errors belongs to the block too.
    const QString clang = QStringLiteral("hello.c:2:13: error: use of undeclared identifier 'x'\n"
                                         "    int y = x + 1;\n"
                                         "            ^\n"
                                         "hello.c:3:13: error: expected ';' after return "
                                         "statement\n"
                                         "    return y\n"
                                         "            ^\n"
                                         "            ;\n"
                                         "2 errors generated.");
    QTest::newRow("clang") << clang << "clang hello.c" << 1
                           << "Command: clang hello.c\nExit status: 1" << clang << false;

    // The stack ends the block: the blank line and the version line after it are left out.
    QTest::newRow("Node: location, source and caret above the error, stack below")
        << NodeFailure + QStringLiteral("\n\nNode.js v20.20.2") << "node server.js" << 1
        << "Command: node server.js\nExit status: 1" << NodeFailure << false;

    // The tab-indented frames, the cause and the shortened rest of its stack must come out as one
    // block, not only the part next to the first or last error line.
    const QString java = QStringLiteral(
        "Exception in thread \"main\" java.lang.IllegalStateException: config missing\n"
        "\tat App.load(App.java:12)\n"
        "\tat App.main(App.java:5)\n"
        "Caused by: java.io.FileNotFoundException: config.json (No such file or directory)\n"
        "\tat java.base/java.io.FileInputStream.open0(Native Method)\n"
        "\tat App.load(App.java:10)\n"
        "\t... 1 more");
    QTest::newRow("Java: stack trace and its cause")
        << java + QStringLiteral("\n") << "java App.java" << 1
        << "Command: java App.java\nExit status: 1" << java << false;

    // The blank line before the last two lines does not end the block, while the progress line
    // above the error stays out.
    const QString rust
        = QStringLiteral("error[E0425]: cannot find value `x` in this scope\n"
                         " --> src/main.rs:2:20\n"
                         "  |\n"
                         "2 |     println!(\"{}\", x);\n"
                         "  |                    ^ not found in this scope\n"
                         "\n"
                         "For more information about this error, try `rustc --explain E0425`.\n"
                         "error: could not compile `demo` (bin \"demo\") due to 1 previous error");
    QTest::newRow("Rust compiler: the --> location")
        << QStringLiteral("   Compiling demo v0.1.0 (/srv/app)\n") + rust << "cargo build" << 101
        << "Command: cargo build\nExit status: 101" << rust << false;

    // The reason for the panic is on the line after the one that reports it, so the first line
    // alone would tell the model only where it happened.
    const QString panic = QStringLiteral(
        "thread 'main' panicked at src/main.rs:4:21:\n"
        "index out of bounds: the len is 3 but the index is 5\n"
        "note: run with `RUST_BACKTRACE=1` environment variable to display a backtrace");
    QTest::newRow("Rust panic: its message")
        << panic + QStringLiteral("\n") << "cargo run" << 101
        << "Command: cargo run\nExit status: 101" << panic << false;

    // The output ends with a status of 2 while the shell reports 1. Both are passed on as they
    // are: the 2 inside the block, the 1 among the facts.
    const QString go = QStringLiteral("panic: runtime error: index out of range [5] with length 3\n"
                                      "\n"
                                      "goroutine 1 [running]:\n"
                                      "main.main()\n"
                                      "\t/srv/app/main.go:8 +0x1d\n"
                                      "exit status 2");
    QTest::newRow("Go panic: its goroutine")
        << go << "go run main.go" << 1 << "Command: go run main.go\nExit status: 1" << go << false;

    // QString::arg() would take a %1 inside the texts for a place to fill in, so both the output
    // and the command carry one. The output is the error line alone, which leaves nothing for a
    // block.
    QTest::newRow("plain one-line error, a %1 kept as it is")
        << "ls: cannot access '%1': No such file or directory"
        << "ls %1" << 2 << "Command: ls %1\nExit status: 2" << QString() << false;

    // Apart from the two error lines there is only the blank one between them, and that is not
    // worth a block.
    QTest::newRow("error lines and a blank line: nothing more")
        << "fatal: unable to access 'https://git.example/r.git/'\n\nfatal: could not read Username"
        << "git pull" << 128 << "Command: git pull\nExit status: 128" << QString() << false;

    // With 802 short lines this row aims at the limit on lines; the next one has only 202 lines
    // but more than 40,000 characters and aims at the limit on size.
    QTest::newRow("huge traceback: its last lines")
        << deepTraceback(400, 0) << "python3 deep.py" << 1
        << "Command: python3 deep.py\nExit status: 1" << QString() << true;
    QTest::newRow("huge traceback, long lines: its last characters")
        << deepTraceback(100, 400) << "python3 deep.py" << 1
        << "Command: python3 deep.py\nExit status: 1" << QString() << true;

    // With no command and no status the facts are empty, and the prompt goes straight from the
    // error lines to the shell.
    QTest::newRow("no command known") << NodeFailure << "" << -1 << "" << NodeFailure << false;

    // The misspelt program hides nothing: the file it was to run is there.
    QTest::newRow("unknown command line")
        << "bash: pyhton3: command not found"
        << "pyhton3 fetch.py" << 127 << "Command: pyhton3 fetch.py\nExit status: 127" << QString()
        << false;
}

// The error lines come from the real detector and not from the row, so a change in what it finds
// also changes the text expected here. What the row fixes is the block and the facts.
void TestAnalysisPrompt::prompt()
{
    QFETCH(QString, output);
    QFETCH(QString, command);
    QFETCH(int, exitStatus);
    QFETCH(QString, facts);
    QFETCH(QString, around);
    QFETCH(bool, bounded);

    // The error lines as the detector finds them in the output.
    ErrorDetector detector;
    // The detector gets the raw output, whereas around() below gets it after
    // TerminalText::plain(). The lines found in the one must therefore still be found in the
    // other.
    const QString errorLines = detector.failureText(output);
    QVERIFY(!errorLines.isEmpty());

    // The flag tells an unknown status from a real 0: -1 becomes false with status 0, and 101
    // becomes true with 101.
    AnalysisPrompt::Facts told;
    told.command = command;
    told.hasExitStatus = exitStatus >= 0;
    told.exitStatus = std::max(exitStatus, 0);
    told.shellAndSystem = Shell;
    told.output = FailureContext::around(TerminalText::plain(output), errorLines);

    // Where exactly a huge block is cut follows from the limits, so no text is fixed for it. It
    // must keep both limits, open with a note on what was left out and otherwise be the untouched
    // end of the output.
    if (bounded) {
        QVERIFY(told.output.size() <= FailureContext::MaxCharacters);
        // The note still counts towards MaxLines at the next check. takeFirst() then removes it,
        // so that the later checks see only lines of the output.
        QStringList kept = told.output.split(QLatin1Char('\n'));
        QVERIFY(kept.size() <= FailureContext::MaxLines);
        QVERIFY2(kept.takeFirst().contains(QStringLiteral("earlier lines left out")),
                 qPrintable(told.output.left(80)));
        // Without a lower bound a block cut down to almost nothing would pass as well.
        QVERIFY(kept.size() >= 10);
        // The newline in front makes sure that the first kept line is a whole one; a line cut in
        // the middle would not match.
        QVERIFY(output.endsWith(QLatin1Char('\n') + kept.join(QLatin1Char('\n'))));
        // Lets the comparison at the end serve both kinds of row.
        around = told.output;
    } else {
        QCOMPARE(told.output, around);
    }

    const QString fence = QStringLiteral("```");
    // An empty part takes its separators along: without facts there is no extra line before the
    // shell, and without a block neither heading nor fence. Three backticks are enough here
    // because no block in the table has that many in a row.
    const QString expected
        = QStringLiteral("Error detected in terminal:\n\n") + errorLines + QStringLiteral("\n\n")
          + (facts.isEmpty() ? QString() : facts + QLatin1Char('\n')) + QStringLiteral("Shell: ")
          + Shell
          + (around.isEmpty() ? QString()
                              : QStringLiteral("\n\nOutput around the error:\n") + fence
                                    + QLatin1Char('\n') + around + QLatin1Char('\n') + fence)
          + QStringLiteral("\n\nWorking directory: /srv/app\n\n") + Instructions;
    QCOMPARE(AnalysisPrompt::build(errorLines, QStringLiteral("/srv/app"), told), expected);
}

// Without facts the shell line and the output block are missing altogether. The %2 in the error
// and the %1 in the directory must survive, though filling a template by repeated arg() calls
// would replace them.
void TestAnalysisPrompt::plainPromptIsTheOriginalTemplate()
{
    QCOMPARE(AnalysisPrompt::build(QStringLiteral("npm ERR! missing script: %2"),
                                   QStringLiteral("/srv/%1")),
             QStringLiteral("Error detected in terminal:\n\nnpm ERR! missing script: %2\n\n"
                            "Working directory: /srv/%1\n\n")
                 + Instructions);
    // Nothing known besides: the same text.
    QCOMPARE(AnalysisPrompt::build(QStringLiteral("fatal: x"), QStringLiteral("/srv"), {}),
             AnalysisPrompt::build(QStringLiteral("fatal: x"), QStringLiteral("/srv")));
}

// In Markdown a line of backticks closes a fence that is no longer than itself, so the fence must
// be longer than the longest run in the output.
void TestAnalysisPrompt::fenceOutlastsTheOutputsBackticks()
{
    AnalysisPrompt::Facts facts;
    // The longest run is four, so five are needed: with three or four the output's own lines would
    // end the block early.
    facts.output = QStringLiteral("```\nerror: done\n````");
    const QString prompt = AnalysisPrompt::build(QStringLiteral("error: done"), "/srv", facts);
    // The newlines around each fence pin its length to exactly five.
    QVERIFY2(prompt.contains(QStringLiteral("\n`````\n```\nerror: done\n````\n`````\n")),
             qPrintable(prompt));
}

// All three inputs are plain strings, so each row can stand for a shell that is not installed
// where the test runs.
void TestAnalysisPrompt::shellAndSystem_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("versionOutput");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("expected");

    const QString debian = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    // The name comes from the path and the version from the first line, cut to two numbers:
    // 5.2.15(1)-release becomes 5.2.
    QTest::newRow("bash") << "/bin/bash"
                          << "GNU bash, version 5.2.15(1)-release (x86_64-pc-linux-gnu)\n"
                             "Copyright (C) 2022 Free Software Foundation, Inc.\n"
                          << debian << "bash 5.2 on Debian GNU/Linux 12 (bookworm)";
    QTest::newRow("zsh") << "/usr/bin/zsh"
                         << "zsh 5.9 (x86_64-debian-linux-gnu)\n"
                         << debian << "zsh 5.9 on Debian GNU/Linux 12 (bookworm)";
    // Here a comma and a word stand between the name and the number, and 3.6.0 still becomes 3.6.
    QTest::newRow("fish") << "/usr/bin/fish"
                          << "fish, version 3.6.0\n"
                          << debian << "fish 3.6 on Debian GNU/Linux 12 (bookworm)";
    // Without a version text the name stands alone, with no gap before "on".
    QTest::newRow("another shell, not asked")
        << "/bin/dash"
        << "" << debian << "dash on Debian GNU/Linux 12 (bookworm)";
    // With no shell to name, the joining "on" goes too and only the system is left.
    QTest::newRow("no $SHELL") << ""
                               << "" << debian << "Debian GNU/Linux 12 (bookworm)";
}

void TestAnalysisPrompt::shellAndSystem()
{
    QFETCH(QString, shell);
    QFETCH(QString, versionOutput);
    QFETCH(QString, system);
    QFETCH(QString, expected);
    QCOMPARE(ShellAndSystem::describe(shell, versionOutput, system), expected);
}

QUILLON_TEST_GUILESS_MAIN(TestAnalysisPrompt)
#include "tst_analysisprompt.moc"
