#pragma once

#include "assist/analysismodel.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>

class AnswerView;
class CommandButton;
class QKeyEvent;
class QLabel;
class QVBoxLayout;

// One card of the assistant panel: draws a card of the AnalysisModel and
// turns clicks into requests. It keeps nothing of the card but its id: every
// change of the card is drawn anew from the model's copy. Its buttons never
// take the keyboard, and its texts only while text is selected in them to be
// copied.
class ErrorCardWidget final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ErrorCardWidget)

public:
    explicit ErrorCardWidget(int id, QWidget *parent = nullptr);
    ~ErrorCardWidget() override;

    int cardId() const { return id; }
    void showCard(const AnalysisModel::Card &card, bool dark);
    // The waiting notice's dots, 0 to 3.
    void setThinkingDots(int dots);

    // Lines of the error shown before "Show more".
    static constexpr int ShownErrorLines = 6;
    // A streamed answer is drawn again at most this often as it grows.
    // Below 100 ms, so that with the paint a piece shows within 100 ms.
    static constexpr int GrowingAnswerIntervalMs = 80;

signals:
    void headerClicked();
    void commandClicked(const QString &command);
    void analyseClicked(bool whatWasTried);
    void stopClicked();
    void rerunClicked();
    void showWholeErrorClicked(bool whole);
    void whatWasSentClicked();
    void copyClicked();
    // The card is done with the keyboard: it is to go back to the terminal.
    void keyboardReleased();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildBody(const AnalysisModel::Card &card, bool dark);
    void addState(QVBoxLayout *layout, const AnalysisModel::Card &card, bool dark);
    void addOutcome(QVBoxLayout *layout, const AnalysisModel::Card &card, bool dark);
    void addFooter(QVBoxLayout *layout, const AnalysisModel::Card &card);
    void addSent(QVBoxLayout *layout, const AnalysisModel::Card &card, bool dark);
    void addSuggestions(QVBoxLayout *layout, const QList<AnalysisModel::Suggestion> &suggestions,
                        bool knownFixes, bool dark);
    void watchKeyboard(AnswerView *view);
    // True when the keyboard went elsewhere; the key, if any, went with it.
    bool giveBackKeyboard(QKeyEvent *key);
    AnswerView *addAnswer(QVBoxLayout *layout, const AnalysisModel::Card &card, bool dark);
    // The streamed answer's new text, drawn now or, within
    // GrowingAnswerIntervalMs of the last drawing, when that has passed.
    void showGrowingAnswer(const QString &text);
    void drawGrowingAnswer();

    int id;
    QVBoxLayout *layout = nullptr;
    QWidget *body = nullptr;
    CommandButton *header = nullptr;
    QLabel *thinking = nullptr;
    QString thinkingText;
    // The answer view of a streamed answer still growing, and its text not
    // drawn yet.
    QPointer<AnswerView> growing;
    QString pendingAnswer;
    bool drawScheduled = false;
    QElapsedTimer lastDrawn;
    // What the body was drawn from: a repeat counted alone (an error seen
    // once more) redraws only the header.
    quint64 drawnRevision = 0;
    bool drawnDark = true;
};
