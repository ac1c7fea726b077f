/*
 * Holds the window's commands in a constant table and answers questions about them by id.
 * command() finds the row; keys(), text() and purpose() each turn one of its raw strings into a Qt
 * value, and keyText() builds on keys(). The rows carry source strings that are only marked for
 * the translation tools, so translation happens at each call, with the translator installed at
 * that moment. A caller that keeps a text has to ask again after a language change.
 */
#include "windowcommands.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

using Id = WindowCommands::Id;
using Menu = WindowCommands::Menu;

// Alt+Shift+arrows move between panes: plain Alt+arrows are word moves in
// fish and zsh and tmux's usual pane keys, and many desktops take
// Ctrl+Alt+arrows for their workspaces; bash, vim and less bind nothing to
// Alt+Shift+arrows.
const QVector<WindowCommands::Command> commands = {
    {Id::NewTab, Menu::File, false, QT_TRANSLATE_NOOP("WindowCommands", "&New Tab"), "Ctrl+Shift+T",
     QT_TRANSLATE_NOOP("WindowCommands", "New tab")},
    {Id::CloseTab, Menu::File, false, QT_TRANSLATE_NOOP("WindowCommands", "&Close Tab"),
     "Ctrl+Shift+W", QT_TRANSLATE_NOOP("WindowCommands", "Close the tab")},
    {Id::RenameTab, Menu::File, false, QT_TRANSLATE_NOOP("WindowCommands", "&Rename Tab"),
     "Ctrl+Shift+R", QT_TRANSLATE_NOOP("WindowCommands", "Rename the tab")},
    {Id::Quit, Menu::File, true, QT_TRANSLATE_NOOP("WindowCommands", "&Quit"), "Ctrl+Shift+Q",
     QT_TRANSLATE_NOOP("WindowCommands", "Quit")},
    {Id::Copy, Menu::Edit, false, QT_TRANSLATE_NOOP("WindowCommands", "&Copy"), "Ctrl+Shift+C",
     QT_TRANSLATE_NOOP("WindowCommands", "Copy the selection")},
    {Id::Paste, Menu::Edit, false, QT_TRANSLATE_NOOP("WindowCommands", "&Paste"), "Ctrl+Shift+V",
     QT_TRANSLATE_NOOP("WindowCommands", "Paste")},
    {Id::SelectAll, Menu::Edit, false, QT_TRANSLATE_NOOP("WindowCommands", "Select &All"),
     "Ctrl+Shift+A", QT_TRANSLATE_NOOP("WindowCommands", "Select the whole scrollback")},
    {Id::Find, Menu::Edit, false, QT_TRANSLATE_NOOP("WindowCommands", "&Find..."), "Ctrl+Shift+F",
     QT_TRANSLATE_NOOP("WindowCommands", "Search the scrollback")},
    // Menu only: Ctrl+L is the shell's.
    {Id::Clear, Menu::Edit, false, QT_TRANSLATE_NOOP("WindowCommands", "C&lear"), "",
     QT_TRANSLATE_NOOP("WindowCommands", "Clear the scrollback and the screen")},
    {Id::Settings, Menu::Edit, true, QT_TRANSLATE_NOOP("WindowCommands", "&Settings..."), "Ctrl+,",
     QT_TRANSLATE_NOOP("WindowCommands", "Settings")},
    {Id::TogglePanel, Menu::View, false, QT_TRANSLATE_NOOP("WindowCommands", "Toggle AI Panel"),
     "Ctrl+Shift+I", QT_TRANSLATE_NOOP("WindowCommands", "Show or hide the AI panel")},
    {Id::NextTab, Menu::View, true, QT_TRANSLATE_NOOP("WindowCommands", "Next Tab"), "Ctrl+Tab",
     QT_TRANSLATE_NOOP("WindowCommands", "Next tab")},
    {Id::PreviousTab, Menu::View, false, QT_TRANSLATE_NOOP("WindowCommands", "Previous Tab"),
     "Ctrl+Shift+Tab", QT_TRANSLATE_NOOP("WindowCommands", "Previous tab")},
    {Id::SplitSideBySide, Menu::View, true,
     QT_TRANSLATE_NOOP("WindowCommands", "Split &Side by Side"), "Ctrl+Shift+D",
     QT_TRANSLATE_NOOP("WindowCommands", "Split the pane side by side")},
    {Id::SplitAbove, Menu::View, false,
     QT_TRANSLATE_NOOP("WindowCommands", "Split One A&bove the Other"), "Ctrl+Shift+O",
     QT_TRANSLATE_NOOP("WindowCommands", "Split the pane one above the other")},
    {Id::ClosePane, Menu::View, false, QT_TRANSLATE_NOOP("WindowCommands", "Close Pa&ne"),
     "Ctrl+Shift+X", QT_TRANSLATE_NOOP("WindowCommands", "Close the pane")},
    {Id::FocusLeft, Menu::View, true, QT_TRANSLATE_NOOP("WindowCommands", "Pane on the Left"),
     "Alt+Shift+Left", QT_TRANSLATE_NOOP("WindowCommands", "Go to the pane on the left")},
    {Id::FocusRight, Menu::View, false, QT_TRANSLATE_NOOP("WindowCommands", "Pane on the Right"),
     "Alt+Shift+Right", QT_TRANSLATE_NOOP("WindowCommands", "Go to the pane on the right")},
    {Id::FocusUp, Menu::View, false, QT_TRANSLATE_NOOP("WindowCommands", "Pane Above"),
     "Alt+Shift+Up", QT_TRANSLATE_NOOP("WindowCommands", "Go to the pane above")},
    {Id::FocusDown, Menu::View, false, QT_TRANSLATE_NOOP("WindowCommands", "Pane Below"),
     "Alt+Shift+Down", QT_TRANSLATE_NOOP("WindowCommands", "Go to the pane below")},
    {Id::History, Menu::View, true, QT_TRANSLATE_NOOP("WindowCommands", "Command History"),
     "Ctrl+Shift+H", QT_TRANSLATE_NOOP("WindowCommands", "Command history")},
    {Id::KeyboardShortcuts, Menu::Help, false,
     QT_TRANSLATE_NOOP("WindowCommands", "&Keyboard Shortcuts"), "",
     QT_TRANSLATE_NOOP("WindowCommands", "This list")},
    {Id::Feedback, Menu::Help, false, QT_TRANSLATE_NOOP("WindowCommands", "📝 Send &Feedback..."),
     "", QT_TRANSLATE_NOOP("WindowCommands", "Send feedback")},
    {Id::About, Menu::Help, true, QT_TRANSLATE_NOOP("WindowCommands", "&About"), "",
     QT_TRANSLATE_NOOP("WindowCommands", "About Quillon")},
};

// The context has to match the one in the table's QT_TRANSLATE_NOOP marks, because translations
// are filed under context and source text together. When none is found, Qt returns the source text
// itself.
QString translated(const char *text)
{
    return QCoreApplication::translate("WindowCommands", text);
}

} // namespace

// Hands out the table itself, not a copy. It is built during static initialisation, so read it
// once main() has started, not from another file's static objects.
const QVector<WindowCommands::Command> &WindowCommands::all()
{
    return commands;
}

// Returns the first row with this id, by reference into the table. The search result is
// dereferenced directly, so an id added to the enum needs its row in the same change.
const WindowCommands::Command &WindowCommands::command(Id id)
{
    // Every id has its row; the table is small.
    return *std::find_if(commands.cbegin(), commands.cend(),
                         [id](const Command &command) { return command.id == id; });
}

// Portable text has fixed English key names, so "Ctrl+Shift+T" parses to the same keys whatever
// the user's language.
QKeySequence WindowCommands::keys(Id id)
{
    return QKeySequence(QString::fromLatin1(command(id).keys), QKeySequence::PortableText);
}

// Goes through the parsed sequence because native text follows the platform: macOS shows symbols
// for the modifiers where others show words. Use it for display, not for storing or comparing.
QString WindowCommands::keyText(Id id)
{
    return keys(id).toString(QKeySequence::NativeText);
}

QString WindowCommands::menuTitle(Menu menu)
{
    switch (menu) {
    case Menu::File: return QCoreApplication::translate("WindowCommands", "&File");
    case Menu::Edit: return QCoreApplication::translate("WindowCommands", "&Edit");
    case Menu::View: return QCoreApplication::translate("WindowCommands", "&View");
    // Help takes the return after the switch, which gives every path a value. With no default
    // case, a compiler can warn about a menu added to the enum without a title here; until it has
    // one, it would be titled Help.
    case Menu::Help: break;
    }
    return QCoreApplication::translate("WindowCommands", "&Help");
}

// Keeps the mnemonic mark: untranslated, NewTab gives "&New Tab", so text shown outside a menu has
// to deal with the ampersand.
QString WindowCommands::text(Id id)
{
    return translated(command(id).text);
}

// The purposes in the table carry no mnemonic mark: untranslated, NewTab gives "New tab".
QString WindowCommands::purpose(Id id)
{
    return translated(command(id).purpose);
}
