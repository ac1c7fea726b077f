#pragma once

#include <QString>
#include <QStringList>

class QStringRef;

// The commands the user ran, newest first, at most MaxEntries, no two alike,
// kept in memory only. Without shell integration they are recognised in the
// output: a line with a prompt sign ("$" or "#", white space, then the
// command), or a line that starts with a common command word. A command seen
// again keeps its place.
class CommandHistory final
{
public:
    static constexpr int MaxEntries = 50;

    // Records every command the lines of one batch of output show.
    void scan(const QString &output);
    // Records one command line as it is (trimmed).
    void add(const QString &command);
    QStringList entries() const { return commands; }

private:
    void scanLine(const QStringRef &line, const QStringRef &trimmed, bool hasPromptSign);
    void remember(const QString &command);

    QStringList commands;
};
