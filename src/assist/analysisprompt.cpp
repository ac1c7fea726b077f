/*
 * Assembles the text sent to a model about one terminal error. The known facts are first turned
 * into a block of text, which is joined to the error lines and put with the directory into a fixed
 * template. A retry builds that same prompt and appends an account of the failed attempt, so it
 * follows the template's instructions. Nothing is kept between calls except the constant template.
 */
#include "analysisprompt.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString &promptTemplate()
{
    static const QString text = QStringLiteral(
        "Error detected in terminal:\n\n%1\n\nWorking directory: %2\n\n"
        "Please analyze this error and provide:\n"
        "1. What the error means in simple terms\n"
        "2. The likely cause\n"
        "3. A specific solution with the exact command to fix it\n\n"
        "IMPORTANT: Wrap any commands in backticks like `command here` so they can be executed "
        "directly.");
    return text;
}

// The text as a fenced block whose fence is longer than any run of
// backticks inside it, so that the text cannot end the block.
QString fenced(const QString &text)
{
    int longest = 0;
    int run = 0;
    for (const QChar c : text) {
        // Any other character resets the run, so only adjacent backticks count: "a``b```` c" gives
        // a longest run of 4 and a fence of 5, while text without backticks gets the minimum of 3.
        run = c == QLatin1Char('`') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QString fence(std::max(3, longest + 1), QLatin1Char('`'));
    return fence + QLatin1Char('\n') + text + QLatin1Char('\n') + fence;
}

QString factsText(const AnalysisPrompt::Facts &facts)
{
    QStringList lines;
    if (!facts.command.isEmpty()) {
        lines << (facts.command.contains(QLatin1Char('\n'))
                      ? QStringLiteral("Command:\n") + fenced(facts.command)
                      : QStringLiteral("Command: ") + facts.command);
    }
    // Zero is a real exit status, so the flag, not the number, tells whether it is known.
    if (facts.hasExitStatus)
        lines << QStringLiteral("Exit status: %1").arg(facts.exitStatus);
    if (!facts.shellAndSystem.isEmpty())
        lines << QStringLiteral("Shell: ") + facts.shellAndSystem;

    // Joining only the non-empty groups leaves no stray blank lines when one is missing, and an
    // empty result when both are.
    QStringList parts;
    if (!lines.isEmpty())
        parts << lines.join(QLatin1Char('\n'));
    if (!facts.output.isEmpty())
        parts << QStringLiteral("Output around the error:\n") + fenced(facts.output);
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace

QString AnalysisPrompt::build(const QString &error, const QString &workingDirectory)
{
    return promptTemplate().arg(error, workingDirectory);
}

QString AnalysisPrompt::build(const QString &error, const QString &workingDirectory,
                              const Facts &facts)
{
    const QString added = factsText(facts);
    if (added.isEmpty())
        return build(error, workingDirectory);
    // In the same single pass as the error, before the directory.
    return promptTemplate().arg(error + QStringLiteral("\n\n") + added, workingDirectory);
}

QString AnalysisPrompt::buildWithAttempt(const QString &error, const QString &workingDirectory,
                                         const Facts &facts, const QString &fix, int exitStatus,
                                         const QString &fixOutput)
{
    const QString output
        = fixOutput.trimmed().isEmpty() ? QStringLiteral("(nothing)") : fixOutput.trimmed();
    // The status is passed as a string so that all three values go through one multi-argument
    // arg() call; chained calls would replace a "%2" inside the fix itself.
    return build(error, workingDirectory, facts)
           + QStringLiteral("\n\nThis was tried already and the error came back. The command `%1` "
                            "exited with status %2 and printed:\n\n%3\n\nSuggest a different fix.")
                 .arg(fix, QString::number(exitStatus), output);
}
