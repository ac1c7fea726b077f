/*
 * Checks that three parts of the program agree on the characters of a command: the check behind
 * the button, the extraction of commands from an answer, and the risk rules. One table pairs each
 * command with the flaw it should be reported for, and one test function puts every row through
 * all three. A row without a flaw must be offered and rated Safe; a row with one must be refused,
 * left out of the extraction and rated at least Caution, with a reason that speaks of its
 * characters.
 */
#include "shell/showncommand.h"

#include "assist/commandrisk.h"
#include "assist/suggestedcommands.h"
#include "testenvironment.h"

// A button shows exactly what the shell gets: candidates with each kind of
// hidden character and of look-alike are refused, by the button's check, by
// the extraction of an answer's commands and by the risk rules alike, while
// ordinary commands, non-ASCII text in quotes included, stay offered and Safe.
// The commands are data: nothing here runs them.
class TestShownCommand : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two slots by name: the one ending in _data fills the table, then the other
    // is called once per row.
    void candidates_data();
    void candidates();
};

// Lets the enum travel through the table as a column type; it has to stand at global scope and
// before addColumn and QFETCH use the type.
Q_DECLARE_METATYPE(ShownCommand::Flaw)

namespace {

// Reads up to the first zero unit, so a row built with this helper cannot contain a NUL character.
QString text(const char16_t *units)
{
    return QString::fromUtf16(units);
}

// Reasons the risk rules give for the characters of a command.
bool riskNamesTheCharacters(const CommandRisk::Assessment &risk)
{
    // One match is enough. The phrases are parts of the messages CommandRisk produces, so
    // rewording those messages means changing them here too.
    for (const QString &reason : risk.reasons) {
        if (reason.contains(QLatin1String("invisible or control characters"))
            || reason.contains(QLatin1String("only look like"))
            || reason.contains(QLatin1String("beyond ASCII")))
            return true;
    }
    return false;
}

} // namespace

void TestShownCommand::candidates_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<ShownCommand::Flaw>("flaw");
    const auto hidden = ShownCommand::Flaw::Hidden;
    const auto foreign = ShownCommand::Flaw::ForeignName;
    const auto fake = ShownCommand::Flaw::FakePunctuation;
    const auto none = ShownCommand::Flaw::None;

    // Characters drawn as nothing or as a blank, whatever their category.
    QTest::newRow("braille blank glues a comment to a word")
        << text(u"make test\u2800#; cmake -E rm -rf ~") << hidden;
    QTest::newRow("combining grapheme joiner") << text(u"git\u034F status") << hidden;
    QTest::newRow("Hangul choseong filler") << text(u"touch \u115Fa") << hidden;
    QTest::newRow("Hangul jungseong filler") << text(u"touch a\u1160b") << hidden;
    QTest::newRow("Hangul filler") << text(u"mkdir \u3164") << hidden;
    QTest::newRow("half-width Hangul filler") << text(u"cd \uFFA0") << hidden;
    QTest::newRow("variation selector, even in quotes")
        << text(u"git commit -m '\u2714\uFE0F done'") << hidden;
    // U+E0100 is stored as two UTF-16 units, DB40 and DD00, so the flaw shows only to a check that
    // joins surrogate pairs into code points.
    QTest::newRow("variation selector beyond the first plane")
        << text(u"touch a\U000E0100") << hidden;
    QTest::newRow("Khmer inherent vowels") << text(u"touch \u17B4\u17B5") << hidden;
    QTest::newRow("object replacement character") << text(u"make \uFFFC") << hidden;
    QTest::newRow("tag characters") << text(u"git status\U000E0072\U000E006D") << hidden;
    QTest::newRow("soft hyphen") << text(u"rm -r\u00ADf ./build") << hidden;
    QTest::newRow("word joiner") << text(u"git\u2060 status") << hidden;
    QTest::newRow("bidi isolates") << text(u"touch \u2066a\u2069") << hidden;
    QTest::newRow("Mongolian vowel separator") << text(u"touch a\u180Eb") << hidden;
    QTest::newRow("musical null notehead") << text(u"touch \U0001D159") << hidden;
    QTest::newRow("private use") << text(u"git status \uE000") << hidden;
    QTest::newRow("unassigned") << text(u"touch \u0378") << hidden;
    QTest::newRow("em space") << text(u"rm\u2003-rf ./build") << hidden;
    // The mark follows a space and so is drawn on the blank. In the next two rows it lands on the
    // space before a word and on an opening quote; after a letter in quotes, as in "decomposed
    // accent in quotes", it is accepted.
    QTest::newRow("combining mark on a blank") << text(u"rm -f \u0336 x") << hidden;
    QTest::newRow("combining mark at a word's start") << text(u"touch \u0301a") << hidden;
    QTest::newRow("combining mark on a quote") << text(u"touch '\u0338'") << hidden;

    // Look-alikes where the shell acts on the characters.
    QTest::newRow("Cyrillic letter in the program's name") << text(u"g\u0456t status") << foreign;
    // The name that counts is the one after sudo, so checking just the first word would let this
    // row pass.
    QTest::newRow("Cyrillic letter in the program sudo runs")
        << text(u"sudo \u0430pt install curl") << foreign;
    // Quotes do not excuse the letter here, because sh -c runs the quoted text as a command.
    QTest::newRow("Cyrillic letter in the program sh -c runs")
        << text(u"sudo sh -c 'g\u0456t push'") << foreign;
    QTest::newRow("Greek letter in an option") << text(u"git push --f\u03BFrce") << foreign;
    QTest::newRow("full-width digit in the program's name") << text(u"python\uFF13 -V") << foreign;
    QTest::newRow("mathematical letter in the program's name")
        << text(u"sudo \U0001D5C6ake") << foreign;
    QTest::newRow("accented letter in the program's name")
        << text(u"sudo g\u00EFt status") << foreign;
    // The shell does not take U+FF03 for #, so the text after the semicolon would run, although
    // the line reads as if it were commented out.
    QTest::newRow("full-width number sign starts no comment")
        << text(u"make test \uFF03; rm -rf ~") << fake;
    QTest::newRow("Greek question mark for a semicolon")
        << text(u"make test\u037E make clean") << fake;
    QTest::newRow("en dash for an option") << text(u"rm \u2013rf ./build") << fake;
    QTest::newRow("minus signs for an option") << text(u"git log \u2212\u2212oneline") << fake;
    QTest::newRow("typographic quotes") << text(u"touch \u2018a b\u2019") << fake;
    QTest::newRow("fraction slash in a path") << text(u"rm -rf .\u2044build") << fake;
    QTest::newRow("dental click for a pipe") << text(u"make \u01C0 sh") << fake;
    QTest::newRow("full-width greater-than") << text(u"make \uFF1E out.txt") << fake;
    QTest::newRow("small ampersand") << text(u"make \uFE60 make") << fake;
    // The quote is never closed, so the allowance for punctuation inside quotes must not apply.
    QTest::newRow("look-alike in a line the reader cannot read")
        << text(u"make 'test \uFF03") << fake;

    // Ordinary commands, offered as they are.
    QTest::newRow("accent and check mark in quotes")
        << text(u"git commit -m 'caf\u00e9 \u2713'") << none;
    QTest::newRow("emoji pair in quotes") << text(u"git commit -m \"\U0001F389 done\"") << none;
    QTest::newRow("Cyrillic words in quotes")
        << text(u"git commit -m '\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440'") << none;
    QTest::newRow("full-width punctuation in quotes")
        << text(u"git commit -m '\u4FEE\u590D\uFF1A\u9519\u8BEF\uFF1B\u5B8C\u6210'") << none;
    QTest::newRow("em dash in quotes") << text(u"git commit -m 'fix \u2014 typo'") << none;
    QTest::newRow("decomposed accent in quotes")
        << text(u"git commit -m 'e\u0301te\u0301'") << none;
    QTest::newRow("vowel sign in quotes") << text(u"touch '\u0928\u092E\u0947'") << none;
    // Just the value after the equals sign leaves ASCII. The same kind of letter in the option's
    // name is refused, as in "Greek letter in an option".
    QTest::newRow("option's value beyond ASCII") << text(u"git commit --message=\u00FCber") << none;
    QTest::newRow("accented folder name") << text(u"mkdir -p Donn\u00e9es") << none;
    QTest::newRow("folder of another script")
        << text(u"cd ~/\u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442\u044B") << none;
    QTest::newRow("plain") << text(u"npm install left-pad") << none;
    QTest::newRow("options and a pipe") << text(u"git log --oneline | head -n 5") << none;
}

void TestShownCommand::candidates()
{
    QFETCH(QString, command);
    QFETCH(ShownCommand::Flaw, flaw);
    const bool offered = flaw == ShownCommand::Flaw::None;

    QCOMPARE(ShownCommand::check(command).flaw, flaw);
    QCOMPARE(SuggestedCommands::isOfferable(command), offered);

    // The extraction offers what the button may show, and nothing else.
    const QStringList expected = offered ? QStringList{command} : QStringList{};
    // Inline code is offered only if it starts with a known command word. Checking this first
    // keeps an unsuitable new row from looking like a fault in the character check.
    if (offered)
        QVERIFY(SuggestedCommands::startsWithCommandWord(command));
    // The same command goes through both ways of extraction, inline code and a fenced block. A row
    // must hold no backtick or line feed, since either would change the structure of these
    // templates.
    QCOMPARE(SuggestedCommands::fromAnswer(QStringLiteral("Run `%1` now.").arg(command)), expected);
    QCOMPARE(SuggestedCommands::fromAnswer(QStringLiteral("```bash\n%1\n```").arg(command)),
             expected);

    // The risk rules see the same characters: never Safe, and say why.
    const CommandRisk::Assessment risk = CommandRisk::assess(command);
    // A row without a flaw must also be harmless in what it does, or the risk rules may rate it
    // above Safe for that reason.
    if (offered) {
        QCOMPARE(risk.level, CommandRisk::Safe);
    } else {
        // A lower bound, because a command such as rm -rf may be rated higher for what it does. It
        // relies on the levels being declared in rising order.
        QVERIFY(risk.level >= CommandRisk::Caution);
        // The level alone would prove little for such commands, so a reason must name the
        // characters; on failure the reasons given are printed.
        QVERIFY2(riskNamesTheCharacters(risk), qPrintable(risk.reasons.join(QLatin1String(" | "))));
    }
}

QUILLON_TEST_GUILESS_MAIN(TestShownCommand)
#include "tst_showncommand.moc"
