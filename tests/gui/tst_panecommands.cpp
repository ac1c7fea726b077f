#include "app/mainwindow.h"

#include "core/settingsmanager.h"
#include "modalwatcher.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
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
    void selectAllThenCopyTakesEverything();
    void programsThatUseTheMouseKeepThePlainRightClick();
    void activePaneShowsAFrame();
    void tabContextMenu();
    void doubleClickRenamesTheTab();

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
        (QStringList{"&Copy\tCtrl+Shift+C", "&Paste\tCtrl+Shift+V", "Select &All",
                     "&Find...\tCtrl+F", "C&lear\tCtrl+L", "-", "Split &Side by Side\tCtrl+Shift+D",
                     "Split One A&bove the Other\tCtrl+Shift+H", "Close Pa&ne\tCtrl+Shift+W"}));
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

    action(w, QStringLiteral("Split Vertically"))->trigger();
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
    action(w, QStringLiteral("Close Pane"))->trigger();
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

QUILLON_TEST_MAIN(TestPaneCommands)
#include "tst_panecommands.moc"
