/*
 * Fixes which commands are taken from an answer's Markdown and offered as buttons, and in what
 * order. Most tables pair an answer with the exact list expected from fromAnswer(): the first
 * holds small cases, one rule at a time, the second whole answers with reasoning, prompts, output
 * and warnings. A third table asks isOfferable() about single commands without any Markdown around
 * them. The last extracts each answer twice, as complete and as cut off by the provider, to show
 * that only a block still open at the end loses its commands.
 */
#include "assist/suggestedcommands.h"

#include "testenvironment.h"

// Which commands an answer offers as buttons.
class TestSuggestedCommands : public QObject
{
    Q_OBJECT

private slots:
    void fromAnswer_data();
    void fromAnswer();
    void realAnswers_data();
    void realAnswers();
    void offerable_data();
    void offerable();
    void cutOff_data();
    void cutOff();
};

// Each row isolates one rule of the extraction, so a failing row's name points to the rule that
// changed.
void TestSuggestedCommands::fromAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("commands");

    // Builds the string from UTF-16 units, which allows control characters and lone surrogates in
    // a row. It stops at the first zero unit.
    const auto s = [](const char16_t *text) {
        return QString::fromUtf16(text);
    };

    // Inline code needs a known command word in front; ls is not one of them, so the second span
    // is passed over.
    QTest::newRow("commands among other code")
        << QStringLiteral("Run `npm install`, check with `ls -la`, then `pip3 install requests`.")
        << QStringList{"npm install", "pip3 install requests"};
    // At most three commands are offered, taken in the order of the text; the last two spans are
    // valid but come too late.
    QTest::newRow("first three of five")
        << QStringLiteral("`git status` `npm test` `make` `cargo build` `go test ./...`")
        << QStringList{"git status", "npm test", "make"};
    // The limit counts accepted commands, not spans: ls, npx a and gitk are passed over, and git d
    // is dropped as the fourth match.
    QTest::newRow("skipped ones do not count")
        << QStringLiteral("`ls` `npx a` `git a` `gitk` `git b` `git c` `git d`")
        << QStringList{"git a", "git b", "git c"};
    QTest::newRow("word alone") << QStringLiteral("`go`") << QStringList{"go"};
    // The first word is compared as a whole, so gofmt does not pass for go.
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
    // A span opened by two backticks is closed only by two, so the single ones inside belong to
    // the command. The blank before the closing pair is trimmed.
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
    // In a console block both $ and # are prompts and are cut off, and the line without a prompt
    // counts as output.
    QTest::newRow("console prompts removed") << QStringLiteral(
        "```console\n$ git init\nInitialized empty Git repository\n# apt update\n```")
                                             << QStringList{"git init", "apt update"};
    // The counterpart of the row above: in a bash block # starts a comment, even though the next
    // word, make, is a command word.
    QTest::newRow("comment in a shell block is no root prompt")
        << QStringLiteral("```bash\n# make sure the folder exists\nmkdir -p out\n```")
        << QStringList{"mkdir -p out"};
    // The line "pip = 1" begins with a command word, so it is the block's language that keeps it
    // out.
    QTest::newRow("python block offers nothing")
        << QStringLiteral("```python\nimport os\npip = 1\n```") << QStringList{};
    QTest::newRow("zsh and shell blocks")
        << QStringLiteral("```zsh\ncd src\n```\n```shell\nmake\n```")
        << QStringList{"cd src", "make"};
    QTest::newRow("tilde fence") << QStringLiteral("~~~bash\ngit pull\n~~~")
                                 << QStringList{"git pull"};
    // The backslash, the line break and the indentation after it shrink to one space, so the
    // button holds a single line.
    QTest::newRow("continued line is one command")
        << QStringLiteral("```bash\ndocker run \\\n  -it ubuntu\ngit status\n```")
        << QStringList{"docker run -it ubuntu", "git status"};
    // The fence splits the prose. Without that, the backtick before npm would pair with one
    // further down and swallow the block.
    QTest::newRow("inline backticks never pair across a fence")
        << QStringLiteral("Use `npm\n```bash\ngit status\n```\nthen` done")
        << QStringList{"git status"};
    QTest::newRow("inline code inside a fence is text")
        << QStringLiteral("```python\nprint(`npm install`)\n```") << QStringList{};
    QTest::newRow("unclosed fence runs to the end")
        << QStringLiteral("```bash\nnpm ci\nnpm test") << QStringList{"npm ci", "npm test"};
    // An opening fence of backticks cannot have more backticks on its line, so this is read as a
    // code span with three-backtick delimiters.
    QTest::newRow("fence on one line is inline code")
        << QStringLiteral("```npm install```") << QStringList{"npm install"};
    // Blocks are collected before inline code, so git rebase comes ahead of git fetch, which
    // stands earlier in the text. With the limit of three, blocks therefore take the places first.
    QTest::newRow("block commands before inline ones")
        << QStringLiteral("`git fetch`\n```\ngit rebase\n```\n`git push`")
        << QStringList{"git rebase", "git fetch", "git push"};

    // Text that would not look on the button like what the shell gets.
    QTest::newRow("ESC") << s(u"`npm i\x1b[8m; rm -rf ~` `git status`")
                         << QStringList{"git status"};
    QTest::newRow("CR") << s(u"`npm install\rrm -rf ~`") << QStringList{};
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, \x9b
    // would absorb the 2 of 2K. The DEL row is split for the same reason, before the a of atus.
    QTest::newRow("C1 CSI") << s(u"`npm install\x9b"
                                 u"2K`")
                            << QStringList{};
    QTest::newRow("DEL") << s(u"`git st\x7f"
                              u"atus`")
                         << QStringList{};
    // The length is given because reading would otherwise stop at the NUL: two backticks, ten
    // characters of git status, the NUL and the x make 14.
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

// The lists are compared whole, so an extra command, a missing one or a changed order each fails
// the row.
void TestSuggestedCommands::fromAnswer()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, commands);
    QCOMPARE(SuggestedCommands::fromAnswer(answer), commands);
}

// Answers in the shapes models write them, with the buttons a user needs:
// whatever a row's list leaves out must not become a button.
void TestSuggestedCommands::realAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("commands");

    // Both the inline command and the block inside the reasoning are dropped; otherwise they would
    // come before the real advice.
    QTest::newRow("reasoning offers nothing") << QStringLiteral(R"md(<think>
The user misspelled python3. Maybe `rm -rf build` first? Or:
```bash
sudo rm -rf /tmp/cache
```
</think>

The program name is misspelled. Run:

```bash
python3 fetch.py
```)md") << QStringList{"python3 fetch.py"};
    // With no closing tag, everything to the end counts as reasoning, as happens while an answer
    // is still arriving.
    QTest::newRow("reasoning still open") << QStringLiteral(
        "<think>\nLet me consider `git reset --hard` and\n```bash\nmake clean\n```")
                                          << QStringList{};
    // A closing tag without an opening one makes all the text before it reasoning, so npm ci is
    // dropped.
    QTest::newRow("reasoning whose opening tag the server wrote")
        << QStringLiteral("Okay, maybe `npm ci` would do.\n</think>\n\nRun `npm install`.")
        << QStringList{"npm install"};
    QTest::newRow("thinking element")
        << QStringLiteral("<thinking>`git stash`</thinking>\nThen `git pull --rebase`.")
        << QStringList{"git pull --rebase"};
    // The fences are indented by the list. The program ./hello is accepted because a shell block
    // needs no known command word, while the inline Hello, World! is not.
    QTest::newRow("numbered steps with blocks")
        << QStringLiteral(R"md(The compiler is missing.

1. Install the build tools:
   ```bash
   sudo apt-get install build-essential
   ```
2. Compile and run again:
   ```bash
   gcc hello.c -o hello
   ./hello
   ```
3. You should see `Hello, World!`.)md")
        << QStringList{"sudo apt-get install build-essential", "gcc hello.c -o hello", "./hello"};
    QTest::newRow("steps split by blocks at the margin") << QStringLiteral(R"md(1. Check the script:
```sh
bash -n deploy.sh
```
2. Then connect:
```sh
ssh build-server
```)md") << QStringList{"bash -n deploy.sh", "ssh build-server"};
    // A placeholder rules out its own line and not the block, so npm install survives. Angle
    // brackets count inside quotes as well, as the user.name line shows.
    QTest::newRow("placeholders") << QStringLiteral(R"md(```bash
git clone <repository-url>
cd /path/to/your/repo
touch <filename>
export OPENAI_API_KEY=YOUR_API_KEY
git config --global user.name "<Your Name>"
npm install
```)md") << QStringList{"npm install"};
    QTest::newRow("more placeholders") << QStringLiteral(R"md(```bash
curl https://example.com/api/health
ssh user@hostname
npm install ...
kill -9 <PID>
cd your_project
pip install …
```
Or `cd path/to/project`.)md") << QStringList{};
    QTest::newRow("output lines in a console block") << QStringLiteral(R"md(```console
$ node --version
v18.19.0
$ npm install
added 57 packages in 3s
```)md") << QStringList{"node --version", "npm install"};
    // Once a block shows prompts, lines without one are output, in a bash block too; otherwise the
    // compiler's warning would be offered.
    QTest::newRow("prompts and output in a bash block") << QStringLiteral(R"md(```bash
$ gcc -Wall main.c -o main
main.c:3:5: warning: unused variable 'x'
$ ./main
Hello, World!
```)md") << QStringList{"gcc -Wall main.c -o main", "./main"};
    // Everything up to the prompt sign is removed, be it user, host and folder or the name of a
    // virtual environment.
    QTest::newRow("prompts with user and host")
        << QStringLiteral("```\nuser@box:~/src$ make test\nok\n(venv) $ pytest -q\n1 passed\n```")
        << QStringList{"make test", "pytest -q"};
    // Here the > is the shell's continuation prompt. It must be removed before the lines are
    // joined, or it would end up in the command as a redirection.
    QTest::newRow("continued prompt in a session")
        << QStringLiteral("```console\n$ docker build \\\n>   -t app .\nSending build context\n```")
        << QStringList{"docker build -t app ."};
    // Several of these lines, such as npm install under powershell, would be offered in a shell
    // block; the language alone excludes them.
    QTest::newRow("other languages' blocks") << QStringLiteral(R"md(```python
import os
os.system("ls")
```
```powershell
npm install
```
```json
{"scripts": {"start": "node server.js"}}
```
```diff
- npm start
+ npm run dev
```
```c
#include <stdio.h>
```
```yaml
run: make test
```)md") << QStringList{};
    QTest::newRow("a backslash continues a command") << QStringLiteral(R"md(```bash
docker run -d \
  --name web \
  -p 8080:80 \
  nginx
```)md") << QStringList{"docker run -d --name web -p 8080:80 nginx"};
    // A line ending in && is incomplete, so the next one is joined to it with a single space.
    QTest::newRow("an operator continues a command")
        << QStringLiteral("```bash\nsudo apt update &&\n  sudo apt install -y curl\n```")
        << QStringList{"sudo apt update && sudo apt install -y curl"};
    // The whole here-document is skipped, from the cat line through its end word, and reading
    // resumes at gcc. Its body must not be taken for commands.
    QTest::newRow("here-document is no button") << QStringLiteral(R"md(```bash
cat > hello.c <<'END'
#include <stdio.h>
int main(void) { return 0; }
END
gcc hello.c -o hello
```)md") << QStringList{"gcc hello.c -o hello"};
    // The open quote is followed across the line breaks, the empty line included, so neither half
    // of the commit command appears and git push is still found.
    QTest::newRow("quote across lines is no button") << QStringLiteral(
        "```bash\ngit commit -m \"Fix the build\n\nand the tests\"\ngit push\n```")
                                                     << QStringList{"git push"};
    // The loop is dropped as a unit, since gzip "$f" means nothing without it. The ls after done
    // is offered because a shell block accepts it, unlike inline code.
    QTest::newRow("loop is no button") << QStringLiteral(R"md(```bash
for f in *.log; do
  gzip "$f"
done
ls
```)md") << QStringList{"ls"};
    QTest::newRow("any first word in a block") << QStringLiteral(
        "```bash\nPORT=3000 npm start\ncmake --build build\nsystemctl --user restart app\n```")
                                               << QStringList{"PORT=3000 npm start",
                                                              "cmake --build build",
                                                              "systemctl --user restart app"};
    // An interpreter without arguments would sit waiting for input, also behind sudo. With
    // arguments, or with its input piped in, it is offered.
    QTest::newRow("bare interpreters wait for input")
        << QStringLiteral(R"md(Start `python3` and
type `import requests`; or `node` alone.
```bash
python3
psql
sudo bash
```
```bash
python3 -m pip install requests
echo 'print(1)' | python3
exec bash
```)md")
        << QStringList{"python3 -m pip install requests", "echo 'print(1)' | python3", "exec bash"};
    QTest::newRow("inline code needs a command word") << QStringLiteral(
        "Open `package.json`, set `\"type\": \"module\"`, run `npm test`, then `ls -la`.")
                                                      << QStringList{"npm test"};
    // An unmarked block must look like commands to be used. A traceback does not, so just the
    // inline advice is left.
    QTest::newRow("quoted error is no command") << QStringLiteral(R"md(The error:
```
Traceback (most recent call last):
  File "fetch.py", line 1, in <module>
ModuleNotFoundError: No module named 'requests'
```
Install it with `pip install requests`.)md") << QStringList{"pip install requests"};
    QTest::newRow("unmarked block of commands")
        << QStringLiteral("```\ncd build\ncmake ..\nmake -j4\n```")
        << QStringList{"cd build", "cmake ..", "make -j4"};
    // Neither line reads as a command, so the contents of a file are not offered, in contrast to
    // the row above.
    QTest::newRow("unmarked block of a file")
        << QStringLiteral("Add to `requirements.txt`:\n```\nrequests==2.31.0\nflask\n```")
        << QStringList{};
    // A line that is only a comment is dropped, but a comment after a command stays on the button
    // with both its blanks.
    QTest::newRow("comments and a trailing comment")
        << QStringLiteral("```bash\n# install the dependencies\nnpm ci  # clean install\n```")
        << QStringList{"npm ci  # clean install"};
    // Even a block marked bash is filtered line by line, and a numbered line is refused rather
    // than stripped down to its command.
    QTest::newRow("prose in a shell block")
        << QStringLiteral("```bash\nOutput:\nHello, World!\n1. npm test\n```") << QStringList{};
    QTest::newRow("block in a quote")
        << QStringLiteral("> ```bash\n> make clean\n> ```") << QStringList{"make clean"};
    QTest::newRow("same command in prose and block")
        << QStringLiteral("Run `npm install express`:\n```bash\nnpm install express\n```")
        << QStringList{"npm install express"};
    QTest::newRow("windows block") << QStringLiteral("```cmd\ndir\n```") << QStringList{};
    // Found by fuzz_aipanel: an indented block has no info string at all.
    QTest::newRow("indented block is no fenced block")
        << QStringLiteral("Run:\n\n\tnpm install\n\n    make\n") << QStringList{};
    // The words around inline code decide: "Avoid" covers both commands joined by "and", "If you
    // want" makes npm start a condition, and "Don’t use" and "instead of" reject theirs. The
    // apostrophe in "Don’t" is typographic, so the ASCII form alone would not match.
    QTest::newRow("warnings and conditions in prose") << QStringLiteral(
        "Pull first, then push. Avoid `git push --force` and `git reset --hard`. If you want "
        "`npm start` to work, add a script; until then, run `npm run dev`. Don’t use "
        "`sudo npm install`, and instead of `sudo pip install`, use `pip install --user x`.")
                                                      << QStringList{"npm run dev",
                                                                     "pip install --user x"};
    QTest::newRow("what the user already ran") << QStringLiteral(
        "The files belong to root from an earlier `sudo npm`; you ran `npm ci` as root.")
                                               << QStringList{};
    // The bare names cd, git and sudo npm are mentioned as tools, while make is a complete command
    // by itself.
    QTest::newRow("a tool named, not used")
        << QStringLiteral("Move there with `cd` and use `git` or `sudo npm`; `make` builds.")
        << QStringList{"make"};
}

// The same comparison as in fromAnswer(), run on the table of whole answers.
void TestSuggestedCommands::realAnswers()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, commands);
    QCOMPARE(SuggestedCommands::fromAnswer(answer), commands);
}

// Tests the check of a single command directly, so a refusal here cannot come from the Markdown
// parsing. It also covers characters that the extraction table leaves out, such as the narrow
// no-break space.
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

// An answer the provider stopped at its length limit: a block it ends in
// may end in half a command.
void TestSuggestedCommands::cutOff_data()
{
    // Each row gives one answer and two lists; where they differ, the difference is what the open
    // block at the end contributed.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("whole");  // as if complete
    QTest::addColumn<QStringList>("cutOff"); // as the provider cut it

    // The whole open block is given up, npm install included, not just its last line. Qt Test
    // stores a plain literal as a QString, which fits the column.
    QTest::newRow("cut inside a block") << "Install the package:\n\n```bash\nnpm install\nnpm ru"
                                        << QStringList{"npm install", "npm ru"} << QStringList{};
    // Only the last block is open: git pu goes, while the closed block and the inline command
    // stay, blocks first.
    QTest::newRow("earlier blocks and prose keep theirs")
        << "Check `git status`.\n\n```bash\ngit fetch\n```\n\nThen:\n\n```sh\ngit pu"
        << QStringList{"git fetch", "git pu", "git status"}
        << QStringList{"git fetch", "git status"};
    QTest::newRow("cut after the closing fence")
        << "```bash\nnpm install\n```\n\nThis installs the dep" << QStringList{"npm install"}
        << QStringList{"npm install"};
    // A closing fence may be longer than the opening one, so the first block ends at the four
    // tildes and the second is the open one.
    QTest::newRow("tilde fence, a longer fence closes")
        << "~~~sh\nmake\n~~~~\n\n~~~\nmake inst" << QStringList{"make", "make inst"}
        << QStringList{"make"};
    // Three backticks cannot close a fence of four, so the block is still open at the end and its
    // make is lost as well.
    QTest::newRow("a shorter fence does not close")
        << "````bash\nmake\n```\nmake cle" << QStringList{"make"} << QStringList{};
    QTest::newRow("fence in a list item")
        << "1. Build:\n   ```bash\n   make\n   ```\n2. Install:\n   ```bash\n   sudo make inst"
        << QStringList{"make", "sudo make inst"} << QStringList{"make"};
    // The quote marks have to be taken off before fences are matched, or neither block would be
    // seen to open or close.
    QTest::newRow("fence in a quote") << "> ```bash\n> make\n> ```\n> ```bash\n> make te"
                                      << QStringList{"make", "make te"} << QStringList{"make"};
    // Counting the backticks around make as a fence would shift the pairing and make the closed
    // block look open.
    QTest::newRow("backticks in a line are no fence")
        << "Run ```make``` then:\n\n```bash\nmake install\n```"
        << QStringList{"make install", "make"} << QStringList{"make install", "make"};
    // The fence left open in the reasoning disappears with it and must not count against the
    // closed block that follows.
    QTest::newRow("closed inside the reasoning")
        << "<think>\n```bash\nrm x\n</think>\n```bash\nls\n```" << QStringList{"ls"}
        << QStringList{"ls"};
}

void TestSuggestedCommands::cutOff()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, whole);
    QFETCH(QStringList, cutOff);
    QCOMPARE(SuggestedCommands::fromAnswer(answer), whole);
    // The second argument says that the provider cut the answer off; the call above leaves it out
    // and so treats the answer as complete.
    QCOMPARE(SuggestedCommands::fromAnswer(answer, true), cutOff);
}

// The class with Q_OBJECT is declared in a source file, so its moc output has to be included at
// the end for the meta-object code to be built.
QUILLON_TEST_GUILESS_MAIN(TestSuggestedCommands)
#include "tst_suggestedcommands.moc"
