#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "assist/analysismodel.h"

class ErrorCardWidget;
class QBoxLayout;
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
// text the button stands for, and the panel runs nothing itself. A click
// never leaves the keyboard here: focusReturnRequested() asks for it to go
// back to the terminal (a text keeps it only while text selected in it is
// to be copied).
class AIPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AIPanel)

public:
    explicit AIPanel(QWidget *parent = nullptr);
    ~AIPanel() override;

    void setModel(AnalysisModel *model);
    AnalysisModel *model() const { return analysisModel; }

    // Removes every card (through the model); Undo brings them back for a
    // few seconds.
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
    // The keyboard is inside the panel after a click: it is to go back to
    // the terminal the user works in.
    void focusReturnRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    // The title and Clear side by side where both fit, else Clear under the
    // title: neither is ever cut.
    void arrangeHeader();
    void addCard(int id);
    void updateCard(int id);
    void removeCard(int id);
    void removeAllCards();
    void advanceLoadingAnimation();
    void showWhatWasSent(int id);
    void copyAnswer(int id);
    void updatePlaceholder();
    void updateUndo();
    void returnFocus();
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
    QBoxLayout *headerRow = nullptr;
    QLabel *header = nullptr;
    QPushButton *clearButton = nullptr;
    QWidget *undoRow = nullptr;
    QLabel *undoLabel = nullptr;
    QTimer *loadingTimer = nullptr;
    int dotCount = 0;
    QHash<int, ErrorCardWidget *> cardWidgets;
    QPointer<ErrorCardWidget> scrollAnchor;
    int scrollAnchorOffset = 0;
    bool keepingScroll = false;
};
