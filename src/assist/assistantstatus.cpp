/*
 * Turns analysis and command events into the texts a status bar shows, and emits a signal with
 * every text it sets. An event method picks its words and hands them to setText or setProvider; a
 * text that should fade goes through showFor, whose timer puts the idle text back. The in-flight
 * count and name decide the idle text and whether the provider shows as busy, so setInFlight,
 * which emits nothing itself, must run before the event that changed them.
 */
#include "assistantstatus.h"

#include <QTimer>

namespace {

QString idle(const QString &providerName)
{
    return QStringLiteral("● ") + providerName;
}

QString busy(const QString &providerName)
{
    return QStringLiteral("⏳ ") + providerName;
}

} // namespace

AssistantStatus::AssistantStatus(QObject *parent)
    : QObject(parent)
{
}

AssistantStatus::~AssistantStatus() = default;

void AssistantStatus::setText(const QString &text)
{
    ++said;
    line = text;
    emit textChanged(line);
}

void AssistantStatus::setProvider(const QString &text, Kind state)
{
    provider = text;
    kind = state;
    emit providerChanged(provider, kind);
}

QString AssistantStatus::idleText() const
{
    if (inFlight == 1)
        return QStringLiteral("🔍 Analyzing with ") + inFlightProvider + QStringLiteral("...");
    if (inFlight > 1)
        return QStringLiteral("🔍 Analyzing %1 errors…").arg(inFlight);
    return QStringLiteral("Ready");
}

void AssistantStatus::showFor(const QString &text, int ms)
{
    setText(text);
    // Taken after setText has raised the count, so it stands for this very text. Flashes at 0 ms
    // and 2000 ms show the rule: at 3000 ms the first timer finds a higher count and does nothing,
    // and the second text stays until 5000 ms, even if both read the same.
    const quint64 shown = said;
    QTimer::singleShot(ms, this, [this, shown] {
        if (said == shown)
            setText(idleText());
    });
}

void AssistantStatus::providerSettled(const QString &providerName)
{
    // While other analyses run, the provider stays busy under the in-flight name, whatever name
    // the caller passed.
    if (inFlight > 0)
        setProvider(busy(inFlightProvider), Kind::Busy);
    else if (!providerName.isEmpty())
        setProvider(idle(providerName), Kind::Ready);
}

void AssistantStatus::setInFlight(int count, const QString &providerName)
{
    inFlight = count;
    inFlightProvider = providerName;
}

void AssistantStatus::analysisStarted(const QString &providerName)
{
    setText(idleText());
    setProvider(busy(providerName), Kind::Busy);
}

void AssistantStatus::analysisWaiting()
{
    setText(QStringLiteral("⏸ An analysis is waiting (Ctrl+Shift+I to show)"));
}

void AssistantStatus::analysisStopped(const QString &providerName)
{
    setText(idleText());
    providerSettled(providerName);
}

void AssistantStatus::answerReceived(const QString &providerName)
{
    // The provider works again, whatever failed before.
    providerSettled(providerName);
    if (inFlight > 0)
        setText(idleText());
    else
        showFor(QStringLiteral("✅ Analysis complete"), AnswerShownMs);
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
    showFor(QStringLiteral("✅ Executed: ") + command.left(MaxShownCommand), CommandShownMs);
}

void AssistantStatus::commandNotTyped()
{
    setText(QStringLiteral("The terminal was closed; the command did not run"));
}

void AssistantStatus::flash(const QString &text)
{
    showFor(text, FlashMs);
}

void AssistantStatus::integrationUnavailable(const QString &reason)
{
    const QString text = QStringLiteral("Shell integration off: ") + reason;
    // A repeated reason is dropped here, so listeners hear of changes only.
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
