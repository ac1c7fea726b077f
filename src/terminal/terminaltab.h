#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class SplitTerminalWidget;
class TerminalWidget;

// One tab page: the tab's split-pane container and its title. The title
// follows the non-empty titles reported by the panes that have been active.
class TerminalTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalTab)

public:
    explicit TerminalTab(QWidget *parent = nullptr);
    ~TerminalTab() override;

    SplitTerminalWidget *splitWidget() const;
    QString title() const;
    // Raises titleChanged every time, also when the title is unchanged.
    void setTitle(const QString &title);

signals:
    void titleChanged(const QString &title);

private:
    void followTitles(TerminalWidget *terminal);

    SplitTerminalWidget *splitContainer = nullptr;
    QString tabTitle = QStringLiteral("Terminal");
    // Panes whose titles already reach the tab. Weak, so that a later pane
    // allocated where a deleted one was is not taken for it.
    QList<QPointer<TerminalWidget>> followed;
};
