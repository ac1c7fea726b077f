#include "terminal/terminaltab.h"

#include "terminal/splitterminalwidget.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"

#include <QSignalSpy>

#include <qtermwidget.h>

#include <memory>

// Tabs with real panes; pane titles come from the shell or, where only the
// tab's reaction matters, straight from the pane's signal.
class TestTerminalTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void titleIsTerminalUntilSet();
    void titleFollowsPanesThatWereActive();
    void titleFromTheShellRenamesTheTab();
};

// The user's start-up files are not under test, and on a busy machine they
// can hold a shell up for a long time: panes here run a plain sh.
void TestTerminalTab::initTestCase()
{
    qputenv("SHELL", "/bin/sh");
}

void TestTerminalTab::titleIsTerminalUntilSet()
{
    TerminalTab tab;
    QCOMPARE(tab.title(), QStringLiteral("Terminal"));
    QVERIFY(tab.splitWidget());
    QCOMPARE(tab.splitWidget()->allTerminals().size(), 1);

    QSignalSpy spy(&tab, &TerminalTab::titleChanged);
    tab.setTitle(QStringLiteral("Terminal 1"));
    tab.setTitle(QStringLiteral("Terminal 1"));
    QCOMPARE(tab.title(), QStringLiteral("Terminal 1"));
    QCOMPARE(spy.count(), 2); // also when unchanged
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("Terminal 1"));
}

void TestTerminalTab::titleFollowsPanesThatWereActive()
{
    TerminalTab tab;
    SplitTerminalWidget *split = tab.splitWidget();
    TerminalWidget *p1 = split->activeTerminal();
    QSignalSpy spy(&tab, &TerminalTab::titleChanged);

    // The first pane is active from the start, without a signal: its titles
    // count at once.
    emit p1->titleChanged(QStringLiteral("first-early"));
    QCOMPARE(tab.title(), QStringLiteral("first-early"));

    tab.setTitle(QStringLiteral("Renamed"));
    split->splitVertical();
    TerminalWidget *p2 = split->activeTerminal();
    QCOMPARE(tab.title(), QStringLiteral("Renamed")); // a split alone renames nothing

    emit p2->titleChanged(QString());
    QCOMPARE(tab.title(), QStringLiteral("Renamed"));
    emit p2->titleChanged(QStringLiteral("alpha"));
    QCOMPARE(tab.title(), QStringLiteral("alpha"));

    split->focusTerminal(p1);
    emit p1->titleChanged(QStringLiteral("beta"));
    QCOMPARE(tab.title(), QStringLiteral("beta"));
    // p2 is no longer active but still reaches the tab.
    emit p2->titleChanged(QStringLiteral("gamma"));
    QCOMPARE(tab.title(), QStringLiteral("gamma"));

    // Becoming active again does not subscribe a second time.
    split->focusTerminal(p2);
    split->focusTerminal(p1);
    spy.clear();
    emit p1->titleChanged(QStringLiteral("delta"));
    emit p2->titleChanged(QStringLiteral("epsilon"));
    QCOMPARE(spy.count(), 2);

    // A pane moved out to another tab names that tab, not this one.
    split->releaseTerminal(p2);
    std::unique_ptr<TerminalWidget> moved(p2);
    moved->setParent(nullptr);
    emit moved->titleChanged(QStringLiteral("elsewhere"));
    QCOMPARE(tab.title(), QStringLiteral("epsilon"));
}

void TestTerminalTab::titleFromTheShellRenamesTheTab()
{
    TerminalTab tab;
    SplitTerminalWidget *split = tab.splitWidget();
    split->splitHorizontal();
    TerminalWidget *pane = split->activeTerminal();
    QSignalSpy spy(&tab, &TerminalTab::titleChanged);
    pane->sendText(QStringLiteral("printf '\\033]0;quillon-tab-title\\007'\n"));
    QTRY_COMPARE_WITH_TIMEOUT(tab.title(), QStringLiteral("quillon-tab-title"), 15000);
    QCOMPARE(pane->termWidget()->title(), QStringLiteral("quillon-tab-title"));

    // Closing the active pane makes the oldest active: from then on its
    // titles rename the tab.
    split->closePane();
    TerminalWidget *first = split->activeTerminal();
    first->sendText(QStringLiteral("printf '\\033]0;quillon-first-title\\007'\n"));
    QTRY_COMPARE_WITH_TIMEOUT(tab.title(), QStringLiteral("quillon-first-title"), 15000);
}

QUILLON_TEST_MAIN(TestTerminalTab)
#include "tst_terminaltab.moc"
