#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPushButton;
class QTextEdit;
class QTimer;
class QVBoxLayout;

// The side panel that follows one terminal error: the detected error, a
// "thinking" animation while the provider works, then the answer as rich
// text. Inline code in the answer that starts with a known command word
// becomes a button; a click raises commandSelected() with exactly the text
// the button shows. The panel runs nothing itself.
class AIPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AIPanel)

public:
    explicit AIPanel(QWidget *parent = nullptr);
    ~AIPanel() override;

    void showError(const QString &errorText);
    void showLoading();
    void showAnalysis(const QString &analysis);
    // Refuses (with a warning) a command that would not look on the button
    // like what it types: see extractCommands().
    void showCommandSuggestion(const QString &command, const QString &description);
    void clearSuggestions();
    void clear();
    void copyToClipboard();
    void updateTheme(const QString &theme);

    // The HTML body for an answer: escaped, code blocks and inline code
    // styled, line feeds as <br>.
    static QString formatAnalysisAsHtml(const QString &text);

    // The commands showAnalysis() offers for an answer, in order, at most
    // MaxSuggestedCommands: trimmed inline code that starts with a command
    // word. Inline code holding a control character (TAB and line feed
    // included), a format character (bidi controls, zero-width characters),
    // a line or paragraph separator or half a surrogate pair is never
    // offered, since what the button shows would differ from what the shell
    // gets; it is skipped like a non-command.
    static QStringList extractCommands(const QString &answer);

    // What showError() and showAnalysis() render of a longer text: laying
    // out rich text takes about two seconds per million characters, all of
    // it on the GUI thread. The rest is left out with a note saying so.
    static QString shownText(const QString &text);
    static constexpr int MaxShownCharacters = 100000;

    static constexpr int MaxSuggestedCommands = 3;
    static constexpr int LoadingIntervalMs = 300;

signals:
    void commandSelected(const QString &command);

private:
    void setupUI();
    void advanceLoadingAnimation();

    QTextEdit *textView = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *clearButton = nullptr;
    QTimer *loadingTimer = nullptr;
    int dotCount = 0;
    QWidget *suggestionsContainer = nullptr;
    QVBoxLayout *suggestionsLayout = nullptr;
    QList<QPushButton *> commandButtons;
};
