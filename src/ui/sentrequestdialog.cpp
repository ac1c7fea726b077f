/*
 * Lays out a read-only account of one request from the strings it is given: a form with the
 * provider, the address, the withheld kinds and the command, then the system message, then the
 * prompt. All of it is built once in the constructor, and parts with nothing to show are left out.
 * Afterwards only the two buttons act, one copying the prompt and one closing the dialog.
 */
#include "sentrequestdialog.h"

#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

SentRequestDialog::SentRequestDialog(const QString &provider, const QUrl &address,
                                     const QString &systemMessage, const QString &prompt,
                                     const QStringList &withheld, const QString &command,
                                     QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("What Was Sent"));
    resize(640, 480);

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto *providerLabel = new QLabel(provider, this);
    // Plain text keeps Qt from reading a name that looks like markup as rich text; the address and
    // the withheld kinds are treated alike.
    providerLabel->setTextFormat(Qt::PlainText);
    form->addRow(tr("Provider:"), providerLabel);
    auto *addressLabel = new QLabel(address.toDisplayString(), this);
    addressLabel->setObjectName(QStringLiteral("addressLabel"));
    addressLabel->setTextFormat(Qt::PlainText);
    addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("Address:"), addressLabel);
    if (!withheld.isEmpty()) {
        // The count is taken from the full list, the names from a copy without repeats: token,
        // token, password reads as 3 secrets, "token, password".
        QStringList kinds = withheld;
        kinds.removeDuplicates();
        auto *withheldLabel = new QLabel(tr("%n secret(s) withheld: ", nullptr, withheld.size())
                                             + kinds.join(QStringLiteral(", ")),
                                         this);
        withheldLabel->setTextFormat(Qt::PlainText);
        withheldLabel->setWordWrap(true);
        form->addRow(tr("Withheld:"), withheldLabel);
    }
    if (!command.isEmpty()) {
        auto *commandView = new QPlainTextEdit(this);
        commandView->setObjectName(QStringLiteral("commandView"));
        commandView->setReadOnly(true);
        commandView->setPlainText(command);
        commandView->setFont(Theme::monospaceFont());
        commandView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        commandView->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Room for four lines plus the frame and a small margin; with a line spacing of 16 and a
        // frame of 1 that is 64 + 2 + 8 = 74 pixels. A longer command scrolls.
        commandView->setMaximumHeight(commandView->fontMetrics().lineSpacing() * 4
                                      + 2 * commandView->frameWidth() + 8);
        // The label depends on whether the prompt contains the command line letter for letter,
        // case included.
        form->addRow(prompt.contains(command) ? tr("Command:") : tr("Command (not sent):"),
                     commandView);
    }
    layout->addLayout(form);

    if (!systemMessage.isEmpty()) {
        layout->addWidget(new QLabel(tr("The system message, sent with every prompt:"), this));
        auto *system = new QPlainTextEdit(this);
        system->setObjectName(QStringLiteral("systemView"));
        system->setReadOnly(true);
        system->setPlainText(systemMessage);
        system->setFont(Theme::monospaceFont());
        system->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        system->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // One line more than the text has, at most 8: no line break gives 2, three give 5, ten
        // give 12 and so 8. The cast gives std::min two arguments of the same type.
        const int lines = std::min(int(systemMessage.count(QLatin1Char('\n'))) + 2, 8);
        system->setFixedHeight(system->fontMetrics().lineSpacing() * lines
                               + 2 * system->frameWidth() + 8);
        layout->addWidget(system);
    }

    layout->addWidget(new QLabel(tr("The prompt, exactly as it was sent:"), this));
    auto *view = new QPlainTextEdit(this);
    view->setObjectName(QStringLiteral("promptView"));
    view->setReadOnly(true);
    view->setPlainText(prompt);
    view->setFont(Theme::monospaceFont());
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The stretch gives the prompt the height left over when the dialog grows.
    layout->addWidget(view, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *copy = buttons->addButton(tr("Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyPromptButton"));
    // The prompt is captured by value, since the constructor's reference is gone by the time of a
    // click. The whole prompt is copied, whatever is selected in the view. The action role leaves
    // the dialog open.
    connect(copy, &QPushButton::clicked, this,
            [prompt] { QApplication::clipboard()->setText(prompt, QClipboard::Clipboard); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

SentRequestDialog::~SentRequestDialog() = default;
