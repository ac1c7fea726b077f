/*
 * Drives real TabArea objects and compares what they return and signal with the tabs and panes the
 * test itself set up. A new area already holds one tab; tests take pointers to tabs and panes
 * before they change the layout, so later checks compare identities. The refusal checks are driven
 * by rows from a _data function. Checks on output first wait for the shells, then attach a spy and
 * look for a computed word in what arrives. initTestCase() has to run first, since it sets the
 * shell and the metatypes that later tests depend on.
 */
#include "terminal/tabarea.h"

#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "windowfixture.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>

#include <memory>

// The tab area on its own, through its public interface: which tab holds a
// pane, what it says when it refuses, and which pane its signals name. Real
// panes with a plain sh.
class TestTabArea : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void findsTheTabOfEveryPane();
    void refusalsSayWhy_data();
    void refusalsSayWhy();
    void currentTabChangedNamesTheTab();
    void outputNamesThePaneThatPrintedIt();
    void everyPaneIsForwarded();
    void paneNamesSayWhereThePaneSits();
    void mergeMovesEveryPaneOrNone();
};

void TestTabArea::initTestCase()
{
    // A pane starts the shell named here, so it has to be set before the first area is built.
    qputenv("SHELL", "/bin/sh");
    // For the spies: the signals' header only declares the classes.
    qRegisterMetaType<TerminalTab *>();
    qRegisterMetaType<TerminalWidget *>();
}

void TestTabArea::findsTheTabOfEveryPane()
{
    TabArea area;
    TerminalTab *first = area.currentTab();
    QVERIFY(first);
    TerminalTab *second = area.createTab();
    QVERIFY(second);
    // The split makes the new pane the active one, which is why activePane() is expected to be the
    // pane at index 1 below.
    second->splitWidget()->splitVertical();
    const QList<TerminalWidget *> secondPanes = second->splitWidget()->allTerminals();
    QCOMPARE(secondPanes.size(), 2);
    second->setTitle(QStringLiteral("build"));

    QCOMPARE(area.tabs(), (QList<TerminalTab *>{first, second}));
    // Panes are listed tab by tab, in tab order: one from the first tab, then the two of the
    // second.
    QCOMPARE(area.panes(), first->splitWidget()->allTerminals() + secondPanes);
    QCOMPARE(area.currentTab(), second);
    QCOMPARE(area.activePane(), secondPanes.at(1));
    for (TerminalWidget *pane : secondPanes) {
        QCOMPARE(area.tabOf(pane), second);
        // The caption belongs to the tab, so both panes of the split give the same text.
        QCOMPARE(area.captionOf(pane), QStringLiteral("build"));
    }
    TerminalWidget *firstPane = first->splitWidget()->activeTerminal();
    QCOMPARE(area.tabOf(firstPane), first);

    // A pane of no tab, or none at all.
    TerminalWidget stray;
    QCOMPARE(area.tabOf(&stray), nullptr);
    QCOMPARE(area.captionOf(&stray), QString());
    QCOMPARE(area.tabOf(nullptr), nullptr);

    // Focusing a pane shows its tab and makes it the active pane there.
    area.focusPane(secondPanes.at(0));
    // The second tab was current already, so this step tests the move from pane 1 to pane 0 within
    // a tab. The next call has to switch tabs as well.
    QCOMPARE(area.currentTab(), second);
    QCOMPARE(area.activePane(), secondPanes.at(0));
    area.focusPane(firstPane);
    QCOMPARE(area.currentTab(), first);
    QCOMPARE(area.activePane(), firstPane);
}

void TestTabArea::refusalsSayWhy_data()
{
    // An empty message means that no signal is expected, not a signal with empty text.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::newRow("closing the last tab") << "close tab"
                                          << "The last tab cannot be closed (Ctrl+Shift+Q quits)";
    QTest::newRow("closing a tab's only pane")
        << "close pane"
        << "A tab's only pane cannot be closed (Ctrl+Shift+W closes the tab)";
    // "+" is no tab: nothing to say.
    QTest::newRow("closing \"+\"") << "close plus"
                                   << "";
}

// Whatever is requested, the area must end with the same tab and its one pane; the row's message
// decides whether one signal is due or none.
void TestTabArea::refusalsSayWhy()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    TabArea area;
    TerminalTab *only = area.currentTab();
    QSignalSpy said(&area, &TabArea::statusMessage);

    // Two requests act on the current tab or pane. The third names index 1, which is the "+" page,
    // because the only real tab sits at index 0.
    if (request == QLatin1String("close tab"))
        area.closeCurrentTab();
    else if (request == QLatin1String("close pane"))
        area.closeActivePane();
    else
        area.closeTab(1);

    QCOMPARE(area.tabs(), QList<TerminalTab *>{only});
    QCOMPARE(only->splitWidget()->allTerminals().size(), 1);
    QCOMPARE(said.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(said.first().first().toString(), message);
}

void TestTabArea::currentTabChangedNamesTheTab()
{
    TabArea area;
    TerminalTab *first = area.currentTab();
    // Attached once the first tab exists, so that tab is not counted and the sizes below run 1, 2,
    // 3.
    QSignalSpy changed(&area, &TabArea::currentTabChanged);
    TerminalTab *second = area.createTab();
    QCOMPARE(changed.size(), 1);
    // The event loop does not run between the call and this check: createTab() has to select the
    // new tab and raise the signal before it returns.
    QCOMPARE(changed.last().first().value<TerminalTab *>(), second);

    area.setCurrentTab(first);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.last().first().value<TerminalTab *>(), first);

    // Selecting "+" lands on the last tab, and only that is heard.
    auto *tabWidget = area.findChild<QTabWidget *>();
    // With two tabs the "+" page is index 2; the area has to go back to index 1 by itself.
    tabWidget->setCurrentIndex(tabWidget->count() - 1);
    QCOMPARE(area.currentTab(), second);
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.last().first().value<TerminalTab *>(), second);
}

void TestTabArea::outputNamesThePaneThatPrintedIt()
{
    TabArea area;
    area.resize(600, 400);
    area.show();
    TerminalTab *second = area.createTab();
    TerminalWidget *pane = second->splitWidget()->activeTerminal();
    QVERIFY(WindowFixture::waitForShell(pane));

    QSignalSpy output(&area, &TabArea::outputReceived);
    // The answer, not the echo of the typed line, names 42.
    pane->sendText(QStringLiteral("echo quillon-$((6*7))\n"));
    // Searches the recorded signals for the first whose text, argument 1, holds the word, and
    // returns its pane, argument 0. Null means that it has not come yet, so the wait below can
    // poll this.
    const auto printer = [&output]() -> TerminalWidget * {
        for (const QList<QVariant> &args : qAsConst(output)) {
            if (args.at(1).toString().contains(QLatin1String("quillon-42")))
                return args.at(0).value<TerminalWidget *>();
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(printer(), 15000);
    QCOMPARE(printer(), pane);
}

// Leaves the tab with two panes that reached it by different routes, one by a split and one by a
// merge. The pane it began with is removed, so forwarding cannot depend on that one.
void TestTabArea::everyPaneIsForwarded()
{
    TabArea area;
    area.resize(600, 400);
    area.show();
    TerminalTab *tab = area.currentTab();
    TerminalWidget *first = tab->splitWidget()->activeTerminal();
    tab->splitWidget()->splitVertical();
    TerminalWidget *second = tab->splitWidget()->activeTerminal();
    QVERIFY(WindowFixture::waitForShell(second));
    TerminalTab *other = area.createTab();
    TerminalWidget *moved = other->splitWidget()->activeTerminal();
    QVERIFY(WindowFixture::waitForShell(moved));
    // The merge empties the other tab and leads to its deletion, so that pointer is not used
    // again. Its pane lives on in the target tab.
    area.mergeTab(other, tab, Qt::BottomEdge);
    tab->splitWidget()->removeTerminal(first);

    QSignalSpy output(&area, &TabArea::outputReceived);
    // Duplicates are kept on purpose: a pane connected twice would be listed twice and differ from
    // the one-element lists below.
    const auto printers = [&output](const QString &word) {
        QList<TerminalWidget *> panes;
        for (const QList<QVariant> &args : qAsConst(output)) {
            if (args.at(1).toString().contains(word))
                panes << args.at(0).value<TerminalWidget *>();
        }
        return panes;
    };
    // Once each, though the moved pane was added to two tabs.
    second->sendText(QStringLiteral("echo quillon-$((6*7))-split\n"));
    // The suffixes tell the two commands apart, since both shells run at once and either may
    // answer first.
    moved->sendText(QStringLiteral("echo quillon-$((6*7))-moved\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!printers(QStringLiteral("quillon-42-split")).isEmpty()
                                 && !printers(QStringLiteral("quillon-42-moved")).isEmpty(),
                             15000);
    QCOMPARE(printers(QStringLiteral("quillon-42-split")), QList<TerminalWidget *>{second});
    QCOMPARE(printers(QStringLiteral("quillon-42-moved")), QList<TerminalWidget *>{moved});
}

// A pane's name is the tab's title followed by its side in each split around it.
void TestTabArea::paneNamesSayWhereThePaneSits()
{
    TabArea area;
    TerminalTab *tab = area.currentTab();
    tab->setTitle(QStringLiteral("build"));
    SplitTerminalWidget *split = tab->splitWidget();
    TerminalWidget *left = split->activeTerminal();
    // A tab's only pane is the tab.
    QCOMPARE(area.paneName(left), QStringLiteral("build"));
    // This split sets the panes side by side with the new one on the right; splitHorizontal()
    // below stacks them with the new one underneath.
    split->splitVertical();
    TerminalWidget *right = split->activeTerminal();
    QCOMPARE(area.paneName(left), QStringLiteral("build · left"));
    QCOMPARE(area.paneName(right), QStringLiteral("build · right"));
    // The outer split first.
    split->splitHorizontal();
    TerminalWidget *lower = split->activeTerminal();
    // Only the right half was divided. Its two panes take "right" from the outer split and "top"
    // or "bottom" from the inner one, while the left pane keeps its single word.
    QCOMPARE(area.paneName(right), QStringLiteral("build · right top"));
    QCOMPARE(area.paneName(lower), QStringLiteral("build · right bottom"));
    QCOMPARE(area.paneName(left), QStringLiteral("build · left"));
    // With the left pane gone the outer split no longer separates anything, so its word is
    // dropped: "right top" becomes "top".
    split->removeTerminal(left);
    QCOMPARE(area.paneName(right), QStringLiteral("build · top"));
    QCOMPARE(area.paneName(lower), QStringLiteral("build · bottom"));
    TerminalWidget stray;
    QCOMPARE(area.paneName(&stray), QString());
}

void TestTabArea::mergeMovesEveryPaneOrNone()
{
    TabArea area;
    TerminalTab *target = area.currentTab();
    // A QPointer, because a successful merge deletes this tab; it turns null then, and the last
    // check waits for that.
    QPointer<TerminalTab> source = area.createTab();
    source->splitWidget()->splitVertical();
    // Taken before any merge, as the order the panes must still have afterwards.
    const QList<TerminalWidget *> moving = source->splitWidget()->allTerminals();

    // Into itself, or from a tab that is not the area's: nothing moves.
    area.mergeTab(source, source, Qt::LeftEdge);
    TerminalTab outside;
    area.mergeTab(&outside, target, Qt::LeftEdge);
    QCOMPARE(area.tabs(), (QList<TerminalTab *>{target, source.data()}));
    QCOMPARE(source->splitWidget()->allTerminals(), moving);
    QCOMPARE(outside.splitWidget()->allTerminals().size(), 1);

    TerminalWidget *anchor = target->splitWidget()->activeTerminal();
    area.mergeTab(source, target, Qt::RightEdge);
    QCOMPARE(area.tabs(), QList<TerminalTab *>{target});
    QCOMPARE(area.currentTab(), target);
    // The moved panes follow the anchor in their old order: one plus two makes three.
    QCOMPARE(target->splitWidget()->allTerminals(), QList<TerminalWidget *>{anchor} + moving);
    QTRY_VERIFY(source.isNull()); // deleted later
}

QUILLON_TEST_MAIN(TestTabArea)
#include "tst_tabarea.moc"
