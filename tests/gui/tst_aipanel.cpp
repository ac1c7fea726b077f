/*
 * Shows an AIPanel in a real window and checks the cards it draws for the errors in an
 * AnalysisModel. A FakeService plays the AI: with automatic analysis on, addError() makes a card
 * and hands the service a prompt, then answer(), progress() or fail() supplies the outcome and the
 * panel redraws. Widgets are found by card id and object name, and only visible ones count. A
 * change of state can replace the widgets inside a card, so the tests look them up again after
 * each step. The focus tests depend on the window being active, which init() waits for.
 */
#include "ui/aipanel.h"

#include "assist/analysismodel.h"
#include "core/settingsmanager.h"
#include "fakeservice.h"
#include "modalwatcher.h"
#include "testenvironment.h"
#include "ui/answerview.h"
#include "ui/commandbutton.h"
#include "ui/errorcardwidget.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>

// The panel as a view of the assistant's cards: what a card shows in each of
// its states, how answers read, and which buttons they give. It sits in a
// window beside a line edit that stands for the terminal, which takes the
// keyboard back whenever the panel asks.
class TestAIPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsIdle();
    void rendering_data();
    void rendering();
    void listsHoldCodeBlocks();
    void growingAnswerKeepsItsBlocks();
    void reasoningOpensOnClick();
    void linksShowTheirAddress();
    void webAddresses_data();
    void webAddresses();
    void errorStaysWhileThinkingAndAfter();
    void repeatRedrawsOnlyTheHeader();
    void failureIsShownAsFailureWithRetry();
    void olderCardsFoldAndOpen();
    void longErrorShowsMoreOnRequest();
    void commandClickRaisesExactlyTheCommand();
    void longCommandIsElidedAndNeverWidens();
    void tipsShowCommandsAsText();
    void riskyCommandsAreMarked();
    void buttonsShowOnlyWhatTheShellGets();
    void whatWasSentShowsThePrompt();
    void copyTakesTheAnswer();
    void clearEmptiesTheList();
    void clearCanBeUndone();
    void foldedCardsOfALoopCanBeToldApart();
    void commandsInHeadersAreCode();
    void longCommandKeepsTheErrorInView();
    void statusZeroWithAnErrorIsSaidInWords();
    void reusedAnswerOfJustNow();
    void clicksLeaveTheKeyboardInThePane_data();
    void clicksLeaveTheKeyboardInThePane();
    void selectionInAnAnswerCanBeCopied_data();
    void selectionInAnAnswerCanBeCopied();
    void redrawnCardGivesTheKeyboardBack();
    void contrast_data();
    void contrast();
    void themeRestylesCards();
    void streamedAnswerGrowsInPlace();
    void stopKeepsTheStreamedText();
    void failureFollowsTheStreamedText();
    void cutOffAnswerSaysSo();
    void growingCardKeepsTheScrollPosition();

private:
    ErrorCardWidget *cardWidget(int id) const;
    QList<CommandButton *> buttons(int id,
                                   const QString &name = QStringLiteral("commandButton")) const;
    int answeredCard(const QString &answer, const QString &error = QStringLiteral("boom"));

    // Types into the window as the keyboard does: to whatever has focus.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // The three are freed in cleanup() in the reverse of this order: the window first, then the
    // model that its panel shows, then the service that the model asks.
    std::unique_ptr<FakeService> service;
    std::unique_ptr<AnalysisModel> model;
    std::unique_ptr<QWidget> host;
    // Both belong to the host window as its children and die with it.
    QLineEdit *pane = nullptr;
    AIPanel *panel = nullptr;
};

void TestAIPanel::init()
{
    // The settings are one object for the whole run, and some tests switch this off, so it is set
    // again before each test.
    SettingsManager::instance()->setAutoAnalyze(true);
    service = std::make_unique<FakeService>();
    model = std::make_unique<AnalysisModel>();
    model->setService(service.get());
    host = std::make_unique<QWidget>();
    auto *layout = new QHBoxLayout(host.get());
    pane = new QLineEdit(host.get());
    pane->setObjectName(QStringLiteral("pane"));
    // With both widths fixed, where text is wrapped or elided does not depend on how the layout
    // shares out the window.
    pane->setFixedWidth(150);
    layout->addWidget(pane);
    panel = new AIPanel(host.get());
    panel->setModel(model.get());
    panel->setFixedWidth(420);
    layout->addWidget(panel);
    // The panel only asks for the focus to be given back; the owner of the window has to do it.
    // This connection plays that part, and without it the keyboard would stay in the panel.
    connect(panel, &AIPanel::focusReturnRequested, pane, [this] { pane->setFocus(); });
    host->resize(600, 700);
    host->show();
    // A widget has the application's focus only in an active window, so setFocus() comes after
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(host.get()));
    pane->setFocus();
}

void TestAIPanel::cleanup()
{
    host.reset();
    panel = nullptr;
    pane = nullptr;
    model.reset();
    service.reset();
}

void TestAIPanel::type(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // The key is sent to the window and not to a chosen widget, so it shows where the focus really
    // is. The window handle exists only because init() has shown the host.
    QTest::keyClick(host->windowHandle(), key, modifiers);
}

// Returns null if no visible card widget has this id. The pointer is good only until the card is
// removed, so it is better looked up again than kept across a change of the model.
ErrorCardWidget *TestAIPanel::cardWidget(int id) const
{
    const auto cards = panel->findChildren<ErrorCardWidget *>();
    for (ErrorCardWidget *card : cards) {
        if (card->cardId() == id && card->isVisible())
            return card;
    }
    return nullptr;
}

// The order is that of findChildren(), which follows the tree of objects; rendering() relies on it
// being the order of the commands in the answer. A missing card gives an empty list, just as a
// card without buttons does.
QList<CommandButton *> TestAIPanel::buttons(int id, const QString &name) const
{
    QList<CommandButton *> found;
    if (ErrorCardWidget *card = cardWidget(id)) {
        const auto all = card->findChildren<CommandButton *>(name);
        for (CommandButton *b : all) {
            if (b->isVisible())
                found << b;
        }
    }
    return found;
}

// Needs automatic analysis on, since answer() replies to the request that addError() has just
// started. The directory is the same each time, so that a later report with the same text can
// match this one, as in reusedAnswerOfJustNow().
int TestAIPanel::answeredCard(const QString &answer, const QString &error)
{
    AnalysisModel::Report report;
    report.errorText = error;
    report.directory = QStringLiteral("/srv");
    const int id = model->addError(report);
    service->answer(answer);
    return id;
}

// Gives the first visible child with this name, or null. Hidden ones are skipped, so a null result
// also proves that a control is not on display. The parent itself must not be null.
template<typename T> T *visibleChild(QWidget *parent, const QString &name)
{
    const auto all = parent->findChildren<T *>(name);
    for (T *child : all) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

void TestAIPanel::startsIdle()
{
    auto *header = panel->findChild<QLabel *>(QStringLiteral("panelHeader"));
    QCOMPARE(header->text(), QStringLiteral("🤖 AI Assistant"));
    QCOMPARE(header->font().pointSize(), 12);
    QCOMPARE(header->font().weight(), int(QFont::Bold));
    QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("clearButton"))->text(),
             QStringLiteral("Clear"));
    auto *placeholder = panel->findChild<QLabel *>(QStringLiteral("placeholderLabel"));
    QVERIFY(placeholder->isVisible());
    QCOMPARE(placeholder->text(),
             QStringLiteral("Monitoring terminal for errors...\n\nWhen an error is detected, AI "
                            "analysis will appear here."));
    QVERIFY(panel->findChildren<ErrorCardWidget *>().isEmpty());
}

void TestAIPanel::rendering_data()
{
    QTest::addColumn<QString>("answer");
    // The button list must match exactly, in order and number. The two columns after it hold
    // pieces of the plain text that must, or must not, occur somewhere in it.
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("notShown");

    QTest::newRow("heading, emphasis and a list")
        << QStringLiteral("## Why\n\nThe **module** is *missing*.\n\n- one\n- two\n")
        << QStringList{} << QStringList{"Why", "The module is missing.", "one", "two"}
        << QStringList{"##", "**", "*missing*", "- one"};
    // The word bash occurs only after the fence, so its absence from the text proves that the
    // language word was dropped.
    QTest::newRow("fenced bash block without its language word")
        << QStringLiteral("Install it:\n\n```bash\nnpm install express\n```\n")
        << QStringList{"npm install express"} << QStringList{"npm install express"}
        << QStringList{"```", "bash"};
    // The prompt sign stays in the text as the answer wrote it, but the button holds the command
    // without it.
    QTest::newRow("console block with prompts")
        << QStringLiteral("```console\n$ git init\n```") << QStringList{"git init"}
        << QStringList{"$ git init"} << QStringList{"console"};
    QTest::newRow("inline code shows without backticks")
        << QStringLiteral("Run `make` now.") << QStringList{"make"} << QStringList{"Run make now."}
        << QStringList{"`"};
    QTest::newRow("raw HTML is text")
        << QStringLiteral("Use <b>bold</b> and <img src=x onerror=y>.") << QStringList{}
        << QStringList{"<b>bold</b>", "<img src=x onerror=y>"} << QStringList{};
    QTest::newRow("block quote and table")
        << QStringLiteral("> careful\n\n| a | b |\n|---|---|\n| 1 | 2 |\n") << QStringList{}
        << QStringList{"careful", "a", "b", "1", "2"} << QStringList{"|---|", "> careful"};
    // The picture is replaced by its address in brackets, so nothing is loaded to show it.
    QTest::newRow("image shows as its address")
        << QStringLiteral("![secret](/etc/passwd)") << QStringList{}
        << QStringList{"[image: /etc/passwd]"} << QStringList{};
    // The first three commands get buttons, in the order of the text; the other two get none.
    QTest::newRow("five commands give three buttons")
        << QStringLiteral("`git status` `npm test` `make` `cargo build` `go vet`")
        << QStringList{"git status", "npm test", "make"} << QStringList{} << QStringList{};
    QTest::newRow("a python block gives none")
        << QStringLiteral("```python\nimport os\n```") << QStringList{} << QStringList{"import os"}
        << QStringList{"python"};
    // The block is indented by three spaces and so belongs to step 1. Commands from fenced blocks
    // and from inline code share one list, ordered by where they stand.
    QTest::newRow("steps holding a bash block")
        << QStringLiteral("1. Install:\n   ```bash\n   npm install\n   ```\n2. Start it with "
                          "`npm start`.\n")
        << QStringList{"npm install", "npm start"}
        << QStringList{"Install:", "npm install", "Start it with npm start."}
        << QStringList{"```", "bash"};
    // What stands between the think tags is not in the text until it is opened, and the command in
    // it never becomes a button.
    QTest::newRow("reasoning is folded and gives no button")
        << QStringLiteral("<think>\nMaybe `git reset --hard`?\n</think>\n\nRun `make`.")
        << QStringList{"make"} << QStringList{"Reasoning", "Run make."}
        << QStringList{"git reset", "think>"};
    // Four spaces make a code block without a fence. It is drawn as code without its indent, but
    // gives no button.
    QTest::newRow("indented block shows as code")
        << QStringLiteral("Run:\n\n    make check\n") << QStringList{}
        << QStringList{"Run:", "make check"} << QStringList{"    make"};
    // Known entities and the numeric &#x41; are decoded, an escaped star stays a plain star, and
    // the unknown &bogus; is left as written.
    QTest::newRow("entities and escapes")
        << QStringLiteral("a &amp; b &lt;c&gt; \\*d\\* &#x41; &bogus;") << QStringList{}
        << QStringList{"a & b <c> *d* A &bogus;"} << QStringList{"&amp;"};
}

// The commonest answer: numbered steps, each with a fenced block inside.
// The step after a block is list text again, not code, and nothing in the
// card scrolls sideways for prose.
void TestAIPanel::listsHoldCodeBlocks()
{
    // The fence is indented by the width of "1. ", which puts it inside the first step. The nested
    // item is indented in the same way under the second.
    const QString answer = QStringLiteral(
        "1. Install the package:\n"
        "   ```bash\n"
        "   pip install requests\n"
        "   ```\n"
        "2. Start the server again, which this time finds every module it imports and "
        "listens on the port you gave it.\n"
        "   - nested item\n"
        "\n"
        "| Option | Meaning |\n"
        "|--------|---------|\n"
        "| `-v` | verbose |\n");
    // Rendered into a bare document first, where lists, frames and formats can be inspected; the
    // end of the test draws the same answer in a card.
    QTextDocument document;
    AnswerView::renderMarkdown(&document, answer, true);
    // Finds a block by how it begins. A list marker is not part of a block's text in Qt, so the
    // steps are looked up without their numbers. An invalid block means there was no match.
    auto blockWith = [&](const QString &text) {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            if (block.text().startsWith(text))
                return block;
        }
        return QTextBlock();
    };
    const QTextBlock first = blockWith(QStringLiteral("Install the package:"));
    const QTextBlock code = blockWith(QStringLiteral("pip install requests"));
    const QTextBlock second = blockWith(QStringLiteral("Start the server again"));
    const QTextBlock nested = blockWith(QStringLiteral("nested item"));
    QVERIFY(first.isValid() && code.isValid() && second.isValid() && nested.isValid());

    // The code sits in its own frame, fixed-pitch, ending with its last line.
    QTextFrame *codeFrame = document.frameAt(code.position());
    QVERIFY(codeFrame != document.rootFrame());
    QVERIFY(code.blockFormat().hasProperty(QTextFormat::BlockCodeFence));
    QVERIFY(code.charFormat().fontFixedPitch());
    // If the frame ended in an empty block, the code would be drawn with a blank line under it.
    QCOMPARE(document.findBlock(codeFrame->lastPosition()).text(),
             QStringLiteral("pip install requests"));

    // The next step is the same list's second item, in the text's own font.
    QVERIFY(first.textList());
    // Being in the same list is what makes the numbering go on after the code block. itemNumber()
    // counts from 0, so 1 is the second step.
    QCOMPARE(second.textList(), first.textList());
    QCOMPARE(second.textList()->itemNumber(second), 1);
    QCOMPARE(document.frameAt(second.position()), document.rootFrame());
    QVERIFY(!second.blockFormat().hasProperty(QTextFormat::BlockCodeFence));
    // Lines that may not break would make the prose as wide as its longest sentence and bring up
    // the sideways scroll bar checked at the end.
    QVERIFY(!second.blockFormat().nonBreakableLines());
    // A block can mix formats, so each fragment is looked at; a single one left in the fixed-pitch
    // font would show.
    for (auto it = second.begin(); !it.atEnd(); ++it)
        QVERIFY(!it.fragment().charFormat().fontFixedPitch());
    QVERIFY(nested.textList());
    QVERIFY(nested.textList()->format().indent() > first.textList()->format().indent());

    // The table keeps room inside its cells and around itself.
    QTextTable *table = nullptr;
    // Code blocks are child frames too, so the table is the first frame for which the cast
    // succeeds.
    for (QTextFrame *frame : document.rootFrame()->childFrames())
        table = table ? table : qobject_cast<QTextTable *>(frame);
    QVERIFY(table);
    // The heading and one line of values; the line of dashes between them is not a row.
    QCOMPARE(table->rows(), 2);
    QVERIFY(table->format().cellPadding() >= 3);
    QVERIFY(table->format().topMargin() > 0 && table->format().bottomMargin() > 0);

    const int id = answeredCard(answer);
    auto *view = visibleChild<AnswerView>(cardWidget(id), QStringLiteral("answerView"));
    QVERIFY(view);
    // Before the layout has given the view its width, a missing scroll bar would prove nothing.
    QTRY_VERIFY(view->width() > 100);
    QVERIFY(!view->horizontalScrollBar()->isVisible());
}

// A streamed answer is rendered again as it grows: what it showed keeps its
// blocks, and the card never shrinks on the way.
void TestAIPanel::growingAnswerKeepsItsBlocks()
{
    const QString answer = QStringLiteral(
        "The module is missing.\n\n1. Install it:\n   ```bash\n   pip install requests\n   ```\n"
        "2. Run the script again.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nThat is all.\n");
    AnswerView view;
    view.resize(360, 100);
    view.show();
    QStringList before;
    int height = 0;
    // The first cut of 24 characters is the opening sentence of 22 and its two line feeds. Steps
    // of seven then cut wherever they fall, so half a fence, half a list item and half a table row
    // are rendered as well.
    for (int cut = 24; cut <= answer.size(); cut += 7) {
        view.showMarkdown(answer.left(cut), true);
        QStringList blocks;
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
            blocks << b.text();
        // All but the last block, which may still be growing.
        for (int i = 0; i + 1 < before.size() && i < blocks.size(); ++i) {
            // Only text that was directly followed by more text counts as settled. A block that is
            // empty or stands before an empty one is passed over, as is the last.
            if (!before.at(i).isEmpty() && !before.at(i + 1).isEmpty())
                QVERIFY2(blocks.at(i) == before.at(i),
                         qPrintable(QStringLiteral("%1: %2").arg(cut).arg(blocks.at(i))));
        }
        // A height that fell and rose again between two pieces would make everything below the
        // answer jump.
        QVERIFY(view.height() >= height);
        height = view.height();
        before = blocks;
    }
}

void TestAIPanel::reasoningOpensOnClick()
{
    const int id = answeredCard(
        QStringLiteral("<think>\nThe user wants the tests to pass.\n</think>\nRun `make test`."));
    auto *view = visibleChild<AnswerView>(cardWidget(id), QStringLiteral("answerView"));
    QVERIFY(view);
    QVERIFY(!view->toPlainText().contains(QStringLiteral("tests to pass")));
    // One button before the fold is opened and one after it: opening redraws the answer but must
    // not add its buttons a second time.
    QCOMPARE(buttons(id).size(), 1);
    // The first line is the fold.
    QTextCursor fold(view->document());
    // Position 2 lies in the first line. Its cursor rectangle is in the coordinates of the
    // viewport, which is why the click goes there and not to the view.
    fold.setPosition(2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(fold).center());
    QTRY_VERIFY(view->toPlainText().contains(QStringLiteral("tests to pass")));
    QVERIFY(view->toPlainText().startsWith(QStringLiteral("▾ Reasoning")));
    QCOMPARE(buttons(id).size(), 1);
}

void TestAIPanel::rendering()
{
    QFETCH(QString, answer);
    // This local hides the method buttons(), which is therefore called through this-> below.
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, notShown);

    const int id = answeredCard(answer);
    ErrorCardWidget *card = cardWidget(id);
    QVERIFY(card);
    auto *view = visibleChild<AnswerView>(card, QStringLiteral("answerView"));
    QVERIFY(view);
    const QString text = view->toPlainText();
    for (const QString &piece : qAsConst(shown))
        QVERIFY2(text.contains(piece), qPrintable(piece + QStringLiteral(" in: ") + text));
    for (const QString &piece : qAsConst(notShown))
        QVERIFY2(!text.contains(piece), qPrintable(piece + QStringLiteral(" in: ") + text));
    // Nothing from the answer is taken for markup: no bold from "<b>".
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        // A block is drawn fragment by fragment, so a bold word or a picture would show up as a
        // fragment of its own with such a format.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(QLatin1String("bold")))
                QVERIFY(it.fragment().charFormat().fontWeight() <= QFont::Normal);
            QVERIFY(!it.fragment().charFormat().isImageFormat());
        }
    }

    QStringList labels;
    // The label holds the whole command, while the text drawn on the button may be elided to fit.
    for (CommandButton *button : this->buttons(id))
        labels << button->label();
    QStringList expected;
    for (const QString &command : qAsConst(buttons))
        expected << QStringLiteral("▶ ") + command;
    QCOMPARE(labels, expected);
}

void TestAIPanel::linksShowTheirAddress()
{
    const int id = answeredCard(QStringLiteral("See [the guide](https://example.com/guide)."));
    auto *view = visibleChild<AnswerView>(cardWidget(id), QStringLiteral("answerView"));
    QVERIFY2(view->toPlainText().contains(QStringLiteral("the guide (https://example.com/guide)")),
             qPrintable(view->toPlainText()));
    // With both switched off the view follows no link by itself, neither inside the document nor
    // to an outside address.
    QVERIFY(!view->openLinks());
    QVERIFY(!view->openExternalLinks());
    // Asks for a local file in the way a document asks for a picture; the invalid result means
    // that nothing was read.
    QVERIFY(
        !view->loadResource(QTextDocument::ImageResource, QUrl("file:///etc/passwd")).isValid());
}

void TestAIPanel::webAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << "https://example.com/x" << true;
    QTest::newRow("http") << "http://example.com" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("ssh") << "ssh://host" << false;
    // An address without a scheme is no web address, because there is nothing it could be relative
    // to.
    QTest::newRow("relative") << "docs/x.html" << false;
}

void TestAIPanel::webAddresses()
{
    QFETCH(QString, url);
    QFETCH(bool, opens);
    QCOMPARE(AnswerView::isWebAddress(QUrl(url)), opens);
}

void TestAIPanel::errorStaysWhileThinkingAndAfter()
{
    AnalysisModel::Report report;
    // The text holds tags, an ampersand, quotes and a %2, so it comes out changed if it is taken
    // for HTML or put through another arg() on its way to the card.
    report.errorText = QStringLiteral("x <b>y</b> & \"z\" %2");
    report.tabCaption = QStringLiteral("Terminal 3");
    const int id = model->addError(report);
    ErrorCardWidget *card = cardWidget(id);
    QVERIFY(card);
    // Looks up the view on each call, because the answer may put a new one in its place.
    auto errorShown = [&] {
        auto *view = visibleChild<AnswerView>(cardWidget(id), QStringLiteral("errorView"));
        return view && view->toPlainText() == report.errorText;
    };
    QVERIFY(errorShown());
    QVERIFY(visibleChild<QPushButton>(card, QStringLiteral("stopButton")));
    auto *thinking = visibleChild<QLabel>(card, QStringLiteral("thinkingLabel"));
    QVERIFY(thinking->text().startsWith(QStringLiteral("🤖 AI is thinking")));
    // The dots move on their own.
    auto *timer = panel->findChild<QTimer *>();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), AIPanel::LoadingIntervalMs);
    const QString before = thinking->text();
    QTRY_VERIFY_WITH_TIMEOUT(thinking->text() != before, 5000);
    auto *header = visibleChild<CommandButton>(card, QStringLiteral("cardHeader"));
    QVERIFY2(header->label().contains(QStringLiteral("Terminal 3")), qPrintable(header->label()));

    service->answer(QStringLiteral("Fine."));
    QVERIFY(errorShown());
    QVERIFY(!visibleChild<QPushButton>(cardWidget(id), QStringLiteral("stopButton")));
    // No card is waiting any more, so the timer must stop and not go on waking an idle panel.
    QVERIFY(!timer->isActive());
    const auto labels = cardWidget(id)->findChildren<QLabel *>();
    bool analysisHeading = false;
    for (QLabel *label : labels)
        analysisHeading = analysisHeading || label->text() == QStringLiteral("\u2728 AI Analysis");
    QVERIFY(analysisHeading);
}

// A loop that prints one error counts it on its card again and again: the
// header says so, the rest of the card (and its answer, maybe long) is not
// laid out anew each time.
void TestAIPanel::repeatRedrawsOnlyTheHeader()
{
    AnalysisModel::Report report;
    report.errorText = QStringLiteral("cat: missing: No such file or directory");
    const int id = model->addError(report);
    // A QPointer turns null when its view is deleted. The comparison below therefore fails if the
    // view was replaced, even by a new one at the same address.
    QPointer<AnswerView> error
        = visibleChild<AnswerView>(cardWidget(id), QStringLiteral("errorView"));
    QVERIFY(error);
    // The same error while the first is still on its card gives the same id back: it is counted,
    // not added.
    QCOMPARE(model->addError(report), id);
    auto *header = visibleChild<CommandButton>(cardWidget(id), QStringLiteral("cardHeader"));
    QVERIFY2(header->label().contains(QStringLiteral("seen 2 times")), qPrintable(header->label()));
    QCOMPARE(visibleChild<AnswerView>(cardWidget(id), QStringLiteral("errorView")), error.data());

    service->answer(QStringLiteral("Fine."));
    QVERIFY(visibleChild<AnswerView>(cardWidget(id), QStringLiteral("answerView")));
    // The answer changes the state of the card, and this time it is built anew. That is the case
    // in which the rebuilding is wanted.
    QVERIFY(visibleChild<AnswerView>(cardWidget(id), QStringLiteral("errorView")) != error.data());
}

void TestAIPanel::failureIsShownAsFailureWithRetry()
{
    AnalysisModel::Report report;
    report.errorText = QStringLiteral("fatal: boom");
    const int id = model->addError(report);
    service->fail(QStringLiteral("Cannot connect to LM Studio. Is it running on localhost:1234?"));
    ErrorCardWidget *card = cardWidget(id);
    QStringList texts;
    for (QLabel *label : card->findChildren<QLabel *>())
        texts << label->text();
    QVERIFY2(texts.contains(QStringLiteral("❌ AI Error")), qPrintable(texts.join('|')));
    // The two headings exclude each other, so a failure cannot be read as an analysis.
    QVERIFY(!texts.contains(QStringLiteral("\u2728 AI Analysis")));
    auto *failure = visibleChild<AnswerView>(card, QStringLiteral("failureView"));
    QVERIFY(failure->toPlainText().contains(QStringLiteral("Cannot connect to LM Studio")));

    auto *retry = visibleChild<QPushButton>(card, QStringLiteral("retryButton"));
    QVERIFY(retry);
    retry->click();
    QCOMPARE(service->prompts.size(), 2);
    // The retry repeats the very same prompt; it is not put together again with different content.
    QCOMPARE(service->prompts.at(0), service->prompts.at(1));
    QCOMPARE(model->card(id)->answer.state, AnalysisModel::State::Analysing);
}

void TestAIPanel::olderCardsFoldAndOpen()
{
    const int first = answeredCard(QStringLiteral("one"), QStringLiteral("error: one"));
    const int second = answeredCard(QStringLiteral("two"), QStringLiteral("error: two"));
    // The newest card is open and the one before it has folded by itself, which a missing answer
    // view shows.
    QVERIFY(visibleChild<AnswerView>(cardWidget(second), QStringLiteral("answerView")));
    QVERIFY(!visibleChild<AnswerView>(cardWidget(first), QStringLiteral("answerView")));
    auto *header = visibleChild<CommandButton>(cardWidget(first), QStringLiteral("cardHeader"));
    QVERIFY(header->label().startsWith(QStringLiteral("▸ ")));
    QTest::mouseClick(header, Qt::LeftButton);
    QTRY_VERIFY(visibleChild<AnswerView>(cardWidget(first), QStringLiteral("answerView")));
    // The header is looked up again because opening may have replaced it. The triangle points
    // right when folded and down when open.
    QVERIFY(visibleChild<CommandButton>(cardWidget(first), QStringLiteral("cardHeader"))
                ->label()
                .startsWith(QStringLiteral("▾ ")));
}

void TestAIPanel::longErrorShowsMoreOnRequest()
{
    QStringList lines;
    for (int i = 1; i <= 12; ++i)
        lines << QStringLiteral("error line %1").arg(i);
    AnalysisModel::Report report;
    report.errorText = lines.join('\n');
    const int id = model->addError(report);
    auto errorText = [&] {
        return visibleChild<AnswerView>(cardWidget(id), QStringLiteral("errorView"))->toPlainText();
    };
    // Six lines are shown at first. The numbers 6, 7 and 12 are not the beginning of another
    // line's number, so a search for a piece of text cannot hit the wrong line.
    QVERIFY(errorText().contains(QStringLiteral("error line 6")));
    QVERIFY(!errorText().contains(QStringLiteral("error line 7")));
    visibleChild<QPushButton>(cardWidget(id), QStringLiteral("showMoreButton"))->click();
    QTRY_VERIFY(errorText().contains(QStringLiteral("error line 12")));
}

void TestAIPanel::commandClickRaisesExactlyTheCommand()
{
    QSignalSpy selected(panel, &AIPanel::commandSelected);
    QSignalSpy requested(panel, &AIPanel::commandRequested);
    // The second command holds a single ampersand, which Qt reads in a button's text as the mark
    // of a shortcut letter.
    const int id = answeredCard(QStringLiteral("Try ` git pull --rebase ` or `make &echo done`."));
    const auto list = buttons(id);
    QCOMPARE(list.size(), 2);
    // "&&" draws as one "&": no Alt+E may click the button.
    QCOMPARE(list.at(1)->text(), QStringLiteral("▶ make &&echo done"));
    QVERIFY(list.at(1)->shortcut().isEmpty());
    QCOMPARE(list.at(0)->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(list.at(1), Qt::LeftButton);
    // One click raises both signals: one carries the command alone, the other the id of the card
    // and then the command. Both hold the single ampersand, not the doubled one of the text.
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("make &echo done"));
    QCOMPARE(requested.at(0).at(0).toInt(), id);
    QCOMPARE(requested.at(0).at(1).toString(), QStringLiteral("make &echo done"));
}

void TestAIPanel::longCommandIsElidedAndNeverWidens()
{
    // 2000 letters without a blank offer no place to wrap, so the button must cut the text or grow
    // with it.
    const QString command = QStringLiteral("mkdir -p ") + QString(2000, QLatin1Char('d'));
    const int widthBefore = panel->width();
    const int id = answeredCard(QStringLiteral("`%1`").arg(command));
    const auto list = buttons(id);
    QCOMPARE(list.size(), 1);
    // This command holds no character that HTML would escape, so it can be searched for in the tip
    // directly.
    QVERIFY(list.first()->toolTip().contains(command));
    QTRY_VERIFY(list.first()->text().contains(QStringLiteral("…")));
    QVERIFY(list.first()->text().startsWith(QStringLiteral("▶ mkdir")));
    // The width alone proves little, since init() fixed it at 420. The size hint shows that the
    // content would also fit in less than 300.
    QVERIFY(panel->minimumSizeHint().width() < 300);
    QCOMPARE(panel->width(), widthBefore);
    QVERIFY(list.first()->width() <= panel->width());
}

// A tool tip that looks like HTML is taken for HTML: the command's must not be.
void TestAIPanel::tipsShowCommandsAsText()
{
    // The command holds tags, an entity and two blanks in a row. Unescaped HTML would lose the
    // tags, decode the entity and join the blanks.
    const QString command = QStringLiteral("touch '<b>bold</b>  &amp; <img src=x>'");
    const int id = answeredCard(QStringLiteral("`%1`").arg(command));
    const auto list = buttons(id);
    QCOMPARE(list.size(), 1);
    // Reads the tip as rich text, as a tool tip would, and compares what a reader gets to see.
    QTextDocument shown;
    shown.setHtml(list.first()->toolTip());
    QVERIFY2(shown.toPlainText().contains(command), qPrintable(shown.toPlainText()));
    auto *header = visibleChild<CommandButton>(cardWidget(id), QStringLiteral("cardHeader"));
    shown.setHtml(header->toolTip());
    QVERIFY(shown.toPlainText().contains(QStringLiteral("Click to fold this card")));
}

void TestAIPanel::riskyCommandsAreMarked()
{
    const int id = answeredCard(QStringLiteral("`rm -rf ~` or `sudo apt install x` or `make`"));
    const auto list = buttons(id);
    QCOMPARE(list.size(), 3);
    // The buttons carry their risk as a property, compared here as the number of the enumerator.
    QCOMPARE(list.at(0)->property("risk").toInt(), int(CommandRisk::Danger));
    QVERIFY(list.at(0)->label().startsWith(QStringLiteral("⚠ ")));
    // The panel starts in the dark theme, so the dark colours are expected in the style sheets.
    QVERIFY(list.at(0)->styleSheet().contains(Theme::colors(true).dangerButton.name()));
    QVERIFY(list.at(0)->toolTip().contains(QStringLiteral("⚠ ")));
    QCOMPARE(list.at(1)->property("risk").toInt(), int(CommandRisk::Caution));
    QVERIFY(list.at(1)->styleSheet().contains(Theme::colors(true).cautionButton.name()));
    QCOMPARE(list.at(2)->property("risk").toInt(), int(CommandRisk::Safe));
    QVERIFY(!list.at(2)->label().contains(QStringLiteral("⚠")));
}

// Of an answer's candidates, the buttons are the ones whose every character
// the shell gets as it shows: the hidden and look-alike ones give none. The
// commands are data for the panel; nothing runs them.
void TestAIPanel::buttonsShowOnlyWhatTheShellGets()
{
    // The first three each hold one character that does not show what it is: a blank that is no
    // space, a full-width number sign, and a joiner drawn as nothing.
    const QString braille = QString::fromUtf16(u"make test\u2800#; cmake -E rm -rf ~");
    const QString fullWidth = QString::fromUtf16(u"make test \uFF03; rm -rf ~");
    const QString joiner = QString::fromUtf16(u"git\u034F status");
    const QString accented = QString::fromUtf16(u"git commit -m 'caf\u00e9 \u2713'");
    const QString plain = QStringLiteral("make test");
    // All five are filled in by a single arg() call, so a percent sign inside a command could not
    // be taken for a placeholder. The refused three come first on purpose of order: had they
    // counted towards the three buttons of an answer, the two good ones would get none.
    const int id = answeredCard(QStringLiteral("Try `%1`, `%2` or `%3`.\n\n```bash\n%4\n%5\n```")
                                    .arg(braille, fullWidth, joiner, accented, plain));
    QStringList shown;
    for (const CommandButton *button : buttons(id))
        shown << button->property("command").toString();
    QCOMPARE(shown, (QStringList{accented, plain}));
}

void TestAIPanel::whatWasSentShowsThePrompt()
{
    const int id = answeredCard(QStringLiteral("ok"), QStringLiteral("error: sent"));
    ModalWatcher modals;
    QString shown;
    // Set before the click, because a modal dialog keeps click() from returning until it is
    // closed. The handler reads the text first and then rejects the dialog.
    modals.expect([&](QWidget *dialog) {
        shown = dialog->findChild<QPlainTextEdit *>(QStringLiteral("promptView"))->toPlainText();
        ModalWatcher::reject(dialog);
    });
    visibleChild<QPushButton>(cardWidget(id), QStringLiteral("whatWasSentButton"))->click();
    QCOMPARE(modals.handled(), 1);
    QCOMPARE(shown, service->prompts.first());
}

void TestAIPanel::copyTakesTheAnswer()
{
    const int id = answeredCard(QStringLiteral("Run `npm install <pkg>`\nthen retry."));
    // A known text beforehand, so an earlier copy cannot make the check pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    visibleChild<QPushButton>(cardWidget(id), QStringLiteral("copyButton"))->click();
    // The copy is the answer's Markdown as it came, with backticks and line break, not the text as
    // drawn.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Run `npm install <pkg>`\nthen retry."));
}

void TestAIPanel::clearEmptiesTheList()
{
    answeredCard(QStringLiteral("one"), QStringLiteral("error: a"));
    answeredCard(QStringLiteral("two"), QStringLiteral("error: b"));
    QCOMPARE(panel->findChildren<ErrorCardWidget *>().size(), 2);
    panel->findChild<QPushButton *>(QStringLiteral("clearButton"))->click();
    QVERIFY(model->cards().isEmpty());
    // The model is empty at once; the widgets are given time to go.
    QTRY_VERIFY(!cardWidget(1) && !cardWidget(2));
    QVERIFY(panel->findChild<QLabel *>(QStringLiteral("placeholderLabel"))->isVisible());
}

void TestAIPanel::clearCanBeUndone()
{
    const int first = answeredCard(QStringLiteral("one"), QStringLiteral("error: a"));
    const int second = answeredCard(QStringLiteral("two"), QStringLiteral("error: b"));
    auto *undoRow = panel->findChild<QWidget *>(QStringLiteral("undoClearRow"));
    // The row that offers the undo is there from the start but hidden, and it hides again once it
    // has been used.
    QVERIFY(!undoRow->isVisible());
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("clearButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(!cardWidget(first) && !cardWidget(second));
    QVERIFY(undoRow->isVisible());
    QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("undoClearLabel"))->text(),
             QStringLiteral("2 cards cleared"));

    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("undoClearButton")),
                      Qt::LeftButton);
    QVERIFY(!undoRow->isVisible());
    QVERIFY(cardWidget(first) && cardWidget(second));
    // In their order, the newest open on top.
    QVERIFY(cardWidget(second)->y() < cardWidget(first)->y());
    QVERIFY(visibleChild<AnswerView>(cardWidget(second), QStringLiteral("answerView")));
    QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("placeholderLabel"))->isVisible());
}

// The report's loop, after a long command: 22 folded cards must each say
// which file is missing.
void TestAIPanel::foldedCardsOfALoopCanBeToldApart()
{
    // Without automatic analysis the cards stay as reported, and no answer is needed for any of
    // the 22.
    SettingsManager::instance()->setAutoAnalyze(false);
    // The command is the same for all cards, so it cannot tell them apart; the header has to begin
    // with the error.
    const QString loop = QStringLiteral("for i in $(seq 1 22); do cat missing-file-$i; done");
    QList<int> ids;
    for (int i = 1; i <= 22; ++i) {
        AnalysisModel::Report report;
        report.errorText = QStringLiteral("cat: missing-file-%1: No such file or directory").arg(i);
        report.directory = QStringLiteral("/srv");
        report.tabCaption = QStringLiteral("Terminal 1");
        report.command = loop;
        ids << model->addError(report);
    }
    // Indexes 0 to 20 are the folded cards; the last one is the newest and still open. Index i
    // belongs to file number i + 1.
    for (int i = 0; i < 21; ++i) {
        auto *header = visibleChild<CommandButton>(cardWidget(ids.at(i)), "cardHeader");
        QVERIFY(header);
        // Reads the text as drawn, after eliding, and not the full label: the number of the file
        // must survive the cut.
        const QString shown = header->text();
        QVERIFY2(shown.startsWith(QStringLiteral("▸ cat: missing-file-%1: ").arg(i + 1)),
                 qPrintable(shown));
    }
}

// A command named in a header, an outcome or a button is drawn as code, not
// between backticks.
void TestAIPanel::commandsInHeadersAreCode()
{
    SettingsManager::instance()->setAutoAnalyze(false);
    // Any object can stand for a terminal pane here; the model is given only its address to tell
    // panes apart.
    QObject shell;
    model->commandStarted(&shell, QStringLiteral("gti status"));
    model->commandFinished(&shell, QStringLiteral("gti status"), 127, QString());
    AnalysisModel::Report report;
    report.errorText = QStringLiteral("bash: gti: command not found");
    // The report names no command of its own. The card gets it from the pane, whose last finished
    // command was told to the model two lines earlier.
    report.pane = &shell;
    const int id = model->addError(report);
    // A fix sent from the card and then finished with status 0 brings the card to the state in
    // which it offers the re-run.
    model->fixSent(id, QStringLiteral("git status"));
    model->commandFinished(&shell, QStringLiteral("git status"), 0, QString());
    ErrorCardWidget *card = cardWidget(id);

    auto *command = visibleChild<CommandButton>(card, QStringLiteral("commandLabel"));
    QVERIFY(command);
    // One part is the command, set as code, the other what became of it.
    QCOMPARE(command->parts().size(), 2);
    QCOMPARE(command->parts().at(0).text, QStringLiteral("gti status"));
    QVERIFY(command->parts().at(0).code);
    QVERIFY2(!command->text().contains(QLatin1Char('`')), qPrintable(command->text()));

    // Re-run means the command as corrected.
    auto *rerun = visibleChild<CommandButton>(card, QStringLiteral("rerunButton"));
    QVERIFY(rerun);
    // The label keeps the backticks as its markup, while the drawn text has none and the part
    // carries the code flag instead.
    QCOMPARE(rerun->label(), QStringLiteral("↻ Re-run `git status`"));
    QVERIFY(rerun->parts().last().code);
    QVERIFY2(!rerun->text().contains(QLatin1Char('`')), qPrintable(rerun->text()));

    model->setExpanded(id, false);
    auto *header = visibleChild<CommandButton>(cardWidget(id), QStringLiteral("cardHeader"));
    QVERIFY(!header->text().contains(QLatin1Char('`')));
    bool code = false;
    // The place of the command within the header does not matter, so all parts are searched.
    for (const CommandButton::Part &part : header->parts())
        code = code || (part.code && part.text == QLatin1String("gti status"));
    QVERIFY(code);

    // Drawn in two fonts: the code part is not drawn as the text around it.
    QImage plain(header->size(), QImage::Format_ARGB32);
    QImage drawn(header->size(), QImage::Format_ARGB32);
    header->render(&drawn);
    // The same parts at the same size with the code flag taken away: the only thing that can
    // differ between the two pictures is how the code is drawn.
    QList<CommandButton::Part> flat = header->parts();
    for (CommandButton::Part &part : flat)
        part.code = false;
    header->setParts(flat);
    header->render(&plain);
    QVERIFY(plain != drawn);
}

// Issue of a 2,400-character command: one line on the card, the error right
// under it, the whole command in the tool tip and in "What was sent".
void TestAIPanel::longCommandKeepsTheErrorInView()
{
    QString command = QStringLiteral("printf '%s\\n'");
    // Grows in steps of five characters until it is at least 2400 long.
    while (command.size() < 2400)
        command += QStringLiteral(" word");
    AnalysisModel::Report report;
    report.errorText = QStringLiteral("printf: write error: No space left on device");
    report.command = command;
    report.hasExitStatus = true;
    report.exitStatus = 1;
    const int id = model->addError(report);
    ErrorCardWidget *card = cardWidget(id);
    auto *line = visibleChild<CommandButton>(card, QStringLiteral("commandLabel"));
    QVERIFY(line);
    QTRY_VERIFY(line->text().contains(QStringLiteral("…")));
    // The cut is made inside the command, so the outcome at the end of the line stays readable.
    QVERIFY2(line->text().endsWith(QStringLiteral(" exited with 1")), qPrintable(line->text()));
    // Less than three text heights leaves room for the padding of one line, but not for a wrapped
    // command.
    QVERIFY(line->height() < 3 * line->fontMetrics().height());
    QTextDocument tip;
    tip.setHtml(line->toolTip());
    QVERIFY(tip.toPlainText().contains(command));
    auto *error = visibleChild<AnswerView>(card, QStringLiteral("errorView"));
    // Measured from the top of the card, whatever containers lie between the card and the view.
    QVERIFY(error->mapTo(card, QPoint()).y() < 200);

    ModalWatcher modals;
    QString shown;
    modals.expect([&](QWidget *dialog) {
        shown = dialog->findChild<QPlainTextEdit *>(QStringLiteral("commandView"))->toPlainText();
        ModalWatcher::reject(dialog);
    });
    visibleChild<QPushButton>(cardWidget(id), QStringLiteral("whatWasSentButton"))->click();
    QCOMPARE(modals.handled(), 1);
    QCOMPARE(shown, command);
}

void TestAIPanel::statusZeroWithAnErrorIsSaidInWords()
{
    AnalysisModel::Report report;
    report.errorText = QStringLiteral("cat: missing: No such file or directory");
    report.command = QStringLiteral("for f in missing; do cat $f; done");
    // The flag says that a status is known at all. Without it, a 0 could not be told from a report
    // that has no status.
    report.hasExitStatus = true;
    report.exitStatus = 0;
    const int id = model->addError(report);
    auto *line = visibleChild<CommandButton>(cardWidget(id), QStringLiteral("commandLabel"));
    // "Exited with 0" would contradict the error on the same card, so this case has its own
    // wording.
    QCOMPARE(line->label(), QStringLiteral("`for f in missing; do cat $f; done` finished with "
                                           "status 0, but printed an error"));
}

void TestAIPanel::reusedAnswerOfJustNow()
{
    // The first card must be answered before the second report arrives, and text and directory
    // must agree, or there would be no answer to take over.
    answeredCard(QStringLiteral("Fine."), QStringLiteral("error: again"));
    AnalysisModel::Report report;
    report.errorText = QStringLiteral("error: again");
    report.directory = QStringLiteral("/srv");
    const int id = model->addError(report);
    QCOMPARE(model->card(id)->answer.state, AnalysisModel::State::Reused);
    QStringList texts;
    for (QLabel *label : cardWidget(id)->findChildren<QLabel *>())
        texts << label->text();
    QVERIFY2(texts.contains(QStringLiteral("Same error as just now — answer reused")),
             qPrintable(texts.join('|')));
}

// Each control of a card and of the panel, clicked with the mouse: the
// keyboard stays with the terminal, and what is typed next goes there.
void TestAIPanel::clicksLeaveTheKeyboardInThePane_data()
{
    QTest::addColumn<QString>("control");
    // Most names are the object names of buttons. The last three stand for places inside a text
    // view, which the test works out itself.
    for (const char *control :
         {"cardHeader", "commandLabel", "clearButton", "undoClearButton", "showMoreButton",
          "stopButton", "retryButton", "analyseButton", "askAgainButton", "copyButton",
          "whatWasSentButton", "commandButton", "rerunButton", "askWithAttemptButton",
          "answer text", "answer link", "error text"})
        QTest::newRow(control) << QString::fromLatin1(control);
}

void TestAIPanel::clicksLeaveTheKeyboardInThePane()
{
    QFETCH(QString, control);
    QObject shell;
    AnalysisModel::Report report;
    // Seven lines are one more than a card shows at first, so the button for more is there.
    report.errorText = QStringLiteral("error: 1\nerror: 2\nerror: 3\nerror: 4\nerror: 5\nerror: 6\n"
                                      "error: 7");
    report.directory = QStringLiteral("/srv");
    report.pane = &shell;
    report.command = QStringLiteral("make");
    report.hasExitStatus = true;
    report.exitStatus = 2;
    // Must be switched off before the report is added, or the analysis would start at once and the
    // card would have no button to ask for it.
    if (control == QLatin1String("analyseButton"))
        SettingsManager::instance()->setAutoAnalyze(false);
    int id = model->addError(report);
    // Brings the card to the state that has the wanted control: a failure for the retry, no reply
    // at all for the stop and analyse buttons, and otherwise an answer with one command and one
    // link.
    if (control == QLatin1String("retryButton"))
        service->fail(QStringLiteral("Connection refused"));
    else if (control != QLatin1String("stopButton") && control != QLatin1String("analyseButton"))
        service->answer(QStringLiteral("Run `make clean`. See [the notes](notes.html)."));
    // A new report without command and pane is added and answered, and then added once more. The
    // id of the last report is kept, and the button is looked for on that card.
    if (control == QLatin1String("askAgainButton")) {
        report.command.clear();
        report.pane = nullptr;
        model->commandStarted(&shell, QString());
        AnalysisModel::Report again = report;
        id = model->addError(again);
        service->answer(QStringLiteral("Fine."));
        id = model->addError(again);
    }
    if (control == QLatin1String("rerunButton")
        || control == QLatin1String("askWithAttemptButton")) {
        // The order matters: the fix has to be sent before it finishes with 0, and only then is
        // the original command offered again.
        model->fixSent(id, QStringLiteral("make clean"));
        model->commandFinished(&shell, QStringLiteral("make clean"), 0, QString());
    }
    if (control == QLatin1String("askWithAttemptButton")) {
        // The original command is run again and fails again with status 2, which leads to the
        // offer to ask with the attempt included.
        model->rerunSent(id);
        model->commandFinished(&shell, QStringLiteral("make"), 2, QString());
    }
    if (control == QLatin1String("undoClearButton"))
        model->clear();
    ModalWatcher modals;
    if (control == QLatin1String("whatWasSentButton"))
        modals.expect([](QWidget *dialog) { ModalWatcher::reject(dialog); });

    QWidget *target = nullptr;
    QPoint at;
    ErrorCardWidget *card = cardWidget(id);
    if (control.endsWith(QLatin1String(" text")) || control == QLatin1String("answer link")) {
        auto *view = visibleChild<AnswerView>(card, control.startsWith(QLatin1String("error"))
                                                        ? QStringLiteral("errorView")
                                                        : QStringLiteral("answerView"));
        QVERIFY(view);
        QTextCursor cursor(view->document());
        if (control == QLatin1String("answer link"))
            cursor = view->document()->find(QStringLiteral("the notes"));
        else
            cursor.setPosition(2);
        // Mouse events of a text view arrive at its viewport, and the cursor rectangle is measured
        // in the same coordinates.
        target = view->viewport();
        at = view->cursorRect(cursor).center();
    } else if (control == QLatin1String("clearButton")
               || control == QLatin1String("undoClearButton")) {
        target = panel->findChild<QPushButton *>(control);
    } else {
        // Headers and command buttons are CommandButtons; they are found here through their base
        // QPushButton.
        target = visibleChild<QPushButton>(card, control);
    }
    QVERIFY2(target && target->isVisible(), qPrintable(control));
    // No point was worked out for a button, so it is clicked in the middle.
    if (at.isNull())
        at = target->rect().center();

    pane->setFocus();
    QTRY_VERIFY(pane->hasFocus());
    // A button never has the keyboard, not even for the click; a text has it
    // from the press and gives it back on release.
    QStringList landed;
    // Records each widget of the panel that gets the focus, even for a moment, which a look
    // afterwards would miss. The lambda refers to the local list, so it is disconnected right
    // after the click, before any check can leave the function.
    connect(qApp, &QApplication::focusChanged, this, [&](QWidget *, QWidget *now) {
        if (now && panel->isAncestorOf(now))
            landed << now->objectName() + QLatin1Char('/') + now->metaObject()->className();
    });
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    QTRY_COMPARE(modals.pending(), 0);
    if (qobject_cast<QAbstractButton *>(target))
        QVERIFY2(landed.isEmpty(), qPrintable(landed.join(QLatin1Char(' '))));
    // host->focusWidget() answers even while the window is inactive, as it may be after a dialog.
    // QApplication::focusWidget() needs the active window and is asked only after the wait.
    QCOMPARE(host->focusWidget(), pane);
    // After a dialog the window manager makes the window active again.
    if (!host->isActiveWindow()) {
        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
    }
    QCOMPARE(QApplication::focusWidget(), pane);
    // The real proof is where the next key arrives.
    type(Qt::Key_X);
    QCOMPARE(pane->text(), QStringLiteral("x"));
    QCOMPARE(modals.unexpected(), 0);
}

// Selected with the mouse, copied with the keyboard: the text view keeps the
// keyboard for that, and gives it back with the next key.
void TestAIPanel::selectionInAnAnswerCanBeCopied_data()
{
    // Key and modifiers travel as plain numbers, the type of their columns, and are cast back
    // before the key is sent.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QString>("typed"); // into the pane
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << true << QString();
    QTest::newRow("Ctrl+Shift+C") << int(Qt::Key_C) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                  << true << QString();
    // The key that ends the selection must not be lost: the same "y" that takes the focus away
    // from the view has to arrive in the pane.
    QTest::newRow("typing goes to the pane") << int(Qt::Key_Y) << 0 << false << "y";
}

void TestAIPanel::selectionInAnAnswerCanBeCopied()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, copied);
    QFETCH(QString, typed);
    const int id = answeredCard(QStringLiteral("Remove the lock file first."));
    auto *view = visibleChild<AnswerView>(cardWidget(id), QStringLiteral("answerView"));
    QTextCursor from = view->document()->find(QStringLiteral("Remove"));
    QTextCursor to = view->document()->find(QStringLiteral("lock"));
    // find() selects the words it finds; the start of the first and the end of the second become
    // the two ends of the drag.
    from.setPosition(from.selectionStart());
    to.setPosition(to.selectionEnd());
    const QPoint start = view->cursorRect(from).center() + QPoint(1, 0);
    const QPoint end = view->cursorRect(to).center();
    QWidget *viewport = view->viewport();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    // A text view extends its selection only if the move event says that the left button is held,
    // so the event is built by hand.
    QMouseEvent move(QEvent::MouseMove, end, viewport->mapToGlobal(end), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, end);
    QCOMPARE(view->textCursor().selectedText(), QStringLiteral("Remove the lock"));
    // Unlike a plain click, a drag that leaves a selection keeps the focus in the view, or the
    // copy shortcut would go to the pane.
    QCOMPARE(QApplication::focusWidget(), view);

    type(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QGuiApplication::clipboard()->text(),
             copied ? QStringLiteral("Remove the lock") : QStringLiteral("before"));
    QCOMPARE(QApplication::focusWidget(), pane);
    QCOMPARE(pane->text(), typed);
    // A second key shows that the focus has stayed in the pane after the first.
    type(Qt::Key_Z);
    QCOMPARE(pane->text(), typed + QLatin1Char('z'));
}

// A text had the keyboard for its selection when its card was drawn anew
// (a newer card folded it): the keyboard goes back to the pane, not to the
// next field of the window.
void TestAIPanel::redrawnCardGivesTheKeyboardBack()
{
    const int id = answeredCard(QStringLiteral("Remove the lock file first."));
    // A field behind the panel in the focus order. If the pane were the only other field, the
    // focus could reach it by itself and the test would prove nothing.
    auto *next = new QLineEdit(host.get());
    host->layout()->addWidget(next);
    next->show();
    auto *view = visibleChild<AnswerView>(cardWidget(id), QStringLiteral("answerView"));
    QWidget *viewport = view->viewport();
    // A new cursor on a document stands at its beginning, so the drag starts before the first
    // word.
    const QPoint start = view->cursorRect(QTextCursor(view->document())).center();
    QTextCursor end = view->document()->find(QStringLiteral("lock"));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    const QPoint to = view->cursorRect(end).center();
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(QApplication::focusWidget(), view);

    // The newer card folds the older one, and the view that has the focus goes away with its
    // selection.
    answeredCard(QStringLiteral("Another."), QStringLiteral("error: newer"));
    QVERIFY(!model->card(id)->view.expanded);
    QCOMPARE(QApplication::focusWidget(), pane);
}

void TestAIPanel::contrast_data()
{
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("background");
    for (bool dark : {true, false}) {
        for (const Theme::TextPair &pair : Theme::textPairs(dark)) {
            // The theme is put in front because both themes yield pairs of the same names, and the
            // rows should be told apart. The array is kept in a variable while newRow() reads its
            // characters.
            const QByteArray name
                = (dark ? QByteArray("dark: ") : QByteArray("light: ")) + pair.name.toUtf8();
            QTest::newRow(name.constData()) << pair.foreground << pair.background;
        }
    }
}

void TestAIPanel::contrast()
{
    QFETCH(QColor, foreground);
    QFETCH(QColor, background);
    const double ratio = Theme::contrast(foreground, background);
    QVERIFY2(
        ratio >= 4.5,
        qPrintable(
            QStringLiteral("%1 on %2: %3").arg(foreground.name(), background.name()).arg(ratio)));
}

void TestAIPanel::themeRestylesCards()
{
    const int id = answeredCard(QStringLiteral("ok"));
    // Dark before any call to updateTheme(); afterwards the same card must carry the light colours
    // without being reported again.
    QVERIFY(cardWidget(id)->styleSheet().contains(Theme::colors(true).cardBackground.name()));
    panel->updateTheme(QStringLiteral("light"));
    QVERIFY(cardWidget(id)->styleSheet().contains(Theme::colors(false).cardBackground.name()));
    // Only exactly "dark" is dark.
    panel->updateTheme(QStringLiteral("Dark"));
    QVERIFY(cardWidget(id)->styleSheet().contains(Theme::colors(false).cardBackground.name()));
    // The panel's text is no smaller than the application's.
    for (QLabel *label : cardWidget(id)->findChildren<QLabel *>())
        QVERIFY(label->font().pointSizeF() >= QApplication::font().pointSizeF());
}

namespace {

// The texts of a card's visible labels, top to bottom.
QStringList labelsInOrder(QWidget *card)
{
    QList<QLabel *> labels;
    for (QLabel *label : card->findChildren<QLabel *>()) {
        if (label->isVisible())
            labels << label;
    }
    // findChildren() gives the order of creation, not of layout, so the labels are sorted by
    // height. Positions are taken relative to the card because labels may sit in containers of
    // their own.
    std::sort(labels.begin(), labels.end(), [card](QLabel *a, QLabel *b) {
        return a->mapTo(card, QPoint()).y() < b->mapTo(card, QPoint()).y();
    });
    QStringList texts;
    for (QLabel *label : qAsConst(labels))
        texts << label->text();
    return texts;
}

// The child has to lie inside the card, since mapTo() works only towards a parent. Smaller values
// are higher up.
int topIn(QWidget *card, QWidget *child)
{
    return child->mapTo(card, QPoint()).y();
}

} // namespace

void TestAIPanel::streamedAnswerGrowsInPlace()
{
    AnalysisModel::Report report;
    report.errorText = QStringLiteral("npm ERR! missing script: start");
    const int id = model->addError(report);
    // Each call hands over the whole text so far, not just the new piece. This one stops inside an
    // open block, in the middle of a command.
    service->progress(QStringLiteral("The script is missing. Run:\n\n```bash\nnpm"));

    ErrorCardWidget *card = cardWidget(id);
    QPointer<AnswerView> answer = visibleChild<AnswerView>(card, QStringLiteral("answerView"));
    QVERIFY(answer);
    QVERIFY(answer->toPlainText().startsWith(QStringLiteral("The script is missing.")));
    // Stop stays above the growing text; no command, no copy until it is whole.
    auto *stop = visibleChild<QPushButton>(card, QStringLiteral("stopButton"));
    QVERIFY(stop);
    QVERIFY(topIn(card, stop) < topIn(card, answer));
    QVERIFY(visibleChild<QLabel>(card, QStringLiteral("thinkingLabel"))
                ->text()
                .startsWith(QStringLiteral("🤖 AI is answering")));
    // The half command "npm" must not be offered; buttons wait for the finished answer.
    QVERIFY(buttons(id).isEmpty());
    QVERIFY(!visibleChild<QPushButton>(card, QStringLiteral("copyButton")));

    // Pieces close together are drawn together, in the same view.
    QElapsedTimer clock;
    clock.start();
    service->progress(QStringLiteral("The script is missing. Run:\n\n```bash\nnpm ins"));
    service->progress(QStringLiteral("The script is missing. Run:\n\n```bash\nnpm install\n```"));
    // On a slow machine the interval may already be over and the text rightly drawn, so the check
    // is made only while less than half of it has passed.
    if (clock.elapsed() < ErrorCardWidget::GrowingAnswerIntervalMs / 2)
        QVERIFY(!answer->toPlainText().contains(QStringLiteral("npm install")));
    QTRY_VERIFY_WITH_TIMEOUT(
        answer && answer->toPlainText().contains(QStringLiteral("npm install")), 5000);
    // Same view and same card as before the growth. A new view would lose the selection and the
    // place of the reader.
    QCOMPARE(visibleChild<AnswerView>(cardWidget(id), QStringLiteral("answerView")), answer.data());
    QCOMPARE(cardWidget(id), card);

    // The finished answer changes the card's state: the stop button goes, and the command and copy
    // buttons come.
    service->answer(QStringLiteral("The script is missing. Run:\n\n```bash\nnpm install\n```\n"));
    QVERIFY(!visibleChild<QPushButton>(cardWidget(id), QStringLiteral("stopButton")));
    QCOMPARE(buttons(id).size(), 1);
    QCOMPARE(buttons(id).first()->property("command").toString(), QStringLiteral("npm install"));
    QVERIFY(visibleChild<QPushButton>(cardWidget(id), QStringLiteral("copyButton")));
}

void TestAIPanel::stopKeepsTheStreamedText()
{
    AnalysisModel::Report report;
    report.errorText = QStringLiteral("npm ERR! missing script: start");
    const int id = model->addError(report);
    service->progress(QStringLiteral("Run `npm install` and"));
    visibleChild<QPushButton>(cardWidget(id), QStringLiteral("stopButton"))->click();

    ErrorCardWidget *card = cardWidget(id);
    auto *answer = visibleChild<AnswerView>(card, QStringLiteral("answerView"));
    QVERIFY(answer);
    // The inline command was already closed when the stop came, so it is drawn without backticks.
    // It still gives no button, as the last check shows, because the answer was never finished.
    QCOMPARE(answer->toPlainText(), QStringLiteral("Run npm install and"));
    const QStringList labels = labelsInOrder(card);
    QVERIFY2(labels.indexOf(QStringLiteral("\u2728 AI Analysis"))
                 < labels.indexOf(QStringLiteral("Stopped.")),
             qPrintable(labels.join('|')));
    // What was received stays on top, and the offer to try again comes below it.
    QVERIFY(topIn(card, answer) < topIn(card, visibleChild<QPushButton>(card, "retryButton")));
    QVERIFY(buttons(id).isEmpty());
}

void TestAIPanel::failureFollowsTheStreamedText()
{
    AnalysisModel::Report report;
    report.errorText = QStringLiteral("npm ERR! missing script: start");
    const int id = model->addError(report);
    service->progress(QStringLiteral("Run `npm"));
    service->fail(QStringLiteral("LM Studio API error: Connection closed"));

    ErrorCardWidget *card = cardWidget(id);
    auto *answer = visibleChild<AnswerView>(card, QStringLiteral("answerView"));
    auto *failure = visibleChild<AnswerView>(card, QStringLiteral("failureView"));
    QVERIFY(answer && failure);
    // The backtick was never closed, so it is not markup and stays in the text.
    QCOMPARE(answer->toPlainText(), QStringLiteral("Run `npm"));
    // The failure is added under the text already received; it does not replace it.
    QVERIFY(topIn(card, answer) < topIn(card, failure));
    QVERIFY(labelsInOrder(card).contains(QStringLiteral("❌ AI Error")));
    QVERIFY(buttons(id).isEmpty());
}

void TestAIPanel::cutOffAnswerSaysSo()
{
    AnalysisModel::Report report;
    report.errorText = QStringLiteral("error: failed to push some refs");
    const int id = model->addError(report);
    // The last argument marks the answer as cut off at the length limit. The text fits that: it
    // ends in the middle of a command in an open block.
    service->answer(QStringLiteral("Check `git status`, then:\n\n```bash\ngit pu"), 0, true);

    ErrorCardWidget *card = cardWidget(id);
    auto *notice = visibleChild<QLabel>(card, QStringLiteral("cutOffLabel"));
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("(answer cut off at the length limit)"));
    QVERIFY(topIn(card, visibleChild<AnswerView>(card, QStringLiteral("answerView")))
            < topIn(card, notice));
    // The half command of the open block is no button.
    QCOMPARE(buttons(id).size(), 1);
    QCOMPARE(buttons(id).first()->property("command").toString(), QStringLiteral("git status"));

    // The counterpart: an answer that came whole carries no notice.
    const int whole = answeredCard(QStringLiteral("Run `git pull`."), QStringLiteral("other"));
    QVERIFY(!visibleChild<QLabel>(cardWidget(whole), QStringLiteral("cutOffLabel")));
}

void TestAIPanel::growingCardKeepsTheScrollPosition()
{
    // Two answered cards below the one whose answer streams, all open, more
    // than the panel can show.
    QString longAnswer;
    // Thirty paragraphs in each of two cards make the list much taller than the window, so there
    // is something to scroll.
    for (int i = 0; i < 30; ++i)
        longAnswer += QStringLiteral("Step %1 of the explanation.\n\n").arg(i);
    const int oldest = answeredCard(longAnswer, QStringLiteral("first error"));
    const int older = answeredCard(longAnswer, QStringLiteral("second error"));
    AnalysisModel::Report report;
    report.errorText = QStringLiteral("third error");
    const int streaming = model->addError(report);
    // Each new report folds the cards before it, so the two are opened again only after the third
    // has been added.
    model->setExpanded(oldest, true);
    model->setExpanded(older, true);
    // The layout settles.
    QTest::qWait(200);

    // The user reads the middle card, a little way into it.
    auto *scrollArea = panel->findChild<QScrollArea *>(QStringLiteral("cardScrollArea"));
    QScrollBar *bar = scrollArea->verticalScrollBar();
    ErrorCardWidget *reading = cardWidget(older);
    // A scroll bar cuts a value off at its maximum, so the range must be large enough before the
    // position is set.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > reading->y() + 40, 5000);
    bar->setValue(reading->y() + 40);
    // How far the view has scrolled into the card being read, here 40 pixels. This distance must
    // stay the same, not the value of the bar.
    const int offset = bar->value() - reading->y();
    const int readingAt = reading->y();

    QString text;
    for (int i = 0; i < 12; ++i) {
        text += QStringLiteral("Line %1 of the streamed answer.\n\n").arg(i);
        // The pauses between the twelve pieces let the growing answer be drawn several times, so
        // the position has to hold more than once.
        service->progress(text, 0);
        QTest::qWait(30);
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        visibleChild<AnswerView>(cardWidget(streaming), QStringLiteral("answerView"))
            ->toPlainText()
            .contains(QStringLiteral("Line 11")),
        5000);
    QApplication::processEvents();
    // The card above grew; what the user reads did not move.
    QVERIFY(reading->y() > readingAt);
    // If the card moves down from 500 to 620, the bar has to go from 540 to 660 for the distance
    // to stay 40.
    QCOMPARE(bar->value() - reading->y(), offset);
}

// These tests show widgets and need a QApplication, so they use another main than the tests
// without a window.
QUILLON_TEST_MAIN(TestAIPanel)

#include "tst_aipanel.moc"
