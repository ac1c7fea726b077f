/*
 * Lays out a dialog that asks a question about a command and warns when the command is risky. The
 * constructor does nearly all the work: it escapes the command once, shows the escaped text in a
 * read-only view, then adds a note about written-out characters and the reasons for the risk where
 * they apply. Alongside the widgets it gathers the same wording in shownText, which text()
 * returns, so a change to what is shown has to be made in both places. The dialog only reports
 * accept or reject; running the command is left to whoever opened it.
 */
#include "commandconfirmation.h"

#include "core/textsafety.h"
#include "ui/theme.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Both the line estimate and the width limit below reckon with this many characters to a row.
constexpr int VisibleColumns = 80;

} // namespace

CommandConfirmation::CommandConfirmation(const QString &question, const QString &command,
                                         const CommandRisk::Assessment &risk, QWidget *parent)
    : QDialog(parent)
{
    // Caution counts as risky just as Danger does. This one flag turns on the warning icon, the
    // list of reasons and No as the default, so the three cannot disagree.
    const bool risky = risk.level != CommandRisk::Safe;
    setWindowTitle(QStringLiteral("Run Suggested Command?"));

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("iconLabel"));
    const QStyle::StandardPixmap pixmap
        = risky ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxQuestion;
    icon->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(32, 32));
    icon->setProperty("warning", risky);
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);

    auto *column = new QVBoxLayout;
    auto *questionLabel = new QLabel(question, this);
    questionLabel->setObjectName(QStringLiteral("questionLabel"));
    // Plain text keeps a question that holds "<" or "&" from being read as markup.
    questionLabel->setTextFormat(Qt::PlainText);
    questionLabel->setWordWrap(true);
    column->addWidget(questionLabel);

    // Characters that would show as nothing or as a blank are written out,
    // so that the box shows every character the shell will get.
    const QString shownCommand = TextSafety::escaped(command, TextSafety::AllowLineFeed);
    auto *view = new QPlainTextEdit(this);
    view->setObjectName(QStringLiteral("commandView"));
    view->setReadOnly(true);
    view->setPlainText(shownCommand);
    view->setFont(Theme::monospaceFont());
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setWordWrapMode(QTextOption::WrapAnywhere);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab moves on to the buttons instead of being held by the view.
    view->setTabChangesFocus(true);
    const QFontMetrics metrics(view->font());
    const int frame = 2 * view->frameWidth() + int(2 * view->document()->documentMargin());
    // The size is that of the escaped text, which may be longer than the command. An empty command
    // gets 1 line, 200 characters get 200 / 80 + 1 = 3, and 900 would get 12 but stop at
    // MaxVisibleLines, 10, after which the view scrolls.
    const int lines = qBound(1, int(shownCommand.size() / VisibleColumns) + 1, MaxVisibleLines);
    // Room for the lines and the last one's descent, so a short command
    // shows without a scroll bar.
    view->setFixedHeight(lines * metrics.lineSpacing() + metrics.descent() + frame + 2);
    // As wide as the command up to 80 columns, and never wider than the
    // screen leaves room for.
    int width
        = qMin(VisibleColumns, qMax(40, int(shownCommand.size()))) * metrics.averageCharWidth()
          + frame + view->verticalScrollBar()->sizeHint().width();
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        width = qMin(width, screen->availableGeometry().width() - 160);
    // The floor of 200 pixels is applied last, so it wins over the limit taken from the screen.
    view->setMinimumWidth(qMax(200, width));
    column->addWidget(view);

    shownText = question + QStringLiteral("\n\n") + shownCommand;
    // The two differ only when at least one character was written out, so the note is left off for
    // an ordinary command.
    if (shownCommand != command) {
        auto *note = new QLabel(QStringLiteral("Characters that would not show are written as "
                                               "\\u{…}; the command holds them as they are."),
                                this);
        note->setObjectName(QStringLiteral("hiddenCharactersLabel"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        column->addWidget(note);
        shownText += QLatin1Char('\n') + note->text();
    }
    if (risky) {
        QStringList lines;
        for (const QString &reason : risk.reasons)
            lines << QStringLiteral("⚠ ") + reason;
        auto *reasons = new QLabel(lines.join(QLatin1Char('\n')), this);
        reasons->setObjectName(QStringLiteral("reasonsLabel"));
        reasons->setTextFormat(Qt::PlainText);
        reasons->setWordWrap(true);
        QFont bold = reasons->font();
        bold.setBold(true);
        reasons->setFont(bold);
        column->addWidget(reasons);
        shownText += QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    }
    top->addLayout(column, 1);
    layout->addLayout(top);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    // Neither pointer can be null, as the box was made with exactly these two buttons.
    QPushButton *yes = buttons->button(QDialogButtonBox::Yes);
    QPushButton *no = buttons->button(QDialogButtonBox::No);
    // Return answers the default: for a risky command that must be No.
    (risky ? no : yes)->setDefault(true);
    (risky ? no : yes)->setFocus();
    // The buttons stay on screen whatever the command.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        setMaximumSize(screen->availableGeometry().size() - QSize(40, 40));
    // Yes has an accepting role and No a rejecting one, so the dialog's result tells them apart.
    // Escape rejects as well.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CommandConfirmation::~CommandConfirmation() = default;

QString CommandConfirmation::text() const
{
    return shownText;
}

QString CommandConfirmation::defaultQuestion()
{
    return QStringLiteral("Do you want to run this command?");
}
