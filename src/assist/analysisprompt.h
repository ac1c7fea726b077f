#pragma once

#include <QString>

// The request text for one detected error.
class AnalysisPrompt final
{
public:
    // The error and the directory are filled in one pass, so a "%1" or "%2"
    // inside either stays as it is.
    static QString build(const QString &error, const QString &workingDirectory);
    // The same, told what was tried already: the fix, how it ended and what
    // it printed (its tail).
    static QString buildWithAttempt(const QString &error, const QString &workingDirectory,
                                    const QString &fix, int exitStatus, const QString &fixOutput);
};
