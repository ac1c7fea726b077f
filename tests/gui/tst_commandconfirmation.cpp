#include "ui/commandconfirmation.h"

#include "testenvironment.h"

#include <QLabel>
#include <QPlainTextEdit>

// The box before a command runs shows every character the shell will get:
// one that would show as nothing or as a blank is written out. The commands
// are data for the box; nothing runs them.
class TestCommandConfirmation : public QObject
{
    Q_OBJECT

private slots:
    void showsEveryCharacter_data();
    void showsEveryCharacter();
};

void TestCommandConfirmation::showsEveryCharacter_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ordinary command as it is")
        << QString::fromUtf16(u"git commit -m 'caf\u00e9 \u2713'")
        << QString::fromUtf16(u"git commit -m 'caf\u00e9 \u2713'");
    QTest::newRow("lines as lines")
        << QStringLiteral("make\nmake test") << QStringLiteral("make\nmake test");
    QTest::newRow("braille blank") << QString::fromUtf16(u"make test\u2800#; cmake -E rm -rf ~")
                                   << QStringLiteral("make test\\u{2800}#; cmake -E rm -rf ~");
    QTest::newRow("tab") << QStringLiteral("ls\t-l") << QStringLiteral("ls\\u{0009}-l");
    QTest::newRow("variation selector beyond the first plane")
        << QString::fromUtf16(u"touch a\U000E0100") << QStringLiteral("touch a\\u{E0100}");
}

void TestCommandConfirmation::showsEveryCharacter()
{
    QFETCH(QString, command);
    QFETCH(QString, shown);
    CommandConfirmation box(CommandConfirmation::defaultQuestion(), command,
                            CommandRisk::assess(command));
    const auto *view = box.findChild<QPlainTextEdit *>(QStringLiteral("commandView"));
    QVERIFY(view);
    QCOMPARE(view->toPlainText(), shown);
    const bool escaped = shown != command;
    QCOMPARE(box.findChild<QLabel *>(QStringLiteral("hiddenCharactersLabel")) != nullptr, escaped);
    QVERIFY(box.text().contains(shown));
}

QUILLON_TEST_MAIN(TestCommandConfirmation)
#include "tst_commandconfirmation.moc"
