#pragma once

#include <QKeySequence>
#include <QString>
#include <QVector>

// The window's commands in one table: the menu each sits in, its entry there,
// its keys and what the Help box says it does. The menus, the Help box, every
// text that names a key and a test that holds README's Keyboard table to it
// read this table. Every plain Ctrl+letter belongs to the program in the
// pane (Ctrl+R, Ctrl+W, Ctrl+L... are the shell's and the editor's), so the
// window's commands take Ctrl+Shift+letter, as desktop terminals do.
class WindowCommands final
{
public:
    enum class Id {
        NewTab,
        CloseTab,
        RenameTab,
        Quit,
        Copy,
        Paste,
        SelectAll,
        Find,
        Clear,
        Settings,
        TogglePanel,
        NextTab,
        PreviousTab,
        SplitSideBySide,
        SplitAbove,
        ClosePane,
        FocusLeft,
        FocusRight,
        FocusUp,
        FocusDown,
        History,
        KeyboardShortcuts,
        Feedback,
        About,
    };
    enum class Menu { File, Edit, View, Help };

    struct Command
    {
        Id id;
        Menu menu;
        bool separatorBefore; // a line above the entry in its menu
        const char *text;     // the menu entry, with its mnemonic
        const char *keys;     // QKeySequence's portable text; empty for none
        const char *purpose;  // what it does, as the Help box says it
    };

    // In the order of the menus.
    static const QVector<Command> &all();
    static const Command &command(Id id);
    static QKeySequence keys(Id id);
    // As menus show the keys ("Ctrl+Shift+T"); empty for none.
    static QString keyText(Id id);
    static QString menuTitle(Menu menu);
    // The entry's text and purpose, translated.
    static QString text(Id id);
    static QString purpose(Id id);
};
