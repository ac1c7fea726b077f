#pragma once

#include <QString>
#include <QStringList>

// The shell commands an answer offers as buttons, read from the answer's
// CommonMark tree (MarkdownTree) without its reasoning (AnswerText).
//
// Commands come first from fenced code blocks marked as shell (bash, sh,
// shell, zsh, console, terminal, …) or not marked at all, in the order of
// the blocks: every line is a command whatever its first word, except
// comments and, in a block that shows prompts ("$ ", and "# " in console
// blocks), the lines that are no prompt's (a program's output). A line that
// a backslash or an operator carries on is joined with the next into one
// command; one left open (a quote, a here-document, a loop) gives none. An
// unmarked block in which a line does not read as a command is text, not
// commands. Then come inline code spans outside blocks that start with a
// known command word.
//
// Never offered: placeholders (<file-name>, /path/to/…, your_…, YOUR_…, a
// lone ... argument, example.com), a program that would sit waiting for
// input (python3, node, bash, psql, … with nothing to run), what the shell
// would refuse, and text that a button cannot show as the very line the
// shell gets (see isOfferable).
class SuggestedCommands final
{
public:
    static constexpr int MaxCommands = 3;

    // At most MaxCommands, best first, each once. When the provider cut the
    // answer off at its length limit, a fenced block that it ends inside
    // (its closing fence never came) gives no command: its last line may be
    // half a command.
    static QStringList fromAnswer(const QString &answer, bool cutOff = false);

    // Whether the text starts with a command word followed by a blank, or
    // is one: the rule for inline code.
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
