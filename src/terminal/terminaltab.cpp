#include "terminaltab.h"

#include <QVBoxLayout>

#include "terminal/splitterminalwidget.h"
#include "terminal/terminalwidget.h"

TerminalTab::TerminalTab(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    splitContainer = new SplitTerminalWidget(this);
    layout->addWidget(splitContainer);

    connect(splitContainer, &SplitTerminalWidget::activeTerminalChanged, this,
            &TerminalTab::followTitles);
}

TerminalTab::~TerminalTab() = default;

SplitTerminalWidget *TerminalTab::splitWidget() const
{
    return splitContainer;
}

QString TerminalTab::title() const
{
    return tabTitle;
}

void TerminalTab::setTitle(const QString &title)
{
    tabTitle = title;
    emit titleChanged(title);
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
}
