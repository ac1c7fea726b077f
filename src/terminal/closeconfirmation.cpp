#include "closeconfirmation.h"

#include "core/textsafety.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QString nameOf(CloseConfirmation::Closing what)
{
    switch (what) {
    case CloseConfirmation::Closing::Tab: return QStringLiteral("tab");
    case CloseConfirmation::Closing::Pane: return QStringLiteral("pane");
    case CloseConfirmation::Closing::Window: break;
    }
    return QStringLiteral("window");
}

// A name a program chose (its argv[0], a title) as a message shows it:
// every hidden character as "?", and not too long.
QString printableText(const QString &text)
{
    constexpr int MaxShown = 40;
    QString shown = TextSafety::inLine(text);
    if (shown.size() > MaxShown) {
        int cut = MaxShown - 1;
        if (shown.at(cut - 1).isHighSurrogate())
            --cut;
        shown = shown.left(cut) + QStringLiteral("…");
    }
    return shown;
}

// "`make`", "`cc1`": each program once, at most a few, then how many more.
QStringList shownProgramNames(const QStringList &programs)
{
    constexpr int MaxNamed = 4;
    QStringList unique;
    for (const QString &program : programs) {
        if (!unique.contains(program))
            unique << program;
    }
    QStringList names;
    for (int i = 0; i < unique.size() && i < MaxNamed; ++i)
        names << QStringLiteral("`%1`").arg(printableText(unique.at(i)));
    if (unique.size() > MaxNamed)
        names << QStringLiteral("%1 more").arg(unique.size() - MaxNamed);
    return names;
}

} // namespace

bool CloseConfirmation::ask(QWidget *parent, Closing closing, const QStringList &programs,
                            const QStringList &tabTitles)
{
    if (programs.isEmpty())
        return true;
    const QString what = nameOf(closing);
    const QStringList names = shownProgramNames(programs);
    const bool one = names.size() == 1;
    const QString running
        = names.join(QStringLiteral(", ")) + (one ? QStringLiteral(" is") : QStringLiteral(" are"));
    QString text;
    // The text names what closes: some desktops show no title on a box.
    if (tabTitles.isEmpty()) {
        text = QStringLiteral("%1 still running in this %2. Closing the %2 ends %3.")
                   .arg(running, what, one ? QStringLiteral("it") : QStringLiteral("them"));
    } else {
        QStringList places;
        for (const QString &name : tabTitles)
            places << QStringLiteral("“%1”").arg(printableText(name));
        text = QStringLiteral("%1 still running in %2. Closing the window ends %3.")
                   .arg(running, places.join(QStringLiteral(", ")),
                        one ? QStringLiteral("it") : QStringLiteral("them"));
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Close this %1?").arg(what), text,
                    QMessageBox::NoButton, parent);
    // Program and tab names come from the programs themselves.
    box.setTextFormat(Qt::PlainText);
    QPushButton *close = box.addButton(QStringLiteral("Close"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == close;
}
