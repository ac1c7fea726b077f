#pragma once

#include <QString>

// The request text for one detected error: "Error detected in terminal:",
// the error lines, the facts a person would paste with them, the working
// directory and the instructions.
class AnalysisPrompt final
{
public:
    // What is told besides the error lines; each is left out when empty
    // (unknown).
    struct Facts
    {
        QString command; // the command line, as the shell reported it
        bool hasExitStatus = false;
        int exitStatus = 0;
        QString shellAndSystem; // "bash 5.2 on Debian GNU/Linux 12 (bookworm)"
        QString output;         // the output around the error (FailureContext)
    };

    // The plain prompt: the error lines and the directory alone. Both are
    // filled in one pass, so a "%1" or "%2" inside either stays as it is.
    static QString build(const QString &error, const QString &workingDirectory);
    // The same with the facts between the error lines and the directory.
    static QString build(const QString &error, const QString &workingDirectory, const Facts &facts);
    // Told what was tried already: the fix, how it ended and what it printed
    // (its tail).
    static QString buildWithAttempt(const QString &error, const QString &workingDirectory,
                                    const Facts &facts, const QString &fix, int exitStatus,
                                    const QString &fixOutput);
};
