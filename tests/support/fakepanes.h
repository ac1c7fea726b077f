#pragma once

#include "assist/terminalpanes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Panes for tests of the assistant without a widget: each is a bare QObject
// with the caption, folder and programs a test gives it; what is typed into
// a pane and which panes were shown is recorded.
class FakePanes final : public TerminalPanes
{
public:
    struct Pane
    {
        QString caption;
        QString directory;
        QStringList programs;
        bool integrated = false;
        bool takesInput = true;
        QStringList typed;
    };

    FakePanes();
    ~FakePanes() override;

    // A new pane; the first one made is the current one.
    QObject *addPane(const QString &caption, const QString &directory);
    // Destroys the pane, as closing it would.
    void closePane(QObject *pane);
    Pane &pane(const QObject *pane);

    QObject *current = nullptr;
    QList<QPointer<QObject>> shown;

    QObject *currentPane() override;
    QString paneCaption(const QObject *pane) const override;
    QString paneDirectory(const QObject *pane) const override;
    QStringList panePrograms(const QObject *pane) const override;
    bool paneHasShellIntegration(const QObject *pane) const override;
    bool paneTakesInput(const QObject *pane) const override;
    void typeIntoPane(QObject *pane, const QString &text) override;
    void showPane(QObject *pane) override;

private:
    std::vector<std::unique_ptr<QObject>> objects;
    QHash<const QObject *, Pane> panes;
};
