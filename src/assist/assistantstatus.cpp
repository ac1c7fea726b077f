#include "assistantstatus.h"

#include <QTimer>

namespace {

QString idle(const QString &providerName)
{
    return QStringLiteral("● ") + providerName;
}

} // namespace

AssistantStatus::AssistantStatus(QObject *parent)
    : QObject(parent)
{
}

AssistantStatus::~AssistantStatus() = default;

void AssistantStatus::setText(const QString &text)
{
    line = text;
    emit textChanged(line);
}

void AssistantStatus::setProvider(const QString &text, Kind state)
{
    provider = text;
    kind = state;
    emit providerChanged(provider, kind);
}

void AssistantStatus::readyAfter(int ms)
{
    QTimer::singleShot(ms, this, [this] { setText(QStringLiteral("Ready")); });
}

void AssistantStatus::analysisStarted(const QString &providerName)
{
    setText(QStringLiteral("🔍 Analyzing with ") + providerName + QStringLiteral("..."));
    setProvider(QStringLiteral("⏳ ") + providerName, Kind::Busy);
}

void AssistantStatus::analysisWaiting()
{
    setText(QStringLiteral("⏸ An analysis is waiting (Ctrl+I to show)"));
}

void AssistantStatus::analysisStopped(const QString &providerName)
{
    setText(QStringLiteral("Ready"));
    if (!providerName.isEmpty())
        setProvider(idle(providerName), Kind::Ready);
}

void AssistantStatus::answerReceived(const QString &providerName)
{
    setText(QStringLiteral("✅ Analysis complete"));
    if (!providerName.isEmpty())
        setProvider(idle(providerName), Kind::Ready);
    readyAfter(AnswerShownMs);
}

void AssistantStatus::requestFailed()
{
    setText(QStringLiteral("❌ AI Error"));
    setProvider(QStringLiteral("⚠️ Connection Issue"), Kind::Failed);
}

void AssistantStatus::providerSelected(const QString &providerName)
{
    if (!providerName.isEmpty())
        setProvider(idle(providerName), kind);
}

void AssistantStatus::commandTyped(const QString &command)
{
    setText(QStringLiteral("✅ Executed: ") + command.left(MaxShownCommand));
    readyAfter(CommandShownMs);
}

void AssistantStatus::commandNotTyped()
{
    setText(QStringLiteral("The terminal was closed; the command did not run"));
}

void AssistantStatus::flash(const QString &text)
{
    setText(text);
    QTimer::singleShot(FlashMs, this, [this, text] {
        // A newer message stays.
        if (line == text)
            setText(QStringLiteral("Ready"));
    });
}

void AssistantStatus::integrationUnavailable(const QString &reason)
{
    const QString text = QStringLiteral("Shell integration off: ") + reason;
    if (text == integration)
        return;
    integration = text;
    emit integrationChanged(integration);
}

void AssistantStatus::integrationAvailable()
{
    if (integration.isEmpty())
        return;
    integration.clear();
    emit integrationChanged(integration);
}
