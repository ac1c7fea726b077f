#include "shell/shellreader.h"

#include "testenvironment.h"

Q_DECLARE_METATYPE(ShellReader::Ending)

// Whether a shell would run a text as it stands or ask for more: how an
// answer's code block is cut into whole commands.
class TestShellReader : public QObject
{
    Q_OBJECT

private slots:
    void ending_data();
    void ending();
};

void TestShellReader::ending_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ShellReader::Ending>("ending");
    using E = ShellReader::Ending;

    QTest::newRow("plain") << QStringLiteral("gcc hello.c -o hello") << E::Complete;
    QTest::newRow("backslash") << QStringLiteral("docker run \\") << E::Continued;
    QTest::newRow("escaped backslash") << QStringLiteral("echo a\\\\") << E::Complete;
    QTest::newRow("backslash in single quotes") << QStringLiteral("echo 'a \\'") << E::Complete;
    QTest::newRow("backslash in a comment") << QStringLiteral("ls # a \\") << E::Complete;
    QTest::newRow("and") << QStringLiteral("make &&") << E::Continued;
    QTest::newRow("or") << QStringLiteral("make ||") << E::Continued;
    QTest::newRow("pipe") << QStringLiteral("cat log |") << E::Continued;
    QTest::newRow("background is whole") << QStringLiteral("sleep 1 &") << E::Complete;
    QTest::newRow("open quote") << QStringLiteral("git commit -m \"Fix") << E::Open;
    QTest::newRow("here-document") << QStringLiteral("cat <<EOF > notes") << E::Open;
    QTest::newRow("here-document closed")
        << QStringLiteral("cat <<EOF > notes\nhi\nEOF") << E::Complete;
    QTest::newRow("loop") << QStringLiteral("for f in *.log; do") << E::Open;
    QTest::newRow("loop closed") << QStringLiteral("for f in *.log; do\n  gzip \"$f\"\ndone")
                                 << E::Complete;
    QTest::newRow("while") << QStringLiteral("while true; do sleep 1;") << E::Open;
    QTest::newRow("if") << QStringLiteral("if [ -f x ]; then") << E::Open;
    QTest::newRow("if closed") << QStringLiteral("if [ -f x ]; then cat x; fi") << E::Complete;
    QTest::newRow("group") << QStringLiteral("{ make;") << E::Open;
    QTest::newRow("function") << QStringLiteral("build() {") << E::Open;
    QTest::newRow("case") << QStringLiteral("case $1 in") << E::Open;
    QTest::newRow("substitution") << QStringLiteral("echo $(date") << E::Open;
    QTest::newRow("loop in shell text is its own")
        << QStringLiteral("sh -c 'for x in a; do'") << E::Complete;
    QTest::newRow("for as a word") << QStringLiteral("echo for") << E::Complete;
}

void TestShellReader::ending()
{
    QFETCH(QString, text);
    QFETCH(ShellReader::Ending, ending);
    QCOMPARE(ShellReader::ending(text), ending);
}

QUILLON_TEST_GUILESS_MAIN(TestShellReader)
#include "tst_shellreader.moc"
