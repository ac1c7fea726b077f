#pragma once

#include <QList>
#include <QString>

#include <memory>

class AIPanel;
class CommandButton;
class HttpFixture;
class MainWindow;
class QAction;
class QLabel;
class QTabWidget;
class TerminalTab;
class TerminalWidget;

// Reaches into a MainWindow the way a user sees it: through its widgets.
// Also keeps the window's start-up update check on loopback.
namespace WindowFixture {

// Points the window's update check at `service` (or a closed loopback port)
// so that no request leaves the machine.
void isolateUpdateCheck(MainWindow *window, HttpFixture *service = nullptr);

// A new window with its update check isolated, shown and made active.
std::unique_ptr<MainWindow> showIsolatedWindow();

// Hands text to the window as if its current pane had printed it.
void feedOutput(MainWindow *window, const QString &text);

QTabWidget *tabs(MainWindow *window);
AIPanel *panel(MainWindow *window);
TerminalTab *tabAt(MainWindow *window, int index);
TerminalTab *currentTab(MainWindow *window);
TerminalWidget *activeTerminal(MainWindow *window);
QLabel *statusLabel(MainWindow *window);
QLabel *directoryLabel(MainWindow *window);
QLabel *providerLabel(MainWindow *window);

// Everything the panel's cards show, newest card first: headers, texts,
// answers and button labels, one per line.
QString panelText(MainWindow *window);
// The visible command buttons of the newest card (answer's commands only).
QList<CommandButton *> commandButtons(MainWindow *window,
                                      const QString &name = QStringLiteral("commandButton"));

// The menu entry with this text (mnemonics included, "&New Tab").
QAction *action(MainWindow *window, const QString &text);

// The visible drop zones of the tab area.
QList<QLabel *> visibleDropZones(MainWindow *window);

// Waits until the pane's shell reads and answers its input.
bool waitForShell(TerminalWidget *terminal, int timeoutMs = 15000);

// Types a command line into the pane and waits until the shell has run it;
// what the pane printed meanwhile goes to `output`.
bool runCommand(TerminalWidget *terminal, const QString &command, QString *output = nullptr,
                int timeoutMs = 15000);

} // namespace WindowFixture
