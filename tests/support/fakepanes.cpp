/*
 * Keeps each pane as a bare QObject owned by `objects`, with its details in the `panes` hash under
 * the object's address. Tests change the details through pane(), and the TerminalPanes getters
 * read the same entries. The getters use value(), so an unknown or closed pane gives the defaults
 * and adds no entry.
 */
#include "fakepanes.h"

#include <algorithm>

FakePanes::FakePanes() = default;

FakePanes::~FakePanes() = default;

QObject *FakePanes::addPane(const QString &caption, const QString &directory)
{
    objects.push_back(std::make_unique<QObject>());
    QObject *object = objects.back().get();
    Pane &made = panes[object];
    made.caption = caption;
    made.directory = directory;
    if (!current)
        current = object;
    return object;
}

void FakePanes::closePane(QObject *pane)
{
    // No other pane takes over as current; the next addPane() fills the gap. Erasing the object
    // below destroys it, which also nulls its QPointers in `shown`.
    if (current == pane)
        current = nullptr;
    panes.remove(pane);
    const auto found = std::find_if(objects.begin(), objects.end(),
                                    [pane](const auto &object) { return object.get() == pane; });
    if (found != objects.end())
        objects.erase(found);
}

FakePanes::Pane &FakePanes::pane(const QObject *pane)
{
    return panes[pane];
}

QObject *FakePanes::currentPane()
{
    return current;
}

QString FakePanes::paneCaption(const QObject *pane) const
{
    return panes.value(pane).caption;
}

QString FakePanes::paneDirectory(const QObject *pane) const
{
    return panes.value(pane).directory;
}

QStringList FakePanes::panePrograms(const QObject *pane) const
{
    return panes.value(pane).programs;
}

bool FakePanes::paneHasShellIntegration(const QObject *pane) const
{
    return panes.value(pane).integrated;
}

bool FakePanes::paneTakesInput(const QObject *pane) const
{
    // The contains() check matters because a default Pane takes input, so a closed one would
    // otherwise seem to accept typing.
    return panes.contains(pane) && panes.value(pane).takesInput;
}

void FakePanes::typeIntoPane(QObject *pane, const QString &text)
{
    if (panes.contains(pane))
        panes[pane].typed << text;
}

void FakePanes::showPane(QObject *pane)
{
    shown << pane;
}
