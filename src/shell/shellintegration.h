#pragma once

#include <QString>
#include <QStringList>

// Starts bash, zsh and fish so that they mark their prompts, commands, exit
// statuses, working directory and line editor's state in their output
// (ShellMarkParser reads the marks). The shell first reads exactly the
// start-up files it would have read on its own: bash gets `--rcfile` with a
// script that reads ~/.bashrc (bash reads /etc/bash.bashrc itself); zsh
// starts through env(1) with ZDOTDIR pointing at scripts that give back the
// user's ZDOTDIR and read the user's files from it; fish reads its
// configuration as always and then the script named by `--init-command`.
// The hooks come after those files, all or none: a shell whose configuration
// leaves no room for them (a read-only PROMPT_COMMAND, say) is left as it
// was and says so with an off mark. The scripts are the program's own,
// written once per run into a private folder (under $XDG_RUNTIME_DIR when
// that is a folder, else the temporary folder), removed when the program
// ends; nothing of the user's is written.
class ShellIntegration final
{
public:
    struct Launch
    {
        QString program;
        QStringList arguments;
        QStringList environment;
        bool integrated = false;
        // Why a shell the integration knows starts without it; empty when
        // it is integrated or the shell is another one.
        QString problem;
    };

    // How to start `shell` (a path, as $SHELL holds it) in `environment`
    // (NAME=value entries) with the hooks; the environment stays as given.
    // For a shell other than bash, zsh or fish, or when the scripts cannot
    // be written, the launch is the shell as it is, with no arguments.
    static Launch launch(const QString &shell, const QStringList &environment);

    // The token this run's scripts put in their marks.
    static QString token();

    // What the pane types before a command at the prompt of an integrated
    // shell: a key the scripts bind to empty the line and leave vi command
    // mode (bash's readline, zsh's zle, fish).
    static QString clearLineKeys();

    // Why the integration is off, as a short phrase ("PROMPT_COMMAND is
    // read-only"), for the code of an off mark or of the pane ("replaced").
    static QString unavailableReason(const QString &code);

    // Whether the shell's line editor marks every prompt line it draws, the
    // one after a line the shell did not run included (bash's readline and
    // zsh's zle do), so that the shell's reply to such a line can be told
    // from the prompt drawn again after it. fish draws its prompt after its
    // mark and keeps a refused line for editing without one.
    static bool marksEveryPromptLine(const QString &shell);

    ShellIntegration() = delete;
};
