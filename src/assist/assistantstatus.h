#pragma once

#include <QObject>
#include <QString>

// What the status bar says of the assistant, for the window to show: a line
// of text (the analyses under way, the latest result, a command typed, a
// short notice) and the provider with its state. "Ready" is said only when no
// analysis is out; short-lived texts ("Analysis complete", a command typed, a
// notice) give way to that idle text after a while unless something newer was
// said meanwhile. The provider shows a failure until a request succeeds.
// Apart from the line, a notice says when a pane's shell runs without the
// integration.
class AssistantStatus final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AssistantStatus)

public:
    enum class Kind { Ready, Busy, Failed };

    static constexpr int FlashMs = 3000;
    static constexpr int CommandShownMs = 3000;
    static constexpr int AnswerShownMs = 5000;
    // What "Executed: …" shows of a command.
    static constexpr int MaxShownCommand = 50;

    explicit AssistantStatus(QObject *parent = nullptr);
    ~AssistantStatus() override;

    QString text() const { return line; }
    QString providerText() const { return provider; }
    Kind providerKind() const { return kind; }
    // "Shell integration off: <reason>", or empty.
    QString integrationText() const { return integration; }

    // How many analyses are out and, for one, who was asked: said before
    // each of the events below that changed it.
    void setInFlight(int count, const QString &providerName);

    // A provider's name may be empty when none is chosen: the provider's
    // text then stays as it is.
    void analysisStarted(const QString &providerName);
    void analysisWaiting();
    void analysisStopped(const QString &providerName);
    void answerReceived(const QString &providerName);
    void requestFailed();
    // Another provider is chosen; its state stays.
    void providerSelected(const QString &providerName);
    void commandTyped(const QString &command);
    // The pane a confirmed command was meant for closed meanwhile.
    void commandNotTyped();
    void flash(const QString &text);
    // A pane's shell runs without the integration, for this reason in words;
    // and no pane's does any more.
    void integrationUnavailable(const QString &reason);
    void integrationAvailable();

signals:
    void textChanged(const QString &text);
    void integrationChanged(const QString &text);
    void providerChanged(const QString &text, AssistantStatus::Kind kind);

private:
    void setText(const QString &text);
    void setProvider(const QString &text, Kind state);
    // The text for when nothing else is to be said: the analyses out, or
    // "Ready".
    QString idleText() const;
    // Says the text, then the idle text after ms unless something newer was
    // said.
    void showFor(const QString &text, int ms);
    // The provider's state once a request ended well or was stopped.
    void providerSettled(const QString &providerName);

    QString line = QStringLiteral("Ready");
    QString provider = QStringLiteral("● LM Studio");
    Kind kind = Kind::Ready;
    quint64 said = 0; // rises with every text
    int inFlight = 0;
    QString inFlightProvider;
    QString integration;
};
