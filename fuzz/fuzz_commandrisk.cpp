// The risk judgement of a suggested command, which comes from a model and so
// is outside input: for any text it ends (libFuzzer's timeout catches a
// hang), gives reasons exactly when the level is above Safe, each reason once
// and free of control characters, and a Danger command stays Danger when it
// is run through sudo or in a subshell, unless the added level pushed part of
// it past the nesting the reader follows. "( command )" is that command in
// a subshell only if the command reads cleanly (an open quote would swallow
// the bracket, a stray one close it early), so other text is tried with sudo
// alone.
//
// Input: one flag byte, then the command (see FuzzSupport::textInput).

#include "assist/commandrisk.h"

#include <QSet>
#include <QStringList>

#include "fuzzsupport.h"

using FuzzSupport::fail;

namespace {

QString levelName(int level)
{
    static const char *const names[] = {"Safe", "Caution", "Danger"};
    return level >= 0 && level <= 2 ? QString::fromLatin1(names[level]) : QString::number(level);
}

void checkShape(const QString &command, const CommandRisk::Assessment &a)
{
    if (a.level < CommandRisk::Safe || a.level > CommandRisk::Danger)
        fail("level out of range", command, QString(), levelName(a.level));
    if ((a.level == CommandRisk::Safe) != a.reasons.isEmpty())
        fail("reasons must be given exactly when the level is above Safe", command,
             levelName(a.level), a.reasons.join(QStringLiteral(" | ")));
    if (QSet<QString>(a.reasons.begin(), a.reasons.end()).size() != a.reasons.size())
        fail("a reason is listed twice", command, QString(), a.reasons.join(QStringLiteral(" | ")));
    if (a.reasons.size() > 11)
        fail("too many reasons", command, QString(), QString::number(a.reasons.size()));
    for (const QString &reason : a.reasons) {
        for (const QChar c : reason) {
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                fail("a reason holds a control or format character", command, QString(), reason);
        }
    }
}

bool says(const CommandRisk::Assessment &a, const char *what)
{
    for (const QString &reason : a.reasons)
        if (reason.contains(QLatin1String(what)))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString command = FuzzSupport::textInput(data, size).text;
    const CommandRisk::Assessment a = CommandRisk::assess(command);
    checkShape(command, a);
    if (a.level != CommandRisk::Danger)
        return 0;
    // The newline ends a comment or a line continuation at the end.
    QStringList wrapped{QStringLiteral("sudo ") + command};
    if (!says(a, "cannot be read reliably"))
        wrapped << QLatin1Char('(') + command + QStringLiteral("\n)");
    for (const QString &w : wrapped) {
        const CommandRisk::Assessment b = CommandRisk::assess(w);
        checkShape(w, b);
        if (b.level != CommandRisk::Danger && !says(b, "nested too deeply"))
            fail("a Danger command is less dangerous when wrapped", w, levelName(a.level),
                 levelName(b.level) + QStringLiteral(": ") + b.reasons.join(QStringLiteral(" | ")));
    }
    return 0;
}
