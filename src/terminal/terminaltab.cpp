#include "terminaltab.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>

#include "terminal/splitterminalwidget.h"
#include "terminal/terminalwidget.h"

TerminalTab::TerminalTab(QWidget *parent)
    : TerminalTab(QString(), parent)
{
}

TerminalTab::TerminalTab(const QString &directory, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    splitContainer = new SplitTerminalWidget(directory, this);
    layout->addWidget(splitContainer);

    // The first pane is active from the start, without a signal.
    followTitles(splitContainer->activeTerminal());
    connect(splitContainer, &SplitTerminalWidget::activeTerminalChanged, this,
            [this](TerminalWidget *terminal) {
                followTitles(terminal);
                refreshDirectory();
            });

    // Panes do not report their folder; it is read from the shell.
    directoryPoll = new QTimer(this);
    directoryPoll->setTimerType(Qt::CoarseTimer);
    directoryPoll->setInterval(DirectoryPollMs);
    connect(directoryPoll, &QTimer::timeout, this, &TerminalTab::refreshDirectory);
    directoryPoll->start();
}

TerminalTab::~TerminalTab() = default;

SplitTerminalWidget *TerminalTab::splitWidget() const
{
    return splitContainer;
}

QString TerminalTab::title() const
{
    if (!setTitleText.isEmpty())
        return setTitleText;
    return folder.isEmpty() ? defaultTitle : folder;
}

void TerminalTab::setTitle(const QString &title)
{
    setTitleText = title;
    emit titleChanged(this->title());
}

void TerminalTab::setDefaultTitle(const QString &title)
{
    const QString before = this->title();
    defaultTitle = title;
    if (this->title() != before)
        emit titleChanged(this->title());
}

void TerminalTab::refreshDirectory()
{
    TerminalWidget *terminal = splitContainer->activeTerminal();
    const QString name = terminal ? folderName(terminal->getCurrentDirectory()) : QString();
    // A shell that is being restarted has no folder for a moment.
    if (name.isEmpty() || name == folder)
        return;
    const QString before = title();
    folder = name;
    if (title() != before)
        emit titleChanged(title());
}

QString TerminalTab::folderName(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString clean = QDir::cleanPath(path);
    if (clean == QDir::cleanPath(QDir::homePath()))
        return QStringLiteral("~");
    if (clean == QLatin1String("/"))
        return clean;
    return QFileInfo(clean).fileName();
}

void TerminalTab::followTitles(TerminalWidget *terminal)
{
    if (!terminal || followed.contains(terminal))
        return;
    followed.removeAll(nullptr);
    followed.append(terminal);
    connect(terminal, &TerminalWidget::titleChanged, this, [this, terminal](const QString &title) {
        // A pane moved on to another tab names that tab, not this one.
        if (!title.isEmpty() && splitContainer->allTerminals().contains(terminal))
            setTitle(title);
    });
    // A shell with integration says at once where it went.
    connect(terminal, &TerminalWidget::directoryChanged, this, &TerminalTab::refreshDirectory);
}
