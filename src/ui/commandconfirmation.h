#pragma once

#include "assist/commandrisk.h"

#include <QDialog>

class QPlainTextEdit;

// Asks before a suggested command is typed into a terminal. The command is
// shown as the very text that will run: in a fixed-width, selectable view of
// bounded size that wraps anywhere and scrolls, so that every character of a
// long command can be read and the buttons stay on screen; a character that
// would show as nothing or as a blank (TextSafety) is written as \u{XXXX}. A command judged
// risky gets the warning icon, its reasons under it, and No as the default.
class CommandConfirmation final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommandConfirmation)

public:
    // question: the sentence above the command.
    CommandConfirmation(const QString &question, const QString &command,
                        const CommandRisk::Assessment &risk, QWidget *parent = nullptr);
    ~CommandConfirmation() override;

    // What the box says, as text: the question, the command, the reasons.
    QString text() const;

    static QString defaultQuestion();
    // Lines of the command shown before it scrolls.
    static constexpr int MaxVisibleLines = 10;

private:
    QString shownText;
};
