/*
 * Drives a real FeedbackDialog through its child widgets and checks what reaches an HTTP server,
 * which message boxes appear and how the dialog ends up. Each test starts with its own server,
 * message box catcher and visible dialog, fills in the form, and clicks a button or calls
 * validateInput(). Sending is asynchronous, so tests wait for a request, a box or a signal before
 * they compare anything that depends on it. Tests that need a different answer or a look at the
 * moment a box is up change the server's default reply or swap the catcher before they submit.
 */
#include "ui/feedbackdialog.h"

#include "core/endpoints.h"
#include "httpfixture.h"
#include "messageboxcatcher.h"
#include "testenvironment.h"

#include <QComboBox>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextEdit>

#include <memory>

// The form posts to a loopback server; every message box is answered by a
// catcher so no modal box can hold a test.
class TestFeedbackDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after every test function, and again for each data
    // row of validation(), so no state passes from one row to the next.
    void init();
    void cleanup();
    void layout();
    void validation_data();
    void validation();
    void submittedBody();
    void submitLockedWhileSending();
    void failureKeepsTheForm();
    void successThanksThenAccepts();
    void cancelSendsNothing();
    void closedWhileSendingStaysQuiet();

private:
    void fill(const QString &email, const QString &message);
    QPushButton *submitButton() const;

    // Deleted by hand in cleanup(). The parent given in init() is the test object, which outlives
    // the single tests and would otherwise collect one server per run.
    HttpFixture *server = nullptr;
    std::unique_ptr<FeedbackDialog> dialog;
    // Holds the boxes seen so far in order. A test that wants a callback while a box is up
    // replaces it before submitting.
    std::unique_ptr<MessageBoxCatcher> catcher;
};

void TestFeedbackDialog::init()
{
    server = new HttpFixture(this);
    // A failed QVERIFY in init() makes Qt Test skip the test function, so no test runs against a
    // server that is not listening.
    QVERIFY(server->listen());
    catcher = std::make_unique<MessageBoxCatcher>();
    dialog = std::make_unique<FeedbackDialog>();
    // Must come before any submit, because a new dialog starts with its own https address, as
    // layout() checks.
    dialog->setFeedbackUrl(QUrl(server->baseUrl() + QStringLiteral("/webhook/Feedback")));
    dialog->show();
}

void TestFeedbackDialog::cleanup()
{
    // The dialog goes first, while the catcher can still answer a box and the server still exists.
    // Resetting an empty pointer is harmless, which closedWhileSendingStaysQuiet() relies on after
    // destroying the dialog itself.
    dialog.reset();
    catcher.reset();
    delete server;
    server = nullptr;
}

// Widgets are found by object name, so these names are part of what the dialog must keep:
// findChild() returns null for a name it does not know.
void TestFeedbackDialog::fill(const QString &email, const QString &message)
{
    dialog->findChild<QLineEdit *>(QStringLiteral("emailEdit"))->setText(email);
    dialog->findChild<QTextEdit *>(QStringLiteral("messageEdit"))->setPlainText(message);
}

QPushButton *TestFeedbackDialog::submitButton() const
{
    return dialog->findChild<QPushButton *>(QStringLiteral("submitButton"));
}

void TestFeedbackDialog::layout()
{
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Send Feedback"));
    QCOMPARE(dialog->size(), QSize(500, 400));
    QCOMPARE(dialog->feedbackUrl().path(), QStringLiteral("/webhook/Feedback"));
    // A second, untouched dialog is needed here, since init() has already replaced the address of
    // the shared one.
    QCOMPARE(FeedbackDialog().feedbackUrl().scheme(), QStringLiteral("https"));

    auto *types = dialog->findChild<QComboBox *>(QStringLiteral("typeCombo"));
    QVERIFY(types);
    QCOMPARE(types->currentIndex(), 0);
    const QStringList texts
        = {QStringLiteral("🐛 Bug Report"),        QStringLiteral("💡 Feature Suggestion"),
           QStringLiteral("👍 Positive Feedback"), QStringLiteral("👎 Negative Feedback"),
           QStringLiteral("❓ Question"),          QStringLiteral("💬 General Comment")};
    // The ids are the item data and end up as "type" in the posted JSON. The order matters to
    // other tests: index 0 gives "bug" in submittedBody() and index 4 gives "question" in
    // submitLockedWhileSending().
    const QStringList ids = {"bug", "suggestion", "positive", "negative", "question", "general"};
    // Comparing the counts first ends the test on a mismatch, so at(i) below stays in range.
    QCOMPARE(types->count(), texts.size());
    for (int i = 0; i < types->count(); ++i) {
        QCOMPARE(types->itemText(i), texts.at(i));
        QCOMPARE(types->itemData(i).toString(), ids.at(i));
    }
    QCOMPARE(submitButton()->text(), QStringLiteral("Submit Feedback"));
    QVERIFY(submitButton()->isEnabled());
    QVERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("emailEdit"))
                ->placeholderText()
                .contains(QLatin1Char('@')));
}

// Each row gives the two inputs and the one box they should lead to. Rows that pass leave text and
// focus empty, as validation() returns before it looks at them.
void TestFeedbackDialog::validation_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title"); // empty: passes
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("focus");

    const QString ten = QStringLiteral("0123456789");
    QTest::newRow("empty email") << "" << ten << "Missing Email"
                                 << "Please enter your email address."
                                 << "emailEdit";
    // Whitespace alone counts as missing, not as invalid, so trimming has to happen before the
    // empty check.
    QTest::newRow("blank email") << " \t " << ten << "Missing Email"
                                 << "Please enter your email address."
                                 << "emailEdit";
    QTest::newRow("no dot") << "me@example" << ten << "Invalid Email"
                            << "Please enter a valid email address."
                            << "emailEdit";
    QTest::newRow("no at") << "me.example.com" << ten << "Invalid Email"
                           << "Please enter a valid email address."
                           << "emailEdit";
    // The address needs an @ and a dot, but the dot may stand anywhere: "a.b@c" has none after the
    // @ and is still accepted.
    QTest::newRow("dot before at passes") << "a.b@c" << ten << ""
                                          << ""
                                          << "";
    // Both fields are wrong here. Only the email problem may be reported, since validation()
    // expects exactly one box.
    QTest::newRow("email checked before message") << "nobody"
                                                  << ""
                                                  << "Invalid Email"
                                                  << "Please enter a valid email address."
                                                  << "emailEdit";
    QTest::newRow("empty message") << "me@example.com"
                                   << ""
                                   << "Missing Message"
                                   << "Please enter your feedback message."
                                   << "messageEdit";
    QTest::newRow("blank message") << "me@example.com"
                                   << " \n\t\n "
                                   << "Missing Message"
                                   << "Please enter your feedback message."
                                   << "messageEdit";
    QTest::newRow("nine characters") << "me@example.com"
                                     << "123456789"
                                     << "Message Too Short"
                                     << "Please provide more details (at least 10 characters)."
                                     << "messageEdit";
    // The raw text has 16 characters, but only the 9 left after trimming count towards the minimum
    // of 10.
    QTest::newRow("nine after trimming") << "me@example.com"
                                         << "\n  123456789  \n\n"
                                         << "Message Too Short"
                                         << "Please provide more details (at least 10 characters)."
                                         << "messageEdit";
    QTest::newRow("ten characters") << "me@example.com" << ten << ""
                                    << ""
                                    << "";
    // A line break inside the text counts as a character: 4 + 1 + 5 makes exactly 10.
    QTest::newRow("inner break counts") << "me@example.com"
                                        << "1234\n56789"
                                        << ""
                                        << ""
                                        << "";
}

void TestFeedbackDialog::validation()
{
    QFETCH(QString, email);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, focus);

    fill(email, message);
    // Called directly, so the result can be checked without sending. Any box has been answered and
    // recorded by the time it returns.
    const bool ok = dialog->validateInput();
    QCOMPARE(ok, title.isEmpty());
    if (ok) {
        QVERIFY(catcher->boxes.isEmpty());
        // Passing rows stop here and never reach the click below, so they post nothing.
        return;
    }
    QCOMPARE(catcher->boxes.size(), 1);
    const MessageBoxCatcher::Box box = catcher->boxes.constFirst();
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, text);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // QWidget::focusWidget() reports the child that last asked for focus within the dialog, even
    // when the window is not active, so the check does not depend on the window system. The null
    // check protects the next line.
    QVERIFY(dialog->focusWidget());
    QCOMPARE(dialog->focusWidget()->objectName(), focus);

    // A refused form sends nothing.
    submitButton()->click();
    // There is no event to wait for when nothing should happen, so the event loop runs briefly to
    // let an unwanted request arrive. The click has raised a further box by now, which is why the
    // box count is checked earlier.
    QTest::qWait(50);
    QCOMPARE(server->requestCount(), 0);
}

void TestFeedbackDialog::submittedBody()
{
    fill(QStringLiteral("  me@example.com \n"),
         QStringLiteral("\n  It crashed.\n\nTwice, in fact.  \n"));
    // The stamp has whole seconds only. A click at 12:00:05.7 is stamped 12:00:05, which lies
    // before the click itself, so the lower limit is moved back by one second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    submitButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(), 1, 30000);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const HttpFixture::Request request = server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), QByteArray("/webhook/Feedback"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));

    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString stamp = body.value(QStringLiteral("timestamp")).toString();
    // The pattern allows neither fractions nor a zone suffix. Qt::ISODate reads such a stamp as
    // local time, which makes it comparable with currentDateTime().
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                 .match(stamp)
                 .hasMatch(),
             qPrintable(stamp));
    const QDateTime sent = QDateTime::fromString(stamp, Qt::ISODate);
    QVERIFY(sent >= before && sent <= after);

    // Compared byte for byte, so indentation, key order and the final line break are all fixed.
    // Outer whitespace is gone from both fields while the blank line inside the message stays. The
    // stamp is pasted in because it differs on each run, and the version macro must be a string
    // literal to join its neighbours.
    const QByteArray expected = "{\n"
                                "    \"email\": \"me@example.com\",\n"
                                "    \"message\": \"It crashed.\\n\\nTwice, in fact.\",\n"
                                "    \"timestamp\": \""
                                + stamp.toUtf8()
                                + "\",\n"
                                  "    \"type\": \"bug\",\n"
                                  "    \"version\": \"" QUILLON_PROJECT_VERSION "\"\n"
                                  "}\n";
    QCOMPARE(request.body, expected);

    // Waits until the reply has been handled, so that cleanup() does not destroy the dialog in the
    // middle of the exchange.
    QTRY_COMPARE_WITH_TIMEOUT(catcher->boxes.size(), 1, 30000);
}

void TestFeedbackDialog::submitLockedWhileSending()
{
    // The delay keeps the request pending long enough to try the button again while it is locked.
    HttpFixture::Reply slow = HttpFixture::Reply::json("{}");
    slow.mode = HttpFixture::Reply::Mode::Slow;
    slow.delayMs = 300;
    server->setDefaultReply(slow);
    auto *types = dialog->findChild<QComboBox *>(QStringLiteral("typeCombo"));
    types->setCurrentIndex(4);

    fill(QStringLiteral("me@example.com"), QStringLiteral("How do I split a pane?"));
    submitButton()->click();
    // Checked without running the event loop in between, so the button has to be locked within the
    // click itself and not once the request is under way.
    QVERIFY(!submitButton()->isEnabled());
    QCOMPARE(submitButton()->text(), QStringLiteral("Submitting..."));
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(), 1, 30000);

    // Tries both routes, the programmatic click() and a simulated mouse press and release. A
    // disabled button must ignore each of them.
    submitButton()->click();
    QTest::mouseClick(submitButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(catcher->boxes.size(), 1, 30000);
    // Counted after the box has appeared, when the first exchange is over, so a second post made
    // during the delay would show.
    QCOMPARE(server->requestCount(), 1);
    QCOMPARE(QJsonDocument::fromJson(server->lastRequest().body)
                 .object()
                 .value(QStringLiteral("type"))
                 .toString(),
             QStringLiteral("question"));
}

void TestFeedbackDialog::failureKeepsTheForm()
{
    server->setDefaultReply(HttpFixture::Reply::json("{}", 500));
    QPushButton *submit = submitButton();
    QString stateDuringBox;
    // The callback notes the button's text and enabled state while the box is up. The bool is
    // formatted as a number, so an unlocked button gives "Submit Feedback/1". It writes to a local
    // of this test by reference.
    catcher = std::make_unique<MessageBoxCatcher>([&](QMessageBox *) {
        stateDuringBox = QStringLiteral("%1/%2").arg(submit->text()).arg(submit->isEnabled());
    });

    const QString message = QStringLiteral("The tab bar flickers.");
    fill(QStringLiteral("me@example.com"), message);
    submit->click();
    QTRY_COMPARE_WITH_TIMEOUT(catcher->boxes.size(), 1, 30000);

    const MessageBoxCatcher::Box box = catcher->boxes.constFirst();
    QCOMPARE(box.title, QStringLiteral("Submission Failed"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    const QString head = QStringLiteral("Failed to submit feedback:\n");
    const QString tail = QStringLiteral("\n\nPlease try again or email us directly at ")
                         + QString::fromLatin1(Endpoints::SupportEmail);
    QVERIFY2(box.text.startsWith(head) && box.text.endsWith(tail), qPrintable(box.text));
    // Cuts out what stands between the fixed opening and closing. Only the server's status phrase
    // is required in it, so the wording around that phrase may vary.
    const QString reason = box.text.mid(head.size(), box.text.size() - head.size() - tail.size());
    QVERIFY2(reason.contains(QStringLiteral("Internal Server Error")), qPrintable(reason));

    // The button must be usable again before the failure box opens, not only after it is closed.
    QCOMPARE(stateDuringBox, QStringLiteral("Submit Feedback/1"));
    QVERIFY(dialog->isVisible());
    // Rejected is also the result of a dialog that has not finished, so this check means something
    // only together with the visibility check above.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("emailEdit"))->text(),
             QStringLiteral("me@example.com"));
    QCOMPARE(dialog->findChild<QTextEdit *>(QStringLiteral("messageEdit"))->toPlainText(), message);

    // The user can try again.
    server->setDefaultReply(HttpFixture::Reply::json("{}"));
    submit->click();
    QTRY_COMPARE_WITH_TIMEOUT(catcher->boxes.size(), 2, 30000);
    // One request from the failed attempt and one from the retry, which shows that the failure
    // left the form able to send again.
    QCOMPARE(server->requestCount(), 2);
    QCOMPARE(catcher->boxes.at(1).title, QStringLiteral("Feedback Sent"));
}

void TestFeedbackDialog::successThanksThenAccepts()
{
    // Starts as false, so the test also fails if the callback is never run.
    bool visibleDuringBox = false;
    catcher = std::make_unique<MessageBoxCatcher>(
        [&](QMessageBox *) { visibleDuringBox = dialog->isVisible(); });
    // The spy has to exist before the click, or the signal could be missed.
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);

    fill(QStringLiteral("me@example.com"), QStringLiteral("Lovely little terminal."));
    submitButton()->click();
    // Runs the event loop until the dialog accepts, for 30 seconds at most. The box count right
    // after it shows that the thanks came before the signal.
    QVERIFY(accepted.wait(30000));

    QCOMPARE(catcher->boxes.size(), 1);
    const MessageBoxCatcher::Box box = catcher->boxes.constFirst();
    QCOMPARE(box.title, QStringLiteral("Feedback Sent"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.text, QStringLiteral("Thank you for your feedback! 🎉\n\nWe've received your "
                                      "message and will review it shortly.\nIf you provided "
                                      "your email, we'll get back to you soon."));
    // The dialog stays open behind the thank-you box and is hidden only once that is answered.
    QVERIFY(visibleDuringBox);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
}

void TestFeedbackDialog::cancelSendsNothing()
{
    QSignalSpy rejected(dialog.get(), &QDialog::rejected);
    fill(QStringLiteral("me@example.com"), QStringLiteral("Never mind, all fine."));
    dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    // No waiting here: cancelling must emit rejected within the click. The form is filled with
    // valid input, so validation cannot be what holds back the request.
    QCOMPARE(rejected.count(), 1);
    QTest::qWait(50);
    QCOMPARE(server->requestCount(), 0);
    QVERIFY(catcher->boxes.isEmpty());
}

void TestFeedbackDialog::closedWhileSendingStaysQuiet()
{
    HttpFixture::Reply hang;
    hang.mode = HttpFixture::Reply::Mode::NeverAnswer;
    server->setDefaultReply(hang);
    fill(QStringLiteral("me@example.com"), QStringLiteral("Sent just before closing."));
    submitButton()->click();
    // Makes sure the request has really reached the server, so the dialog is destroyed during an
    // exchange and not before it.
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(), 1, 30000);

    // Destroying the dialog leaves an unanswered request behind. However that request ends, it
    // must not raise a failure box for a form the user has closed.
    dialog.reset();
    // Gives late network signals a chance to be delivered before the catcher is checked.
    QTest::qWait(50);
    QVERIFY(catcher->boxes.isEmpty());
}

// The class is declared in a .cpp file, so its moc output has to be included after it, at the end
// of this one.
QUILLON_TEST_MAIN(TestFeedbackDialog)

#include "tst_feedbackdialog.moc"
