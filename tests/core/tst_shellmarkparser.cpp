/*
 * Feeds terminal output to ShellMarkParser in chunks and checks which text is left and which marks
 * are reported. Each table row goes through run(), which keeps one parser for all its chunks,
 * joins the returned text and turns each mark into a string with describe(). Expected marks pass
 * through the same describe(), so both sides are compared as string lists. The remaining tests go
 * past the table: they cut one stream at every place, check that plain text shares its buffer, and
 * check that an unended string is given back.
 */
#include "shell/shellmarkparser.h"

#include "testenvironment.h"

#include <QTest>

using Kind = ShellMarkParser::Kind;

Q_DECLARE_METATYPE(ShellMarkParser::Mark)

namespace {

// run() hands this token to the parser, so a mark built with any other token counts as coming from
// another shell.
const QString Token = QStringLiteral("0123456789abcdef");
const QString Esc(QChar(0x1b));
const QString Bel(QChar(0x07));

// The token comes last here, after the body. Passing another token, as the "another token" row
// does, builds a mark that must vanish from the text without being reported.
QString mark133(const QString &body, const QString &token = Token)
{
    return Esc + QStringLiteral("]133;") + body + QStringLiteral(";quillon=") + token + Bel;
}

// One mark as a comparable line: kind, place, status, text.
QString describe(const ShellMarkParser::Mark &mark)
{
    QString flags;
    if (mark.lineKnown)
        flags += QLatin1Char('k');
    if (mark.commandMode)
        flags += QLatin1Char('c');
    // Text and flags go into one arg() call, so a "%5" inside a command line is not taken for the
    // place of the flags.
    return QStringLiteral("%1@%2:%3:%4:%5")
        .arg(int(mark.kind))
        .arg(mark.position)
        .arg(mark.exitStatus)
        .arg(mark.text, flags);
}

// Builds a real Mark and hands it to the overload above, so that expected and found marks cannot
// differ in format. The flags use the same letters: "k" for a known line, "c" for command mode.
QString describe(Kind kind, int position, int status = 0, const QString &text = QString(),
                 const QString &flags = QString())
{
    ShellMarkParser::Mark mark;
    mark.kind = kind;
    mark.position = position;
    mark.exitStatus = status;
    mark.text = text;
    mark.lineKnown = flags.contains(QLatin1Char('k'));
    mark.commandMode = flags.contains(QLatin1Char('c'));
    return describe(mark);
}

// Here the token comes before the body, the reverse of mark133(), so the body may have any number
// of fields after it.
QString own(const QString &body, const QString &token = Token)
{
    return Esc + QStringLiteral("]6973;") + token + QLatin1Char(';') + body + Bel;
}

// What one run of the parser over the chunks gives: the text and the marks,
// with places counted in the whole text.
struct Outcome
{
    QString text;
    QStringList marks;
};

Outcome run(const QStringList &chunks)
{
    // One parser serves all chunks, because a sequence begun in one chunk may be completed by a
    // later one.
    ShellMarkParser parser(Token);
    Outcome outcome;
    for (const QString &chunk : chunks) {
        const QString text = parser.feed(chunk);
        for (ShellMarkParser::Mark mark : parser.marks()) {
            // A mark's position counts within the text of its own feed, so the length gathered
            // before is added. In the "held until its end comes" row the last feed returns "b"
            // with the mark at 0, and 1 + 0 gives 1. The new text must therefore be appended only
            // after this loop.
            mark.position += outcome.text.size();
            outcome.marks << describe(mark);
        }
        outcome.text += text;
    }
    return outcome;
}

} // namespace

// The marks a shell with the integration prints are taken out of its output
// and reported in order, with the place they stood.
class TestShellMarkParser : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot with the _data suffix first and then runs the slot of the same name
    // once for each row, so the two names must stay paired.
    void marks_data();
    void marks();
    void splitAnywhere();
    void plainOutputIsNotCopied();
    void unendedStringIsBounded();
};

void TestShellMarkParser::marks_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("marks");

    QTest::newRow("plain output") << QStringList{"hello\r\n"} << "hello\r\n" << QStringList();
    const QString colours = Esc + "[31mred" + Esc + "[0m";
    QTest::newRow("colours stay") << QStringList{colours} << colours << QStringList();
    const QString title = Esc + "]0;title" + Bel;
    QTest::newRow("a title stays") << QStringList{title + "x"} << title + "x" << QStringList();
    // 13 is the beginning of 133, so the number has to be compared whole and not by its first
    // digits.
    const QString other = Esc + "]1337;SetMark" + Bel + Esc + "]13;x" + Bel;
    QTest::newRow("other strings stay") << QStringList{other} << other << QStringList();

    // Positions count only the text that is kept: "a" puts the first mark at 1, and the two
    // characters of "$ " put the second at 3.
    QTest::newRow("prompt start and end")
        << QStringList{"a" + mark133("A") + "$ " + mark133("B") + "b"} << "a$ b"
        << QStringList{describe(Kind::PromptStart, 1), describe(Kind::PromptEnd, 3)};
    // The line comes percent-encoded, since a bare semicolon would separate fields. %C3%A9 is one
    // é in UTF-8, %3B the semicolon and %0A the line feed. Both marks stand at 0 because no kept
    // text comes before them.
    QTest::newRow("command line and start")
        << QStringList{own("line;make%20-C%20%C3%A9t%C3%A9%20%3B%0Aok") + mark133("C") + "out"}
        << "out"
        << QStringList{
               describe(Kind::CommandLine, 0, 0, QString::fromUtf8("make -C été ;\nok"), "k"),
               describe(Kind::CommandStart, 0)};
    // With no field after "line" the mark is still reported, but without the "k" flag, which tells
    // an unknown line from an empty one.
    QTest::newRow("a line the shell cannot tell")
        << QStringList{own("line") + mark133("C")} << ""
        << QStringList{describe(Kind::CommandLine, 0), describe(Kind::CommandStart, 0)};
    QTest::newRow("continuation prompt") << QStringList{"> " + own("continuation")} << "> "
                                         << QStringList{describe(Kind::Continuation, 2)};
    QTest::newRow("editor modes")
        << QStringList{own("editor;insert") + "$ " + own("editor;command")} << "$ "
        << QStringList{describe(Kind::EditorMode, 0), describe(Kind::EditorMode, 2, 0, {}, "c")};
    QTest::newRow("integration off")
        << QStringList{own("off;readonly-PROMPT_COMMAND") + "$ "} << "$ "
        << QStringList{describe(Kind::IntegrationOff, 0, 0, "readonly-PROMPT_COMMAND")};
    // Carriage return and line feed count as characters, so "out" and its line end put the mark at
    // 5.
    QTest::newRow("command end with its status")
        << QStringList{"out\r\n" + mark133("D;130")} << "out\r\n"
        << QStringList{describe(Kind::CommandEnd, 5, 130)};
    // ST is the two characters escape and backslash, and both have to leave the text with the
    // mark.
    QTest::newRow("ended by ST") << QStringList{Esc + "]133;D;2;quillon=" + Token + Esc + "\\"}
                                 << "" << QStringList{describe(Kind::CommandEnd, 0, 2)};
    // The host is dropped and the path decoded as UTF-8: the three bytes %E2%82%AC become one euro
    // sign.
    QTest::newRow("directory")
        << QStringList{Esc + "]7;file://host/home/u/a%20b/%E2%82%AC" + Bel + "x"} << "x"
        << QStringList{describe(Kind::Directory, 0, 0, QString::fromUtf8("/home/u/a b/€"))};
    // Dots are folded and the closing slash goes: /tmp/../etc/ becomes /etc.
    QTest::newRow("directory without host")
        << QStringList{Esc + "]7;file:///tmp/../etc/" + Bel} << ""
        << QStringList{describe(Kind::Directory, 0, 0, "/etc")};

    // Removed, but not counted: not this run's shell, or not a mark.
    QTest::newRow("another token")
        << QStringList{mark133("D;0", "ffff") + "x"} << "x" << QStringList();
    QTest::newRow("no token") << QStringList{Esc + "]133;A" + Bel + "x"} << "x" << QStringList();
    QTest::newRow("command line of another token")
        << QStringList{own("line;rm%20-rf", "ffff") + "x"} << "x" << QStringList();
    QTest::newRow("off mark of another token")
        << QStringList{own("off;promptvars", "ffff") + "x"} << "x" << QStringList();
    QTest::newRow("a line without its kind")
        << QStringList{own("ls") + "x"} << "x" << QStringList();
    QTest::newRow("an editor mode that is none")
        << QStringList{own("editor;visual") + "x"} << "x" << QStringList();
    // The code must be a plain word: one with an encoded blank and a link in it gives no mark, and
    // neither does "off" with no code.
    QTest::newRow("an off mark whose code is text")
        << QStringList{own("off;see%20http://x") + own("off") + "x"} << "x" << QStringList();
    // Directories that would not read as they are: a control character, a
    // right-to-left override, a zero-width space, a line separator, bytes
    // that are not UTF-8.
    for (const char *path : {"a%0Ab", "a%E2%80%AEtxt.exe", "a%E2%80%8Bb", "a%E2%80%A8b", "a%FFb"}) {
        QTest::newRow(qPrintable(QStringLiteral("directory /tmp/") + path))
            << QStringList{Esc + "]7;file://h/tmp/" + path + Bel} << "" << QStringList();
    }
    QTest::newRow("directory that is not a file URL")
        << QStringList{Esc + "]7;http://h/x" + Bel} << "" << QStringList();

    // Broken strings are not marks: the emulator takes them its own way.
    const QString cancelled = Esc + "]133;A;quillon=" + Token + QChar(0x18) + "x";
    // The character 0x18 cancels a control string, so everything from the escape on stays in the
    // text, token included.
    QTest::newRow("cancelled") << QStringList{cancelled} << cancelled << QStringList();
    // An escape that is not followed by a backslash breaks the string off. All of it stays, so the
    // colour reset behind it still reaches the emulator.
    const QString interrupted = Esc + "]7;file://h/tmp" + Esc + "[0mx";
    QTest::newRow("interrupted") << QStringList{interrupted} << interrupted << QStringList();

    // The cuts fall inside the number, inside the token field and between the two characters of
    // ST.
    QTest::newRow("held until its end comes")
        << QStringList{"a" + Esc + "]13", "3;D;1;quil", "lon=" + Token + Esc, "\\b"} << "ab"
        << QStringList{describe(Kind::CommandEnd, 1, 1)};
    // A lone escape at the end of a chunk could begin a mark. It is held back and must come out
    // before the text of the next chunk.
    QTest::newRow("an escape at the end that is no mark")
        << QStringList{"a" + Esc, "[0mb"} << "a" + Esc + "[0mb" << QStringList();
    // After "]7" the number looks complete, but the next chunk makes it 77, so the decision has to
    // wait for the semicolon.
    QTest::newRow("a number that turns out another")
        << QStringList{"a" + Esc + "]7", "7;x" + Bel} << "a" + Esc + "]77;x" + Bel << QStringList();
}

void TestShellMarkParser::marks()
{
    QFETCH(QStringList, chunks);
    QFETCH(QString, text);
    QFETCH(QStringList, marks);

    const Outcome outcome = run(chunks);
    QCOMPARE(outcome.text, text);
    QCOMPARE(outcome.marks, marks);
}

void TestShellMarkParser::splitAnywhere()
{
    // A prompt, a command and its end as a shell prints them, cut in two at
    // every place: the same text and marks come out.
    const QString stream = Esc + "]7;file://h/tmp" + Bel + mark133("A") + "user$ " + mark133("B")
                           + "ls\r\n" + own("line;ls") + mark133("C") + Esc + "[31mout" + Esc
                           + "[0m\r\n" + mark133("D;1") + mark133("A") + "$ ";
    const Outcome whole = run({stream});
    // The uncut run is checked first, since the loop below only compares against it.
    QCOMPARE(whole.text, "user$ ls\r\n" + Esc + "[31mout" + Esc + "[0m\r\n$ ");
    // The seven are the directory, prompt start, prompt end, command line, command start, command
    // end and the second prompt start.
    QCOMPARE(whole.marks.size(), 7);
    // Starting at 1 and stopping before the full size keeps both chunks non-empty.
    for (int cut = 1; cut < stream.size(); ++cut) {
        const Outcome split = run({stream.left(cut), stream.mid(cut)});
        QCOMPARE(split.text, whole.text);
        QCOMPARE(split.marks, whole.marks);
    }
}

void TestShellMarkParser::plainOutputIsNotCopied()
{
    ShellMarkParser parser(Token);
    const QString chunk = QString(4096, QLatin1Char('y'));
    const QString text = parser.feed(chunk);
    // This compares addresses, not characters: they are equal only when the returned string shares
    // the buffer of the chunk.
    QCOMPARE(text.constData(), chunk.constData());
    QVERIFY(parser.marks().isEmpty());
}

void TestShellMarkParser::unendedStringIsBounded()
{
    // A string that begins like a mark and never ends is text once it is
    // longer than any mark: nothing is held without bound.
    ShellMarkParser parser(Token);
    QString all = parser.feed(Esc + QStringLiteral("]7;file://h/"));
    const QString piece(64 * 1024, QLatin1Char('a'));
    // With "<=" the loop runs until the pieces alone add up to more than MaxMarkLength, whatever
    // that limit is.
    for (int fed = 0; fed <= ShellMarkParser::MaxMarkLength; fed += piece.size())
        all += parser.feed(piece);
    // Fails if the parser still holds the string back, because only returned text is gathered in
    // "all".
    QVERIFY(all.size() > ShellMarkParser::MaxMarkLength);
    QVERIFY(all.startsWith(Esc + QStringLiteral("]7;file://h/aaa")));
    QVERIFY(parser.marks().isEmpty());
}

QUILLON_TEST_GUILESS_MAIN(TestShellMarkParser)
#include "tst_shellmarkparser.moc"
