/*
 * Answers modal dialogs from a 20 ms timer, which keeps firing inside the nested event loop a
 * dialog runs. Each poll looks at the active modal widget, records its description and passes it
 * to the oldest queued action, or rejects it when the queue is empty. Actions must therefore be
 * queued before the code that opens the dialogs runs, and in the order the dialogs appear.
 */
#include "modalwatcher.h"

#include "ui/commandconfirmation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

ModalWatcher::ModalWatcher(QObject *parent)
    : QObject(parent)
{
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, &ModalWatcher::poll);
    timer.start();
}

ModalWatcher::~ModalWatcher() = default;

void ModalWatcher::expect(Action action)
{
    actions.append(std::move(action));
}

QString ModalWatcher::describe(QWidget *modal)
{
    QString text;
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        text = box->text();
    else if (auto *input = qobject_cast<QInputDialog *>(modal))
        text = input->labelText();
    else if (auto *confirmation = qobject_cast<CommandConfirmation *>(modal))
        text = confirmation->text();
    return modal->windowTitle() + QLatin1Char('|') + text;
}

void ModalWatcher::clickButton(QWidget *modal, const QString &text)
{
    const auto buttons = modal->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        QString label = button->text();
        // Button texts carry mnemonic markers, so "&Yes" is compared as "Yes"; callers pass the
        // text without them.
        label.remove(QLatin1Char('&'));
        if (label == text) {
            button->click();
            return;
        }
    }
    qWarning("ModalWatcher: no button '%s' in '%s'", qPrintable(text), qPrintable(describe(modal)));
    // Without a matching button the dialog would keep its exec() running and block the test, so it
    // is dismissed after the warning.
    reject(modal);
}

void ModalWatcher::acceptInput(QWidget *modal, const QString &text)
{
    if (auto *input = qobject_cast<QInputDialog *>(modal)) {
        input->setTextValue(text);
        input->accept();
        return;
    }
    reject(modal);
}

void ModalWatcher::reject(QWidget *modal)
{
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
}

void ModalWatcher::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    for (const auto &d : qAsConst(done)) {
        if (d == modal)
            return; // already answered, still closing
    }
    // Recorded before the dialog is answered, so a later poll that still finds it active does not
    // spend a second action on it. The guarded pointer turns null once the dialog is deleted, so a
    // new dialog at the same address still counts as new.
    done.append(modal);
    seenModals.append(describe(modal));
    if (actions.isEmpty()) {
        ++unexpectedCount;
        reject(modal);
        return;
    }
    ++handledCount;
    Action action = actions.takeFirst();
    action(modal);
}
