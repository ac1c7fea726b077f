/*
 * Builds the text sent to the AI provider for one detected error. Both builders share one
 * template, and the variant for a failed fix appends a paragraph about that attempt to the plain
 * request.
 */
#include "analysisprompt.h"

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

} // namespace

QString AnalysisPrompt::build(const QString &error, const QString &workingDirectory)
{
    return promptTemplate().arg(error, workingDirectory);
}

QString AnalysisPrompt::buildWithAttempt(const QString &error, const QString &workingDirectory,
                                         const QString &fix, int exitStatus,
                                         const QString &fixOutput)
{
    // Output of white space alone counts as none, so the prompt says "(nothing)" instead of ending
    // in a blank gap.
    const QString output
        = fixOutput.trimmed().isEmpty() ? QStringLiteral("(nothing)") : fixOutput.trimmed();
    // arg() binds to the appended literal before the + joins the parts, so a "%3" inside the error
    // text is left alone.
    return build(error, workingDirectory)
           + QStringLiteral("\n\nThis was tried already and the error came back. The command `%1` "
                            "exited with status %2 and printed:\n\n%3\n\nSuggest a different fix.")
                 .arg(fix, QString::number(exitStatus), output);
}
