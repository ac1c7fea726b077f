#include "suggestedcommands.h"

#include "assist/answertext.h"
#include "assist/markdowntree.h"
#include "shell/shellreader.h"
#include "shell/showncommand.h"

#include <QRegularExpression>
#include <QStringRef>
#include <QVector>

#include <array>

namespace {

using Kind = MarkdownTree::Kind;
using Node = MarkdownTree::Node;

// What inline code must start with to be offered: outside a block, code is
// as often a file, a package or a setting as a command.
const std::array<QLatin1String, 23> CommandWords = {
    QLatin1String("npm"),    QLatin1String("pip"),     QLatin1String("pip3"),
    QLatin1String("git"),    QLatin1String("docker"),  QLatin1String("cargo"),
    QLatin1String("go"),     QLatin1String("apt"),     QLatin1String("apt-get"),
    QLatin1String("sudo"),   QLatin1String("chmod"),   QLatin1String("cd"),
    QLatin1String("mkdir"),  QLatin1String("rm"),      QLatin1String("cp"),
    QLatin1String("mv"),     QLatin1String("touch"),   QLatin1String("yarn"),
    QLatin1String("python"), QLatin1String("python3"), QLatin1String("node"),
    QLatin1String("make"),   QLatin1String("cmake"),
};

// Fenced blocks whose lines are commands (and blocks with no language).
const char ShellLanguages[] = "bash sh shell zsh ksh console terminal shell-session "
                              "shellsession sh-session bash-session zsh-session";
// Those of them that show a terminal session: prompts, and output after them.
const char SessionLanguages[] = "console terminal shell-session shellsession sh-session "
                                "bash-session zsh-session";

// Programs that, given nothing to run, sit waiting for what the user types.
const char Interactive[] = "python python2 python3 ipython ipython3 node nodejs deno bun bash sh "
                           "zsh dash ksh fish csh tcsh su psql mysql mariadb sqlite3 mongo "
                           "mongosh redis-cli irb ruby perl php lua luajit R julia ghci scala "
                           "erl iex bc";

// Programs that do nothing of use without an argument: "cd" goes home,
// the others print how to use them ("sudo npm" too).
const char NeedArguments[] = "cd sudo git npm pip pip3 docker cargo apt apt-get yarn chmod mkdir "
                             "rm cp mv touch kill ssh systemctl nvm curl wget";

// Text that stands for something the reader is to fill in.
struct Placeholder
{
    const char *what;
    QRegularExpression pattern;
};

const std::array<Placeholder, 7> &placeholders()
{
    static const std::array<Placeholder, 7> rules = {{
        // git clone <repository-url>, cd "<project folder>" (not <b> or <in.txt >)
        {"an argument in angle brackets",
         QRegularExpression(QStringLiteral("<[A-Za-z][\\w .@:/-]*[\\w]>"))},
        // cd /path/to/your/repo, cp path/to/file .
        {"a made-up path", QRegularExpression(QStringLiteral("(?:^|[^\\w])path/to(?:/|$)"))},
        // export API_KEY=YOUR_API_KEY, cd your-project, git commit -m "your message"
        {"a name for the reader's own",
         QRegularExpression(
             QStringLiteral("(?<![A-Za-z0-9])(?:[Yy]our[ _-]?[A-Za-z]|YOUR[_-]?[A-Z])"))},
        // npm install ...
        {"a lone ellipsis", QRegularExpression(QStringLiteral("(?:^|\\s)\\.{3,}(?=\\s|$)|…"))},
        // curl https://example.com/api, ssh deploy@example.org
        {"an example host", QRegularExpression(QStringLiteral("\\bexample\\.(?:com|org|net)\\b"))},
        // ssh user@hostname
        {"a made-up login", QRegularExpression(QStringLiteral(
                                "\\b(?:user|username)@(?:host|hostname|server|remote)\\b"))},
        // kill -9 XXXX
        {"a row of x", QRegularExpression(QStringLiteral("(?<![\\w-])(?:xxx+|XXX+)(?![\\w-])"))},
    }};
    return rules;
}

bool isPlaceholder(const QString &command)
{
    for (const Placeholder &rule : placeholders()) {
        if (rule.pattern.match(command).hasMatch())
            return true;
    }
    return false;
}

// A prompt before a command in a session: "$ ", "user@host:~/src$ ",
// "(venv) $ "; in console blocks also the root prompt "# ".
int promptLength(const QString &line, bool rootPrompt)
{
    static const QRegularExpression user(QStringLiteral(
        "^\\s*(?:\\([^()\\s]+\\)\\s*)?(?:[\\w.-]+@[\\w.-]+(?::[^\\s$#]*)?\\s*)?\\$(?: |$)"));
    static const QRegularExpression root(
        QStringLiteral("^\\s*(?:[\\w.-]+@[\\w.-]+(?::[^\\s$#]*)?\\s*)?#(?: |$)"));
    QRegularExpressionMatch match = user.match(line);
    if (!match.hasMatch() && rootPrompt)
        match = root.match(line);
    return match.hasMatch() ? match.capturedLength() : -1;
}

// The first word of a command line as a program's name: "gcc", "./hello",
// "~/bin/tool", "." or "[", but not "Output:", "Hello," or "1.".
bool looksLikeProgram(const QString &word)
{
    if (word == QLatin1String(".") || word == QLatin1String("[") || word == QLatin1String("[["))
        return true;
    if (word.isEmpty() || word.startsWith(QLatin1Char('-')) || word.endsWith(QLatin1Char('.')))
        return false;
    bool letter = false;
    for (const QChar c : word) {
        if (c.isLetter() || c.unicode() == ShellReader::unknownMark) {
            letter = true;
        } else if (!c.isDigit() && c.unicode() != ShellReader::homeMark
                   && !QStringLiteral("_./+-@%").contains(c)) {
            return false;
        }
    }
    return letter;
}

bool isInterpreter(const QString &name)
{
    static const QRegularExpression versioned(QStringLiteral("^python[0-9.]+$"));
    return ShellReader::listed(Interactive, name) || versioned.match(name).hasMatch();
}

// A program that would start and wait for input: no argument, nothing
// piped or redirected into it ("exec bash" only starts a fresh shell).
bool waitsForInput(const ShellReader::Command &command)
{
    if (!isInterpreter(command.name) || command.wrappers.contains(QLatin1String("exec")))
        return false;
    if (command.name == QLatin1String("su")) {
        for (const ShellReader::Word &arg : command.args) {
            if (arg.text == QLatin1String("-c") || arg.text.startsWith(QLatin1String("--command")))
                return false;
        }
    } else if (!command.args.isEmpty()) {
        return false;
    }
    if (!command.upstream.isEmpty() || command.stdinKnown)
        return false;
    for (const ShellReader::Redirect &redirect : command.redirects) {
        if (redirect.op == QLatin1String("<") || redirect.feedsInput())
            return false;
    }
    return true;
}

// A mention of a tool rather than a use of it: `git`, `sudo npm`.
bool needsArguments(const ShellReader::Command &command)
{
    return command.args.isEmpty() && command.redirects.isEmpty()
           && ShellReader::listed(NeedArguments, command.name);
}

// A command line as the shell reads it.
class Reading final : public ShellReader::Visitor
{
public:
    explicit Reading(const QString &line) { ShellReader::read(line, *this); }

    // The shell would run it, and it starts with a program.
    bool readsAsCommand() const { return !refused && looksLikeProgram(firstWord); }
    // Part of it would sit waiting for input, or do nothing.
    bool idle = false;

    void command(const ShellReader::Command &command) override
    {
        if (first) {
            firstWord = command.nameWord.text;
            first = false;
        }
        idle = idle || waitsForInput(command) || needsArguments(command);
    }
    void problem(ShellReader::Problem) override { refused = true; }

private:
    QString firstWord;
    bool first = true;
    bool refused = false;
};

QString withoutTrailingBlanks(const QString &text)
{
    int end = text.size();
    while (end > 0
           && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QLatin1Char('\t')))
        --end;
    return text.left(end);
}

// The commands of one fenced block, before the checks every candidate gets.
QStringList blockCommands(const Node &block)
{
    const QString language = block.language.toLower();
    const bool unmarked = language.isEmpty();
    if (!block.fenced || (!unmarked && !ShellReader::listed(ShellLanguages, language)))
        return {};
    const bool sessionLanguage = ShellReader::listed(SessionLanguages, language);
    QStringList lines = block.text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // A block that shows a prompt anywhere shows a session.
    bool session = sessionLanguage;
    for (int i = 0; i < lines.size() && !session; ++i)
        session = promptLength(lines.at(i), false) >= 0;

    QStringList found;
    QString pending; // a command that goes on on the next line
    bool open = false;
    for (QString line : qAsConst(lines)) {
        if (pending.isEmpty()) {
            if (session) {
                const int prompt = promptLength(line, sessionLanguage);
                if (prompt < 0)
                    continue; // output
                line = line.mid(prompt);
            }
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            pending = line;
        } else {
            static const QRegularExpression continuationPrompt(QStringLiteral("^\\s*> "));
            if (session)
                line.remove(continuationPrompt);
            if (open) {
                pending += QLatin1Char('\n') + line;
            } else if (pending.endsWith(QLatin1Char('\\'))) {
                // The backslash and line feed go; blanks around them are one blank.
                pending.chop(1);
                const bool blank
                    = pending.endsWith(QLatin1Char(' ')) || pending.endsWith(QLatin1Char('\t'))
                      || line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'));
                if (blank)
                    pending = withoutTrailingBlanks(pending) + QLatin1Char(' ') + line.trimmed();
                else
                    pending += line;
            } else {
                pending = pending.trimmed() + QLatin1Char(' ') + line.trimmed();
            }
        }
        switch (ShellReader::ending(pending)) {
        case ShellReader::Ending::Complete:
            found << pending.trimmed();
            pending.clear();
            open = false;
            break;
        case ShellReader::Ending::Continued: break;
        case ShellReader::Ending::Open: open = true; break;
        }
    }
    // An unmarked block is commands only if every line is one.
    if (unmarked) {
        if (!pending.isEmpty())
            return {};
        for (const QString &command : qAsConst(found)) {
            if (!command.contains(QLatin1Char('\n')) && !Reading(command).readsAsCommand())
                return {};
        }
    }
    return found;
}

struct Candidates
{
    QStringList blocks;
    QStringList inlineCode;
};

// Words before inline code, in the same clause, that say it is not to be
// run: a warning, a condition, or what the user already did.
const std::array<QLatin1String, 13> Warnings = {
    QLatin1String("avoid"),           // Avoid `git push --force`
    QLatin1String("don't"),           // Don't use `sudo npm install`
    QLatin1String("do not"),          // Do not run `rm -rf node_modules` yet
    QLatin1String("never"),           // Never run `chmod -R 777 /`
    QLatin1String("instead of"),      // Instead of `pip install`, …
    QLatin1String("rather than"),     // rather than `sudo pip install`
    QLatin1String("unless"),          // unless `make` already ran
    QLatin1String("if you want"),     // If you want `npm start` to work, add …
    QLatin1String("you ran"),         // The command you ran, `pyhton3 x.py`, …
    QLatin1String("you typed"),       // you typed `gti status`
    QLatin1String("you used"),        // you used `sudo npm`
    QLatin1String("earlier"),         // from an earlier `sudo npm`
    QLatin1String("not recommended"), // It is not recommended to run `sudo pip install`
};

bool warns(const QString &clause)
{
    for (const QLatin1String &warning : Warnings) {
        if (clause.contains(warning))
            return true;
    }
    return false;
}

// The clause so far: the text after the last . ! ? ; : or , and a blank.
void addToClause(QString &clause, const QString &text)
{
    static const QRegularExpression end(QStringLiteral("[.!?;:,](?:\\s|$)"));
    clause += text.toLower().replace(QChar(0x2019), QLatin1Char('\''));
    int cut = -1;
    for (QRegularExpressionMatchIterator it = end.globalMatch(clause); it.hasNext();)
        cut = it.next().capturedEnd();
    if (cut >= 0)
        clause.remove(0, cut);
}

// `unclosed`: a fenced block the answer was cut off in, or -1.
void collect(const MarkdownTree &tree, int index, Candidates &out, QString &clause, int unclosed)
{
    const Node &node = tree.node(index);
    switch (node.kind) {
    case Kind::CodeBlock:
        if (index != unclosed)
            out.blocks << blockCommands(node);
        return;
    case Kind::Code:
        // A line break in inline code would run a second line.
        if (!node.multiline && !warns(clause))
            out.inlineCode << node.text.trimmed();
        addToClause(clause, node.text);
        return;
    case Kind::Text: addToClause(clause, node.text); return;
    case Kind::SoftBreak:
    case Kind::LineBreak: addToClause(clause, QStringLiteral(" ")); return;
    default: break;
    }
    if (!node.isInline())
        clause.clear();
    for (int child : node.children)
        collect(tree, child, out, clause, unclosed);
    if (!node.isInline())
        clause.clear();
}

// Every check a candidate passes to become a button.
bool offerable(const QString &candidate)
{
    if (!SuggestedCommands::isOfferable(candidate) || isPlaceholder(candidate))
        return false;
    const Reading reading(candidate);
    return reading.readsAsCommand() && !reading.idle;
}

} // namespace

bool SuggestedCommands::startsWithCommandWord(const QString &candidate)
{
    for (const QLatin1String &word : CommandWords) {
        // The character after the word must be a blank: "pip3 install x" fails against "pip"
        // because a 3 follows, then matches "pip3".
        if (candidate == word
            || (candidate.size() > word.size() && candidate.startsWith(word)
                && candidate.at(word.size()) == QLatin1Char(' ')))
            return true;
    }
    return false;
}

bool SuggestedCommands::isOfferable(const QString &text)
{
    return !text.isEmpty() && !ShownCommand::check(text);
}

QStringList SuggestedCommands::fromAnswer(const QString &answer, bool cutOff)
{
    const QString text = AnswerText::withoutReasoning(answer);
    const MarkdownTree tree = MarkdownTree::parse(text);
    // Only the last fenced block can be the one the text ends in.
    int unclosed = -1;
    if (cutOff && AnswerText::endsInOpenFence(text)) {
        for (int i = 0; i < tree.size(); ++i) {
            if (tree.node(i).kind == Kind::CodeBlock && tree.node(i).fenced)
                unclosed = i;
        }
    }
    Candidates found;
    QString clause;
    collect(tree, 0, found, clause, unclosed);
    QStringList commands;
    const auto offer = [&commands](const QString &candidate) {
        // The same command in prose and in a block is one button.
        if (commands.size() < MaxCommands && !commands.contains(candidate) && offerable(candidate))
            commands.append(candidate);
    };
    for (const QString &candidate : qAsConst(found.blocks))
        offer(candidate);
    for (const QString &candidate : qAsConst(found.inlineCode)) {
        if (startsWithCommandWord(candidate))
            offer(candidate);
    }
    return commands;
}
