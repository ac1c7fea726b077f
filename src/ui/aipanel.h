#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "assist/analysismodel.h"

class ErrorCardWidget;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// The side panel: a view of the AnalysisModel as a scrollable list of
// cards, newest first, one per detected error. It holds no state of its own
// beyond what it draws. Clicks on a card that only concern the assistant
// (fold, show more, analyse, stop, clear) go to the model; a command to run
// is raised with commandRequested() and commandSelected() with exactly the
// text the button stands for, and the panel runs nothing itself.
class AIPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AIPanel)

public:
    explicit AIPanel(QWidget *parent = nullptr);
    ~AIPanel() override;

    void setModel(AnalysisModel *model);
    AnalysisModel *model() const { return analysisModel; }

    // Removes every card (through the model).
    void clear();
    void updateTheme(const QString &theme);

    // The commands an answer offers as buttons: see SuggestedCommands.
    static QStringList extractCommands(const QString &answer);
    // An answer rendered from Markdown, as HTML.
    static QString formatAnalysisAsHtml(const QString &text);

    // What the panel renders of a longer text: laying out rich text takes
    // about two seconds per million characters, all of it on the GUI
    // thread. The rest is left out with a note saying so.
    static QString shownText(const QString &text);
    static constexpr int MaxShownCharacters = AnalysisModel::MaxShownCharacters;

    static constexpr int MaxSuggestedCommands = 3;
    static constexpr int LoadingIntervalMs = 300;

signals:
    void commandSelected(const QString &command);
    // The same, with the card it came from.
    void commandRequested(int cardId, const QString &command);
    // The card's failed command, to be typed again.
    void rerunRequested(int cardId);
    // The user asked for an analysis or stopped one.
    void analysisRequested(int cardId);
    void stopRequested(int cardId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    void addCard(int id);
    void updateCard(int id);
    void removeCard(int id);
    void removeAllCards();
    void advanceLoadingAnimation();
    void showWhatWasSent(int id);
    void copyAnswer(int id);
    void updatePlaceholder();
    // The card at the top of what the panel shows, and how far into it:
    // when a card above it grows (a streamed answer) or shrinks, the panel
    // scrolls with it, so what the user reads stays in place.
    void noteScrollAnchor();

    AnalysisModel *analysisModel = nullptr;
    bool dark = true;
    QScrollArea *scrollArea = nullptr;
    QWidget *cardList = nullptr;
    QVBoxLayout *cardLayout = nullptr;
    QLabel *placeholder = nullptr;
    QPushButton *clearButton = nullptr;
    QTimer *loadingTimer = nullptr;
    int dotCount = 0;
    QHash<int, ErrorCardWidget *> cardWidgets;
    QPointer<ErrorCardWidget> scrollAnchor;
    int scrollAnchorOffset = 0;
    bool keepingScroll = false;
};
