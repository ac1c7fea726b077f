#pragma once

#include <QStringList>

class QWidget;

// The question before closing a tab, a pane or the window while programs
// run in it: names the programs (each once, a few at most) and, for the
// window, the tabs they run in. Cancel is the default. Program and tab
// names come from the programs themselves and are shown as plain text with
// invisible characters replaced.
class CloseConfirmation final
{
public:
    enum class Closing { Tab, Pane, Window };

    // True when closing may go on: at once without programs, else when the
    // user chose Close. `tabTitles` names the tabs (for the window only).
    static bool ask(QWidget *parent, Closing what, const QStringList &programs,
                    const QStringList &tabTitles = QStringList());
};
