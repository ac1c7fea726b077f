/*
 * Checks how a shell is started with the integration's scripts: what ShellIntegration::launch()
 * gives for each shell, who may read the scripts, and what a real shell then does. The scripts
 * land below one temporary folder, passed on through XDG_RUNTIME_DIR, a variable of the whole
 * process. The first test must run before another launch has made the private folder, and it ends
 * by pointing that variable at the temporary folder, on which the later tests rely. The last test
 * runs an installed shell twice, plain and integrated, and wants the same output from both.
 */
#include "shell/shellintegration.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Files = QMap<QString, QString>;

// Drops the entries of that name, then adds one at the end, so at most one is left. A null value
// only removes; an empty one that is not null leaves "NAME=", which a shell sees as set.
QStringList withValue(QStringList environment, const QString &name, const QString &value)
{
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [&name](const QString &entry) {
                                         // The "=" is part of the match: "HOME=" finds
                                         // "HOME=/root" but not "HOMEPAGE=x".
                                         return entry.startsWith(name + QLatin1Char('='));
                                     }),
                      environment.end());
    if (!value.isNull())
        environment << name + QLatin1Char('=') + value;
    return environment;
}

// Runs an interactive shell for one command and gives what it printed.
QString runShell(const QString &program, const QStringList &arguments,
                 const QStringList &environment, const QString &command)
{
    QProcess shell;
    shell.setEnvironment(environment);
    // Keeps an interactive shell from waiting for input or taking it from the tester's terminal.
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.start(program,
                arguments + QStringList{QStringLiteral("-i"), QStringLiteral("-c"), command});
    // Waits up to 30 seconds. The result is also false when the program could not be started, so
    // the marker text stands for both.
    if (!shell.waitForFinished(30000))
        return QStringLiteral("<did not finish>");
    // Standard error is left out, so a complaint about the missing terminal does not disturb the
    // comparison.
    return QString::fromUtf8(shell.readAllStandardOutput());
}

} // namespace

// The shells get their hooks after exactly the start-up files they would
// have read on their own, from the program's own scripts in a private
// folder; other shells start as they are.
class TestShellIntegration : public QObject
{
    Q_OBJECT

private slots:
    // First: the folder is made at first use.
    void noPrivateFolderMeansAPlainStart();
    void missingRuntimeFolderMeansTheTemporaryFolder();
    void launch_data();
    void launch();
    void scriptsArePrivate();
    void startupFilesAsOnTheirOwn_data();
    void startupFilesAsOnTheirOwn();

private:
    // Deleted with all its contents when the test object goes.
    QTemporaryDir runtime;
};

void TestShellIntegration::noPrivateFolderMeansAPlainStart()
{
    // Neither the runtime folder nor the temporary folder is a folder: no
    // scripts, the shell as it is, and the reason.
    QFile file(runtime.filePath(QStringLiteral("not-a-folder")));
    // A plain file cannot hold a folder even for root, whom missing permissions would not stop.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The place for the scripts comes from the process's own environment, not from the list given
    // to launch(), so the real variables are changed.
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(file.fileName()));
    qputenv("TMPDIR", QFile::encodeName(file.fileName()));
    const QStringList environment{QStringLiteral("HOME=/nowhere")};
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("Shell integration is off")));
    const ShellIntegration::Launch launch
        = ShellIntegration::launch(QStringLiteral("/bin/bash"), environment);
    // Put back before the first check, because a failing one leaves the function at once.
    qputenv("TMPDIR", savedTemp);
    QVERIFY(!launch.integrated);
    QCOMPARE(launch.program, QStringLiteral("/bin/bash"));
    QVERIFY(launch.arguments.isEmpty());
    QCOMPARE(launch.environment, environment);
    QCOMPARE(launch.problem, ShellIntegration::unavailableReason(QStringLiteral("folder")));
    // The comparison above would also hold if both texts were empty.
    QVERIFY(!launch.problem.isEmpty());
    // From here on the scripts go below the test's own folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

void TestShellIntegration::missingRuntimeFolderMeansTheTemporaryFolder()
{
    // XDG_RUNTIME_DIR names a folder that is not there: as when it is unset.
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.filePath(QStringLiteral("gone"))));
    qputenv("TMPDIR", QFile::encodeName(runtime.path()));
    const ShellIntegration::Launch launch
        = ShellIntegration::launch(QStringLiteral("/bin/bash"), {});
    qputenv("TMPDIR", savedTemp);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QVERIFY(launch.integrated);
    QVERIFY(launch.problem.isEmpty());
    // Argument 1 is the script's path, after "--rcfile". value() gives an empty text if the list
    // is too short, where at() would assert.
    QVERIFY2(
        launch.arguments.value(1).startsWith(runtime.path() + QStringLiteral("/quillon-shell-")),
        qPrintable(launch.arguments.value(1)));
    // Falling back must not create the missing folder on the way.
    QVERIFY(!QFileInfo::exists(runtime.filePath(QStringLiteral("gone"))));
}

// No shell is started for these rows: launch() only gets the path, and the result is looked at.
void TestShellIntegration::launch_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("integrated");
    // What comes before the shell in the arguments (bash) or in env's
    // (zsh): the script, or the start-up folder and the user's own ZDOTDIR.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("savedZdotdir");

    const QStringList base{QStringLiteral("HOME=/home/u"), QStringLiteral("PATH=/bin")};
    // The script column also picks the branch of checks in launch(): "bashrc", "quillon.fish", or
    // the zsh checks for the rest. A null last column means that no ZDOTDIR is saved.
    QTest::newRow("bash") << "/bin/bash" << base << true << "bashrc" << QString();
    QTest::newRow("bash elsewhere")
        << "/usr/local/bin/bash" << base << true << "bashrc" << QString();
    QTest::newRow("zsh") << "/usr/bin/zsh" << base << true << "zsh/.zshrc" << QString();
    QTest::newRow("zsh with the user's ZDOTDIR")
        << "/bin/zsh" << base + QStringList{QStringLiteral("ZDOTDIR=/home/u/.config/zsh")} << true
        << "zsh/.zshrc"
        << "QUILLON_ZDOTDIR=/home/u/.config/zsh";
    // Set but empty is not the same as unset, so the empty value is handed on too.
    QTest::newRow("zsh with an empty ZDOTDIR")
        << "/bin/zsh" << base + QStringList{QStringLiteral("ZDOTDIR=")} << true << "zsh/.zshrc"
        << "QUILLON_ZDOTDIR=";
    QTest::newRow("fish") << "/usr/bin/fish" << base << true << "quillon.fish" << QString();
    QTest::newRow("sh") << "/bin/sh" << base << false << QString() << QString();
    QTest::newRow("dash") << "/usr/bin/dash" << base << false << QString() << QString();
    QTest::newRow("no shell") << "" << base << false << QString() << QString();
}

void TestShellIntegration::launch()
{
    QFETCH(QString, shell);
    QFETCH(QStringList, environment);
    QFETCH(bool, integrated);
    QFETCH(QString, script);
    QFETCH(QString, savedZdotdir);

    const ShellIntegration::Launch launch = ShellIntegration::launch(shell, environment);
    QCOMPARE(launch.integrated, integrated);
    // Empty for the plain shells as well: a shell without hooks is nothing to report.
    QVERIFY(launch.problem.isEmpty());
    // The environment is never changed: the emulator keeps what it is given
    // from one start to the next.
    QCOMPARE(launch.environment, environment);
    const QStringList arguments = launch.arguments;
    if (!integrated) {
        QCOMPARE(launch.program, shell);
        QVERIFY(arguments.isEmpty());
    } else if (script == QLatin1String("bashrc")) {
        QCOMPARE(launch.program, shell);
        QCOMPARE(arguments.size(), 2);
        // bash reads this file in place of ~/.bashrc, so bringing in the user's own file is up to
        // the script.
        QCOMPARE(arguments.at(0), QStringLiteral("--rcfile"));
        QVERIFY(arguments.at(1).endsWith(QLatin1String("/bashrc")));
        QVERIFY(QFileInfo(arguments.at(1)).isFile());
    } else if (script == QLatin1String("quillon.fish")) {
        // fish reads its own configuration, then this.
        QCOMPARE(launch.program, shell);
        QCOMPARE(arguments.size(), 2);
        QCOMPARE(arguments.at(0), QStringLiteral("--init-command"));
        QVERIFY(arguments.at(1).startsWith(QLatin1String("source '")));
        // "source '" is 8 characters long, and chopped(1) takes off the closing quote: "source
        // '/a/quillon.fish'" becomes "/a/quillon.fish".
        const QString path = arguments.at(1).mid(8).chopped(1);
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
    } else {
        // zsh finds its start-up files through ZDOTDIR. As the environment stays as given, the env
        // program sets the variable for the shell: env ZDOTDIR=folder /usr/bin/zsh.
        QCOMPARE(QFileInfo(launch.program).fileName(), QStringLiteral("env"));
        QCOMPARE(arguments.last(), shell);
        QVERIFY(arguments.first().startsWith(QLatin1String("ZDOTDIR=")));
        const QString folder = arguments.first().mid(8);
        QVERIFY(QFileInfo(folder + QStringLiteral("/.zshenv")).isFile());
        QVERIFY(QFileInfo(folder + QStringLiteral("/.zshrc")).isFile());
        // The folder and the shell make two arguments; the user's own ZDOTDIR, saved between them,
        // makes three.
        QCOMPARE(arguments.size(), savedZdotdir.isNull() ? 2 : 3);
        if (!savedZdotdir.isNull())
            QCOMPARE(arguments.at(1), savedZdotdir);
    }
}

void TestShellIntegration::scriptsArePrivate()
{
    const ShellIntegration::Launch launch
        = ShellIntegration::launch(QStringLiteral("/bin/bash"), {});
    QVERIFY(launch.integrated);
    const QFileInfo script(launch.arguments.value(1));
    const QFileInfo folder(script.path());
    QVERIFY(folder.path().startsWith(runtime.path()));
    // Nobody but the owner may read or write them (group and others: 0x0077).
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The folder needs the execute bit to be entered. The script is masked in the same way below
    // but must not have that bit: the shell reads it and does not run it as a program.
    QCOMPARE(folder.permissions() & (owner | QFileDevice::ExeOwner), owner | QFileDevice::ExeOwner);
    // Qt gives each class of users one hex digit: 0x0070 is the group, 0x0007 the others. The
    // current user's digit, 0x0700, is left out because the owner's own rights may show up there.
    QCOMPARE(int(folder.permissions() & 0x0077), 0);
    QCOMPARE(script.permissions() & (owner | QFileDevice::ExeOwner), owner);
    QCOMPARE(int(script.permissions() & 0x0077), 0);
    QFile file(script.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Checked before the search below, since an empty token would be found in whatever text the
    // script holds.
    QCOMPARE(ShellIntegration::token().size(), 32);
    QVERIFY(text.contains(ShellIntegration::token().toLatin1()));
    QVERIFY(!text.contains("@QUILLON_TOKEN@"));

    // A script that went missing is written again.
    QVERIFY(QFile::remove(script.filePath()));
    QVERIFY(ShellIntegration::launch(QStringLiteral("/bin/bash"), {}).integrated);
    QVERIFY(script.exists());
}

void TestShellIntegration::startupFilesAsOnTheirOwn_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<Files>("files");
    // Relative to the home made for the row; empty means that ZDOTDIR is unset.
    QTest::addColumn<QString>("zdotdir");

    // Each file says that it was read, and what ZDOTDIR it saw.
    const QString says = QStringLiteral("echo \"%1 ZDOTDIR=${ZDOTDIR-unset}\"\n");
    QTest::newRow("bash without files") << "bash" << Files() << QString();
    // The return ends the user's file only, so "after-return" must not appear with the integration
    // either.
    QTest::newRow("bash with ~/.bashrc")
        << "bash" << Files{{".bashrc", says.arg("bashrc") + "return\necho after-return\n"}}
        << QString();
    // An interactive shell that is no login shell leaves .bash_profile alone. The file is there to
    // catch an integration that reads too much.
    QTest::newRow("bash ignores ~/.bash_profile")
        << "bash" << Files{{".bash_profile", says.arg("profile")}, {".bashrc", says.arg("rc")}}
        << QString();
    QTest::newRow("zsh without files") << "zsh" << Files() << QString();
    QTest::newRow("zsh from HOME")
        << "zsh" << Files{{".zshenv", says.arg("zshenv")}, {".zshrc", says.arg("zshrc")}}
        << QString();
    // With ZDOTDIR set, zsh looks there and not in the home, so "home zshrc" must not be printed.
    QTest::newRow("zsh with the user's ZDOTDIR") << "zsh"
                                                 << Files{{".zshrc", says.arg("home zshrc")},
                                                          {"conf/.zshenv", says.arg("conf zshenv")},
                                                          {"conf/.zshrc", says.arg("conf zshrc")}}
                                                 << "conf";
    // zsh looks at ZDOTDIR again after .zshenv, so the .zshrc in "elsewhere" is read and the one
    // in the home is not. The integration uses the same variable and has to follow the move.
    QTest::newRow("zsh whose .zshenv moves ZDOTDIR")
        << "zsh"
        << Files{{".zshenv", says.arg("zshenv") + "ZDOTDIR=$HOME/elsewhere\n"},
                 {".zshrc", says.arg("home zshrc")},
                 {"elsewhere/.zshrc", says.arg("elsewhere zshrc")}}
        << QString();
    QTest::newRow("fish without files") << "fish" << Files() << QString();
    QTest::newRow("fish with its configuration")
        << "fish"
        << Files{{".config/fish/config.fish", "echo config\n"},
                 {".config/fish/conf.d/a.fish", "echo snippet\n"}}
        << QString();
    // With no_rcs set in .zshenv, zsh skips the files that come after it, so .zshrc prints
    // nothing.
    QTest::newRow("zsh whose .zshenv turns the other files off")
        << "zsh"
        << Files{{".zshenv", says.arg("zshenv") + "setopt no_rcs\n"}, {".zshrc", says.arg("zshrc")}}
        << QString();
}

// The plain run is the yardstick, not a fixed text: system-wide start-up files may print something
// too, and then do so in both runs.
void TestShellIntegration::startupFilesAsOnTheirOwn()
{
    QFETCH(QString, shell);
    // The alias is needed here: the comma in QMap<QString, QString> would split the macro's
    // arguments.
    QFETCH(Files, files);
    QFETCH(QString, zdotdir);

    const QString program = QStandardPaths::findExecutable(shell);
    // Skips this row only; the rows for other shells still run.
    if (program.isEmpty())
        QSKIP("the shell is not installed");
    QTemporaryDir home;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = home.filePath(it.key());
        // Files such as "conf/.zshrc" need their folder first; mkpath() also succeeds if it is
        // already there.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(it.value().toUtf8());
    }
    QStringList environment
        = withValue(QProcess::systemEnvironment(), QStringLiteral("HOME"), home.path());
    // The null value takes out a ZDOTDIR that the tester's own environment may hold.
    environment = withValue(environment, QStringLiteral("ZDOTDIR"),
                            zdotdir.isEmpty() ? QString() : home.filePath(zdotdir));
    // fish looks for its configuration in the home's .config.
    environment = withValue(environment, QStringLiteral("XDG_CONFIG_HOME"), QString());

    // What the files printed, where ZDOTDIR ends, and that no variable of
    // the integration's own reaches the shell's programs.
    const QString command
        = shell == QLatin1String("fish")
              ? QStringLiteral("echo \"end ZDOTDIR=$ZDOTDIR\"; env | grep -c QUILLON_; or true")
              : QStringLiteral("echo \"end ZDOTDIR=${ZDOTDIR-unset}\"; env | grep -c "
                               "QUILLON_ || true");
    // The number that grep prints is part of the output, so a QUILLON_ variable left over in the
    // integrated shell would make the two texts differ.
    const QString plain = runShell(program, {}, environment, command);
    const ShellIntegration::Launch launch = ShellIntegration::launch(program, environment);
    QVERIFY(launch.integrated);
    const QString integrated
        = runShell(launch.program, launch.arguments, launch.environment, command);
    QCOMPARE(integrated, plain);
    // Two runs that both failed could give equal texts. This line shows that the shell got as far
    // as the command.
    QVERIFY2(plain.contains(QLatin1String("end ZDOTDIR")), qPrintable(plain));
}

QUILLON_TEST_GUILESS_MAIN(TestShellIntegration)
#include "tst_shellintegration.moc"
