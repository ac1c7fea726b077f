/*
 * Builds the feedback form, checks what was entered and posts it as a JSON object to a web
 * address. A click on the submit button runs the check, locks the button and sends the fields; the
 * reply's finished signal then leads to one handler for both outcomes, which unlocks the button
 * and either closes the form or leaves it open. The target address is a member read at the moment
 * of sending, so it can be changed until then. The button that starts a request stays locked until
 * the reply is in, which keeps a second click from sending the same feedback twice.
 */
#include "feedbackdialog.h"

#include "ui/theme.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/endpoints.h"
#include "core/version.h"

namespace {

// Shared by setupUI and onSubmitFinished, so that the button gets back the very text it had before
// "Submitting...".
const char SubmitText[] = "Submit Feedback";

} // namespace

// The network manager is a child of the dialog and goes with it. The default address is the
// service root with the path appended as it stands, so the root must come without a closing slash.
FeedbackDialog::FeedbackDialog(QWidget *parent)
    : QDialog(parent)
    , networkManager(new QNetworkAccessManager(this))
    , submitUrl(QString::fromLatin1(Endpoints::ServiceRoot) + QStringLiteral("/webhook/Feedback"))
{
    setWindowTitle(QStringLiteral("Send Feedback"));
    setupUI();
    resize(500, 400);
}

FeedbackDialog::~FeedbackDialog() = default;

// Takes effect with the next submission; a request already posted keeps the address it was started
// with.
void FeedbackDialog::setFeedbackUrl(const QUrl &url)
{
    submitUrl = url;
}

QUrl FeedbackDialog::feedbackUrl() const
{
    return submitUrl;
}

void FeedbackDialog::setupUI()
{
    // Controls carry object names so tests and style sheets can address them.
    auto *layout = new QVBoxLayout(this);

    auto *header = new QLabel(
        QStringLiteral("<h2>📝 Send Feedback</h2><p>Help us improve Quillon! Share bugs, "
                       "suggestions, or any feedback.</p>"),
        this);
    header->setTextFormat(Qt::RichText);
    header->setWordWrap(true);
    layout->addWidget(header);

    auto *form = new QFormLayout;
    typeCombo = new QComboBox(this);
    typeCombo->setObjectName(QStringLiteral("typeCombo"));
    // Each entry carries a fixed word as its data. That word is what gets sent, so a label can be
    // reworded freely, while a changed word changes what the service receives.
    typeCombo->addItem(QStringLiteral("🐛 Bug Report"), QStringLiteral("bug"));
    typeCombo->addItem(QStringLiteral("💡 Feature Suggestion"), QStringLiteral("suggestion"));
    typeCombo->addItem(QStringLiteral("👍 Positive Feedback"), QStringLiteral("positive"));
    typeCombo->addItem(QStringLiteral("👎 Negative Feedback"), QStringLiteral("negative"));
    typeCombo->addItem(QStringLiteral("❓ Question"), QStringLiteral("question"));
    typeCombo->addItem(QStringLiteral("💬 General Comment"), QStringLiteral("general"));
    typeCombo->setCurrentIndex(0);
    form->addRow(QStringLiteral("Type:"), typeCombo);

    emailEdit = new QLineEdit(this);
    emailEdit->setObjectName(QStringLiteral("emailEdit"));
    emailEdit->setPlaceholderText(QStringLiteral("your.email@example.com"));
    form->addRow(QStringLiteral("Email:"), emailEdit);

    messageEdit = new QTextEdit(this);
    messageEdit->setObjectName(QStringLiteral("messageEdit"));
    messageEdit->setPlaceholderText(
        QStringLiteral("Please describe your feedback in detail...\n\n"
                       "For bugs: Steps to reproduce, what happened, what you expected.\n"
                       "For suggestions: What feature would you like to see and why?"));
    form->addRow(QStringLiteral("Message:"), messageEdit);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(cancelButton);
    submitButton = new QPushButton(QString::fromUtf8(SubmitText), this);
    submitButton->setObjectName(QStringLiteral("submitButton"));
    // Both colours go in through one arg() call, which fills %1 and %2 in a single pass. They are
    // read once, while the form is built.
    submitButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; font-weight: bold; "
                       "padding: 8px 20px; }")
            .arg(Theme::colors(true).accentButton.name(),
                 Theme::colors(true).accentButtonText.name()));
    buttons->addWidget(submitButton);
    layout->addLayout(buttons);

    auto *privacy = new QLabel(
        QStringLiteral("<p>📧 Your email will only be used "
                       "to respond to your feedback.<br>🔒 We respect your privacy and won't "
                       "share your information.</p>"),
        this);
    privacy->setTextFormat(Qt::RichText);
    privacy->setForegroundRole(QPalette::PlaceholderText);
    privacy->setWordWrap(true);
    layout->addWidget(privacy);

    connect(submitButton, &QPushButton::clicked, this, &FeedbackDialog::onSubmitClicked);
    connect(cancelButton, &QPushButton::clicked, this, &FeedbackDialog::onCancelClicked);
}

// Checks the fields in the order they are shown and stops at the first that fails, so one message
// box appears at a time. Once the box is dismissed, the focus goes to the field to be corrected.
// Text is judged without white space at its ends, the same form in which onSubmitClicked sends it.
bool FeedbackDialog::validateInput()
{
    const QString email = emailEdit->text().trimmed();
    const QString message = messageEdit->toPlainText().trimmed();

    if (email.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Missing Email"),
                             QStringLiteral("Please enter your email address."));
        emailEdit->setFocus();
        return false;
    }
    if (!email.contains(QLatin1Char('@')) || !email.contains(QLatin1Char('.'))) {
        QMessageBox::warning(this, QStringLiteral("Invalid Email"),
                             QStringLiteral("Please enter a valid email address."));
        emailEdit->setFocus();
        return false;
    }
    if (message.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Missing Message"),
                             QStringLiteral("Please enter your feedback message."));
        messageEdit->setFocus();
        return false;
    }
    // Counted after trimming: "  broken  " is 10 characters as typed but 6 here and is refused,
    // while "It crashed" has exactly 10 and passes.
    if (message.length() < 10) {
        QMessageBox::warning(
            this, QStringLiteral("Message Too Short"),
            QStringLiteral("Please provide more details (at least 10 characters)."));
        messageEdit->setFocus();
        return false;
    }
    return true;
}

void FeedbackDialog::onSubmitClicked()
{
    if (!validateInput())
        return;

    // Locked before the request is posted; onSubmitFinished has to undo both lines whatever the
    // outcome, or the form could not be sent again.
    submitButton->setEnabled(false);
    submitButton->setText(QStringLiteral("Submitting..."));

    QJsonObject body;
    body.insert(QStringLiteral("type"), typeCombo->currentData().toString());
    body.insert(QStringLiteral("email"), emailEdit->text().trimmed());
    body.insert(QStringLiteral("message"), messageEdit->toPlainText().trimmed());
    body.insert(QStringLiteral("version"), QLatin1String(Version::Program));
    // Local time to the second, in the form yyyy-MM-ddTHH:mm:ss; for a local time Qt adds no
    // offset from UTC.
    body.insert(QStringLiteral("timestamp"), QDateTime::currentDateTime().toString(Qt::ISODate));

    QNetworkRequest request(submitUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));

    QNetworkReply *reply = networkManager->post(request, QJsonDocument(body).toJson());
    // Qt emits finished after errorOccurred too, so this connection covers success and failure.
    // The dialog is the context object: once it is destroyed, the lambda is no longer called.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onSubmitFinished(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this, &FeedbackDialog::onNetworkError);
}

void FeedbackDialog::onCancelClicked()
{
    reject();
}

// Runs inside a signal of the reply, so the reply is released with deleteLater rather than deleted
// here. Its error state and text are read before a message box starts an event loop of its own.
void FeedbackDialog::onSubmitFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    reply->deleteLater();

    submitButton->setEnabled(true);
    submitButton->setText(QString::fromUtf8(SubmitText));

    // Qt turns HTTP statuses of 400 and above into errors as well, so a 500 from the service takes
    // the failure path below.
    if (reply->error() == QNetworkReply::NoError) {
        QMessageBox::information(
            this, QStringLiteral("Feedback Sent"),
            QStringLiteral("Thank you for your feedback! 🎉\n\nWe've received your message and "
                           "will review it shortly.\nIf you provided your email, we'll get back "
                           "to you soon."));
        // The box above blocks until it is dismissed, so the form closes only after the thanks
        // have been read.
        accept();
        return;
    }

    QMessageBox::critical(this, QStringLiteral("Submission Failed"),
                          QStringLiteral("Failed to submit feedback:\n%1\n\nPlease try again or "
                                         "email us directly at ")
                                  .arg(reply->errorString())
                              + QString::fromLatin1(Endpoints::SupportEmail));
}

void FeedbackDialog::onNetworkError(QNetworkReply::NetworkError error)
{
    // Reported once the reply has finished.
    Q_UNUSED(error)
}
