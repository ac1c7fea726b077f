/*
 * Drives the whole main window through Qt Test, with a loopback HTTP server standing in for the AI
 * provider, and checks what the user sees and what the shells do. A test sets its replies and
 * settings first, then opens the window, then raises an error by running a failing command in a
 * real shell or by handing the text to the assistant. The answer's commands become buttons;
 * clicking one opens a confirmation box, which the modal watcher answers from an expectation
 * queued beforehand. Results are read from panel text, from the requests the server received and
 * from files the commands create. Settings belong to a process-wide singleton, so they are set
 * before each test and partly restored after it.
 */
#include "app/mainwindow.h"

#include "ai/openaiclient.h"
#include "assist/assistantcontroller.h"
#include "core/settingsmanager.h"
#include "aitestdata.h"
#include "httpfixture.h"
#include "modalwatcher.h"
#include "terminal/splitterminalwidget.h"
#include "terminal/terminaltab.h"
#include "terminal/terminalwidget.h"
#include "testenvironment.h"
#include "ui/aipanel.h"
#include "ui/answerview.h"
#include "ui/commandbutton.h"
#include "ui/commandconfirmation.h"
#include "ui/errorcardwidget.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>

#include <qtermwidget.h>

#include <memory>

using namespace WindowFixture;
using AiTestData::chatAnswer;
using AiTestData::promptOf;

namespace {

// Whether the window's keyboard focus is inside the pane's emulator.
bool hasFocus(TerminalWidget *terminal)
{
    // The window's own focus widget is asked for, not the application's, so the answer does not
    // depend on the window being the active one on the desktop.
    QWidget *focus = terminal->window()->focusWidget();
    return focus && terminal->termWidget()
           && (focus == terminal->termWidget() || terminal->termWidget()->isAncestorOf(focus));
}

// Finds a child by type and object name, skipping hidden ones. Cards repeat the same names, and a
// button that does not apply may exist without being shown, so a plain findChild() could return
// one the user can't click. Returns null if none is visible.
template<typename T> T *visibleChild(QWidget *parent, const QString &name)
{
    const auto all = parent->findChildren<T *>(name);
    for (T *child : all) {
        // isVisible() is false as soon as an ancestor is hidden, so children of a folded or hidden
        // part are passed over too.
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

} // namespace

// The assistant in the whole window, with a loopback provider: cards,
// requests, and the commands that run from them.
class TestAssistant : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Running a suggested command.
    void focusGoesBackToThePaneWhateverTheAnswer();
    void panelClicksLeaveTheKeyboardInThePane();
    void pendingLineIsClearedBeforeTheCommand();
    void longCommandIsReadableInABoundedBox();
    void fixGoesToThePaneThatPrintedTheError();
    void closedPaneIsNamedAndTheActiveOneOffered();
    void dangerousCommandDefaultsToNo();
    void longCommandNeverWidensTheWindow();
    void programInFrontIsNamedInTheBox();

    // Cards and requests.
    void errorStaysVisibleWhileTheAnswerLoads();
    void twoErrorsMakeTwoCards();
    void retryAfterAFailureSendsAgain();
    void repeatedErrorSendsOneRequest();
    void stopLeavesReadyAndNoError();
    void whatWasSentShowsTheRequestsPrompt();
    void secretsAreWithheldFromACloudProvider();
    void waitingAnalysisIsAnnouncedWhilePanelHidden();

    void knownFixComesAtOnceWithoutAProvider();

    // With shell integration.
    void fixThenRerunEndsFixed();
    void onlyFailedCommandsAreAnalysed();
    void tracebackReachesTheModelWithItsFrames();

private:
    MainWindow *makeWindow();
    ErrorCardWidget *newestCard();
    void detect(const QString &error, const QString &directory = QStringLiteral("/tmp"));

    // Declared before the window, so it is destroyed after it: members go in reverse order, and
    // the server outlives its client.
    HttpFixture provider;
    // Owns the window; the pointer makeWindow() hands out is borrowed and dies in cleanup().
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalWatcher> modals;
};

// Runs once before the tests. init() builds the provider's address from the server, so it has to
// be listening by then; if this check fails, Qt Test runs none of the tests.
void TestAssistant::initTestCase()
{
    QVERIFY(provider.listen());
}

// Runs before each test and sets the common starting point: LM Studio pointed at the loopback
// server, automatic analysis on, redaction on, and the answer "No fix." for any request a test
// does not arrange otherwise. No window is opened here, so a test can still change settings and
// replies first.
void TestAssistant::init()
{
    auto *s = SettingsManager::instance();
    s->setValue(QStringLiteral("app/firstLaunch"), false);
    s->setAIProvider(QStringLiteral("lmstudio"));
    s->setLMStudioUrl(provider.baseUrl() + QStringLiteral("/v1"));
    s->setDebounceInterval(300);
    s->setAutoAnalyze(true);
    s->setRedactSecrets(true);
    // Tests compare requestCount() with absolute numbers, so requests left from the test before
    // must not be counted.
    provider.clearRequests();
    // A handler set by an earlier test would otherwise go on choosing the replies.
    provider.setHandler(nullptr);
    provider.setDefaultReply(HttpFixture::Reply::json(chatAnswer(QStringLiteral("No fix."))));
    // A new watcher for each test, so expectations left over from a test that failed half way are
    // not used on the next test's boxes.
    modals = std::make_unique<ModalWatcher>();
}

// Runs after each test, also one that failed. The window goes first, while the watcher and the
// server it may still deal with exist.
void TestAssistant::cleanup()
{
    window.reset();
    modals.reset();
    auto *s = SettingsManager::instance();
    s->setOpenAIApiKey(QString());
    s->setAIProvider(QStringLiteral("lmstudio"));
    // init() does not set this one, so a test that turned it on and then failed relies on this
    // line to turn it off again.
    s->setAnalyzeFailedOnly(false);
}

// Opens the window and keeps ownership. Call it after the test has set its settings, since the
// window starts up with whatever they hold then.
MainWindow *TestAssistant::makeWindow()
{
    window = showIsolatedWindow();
    return window.get();
}

// Walks the card list from the top and returns the first card, which relies on new cards being
// placed above older ones. Returns null while the list has no card, so callers that may be early
// wait on it with QTRY_VERIFY.
ErrorCardWidget *TestAssistant::newestCard()
{
    QLayout *list = panel(window.get())->findChild<QWidget *>(QStringLiteral("cardList"))->layout();
    for (int i = 0; i < list->count(); ++i) {
        // A layout item may be a spacer with no widget; qobject_cast turns that null, and any
        // widget that isn't a card, into null and the loop goes on.
        if (auto *card = qobject_cast<ErrorCardWidget *>(list->itemAt(i)->widget()))
            return card;
    }
    return nullptr;
}

// Reports an error straight to the assistant, with no shell involved, which makes the text exact
// and saves waiting for a prompt. makeWindow() must have been called.
void TestAssistant::detect(const QString &error, const QString &directory)
{
    window->assistant()->reportError(error, directory);
}

// Clicks the same button twice, answering No and then Yes. The suggested command touches a marker
// file, so its presence tells which answer let the command run.
void TestAssistant::focusGoesBackToThePaneWhateverTheAnswer()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("declined"));
    provider.setDefaultReply(
        HttpFixture::Reply::json(chatAnswer(QStringLiteral("Try `touch %1`.").arg(marker))));
    MainWindow *w = makeWindow();
    TerminalWidget *terminal = activeTerminal(w);
    QVERIFY(waitForShell(terminal));
    terminal->sendText(QStringLiteral("ls /quillon-nonexistent\n"));
    QTRY_COMPARE_WITH_TIMEOUT(commandButtons(w).size(), 1, 20000);

    // No has to come first: the marker must still be missing after it, and the file made by Yes
    // would break that check.
    for (const QString &answer : {QStringLiteral("No"), QStringLiteral("Yes")}) {
        // The expectation is queued before the click because the box opens and is answered inside
        // the click; pending() is already back to 0 on the line after it.
        modals->expect([answer](QWidget *m) { ModalWatcher::clickButton(m, answer); });
        QTest::mouseClick(commandButtons(w).first(), Qt::LeftButton);
        QCOMPARE(modals->pending(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(hasFocus(terminal), 5000);
        if (answer == QLatin1String("No")) {
            // What the user types next goes to the shell: Return and space
            // press no button.
            QTest::keyClick(w->focusWidget(), Qt::Key_Space);
            QTest::keyClick(w->focusWidget(), Qt::Key_Return);
            QVERIFY(waitForShell(terminal));
            // Had Space or Return pressed the command button, a second box would have opened and
            // shown up as handled or unexpected.
            QCOMPARE(modals->handled(), 1);
            QCOMPARE(modals->unexpected(), 0);
            QVERIFY(!QFile::exists(marker));
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 15000);
    // Not even a click takes the keyboard from the pane.
    QCOMPARE(commandButtons(w).first()->focusPolicy(), Qt::NoFocus);
}

// Folding a card, clicking its answer, Clear and Undo: what is typed next
// reaches the shell.
void TestAssistant::panelClicksLeaveTheKeyboardInThePane()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("typed-after-clicks"));
    provider.setDefaultReply(HttpFixture::Reply::json(chatAnswer(QStringLiteral("Run `make`."))));
    MainWindow *w = makeWindow();
    TerminalWidget *terminal = activeTerminal(w);
    QVERIFY(waitForShell(terminal));
    detect(QStringLiteral("make: *** [all] Error 2"));
    QTRY_COMPARE_WITH_TIMEOUT(commandButtons(w).size(), 1, 10000);
    // The clicks below must leave the focus where it is, so it is first put in the pane
    // explicitly.
    terminal->termWidget()->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(hasFocus(terminal));

    // Clicks and then checks that the focus has not moved. A null point, which is the default and
    // equals (0, 0), stands for the centre of the target.
    const auto click = [&](QWidget *target, QPoint at = QPoint()) {
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                          at.isNull() ? target->rect().center() : at);
        QVERIFY(hasFocus(terminal));
    };
    // The first click folds the card and the second opens it again; the answer view has to be
    // visible for the lookup that follows.
    click(visibleChild<CommandButton>(newestCard(), QStringLiteral("cardHeader")));
    click(visibleChild<CommandButton>(newestCard(), QStringLiteral("cardHeader")));
    auto *answer = visibleChild<AnswerView>(newestCard(), QStringLiteral("answerView"));
    QVERIFY(answer);
    click(answer->viewport(), QPoint(4, 4));
    AIPanel *side = panel(w);
    click(side->findChild<QPushButton *>(QStringLiteral("clearButton")));
    // Undo brings the cleared card back, which newestCard() confirms by finding one again.
    click(side->findChild<QPushButton *>(QStringLiteral("undoClearButton")));
    QTRY_VERIFY(newestCard());

    // Keys go to the native window rather than to a chosen widget, so Qt delivers them to whatever
    // holds the focus. If a click had moved it, the shell would not get the command and the marker
    // would not appear.
    for (const QChar c : QStringLiteral("touch %1").arg(marker))
        QTest::keyClick(w->windowHandle(), c.toLatin1());
    QTest::keyClick(w->windowHandle(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 15000);
}

// A half-typed line must not be joined to the command. With "echo zz" left at the prompt, sending
// "touch x" as it is would make the shell run "echo zztouch x", and no file x would appear.
void TestAssistant::pendingLineIsClearedBeforeTheCommand()
{
    QTemporaryDir dir;
    MainWindow *w = makeWindow();
    TerminalWidget *terminal = activeTerminal(w);
    QVERIFY(waitForShell(terminal));
    terminal->sendText(QStringLiteral("cd %1\n").arg(dir.path()));
    QVERIFY(waitForShell(terminal));
    // Typed, not entered.
    terminal->sendText(QStringLiteral("echo zz"));
    modals->expect([](QWidget *m) { ModalWatcher::clickButton(m, QStringLiteral("Yes")); });
    // The command is handed directly to the assistant, so neither a card nor a provider answer is
    // needed.
    w->assistant()->typeCommand(0, QStringLiteral("touch x"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("x"))), 15000);
    QVERIFY(waitForShell(terminal));
    // The directory started empty, so this also shows that nothing besides x was created.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"x"});
}

// Gives the confirmation box a command far longer than a screen can show and checks that the text
// is complete, can be selected and scrolls inside a box that fits the screen with its buttons in
// view.
void TestAssistant::longCommandIsReadableInABoundedBox()
{
    MainWindow *w = makeWindow();
    // Starts with 5 characters and grows by 10 until it reaches 10000, which gives 10005.
    QString command = QStringLiteral("echo ");
    while (command.size() < 10000)
        command += QStringLiteral("abcdefghij");
    // Looked at while the box is open, checked once it is closed.
    QString shown;
    // These start as false, so a box without the command view or the button row fails the checks
    // below instead of passing unnoticed.
    bool readOnly = false, selectable = false, fixed = false, fits = false, buttonsShown = false;
    QString size;
    modals->expect([&](QWidget *m) {
        auto *view = m->findChild<QPlainTextEdit *>(QStringLiteral("commandView"));
        if (view) {
            shown = view->toPlainText();
            readOnly = view->isReadOnly();
            selectable = view->textInteractionFlags() & Qt::TextSelectableByMouse;
            fixed = QFontInfo(view->font()).fixedPitch();
        }
        const QRect screen = m->screen()->availableGeometry();
        fits = m->height() <= screen.height() && m->width() <= screen.width();
        size = QStringLiteral("%1x%2 on %3x%4")
                   .arg(m->width())
                   .arg(m->height())
                   .arg(screen.width())
                   .arg(screen.height());
        auto *buttons = m->findChild<QDialogButtonBox *>();
        buttonsShown = buttons && buttons->isVisible() && m->rect().contains(buttons->geometry());
        // The box has to be answered on every path. A QVERIFY above would return from the lambda
        // on failure and skip this click, which is why the values are only recorded here.
        ModalWatcher::clickButton(m, QStringLiteral("No"));
    });
    w->assistant()->typeCommand(0, command);
    QCOMPARE(modals->handled(), 1);
    QCOMPARE(shown, command);
    QVERIFY(readOnly);
    QVERIFY(selectable);
    QVERIFY(fixed);
    QVERIFY2(fits, qPrintable(size));
    QVERIFY(buttonsShown);
}

// Puts two shells in different directories and suggests a command with a relative path, so the
// place where the file turns up shows which shell ran it.
void TestAssistant::fixGoesToThePaneThatPrintedTheError()
{
    QTemporaryDir first;
    QTemporaryDir second;
    provider.setDefaultReply(
        HttpFixture::Reply::json(chatAnswer(QStringLiteral("Run `touch made-by-fix`."))));
    MainWindow *w = makeWindow();
    TerminalWidget *building = activeTerminal(w);
    QVERIFY(waitForShell(building));
    building->sendText(QStringLiteral("cd %1\n").arg(first.path()));
    QVERIFY(waitForShell(building));

    action(w, QStringLiteral("&New Tab"))->trigger();
    TerminalWidget *looking = activeTerminal(w);
    QVERIFY(looking != building);
    QVERIFY(waitForShell(looking));
    looking->sendText(QStringLiteral("cd %1\n").arg(second.path()));
    QVERIFY(waitForShell(looking));

    // The build fails in tab 1 while the user looks at tab 2.
    building->sendText(QStringLiteral("cat ./quillon-missing-input\n"));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 20000);
    // The canonical path is compared because the temporary directory may be reached through a
    // symbolic link, while the prompt carries the resolved directory.
    QVERIFY2(
        promptOf(provider.lastRequest())
            .contains(
                QStringLiteral("Working directory: %1").arg(QDir(first.path()).canonicalPath())),
        qPrintable(promptOf(provider.lastRequest())));
    QTRY_COMPARE_WITH_TIMEOUT(commandButtons(w).size(), 1, 10000);
    // An answer for the other tab must not switch tabs by itself; that happens only once the
    // command is run.
    QCOMPARE(activeTerminal(w), looking);

    // The card names the tab the error came from, as the tab shows it.
    QVERIFY2(panelText(w).contains(tabAt(w, 0)->title()), qPrintable(panelText(w)));
    modals->expect([](QWidget *m) { ModalWatcher::clickButton(m, QStringLiteral("Yes")); });
    QTest::mouseClick(commandButtons(w).first(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(first.path()).filePath("made-by-fix")), 15000);
    QVERIFY(!QFile::exists(QDir(second.path()).filePath("made-by-fix")));
    // The pane it ran in is in front.
    QCOMPARE(activeTerminal(w), building);
}

// The error's own pane is deleted before its command is run. The box must say so, and after Yes
// the command goes to the active pane, whose directory is the temporary one.
void TestAssistant::closedPaneIsNamedAndTheActiveOneOffered()
{
    QTemporaryDir dir;
    provider.setDefaultReply(
        HttpFixture::Reply::json(chatAnswer(QStringLiteral("Run `touch made-here`."))));
    MainWindow *w = makeWindow();
    TerminalWidget *first = activeTerminal(w);
    QVERIFY(waitForShell(first));
    first->sendText(QStringLiteral("cat ./quillon-missing-input\n"));
    QTRY_COMPARE_WITH_TIMEOUT(commandButtons(w).size(), 1, 20000);

    action(w, QStringLiteral("&New Tab"))->trigger();
    TerminalWidget *other = activeTerminal(w);
    QVERIFY(waitForShell(other));
    other->sendText(QStringLiteral("cd %1\n").arg(dir.path()));
    QVERIFY(waitForShell(other));
    // Fetched before the removal because removeTab() takes the page out without deleting it. The
    // explicit delete is what ends the pane, and the pointer in first must not be used afterwards.
    QWidget *firstTab = tabs(w)->widget(0);
    tabs(w)->removeTab(0);
    delete firstTab;

    QString text;
    modals->expect([&](QWidget *m) {
        text = ModalWatcher::describe(m);
        ModalWatcher::clickButton(m, QStringLiteral("Yes"));
    });
    QTest::mouseClick(commandButtons(w).first(), Qt::LeftButton);
    QVERIFY2(text.contains(QStringLiteral("has been closed")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("touch made-here")), qPrintable(text));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(dir.path()).filePath("made-here")), 15000);
}

// One answer with two commands gives two buttons in the order of the text: at(0) is the dangerous
// command and at(1) the harmless one. Each gets its own box, and the two are compared.
void TestAssistant::dangerousCommandDefaultsToNo()
{
    provider.setDefaultReply(HttpFixture::Reply::json(
        chatAnswer(QStringLiteral("Start over with `rm -rf ~` or just `make`."))));
    MainWindow *w = makeWindow();
    detect(QStringLiteral("make: *** [all] Error 2"));
    QTRY_COMPARE_WITH_TIMEOUT(commandButtons(w).size(), 2, 10000);

    // What one box showed, copied while it was open because the box is gone by the time the checks
    // run.
    struct Seen
    {
        bool warning = false;
        QString defaultButton;
        QString text;
    };
    QList<Seen> seen;
    const auto inspect = [&seen](QWidget *m) {
        Seen s;
        s.warning
            = m->findChild<QLabel *>(QStringLiteral("iconLabel"))->property("warning").toBool();
        for (QPushButton *b : m->findChildren<QPushButton *>()) {
            // The mnemonic marker is removed so that a label such as "&No" compares equal to "No".
            if (b->isDefault())
                s.defaultButton = b->text().remove(QLatin1Char('&'));
        }
        s.text = ModalWatcher::describe(m);
        seen << s;
        // Keep this answer at No: the first command would delete the home directory of whoever
        // runs the tests.
        ModalWatcher::clickButton(m, QStringLiteral("No"));
    };
    // An expectation serves one box, so it is queued twice for the two clicks.
    modals->expect(inspect);
    modals->expect(inspect);
    commandButtons(w).at(0)->click();
    commandButtons(w).at(1)->click();
    QCOMPARE(seen.size(), 2);
    QVERIFY(seen.at(0).warning);
    QCOMPARE(seen.at(0).defaultButton, QStringLiteral("No"));
    QVERIFY2(seen.at(0).text.contains(QStringLiteral("⚠ ")), qPrintable(seen.at(0).text));
    // A safe command gets the plain question with Yes as the default.
    QVERIFY(!seen.at(1).warning);
    QCOMPARE(seen.at(1).defaultButton, QStringLiteral("Yes"));
    // describe() puts a bar between the title and the text, so this one string pins down both.
    QCOMPARE(seen.at(1).text,
             QStringLiteral("Run Suggested Command?|Do you want to run this command?\n\nmake"));
}

// Uses a command with a 3000-character word, which offers no place to wrap. A button sized to its
// full text would push the panel, and with it the window, far beyond 800 pixels.
void TestAssistant::longCommandNeverWidensTheWindow()
{
    const QString command = QStringLiteral("mkdir -p ") + QString(3000, QLatin1Char('d'));
    provider.setDefaultReply(
        HttpFixture::Reply::json(chatAnswer(QStringLiteral("Run `%1`.").arg(command))));
    MainWindow *w = makeWindow();
    w->resize(800, 500);
    // The resize may take effect later, and the terminal width recorded next is meaningful only at
    // the final size.
    QTRY_COMPARE(w->width(), 800);
    const int terminalWidth = activeTerminal(w)->width();
    detect(QStringLiteral("error: long"));
    QTRY_COMPARE_WITH_TIMEOUT(commandButtons(w).size(), 1, 10000);
    // Gives pending layout passes time to run; a widening could come after the button has
    // appeared.
    QTest::qWait(100);
    QCOMPARE(w->width(), 800);
    QCOMPARE(activeTerminal(w)->width(), terminalWidth);
    CommandButton *button = commandButtons(w).first();
    // The button shows a shortened text, and the tooltip keeps the complete command readable.
    QVERIFY(button->toolTip().contains(command));
    QVERIFY(button->text().size() < command.size());
}

// With a program in the foreground, typed text would go to that program and not to the shell. The
// box must name it and make No the default.
void TestAssistant::programInFrontIsNamedInTheBox()
{
    MainWindow *w = makeWindow();
    TerminalWidget *terminal = activeTerminal(w);
    QVERIFY(waitForShell(terminal));
    terminal->sendText(QStringLiteral("sleep 30\n"));
    // Waits for the program itself and not for the prompt, which would not return for 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!terminal->runningPrograms().isEmpty(), 10000);
    QString text;
    QString defaultButton;
    modals->expect([&](QWidget *m) {
        text = ModalWatcher::describe(m);
        for (QPushButton *b : m->findChildren<QPushButton *>()) {
            if (b->isDefault())
                defaultButton = b->text().remove(QLatin1Char('&'));
        }
        ModalWatcher::clickButton(m, QStringLiteral("No"));
    });
    w->assistant()->typeCommand(0, QStringLiteral("make"));
    QVERIFY2(text.contains(QStringLiteral("`sleep` is running in this terminal")),
             qPrintable(text));
    QCOMPARE(defaultButton, QStringLiteral("No"));
    // Byte 3 is Ctrl+C, which ends the sleep instead of leaving it running in the pane.
    terminal->sendText(QStringLiteral("\x03"));
}

// Checks the card at two moments, while the request is open and after the answer. The reply is
// held for 1500 ms and the first look comes about 700 ms after the request arrived, so the answer
// is still outstanding.
void TestAssistant::errorStaysVisibleWhileTheAnswerLoads()
{
    HttpFixture::Reply slow = HttpFixture::Reply::json(chatAnswer(QStringLiteral("Slow answer.")));
    slow.mode = HttpFixture::Reply::Mode::Slow;
    slow.delayMs = 1500;
    provider.setDefaultReply(slow);
    MainWindow *w = makeWindow();
    detect(QStringLiteral("fatal: the error itself"));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 10000);
    QTest::qWait(700);
    QVERIFY(panelText(w).contains(QStringLiteral("fatal: the error itself")));
    QVERIFY(panelText(w).contains(QStringLiteral("AI is thinking")));
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("Slow answer.")), 10000);
    QVERIFY(panelText(w).contains(QStringLiteral("fatal: the error itself")));
    // The second escape is the invisible selector that asks for the emoji form of the warning
    // sign; without it the text would not match.
    QVERIFY(panelText(w).contains(QStringLiteral("\u26A0\uFE0F Error Detected")));
}

// The handler picks the answer by looking for "first" in the prompt, so the second error's prompt
// must not carry the first error along.
void TestAssistant::twoErrorsMakeTwoCards()
{
    provider.setHandler([](const HttpFixture::Request &request) {
        return HttpFixture::Reply::json(chatAnswer(
            promptOf(request).contains("first") ? "About the first." : "About the second."));
    });
    MainWindow *w = makeWindow();
    detect(QStringLiteral("error: first"));
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("About the first.")), 10000);
    // Reported only after the first answer is on screen, so the two errors cannot be gathered into
    // one analysis.
    detect(QStringLiteral("error: second"));
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("About the second.")), 10000);
    const auto cards = panel(w)->findChildren<ErrorCardWidget *>();
    // Hidden cards are found by findChildren() as well, so the visible ones are counted.
    int shown = 0;
    for (ErrorCardWidget *card : cards)
        shown += card->isVisible() ? 1 : 0;
    QCOMPARE(shown, 2);
    // The older card is folded to its header and opens on a click.
    QVERIFY(!panelText(w).contains(QStringLiteral("About the first.")));
    ErrorCardWidget *older = nullptr;
    for (ErrorCardWidget *card : cards) {
        if (card->isVisible() && card != newestCard())
            older = card;
    }
    QTest::mouseClick(visibleChild<CommandButton>(older, QStringLiteral("cardHeader")),
                      Qt::LeftButton);
    QTRY_VERIFY(panelText(w).contains(QStringLiteral("About the first.")));
}

// Queued replies are used up in order: the first request gets the HTTP 500 and the second, sent by
// the retry button, gets the answer.
void TestAssistant::retryAfterAFailureSendsAgain()
{
    provider.enqueue(HttpFixture::Reply::json(R"({"error":{"message":"model crashed"}})", 500));
    provider.enqueue(HttpFixture::Reply::json(chatAnswer(QStringLiteral("Second time lucky."))));
    MainWindow *w = makeWindow();
    detect(QStringLiteral("fatal: retry me"));
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("❌ AI Error")), 10000);
    QVERIFY2(panelText(w).contains(QStringLiteral("model crashed")), qPrintable(panelText(w)));
    QVERIFY(!panelText(w).contains(QStringLiteral("\u2728 AI Analysis")));
    QTest::mouseClick(visibleChild<QPushButton>(newestCard(), QStringLiteral("retryButton")),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("Second time lucky.")), 10000);
    // Exactly two requests means that nothing was resent on its own before the click, and the next
    // check shows that the retry repeats the same prompt.
    QCOMPARE(provider.requestCount(), 2);
    QCOMPARE(promptOf(provider.requests().at(0)), promptOf(provider.requests().at(1)));
}

// The loop prints one error four times, a second apart. The first occurrence sends a request, and
// the later ones must reuse its answer on the card.
void TestAssistant::repeatedErrorSendsOneRequest()
{
    MainWindow *w = makeWindow();
    TerminalWidget *terminal = activeTerminal(w);
    QVERIFY(waitForShell(terminal));
    // The loop of the report: the same error every second, without end.
    terminal->sendText(
        QStringLiteral("for i in 1 2 3 4; do cat /quillon-absent-loop; sleep 1; done\n"));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("answer reused")), 20000);
    // The loop takes about four seconds, so the prompt is given longer to come back.
    QVERIFY(waitForShell(terminal, 20000));
    // A missing request can't be waited for, so a full second is left in which a late one would
    // arrive and raise the count.
    QTest::qWait(1000);
    QCOMPARE(provider.requestCount(), 1);
    QVERIFY2(panelText(w).contains(QStringLiteral("Same error as just now — answer reused")),
             qPrintable(panelText(w)));

    // Asking again by hand bypasses the reuse, which takes the count from 1 to 2.
    QTest::mouseClick(visibleChild<QPushButton>(newestCard(), QStringLiteral("askAgainButton")),
                      Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 2, 10000);
}

// The server accepts the request and stays silent, so the analysis is surely still running when
// Stop is clicked.
void TestAssistant::stopLeavesReadyAndNoError()
{
    HttpFixture::Reply never;
    never.mode = HttpFixture::Reply::Mode::NeverAnswer;
    provider.setDefaultReply(never);
    MainWindow *w = makeWindow();
    detect(QStringLiteral("fatal: stop me"));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 10000);
    QCOMPARE(statusLabel(w)->text(), QStringLiteral("🔍 Analyzing with LM Studio..."));
    QTest::mouseClick(visibleChild<QPushButton>(newestCard(), QStringLiteral("stopButton")),
                      Qt::LeftButton);
    // Compared without waiting: the status has to be back at Ready by the time the click returns.
    QCOMPARE(statusLabel(w)->text(), QStringLiteral("Ready"));
    QCOMPARE(providerLabel(w)->text(), QStringLiteral("● LM Studio"));
    QTRY_VERIFY(panelText(w).contains(QStringLiteral("Stopped.")));
    // An aborted request may report its end later, and that must not turn into an error card or a
    // connection warning. The status is therefore checked again after this pause.
    QTest::qWait(500);
    QVERIFY(!panelText(w).contains(QStringLiteral("❌ AI Error")));
    QCOMPARE(statusLabel(w)->text(), QStringLiteral("Ready"));
    QVERIFY(providerLabel(w)->text() != QStringLiteral("⚠️ Connection Issue"));
}

// Compares the dialog with the request body the server received, not with the client's own idea of
// it, so a prompt rebuilt for display that differs from the real one would fail.
void TestAssistant::whatWasSentShowsTheRequestsPrompt()
{
    MainWindow *w = makeWindow();
    detect(QStringLiteral("fatal: show what was sent"));
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("No fix.")), 10000);
    QString shown;
    QString system;
    QString address;
    modals->expect([&](QWidget *m) {
        shown = m->findChild<QPlainTextEdit *>(QStringLiteral("promptView"))->toPlainText();
        system = m->findChild<QPlainTextEdit *>(QStringLiteral("systemView"))->toPlainText();
        address = m->findChild<QLabel *>(QStringLiteral("addressLabel"))->text();
        ModalWatcher::reject(m);
    });
    QTest::mouseClick(visibleChild<QPushButton>(newestCard(), QStringLiteral("whatWasSentButton")),
                      Qt::LeftButton);
    QCOMPARE(shown, promptOf(provider.lastRequest()));
    // The whole request: the system message went first.
    const QJsonArray messages = QJsonDocument::fromJson(provider.lastRequest().body)
                                    .object()
                                    .value(QStringLiteral("messages"))
                                    .toArray();
    QCOMPARE(messages.first().toObject().value(QStringLiteral("role")).toString(),
             QStringLiteral("system"));
    QVERIFY(!system.isEmpty());
    QCOMPARE(system, messages.first().toObject().value(QStringLiteral("content")).toString());
    QVERIFY2(address.startsWith(provider.baseUrl()), qPrintable(address));
}

// The error text contains an access key and the very API key that is configured. Neither may
// appear in the prompt, and the card must say that something was withheld.
void TestAssistant::secretsAreWithheldFromACloudProvider()
{
    auto *s = SettingsManager::instance();
    const QString key = QStringLiteral("sk-proj-") + QString(40, QLatin1Char('Q'));
    s->setOpenAIApiKey(key);
    s->setAIProvider(QStringLiteral("openai"));
    MainWindow *w = makeWindow();
    auto *client = w->findChild<OpenAIClient *>();
    // Sends the OpenAI client's requests to the loopback server. It has to happen before detect(),
    // or the request would go to the real service.
    client->setApiRoot(provider.baseUrl());
    const QString secret = QStringLiteral("AKIA") + QStringLiteral("QUILLONTESTKEY01");
    detect(QStringLiteral("export AWS_ACCESS_KEY_ID=%1\nerror: the key %2 was refused")
               .arg(secret, key));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 10000);
    const QString sent = promptOf(provider.lastRequest());
    QVERIFY2(!sent.contains(key), qPrintable(sent));
    QVERIFY2(!sent.contains(secret), qPrintable(sent));
    // The raw body also covers the system message and the other fields, which the prompt alone
    // does not.
    QVERIFY(!provider.lastRequest().body.contains(secret.toUtf8()));
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("withheld from OpenAI")), 10000);
}

// With automatic analysis off and the panel hidden, the status bar is where the user learns of the
// error. No request may go out until the panel is shown and its button clicked.
void TestAssistant::waitingAnalysisIsAnnouncedWhilePanelHidden()
{
    SettingsManager::instance()->setAutoAnalyze(false);
    MainWindow *w = makeWindow();
    action(w, QStringLiteral("Toggle AI Panel"))->trigger();
    detect(QStringLiteral("fatal: later"));
    QVERIFY2(statusLabel(w)->text().contains(QStringLiteral("Ctrl+Shift+I to show")),
             qPrintable(statusLabel(w)->text()));
    QTest::qWait(300);
    QCOMPARE(provider.requestCount(), 0);
    action(w, QStringLiteral("Toggle AI Panel"))->trigger();
    QPushButton *analyse = nullptr;
    // The assignment sits inside the condition so that the lookup is repeated on each poll, until
    // the button exists and is visible.
    QTRY_VERIFY(
        (analyse = visibleChild<QPushButton>(newestCard(), QStringLiteral("analyseButton"))));
    // The click lands on the centre of the button, so the layout must have given it a real width
    // first.
    QTRY_VERIFY(analyse->width() > 20 && analyse->isVisible());
    QCOMPARE(analyse->text(), QStringLiteral("Analyse with LM Studio"));
    QTest::mouseClick(analyse, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 10000);
}

// Points the provider at a port where nothing listens, so a fix that shows up cannot have come
// from a model. The shell's failed cd into a missing directory is enough to offer mkdir -p.
void TestAssistant::knownFixComesAtOnceWithoutAProvider()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("not-yet"));
    SettingsManager::instance()->setLMStudioUrl(
        QStringLiteral("http://127.0.0.1:%1/v1").arg(HttpFixture::closedPort()));
    MainWindow *w = makeWindow();
    TerminalWidget *terminal = activeTerminal(w);
    QVERIFY(waitForShell(terminal));
    terminal->sendText(QStringLiteral("cd %1\n").arg(missing));
    // The fix is on the card from the moment the card is there, before any
    // provider could have answered.
    QTRY_VERIFY_WITH_TIMEOUT(newestCard(), 20000);
    // Read once without waiting: the fix must come with the card, not shortly after it.
    QList<CommandButton *> fixes = commandButtons(w, QStringLiteral("knownFixButton"));
    QCOMPARE(fixes.size(), 1);
    QVERIFY2(fixes.first()->label().startsWith(QStringLiteral("⚡ Known fix: mkdir -p")),
             qPrintable(fixes.first()->label()));
    // The failure comes below it and leaves it in place.
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("Cannot connect to LM Studio")),
                             15000);
    // The order in the panel's text stands for the order on the card, with the known fix above the
    // connection failure.
    const QString text = panelText(w);
    QVERIFY(text.indexOf(QStringLiteral("⚡ Known fix"))
            < text.indexOf(QStringLiteral("❌ AI Error")));
    fixes = commandButtons(w, QStringLiteral("knownFixButton"));
    QCOMPARE(fixes.size(), 1);

    modals->expect([](QWidget *m) { ModalWatcher::clickButton(m, QStringLiteral("Yes")); });
    QTest::mouseClick(fixes.first(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(missing).isDir(), 15000);
}

// Follows a card through its whole course: a command fails, the suggested fix runs and reports its
// exit code, the original command is run again, and the card ends as fixed.
void TestAssistant::fixThenRerunEndsFixed()
{
    QTemporaryDir dir;
    provider.setDefaultReply(HttpFixture::Reply::json(
        chatAnswer(QStringLiteral("The folder is missing: `mkdir -p build/out`."))));
    MainWindow *w = makeWindow();
    TerminalWidget *terminal = activeTerminal(w);
    QVERIFY(waitForShell(terminal));
    // The exit codes on the card come from the shell integration, so no command is sent before it
    // is active.
    QTRY_VERIFY_WITH_TIMEOUT(terminal->hasShellIntegration(), 10000);
    terminal->sendText(QStringLiteral("cd %1\n").arg(dir.path()));
    QVERIFY(waitForShell(terminal));
    terminal->sendText(QStringLiteral("ls build/out\n"));
    QTRY_COMPARE_WITH_TIMEOUT(commandButtons(w).size(), 1, 20000);
    // GNU ls exits with 2 when a path named on the command line cannot be accessed.
    QVERIFY2(panelText(w).contains(QStringLiteral("`ls build/out` exited with 2")),
             qPrintable(panelText(w)));

    modals->expect([](QWidget *m) { ModalWatcher::clickButton(m, QStringLiteral("Yes")); });
    QTest::mouseClick(commandButtons(w).first(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("✅ Fix ran (exit 0)")), 15000);
    QVERIFY(QFileInfo(QDir(dir.path()).filePath("build/out")).isDir());

    CommandButton *rerun = nullptr;
    QTRY_VERIFY((rerun = visibleChild<CommandButton>(newestCard(), QStringLiteral("rerunButton"))));
    QCOMPARE(rerun->label(), QStringLiteral("↻ Re-run `ls build/out`"));
    // Running the original command again is confirmed in a box as well, so it needs an expectation
    // of its own.
    modals->expect([](QWidget *m) { ModalWatcher::clickButton(m, QStringLiteral("Yes")); });
    QTest::mouseClick(rerun, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(panelText(w).contains(QStringLiteral("✅ Fixed")), 15000);
    // One request for the whole course: neither the fix nor the second run asked the provider
    // again.
    QCOMPARE(provider.requestCount(), 1);
}

// In this mode the exit code decides, not the text. Both directions are tried: output with the
// word "error" and exit 0, then no output and exit 1.
void TestAssistant::onlyFailedCommandsAreAnalysed()
{
    SettingsManager::instance()->setAnalyzeFailedOnly(true);
    MainWindow *w = makeWindow();
    TerminalWidget *terminal = activeTerminal(w);
    QVERIFY(waitForShell(terminal));
    QTRY_VERIFY_WITH_TIMEOUT(terminal->hasShellIntegration(), 10000);
    // Succeeds, though it prints a keyword.
    terminal->sendText(QStringLiteral("echo error: all fine\n"));
    QVERIFY(waitForShell(terminal));
    // Leaves time for an unwanted request to arrive before the count is checked against 0.
    QTest::qWait(1500);
    QCOMPARE(provider.requestCount(), 0);
    // Fails, though it prints nothing.
    terminal->sendText(QStringLiteral("false\n"));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 15000);
    QVERIFY2(promptOf(provider.lastRequest()).contains(QStringLiteral("`false` exited with 1")),
             qPrintable(promptOf(provider.lastRequest())));
    QTRY_VERIFY(panelText(w).contains(QStringLiteral("`false` exited with 1")));
    SettingsManager::instance()->setAnalyzeFailedOnly(false);
}

// Runs a real Python script that fails two calls deep and checks that the prompt holds the
// command, the complete traceback in its order and the working directory.
void TestAssistant::tracebackReachesTheModelWithItsFrames()
{
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("fetch.py")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("import json\n"
                 "\n"
                 "def load(path):\n"
                 "    with open(path) as f:\n"
                 "        return json.load(f)\n"
                 "\n"
                 "load('quillon-config.json')\n");
    // Closing flushes the text to disk, so the interpreter does not read an empty or partial
    // script.
    script.close();
    MainWindow *w = makeWindow();
    TerminalWidget *terminal = activeTerminal(w);
    QVERIFY(waitForShell(terminal));
    QTRY_VERIFY_WITH_TIMEOUT(terminal->hasShellIntegration(), 10000);
    terminal->sendText(QStringLiteral("cd %1\n").arg(dir.path()));
    QVERIFY(waitForShell(terminal));
    terminal->sendText(QStringLiteral("python3 fetch.py\n"));
    QTRY_COMPARE_WITH_TIMEOUT(provider.requestCount(), 1, 20000);

    const QString prompt = promptOf(provider.lastRequest());
    const QString path = QDir(dir.path()).canonicalPath() + QStringLiteral("/fetch.py");
    QVERIFY2(prompt.contains(QStringLiteral("\nCommand: python3 fetch.py\n")), qPrintable(prompt));
    // From the traceback's header, through both frames, to the exception.
    const int header = prompt.indexOf(QStringLiteral("\nTraceback (most recent call last):\n"));
    const int outer
        = prompt.indexOf(QStringLiteral("  File \"%1\", line 7, in <module>").arg(path));
    const int inner = prompt.indexOf(QStringLiteral("  File \"%1\", line 4, in load").arg(path));
    const int source = prompt.indexOf(QStringLiteral("    with open(path) as f:"));
    // Searched from the end, because the exception's name may also stand earlier in the prompt,
    // ahead of the traceback.
    const int exception = prompt.lastIndexOf(QStringLiteral("\nFileNotFoundError: "));
    // indexOf() gives -1 for a missing piece. As the header must be above 0 and each position
    // greater than the one before, a missing piece fails the chain just as a wrong order does.
    QVERIFY2(header > 0 && header < outer && outer < inner && inner < source && source < exception,
             qPrintable(prompt));
    QVERIFY2(
        prompt.contains(QStringLiteral("Working directory: ") + QDir(dir.path()).canonicalPath()),
        qPrintable(prompt));
}

// The test class with Q_OBJECT is declared in a .cpp file, so the output of moc has to be included
// at the end, once the class is complete.
QUILLON_TEST_MAIN(TestAssistant)
#include "tst_assistant.moc"
