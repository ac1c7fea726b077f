#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTimer;
class SplitTerminalWidget;
class TerminalWidget;

// One tab page: the tab's split-pane container and its title. A title set
// by the user or reported by one of the tab's panes wins; without one the
// title is the active pane's folder, and before that is known, the default
// title. Empty titles from panes are ignored.
class TerminalTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalTab)

public:
    explicit TerminalTab(QWidget *parent = nullptr);
    // The first pane's shell starts in `directory` (see TerminalWidget).
    TerminalTab(const QString &directory, QWidget *parent);
    ~TerminalTab() override;

    SplitTerminalWidget *splitWidget() const;
    QString title() const;
    // A title from the user or a pane. Raises titleChanged every time, also
    // when the title is unchanged.
    void setTitle(const QString &title);
    // Shown while there is neither a title nor a folder ("Terminal 3").
    void setDefaultTitle(const QString &title);
    // Reads the active pane's folder again; titleChanged follows when that
    // changes what the tab shows.
    void refreshDirectory();

    // The last folder of a path, "~" for the home folder, "/" for the root;
    // empty for an empty path.
    static QString folderName(const QString &path);

    // How often the active pane's folder is read.
    static constexpr int DirectoryPollMs = 1000;

signals:
    void titleChanged(const QString &title);

private:
    void followTitles(TerminalWidget *terminal);

    SplitTerminalWidget *splitContainer = nullptr;
    QString setTitleText;
    QString defaultTitle = QStringLiteral("Terminal");
    QString folder;
    QTimer *directoryPoll = nullptr;
    // Panes whose titles already reach the tab. Weak, so that a later pane
    // allocated where a deleted one was is not taken for it.
    QList<QPointer<TerminalWidget>> followed;
};
