#pragma once

#include <QString>
#include <QStringList>

class QObject;

// The terminal panes as the assistant sees them, answered by whoever holds
// them (the window). A pane is a QObject the assistant may keep in a
// QPointer: it can close at any time. Asked about a null pane, the queries
// give an empty text or list, or false.
class TerminalPanes
{
public:
    virtual ~TerminalPanes() = default;

    // The pane the user works in: the active pane of the current tab.
    virtual QObject *currentPane() = 0;
    // The title of the tab that holds the pane, as the tab shows it.
    virtual QString paneCaption(const QObject *pane) const = 0;
    // The folder the pane's shell is in, as far as it is known.
    virtual QString paneDirectory(const QObject *pane) const = 0;
    // The programs at the pane's front (an editor, a build, `sleep`); empty
    // while the shell waits at its prompt.
    virtual QStringList panePrograms(const QObject *pane) const = 0;
    // Whether the pane's shell reports its commands (shell integration).
    virtual bool paneHasShellIntegration(const QObject *pane) const = 0;
    // Whether text typed into the pane reaches a terminal.
    virtual bool paneTakesInput(const QObject *pane) const = 0;

    // Types the text into the pane as if from the keyboard.
    virtual void typeIntoPane(QObject *pane, const QString &text) = 0;
    // Brings the pane's tab to the front and gives the pane the keyboard.
    virtual void showPane(QObject *pane) = 0;

protected:
    TerminalPanes() = default;
    Q_DISABLE_COPY_MOVE(TerminalPanes)
};
