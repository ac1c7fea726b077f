#pragma once

#include <QString>
#include <QStringList>

// The shell commands an answer offers as buttons. Candidates come, in the
// order they appear, from inline code (a run of backticks up to the next run
// of the same length, never across a fenced block) and from the lines of
// fenced blocks marked bash, sh, shell, console, zsh or not marked at all
// (a leading "$ " prompt removed; in console and unmarked blocks a leading
// "# " root prompt too, while in shell-marked blocks such a line is a
// comment). A candidate is offered when it starts with a known command word
// and reads on a button exactly as the shell will take it.
class SuggestedCommands final
{
public:
    static constexpr int MaxCommands = 3;

    // At most MaxCommands, in order, each once.
    static QStringList fromAnswer(const QString &answer);

    // Whether the text starts with a command word followed by a blank, or
    // is one.
    static bool startsWithCommandWord(const QString &candidate);

    // Whether a button can show the text as the very line the shell gets:
    // not empty, and nothing ShownCommand refuses (control characters, tab
    // and line feed included: a tab completes what nobody saw, a line feed
    // runs a second line; format, invisible and blank-looking characters;
    // spaces but the ASCII blank, which are part of a word to the shell;
    // combining marks not on a letter or digit; look-alikes in a program's
    // or an option's name, imitated shell punctuation outside quotes).
    static bool isOfferable(const QString &candidate);
};
