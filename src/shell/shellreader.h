#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Reads a command line the way a POSIX shell with bash's additions would,
// without running any of it, and hands every simple command it finds to a
// visitor: quotes ('…', "…", $'…' with its escapes), backslashes, the
// separators ; & && || | and newlines, subshells, groups, command and process
// substitution, redirections and here-documents, assignments before a
// command, function definitions, and the expansions the text itself settles
// (a variable set earlier in the line, arrays and set --, $(echo x), what a
// group or pipeline prints into a pipe, brace lists, ~ also after = and :).
// Programs that only run another one (sudo, env, xargs, nice, timeout,
// systemd-run, nsenter, unshare, bwrap, flock, npx and npm exec, …) are looked
// through: the visitor sees the program they run, with the wrappers listed.
// Shell text given to another shell (sh -c '…', eval, su -c, sudo -i and ssh
// with their input, watch, an alias, trap, a here-document or known text
// piped into sh) and commands other programs are given to run (find -exec,
// fd -x, docker run and exec, kubectl exec, git -c alias.x='!…', git config,
// git submodule foreach, tar's command options, rsync -e, vim -c ':!…',
// gdb -ex, tmux, screen, script -c, at, crontab, parallel, terminals' -e, and
// variables the shell or a program runs later such as PROMPT_COMMAND, PS1
// and PAGER) are read in turn, one level deeper. Commands after a cd whose
// failure would not stop them are marked with the folder they may run in.
//
// Reading is bounded: nesting deeper than a limit is skipped and reported, the
// text the line may add to itself (variables, brace lists, decoded text) has a
// budget, and the work grows linearly with the text.
class ShellReader final
{
public:
    // Stand-ins in a word's text: an expansion whose value the line does not
    // give, and the home folder (~, $HOME). Both come from the Private Use
    // Area, so real text hardly ever holds them.
    static constexpr ushort unknownMark = 0xE000;
    static constexpr ushort homeMark = 0xE001;

    // Whether a list of names separated by blanks ("rm rmdir unlink") holds
    // the name; the rules of both this reader and CommandRisk are tables of
    // such lists.
    static bool listed(const char *list, const QString &name);

    // Whether a program is a shell (sh, bash, zsh, fish, …).
    static bool isShell(const QString &name);

    // The commands of a crontab's lines (after the five time fields or an
    // @word, and the user in /etc/crontab and /etc/cron.d).
    static QStringList cronCommands(const QString &table, bool withUser = false);

    struct Word
    {
        QString text;          // after quote removal and known expansions
        bool quoted = false;   // quotes or backslashes were written in it
        bool expanded = false; // a variable or substitution (other than $HOME) made part of it
        bool glob = false;     // holds an unquoted *, ? or [
        bool processSubstitution = false; // <( … ) or >( … )
        QStringList inner;                // programs its substitutions run
        // What a <( … ) gives when the line tells (<(echo ls)); the word's
        // text stays the unknown mark.
        bool processOutputKnown = false;
        QString processOutput;

        bool unknown() const; // holds an expansion of unknown value
    };

    struct Redirect
    {
        int fd = -1; // the number before the operator, -1 if none was written
        QString op;  // > >> >| < <> <& >& &> &>> << <<- <<<
        Word target; // the file, the descriptor, the here-string or the here-document

        bool writes() const;     // opens the target file for writing
        bool appends() const;    // … and keeps what it holds
        bool feedsInput() const; // a here-document or here-string
    };

    // Where a shell or interpreter takes the program it runs from.
    enum class Script { None, Stdin, Text, File };

    struct Command
    {
        QString name;  // base name of the program after wrappers; empty if unknown or none
        Word nameWord; // the program's word as written; empty text for redirections alone
        QVector<Word> args;
        QVector<Redirect> redirects;
        QStringList wrappers;    // programs on the way to it, outermost first (sudo, env, …)
        QStringList upstream;    // programs whose output reaches its input through a pipe
        bool stdinKnown = false; // its input is text the line gives (here-document, echo … |)
        QString stdinText;
        QString cwd; // working folder if the line moved to a known one (cd /x), else empty
        // A cd before it may have failed without stopping the line (cd x; …):
        // it then runs in fallbackCwd (empty: the folder the line started in).
        bool cwdUncertain = false;
        QString fallbackCwd;
        Script script = Script::None;
        bool shellText
            = false;        // the script is shell text (sh -c, eval, | sh), not another language
        int scriptArg = -1; // index in args of the script's file or text, -1 if none
        bool scriptKnown = true;    // a Text or Stdin script was read in full
        bool callsForkBomb = false; // calls a function of the line that starts copies of itself
        bool callsFunction = false; // calls a function the line defined (its body was read)
        bool outputKnown = false;   // what it prints is told by the line (echo x, cat <<EOF)
        QString output;
        QStringList assigned; // variables set for it alone (FOO=1 cmd, env FOO=1 cmd)
        int depth = 0;        // levels of shell text around it (sh -c '…' is one)
    };

    enum class Problem {
        UnclosedQuote,   // a quote, backtick or here-document never ends
        UnclosedBracket, // ( { $( ${ never closed
        Unexpected,      // a token where the shell would refuse the line
        TooDeep,         // nesting beyond the limit was skipped unread
    };

    class Visitor
    {
    public:
        virtual ~Visitor() = default;
        virtual void command(const Command &command) = 0;
        virtual void problem(Problem problem) = 0;
    };

    static void read(const QString &text, Visitor &visitor);

    // How the text ends for a shell given it: Complete, it runs it;
    // Continued, it asks for the rest of a line that a last backslash or
    // operator (| && ||) carries on; Open, it asks for more because a quote,
    // here-document, bracket or compound command (if, for, while, until,
    // select) is still open. "docker run \" ends Continued, "cat <<EOF"
    // Open, "echo 'a \'" and "ls # a \" Complete.
    enum class Ending { Complete, Continued, Open };
    static Ending ending(const QString &text);

    // The words of a line that is one simple command of literal words, as
    // the program gets them (quotes and backslashes removed, a ~ kept as
    // written); false when the line holds anything more: an operator or
    // separator, a redirection, an expansion or substitution ($, `), a
    // glob, a brace list, a history expansion (!), a comment, a tab or
    // other control character, an unclosed quote. Then `words` holds the
    // words read before the first thing that is not a literal word.
    static bool literalWords(const QString &line, QStringList *words);
};
