#include "app/mainwindow.h"

#include "assist/analysismodel.h"
#include "assist/assistantcontroller.h"
#include "core/settingsmanager.h"
#include "httpfixture.h"
#include "modalwatcher.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>

#include <qtermwidget.h>

#include <memory>

using namespace WindowFixture;

namespace {

// The pane's inner display, which receives the mouse.
QWidget *displayOf(TerminalWidget *pane)
{
    return pane->termWidget()->focusProxy();
}

// The open context menu's entries by text, without mnemonics and keys.
QMap<QString, QAction *> entries(QMenu *menu)
{
    QMap<QString, QAction *> found;
    const auto actions = menu->actions();
    for (QAction *action : actions) {
        if (action->isSeparator())
            continue;
        QString text = action->text().section(QLatin1Char('\t'), 0, 0);
        text.remove(QLatin1Char('&'));
        found.insert(text, action);
    }
    return found;
}

QStringList entryTexts(QMenu *menu)
{
    QStringList texts;
    const auto actions = menu->actions();
    for (QAction *action : actions)
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Where a drag that starts the selection at that cell presses: in the
// cell's left half (a press in its right half starts after it).
QPoint cellStart(TerminalWidget *pane, int row, int column);

// Where screen row `row`, column `column` of the pane is drawn, in the
// display's coordinates.
QPoint cellCentre(TerminalWidget *pane, int row, int column)
{
    const QFontMetrics metrics(pane->termWidget()->getTerminalFont());
    const int margin = pane->termWidget()->getMargin();
    return QPoint(margin + column * metrics.horizontalAdvance(QLatin1Char('M'))
                      + metrics.horizontalAdvance(QLatin1Char('M')) / 2,
                  margin + row * metrics.height() + metrics.height() / 2);
}

// What the pane's screen shows, row by row, to its last line that holds
// anything: the emulator writes its scrollback, then its screen.
QStringList screenRows(TerminalWidget *pane)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    pane->termWidget()->saveHistory(&buffer);
    QStringList rows = QString::fromUtf8(buffer.data()).split(QLatin1Char('\n'));
    rows = rows.mid(pane->termWidget()->historyLinesCount());
    while (!rows.isEmpty() && rows.constLast().isEmpty())
        rows.removeLast();
    return rows;
}

QString screenText(TerminalWidget *pane)
{
    return screenRows(pane).join(QLatin1Char('\n'));
}

void sendMouse(QWidget *receiver, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    const QPoint global = receiver->mapToGlobal(pos);
    QMouseEvent event(type, pos, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

// A left-button drag as Qt delivers it: press, two moves, release.
void drag(QWidget *receiver, const QPoint &from, const QPoint &to)
{
    sendMouse(receiver, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(receiver, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    sendMouse(receiver, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(receiver, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

QPoint cellStart(TerminalWidget *pane, int row, int column)
{
    const QFontMetrics metrics(pane->termWidget()->getTerminalFont());
    return cellCentre(pane, row, column)
           - QPoint(metrics.horizontalAdvance(QLatin1Char('M')) / 4, 0);
}

QMenu *openPopup()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// The colour of the pane's own margin at its left edge.
QColor marginColour(TerminalWidget *pane)
{
    return pane->grab().toImage().pixelColor(0, pane->height() / 2);
}

} // namespace

// What a right-click, the Edit menu and the frame of the active pane do, in a
// real window with real shells and real mouse and key events.
class TestPaneCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void contextMenuCopiesTheSelection();
    void contextMenuAsksAboutTheSelection();
    void selectAllThenCopyTakesEverything();
    void programsThatUseTheMouseKeepThePlainRightClick();
    void activePaneShowsAFrame();
    void tabContextMenu();
    void doubleClickRenamesTheTab();

    void clearAtThePromptRedrawsIt();
    void clearInAFullScreenProgramKeepsItsScreen();
    void exitGivesAShellThatIsSeenAndTyped();
    void dragOnTheTextSelects_data();
    void dragOnTheTextSelects();
    void newTabsAndPanesStartInThePanesFolder();
    void altShiftArrowsGoToTheNeighbour();
    void editCopyFollowsTheSelection();

private:
    MainWindow *makeWindow();
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalWatcher> modals;
};

void TestPaneCommands::initTestCase()
{
    // Start-up files of the test's empty home: none.
    qputenv("SHELL", "/bin/bash");
}

void TestPaneCommands::init()
{
    SettingsManager::instance()->setValue(QStringLiteral("app/firstLaunch"), false);
    // The panes' output as it comes, without waiting for a pause.
    SettingsManager::instance()->setDebounceInterval(0);
    modals = std::make_unique<ModalWatcher>();
}

void TestPaneCommands::cleanup()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    window.reset();
    modals.reset();
}

MainWindow *TestPaneCommands::makeWindow()
{
    window = showIsolatedWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("window not active");
    return window.get();
}

void TestPaneCommands::contextMenuCopiesTheSelection()
{
    MainWindow *w = makeWindow();
    TerminalWidget *pane = activeTerminal(w);
    QVERIFY(waitForShell(pane));
    // The word lands on the fourth row, clear of the edges where a press
    // starts a split.
    QVERIFY(runCommand(pane, QStringLiteral("clear; printf '\\n\\n\\n     quillon-copy-me\\n'")));
    QWidget *display = displayOf(pane);
    const QPoint word = cellCentre(pane, 3, 8);
    QApplication::clipboard()->setText(QStringLiteral("before"));

    QTest::mouseClick(display, Qt::RightButton, Qt::NoModifier, word);
    QMenu *menu = openPopup();
    QVERIFY(menu);
    QCOMPARE(
        entryTexts(menu),
        (QStringList{"&Copy\tCtrl+Shift+C", "&Paste\tCtrl+Shift+V", "Select &All\tCtrl+Shift+A",
                     "&Find...\tCtrl+Shift+F", "C&lear", "-", "Split &Side by Side\tCtrl+Shift+D",
                     "Split One A&bove the Other\tCtrl+Shift+O", "Close Pa&ne\tCtrl+Shift+X"}));
    QVERIFY(!entries(menu).value(QStringLiteral("Copy"))->isEnabled());
    QVERIFY(!entries(menu).value(QStringLiteral("Close Pane"))->isEnabled());
    menu->close();
    QTRY_VERIFY(!openPopup());

    // A press this soon after the last one would count as the third click of
    // a line selection; a person's hand is never that quick.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mouseDClick(display, Qt::LeftButton, Qt::NoModifier, word);
    QTRY_COMPARE(pane->termWidget()->selectedText(), QStringLiteral("quillon-copy-me"));
    QTest::mouseClick(display, Qt::RightButton, Qt::NoModifier, word);
    menu = openPopup();
    QVERIFY(menu);
    QAction *copy = entries(menu).value(QStringLiteral("Copy"));
    QVERIFY(copy->isEnabled());
    // The right-click kept the selection.
    QCOMPARE(pane->termWidget()->selectedText(), QStringLiteral("quillon-copy-me"));
    copy->trigger();
    menu->close();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("quillon-copy-me"));
}

void TestPaneCommands::contextMenuAsksAboutTheSelection()
{
    // No provider answers; the card is made all the same, and asked about
    // though automatic analysis is off.
    auto *s = SettingsManager::instance();
    s->setLMStudioUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(HttpFixture::closedPort()));
    s->setAIProvider(QStringLiteral("lmstudio"));
    s->setAutoAnalyze(false);
    MainWindow *w = makeWindow();
    TerminalWidget *pane = activeTerminal(w);
    QVERIFY(waitForShell(pane));
    QTRY_VERIFY_WITH_TIMEOUT(pane->hasShellIntegration(), 10000);
    const QString line = QStringLiteral("clear; printf '\\n\\n\\n     quillon-ask-me\\n'");
    QVERIFY(runCommand(pane, line));
    QWidget *display = displayOf(pane);
    const QPoint word = cellCentre(pane, 3, 8);
    // Not the third click of a line selection (see above).
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mouseDClick(display, Qt::LeftButton, Qt::NoModifier, word);
    QTRY_COMPARE(pane->selectedText(), QStringLiteral("quillon-ask-me"));

    QTest::mouseClick(display, Qt::RightButton, Qt::NoModifier, word);
    QMenu *menu = openPopup();
    QVERIFY(menu);
    QAction *ask = entries(menu).value(QStringLiteral("Ask LM Studio about the selection"));
    QVERIFY2(ask, qPrintable(entryTexts(menu).join(QLatin1Char('|'))));
    ask->trigger();
    menu->close();
    s->setAutoAnalyze(true);

    const QList<AnalysisModel::Card> &cards = w->assistant()->model()->cards();
    QCOMPARE(cards.size(), 1);
    const AnalysisModel::Card &card = cards.first();
    QCOMPARE(card.origin.errorText, QStringLiteral("quillon-ask-me"));
    QVERIFY(card.origin.pane == pane);
    QCOMPARE(card.origin.directory, pane->getCurrentDirectory());
    QVERIFY(card.answer.state != AnalysisModel::State::Waiting);
    // The pane's command goes with it, as the shell reported it.
    QVERIFY2(card.origin.command.startsWith(line), qPrintable(card.origin.command));
}

void TestPaneCommands::selectAllThenCopyTakesEverything()
{
    MainWindow *w = makeWindow();
    TerminalWidget *pane = activeTerminal(w);
    QVERIFY(waitForShell(pane));
    // What the terminal gets: with shell integration the pane raises no
    // prompt.
    QString seen;
    QObject context;
    connect(pane->termWidget(), &QTermWidget::receivedData, &context,
            [&seen](const QString &text) { seen += text; });
    // Far more lines than the screen holds, one wrapped line among them.
    QVERIFY(runCommand(pane, QStringLiteral("echo quillon-top; seq 1 200; printf 'w%.0s' "
                                            "$(seq 1 300); echo; echo quillon-bottom")));
    // The prompt comes after the marker the command ends with.
    const auto promptShown = [&seen] {
        const QString after = seen.mid(seen.lastIndexOf(QLatin1String("shell-ready-42")));
        return after.contains(QLatin1Char('$')) || after.contains(QLatin1Char('#'));
    };
    QTRY_VERIFY_WITH_TIMEOUT(promptShown(), 15000);
    action(w, QStringLiteral("Select &All"))->trigger();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C,
                    Qt::ControlModifier | Qt::ShiftModifier);
    const QString copied = QApplication::clipboard()->text();
    // From the first line the shell wrote...
    QVERIFY2(copied.indexOf(QLatin1String("shell-ready-42"))
                 < copied.indexOf(QLatin1String("quillon-top")),
             qPrintable(copied.left(200)));
    QVERIFY(copied.contains(QLatin1String("\nquillon-top\n1\n2\n3\n")));
    QVERIFY(copied.contains(QLatin1String("\n199\n200\n")));
    // ...a wrapped line in one piece...
    QVERIFY(
        copied.contains(QLatin1Char('\n') + QString(300, QLatin1Char('w')) + QLatin1Char('\n')));
    // ...to the prompt under the last line, without the empty rows below.
    QVERIFY(copied.contains(QLatin1String("\nquillon-bottom\n")));
    QVERIFY2(!copied.endsWith(QLatin1String("\n\n")), qPrintable(copied.right(40)));
    // No blanks of the empty cells at the end of a line (the prompt's own
    // "$ " among them), no empty line at the end.
    const QStringList lines = copied.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        QVERIFY2(!line.endsWith(QLatin1Char(' ')), qPrintable(line));
    QVERIFY2(!copied.endsWith(QLatin1Char('\n')), qPrintable(copied.right(40)));
    QVERIFY(copied.trimmed().endsWith(QLatin1Char('$'))
            || copied.trimmed().endsWith(QLatin1Char('#')));
}

void TestPaneCommands::programsThatUseTheMouseKeepThePlainRightClick()
{
    MainWindow *w = makeWindow();
    TerminalWidget *pane = activeTerminal(w);
    QVERIFY(waitForShell(pane));
    QWidget *display = displayOf(pane);
    const QPoint inside = cellCentre(pane, 3, 8);
    // What the terminal gets: with shell integration the pane raises no
    // prompt.
    QString seen;
    connect(pane->termWidget(), &QTermWidget::receivedData, this,
            [&seen](const QString &text) { seen += text; });

    // As vim or mc do: ask for mouse reports, then read them (the terminal
    // echoes them as ^[[M...).
    pane->sendText(QStringLiteral("printf '\\033[?1000h'; echo quillon-$((1+1))-mouse; cat -v\n"));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QLatin1String("quillon-2-mouse")), 15000);
    QTRY_VERIFY(pane->programUsesMouse());
    seen.clear();
    QTest::mouseClick(display, Qt::RightButton, Qt::NoModifier, inside);
    QVERIFY(!openPopup());
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QLatin1String("^[[M")), 15000);
    // Shift+right-click is the user's own, as in other terminals.
    QTest::mouseClick(display, Qt::RightButton, Qt::ShiftModifier, inside);
    QVERIFY(openPopup());
    openPopup()->close();

    // Typing on only once the shell is back: the interrupt drops pending input.
    seen.clear();
    pane->sendText(QStringLiteral("\x03"));
    static const QRegularExpression prompt(QStringLiteral("[$#] $"));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(prompt), 15000);
    QVERIFY(runCommand(pane, QStringLiteral("printf '\\033[?1000l'")));
    QTRY_VERIFY(!pane->programUsesMouse());
    QTest::mouseClick(display, Qt::RightButton, Qt::NoModifier, inside);
    QVERIFY(openPopup());
}

void TestPaneCommands::activePaneShowsAFrame()
{
    MainWindow *w = makeWindow();
    SplitTerminalWidget *split = currentTab(w)->splitWidget();
    TerminalWidget *first = split->activeTerminal();
    const QColor accent = first->palette().color(QPalette::Highlight);
    QVERIFY(!first->isActiveFrameShown());
    QVERIFY(marginColour(first) != accent);

    action(w, QStringLiteral("Split &Side by Side"))->trigger();
    TerminalWidget *second = split->activeTerminal();
    QVERIFY(second != first);
    QVERIFY(second->isActiveFrameShown());
    QVERIFY(!first->isActiveFrameShown());
    QTRY_COMPARE(marginColour(second), accent);
    QVERIFY(marginColour(first) != accent);

    // A click moves the frame, and the frame never resizes a terminal: the
    // shell would reflow its screen.
    // Layouts settle after the split: wait until both sizes hold still.
    QSize firstSize;
    QSize secondSize;
    int stableReads = 0;
    const auto settled = [&] {
        const QSize a = first->termWidget()->size();
        const QSize b = second->termWidget()->size();
        stableReads = a == firstSize && b == secondSize ? stableReads + 1 : 0;
        firstSize = a;
        secondSize = b;
        return stableReads >= 3;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
    QTest::mouseClick(displayOf(first), Qt::LeftButton, Qt::NoModifier, cellCentre(first, 3, 8));
    // A resize would come through posted layout requests.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(split->activeTerminal(), first);
    QVERIFY(first->isActiveFrameShown());
    QVERIFY(!second->isActiveFrameShown());
    QCOMPARE(marginColour(first), accent);
    QVERIFY(marginColour(second) != accent);
    QCOMPARE(first->termWidget()->size(), firstSize);
    QCOMPARE(second->termWidget()->size(), secondSize);

    // Keyboard focus moves it as well; one pane left has none.
    second->termWidget()->setFocus();
    QTRY_VERIFY(second->isActiveFrameShown());
    QVERIFY(!first->isActiveFrameShown());
    action(w, QStringLiteral("Close Pa&ne"))->trigger();
    QCOMPARE(split->allTerminals(), QList<TerminalWidget *>{first});
    QVERIFY(!first->isActiveFrameShown());
    QVERIFY(marginColour(first) != accent);
}

void TestPaneCommands::tabContextMenu()
{
    MainWindow *w = makeWindow();
    QTabWidget *t = tabs(w);
    action(w, QStringLiteral("&New Tab"))->trigger();
    QCOMPARE(t->count(), 3);
    QTabBar *bar = t->tabBar();
    // Through the window, as the platform delivers it: press, then the
    // context-menu event.
    auto rightClickTab = [&](int index) {
        QTest::mouseClick(w->windowHandle(), Qt::RightButton, Qt::NoModifier,
                          bar->mapTo(w, bar->tabRect(index).center()));
    };

    TerminalTab *first = tabAt(w, 0);
    rightClickTab(0);
    QPointer<QMenu> menu = openPopup();
    QVERIFY(menu);
    QCOMPARE(entryTexts(menu), (QStringList{"&Rename Tab...", "&Close Tab"}));
    modals->expect([](QWidget *m) { ModalWatcher::acceptInput(m, QStringLiteral("renamed")); });
    // As a click on the entry does: the menu closes, then the entry runs.
    QAction *rename = entries(menu).value(QStringLiteral("Rename Tab..."));
    menu->close();
    rename->trigger();
    QCOMPARE(modals->seen().value(0), QStringLiteral("Rename Tab|Tab name:"));
    QCOMPARE(first->title(), QStringLiteral("renamed"));
    QCOMPARE(t->tabText(0), QStringLiteral("renamed"));
    QCOMPARE(t->currentIndex(), 1); // the tab looked at stays

    rightClickTab(0);
    menu = openPopup();
    QVERIFY(menu);
    QAction *close = entries(menu).value(QStringLiteral("Close Tab"));
    menu->close();
    close->trigger();
    QCOMPARE(t->count(), 2);
    QVERIFY(t->indexOf(first) < 0);

    // The last tab cannot be closed: the entry says so by being disabled.
    rightClickTab(0);
    menu = openPopup();
    QVERIFY(menu);
    QVERIFY(!entries(menu).value(QStringLiteral("Close Tab"))->isEnabled());
    menu->close();

    // "+" has no menu; the press still makes a tab there, and no menu comes
    // for that one either.
    rightClickTab(t->count() - 1);
    QVERIFY(!openPopup());
}

void TestPaneCommands::doubleClickRenamesTheTab()
{
    MainWindow *w = makeWindow();
    QTabBar *bar = tabs(w)->tabBar();
    modals->expect(
        [](QWidget *m) { ModalWatcher::acceptInput(m, QStringLiteral("by double-click")); });
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    QCOMPARE(modals->handled(), 1);
    QCOMPARE(tabAt(w, 0)->title(), QStringLiteral("by double-click"));
    QCOMPARE(tabs(w)->count(), 2);

    // A double-click on "+": its first click makes a tab under the pointer,
    // which the second does not rename.
    const QPoint plus = bar->tabRect(tabs(w)->count() - 1).center();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, plus);
    QCOMPARE(tabs(w)->count(), 3);
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, plus);
    QCOMPARE(modals->handled(), 1);
    QCOMPARE(modals->unexpected(), 0);
    QCOMPARE(tabs(w)->count(), 3);
}

// Clear at bash's prompt: the scrollback and the screen go, the prompt comes
// back at the top with what was typed, and Enter runs it.
void TestPaneCommands::clearAtThePromptRedrawsIt()
{
    MainWindow *w = makeWindow();
    TerminalWidget *pane = activeTerminal(w);
    QVERIFY(waitForShell(pane));
    QVERIFY(runCommand(pane, QStringLiteral("seq 1 300")));
    QTRY_VERIFY(pane->termWidget()->historyLinesCount() > 0);
    pane->sendText(QStringLiteral("echo quillon-half-typed"));
    QTRY_VERIFY_WITH_TIMEOUT(screenText(pane).contains(QLatin1String("echo quillon-half-typed")),
                             15000);

    action(w, QStringLiteral("C&lear"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(
        screenRows(pane).value(0).endsWith(QLatin1String("echo quillon-half-typed")), 15000);
    QVERIFY2(screenText(pane).trimmed().endsWith(QLatin1String("quillon-half-typed")),
             qPrintable(screenText(pane)));
    QCOMPARE(pane->termWidget()->historyLinesCount(), 0);

    QString seen;
    QObject context;
    connect(pane, &TerminalWidget::outputReceived, &context,
            [&seen](const QString &text) { seen += text; });
    pane->sendText(QStringLiteral("\n"));
    QTRY_VERIFY_WITH_TIMEOUT(screenRows(pane).value(1) == QLatin1String("quillon-half-typed"),
                             15000);
}

// Clear inside less empties the scrollback and leaves less's screen alone:
// less goes on paging, and once it ends the shell's screen is the one it had.
void TestPaneCommands::clearInAFullScreenProgramKeepsItsScreen()
{
    MainWindow *w = makeWindow();
    TerminalWidget *pane = activeTerminal(w);
    QVERIFY(waitForShell(pane));
    QVERIFY(runCommand(pane, QStringLiteral("seq 1 300; echo quillon-$((1+1))-before-less")));
    QTRY_VERIFY(pane->termWidget()->historyLinesCount() > 0);
    pane->sendText(QStringLiteral("seq 1000 1999 | less\n"));
    QTRY_VERIFY_WITH_TIMEOUT(screenRows(pane).value(0) == QLatin1String("1000"), 15000);
    QTRY_COMPARE(pane->runningPrograms().contains(QStringLiteral("less")), true);
    const QStringList page = screenRows(pane);

    action(w, QStringLiteral("C&lear"))->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(screenRows(pane), page);
    // Ctrl+F pages forward in less, as the program's own key.
    QWidget *display = displayOf(pane);
    display->setFocus();
    QTest::sendKeyEvent(QTest::Click, display, Qt::Key_F, QString(QChar(0x06)),
                        Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(screenRows(pane).value(0) != QLatin1String("1000"), 15000);
    QVERIFY(screenRows(pane).value(0).startsWith(QLatin1Char('1')));

    pane->sendText(QStringLiteral("q"));
    QTRY_VERIFY_WITH_TIMEOUT(pane->runningPrograms().isEmpty(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(screenText(pane).contains(QLatin1String("quillon-2-before-less")),
                             15000);
    // None of less's pages on the shell's screen, and no scrollback.
    static const QRegularExpression lessLine(QStringLiteral("^1[0-9]{3}$"),
                                             QRegularExpression::MultilineOption);
    QVERIFY2(!screenText(pane).contains(lessLine), qPrintable(screenText(pane)));
    QCOMPARE(pane->termWidget()->historyLinesCount(), 0);
}

// After `exit` the next shell is there at once, in the same pane: its view
// is shown with the keyboard in it, and what is typed is seen and runs.
void TestPaneCommands::exitGivesAShellThatIsSeenAndTyped()
{
    MainWindow *w = makeWindow();
    TerminalWidget *pane = activeTerminal(w);
    QVERIFY(waitForShell(pane));
    QWidget *display = displayOf(pane);
    display->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), display);
    const int firstShell = pane->termWidget()->getShellPID();
    QSignalSpy finished(pane->termWidget(), &QTermWidget::finished);

    QTest::keyClicks(display, QStringLiteral("exit"));
    QTest::keyClick(display, Qt::Key_Return);
    QVERIFY(finished.wait(15000));
    QTRY_VERIFY_WITH_TIMEOUT(pane->termWidget()->getShellPID() != firstShell, 15000);

    QVERIFY(display->isVisible());
    QVERIFY(!display->visibleRegion().isEmpty());
    QVERIFY(display->width() > 100 && display->height() > 100);
    QCOMPARE(activeTerminal(w), pane);
    QTRY_COMPARE(QApplication::focusWidget(), display);

    QTest::keyClicks(display, QStringLiteral("echo quillon-$((2+3))-after"));
    QTest::keyClick(display, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(screenText(pane).contains(QLatin1String("\nquillon-5-after")), 15000);
}

void TestPaneCommands::dragOnTheTextSelects_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("selected"); // the start of it
    // The first row and the first columns lie along the pane's edges.
    QTest::newRow("the first row, from its first column") << 0 << 0 << "quillon-row-1";
    QTest::newRow("the first column of a lower row") << 4 << 0 << "quillon-row-5";
    QTest::newRow("the first row, further in") << 0 << 8 << "row-1";
}

// A drag that starts on the text selects it, wherever on the text; only the
// border strip outside the characters splits.
void TestPaneCommands::dragOnTheTextSelects()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, selected);
    MainWindow *w = makeWindow();
    TerminalWidget *pane = activeTerminal(w);
    QVERIFY(waitForShell(pane));
    QVERIFY(runCommand(
        pane, QStringLiteral("clear; for i in 1 2 3 4 5 6; do echo quillon-row-$i-of-six; done")));
    QTRY_VERIFY_WITH_TIMEOUT(screenRows(pane).value(0) == QLatin1String("quillon-row-1-of-six"),
                             15000);
    SplitTerminalWidget *split = currentTab(w)->splitWidget();

    drag(displayOf(pane), cellStart(pane, row, column), cellCentre(pane, row, column + 14));
    QVERIFY2(pane->termWidget()->selectedText(false).startsWith(selected),
             qPrintable(pane->termWidget()->selectedText(false)));
    QCOMPARE(split->allTerminals().size(), 1);

    // The strip along the left edge, outside the characters, splits.
    const QPoint strip(1, pane->height() / 2);
    drag(pane, strip, strip + QPoint(120, 0));
    QCOMPARE(split->allTerminals().size(), 2);
}

void TestPaneCommands::newTabsAndPanesStartInThePanesFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = QDir(folder.path()).canonicalPath();
    MainWindow *w = makeWindow();
    TerminalWidget *first = activeTerminal(w);
    QVERIFY(waitForShell(first));
    QVERIFY(runCommand(first, QStringLiteral("cd '%1'").arg(path)));

    QString output;
    action(w, QStringLiteral("Split &Side by Side"))->trigger();
    TerminalWidget *pane = activeTerminal(w);
    QVERIFY(pane != first);
    QVERIFY(runCommand(pane, QStringLiteral("echo \"in:$(pwd)\""), &output));
    QVERIFY2(output.contains(QStringLiteral("in:") + path), qPrintable(output));

    action(w, QStringLiteral("&New Tab"))->trigger();
    TerminalWidget *tabPane = activeTerminal(w);
    QVERIFY(tabPane != pane);
    QVERIFY(runCommand(tabPane, QStringLiteral("echo \"in:$(pwd)\""), &output));
    QVERIFY2(output.contains(QStringLiteral("in:") + path), qPrintable(output));
}

// Alt+Shift+arrows go to the pane on that side: p1 | (p2 above p3).
void TestPaneCommands::altShiftArrowsGoToTheNeighbour()
{
    MainWindow *w = makeWindow();
    SplitTerminalWidget *split = currentTab(w)->splitWidget();
    TerminalWidget *p1 = split->activeTerminal();
    action(w, QStringLiteral("Split &Side by Side"))->trigger();
    TerminalWidget *p2 = split->activeTerminal();
    action(w, QStringLiteral("Split One A&bove the Other"))->trigger();
    TerminalWidget *p3 = split->activeTerminal();
    QVERIFY(p1 != p2 && p2 != p3 && p1 != p3);
    QTRY_COMPARE(QApplication::focusWidget(), displayOf(p3));

    const auto press = [](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier | Qt::ShiftModifier);
    };
    const QList<QPair<Qt::Key, TerminalWidget *>> steps{
        {Qt::Key_Up, p2},
        {Qt::Key_Up, p2},
        {Qt::Key_Left, p1},
        {Qt::Key_Left, p1},
        // Back to the right: the one of the two used last.
        {Qt::Key_Right, p2},
        {Qt::Key_Down, p3},
        {Qt::Key_Left, p1},
        {Qt::Key_Right, p3},
    };
    for (const auto &step : steps) {
        press(step.first);
        QCOMPARE(split->activeTerminal(), step.second);
        QTRY_COMPARE(QApplication::focusWidget(), displayOf(step.second));
    }

    // Closing a pane hands the keyboard to the one that takes its space.
    action(w, QStringLiteral("Close Pa&ne"))->trigger();
    QCOMPARE(split->activeTerminal(), p2);
    QTRY_COMPARE(QApplication::focusWidget(), displayOf(p2));
}

// Edit → Copy is there exactly while the active pane has a selection.
void TestPaneCommands::editCopyFollowsTheSelection()
{
    MainWindow *w = makeWindow();
    TerminalWidget *pane = activeTerminal(w);
    QVERIFY(waitForShell(pane));
    QVERIFY(runCommand(pane, QStringLiteral("clear; printf '\\n\\n\\n     quillon-copy-me\\n'")));
    SplitTerminalWidget *split = currentTab(w)->splitWidget();
    action(w, QStringLiteral("Split &Side by Side"))->trigger();
    TerminalWidget *other = split->activeTerminal();
    split->focusTerminal(pane);
    QAction *copy = action(w, QStringLiteral("&Copy"));
    QVERIFY(!copy->isEnabled());

    // Clear of the clicks of the tests before: no triple click.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mouseDClick(displayOf(pane), Qt::LeftButton, Qt::NoModifier, cellCentre(pane, 3, 8));
    QTRY_COMPARE(pane->termWidget()->selectedText(), QStringLiteral("quillon-copy-me"));
    QTRY_VERIFY(copy->isEnabled());
    // The other pane has none.
    split->focusTerminal(other);
    QVERIFY(!copy->isEnabled());
    split->focusTerminal(pane);
    QVERIFY(copy->isEnabled());

    // A click takes the selection away.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mouseClick(displayOf(pane), Qt::LeftButton, Qt::NoModifier, cellCentre(pane, 5, 8));
    QTRY_VERIFY(pane->termWidget()->selectedText().isEmpty());
    QTRY_VERIFY(!copy->isEnabled());
    action(w, QStringLiteral("Select &All"))->trigger();
    QVERIFY(copy->isEnabled());
}

QUILLON_TEST_MAIN(TestPaneCommands)
#include "tst_panecommands.moc"
