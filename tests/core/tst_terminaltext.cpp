// What TerminalText::plain() makes of terminal output: captured output of
// real programs on a pseudo-terminal, the sequences one by one, generated
// streams against a plain model of a screen line, and hostile input.

#include "detect/terminaltext.h"

#include "testenvironment.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QVector>

namespace {

// Output written the way `cat -v` shows it: ^[ is ESC, ^G BEL, ^M CR, ^H BS,
// ^@ NUL, ^? DEL, and ^{9b} any unit by its hexadecimal code. Any other
// caret is itself.
QString t(const char *caret)
{
    const QString source = QString::fromUtf8(caret);
    QString out;
    for (int i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        // A caret that ends the text has nothing to name and is kept.
        if (c != QLatin1Char('^') || i + 1 == source.size()) {
            out += c;
            continue;
        }
        const QChar next = source.at(i + 1);
        const QString codes = QStringLiteral("[GMH@?");
        // Runs parallel to codes: the index of a letter there picks its value here, so both must
        // be changed together and in the same order.
        const ushort values[] = {0x1b, 0x07, 0x0d, 0x08, 0x00, 0x7f};
        const int k = codes.indexOf(next);
        if (k >= 0) {
            out += QChar(values[k]);
            ++i;
        } else if (next == QLatin1Char('{')) {
            // For ^{9b} the mid() takes the digits between the braces, here 9b, read as 0x9b.
            // Setting i to the closing brace lets the loop go on after it; the brace has to be
            // there.
            const int close = source.indexOf(QLatin1Char('}'), i);
            out += QChar(ushort(source.mid(i + 2, close - i - 2).toUInt(nullptr, 16)));
            i = close;
        } else {
            // Only the caret is used up; the next character is read afresh, since it may be a
            // caret that starts a code.
            out += c;
        }
    }
    return out;
}

QString describe(const QString &text)
{
    QString out;
    // Cut at 300 units so that a failure in a long generated stream stays readable; the full
    // length is added below.
    for (const QChar c : text.left(300)) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u < 0x7f)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    if (text.size() > 300)
        out += QStringLiteral("... (%1 units)").arg(text.size());
    return out;
}

// What plain() promises about any output.
QString breaksPromise(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const ushort u = text.at(i).unicode();
        // Tab and line feed are the only controls allowed. The second range takes in DEL and the
        // 8-bit controls, 0x7f to 0x9f.
        if ((u < 0x20 && u != '\t' && u != '\n') || (u >= 0x7f && u <= 0x9f))
            return QStringLiteral("control U+%1 at %2").arg(u, 4, 16, QLatin1Char('0')).arg(i);
    }
    return QString();
}

// Adds whole pieces only, so no sequence is cut in the middle; the result can therefore be up to
// one unit less than a piece longer than asked, which the reserve covers. The piece must not be
// empty, or the loop does not end.
QString repeated(const QString &piece, int length)
{
    QString text;
    text.reserve(length + piece.size());
    while (text.size() < length)
        text += piece;
    return text;
}

// A screen line done the plain way: a vector of cells, erases as loops.
class ScreenModel
{
public:
    // Both marker values lie just above the last code point, U+10FFFF, so no character can be
    // mistaken for them.
    static constexpr uint blank = 0x110000;
    static constexpr uint continuation = 0x110001;

    // A wide character added to the generator's pieces has to be added here as well, or the model
    // moves one column where two are due.
    static int width(uint c)
    {
        // The wide characters the generator uses.
        return c == 0x4e2d || c == 0x6587 || c == 0x1f980 || c == 0x2705 ? 2 : 1;
    }

    // Relies on column lying between 0 and cells.size(), which every method here keeps.
    // Overwriting half of a wide character destroys all of it, so the half that is left becomes
    // blank on either side.
    void write(uint c)
    {
        const int w = width(c);
        // The cursor stands on a right half: the character it belonged to, one cell to the left,
        // is lost.
        if (column < cells.size() && cells[column] == continuation && column > 0)
            cells[column - 1] = blank;
        set(column, c);
        if (w == 2)
            set(column + 1, continuation);
        // The new character ended on the left half of an old wide one. For 中文, CR, a: the a takes
        // cell 0, cell 1 turns blank, and the line reads a, space, 文.
        if (column + w < cells.size() && cells[column + w] == continuation)
            cells[column + w] = blank;
        column += w;
    }
    void carriageReturn() { column = 0; }
    void backspace() { column = qMax(0, column - 1); }
    // Held inside the text, so no gap can arise between the last cell and the cursor: after ab, a
    // move to column 99 lands at 2 and an x gives abx.
    void moveTo(int target) { column = qBound(0, target, cells.size()); }
    void erase(int mode)
    {
        // The three ways in which nothing would be left: the whole line, to the end from the first
        // column, or to the cursor when it stands on or behind the last cell. With no cells the
        // column must be 0, so abcdef, erase, xy gives xy and not six spaces before it.
        if (mode == 2 || (mode == 0 && column == 0) || (mode == 1 && column >= cells.size() - 1)) {
            cells.clear();
            column = 0;
        } else if (mode == 0) {
            // The cursor now stands right behind the last cell, where the next character is
            // appended.
            cells.resize(column);
        } else {
            // The cell under the cursor is erased too, and the cursor stays. In abcdef with the
            // cursor moved back two, it stands at 4: cells 0 to 4 turn blank and only the f is
            // left, after five spaces.
            for (int i = 0; i <= column; ++i)
                cells[i] = blank;
        }
    }
    // Goes to column 0 even without a carriage return, so a bare line feed does not indent the
    // next line.
    void lineFeed()
    {
        out += line() + QLatin1Char('\n');
        cells.clear();
        column = 0;
    }
    QString finish() const { return out + line(); }

    // Public because the generator adds relative moves to it before calling moveTo().
    int column = 0;

private:
    // Can append only directly behind the last cell. write() sets the left half before the right
    // one, so a wide character at the end of the line fits this rule.
    void set(int at, uint c)
    {
        if (at == cells.size())
            cells.append(c);
        else
            cells[at] = c;
    }
    // A right half without a wide character before it. Erasing to a cursor that stands on the left
    // half leaves one behind: the left cell turns blank and the right one stays.
    bool orphan(int i) const
    {
        return cells[i] == continuation
               && (i == 0 || cells[i - 1] >= blank || width(cells[i - 1]) != 2);
    }
    QString line() const
    {
        QVector<uint> c = cells;
        // Erased cells at the end are not shown, but a space that was written is a character of
        // its own and stays: ab, backspace, space, backspace gives a and a space.
        while (!c.isEmpty() && (c.last() == blank || orphan(c.size() - 1)))
            c.removeLast();
        QString s;
        for (int i = 0; i < c.size(); ++i) {
            // Has to come before the test for 0x10000 below, since the marker values are larger
            // than that and would be turned into characters. Right halves that still have their
            // character add nothing, as its one character already stands for both columns.
            if (c[i] == blank || orphan(i))
                s += QLatin1Char(' ');
            else if (c[i] == continuation)
                continue;
            else if (c[i] >= 0x10000)
                s += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c[i]), 1);
            else
                s += QChar(ushort(c[i]));
        }
        return s;
    }

    QVector<uint> cells;
    QString out;
};

} // namespace

class TestTerminalText : public QObject
{
    Q_OBJECT

private slots:
    void plain_data();
    void plain();
    void matchesScreenModel();
    void hostile_data();
    void hostile();
};

void TestTerminalText::plain_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char *name, const QString &raw, const QString &shown) {
        QTest::newRow(name) << raw << shown;
    };
    const QString bar40 = QString(40, QChar(0x2501));

    // Captured from bash 5.2 with a colour prompt that sets the title and
    // reports the directory (OSC 0 and OSC 7), TERM=xterm-256color.
    row("bash: prompt, command, ls --color",
        t("^[]7;file://vm/tmp/rec^G^[[?2004h^[]0;root@vm: /tmp/rec^G^[[01;32mroot@vm^[[00m:^[["
          "01;34m/tmp/rec^[[00m# ls /usr^M\n^[[?2004l^M^[[0m^[[01;34mbin^[[0m  ^[[01;34metc^[[0m  "
          "^[[01;34mgames^[[0m^M\n"),
        QStringLiteral("root@vm:/tmp/rec# ls /usr\nbin  etc  games\n"));
    row("bash: bracketed paste off before an error",
        t("^[[?2004l^Mls: cannot access '/nonexistent': No such file or directory^M\n"),
        QStringLiteral("ls: cannot access '/nonexistent': No such file or directory\n"));
    row("bash: bracketed paste off alone", t("^[[?2004l^M"), QString());
    row("bash: command not found between prompts",
        t("# gti status^M\n^[[?2004l^Mbash: gti: command not found^M\n^[]7;file://vm/tmp/rec^G^["
          "[?2004h^[]0;root@vm: /tmp/rec^G^[[01;32mroot@vm^[[00m:^[[01;34m/tmp/rec^[[00m# "),
        QStringLiteral("# gti status\nbash: gti: command not found\nroot@vm:/tmp/rec# "));
    row("bash: prompt with OSC 133 marks",
        t("^[]133;D;128^G^[]7;file://vm/tmp/rec/g4^G^[[?2004h^[]0;root@vm: /tmp/rec/g4^G^[]133;A"
          "^G^[[01;32mroot@vm^[[00m:^[[01;34m/tmp/rec/g4^[[00m# ^[]133;B^Ggit status^M\n"),
        QStringLiteral("root@vm:/tmp/rec/g4# git status\n"));
    row("readline redraws its line", t("^M^[[Kroot@vm:~# ls"), QStringLiteral("root@vm:~# ls"));
    // The return alone would leave the tail of the longer old line, -la /et, behind the new one;
    // it is the erase that removes it.
    row("readline redraw over an old line", t("root@vm:~# ls -la /et^M^[[Kroot@vm:~# ls"),
        QStringLiteral("root@vm:~# ls"));

    // git 2.39 with color.ui=always; the pager (less) switches keypad modes.
    row("git status colours",
        t("Changes not staged for commit:^M\n\t^[[31mmodified:   a^[[m^M\n^M\n"),
        QStringLiteral("Changes not staged for commit:\n\tmodified:   a\n\n"));
    row("git diff through the pager",
        t("^[[?1h^[=^M^[[1mdiff --git a/a b/a^[[m^[[m^M\n^[[36m@@ -1 +1,2 @@^[[m^[[m^M\n hi^[[m^[["
          "m^M\n^[[32m+^[[m^[[32mx^[[m^[[m^M\n^M^[[K^[[?1l^[>"),
        QStringLiteral("diff --git a/a b/a\n@@ -1 +1,2 @@\n hi\n+x\n"));
    row("git log decorations",
        t("^[[33ma565074^[[m^[[33m (^[[m^[[1;36mHEAD -> ^[[m^[[1;32mmaster^[[m^[[33m)^[[m "
          "one^[[m^M\n"),
        QStringLiteral("a565074 (HEAD -> master) one\n"));
    row("git push rejected",
        t(" ^[[31m! [rejected]       ^[[m master -> master (fetch first)^M\n^[[31merror: failed to "
          "push some refs to '/tmp/rec/remote.git'^M\n^[[m^[[33mhint: Updates were "
          "rejected^[[m^M\n"),
        QStringLiteral(" ! [rejected]        master -> master (fetch first)\nerror: failed to push "
                       "some refs to '/tmp/rec/remote.git'\nhint: Updates were rejected\n"));

    // npm 11: a spinner drawn, then erased with CHA 1 and erase to the end.
    row("npm spinner erased before each line",
        t("⠙^[[1G^[[0K^[[1mnpm^[[22m ^[[31merror^[[39m Missing script: \"start\"^M\n⠙^[[1G^[[0K"),
        QStringLiteral("npm error Missing script: \"start\"\n"));
    // cargo 1.95: the progress bar ends in CR and is erased by the next line.
    row("cargo progress bar",
        t("^[[1m^[[92m   Compiling^[[0m ws v0.1.0 (/tmp/rec/rs/ws)^M\n^[[1m^[[96m    Building^[[0m "
          "[="
          "============>               ] 1/2: ws(bin)          ^M^[[K^[[1m^[[92m    Finished^[[0m "
          "`release` profile [optimized] target(s) in 29.47s^M\n"),
        QStringLiteral("   Compiling ws v0.1.0 (/tmp/rec/rs/ws)\n    Finished `release` profile "
                       "[optimized] target(s) in 29.47s\n"));
    // Six carets stand before the bracket, but t() reads the last one with the bracket as ESC, so
    // five are shown.
    row("cargo error with colours",
        t("^[[1m^[[91merror[E0432]^[[0m^[[1m: unresolved import `serde`^[[0m^M\n  ^[[1m^[[94m|^[[0m"
          "     ^[[1m^[[91m^^^^^^[[0m ^[[1m^[[91muse of unresolved module^[[0m^M\n"),
        QStringLiteral("error[E0432]: unresolved import `serde`\n  |     ^^^^^ use of unresolved "
                       "module\n"));
    // pip 23: rich's bar, redrawn with CR and erase-line; the cursor hidden.
    row("pip download bar",
        t("  Downloading bigpkg-1.0-py3-none-any.whl (31.5 MB)^M\n^[[?25l     ^[[38;5;237m") + bar40
            + t("^[[0m ^[[32m0.0/31.5 MB^[[0m ^[[31m?^[[0m eta ^[[36m-:--:--^[[0m^M^[[2K     ^[[3"
                "8;5;197m╸^[[0m^[[38;5;237m")
            + QString(39, QChar(0x2501))
            + t("^[[0m ^[[32m0.5/31.5 MB^[[0m ^[[31m16.4 MB/s^[[0m eta ^[[36m0:00:02^[[0m^M^[[2K "
                "    ^[[38;5;70m")
            + bar40
            + t("^[[0m ^[[32m31.5/31.5 MB^[[0m ^[[31m8.4 MB/s^[[0m eta ^[[36m0:00:00^[[0m^M\n^[[?"
                "25hInstalling collected packages: bigpkg^M\n"),
        QStringLiteral("  Downloading bigpkg-1.0-py3-none-any.whl (31.5 MB)\n     ") + bar40
            + QStringLiteral(" 31.5/31.5 MB 8.4 MB/s eta 0:00:00\nInstalling collected packages: "
                             "bigpkg\n"));
    // dd status=progress: the figure line ends in CR, the summary follows.
    row("dd progress",
        t("^M50050629632 bytes (50 GB, 47 GiB) copied, 1 s, 50.0 GB/s^M\n60000+0 records in^M\n"),
        QStringLiteral("50050629632 bytes (50 GB, 47 GiB) copied, 1 s, 50.0 GB/s\n60000+0 records "
                       "in\n"));

    // Carriage return and backspace overwrite column by column.
    row("progress redrawn", t("Downloading 10%^MDownloading 20%"),
        QStringLiteral("Downloading 20%"));
    row("shorter text keeps the rest", t("abcdef^Mxy"), QStringLiteral("xycdef"));
    // A return moves the cursor and erases nothing, so the last state of a progress line stays
    // visible.
    row("carriage return at the end", t("50%^M"), QStringLiteral("50%"));
    row("many carriage returns", t("a^M^M^M^Mb"), QStringLiteral("b"));
    row("CR LF is a line feed", t("one^M\ntwo^M\n"), QStringLiteral("one\ntwo\n"));
    row("backspace overwrites", t("abc^HX"), QStringLiteral("abX"));
    // The second backspace only moves the cursor; the space written over the b is still part of
    // the line.
    row("backspace, space, backspace", t("ab^H ^H"), QStringLiteral("a "));
    row("backspace at the line start", t("^H^Hab"), QStringLiteral("ab"));
    // A tab takes one cell here instead of filling up to a tab stop, so the X replaces just the a.
    row("tab stays", t("a\tb^MX"), QStringLiteral("X\tb"));
    row("vertical tab and form feed end lines", t("a^{b}b^{c}c"), QStringLiteral("a\nb\nc"));

    // Erase in line.
    row("erase to the end", t("abcdef^[[3D^[[K"), QStringLiteral("abc"));
    row("erase to the end, 0K", t("abcdef^[[3D^[[0Kxy"), QStringLiteral("abcxy"));
    row("erase to the cursor", t("abcdef^[[2D^[[1K"), QStringLiteral("     f"));
    row("erase to the cursor, then write", t("abcdef^[[2D^[[1Kz"), QStringLiteral("    zf"));
    // The cursor stands behind the f, so the whole line goes and writing starts again at the first
    // column.
    row("erase to the cursor at the end", t("abcdef^[[1Kxy"), QStringLiteral("xy"));
    row("erase the line", t("abcdef^[[2Kxy"), QStringLiteral("xy"));
    row("erase only the current line", t("keep^M\nabc^M^[[K"), QStringLiteral("keep\n"));
    // The question mark makes this another sequence, which must not be taken for the plain erase.
    row("private erase is dropped", t("abc^[[?2K"), QStringLiteral("abc"));

    // Cursor moves along the line stay inside the text written.
    row("column absolute", t("abcdef^[[3Gx"), QStringLiteral("abxdef"));
    // Columns in the sequence count from 1, so 3G in the row above goes to index 2, the c; 99
    // stops behind the b.
    row("column absolute beyond the text", t("ab^[[99Gx"), QStringLiteral("abx"));
    row("cursor forward", t("abcdef^M^[[2Cx"), QStringLiteral("abxdef"));
    row("cursor back", t("abcdef^[[2Dx"), QStringLiteral("abcdxf"));
    row("cursor back by default one", t("abc^[[Dx"), QStringLiteral("abx"));
    // A finished line is not visited again: moves up and down and clearing the screen leave the
    // text running on in its line.
    row("vertical moves are dropped", t("a^[[2Ab^[[3Bc^[[2J^[[H"), QStringLiteral("abc"));

    // Wide characters take two columns.
    row("narrow over wide", t("中文^Mab"), QStringLiteral("ab文"));
    // One narrow character takes one of the two columns of 中; the other shows as a space, and 文
    // keeps its place.
    row("half a wide character", t("中文^Ma"), QStringLiteral("a 文"));
    row("wide over narrow", t("abc^M中"), QStringLiteral("中c"));
    // Of the two spaces one is the lost half of the crab, the other the space that was written
    // before ok.
    row("emoji is wide", t("🦀 ok^MX"), QStringLiteral("X  ok"));

    // Strings and other sequences.
    row("title ended by BEL", t("^[]0;make: building^Gdone"), QStringLiteral("done"));
    row("hyperlink ended by ESC \\", t("see ^[]8;;https://example.org/^[\\here^[]8;;^[\\."),
        QStringLiteral("see here."));
    // The missing end hides everything, the line feed and the error line included.
    row("unterminated title runs to the end", t("before^[]0;title never ends\nerror: x"),
        QStringLiteral("before"));
    // ESC without a backslash after it breaks the title off and at once begins the colour
    // sequence, which has to be dropped as well.
    row("title ended by the next sequence", t("^[]0;title^[[31mred"), QStringLiteral("red"));
    row("DCS reply", t("a^[P1$r0m^[\\b"), QStringLiteral("ab"));
    row("APC graphics", t("a^[_Gf=100;AAAA^[\\b"), QStringLiteral("ab"));
    // In the second string t() leaves the caret before pm as it is, so ESC and a caret, the start
    // of a PM string, reach plain().
    row("SOS and PM", t("a^[Xsos^[\\b^[^pm^[\\c"), QStringLiteral("abc"));
    // These sequences take one character more, so the B or 0 must not show up as text. The letters
    // lqk stay letters: no line drawing is put in their place.
    row("charset designations", t("^[(B^[)0^[(0lqk^[(Btext"), QStringLiteral("lqktext"));
    // ESC # needs the 8 that follows to be complete, while ESC c is complete by itself, so ok
    // stays whole.
    row("keypad modes and others", t("^[=^[>^[7^[8^[#8^[cok"), QStringLiteral("ok"));
    // The space and the exclamation mark do not end a sequence; it runs on to its final letter, q
    // or p.
    row("sequence with intermediate", t("^[[0 qok^[[!p"), QStringLiteral("ok"));
    // The line feed takes effect at once, and the sequence then goes on to its m, so the 1 is not
    // text.
    row("line feed inside a sequence is carried out", t("^[[3\n1mX"), QStringLiteral("\nX"));
    // Without the CAN the X would be the final letter of the sequence and vanish with it.
    row("CAN ends a sequence", t("^[[31^{18}X"), QStringLiteral("X"));
    row("ESC starts over", t("^[[31^[[32mX"), QStringLiteral("X"));
    row("ESC at the end", t("abc^["), QStringLiteral("abc"));
    row("CSI at the end", t("abc^[[12;"), QStringLiteral("abc"));

    // Controls.
    row("BEL and other C0", t("done^G^@^{1}^{e}^{f}^?"), QStringLiteral("done"));
    row("8-bit CSI", t("^{9b}31mred^{9b}0m"), QStringLiteral("red"));
    row("8-bit OSC ended by ST", t("^{9d}0;title^{9c}x"), QStringLiteral("x"));
    row("8-bit DCS", t("^{90}q#0^{9c}z"), QStringLiteral("z"));
    // U+0085 breaks the line on some terminals; here it is dropped like the others and joins what
    // stands around it.
    row("other C1 controls", t("a^{85}b^{84}c^{80}^{9f}"), QStringLiteral("abc"));

    // Text without controls.
    row("plain text", QStringLiteral("error: x\n\tat y\n"), QStringLiteral("error: x\n\tat y\n"));
    row("plain non-ASCII", QStringLiteral("Σφάλμα 找不到 🦀"),
        QStringLiteral("Σφάλμα 找不到 🦀"));
    row("empty", QString(), QString());
    row("unpaired surrogate", QStringLiteral("a") + QChar(0xdc00),
        QStringLiteral("a") + QChar(0xdc00));
    // A lone surrogate is no control, so it is kept, and it takes one column: the z replaces only
    // the x.
    row("unpaired surrogate overwritten", t("x^{d800}y^Mz"),
        QStringLiteral("z") + QChar(0xd800) + QStringLiteral("y"));
}

void TestTerminalText::plain()
{
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    const QString got = TerminalText::plain(raw);
    // Not QCOMPARE: describe() shows control characters as codes, which makes the two texts
    // comparable in the log.
    QVERIFY2(got == shown, qPrintable(describe(got) + QStringLiteral(" <> ") + describe(shown)));
    QVERIFY2(breaksPromise(got).isEmpty(), qPrintable(breaksPromise(got)));
    // The result holds nothing more to interpret, so a second pass must leave it as it is.
    QCOMPARE(TerminalText::plain(got), got);
    // Text without controls comes back as it is, without a copy.
    QCOMPARE(TerminalText::isPlain(raw), raw == shown && breaksPromise(raw).isEmpty());
    // Equal pointers show that the same shared data came back. An empty string is left out, as it
    // has no characters of its own to point at.
    if (TerminalText::isPlain(raw) && !raw.isEmpty())
        QVERIFY(got.constData() == raw.constData());
}

// Generated streams of well-formed pieces against the model: every piece
// knows what a terminal does with it.
void TestTerminalText::matchesScreenModel()
{
    enum Kind { Text, CarriageReturn, LineFeed, Backspace, Erase, MoveTo, MoveBy, Nothing };
    // raw goes to plain(), kind and value go to the model. The two must describe the same effect,
    // or the test reports a difference that is not in the code under test.
    struct Piece
    {
        QString raw;
        Kind kind;
        // The mode for Erase, the target counted from 0 for MoveTo, a signed number of columns for
        // MoveBy; the other kinds do not use it.
        int value = 0;
    };
    const QChar esc(27);
    // No piece depends on its neighbours. The lone surrogate is a low one, and no piece ends in a
    // high one, so joining pieces cannot make a new character.
    const QVector<Piece> fixed = {
        {QStringLiteral("abc"), Text},
        {QStringLiteral("error: x"), Text},
        {QStringLiteral("é"), Text},
        {QStringLiteral("━━"), Text},
        {QStringLiteral("中文"), Text},
        {QStringLiteral("🦀"), Text},
        {QStringLiteral("✅ ok"), Text},
        {QStringLiteral("\t"), Text},
        {QStringLiteral("  "), Text},
        {QString(QChar(0xdc01)), Text},
        {QStringLiteral("\r"), CarriageReturn},
        {QStringLiteral("\n"), LineFeed},
        {QStringLiteral("\x0b"), LineFeed},
        {QStringLiteral("\x0c"), LineFeed},
        {QStringLiteral("\b"), Backspace},
        {esc + QStringLiteral("[K"), Erase, 0},
        {esc + QStringLiteral("[0K"), Erase, 0},
        {esc + QStringLiteral("[1K"), Erase, 1},
        {esc + QStringLiteral("[2K"), Erase, 2},
        {QChar(0x9b) + QStringLiteral("1K"), Erase, 1},
        {esc + QStringLiteral("[01;31m"), Nothing},
        {esc + QStringLiteral("[m"), Nothing},
        {esc + QStringLiteral("[?2004h"), Nothing},
        {esc + QStringLiteral("[?25l"), Nothing},
        {esc + QStringLiteral("[3A"), Nothing},
        {esc + QStringLiteral("[2J"), Nothing},
        {esc + QStringLiteral("[?1K"), Nothing},
        {esc + QStringLiteral("[0 q"), Nothing},
        {esc + QStringLiteral("]0;title\a"), Nothing},
        {esc + QStringLiteral("]7;file://h/p") + esc + QStringLiteral("\\"), Nothing},
        {QChar(0x9d) + QStringLiteral("0;t") + QChar(0x9c), Nothing},
        {esc + QStringLiteral("P1$r") + esc + QStringLiteral("\\"), Nothing},
        {esc + QStringLiteral("_G") + esc + QStringLiteral("\\"), Nothing},
        {esc + QStringLiteral("(B"), Nothing},
        {esc + QStringLiteral("="), Nothing},
        {esc + QStringLiteral("#8"), Nothing},
        {QStringLiteral("\a"), Nothing},
        {QString(QChar(0)), Nothing},
        {QStringLiteral("\x7f"), Nothing},
        {QString(QChar(0x85)), Nothing},
    };
    // The fixed seed gives the same streams in each run, so a failure can be repeated.
    QRandomGenerator random(0x7e4a1a1u);
    for (int round = 0; round < 20000; ++round) {
        QString raw;
        ScreenModel model;
        // About one round in ten has up to 200 pieces, the others up to 24, and none is empty:
        // many short lines, with now and then a long one.
        const int count = 1 + random.bounded(random.bounded(10) == 0 ? 200 : 24);
        for (int i = 0; i < count; ++i) {
            Piece piece;
            const int roll = random.bounded(100);
            // Eight rolls in a hundred build a cursor move with a random count; the others take a
            // piece from the table.
            if (roll < 8) {
                const int n = random.bounded(12);
                // Zero stands for a sequence without a number, for which the terminal assumes 1;
                // that is why qMax(1, n) appears below.
                const QString digits = n == 0 ? QString() : QString::number(n);
                const int how = random.bounded(3);
                const QChar final = QLatin1Char("GCD"[how]);
                // The index how picks G, C or D. With n = 3 these give target 2, since G counts
                // from 1, then 3 to the right and 3 to the left; without a number they give 0, 1
                // and -1.
                piece = {esc + QLatin1Char('[') + digits + final, how == 0 ? MoveTo : MoveBy,
                         how == 0 ? qMax(1, n) - 1 : (how == 1 ? qMax(1, n) : -qMax(1, n))};
            } else {
                piece = fixed.at(random.bounded(fixed.size()));
            }
            raw += piece.raw;
            switch (piece.kind) {
            case Text:
                for (int k = 0; k < piece.raw.size(); ++k) {
                    const QChar c = piece.raw.at(k);
                    // The model wants one code point per character, so a pair is joined and its
                    // second unit skipped. A lone surrogate goes in as the unit it is.
                    if (c.isHighSurrogate() && k + 1 < piece.raw.size()) {
                        model.write(QChar::surrogateToUcs4(c, piece.raw.at(k + 1)));
                        ++k;
                    } else {
                        model.write(c.unicode());
                    }
                }
                break;
            case CarriageReturn: model.carriageReturn(); break;
            case LineFeed: model.lineFeed(); break;
            case Backspace: model.backspace(); break;
            case Erase: model.erase(piece.value); break;
            case MoveTo: model.moveTo(piece.value); break;
            // The sum may be negative or lie beyond the text; moveTo() brings it back inside.
            case MoveBy: model.moveTo(model.column + piece.value); break;
            case Nothing: break;
            }
        }
        // Now and then a string that never ends hides the rest.
        if (random.bounded(10) == 0)
            raw += esc + QStringLiteral("]0;never ended\nerror");
        const QString expected = model.finish();
        const QString got = TerminalText::plain(raw);
        if (got != expected)
            QFAIL(qPrintable(QStringLiteral("\"%1\" gives \"%2\", expected \"%3\"")
                                 .arg(describe(raw), describe(got), describe(expected))));
    }
}

void TestTerminalText::hostile_data()
{
    QTest::addColumn<QString>("text");
    // About a million units, 1048576: large enough for work that grows with the square of the
    // length to break the time limit.
    const int n = 1 << 20;
    const QChar esc(27);
    const QString longLine(n / 2, QLatin1Char('x'));
    QTest::newRow("ESC [ over and over") << repeated(esc + QStringLiteral("["), n);
    QTest::newRow("ESC alone over and over") << repeated(esc, n);
    QTest::newRow("carriage returns") << repeated(QStringLiteral("\r"), n);
    QTest::newRow("x and carriage return") << repeated(QStringLiteral("x\r"), n);
    QTest::newRow("backspaces after a long line")
        << longLine + repeated(QStringLiteral("\b"), n / 2);
    QTest::newRow("OSC starts over and over") << repeated(esc + QStringLiteral("]"), n);
    QTest::newRow("unterminated OSC") << esc + QStringLiteral("]0;") + longLine;
    QTest::newRow("erase to the cursor over a long line")
        << longLine
               + repeated(QStringLiteral("\rX") + esc + QStringLiteral("[999999G") + esc
                              + QStringLiteral("[1K"),
                          n / 2);
    // Each round goes three back and writes one, so the cursor drifts left by two and stays far
    // from the start of the line. Blanking cell by cell would touch over 400000 cells in each of
    // some 58000 rounds.
    QTest::newRow("erase to the cursor, moving back")
        << longLine + repeated(esc + QStringLiteral("[3D") + esc + QStringLiteral("[1Kz"), n / 2);
    QTest::newRow("erase the line over and over")
        << longLine + repeated(esc + QStringLiteral("[2Kx"), n / 2);
    // Neither number fits into a 32-bit int, so reading the digits must not overflow into a
    // negative or small column.
    QTest::newRow("huge parameters")
        << repeated(esc + QStringLiteral("[99999999999999999999999G") + esc
                        + QStringLiteral("[99999999999999999999C"),
                    n);
    // One single sequence with half a million parameters, which must neither be kept without need
    // nor read again for each one.
    QTest::newRow("many parameters")
        << esc + QStringLiteral("[") + repeated(QStringLiteral("1;"), n) + QStringLiteral("m");
    QTest::newRow("8-bit CSI over and over") << repeated(QString(QChar(0x9b)), n);
    QTest::newRow("charset starts over and over") << repeated(esc + QStringLiteral("("), n);
    // The backspace stops on the right half, so the next character breaks the one before it: each
    // round leaves a blank and moves the line on by one column.
    QTest::newRow("wide character and backspace") << repeated(QStringLiteral("中\b"), n);
    QTest::newRow("wide characters over a long line")
        << longLine + repeated(QStringLiteral("\r中文"), n / 4);
}

void TestTerminalText::hostile()
{
    QFETCH(QString, text);
    QElapsedTimer clock;
    clock.start();
    const QString got = TerminalText::plain(text);
    // A linear pass takes milliseconds even under the sanitizers; anything
    // quadratic in a megabyte takes minutes.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(breaksPromise(got).isEmpty(), qPrintable(breaksPromise(got)));
    // One unit can fill at most two columns, and each of them may end up as a space, so the result
    // cannot be more than twice as long as the input.
    QVERIFY(got.size() <= 2 * text.size());
}

QUILLON_TEST_GUILESS_MAIN(TestTerminalText)
#include "tst_terminaltext.moc"
