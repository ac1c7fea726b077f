#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts on modal dialogs that the code under test opens and runs itself
// (QMessageBox::exec, QInputDialog::getText, QDialog::exec). It polls for
// the topmost modal widget and hands it to the next queued action, so a
// test never blocks on a box nobody answers: when no action is queued, the
// box is rejected and counted as unexpected.
class ModalWatcher final : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void(QWidget *modal)>;

    explicit ModalWatcher(QObject *parent = nullptr);
    ~ModalWatcher() override;

    void expect(Action action);
    int handled() const { return handledCount; }
    int unexpected() const { return unexpectedCount; }
    int pending() const { return int(actions.size()); }

    // Titles and texts of every modal seen, in order ("title|text").
    const QStringList &seen() const { return seenModals; }

    // Helpers for the common actions.
    static void clickButton(QWidget *modal, const QString &text);
    static void acceptInput(QWidget *modal, const QString &text); // QInputDialog: type and OK
    static void reject(QWidget *modal);
    static QString describe(QWidget *modal);

private:
    void poll();

    QTimer timer;
    QList<Action> actions;
    QList<QPointer<QWidget>> done;
    QStringList seenModals;
    int handledCount = 0;
    int unexpectedCount = 0;
};
