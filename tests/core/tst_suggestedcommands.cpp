#include "assist/suggestedcommands.h"

#include "testenvironment.h"

// Which commands an answer offers as buttons.
class TestSuggestedCommands : public QObject
{
    Q_OBJECT

private slots:
    void fromAnswer_data();
    void fromAnswer();
    void offerable_data();
    void offerable();
};

void TestSuggestedCommands::fromAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("commands");

    const auto s = [](const char16_t *text) {
        return QString::fromUtf16(text);
    };

    QTest::newRow("commands among other code")
        << QStringLiteral("Run `npm install`, check with `ls -la`, then `pip3 install requests`.")
        << QStringList{"npm install", "pip3 install requests"};
    QTest::newRow("first three of five")
        << QStringLiteral("`git status` `npm test` `make` `cargo build` `go test ./...`")
        << QStringList{"git status", "npm test", "make"};
    QTest::newRow("skipped ones do not count")
        << QStringLiteral("`ls` `npx a` `git a` `gitk` `git b` `git c` `git d`")
        << QStringList{"git a", "git b", "git c"};
    QTest::newRow("word alone") << QStringLiteral("`go`") << QStringList{"go"};
    QTest::newRow("word as prefix") << QStringLiteral("`gofmt -w .`") << QStringList{};
    QTest::newRow("sudo") << QStringLiteral("`sudo apt-get install foo`")
                          << QStringList{"sudo apt-get install foo"};
    QTest::newRow("trimmed") << QStringLiteral("`  npm install express `")
                             << QStringList{"npm install express"};
    QTest::newRow("npx") << QStringLiteral("`npx create-app`") << QStringList{};
    QTest::newRow("case-sensitive") << QStringLiteral("`Npm install`") << QStringList{};
    QTest::newRow("a command quoted twice is one button")
        << QStringLiteral("`npm test`, again: `npm test`, then `make`")
        << QStringList{"npm test", "make"};
    QTest::newRow("emoji pair is fine")
        << s(u"`git commit -m \"🎉 done\"`") << QStringList{s(u"git commit -m \"🎉 done\"")};
    QTest::newRow("no inline code") << QStringLiteral("Nothing to run.") << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("double backticks hold one")
        << QStringLiteral("``git log --format=`x` ``") << QStringList{"git log --format=`x`"};
    QTest::newRow("unclosed backtick") << QStringLiteral("Run `npm ci") << QStringList{};

    // Fenced blocks: one candidate per line of a shell block.
    QTest::newRow("bash block") << QStringLiteral(
        "Install:\n\n```bash\nnpm install\nnpm test\n```\n")
                                << QStringList{"npm install", "npm test"};
    QTest::newRow("unmarked block")
        << QStringLiteral("```\nnpm install express\n```") << QStringList{"npm install express"};
    QTest::newRow("language word is no command")
        << QStringLiteral("```sh\nmake\n```") << QStringList{"make"};
    QTest::newRow("console prompts removed") << QStringLiteral(
        "```console\n$ git init\nInitialized empty Git repository\n# apt update\n```")
                                             << QStringList{"git init", "apt update"};
    QTest::newRow("comment in a shell block is no root prompt")
        << QStringLiteral("```bash\n# make sure the folder exists\nmkdir -p out\n```")
        << QStringList{"mkdir -p out"};
    QTest::newRow("python block offers nothing")
        << QStringLiteral("```python\nimport os\npip = 1\n```") << QStringList{};
    QTest::newRow("zsh and shell blocks")
        << QStringLiteral("```zsh\ncd src\n```\n```shell\nmake\n```")
        << QStringList{"cd src", "make"};
    QTest::newRow("tilde fence") << QStringLiteral("~~~bash\ngit pull\n~~~")
                                 << QStringList{"git pull"};
    QTest::newRow("continued line is one command")
        << QStringLiteral("```bash\ndocker run \\\n  -it ubuntu\ngit status\n```")
        << QStringList{"docker run -it ubuntu", "git status"};
    QTest::newRow("inline backticks never pair across a fence")
        << QStringLiteral("Use `npm\n```bash\ngit status\n```\nthen` done")
        << QStringList{"git status"};
    QTest::newRow("inline code inside a fence is text")
        << QStringLiteral("```python\nprint(`npm install`)\n```") << QStringList{};
    QTest::newRow("unclosed fence runs to the end")
        << QStringLiteral("```bash\nnpm ci\nnpm test") << QStringList{"npm ci", "npm test"};
    QTest::newRow("fence on one line is inline code")
        << QStringLiteral("```npm install```") << QStringList{"npm install"};
    QTest::newRow("block commands before inline ones")
        << QStringLiteral("`git fetch`\n```\ngit rebase\n```\n`git push`")
        << QStringList{"git rebase", "git fetch", "git push"};

    // Text that would not look on the button like what the shell gets.
    QTest::newRow("ESC") << s(u"`npm i\x1b[8m; rm -rf ~` `git status`")
                         << QStringList{"git status"};
    QTest::newRow("CR") << s(u"`npm install\rrm -rf ~`") << QStringList{};
    QTest::newRow("C1 CSI") << s(u"`npm install\x9b"
                                 u"2K`")
                            << QStringList{};
    QTest::newRow("DEL") << s(u"`git st\x7f"
                              u"atus`")
                         << QStringList{};
    QTest::newRow("NUL") << QString::fromUtf16(u"`git status\0x`", 14) << QStringList{};
    // A tab makes the shell complete what nobody saw; a line feed runs a
    // second line.
    QTest::newRow("TAB") << s(u"`rm /tmp/x/\t -f`") << QStringList{};
    QTest::newRow("line feed in inline code") << s(u"`npm install\nnpm test`") << QStringList{};
    QTest::newRow("no-break space") << s(u"`rm -rf\u00a0/tmp/x`") << QStringList{};
    QTest::newRow("ideographic space") << s(u"`git\u3000status`") << QStringList{};
    QTest::newRow("RLO") << s(u"`rm -f \u202Etxt.log`") << QStringList{};
    QTest::newRow("zero width") << s(u"`git status\u200B`") << QStringList{};
    QTest::newRow("line separator") << s(u"`git status\u2028rm x`") << QStringList{};
    QTest::newRow("lone surrogate") << s(u"`git status \xD800 x`") << QStringList{};
}

void TestSuggestedCommands::fromAnswer()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, commands);
    QCOMPARE(SuggestedCommands::fromAnswer(answer), commands);
}

void TestSuggestedCommands::offerable_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("offerable");
    const auto s = [](const char16_t *text) {
        return QString::fromUtf16(text);
    };
    QTest::newRow("plain") << s(u"git status") << true;
    QTest::newRow("emoji pair") << s(u"git commit -m \"🎉\"") << true;
    QTest::newRow("accented letters") << s(u"mkdir -p Données") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("ESC") << s(u"ls\x1b[2J") << false;
    QTest::newRow("line feed") << s(u"ls\nls -la") << false;
    QTest::newRow("tab") << s(u"ls\t-la") << false;
    QTest::newRow("carriage return") << s(u"ls\rrm -rf ~") << false;
    QTest::newRow("no-break space") << s(u"ls\u00a0-la") << false;
    QTest::newRow("narrow no-break space") << s(u"ls\u202f-la") << false;
    QTest::newRow("RLO") << s(u"rm -f \u202Etxt.log") << false;
    QTest::newRow("lone high surrogate") << s(u"git status \xD800") << false;
    QTest::newRow("lone low surrogate") << s(u"git status \xDC00") << false;
}

void TestSuggestedCommands::offerable()
{
    QFETCH(QString, command);
    QFETCH(bool, offerable);
    QCOMPARE(SuggestedCommands::isOfferable(command), offerable);
}

QUILLON_TEST_GUILESS_MAIN(TestSuggestedCommands)
#include "tst_suggestedcommands.moc"
