#include "ui/aipanel.h"

#include "testenvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>

namespace {

const QString InlineCodeStyle = QStringLiteral(
    "<code style='background: #2d2d2d; color: #f92672; padding: 2px 6px; border-radius: 3px; "
    "font-family: monospace;'>");
const QString CodeBlockStyle = QStringLiteral(
    "<pre style='background: #2d2d2d; color: #f8f8f2; padding: 10px; border-radius: 5px; "
    "overflow-x: auto;'><code>");

QTextEdit *view(AIPanel &panel)
{
    return panel.findChild<QTextEdit *>(QStringLiteral("textView"));
}

QPushButton *copyButton(AIPanel &panel)
{
    return panel.findChild<QPushButton *>(QStringLiteral("copyButton"));
}

QWidget *container(AIPanel &panel)
{
    return panel.findChild<QWidget *>(QStringLiteral("suggestionsContainer"));
}

QTimer *loadingTimer(AIPanel &panel)
{
    return panel.findChild<QTimer *>();
}

// The command buttons in layout order (the first item is the label).
QList<QPushButton *> commandButtons(AIPanel &panel)
{
    QList<QPushButton *> buttons;
    QLayout *layout = container(panel)->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *button = qobject_cast<QPushButton *>(layout->itemAt(i)->widget()))
            buttons.append(button);
    }
    return buttons;
}

QStringList buttonTexts(AIPanel &panel)
{
    QStringList texts;
    for (QPushButton *button : commandButtons(panel))
        texts.append(button->text());
    return texts;
}

void tick(AIPanel &panel)
{
    QVERIFY(QMetaObject::invokeMethod(loadingTimer(panel), "timeout"));
}

// The dots after "AI is thinking", or -1 when the notice is not shown.
int thinkingDots(AIPanel &panel)
{
    static const QRegularExpression notice(QStringLiteral("AI is thinking(\\.*)"));
    const auto match = notice.match(view(panel)->toPlainText());
    return match.hasMatch() ? match.capturedLength(1) : -1;
}

} // namespace

class TestAIPanel : public QObject
{
    Q_OBJECT

private slots:
    void startsIdle();
    void commandsFromAnswer_data();
    void commandsFromAnswer();
    void buttonsShowTheCommands();
    void ampersandIsShownNotAMnemonic();
    void refusesUnsafeDirectSuggestion_data();
    void refusesUnsafeDirectSuggestion();
    void newAnswerOrErrorReplacesButtons();
    void clickRaisesTheCommand();
    void formatting_data();
    void formatting();
    void errorAndAnswerAreShownLiterally();
    void lineBreaksInCodeBlocks();
    void loadingAnimation();
    void loadingRunsOnItsOwnTimer();
    void copyButtonState();
    void clearReturnsToIdle();
    void theme_data();
    void theme();
    void copyToClipboard();
    void longTextsAreShortened_data();
    void longTextsAreShortened();
    void hugeAnswerOffersOnlyShownCommands();
};

void TestAIPanel::startsIdle()
{
    AIPanel panel;
    auto *header = panel.findChild<QLabel *>();
    QVERIFY(header);
    QCOMPARE(header->text(), QStringLiteral("🤖 AI Assistant"));
    QCOMPARE(header->font().pointSize(), 12);
    QCOMPARE(header->font().weight(), 75);

    auto *quickFixes = container(panel)->findChild<QLabel *>();
    QCOMPARE(quickFixes->text(), QStringLiteral("💡 Quick Fixes:"));
    QCOMPARE(quickFixes->styleSheet(), QStringLiteral("font-weight: bold; color: #4CAF50;"));
    QCOMPARE(container(panel)->layout()->contentsMargins(), QMargins(5, 5, 5, 5));
    QVERIFY(container(panel)->isHidden());

    QVERIFY(view(panel)->isReadOnly());
    QCOMPARE(view(panel)->placeholderText(),
             QStringLiteral("Monitoring terminal for errors...\n\nWhen an error is detected, AI "
                            "analysis will appear here."));
    QCOMPARE(copyButton(panel)->text(), QStringLiteral("📋 Copy Fix"));
    QVERIFY(!copyButton(panel)->isEnabled());
    QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("clearButton"))->text(),
             QStringLiteral("Clear"));
}

void TestAIPanel::commandsFromAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("commands");

    const auto s = [](const char16_t *text) {
        return QString::fromUtf16(text);
    };

    QTest::newRow("commands among other code")
        << QStringLiteral("Run `npm install`, check with `ls -la`, then `pip3 install requests`.")
        << QStringList{"npm install", "pip3 install requests"};
    QTest::newRow("first three of five")
        << QStringLiteral("`git status` `npm test` `make` `cargo build` `go test ./...`")
        << QStringList{"git status", "npm test", "make"};
    QTest::newRow("skipped ones do not count")
        << QStringLiteral("`ls` `npx a` `git a` `gitk` `git b` `git c` `git d`")
        << QStringList{"git a", "git b", "git c"};
    QTest::newRow("word alone") << QStringLiteral("`go`") << QStringList{"go"};
    QTest::newRow("word as prefix") << QStringLiteral("`gofmt -w .`") << QStringList{};
    QTest::newRow("sudo") << QStringLiteral("`sudo apt-get install foo`")
                          << QStringList{"sudo apt-get install foo"};
    QTest::newRow("trimmed") << QStringLiteral("`  npm install express \r`")
                             << QStringList{"npm install express"};
    QTest::newRow("fence with language")
        << QStringLiteral("```bash\nnpm install\n```") << QStringList{};
    QTest::newRow("fence without language")
        << QStringLiteral("```\nnpm install express\n```") << QStringList{"npm install express"};
    QTest::newRow("npx") << QStringLiteral("`npx create-app`") << QStringList{};
    QTest::newRow("case-sensitive") << QStringLiteral("`Npm install`") << QStringList{};
    QTest::newRow("gitk") << QStringLiteral("`gitk`") << QStringList{};
    QTest::newRow("duplicates kept")
        << QStringLiteral("`npm test`, again: `npm test`") << QStringList{"npm test", "npm test"};
    QTest::newRow("emoji pair is fine")
        << s(u"`git commit -m \"🎉 done\"`") << QStringList{s(u"git commit -m \"🎉 done\"")};
    QTest::newRow("no inline code") << QStringLiteral("Nothing to run.") << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{};

    // Text that would not look on the button like what the shell gets.
    QTest::newRow("ESC") << s(u"`npm i\x1b[8m; rm -rf ~` `git status`")
                         << QStringList{"git status"};
    QTest::newRow("CR") << s(u"`npm install\rrm -rf ~`") << QStringList{};
    QTest::newRow("C1 CSI") << s(u"`npm install\x9b"
                                 u"2K`")
                            << QStringList{};
    QTest::newRow("C1 NEL") << s(u"`npm install\x85rm -rf ~`") << QStringList{};
    QTest::newRow("DEL") << s(u"`git st\x7f"
                              u"atus`")
                         << QStringList{};
    QTest::newRow("NUL") << QString::fromUtf16(u"`git status\0x`", 14) << QStringList{};
    // TAB and line feed are shown as they are, so they may stay.
    QTest::newRow("TAB") << s(u"`git commit\t-a`") << QStringList{"git commit\t-a"};
    QTest::newRow("line feed") << s(u"`npm install\nnpm test`")
                               << QStringList{"npm install\nnpm test"};
    QTest::newRow("multi-line fence")
        << s(u"```\nnpm install\nnpm test\n```") << QStringList{"npm install\nnpm test"};
    QTest::newRow("RLO") << s(u"`rm -f \u202Etxt.log`") << QStringList{};
    QTest::newRow("isolate") << s(u"`cd \u2066foo\u2069`") << QStringList{};
    QTest::newRow("zero width") << s(u"`git status\u200B`") << QStringList{};
    QTest::newRow("tag character") << s(u"`git status\U000E0041`") << QStringList{};
    QTest::newRow("line separator") << s(u"`git status\u2028rm x`") << QStringList{};
    // Qt's regular expressions find nothing in text with half a surrogate pair.
    QTest::newRow("lone surrogate") << s(u"`git status \xD800 x`") << QStringList{};
}

void TestAIPanel::commandsFromAnswer()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, commands);

    QCOMPARE(AIPanel::extractCommands(answer), commands);

    AIPanel panel;
    panel.showAnalysis(answer);
    QStringList expected;
    for (const QString &command : qAsConst(commands))
        expected.append(QStringLiteral("▶ ") + command);
    QCOMPARE(buttonTexts(panel), expected);
    QCOMPARE(container(panel)->isHidden(), commands.isEmpty());
}

void TestAIPanel::buttonsShowTheCommands()
{
    AIPanel panel;
    panel.showAnalysis(QStringLiteral("Run `npm install`, `ls -la`, `pip3 install requests`."));
    const auto buttons = commandButtons(panel);
    QCOMPARE(buttons.size(), 2);
    for (QPushButton *button : buttons) {
        QCOMPARE(button->toolTip(), QStringLiteral("Click to run this command"));
        QCOMPARE(button->styleSheet(),
                 QStringLiteral("QPushButton {   text-align: left;   padding: 8px 12px;   "
                                "background-color: #4CAF50;   color: white;   border: none;   "
                                "border-radius: 4px;   font-family: monospace;}"
                                "QPushButton:hover {   background-color: #45a049;}"
                                "QPushButton:pressed {   background-color: #3d8b40;}"));
    }
    QVERIFY(!container(panel)->isHidden());

    // A direct suggestion goes below the others.
    panel.showCommandSuggestion(QStringLiteral("make"), QStringLiteral("Build"));
    QCOMPARE(buttonTexts(panel),
             (QStringList{"▶ npm install", "▶ pip3 install requests", "▶ make"}));
    QCOMPARE(commandButtons(panel).last()->toolTip(), QStringLiteral("Build"));
}

void TestAIPanel::ampersandIsShownNotAMnemonic()
{
    AIPanel panel;
    QSignalSpy spy(&panel, &AIPanel::commandSelected);
    panel.showAnalysis(QStringLiteral("`make &echo done`"));
    const auto buttons = commandButtons(panel);
    QCOMPARE(buttons.size(), 1);
    // "&&" draws as one "&"; no Alt+E shortcut may click the button.
    QCOMPARE(buttons.first()->text(), QStringLiteral("▶ make &&echo done"));
    QVERIFY(buttons.first()->shortcut().isEmpty());
    buttons.first()->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("make &echo done"));
}

void TestAIPanel::refusesUnsafeDirectSuggestion_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("offered");

    const auto s = [](const char16_t *text) {
        return QString::fromUtf16(text);
    };
    QTest::newRow("plain") << s(u"git status") << true;
    QTest::newRow("emoji pair") << s(u"git commit -m \"🎉\"") << true;
    QTest::newRow("ESC") << s(u"ls\x1b[2J") << false;
    QTest::newRow("line feed") << s(u"ls\nls -la") << true;
    QTest::newRow("carriage return") << s(u"ls\rrm -rf ~") << false;
    QTest::newRow("RLO") << s(u"rm -f \u202Etxt.log") << false;
    QTest::newRow("lone high surrogate") << s(u"git status \xD800") << false;
    QTest::newRow("lone low surrogate") << s(u"git status \xDC00") << false;
}

// The button made directly must show what it raises, too.
void TestAIPanel::refusesUnsafeDirectSuggestion()
{
    QFETCH(QString, command);
    QFETCH(bool, offered);

    AIPanel panel;
    if (!offered)
        QTest::ignoreMessage(QtWarningMsg, "AIPanel: a command with control or invisible "
                                           "characters was not offered");
    panel.showCommandSuggestion(command, QStringLiteral("x"));
    QCOMPARE(commandButtons(panel).size(), offered ? 1 : 0);
    QCOMPARE(container(panel)->isHidden(), !offered);
}

void TestAIPanel::newAnswerOrErrorReplacesButtons()
{
    AIPanel panel;
    panel.showAnalysis(QStringLiteral("`npm install` `npm test`"));
    QPointer<QPushButton> old = commandButtons(panel).first();
    panel.showAnalysis(QStringLiteral("`make`"));
    QCOMPARE(buttonTexts(panel), QStringList{"▶ make"});
    QVERIFY(old && old->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!old);

    panel.showError(QStringLiteral("boom"));
    QVERIFY(commandButtons(panel).isEmpty());
    QVERIFY(container(panel)->isHidden());
}

void TestAIPanel::clickRaisesTheCommand()
{
    AIPanel panel;
    panel.show();
    QSignalSpy spy(&panel, &AIPanel::commandSelected);
    panel.showAnalysis(QStringLiteral("Try ` git pull --rebase ` or `npm ci`."));
    const auto buttons = commandButtons(panel);
    QCOMPARE(buttons.size(), 2);
    QTest::mouseClick(buttons.at(1), Qt::LeftButton);
    QTest::mouseClick(buttons.at(0), Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("npm ci"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("git pull --rebase"));
}

void TestAIPanel::formatting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");

    QTest::newRow("escaped") << QStringLiteral("a < b && \"c\" > d")
                             << QStringLiteral("a &lt; b &amp;&amp; &quot;c&quot; &gt; d");
    QTest::newRow("line feeds") << QStringLiteral("one\ntwo\n") << QStringLiteral("one<br>two<br>");
    QTest::newRow("inline code") << QStringLiteral("Run `ls <dir>` now")
                                 << QStringLiteral("Run ") + InlineCodeStyle
                                        + QStringLiteral("ls &lt;dir&gt;</code> now");
    QTest::newRow("fence without language")
        << QStringLiteral("```\nmake\nmake install\n```")
        << CodeBlockStyle + QStringLiteral("<br>make<br>make install<br></code></pre>");
    QTest::newRow("fence with language")
        << QStringLiteral("```bash\nnpm i\n```")
        << CodeBlockStyle + QStringLiteral("bash<br>npm i<br></code></pre>");
    QTest::newRow("backslash-one in text stays")
        << QStringLiteral("`a\\1b`") << InlineCodeStyle + QStringLiteral("a\\1b</code>");
    QTest::newRow("empty") << QString() << QString();
}

void TestAIPanel::formatting()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(AIPanel::formatAnalysisAsHtml(text), html);
}

void TestAIPanel::errorAndAnswerAreShownLiterally()
{
    AIPanel panel;
    panel.showError(QStringLiteral("x <b>y</b> & \"z\" %2"));
    QString shown = view(panel)->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("x <b>y</b> & \"z\" %2")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("\u26A0\uFE0F Error Detected")));
    QVERIFY(shown.contains(QStringLiteral("\u23F3 Analyzing with AI...")));

    panel.showAnalysis(QStringLiteral("Use <T> & `a<b`"));
    shown = view(panel)->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("Use <T> & a<b")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("\u2728 AI Analysis")));

    panel.showAnalysis(QString());
    QCOMPARE(view(panel)->toPlainText().trimmed(), QStringLiteral("\u2728 AI Analysis"));
    QVERIFY(commandButtons(panel).isEmpty());
}

void TestAIPanel::lineBreaksInCodeBlocks()
{
    AIPanel panel;
    panel.showAnalysis(QStringLiteral("Fix:\nthen\n```\nmake\nmake install\n```"));
    const QString shown = view(panel)->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("Fix:\nthen\n")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("make\nmake install")), qPrintable(shown));
}

void TestAIPanel::loadingAnimation()
{
    AIPanel panel;
    panel.showError(QStringLiteral("boom"));
    panel.showLoading();
    QTimer *timer = loadingTimer(panel);
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(timer->interval(), 300);
    // Until the first tick the error stays.
    QVERIFY(view(panel)->toPlainText().contains(QStringLiteral("boom")));
    QCOMPARE(thinkingDots(panel), -1);

    for (int dots : {1, 2, 3, 0, 1, 2}) {
        tick(panel);
        QCOMPARE(thinkingDots(panel), dots);
    }
    QVERIFY(view(panel)->toPlainText().contains(QStringLiteral("Analyzing your error...")));

    // Starting again begins at one dot.
    panel.showLoading();
    tick(panel);
    QCOMPARE(thinkingDots(panel), 1);

    panel.showAnalysis(QStringLiteral("done"));
    QVERIFY(!timer->isActive());
    panel.showLoading();
    panel.showError(QStringLiteral("again"));
    QVERIFY(!timer->isActive());
    panel.showLoading();
    panel.clear();
    QVERIFY(!timer->isActive());
}

void TestAIPanel::loadingRunsOnItsOwnTimer()
{
    AIPanel panel;
    panel.showError(QStringLiteral("boom"));
    panel.showLoading();
    QTRY_VERIFY_WITH_TIMEOUT(thinkingDots(panel) >= 0, 10000);
}

void TestAIPanel::copyButtonState()
{
    AIPanel panel;
    QVERIFY(!copyButton(panel)->isEnabled());
    panel.showError(QStringLiteral("boom"));
    QVERIFY(!copyButton(panel)->isEnabled());
    panel.showLoading();
    panel.showAnalysis(QStringLiteral("answer"));
    QVERIFY(copyButton(panel)->isEnabled());
    panel.showError(QStringLiteral("next")); // keeps its state
    QVERIFY(copyButton(panel)->isEnabled());
    panel.showLoading();
    QVERIFY(!copyButton(panel)->isEnabled());
}

void TestAIPanel::clearReturnsToIdle()
{
    AIPanel panel;
    panel.showAnalysis(QStringLiteral("`npm install`"));
    QVERIFY(!container(panel)->isHidden());

    panel.findChild<QPushButton *>(QStringLiteral("clearButton"))->click();
    QVERIFY(container(panel)->isHidden());
    QVERIFY(commandButtons(panel).isEmpty());
    QVERIFY(view(panel)->toPlainText().isEmpty());
    QVERIFY(view(panel)->placeholderText().startsWith(QStringLiteral("Monitoring terminal")));
    QVERIFY(!copyButton(panel)->isEnabled());
}

void TestAIPanel::theme_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << QStringLiteral("dark") << true;
    QTest::newRow("Dark") << QStringLiteral("Dark") << false;
    QTest::newRow("light") << QStringLiteral("light") << false;
    QTest::newRow("padded") << QStringLiteral(" dark") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestAIPanel::theme()
{
    QFETCH(QString, theme);
    QFETCH(bool, dark);
    AIPanel panel;
    panel.updateTheme(theme);
    QCOMPARE(view(panel)->styleSheet(),
             dark ? QStringLiteral("QTextEdit { background-color: #1e1e1e; color: #ffffff; }")
                  : QStringLiteral("QTextEdit { background-color: #ffffff; color: #000000; }"));
}

void TestAIPanel::copyToClipboard()
{
    AIPanel panel;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"), QClipboard::Clipboard);
    panel.showAnalysis(QStringLiteral("Run `npm install <pkg>`\nthen retry."));
    copyButton(panel)->click();
    const QString copied = clipboard->text(QClipboard::Clipboard);
    QCOMPARE(copied, view(panel)->toPlainText());
    QVERIFY2(copied.contains(QStringLiteral("Run npm install <pkg>\nthen retry.")),
             qPrintable(copied));

    panel.showError(QStringLiteral("other"));
    panel.copyToClipboard();
    QVERIFY(clipboard->text(QClipboard::Clipboard).contains(QStringLiteral("other")));
}

void TestAIPanel::longTextsAreShortened_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const int max = AIPanel::MaxShownCharacters;
    const QString full(max, QLatin1Char('a'));
    QTest::newRow("at the limit, kept whole") << full << full;
    QTest::newRow("one more, shortened")
        << full + QStringLiteral("b")
        << full + QStringLiteral("\n\n[… 1 more characters not shown]");
    // A character outside the BMP across the cut is left out whole.
    const QString pair = QString(max - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600tail");
    QTest::newRow("no half surrogate pair")
        << pair
        << QString(max - 1, QLatin1Char('a'))
               + QStringLiteral("\n\n[… 6 more characters not shown]");
}

void TestAIPanel::longTextsAreShortened()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(AIPanel::shownText(text), shown);

    AIPanel panel;
    panel.showAnalysis(text);
    QVERIFY(view(panel)->toPlainText().contains(shown));
    panel.showError(text);
    QVERIFY(view(panel)->toPlainText().contains(shown));
}

void TestAIPanel::hugeAnswerOffersOnlyShownCommands()
{
    // A command past what the view shows gets no button: the user could not
    // read where it came from.
    QString answer = QStringLiteral("Run `npm ci` first.\n");
    answer += QString(AIPanel::MaxShownCharacters, QLatin1Char('x'));
    answer += QStringLiteral("\nThen `make install`.");
    AIPanel panel;
    panel.showAnalysis(answer);
    QCOMPARE(buttonTexts(panel), QStringList{"▶ npm ci"});
    QVERIFY(view(panel)->toPlainText().endsWith(QStringLiteral("more characters not shown]")));
    QVERIFY(copyButton(panel)->isEnabled());
}

QUILLON_TEST_MAIN(TestAIPanel)

#include "tst_aipanel.moc"
