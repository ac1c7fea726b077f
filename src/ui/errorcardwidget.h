#pragma once

#include "assist/analysismodel.h"

#include <QFrame>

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

    int id;
    QVBoxLayout *layout = nullptr;
    QWidget *body = nullptr;
    CommandButton *header = nullptr;
    QLabel *thinking = nullptr;
    // What the body was drawn from: a repeat counted alone (an error seen
    // once more) redraws only the header.
    quint64 drawnRevision = 0;
    bool drawnDark = true;
};
