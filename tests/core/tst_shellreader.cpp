/*
 * Gives ShellReader lines of shell text and checks what it reports about them. For most tests
 * read() runs the reader with a Recorder as its visitor, which gathers commands and problems in
 * the order they are reported. Small helpers then turn a command, a word or a redirection into a
 * short string, so that each table row can state its expectation as plain text. Two further tables
 * check the static functions literalWords() and ending(), which need no visitor.
 */
#include "shell/shellreader.h"

#include "testenvironment.h"

// Lets an Ending be stored in a test table, which addColumn and QFETCH need for the last table.
Q_DECLARE_METATYPE(ShellReader::Ending)

// The shell reader as its header promises: the simple commands a line holds
// with their words as the shell would pass them (quotes, escapes and the
// expansions the line settles), what separates and feeds them, the
// here-documents, the wrappers it looks through, the shell text it reads in
// turn, and the places where it gives up and says so. Every line is data for
// the reader: nothing here runs it.
class TestShellReader : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void details_data();
    void details();
    void problems_data();
    void problems();
    void growthIsBounded();
    void literalWords_data();
    void literalWords();
    // Whether a shell would run a text as it stands or ask for more: how an
    // answer's code block is cut into whole commands.
    void ending_data();
    void ending();
};

namespace {

using Command = ShellReader::Command;

// A word as a row writes it: the expansion of unknown value as <?>, the home
// folder as <~>.
QString shown(const QString &text)
{
    // The marks are single characters inside the word, so the rest of the word stays around them:
    // the home mark followed by "/x" is shown as "<~>/x".
    QString out = text;
    out.replace(QChar(ShellReader::unknownMark), QLatin1String("<?>"));
    out.replace(QChar(ShellReader::homeMark), QLatin1String("<~>"));
    return out;
}

// A command as a row writes it: its name (or its word, when the name is not
// known), then each argument, separated by "|".
QString described(const Command &c)
{
    // A command that is only a redirection has neither a name nor a name word, so it comes out as
    // an empty string, as the row "redirection alone" expects.
    QStringList parts{c.name.isEmpty() ? shown(c.nameWord.text) : c.name};
    for (const ShellReader::Word &w : c.args)
        parts << shown(w.text);
    // Empty arguments remain visible as empty parts: touch with two empty words gives "touch||".
    return parts.join(QLatin1Char('|'));
}

// The switch has no default, so a compiler can warn when Problem gains a value. The "?" after it
// matches no row, so such a value would fail the test.
const char *problemName(ShellReader::Problem p)
{
    switch (p) {
    case ShellReader::Problem::UnclosedQuote: return "unclosed quote";
    case ShellReader::Problem::UnclosedBracket: return "unclosed bracket";
    case ShellReader::Problem::Unexpected: return "unexpected";
    case ShellReader::Problem::TooDeep: return "too deep";
    }
    return "?";
}

// Collects what the reader reports. Commands are copied, so they outlive the call to read(), and
// they keep the order of the reports, which the rows of the details table rely on for their index.
class Recorder final : public ShellReader::Visitor
{
public:
    void command(const Command &c) override { commands.append(c); }
    void problem(ShellReader::Problem p) override
    {
        const QString name = QString::fromLatin1(problemName(p));
        // Each kind of problem is listed once, at its first report, so rows need not know how
        // often the reader repeats it.
        if (!problems.contains(name))
            problems << name;
    }

    QVector<Command> commands;
    QStringList problems;
};

Recorder read(const QString &line)
{
    Recorder r;
    ShellReader::read(line, r);
    return r;
}

QStringList describedAll(const Recorder &r)
{
    QStringList out;
    for (const Command &c : r.commands)
        out << described(c);
    return out;
}

// Writes each redirection as descriptor, operator and target, with "(w)" when it writes a file. A
// negative descriptor means that none was given: "> f" becomes ">f(w)", while "2>&1" keeps its 2
// and has no "(w)".
QString redirectsOf(const Command &c)
{
    QStringList out;
    for (const ShellReader::Redirect &r : c.redirects)
        out << (r.fd < 0 ? QString() : QString::number(r.fd)) + r.op + shown(r.target.text)
                   + (r.writes() ? QStringLiteral("(w)") : QString());
    return out.join(QLatin1Char(' '));
}

// Sums up where an interpreter gets its script. For sh -c 'rm x' the result is "text shell known
// arg 1", since argument 0 is -c and argument 1 the text.
QString scriptOf(const Command &c)
{
    // Indexed by the number of the Script value, so the order must follow that enum, and a value
    // added there needs an entry here or the lookup reads past the end.
    static const char *const kinds[] = {"none", "stdin", "text", "file"};
    QString out = QString::fromLatin1(kinds[int(c.script)]);
    // Without a script the remaining fields say nothing, so the result is just "none".
    if (c.script != ShellReader::Script::None)
        out += (c.shellText ? QStringLiteral(" shell") : QStringLiteral(" other"))
               + (c.scriptKnown ? QStringLiteral(" known") : QStringLiteral(" unknown"))
               + QStringLiteral(" arg %1").arg(c.scriptArg);
    return out;
}

// Flags come in this fixed order whatever the word looks like, and a word without flags gives an
// empty string.
QString wordFlags(const ShellReader::Word &w)
{
    QStringList flags;
    if (w.quoted)
        flags << QStringLiteral("quoted");
    if (w.expanded)
        flags << QStringLiteral("expanded");
    if (w.glob)
        flags << QStringLiteral("glob");
    if (w.processSubstitution)
        flags << QStringLiteral("process");
    // The names of the programs that run inside the word, such as "runs curl" for $(curl x).
    if (!w.inner.isEmpty())
        flags << QStringLiteral("runs ") + w.inner.join(QLatin1Char(','));
    return flags.join(QLatin1Char(' '));
}

// One property of one command, as a row names it.
QString propertyOf(const Command &c, const QString &what)
{
    if (what == QLatin1String("wrappers"))
        return c.wrappers.join(QLatin1Char(' '));
    if (what == QLatin1String("upstream"))
        return c.upstream.join(QLatin1Char(' '));
    if (what == QLatin1String("depth"))
        return QString::number(c.depth);
    // Unknown input is told apart from known but empty input, which would give an empty string.
    if (what == QLatin1String("stdin"))
        return c.stdinKnown ? shown(c.stdinText) : QStringLiteral("<unknown>");
    if (what == QLatin1String("cwd"))
        return shown(c.cwd);
    if (what == QLatin1String("redirects"))
        return redirectsOf(c);
    if (what == QLatin1String("script"))
        return scriptOf(c);
    // trimmed() removes the blank left over when there are no flags. It would also remove blanks
    // at the ends of the word itself, so a row cannot check those here.
    if (what == QLatin1String("name word"))
        return QString(shown(c.nameWord.text) + QLatin1Char(' ') + wordFlags(c.nameWord)).trimmed();
    if (what == QLatin1String("fork bomb"))
        return c.callsForkBomb ? QStringLiteral("yes") : QStringLiteral("no");
    if (what.startsWith(QLatin1String("arg "))) {
        // The number begins after the four characters of "arg ", so "arg 0" gives index 0.
        const int i = what.mid(4).toInt();
        // An index past the last argument gives a text to compare, so the row fails with a
        // readable difference and not with an access out of range.
        if (i >= c.args.size())
            return QStringLiteral("<none>");
        return QString(shown(c.args[i].text) + QLatin1Char(' ') + wordFlags(c.args[i])).trimmed();
    }
    // A mistyped property name ends here and fails its row, because no row expects this text.
    return QStringLiteral("<no such property>");
}

} // namespace

// Which simple commands a line holds, in the order the shell meets them, and
// their words.
void TestShellReader::commands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("commands");

    // Words, quotes and escapes.
    QTest::newRow("words") << QStringLiteral("ls -la /tmp") << QStringList{"ls|-la|/tmp"};
    QTest::newRow("blanks and tabs") << QStringLiteral("  ls \t -la  ") << QStringList{"ls|-la"};
    QTest::newRow("single quotes keep blanks")
        << QStringLiteral("echo 'a  b'") << QStringList{"echo|a  b"};
    // Quotes make a word even with nothing in them, so touch gets two empty arguments.
    QTest::newRow("empty quotes are a word")
        << QStringLiteral("touch '' \"\"") << QStringList{"touch||"};
    QTest::newRow("quotes join into one word")
        << QStringLiteral("echo a'b'\"c\"d") << QStringList{"echo|abcd"};
    QTest::newRow("backslash quotes a blank")
        << QStringLiteral("touch a\\ b") << QStringList{"touch|a b"};
    // The backslash and the line feed both disappear before the word ends, which joins "ec" and
    // "ho" into one program name.
    QTest::newRow("backslash and line feed join")
        << QStringLiteral("ec\\\nho hi") << QStringList{"echo|hi"};
    // Before $, the double quote and the backslash the escaping backslash goes; before "e" it
    // stays, so \e remains two characters.
    QTest::newRow("double quotes escape only $ ` \" \\")
        << QStringLiteral("echo \"a\\$b\\\"c\\\\d\\e\"") << QStringList{"echo|a$b\"c\\d\\e"};
    // The shell sees 'a\': the backslash is text and the quote after it closes the word.
    QTest::newRow("single quotes escape nothing")
        << QStringLiteral("echo 'a\\'") << QStringList{"echo|a\\"};
    QTest::newRow("ANSI-C quotes") << QStringLiteral("echo $'a\\tb\\x41\\u00e9\\n\\''")
                                   << QStringList{QString::fromUtf16(u"echo|a\tbA\u00e9\n'")};
    QTest::newRow("locale quotes") << QStringLiteral("echo $\"hi\"") << QStringList{"echo|hi"};
    QTest::newRow("a comment ends the line")
        << QStringLiteral("ls # rm -rf /") << QStringList{"ls"};
    QTest::newRow("a hash inside a word is text")
        << QStringLiteral("echo a#b") << QStringList{"echo|a#b"};
    // The command name is the last part of the path, so /bin/ls and ls are reported alike.
    QTest::newRow("program named by its path")
        << QStringLiteral("/bin/ls -l") << QStringList{"ls|-l"};
    // U+0663 is a digit to Unicode but not to the shell, where only 0 to 9 name a descriptor. It
    // is therefore an argument of echo, and the redirection has no number.
    QTest::newRow("a non-ASCII digit is a word, not a descriptor")
        << QString::fromUtf16(u"echo \u0663>out")
        << QStringList{QString::fromUtf16(u"echo|\u0663")};

    // Expansions the line settles, and those it does not.
    QTest::newRow("variable set earlier")
        << QStringLiteral("X=hello; echo $X ${X}") << QStringList{"echo|hello|hello"};
    QTest::newRow("variable of unknown value")
        << QStringLiteral("echo $NOPE") << QStringList{"echo|<?>"};
    QTest::newRow("home folder") << QStringLiteral("ls ~ ~/x $HOME/y")
                                 << QStringList{"ls|<~>|<~>/x|<~>/y"};
    // For root the folder is /root, for any other name /home and the name, so ~dev/x becomes
    // /home/dev/x.
    QTest::newRow("other users' home folders")
        << QStringLiteral("ls ~root ~dev/x") << QStringList{"ls|/root|/home/dev/x"};
    QTest::newRow("tilde inside a word is text")
        << QStringLiteral("echo a~b") << QStringList{"echo|a~b"};
    QTest::newRow("brace list") << QStringLiteral("touch {a,b}.txt")
                                << QStringList{"touch|a.txt|b.txt"};
    // The inner list is expanded with the "b" before it, which gives b1 and b2 next to the plain
    // a.
    QTest::newRow("nested brace lists")
        << QStringLiteral("echo {a,b{1,2}}") << QStringList{"echo|a|b1|b2"};
    QTest::newRow("quoted braces stay")
        << QStringLiteral("echo '{a,b}'") << QStringList{"echo|{a,b}"};
    // The value "a b" falls into two words without quotes and stays one word within them, hence
    // three arguments.
    QTest::newRow("unquoted expansion splits, quoted does not")
        << QStringLiteral("X='a b'; touch $X \"$X\"") << QStringList{"touch|a|b|a b"};
    // The inner command is reported first. Its output is known to be "rm", which then becomes the
    // name of the outer command.
    QTest::newRow("substitution whose output the line gives")
        << QStringLiteral("$(echo rm) -f x") << QStringList{"echo|rm", "rm|-f|x"};
    // The format is applied to its argument: "r%s" with "m" gives "rm", and that is the program
    // that runs.
    QTest::newRow("printf's output")
        << QStringLiteral("$(printf 'r%s' m) x") << QStringList{"printf|r%s|m", "rm|x"};
    // The inner command is reported even though its output is unknown, and the outer word becomes
    // an unknown value.
    QTest::newRow("substitution of unknown output")
        << QStringLiteral("echo $(date)") << QStringList{"date", "echo|<?>"};
    QTest::newRow("backticks") << QStringLiteral("echo `whoami`")
                               << QStringList{"whoami", "echo|<?>"};
    QTest::newRow("arithmetic") << QStringLiteral("echo $((1+2))") << QStringList{"echo|<?>"};
    // X has no known value, so the default may be used; id is reported and the result stays
    // unknown.
    QTest::newRow("substitution in a default value runs")
        << QStringLiteral("echo ${X:-$(id)}") << QStringList{"id", "echo|<?>"};
    // The shell replaces <(ls a) with a file name it chooses itself, so diff gets an unknown first
    // argument while ls is reported as a command.
    QTest::newRow("process substitution")
        << QStringLiteral("diff <(ls a) b") << QStringList{"ls|a", "diff|<?>|b"};
    // Even $@, which may be any number of words, is reported as one word of unknown value.
    QTest::newRow("positional parameters are unknown")
        << QStringLiteral("echo $1 $@ $#") << QStringList{"echo|<?>|<?>|<?>"};

    // Separators.
    QTest::newRow("lists") << QStringLiteral("a; b && c || d") << QStringList{"a", "b", "c", "d"};
    // The blank line between b and c adds no empty command.
    QTest::newRow("line feeds") << QStringLiteral("a\nb\n\nc") << QStringList{"a", "b", "c"};
    QTest::newRow("pipes") << QStringLiteral("a | b |& c") << QStringList{"a", "b", "c"};
    QTest::newRow("background") << QStringLiteral("a & b") << QStringList{"a", "b"};
    QTest::newRow("subshell and group")
        << QStringLiteral("(a; b) && { c; }") << QStringList{"a", "b", "c"};
    // Every branch is reported, since the reader does not decide which one would run, and the
    // keywords never show up as commands.
    QTest::newRow("if") << QStringLiteral("if a; then b; elif c; then d; else e; fi")
                        << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("while") << QStringLiteral("while a; do b; done; c")
                           << QStringList{"a", "b", "c"};
    // The bar in a|b separates patterns and is not a pipe, so neither a nor b is reported.
    QTest::newRow("case") << QStringLiteral("case $x in a|b) c;; *) d;; esac; e")
                          << QStringList{"c", "d", "e"};
    // The option -p belongs to time and must be passed over, or it would be taken for the program.
    QTest::newRow("negation and time")
        << QStringLiteral("! a && time -p b") << QStringList{"a", "b"};
    // The body is reported once, where the function is defined, although nothing calls f.
    QTest::newRow("function body is read, the definition runs nothing")
        << QStringLiteral("f() { rm x; }") << QStringList{"rm|x"};
    QTest::newRow("assignments alone run nothing") << QStringLiteral("A=1 B=2") << QStringList{};
    QTest::newRow("redirection alone") << QStringLiteral("> f") << QStringList{""};

    // Wrappers and shell text read in turn.
    QTest::newRow("sudo") << QStringLiteral("sudo -u root rm -f x") << QStringList{"rm|-f|x"};
    // Both wrappers have something to pass over before the program: env an assignment, nice an
    // option with its value.
    QTest::newRow("env and nice") << QStringLiteral("env A=1 nice -n 5 make")
                                  << QStringList{"make"};
    // xargs appends words from its input, which the line does not give, so one unknown argument is
    // added.
    QTest::newRow("xargs adds its input") << QStringLiteral("xargs rm") << QStringList{"rm|<?>"};
    // Both layers are reported: sh with the text as its argument, and then the command that the
    // text holds.
    QTest::newRow("sh -c") << QStringLiteral("timeout 5 sh -c 'rm x'")
                           << QStringList{"sh|-c|rm x", "rm|x"};
    QTest::newRow("eval") << QStringLiteral("eval \"rm x\"") << QStringList{"eval|rm x", "rm|x"};
    // The output of echo is the input of sh, so it is read as shell text after sh itself has been
    // reported.
    QTest::newRow("known text piped into a shell")
        << QStringLiteral("echo rm x | sh") << QStringList{"echo|rm|x", "sh", "rm|x"};
    QTest::newRow("here-document into a shell")
        << QStringLiteral("sh <<EOF\nrm x\nEOF") << QStringList{"sh", "rm|x"};
    QTest::newRow("commands after a here-document")
        << QStringLiteral("cat <<EOF\nx\nEOF\nls") << QStringList{"cat", "ls"};
    // cat without arguments passes its input on, so the here-document reaches sh as known text.
    QTest::newRow("here-document piped into a shell")
        << QStringLiteral("cat <<EOF | sh\nrm x\nEOF") << QStringList{"cat", "sh", "rm|x"};
    // The bracket stands after the closing EOF, so it ends the substitution. The line feed after x
    // is dropped, as the shell does with the end of any substituted output.
    QTest::newRow("here-document inside a substitution")
        << QStringLiteral("echo $(cat <<EOF\nx\nEOF\n)") << QStringList{"cat", "echo|x"};
    // Inside $( ) quoting starts anew, so the quoted bracket does not close the substitution. The
    // inner echo prints it, and it becomes the argument of the outer one.
    QTest::newRow("quotes inside a substitution inside quotes")
        << QStringLiteral("echo \"$(echo \")\")\"") << QStringList{"echo|)", "echo|)"};
    QTest::newRow("ANSI-C quotes name a program")
        << QStringLiteral("$'\\x72m' x") << QStringList{"rm|x"};
    // After a separator a new word may start, so # opens a comment here without a blank before it.
    QTest::newRow("a comment after a separator")
        << QStringLiteral("ls;# rm x") << QStringList{"ls"};
    QTest::newRow("an escaped hash is text")
        << QStringLiteral("echo \\#x") << QStringList{"echo|#x"};
    QTest::newRow("backslash and line feed in double quotes")
        << QStringLiteral("echo \"a\\\nb\"") << QStringList{"echo|ab"};
    // The sum is not worked out, but the command inside it still runs and has to be reported.
    QTest::newRow("substitution inside arithmetic runs")
        << QStringLiteral("echo $(( $(id -u) + 1 ))") << QStringList{"id|-u", "echo|<?>"};
    // The quoted [@] form gives one word for each element, so the first element becomes the
    // program and the second its argument.
    QTest::newRow("array expansion runs what the array holds")
        << QStringLiteral("a=(rm x); \"${a[@]}\"") << QStringList{"rm|x"};
}

void TestShellReader::commands()
{
    QFETCH(QString, line);
    QFETCH(QStringList, commands);
    const Recorder r = read(line);
    QCOMPARE(describedAll(r), commands);
    // Every row of this table is a well-formed line, so a reported problem fails it even when the
    // commands are right.
    QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join(QLatin1String(", "))));
}

// What the reader tells of one command: wrappers, pipes, depth, input,
// working folder, redirections, scripts and word flags.
void TestShellReader::details_data()
{
    QTest::addColumn<QString>("line");
    // The index counts from 0 in the order of the reports, where commands inside a substitution
    // come before the command that uses them.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("value");

    QTest::newRow("sudo is a wrapper") << QStringLiteral("sudo -u root rm x") << 0
                                       << QStringLiteral("wrappers") << QStringLiteral("sudo");
    QTest::newRow("wrappers outermost first")
        << QStringLiteral("env A=1 nice -n 5 make") << 0 << QStringLiteral("wrappers")
        << QStringLiteral("env nice");
    // For the last program of the pipe both earlier ones are listed, in the order the data passes
    // them.
    QTest::newRow("programs upstream of a pipe")
        << QStringLiteral("curl x | tee f | sh") << 2 << QStringLiteral("upstream")
        << QStringLiteral("curl tee");
    // Index 0 is sh itself at depth 0; the command from its text follows at index 1 and depth 1.
    QTest::newRow("shell text is one level deeper")
        << QStringLiteral("sh -c 'rm x'") << 1 << QStringLiteral("depth") << QStringLiteral("1");
    QTest::newRow("sh -c is text of the shell")
        << QStringLiteral("sh -c 'rm x'") << 0 << QStringLiteral("script")
        << QStringLiteral("text shell known arg 1");
    // curl is reported first, so bash has index 1. Its text depends on the output of curl and is
    // therefore unknown.
    QTest::newRow("text of unknown value")
        << QStringLiteral("bash -c \"$(curl -s x)\"") << 1 << QStringLiteral("script")
        << QStringLiteral("text shell unknown arg 1");
    QTest::newRow("a script file")
        << QStringLiteral("bash ./install.sh") << 0 << QStringLiteral("script")
        << QStringLiteral("file shell known arg 0");
    // Code of another language is marked "other".
    QTest::newRow("python code") << QStringLiteral("python3 -c 'print(1)'") << 0
                                 << QStringLiteral("script")
                                 << QStringLiteral("text other known arg 1");
    // The script comes from the pipe and not from an argument, which the -1 says.
    QTest::newRow("a shell reading a pipe of unknown text")
        << QStringLiteral("curl x | sh") << 1 << QStringLiteral("script")
        << QStringLiteral("stdin shell unknown arg -1");

    // Input the line gives.
    QTest::newRow("here-document expands")
        << QStringLiteral("cat <<EOF\nhello $X\nEOF") << 0 << QStringLiteral("stdin")
        << QStringLiteral("hello <?>\n");
    // Quoting any part of the delimiter turns expansion off, so $X stays as two characters, in
    // contrast to the row above.
    QTest::newRow("quoted delimiter keeps the text")
        << QStringLiteral("cat <<'EOF'\nhello $X\nEOF") << 0 << QStringLiteral("stdin")
        << QStringLiteral("hello $X\n");
    // The tab before the closing EOF is stripped as well, or the delimiter would not be
    // recognised.
    QTest::newRow("<<- strips leading tabs")
        << QStringLiteral("cat <<-EOF\n\thello\n\tEOF") << 0 << QStringLiteral("stdin")
        << QStringLiteral("hello\n");
    // The shell adds a line feed to a here-string, so the input is "hi" with a line end.
    QTest::newRow("here-string") << QStringLiteral("cat <<< hi") << 0 << QStringLiteral("stdin")
                                 << QStringLiteral("hi\n");
    // Both documents start only after the line is complete and follow in the order of their
    // operators: the first body belongs to A, the second to B.
    QTest::newRow("first of two here-documents on a line")
        << QStringLiteral("cat <<A; cat <<B\none\nA\ntwo\nB") << 0 << QStringLiteral("stdin")
        << QStringLiteral("one\n");
    QTest::newRow("second of two here-documents on a line")
        << QStringLiteral("cat <<A; cat <<B\none\nA\ntwo\nB") << 1 << QStringLiteral("stdin")
        << QStringLiteral("two\n");
    QTest::newRow("echo's output down a pipe") << QStringLiteral("echo hi | cat") << 1
                                               << QStringLiteral("stdin") << QStringLiteral("hi\n");
    QTest::newRow("a file's content is unknown")
        << QStringLiteral("cat < f") << 0 << QStringLiteral("stdin") << QStringLiteral("<unknown>");

    // Redirections.
    QTest::newRow("redirections") << QStringLiteral("echo x > f 2>&1 >> g &> h 3< i >| j") << 0
                                  << QStringLiteral("redirects")
                                  << QStringLiteral(">f(w) 2>&1 >>g(w) &>h(w) 3<i >|j(w)");
    // A target that is a number copies a descriptor, while any other word after >& names a file to
    // write. Only the second one gets "(w)".
    QTest::newRow("duplicating a descriptor writes no file")
        << QStringLiteral("echo x >&2 >&f") << 0 << QStringLiteral("redirects")
        << QStringLiteral(">&2 >&f(w)");
    // The digit U+0663 stands before one operator and after another. In front it is no descriptor,
    // so ">out" has none; behind it is a file name, so the redirection writes.
    QTest::newRow("a non-ASCII digit names a file, not a descriptor")
        << QString::fromUtf16(u"echo x \u0663>out >&\u0663") << 0 << QStringLiteral("redirects")
        << QString::fromUtf16(u">out(w) >&\u0663(w)");

    // The working folder.
    QTest::newRow("cd to a known folder") << QStringLiteral("cd /tmp && rm x") << 1
                                          << QStringLiteral("cwd") << QStringLiteral("/tmp");
    // The path is folded step by step: /tmp/a/.. is /tmp, then b gives /tmp/b, and the closing dot
    // changes nothing.
    QTest::newRow("cd folds dots") << QStringLiteral("cd /tmp/a/../b/.; ls") << 1
                                   << QStringLiteral("cwd") << QStringLiteral("/tmp/b");
    // The relative "app" can be resolved only because the first cd made the folder known.
    QTest::newRow("cd relative to a known folder")
        << QStringLiteral("cd /srv; cd app; ls") << 2 << QStringLiteral("cwd")
        << QStringLiteral("/srv/app");
    // An unknown target makes the folder unknown, given as an empty text. Keeping /tmp would claim
    // a place the shell may have left.
    QTest::newRow("cd to an unknown folder")
        << QStringLiteral("cd /tmp; cd \"$D\"; ls") << 2 << QStringLiteral("cwd") << QString();
    // The folder inside the brackets is forgotten at the closing one, so ls has the unknown folder
    // from before.
    QTest::newRow("a subshell's cd stays inside")
        << QStringLiteral("(cd /tmp); ls") << 1 << QStringLiteral("cwd") << QString();

    // Word flags.
    QTest::newRow("quoted word") << QStringLiteral("echo 'a'") << 0 << QStringLiteral("arg 0")
                                 << QStringLiteral("a quoted");
    QTest::newRow("glob") << QStringLiteral("rm *.o") << 0 << QStringLiteral("arg 0")
                          << QStringLiteral("*.o glob");
    // Quoting turns the star into plain text, so the word carries "quoted" and not "glob".
    QTest::newRow("quoted glob is none") << QStringLiteral("rm '*.o'") << 0
                                         << QStringLiteral("arg 0") << QStringLiteral("*.o quoted");
    QTest::newRow("expansion") << QStringLiteral("rm $X") << 0 << QStringLiteral("arg 0")
                               << QStringLiteral("<?> expanded");
    // The home folder has a mark of its own, so the word does not count as expanded although its
    // path is not spelled out.
    QTest::newRow("home is no expansion to guess")
        << QStringLiteral("rm ~/x") << 0 << QStringLiteral("arg 0") << QStringLiteral("<~>/x");
    QTest::newRow("what a substitution runs")
        << QStringLiteral("echo $(curl x)") << 1 << QStringLiteral("arg 0")
        << QStringLiteral("<?> expanded runs curl");
    // bash is reported after the curl inside its argument, hence index 1.
    QTest::newRow("process substitution word")
        << QStringLiteral("bash <(curl x)") << 1 << QStringLiteral("arg 0")
        << QStringLiteral("<?> expanded process runs curl");
    QTest::newRow("program of unknown name")
        << QStringLiteral("$CMD x") << 0 << QStringLiteral("name word")
        << QStringLiteral("<?> expanded");

    // The three commands are all named ":": two from the pipe in the function body at indexes 0
    // and 1, then the call at index 2. The call is the one that sets the flag.
    QTest::newRow("fork bomb") << QStringLiteral(":(){ :|:& };:") << 2
                               << QStringLiteral("fork bomb") << QStringLiteral("yes");
}

void TestShellReader::details()
{
    QFETCH(QString, line);
    QFETCH(int, index);
    QFETCH(QString, what);
    QFETCH(QString, value);
    const Recorder r = read(line);
    // Checked before at(), which must not be given an index past the end; the message lists what
    // was found.
    QVERIFY2(index < r.commands.size(), qPrintable(describedAll(r).join(QLatin1String(" ; "))));
    QCOMPARE(propertyOf(r.commands.at(index), what), value);
}

// Where the reader gives up on part of a line, it says so, and still reads
// what it can.
void TestShellReader::problems_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QStringList>("commands");

    // The text up to the end of the line is kept as the word, so the command is still reported.
    QTest::newRow("unclosed single quote")
        << QStringLiteral("echo 'abc") << QStringList{"unclosed quote"} << QStringList{"echo|abc"};
    QTest::newRow("unclosed double quote")
        << QStringLiteral("echo \"abc") << QStringList{"unclosed quote"} << QStringList{"echo|abc"};
    // The command inside the open backticks is reported too, as if they were closed at the end.
    QTest::newRow("unclosed backtick")
        << QStringLiteral("echo `ls") << QStringList{"unclosed quote"}
        << QStringList{"ls", "echo|<?>"};
    QTest::newRow("unclosed here-document")
        << QStringLiteral("cat <<EOF\nabc") << QStringList{"unclosed quote"} << QStringList{"cat"};
    // No line follows to hold a body, which counts the same as a body without its closing
    // delimiter.
    QTest::newRow("here-document on the last line")
        << QStringLiteral("cat <<EOF") << QStringList{"unclosed quote"} << QStringList{"cat"};
    QTest::newRow("unclosed command substitution")
        << QStringLiteral("echo $(ls") << QStringList{"unclosed bracket"}
        << QStringList{"ls", "echo|<?>"};
    QTest::newRow("unclosed subshell")
        << QStringLiteral("(ls") << QStringList{"unclosed bracket"} << QStringList{"ls"};
    QTest::newRow("unclosed group")
        << QStringLiteral("{ ls;") << QStringList{"unclosed bracket"} << QStringList{"ls"};
    QTest::newRow("unclosed parameter")
        << QStringLiteral("echo ${X:-a") << QStringList{"unclosed bracket"}
        << QStringList{"echo|<?>"};
    // Reading goes on after the stray bracket, and what follows starts a new command.
    QTest::newRow("stray closing bracket")
        << QStringLiteral("ls ) rm x") << QStringList{"unexpected"} << QStringList{"ls", "rm|x"};
    QTest::newRow("double semicolon outside case")
        << QStringLiteral("ls ;; rm x") << QStringList{"unexpected"} << QStringList{"ls", "rm|x"};
    QTest::newRow("pipe with nothing before it")
        << QStringLiteral("| ls") << QStringList{"unexpected"} << QStringList{"ls"};
    // The semicolon cannot be a delimiter. It keeps its meaning as a separator, so ls is still
    // found.
    QTest::newRow("here-document without a delimiter")
        << QStringLiteral("cat << ; ls") << QStringList{"unexpected"} << QStringList{"cat", "ls"};
    // Sixty brackets go beyond the nesting limit, and the ls at the bottom is not reported.
    QTest::newRow("nesting too deep")
        << QString(60, QLatin1Char('(')) + QStringLiteral("ls") + QString(60, QLatin1Char(')'))
        << QStringList{"too deep"} << QStringList{};
    // Each eval reads the rest as shell text one level deeper, down to a limit.
    QStringList evals;
    // Each level takes one eval off the front, so the reported commands hold 8, 7 and so on down
    // to 2 evals, seven commands in all. The next text, "eval ls", lies beyond the limit and is
    // not reported.
    for (int count = 8; count >= 2; --count) {
        QStringList words;
        for (int k = 0; k < count; ++k)
            words << QStringLiteral("eval");
        // Appends ls to the list in place and then joins it; for a count of 2 this gives
        // "eval|eval|ls".
        evals << (words << QStringLiteral("ls")).join(QLatin1Char('|'));
    }
    QTest::newRow("shell text too deep")
        << QStringLiteral("eval eval eval eval eval eval eval eval ls") << QStringList{"too deep"}
        << evals;
}

void TestShellReader::problems()
{
    QFETCH(QString, line);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, commands);
    const Recorder r = read(line);
    // The order matters when a row has several problems, since they are listed as first met.
    QCOMPARE(r.problems, problems);
    QCOMPARE(describedAll(r), commands);
}

// A line that doubles a variable again and again adds to itself only within
// the reader's budget.
void TestShellReader::growthIsBounded()
{
    // Eight characters doubled 40 times would be 2 to the power of 43, far more than memory holds,
    // so the test can finish only if the reader stops the growth.
    QString line = QStringLiteral("X=abcdefgh");
    for (int i = 0; i < 40; ++i)
        line += QStringLiteral("; X=$X$X");
    // Ten lists of two would make 1024 words, which tries the limit on the number of words as well
    // as that on their length.
    line += QStringLiteral("; echo $X {a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}");
    const Recorder r = read(line);
    // Assignments alone report no command, so echo is the only one.
    QCOMPARE(r.commands.size(), 1);
    qint64 characters = 0;
    for (const ShellReader::Word &w : r.commands.first().args)
        characters += w.text.size();
    // 262144 characters over all arguments together, so many long words cannot get round a limit
    // on a single word.
    QVERIFY2(characters <= (1 << 18), qPrintable(QString::number(characters)));
    QVERIFY(r.commands.first().args.size() <= 64);
}

void TestShellReader::literalWords_data()
{
    // A row holds the line, whether all of it is literal, and the words found. When it is not
    // literal, the words completed before the first other piece are still expected.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("literal");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("plain") << QStringLiteral("git status") << true << QStringList{"git", "status"};
    QTest::newRow("quotes and escapes") << QStringLiteral("cat 'my file' \"a\\\"b\" c\\ d ''")
                                        << true << QStringList{"cat", "my file", "a\"b", "c d", ""};
    // Single quotes make the dollar, star and exclamation mark plain text, so the line remains
    // literal.
    QTest::newRow("single-quoted specials")
        << QStringLiteral("grep '$x*!' f") << true << QStringList{"grep", "$x*!", "f"};
    // Here the tilde stays as typed, while read() replaces it with the home mark.
    QTest::newRow("tilde as written")
        << QStringLiteral("ls ~/x") << true << QStringList{"ls", "~/x"};
    // Here an assignment counts as an ordinary word, while read() does not report it as a word of
    // the command.
    QTest::newRow("assignment is a word")
        << QStringLiteral("FOO=1 make") << true << QStringList{"FOO=1", "make"};
    QTest::newRow("hash inside a word")
        << QStringLiteral("echo a#b") << true << QStringList{"echo", "a#b"};
    // A line without words is not literal, so a caller that gets true has at least one word.
    QTest::newRow("empty") << QString() << false << QStringList{};
    QTest::newRow("operator") << QStringLiteral("make test && ./run") << false
                              << QStringList{"make", "test"};
    QTest::newRow("pipe") << QStringLiteral("ls | less") << false << QStringList{"ls"};
    QTest::newRow("redirection") << QStringLiteral("ls > f") << false << QStringList{"ls"};
    QTest::newRow("variable") << QStringLiteral("rm $X") << false << QStringList{"rm"};
    QTest::newRow("substitution in double quotes")
        << QStringLiteral("echo \"$(id)\"") << false << QStringList{"echo"};
    QTest::newRow("backtick") << QStringLiteral("echo `id`") << false << QStringList{"echo"};
    QTest::newRow("glob") << QStringLiteral("rm *.o") << false << QStringList{"rm"};
    QTest::newRow("brace list") << QStringLiteral("touch {a,b}") << false << QStringList{"touch"};
    // An interactive shell may replace ! inside double quotes, so only the single-quoted form
    // above is literal.
    QTest::newRow("history in double quotes")
        << QStringLiteral("echo \"a!b\"") << false << QStringList{"echo"};
    QTest::newRow("comment") << QStringLiteral("ls # x") << false << QStringList{"ls"};
    // A tab or another control character refuses the whole line: not even the "ls" before it is
    // returned, unlike the rows with an operator.
    QTest::newRow("tab") << QStringLiteral("ls\t-l") << false << QStringList{};
    QTest::newRow("control character") << QStringLiteral("ls\x1b[0m") << false << QStringList{};
    // The word that was never closed is left out, so only echo is returned, where read() would
    // also give "abc".
    QTest::newRow("unclosed single quote")
        << QStringLiteral("echo 'abc") << false << QStringList{"echo"};
    QTest::newRow("unclosed double quote")
        << QStringLiteral("echo \"abc") << false << QStringList{"echo"};
    // The backslash has nothing to escape, so the word "a" it belongs to is dropped.
    QTest::newRow("trailing backslash")
        << QStringLiteral("echo a\\") << false << QStringList{"echo"};
}

void TestShellReader::literalWords()
{
    QFETCH(QString, line);
    QFETCH(bool, literal);
    QFETCH(QStringList, words);
    // Starts with a word in it, so the rows that expect an empty list also show that the function
    // clears what it is given.
    QStringList found{QStringLiteral("left over")};
    QCOMPARE(ShellReader::literalWords(line, &found), literal);
    QCOMPARE(found, words);
}

void TestShellReader::ending_data()
{
    QTest::addColumn<QString>("text");
    // Three answers are told apart: Complete for a text that can run as it stands, Continued for
    // one whose last line asks for the next, and Open for a construct that still lacks its end.
    QTest::addColumn<ShellReader::Ending>("ending");
    using E = ShellReader::Ending;

    QTest::newRow("plain") << QStringLiteral("gcc hello.c -o hello") << E::Complete;
    QTest::newRow("backslash") << QStringLiteral("docker run \\") << E::Continued;
    // The shell sees two backslashes, the first quoting the second, so nothing is left to join the
    // next line.
    QTest::newRow("escaped backslash") << QStringLiteral("echo a\\\\") << E::Complete;
    // The quote after the backslash closes the word, so the backslash is text and not the last
    // character.
    QTest::newRow("backslash in single quotes") << QStringLiteral("echo 'a \\'") << E::Complete;
    // A backslash in a comment has no meaning, so the next line is not joined.
    QTest::newRow("backslash in a comment") << QStringLiteral("ls # a \\") << E::Complete;
    QTest::newRow("and") << QStringLiteral("make &&") << E::Continued;
    QTest::newRow("or") << QStringLiteral("make ||") << E::Continued;
    QTest::newRow("pipe") << QStringLiteral("cat log |") << E::Continued;
    // A single & ends a command, unlike && which needs another one after it.
    QTest::newRow("background is whole") << QStringLiteral("sleep 1 &") << E::Complete;
    QTest::newRow("open quote") << QStringLiteral("git commit -m \"Fix") << E::Open;
    // The line itself is finished, redirection included, but the body and its closing EOF are
    // still to come.
    QTest::newRow("here-document") << QStringLiteral("cat <<EOF > notes") << E::Open;
    QTest::newRow("here-document closed")
        << QStringLiteral("cat <<EOF > notes\nhi\nEOF") << E::Complete;
    QTest::newRow("loop") << QStringLiteral("for f in *.log; do") << E::Open;
    QTest::newRow("loop closed") << QStringLiteral("for f in *.log; do\n  gzip \"$f\"\ndone")
                                 << E::Complete;
    QTest::newRow("while") << QStringLiteral("while true; do sleep 1;") << E::Open;
    QTest::newRow("if") << QStringLiteral("if [ -f x ]; then") << E::Open;
    QTest::newRow("if closed") << QStringLiteral("if [ -f x ]; then cat x; fi") << E::Complete;
    QTest::newRow("group") << QStringLiteral("{ make;") << E::Open;
    QTest::newRow("function") << QStringLiteral("build() {") << E::Open;
    QTest::newRow("case") << QStringLiteral("case $1 in") << E::Open;
    QTest::newRow("substitution") << QStringLiteral("echo $(date") << E::Open;
    // The unfinished loop is an argument of sh. The outer line is whole, and the shell would not
    // ask for more.
    QTest::newRow("loop in shell text is its own")
        << QStringLiteral("sh -c 'for x in a; do'") << E::Complete;
    // Keywords count only where a command may start, so "for" as an argument opens no loop.
    QTest::newRow("for as a word") << QStringLiteral("echo for") << E::Complete;
}

void TestShellReader::ending()
{
    QFETCH(QString, text);
    QFETCH(ShellReader::Ending, ending);
    QCOMPARE(ShellReader::ending(text), ending);
}

// The .moc file has to be included below because the class with Q_OBJECT is declared in this
// source file and not in a header.
QUILLON_TEST_GUILESS_MAIN(TestShellReader)
#include "tst_shellreader.moc"
