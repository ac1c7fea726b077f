/*
 * Drives a MainWindow through its child widgets, found by type or object name, and reads back what
 * is visible in them. A test usually starts with showIsolatedWindow(), then either feeds text in
 * with feedOutput() or calls waitForShell() and runCommand() on a real pane. Panel contents are
 * read through visibleCards(), so the window has to be shown first. The lookups are made afresh on
 * each call and nothing is cached.
 */
#include "windowfixture.h"

#include "app/mainwindow.h"
#include "assist/assistantcontroller.h"
#include "core/updatechecker.h"
#include "httpfixture.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "ui/aipanel.h"
#include "ui/answerview.h"
#include "ui/commandbutton.h"
#include "ui/errorcardwidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTabWidget>
#include <QUrl>

namespace WindowFixture {

void isolateUpdateCheck(MainWindow *window, HttpFixture *service)
{
    auto *checker = window->findChild<UpdateChecker *>();
    if (!checker)
        return;
    // Without a service the address uses a port that was just released, so a connection to it is
    // normally refused at once instead of waiting for a timeout.
    const QString root = service
                             ? service->baseUrl()
                             : QStringLiteral("http://127.0.0.1:%1").arg(HttpFixture::closedPort());
    checker->setCheckUrl(QUrl(root + QStringLiteral("/webhook/version_check")));
}

std::unique_ptr<MainWindow> showIsolatedWindow()
{
    auto window = std::make_unique<MainWindow>();
    // The address is changed before the window is shown and before control returns to the test's
    // event loop.
    isolateUpdateCheck(window.get());
    window->show();
    QApplication::setActiveWindow(window.get());
    return window;
}

void feedOutput(MainWindow *window, const QString &text)
{
    window->assistant()->onTerminalOutput(nullptr, text);
}

QTabWidget *tabs(MainWindow *window)
{
    return window->findChild<QTabWidget *>();
}

AIPanel *panel(MainWindow *window)
{
    return window->findChild<AIPanel *>();
}

TerminalTab *tabAt(MainWindow *window, int index)
{
    // An index outside the range gives a null widget, and qobject_cast passes the null on, so the
    // caller gets nullptr.
    return qobject_cast<TerminalTab *>(tabs(window)->widget(index));
}

TerminalTab *currentTab(MainWindow *window)
{
    return qobject_cast<TerminalTab *>(tabs(window)->currentWidget());
}

TerminalWidget *activeTerminal(MainWindow *window)
{
    TerminalTab *tab = currentTab(window);
    return tab ? tab->splitWidget()->activeTerminal() : nullptr;
}

QLabel *statusLabel(MainWindow *window)
{
    // Found by object name anywhere below the window; if the name in the window changes, this
    // returns nullptr. The two labels below work the same way.
    return window->findChild<QLabel *>(QStringLiteral("statusLabel"));
}

QLabel *directoryLabel(MainWindow *window)
{
    return window->findChild<QLabel *>(QStringLiteral("directoryLabel"));
}

QLabel *providerLabel(MainWindow *window)
{
    return window->findChild<QLabel *>(QStringLiteral("providerLabel"));
}

namespace {

// The visible cards, in the panel's order (newest first).
QList<ErrorCardWidget *> visibleCards(MainWindow *window)
{
    // Walks the layout instead of using findChildren(), because the layout's order is the order on
    // screen.
    QList<ErrorCardWidget *> cards;
    QLayout *list = panel(window)->findChild<QWidget *>(QStringLiteral("cardList"))->layout();
    for (int i = 0; i < list->count(); ++i) {
        // A spacer has no widget, and the cast turns that null into a null card. isVisible() is
        // also false while a parent is hidden.
        auto *card = qobject_cast<ErrorCardWidget *>(list->itemAt(i)->widget());
        if (card && card->isVisible())
            cards << card;
    }
    return cards;
}

void collectText(QWidget *widget, QStringList &out)
{
    // A hidden widget drops its whole subtree, so text in a collapsed part of a card is left out.
    if (!widget->isVisible())
        return;
    // The first match wins, so a CommandButton gives its label() even if it would also match a
    // later test.
    if (auto *button = qobject_cast<CommandButton *>(widget))
        out << button->label();
    else if (auto *label = qobject_cast<QLabel *>(widget))
        out << label->text();
    else if (auto *view = qobject_cast<AnswerView *>(widget))
        out << view->toPlainText();
    else if (auto *push = qobject_cast<QAbstractButton *>(widget))
        out << push->text();
    // Direct children only, as the recursion goes deeper itself; a full search here would list
    // nested widgets again at every level.
    const auto children = widget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        collectText(child, out);
}

} // namespace

QString panelText(MainWindow *window)
{
    QStringList out;
    for (ErrorCardWidget *card : visibleCards(window))
        collectText(card, out);
    return out.join(QLatin1Char('\n'));
}

QList<CommandButton *> commandButtons(MainWindow *window, const QString &name)
{
    QList<CommandButton *> buttons;
    const QList<ErrorCardWidget *> cards = visibleCards(window);
    if (cards.isEmpty())
        return buttons;
    // Looks only in the first card, the newest one, so buttons of older cards are not returned
    // even while they show.
    const auto all = cards.first()->findChildren<CommandButton *>(name);
    for (CommandButton *button : all) {
        if (button->isVisible())
            buttons << button;
    }
    return buttons;
}

QAction *action(MainWindow *window, const QString &text)
{
    // Compares the exact text, mnemonic included, and returns the first match.
    const auto actions = window->menuBar()->findChildren<QAction *>();
    for (QAction *a : actions) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

QList<QLabel *> visibleDropZones(MainWindow *window)
{
    QList<QLabel *> zones;
    const auto labels = window->findChildren<QLabel *>(QStringLiteral("dropZone"));
    for (QLabel *label : labels) {
        if (label->isVisible())
            zones.append(label);
    }
    return zones;
}

namespace {

// Types the line, which must end in echoing shell-ready-$((20+22)), and waits
// for the answer; the arithmetic keeps the echo of the typed line from
// counting as the answer.
bool typeAndWait(TerminalWidget *terminal, const QString &line, int timeoutMs,
                 QString *output = nullptr)
{
    // `context` is declared after `seen`, so it is destroyed first. That ends the connection
    // before the string the lambda writes to is gone, even after a timeout.
    QString seen;
    QObject context;
    QObject::connect(terminal, &TerminalWidget::outputReceived, &context,
                     [&seen](const QString &text) { seen += text; });
    terminal->sendText(line);
    QElapsedTimer timer;
    timer.start();
    // qWait() runs the event loop, without which no output would arrive. The text is looked at
    // about every 20 ms, so the wait can run slightly past the limit.
    while (!seen.contains(QLatin1String("shell-ready-42")) && timer.elapsed() < timeoutMs)
        QTest::qWait(20);
    // Filled after a timeout too. It holds all that arrived, including the marker and any echo of
    // the typed line.
    if (output)
        *output = seen;
    return seen.contains(QLatin1String("shell-ready-42"));
}

} // namespace

bool waitForShell(TerminalWidget *terminal, int timeoutMs)
{
    // The shell answers this only once it reads its input.
    return typeAndWait(terminal, QStringLiteral("echo shell-ready-$((20+22))\n"), timeoutMs);
}

bool runCommand(TerminalWidget *terminal, const QString &command, QString *output, int timeoutMs)
{
    // The semicolon runs the echo whatever the command's exit status, so true means that the
    // command ended, not that it succeeded. A command that does not end in time gives false.
    return typeAndWait(terminal, command + QStringLiteral("; echo shell-ready-$((20+22))\n"),
                       timeoutMs, output);
}

} // namespace WindowFixture
