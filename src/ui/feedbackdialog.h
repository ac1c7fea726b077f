#pragma once

#include <QDialog>
#include <QNetworkReply>
#include <QUrl>

class QComboBox;
class QLineEdit;
class QNetworkAccessManager;
class QPushButton;
class QTextEdit;

// The feedback form: a kind of feedback, an e-mail address and a message,
// checked locally and then posted as JSON to the maker's web service. The
// outcome is told in a message box; success closes the form, failure keeps
// the input for another try.
class FeedbackDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedbackDialog)

public:
    explicit FeedbackDialog(QWidget *parent = nullptr);
    ~FeedbackDialog() override;

    // For tests: post somewhere else (a loopback server).
    void setFeedbackUrl(const QUrl &url);
    QUrl feedbackUrl() const;

    bool validateInput();

private slots:
    void onSubmitClicked();
    void onCancelClicked();
    void onSubmitFinished(QNetworkReply *reply);
    void onNetworkError(QNetworkReply::NetworkError error);

private:
    void setupUI();

    QComboBox *typeCombo = nullptr;
    QLineEdit *emailEdit = nullptr;
    QTextEdit *messageEdit = nullptr;
    QPushButton *submitButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QNetworkAccessManager *networkManager = nullptr;
    QUrl submitUrl;
};
