#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One known fix: a short label and the single shell line that would be typed.
struct QuickFix
{
    QString title;
    QString command;
    // The command line that failed, corrected (a mistyped word mended, sudo
    // put before it): once this ran, running that command again means this.
    bool replacesCommand = false;
};

// Known mechanical fixes for everyday errors, offline and without a model.
//
// suggest() reads terminal output as it came (escape sequences, carriage
// returns and all), the command the user ran last (may be empty or stale) and
// the pane's directory, and returns at most three fixes, best first; none when
// no rule is sure. The rules are a catalogue grouped by tool (see the table in
// quickfixrules.cpp): fixes the tools print themselves, then shell, Python,
// Node, Git, Rust, Go, services and packages. Everything a fix takes from the
// output (names, paths, ports) is validated or single-quoted, so output cannot
// smuggle a second command into it, and every fix passes acceptable().
class QuickFixRules final
{
public:
    static QList<QuickFix> suggest(const QString &errorText, const QString &lastCommand,
                                   const QString &workingDirectory);

    // The last check every fix passes: a title and a command, the command one
    // line of at most 1000 characters that a button shows as the shell reads
    // it (ShownCommand: no control character, tab, line feed, non-ASCII
    // space, invisible character or look-alike in a program's name), and not
    // judged dangerous by CommandRisk.
    static bool acceptable(const QuickFix &fix);

    // Helpers the rules use: ShellQuoting's, under the names the rules had.
    static QString singleQuoted(const QString &word);
    static QString shellWord(const QString &word);
    // Damerau-Levenshtein distance (optimal string alignment: insertions,
    // deletions, substitutions and swaps of neighbours cost one each).
    static int editDistance(const QString &a, const QString &b);
    // Whether the fix is the command line corrected: the same simple command
    // with one word mended by a typo's distance (`gti status`, `git status`)
    // or with sudo before it. For fixes that do not say so themselves, such
    // as a model's.
    static bool correctsCommandLine(const QString &commandLine, const QString &fix);
    // Executable names in the directories of $PATH, read once per value of
    // $PATH and read again when one of its directories changes.
    static QStringList executablesOnPath();
};
