// Known fixes for real tool output. The files in tests/data/quickfix/ are the
// bytes the tools wrote to a pseudo-terminal (script -qc, bash 5.2 with a
// colour prompt, TERM=xterm-256color, Debian 12), from the prompt the command
// was typed at to the next one; rows written here by hand say so.

#include "assist/quickfixrules.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

namespace {

// Feeds terminal output to QuickFixRules::suggest() and compares the commands it offers with the
// expected ones, in order. The output is a recording or is written in the row, and it travels with
// the last command and the working folder, because a rule may need all three. initTestCase()
// builds a small scratch tree and narrows PATH to it, so the matching of mistyped names does not
// depend on the machine's programs; cleanupTestCase() restores PATH. Other slots check the helpers
// directly: what a fix may contain, quoting, edit distance, and whether a fix corrects the typed
// line.
QString dataFile(const QString &name)
{
    return QStringLiteral(QUILLON_TEST_DATA_DIR) + QStringLiteral("/quickfix/") + name
           + QStringLiteral(".txt");
}

// An unreadable recording gives an empty string instead of a failure here; the test slots that
// expect a fix check for that, so the message points at the data and not at the rules.
QString recorded(const QString &name)
{
    QFile file(dataFile(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Sets the permissions after writing, so the mode does not depend on the umask. The result is
// false if the file cannot be opened or its mode cannot be changed.
bool makeFile(const QString &path, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n");
    file.close();
    return file.setPermissions(permissions);
}

// These two differ in the execute bit alone, which is what decides whether a file in a PATH folder
// counts as a command.
const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions plainFile = QFile::ReadOwner | QFile::WriteOwner;

// Keeps the order of the fixes, since the tests compare whole lists and the first fix has a
// meaning of its own.
QStringList commands(const QList<QuickFix> &fixes)
{
    QStringList list;
    for (const QuickFix &fix : fixes)
        list << fix.command;
    return list;
}

// What is left of a command once its single-quoted words are taken out.
QString outsideSingleQuotes(const QString &command)
{
    // Follows the shell's rule that a backslash is literal inside single quotes and escapes one
    // character outside them. For 'it'\''s' the words it and s are dropped as quoted and \' is
    // skipped as escaped, so nothing is left. Double-quoted text stays in the result, because the
    // shell still expands $( and backquotes there.
    QString out;
    bool quoted = false;
    for (int i = 0; i < command.size(); ++i) {
        const QChar c = command.at(i);
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('\\'))
            ++i; // an escaped character is taken literally
        else if (!quoted)
            out += c;
    }
    return out;
}

// Moves a directory's change time well away from now, so that a change made
// in the same clock tick is still seen.
void touchDirectory(const QString &path, int secondsAgo)
{
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    struct utimbuf times;
    // utime() sets both times at once, so the access time is handed back as it was.
    times.actime = st.st_atime;
    // Counted back from the folder's present change time, not from the clock. A second call after
    // a new file was added therefore starts from the newer time.
    times.modtime = st.st_mtime - secondsAgo;
    QVERIFY(::utime(QFile::encodeName(path).constData(), &times) == 0);
}

} // namespace

// The slots share the scratch tree and the PATH variable of the process. Qt Test runs
// initTestCase() before the first slot and cleanupTestCase() after the last, so a slot that
// changes PATH must set it back to bin for those that follow.
class TestQuickFixRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void suggest_data();
    void suggest();
    void mistypedCommandFollowsPath();
    void correctionsSayTheyReplaceTheCommand_data();
    void correctionsSayTheyReplaceTheCommand();
    void correctsCommandLine_data();
    void correctsCommandLine();
    void hostileOutputStaysQuoted_data();
    void hostileOutputStaysQuoted();
    void acceptable_data();
    void acceptable();
    void singleQuotedSurvivesTheShell_data();
    void singleQuotedSurvivesTheShell();
    void editDistance_data();
    void editDistance();

private:
    // Removes the whole tree when the test object is destroyed.
    QTemporaryDir scratch;
    QString bin;      // the only folder on PATH while the table runs
    QString work;     // an empty project folder, but for a script without x
    QString yarnWork; // a folder with a yarn.lock
    // PATH as it was before initTestCase() replaced it.
    QByteArray savedPath;
};

// Creates the folders and files first and changes PATH last, after keeping the old value. The
// names put into bin are the candidates for a mistyped command, so adding one here can create a
// tie and take away a fix that the table expects.
void TestQuickFixRules::initTestCase()
{
    QVERIFY(scratch.isValid());
    bin = scratch.filePath(QStringLiteral("bin"));
    work = scratch.filePath(QStringLiteral("work"));
    yarnWork = scratch.filePath(QStringLiteral("yarn"));
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(work) && QDir().mkpath(yarnWork));
    for (const char *name :
         {"git", "python3", "grep", "ls", "docker", "cargo", "make", "npm", "node", "ssh"})
        QVERIFY(makeFile(bin + QLatin1Char('/') + QLatin1String(name), executable));
    // Not executable, so not a command (else "gti" would be as close to it as to git).
    QVERIFY(makeFile(bin + QStringLiteral("/gtu"), plainFile));
    // The row for ./notexec.sh runs in this folder and expects a chmod, so the script must exist
    // there without its execute bit.
    QVERIFY(makeFile(work + QStringLiteral("/notexec.sh"), plainFile));
    // The lock file makes the folder a yarn project, which turns npm install into yarn add in the
    // fix for a Node package.
    QVERIFY(makeFile(yarnWork + QStringLiteral("/yarn.lock"), plainFile));
    savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin));
}

void TestQuickFixRules::cleanupTestCase()
{
    qputenv("PATH", savedPath);
}

void TestQuickFixRules::suggest_data()
{
    // suggest() fetches these columns by name, so names and types must agree with its QFETCH
    // lines.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("lastCommand");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QStringList>("expected");

    // "@work" and "@yarn" stand for the folders initTestCase() makes.
    const auto file = [](const char *name, const char *lastCommand, const char *directory,
                         const QStringList &expected) {
        // The row's name is also the name of the recording, so renaming one means renaming the
        // other.
        QTest::newRow(name) << recorded(QString::fromLatin1(name)) << QString::fromUtf8(lastCommand)
                            << QString::fromUtf8(directory) << expected;
    };
    // Takes the output as an argument, for lines written by hand and for a recording used again
    // under another row name.
    const auto text = [](const char *name, const QString &output, const char *lastCommand,
                         const char *directory, const QStringList &expected) {
        QTest::newRow(name) << output << QString::fromUtf8(lastCommand)
                            << QString::fromUtf8(directory) << expected;
    };
    const QStringList none;

    // Fixes the tools print themselves.
    file("git-set-upstream", "git push", "/tmp/rec/g2",
         {QStringLiteral("git push --set-upstream origin feature")});
    file("git-similar-status", "git stauts", "/tmp/rec/notrepo", {QStringLiteral("git status")});
    // Just the mistyped subcommand is replaced; the arguments -m x are carried over from the typed
    // line.
    file("git-similar-commit", "git comit -m x", "/tmp/rec/notrepo",
         {QStringLiteral("git commit -m x")});
    file("git-similar-branch", "git brnch", "/tmp/rec/g2", {QStringLiteral("git branch")});
    // With several similar commands there is one fix for each, in the order expected here.
    file("git-similar-commands", "git st", "/tmp/rec/g2",
         {QStringLiteral("git status"), QStringLiteral("git reset"), QStringLiteral("git stage")});
    // git's own example name and e-mail would sign every commit as "Your Name".
    file("git-identity-unknown", "git commit -m x", "/tmp/rec/g4", none);
    // Without a script name, npm run lists the scripts the package does have.
    file("npm-missing-start-script", "npm start", "/tmp/rec/np", {QStringLiteral("npm run")});
    file("npm-missing-script", "npm run biuld", "/tmp/rec/np", {QStringLiteral("npm run")});
    file("cargo-similar-command", "cargo biuld", "/tmp/rec/rs/app",
         {QStringLiteral("cargo build")});
    // Both crates end up in a single cargo add command, which is why the row expects one fix and
    // not two.
    file("cargo-unresolved-crates", "cargo +nightly build", "@work",
         {QStringLiteral("cargo add serde regex")});
    file("rust-target-missing", "cargo build --target wasm32-unknown-unknown", "@work",
         {QStringLiteral("rustup target add wasm32-unknown-unknown")});
    // The toolchain name in the fix is the full one with the host triple, longer than the +1.10.0
    // that was typed.
    file("rustup-toolchain-missing", "cargo +1.10.0 build", "@work",
         {QStringLiteral("rustup toolchain install 1.10.0-x86_64-unknown-linux-gnu")});
    file("ssh-host-key-changed",
         "ssh -o UserKnownHostsFile=/tmp/rec/ssh/known_hosts -o StrictHostKeyChecking=yes -p "
         "2222 127.0.0.1",
         "/tmp/rec/work",
         {QStringLiteral("ssh-keygen -f '/tmp/rec/ssh/known_hosts' -R '[127.0.0.1]:2222'")});
    file("apt-command-not-found-sudo", "htop", "/tmp/rec/work",
         {QStringLiteral("sudo apt install htop")});
    // Two packages provide the command, so each gets its own install line and the choice stays
    // with the user.
    file("apt-command-not-found-two", "sudo cat /etc/shadow", "/tmp/rec/work",
         {QStringLiteral("sudo apt install sudo"), QStringLiteral("sudo apt install sudo-ldap")});
    // The same command as in the sudo row, but here the expected list is empty: the tool's wording
    // decides, not the name typed.
    file("apt-ask-administrator", "htop", "/tmp/rec/work", none);
    file("go-get", "go build", "/tmp/rec/proj/gomod",
         {QStringLiteral("go get github.com/google/uuid")});

    // Shell. The mistyped names are matched against the folder on PATH.
    file("shell-mistyped-gti", "gti status", "/tmp/rec/work", {QStringLiteral("git status")});
    // Swapping h and t costs one edit and leads to python3, the one program in bin that is so
    // close.
    file("shell-mistyped-pyhton3", "pyhton3 --version", "/tmp/rec/work",
         {QStringLiteral("python3 --version")});
    // command-not-found's "Try: sudo apt install <deb name>" names no package.
    file("apt-did-you-mean-placeholder", "pyhton --version", "/tmp/rec/work",
         {QStringLiteral("python3 --version")});
    // No name in bin is near enough to cowsay, and the output gives no package either, so nothing
    // is offered.
    file("shell-unknown-cowsay", "cowsay hello", "/tmp/rec/work", none);
    // The shell did not print this message, sudo did. The fix has to replace the second word and
    // keep sudo in front.
    text("mistyped under sudo (by hand)", QStringLiteral("sudo: gti: command not found\n"),
         "sudo gti status", "@work", {QStringLiteral("sudo git status")});
    // The output names gti while the last command is ls, so the message is from an earlier line
    // and must not change the present one.
    text("mistyped, but another command ran since (by hand)",
         QStringLiteral("bash: gti: command not found\n"), "ls -la", "@work", none);
    // cargo is in bin, so the name is right and there is nothing to correct, whatever the message
    // says.
    text("a command that exists is not mistyped (by hand)",
         QStringLiteral("bash: cargo: command not found\n"), "cargo build", "@work", none);
    // The folder is quoted even where it would not need it, in both places: once for mkdir and
    // once for cd.
    file("shell-cd-missing", "cd projects/new-app", "@work",
         {QStringLiteral("mkdir -p 'projects/new-app' && cd 'projects/new-app'")});
    // The double quotes the user typed are not copied; the name is quoted anew, so the blank stays
    // inside one word.
    file("shell-cd-missing-space", "cd \"my project/src\"", "@work",
         {QStringLiteral("mkdir -p 'my project/src' && cd 'my project/src'")});
    // The fix uses the expanded path. A tilde inside single quotes would not be expanded by the
    // shell and would make a folder named ~.
    file("shell-cd-missing-tilde", "cd ~/nope-dir", "@work",
         {QStringLiteral("mkdir -p '/home/dev/nope-dir' && cd '/home/dev/nope-dir'")});
    // A file of that name is in the way, so mkdir could not help.
    file("shell-cd-not-a-directory", "cd notes.txt", "@work", none);
    // The message fits the folder rule, but ls is not the cd that failed, so the rule stays
    // silent.
    text("cd, but another command ran since (by hand)",
         QStringLiteral("bash: cd: projects/new-app: No such file or directory\n"), "ls", "@work",
         none);
    // Single quotes keep $(reboot) as plain text. Without them the shell would run it while
    // building the mkdir command.
    text("cd into a folder named like a command (by hand)",
         QStringLiteral("bash: cd: $(reboot): No such file or directory\n"), "cd '$(reboot)'",
         "@work", {QStringLiteral("mkdir -p '$(reboot)' && cd '$(reboot)'")});
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote is
    // added and the word is opened again: it's here becomes 'it'\''s here'.
    text("cd into a folder with a quote (by hand)",
         QStringLiteral("bash: cd: it's here: No such file or directory\n"), "cd \"it's here\"",
         "@work", {QStringLiteral("mkdir -p 'it'\\''s here' && cd 'it'\\''s here'")});
    // The fix is the typed line with sudo in front; nothing is taken over from the error message.
    file("permission-cat", "cat /etc/shadow", "/tmp/rec/work",
         {QStringLiteral("sudo cat /etc/shadow")});
    file("permission-touch", "touch /etc/quillon-test", "/tmp/rec/work",
         {QStringLiteral("sudo touch /etc/quillon-test")});
    file("permission-mkdir", "mkdir /home/dev/x", "/tmp/rec/work",
         {QStringLiteral("sudo mkdir /home/dev/x")});
    file("permission-less", "less /etc/shadow", "/tmp/rec/work",
         {QStringLiteral("sudo less /etc/shadow")});
    file("permission-cp-into-folder", "cp notes.txt /etc/", "/tmp/rec/work",
         {QStringLiteral("sudo cp notes.txt /etc/")});
    // sudo does not reach the shell's own redirection.
    file("permission-redirection", "echo hi > /etc/motd2", "/tmp/rec/work", none);
    // The refused path is /etc/shadow, but the command names /etc/hosts, so putting sudo before
    // that command is not offered.
    text("permission denied on a file the user did not name (by hand)",
         QStringLiteral("cat: /etc/shadow: Permission denied\n"), "cat /etc/hosts", "@work", none);
    // Gives the script its execute bit and then runs the typed line again. sudo would not be the
    // answer, since the file belongs to the user.
    file("permission-not-executable", "./notexec.sh", "@work",
         {QStringLiteral("chmod +x './notexec.sh' && ./notexec.sh")});
    file("apt-needs-root", "apt install htop", "/tmp/rec/work",
         {QStringLiteral("sudo apt install htop")});

    // Python
    file("python-cv2", "python3 c.py", "@work",
         {QStringLiteral("python3 -m pip install opencv-python")});
    // The name that is imported and the name that is installed differ: PIL comes from Pillow. The
    // rows around this one hold other such pairs.
    file("python-pil", "python3 pil.py", "@work",
         {QStringLiteral("python3 -m pip install Pillow")});
    file("python-bs4", "python3 bs.py", "@work",
         {QStringLiteral("python3 -m pip install beautifulsoup4")});
    file("python-jwt", "python3 jw.py", "@work", {QStringLiteral("python3 -m pip install PyJWT")});
    // The submodule does not matter for the install; the distribution of its top-level module is
    // what has to be added.
    file("python-serial-submodule", "python3 ser.py", "@work",
         {QStringLiteral("python3 -m pip install pyserial")});
    file("python-crypto", "python3 cr.py", "@work",
         {QStringLiteral("python3 -m pip install pycryptodome")});
    file("python-sklearn", "python3 s.py", "@work",
         {QStringLiteral("python3 -m pip install scikit-learn")});
    // "google" alone is many distributions.
    file("python-google", "python3 g.py", "@work", none);
    // Without a known distribution for the module there is no fix, and the module's own name is
    // not tried as a package name.
    file("python-unknown-module", "python3 l.py", "@work", none);
    file("python-hostile-module", "python3 h.py", "@work", none);
    file("python-value-error", "python3 v.py", "@work", none);
    const QString noYaml = QStringLiteral(
        "Traceback (most recent call last):\n  File \"app.py\", line 1, in <module>\n    import "
        "yaml\nModuleNotFoundError: No module named 'yaml'\n");
    // The command was run through poetry, so the package is added to that project and not
    // installed with pip.
    text("python module, run by poetry (by hand)", noYaml, "poetry run python app.py", "@work",
         {QStringLiteral("poetry add PyYAML")});
    // The interpreter is taken over with its path. A plain python3 would install into another
    // environment than the one that failed.
    text("python module, run by a virtual environment's python (by hand)", noYaml,
         ".venv/bin/python app.py", "@work",
         {QStringLiteral(".venv/bin/python -m pip install PyYAML")});
    // The command names no interpreter, so the fix falls back to python3.
    text("python module, run by pytest (by hand)", noYaml, "pytest -q", "@work",
         {QStringLiteral("python3 -m pip install PyYAML")});
    // Here the dotted name decides: google.protobuf belongs to one distribution, while google by
    // itself gives no fix in the row above.
    text("python module that is a protobuf submodule (by hand)",
         QStringLiteral("ModuleNotFoundError: No module named 'google.protobuf'\n"), "python3 x.py",
         "@work", {QStringLiteral("python3 -m pip install protobuf")});
    // For an environment managed by the system, the fix makes and activates a virtual environment
    // in the current folder; it does not repeat the install.
    file("pip-externally-managed", "/usr/bin/python3 -m pip install PyYAML", "@work",
         {QStringLiteral("python3 -m venv .venv && . .venv/bin/activate")});
    file("pip-no-matching-distribution",
         "pip install nonexistent-pkg-zz --index-url http://127.0.0.1:9/simple", "@work", none);
    file("python-address-in-use", "python3 -m http.server 8000", "@work", none);

    // Node
    file("node-missing-module", "node app.js", "/tmp/rec/np",
         {QStringLiteral("npm install express")});
    file("node-missing-esm-package", "node m.mjs", "/tmp/rec/np",
         {QStringLiteral("npm install chalk")});
    // For a scoped package the name includes the part before the slash, so @scope/pkg is kept
    // whole.
    file("node-missing-scoped", "node sc.js", "/tmp/rec/np",
         {QStringLiteral("npm install @scope/pkg")});
    // A relative path points at a file of the project, which no package could supply.
    file("node-missing-relative", "node rel.js", "/tmp/rec/np", none);
    file("node-missing-builtin", "node -e \"require(\\\"node:fsx\\\")\"", "/tmp/rec/np2", none);
    file("node-hostile-module", "node hostile.js", "/tmp/rec/work", none);
    // lodash/fp is a path inside a package. The part after the slash is dropped, and the lock file
    // in the folder selects yarn.
    text("node subpath of a package, with yarn (by hand)",
         QStringLiteral("Error: Cannot find module 'lodash/fp'\nRequire stack:\n- /app/x.js\n"),
         "node x.js", "@yarn", {QStringLiteral("yarn add lodash")});
    // Cut at the slash this gives fs, which is part of Node itself, so there is nothing to
    // install.
    text("node builtin under a subpath (by hand)",
         QStringLiteral("Error: Cannot find module 'fs/promises'\n"), "node x.js", "@work", none);
    file("npm-no-package-json", "npm install", "/tmp/rec/np2", {QStringLiteral("npm init -y")});
    // The same output as in the row above, but with /tmp/rec/np as the folder. npm init would then
    // create the file where npm did not look for it.
    text("npm looked somewhere else than the pane's folder",
         recorded(QStringLiteral("npm-no-package-json")), "npm install", "/tmp/rec/np", none);

    // Git
    file("git-not-a-repository", "git status", "/tmp/rec/notrepo", {QStringLiteral("git init")});
    file("git-fetch-first", "git push", "/tmp/rec/g2", {QStringLiteral("git pull --rebase")});
    file("git-non-fast-forward", "git push", "/tmp/rec/g2", {QStringLiteral("git pull --rebase")});
    // The similar command belongs to git stauts, and the last command is git push, so the
    // suggestion is out of date.
    text("git similar command, but another command ran since (by hand)",
         recorded(QStringLiteral("git-similar-status")), "git push", "/tmp/rec/g2", none);
    // The text comes from a file shown with cat. The words match what git prints, but git was not
    // the program that ran.
    file("prose-set-upstream", "cat README.txt", "/tmp/rec/work", none);
    // The line is refused as a whole. Cutting it at the semicolon would still offer a command that
    // git did not print in that form.
    text("set-upstream line holding a second command (by hand)",
         QStringLiteral("fatal: The current branch x has no upstream branch.\nTo push the current "
                        "branch and set the remote as upstream, use\n\n    git push "
                        "--set-upstream origin x;rm -rf ~\n"),
         "git push", "@work", none);

    // Rust and Go
    file("cargo-no-manifest", "cargo build", "/tmp/rec/notrepo", {QStringLiteral("cargo init")});
    // Three errors, one fix: rand is another crate, while crate:: and self:: point into the user's
    // own code and cannot be added.
    text(
        "rust crate without a help line (by hand)",
        QStringLiteral("error[E0433]: failed to resolve: use of undeclared crate or module `rand`\n"
                       "error[E0432]: unresolved import `crate::store`\nerror[E0432]: unresolved "
                       "import `self::x`\n"),
        "cargo build", "@work", {QStringLiteral("cargo add rand")});
    // The module name is the last part of the working folder, so this row depends on its path.
    file("go-mod-missing", "go build", "/tmp/rec/proj/gonomod",
         {QStringLiteral("go mod init gonomod")});
    // The folder name is turned into a usable module name: My Tool (v2) becomes my-tool-v2, in
    // lower case, with blanks turned into hyphens and the parentheses gone.
    text("go.mod for a folder with an odd name (by hand)",
         QStringLiteral("go: go.mod file not found in current directory or any parent directory; "
                        "see 'go help modules'\n"),
         "go build", "/home/dev/My Tool (v2)", {QStringLiteral("go mod init my-tool-v2")});
    // What follows go get must look like a module path; a command substitution does not, so the
    // line gives no fix.
    text("go get of something that is not a module (by hand)",
         QStringLiteral("main.go:6:2: no required module provides package x; to add it:\n\tgo get "
                        "$(touch /tmp/x)\n"),
         "go build", "@work", none);

    // Services
    file("docker-daemon-down", "docker ps", "/tmp/rec/work",
         {QStringLiteral("sudo systemctl start docker")});
    // The daemon is reached over TCP at another address, so starting the service on this machine
    // would change nothing.
    text("docker daemon on another host (by hand)",
         QStringLiteral("Cannot connect to the Docker daemon at tcp://10.0.0.5:2375. Is the docker "
                        "daemon running?\n"),
         "docker ps", "@work", none);
    // Double quotes are used here on purpose of the expansion: the shell fills in $USER when the
    // command runs.
    file("docker-socket-permission", "docker ps", "/tmp/rec/work",
         {QStringLiteral("sudo usermod -aG docker \"$USER\"")});
    // The docker group grants the system's socket only.
    file("docker-socket-elsewhere", "docker ps", "/tmp/rec/work", none);
    file("postgres-socket", "psql", "/tmp/rec/work",
         {QStringLiteral("sudo systemctl start postgresql")});
    // A connection over TCP to localhost counts as this machine, the same as the socket in the row
    // above.
    file("postgres-localhost", "psql -h localhost -U postgres", "/tmp/rec/work",
         {QStringLiteral("sudo systemctl start postgresql")});
    // The server is on another host, so a local systemctl start could not help.
    text("postgres on another host (by hand)",
         QStringLiteral("psql: error: connection to server at \"db.example.org\" (10.1.2.3), port "
                        "5432 failed: Connection refused\n\tIs the server running on that host "
                        "and accepting TCP/IP connections?\n"),
         "psql -h db.example.org", "@work", none);
    file("mysql-socket", "mysql", "/tmp/rec/work", {QStringLiteral("sudo systemctl start mysql")});
    file("redis-refused", "redis-cli ping", "/tmp/rec/work",
         {QStringLiteral("sudo systemctl start redis-server")});
    // The fix shows which process listens on the port and ends nothing. The port is taken from the
    // output; the command node server.js does not hold it.
    file("node-port-in-use", "node server.js", "/tmp/rec/work",
         {QStringLiteral("ss -ltnp 'sport = :3000'")});
    file("go-port-in-use", "go run srv.go", "/tmp/rec/work",
         {QStringLiteral("ss -ltnp 'sport = :8080'")});
    // The port in use is the one on the host, 8000, taken from the Bind message and not the
    // container's port 80.
    text("docker port already allocated (by hand)",
         QStringLiteral("docker: Error response from daemon: driver failed programming external "
                        "connectivity on endpoint web: Bind for 0.0.0.0:8000 failed: port is "
                        "already allocated.\n"),
         "docker run -p 8000:80 nginx", "@work", {QStringLiteral("ss -ltnp 'sport = :8000'")});
    // TCP ports end at 65535, so 99999 is refused and not passed on to ss.
    text("port that is no port (by hand)",
         QStringLiteral("Error: listen EADDRINUSE: address already in use :::99999\n"),
         "node server.js", "@work", none);

    // Packages
    file("apt-unable-to-locate", "apt install nonexistentpkgzz", "/tmp/rec/work",
         {QStringLiteral("sudo apt update")});

    // Output that holds error words but no known fix.
    file("c-link-error", "make", "/tmp/rec/work", none);
    file("cpp-type-error", "g++ type.cpp", "/tmp/rec/work", none);
    file("grep-error-word", "grep -rn error .", "/tmp/rec/work", none);
    // grep puts the file name and line number in front, as in ci.log:12:fatal. The message does
    // not start its line, and the last command is neither git nor apt.
    text("tool messages quoted by grep (by hand)",
         QStringLiteral("ci.log:12:fatal: not a git repository (or any of the parent "
                        "directories): .git\nci.log:40:E: Unable to locate package foo\n"),
         "grep -rn : ci.log", "@work", none);
    file("dd-progress", "dd if=/dev/zero of=/dev/null bs=1M count=60000 status=progress",
         "/tmp/rec/notrepo", none);
    text("a clean build (by hand)", QStringLiteral("Build finished: 0 errors, 0 warnings\n"),
         "make", "@work", none);
    // An empty output and an empty command are valid input and give an empty list.
    text("nothing at all", QString(), "", "", none);
}

void TestQuickFixRules::suggest()
{
    QFETCH(QString, output);
    QFETCH(QString, lastCommand);
    QFETCH(QString, workingDirectory);
    QFETCH(QStringList, expected);
    // The scratch folders are known only at run time, so the placeholders are replaced here,
    // before the rules see them. Other paths are passed on as written.
    if (workingDirectory == QLatin1String("@work"))
        workingDirectory = work;
    else if (workingDirectory == QLatin1String("@yarn"))
        workingDirectory = yarnWork;
    // An empty output is accepted just where no fix is expected, as in the row for nothing at all.
    // Otherwise the recording could not be read, and the comparison below would blame the rules.
    QVERIFY2(!output.isEmpty() || expected.isEmpty(), "recorded output missing");

    const QList<QuickFix> fixes = QuickFixRules::suggest(output, lastCommand, workingDirectory);
    // Compares the whole list, so an additional fix or another order fails as well.
    QCOMPARE(commands(fixes), expected);
    for (const QuickFix &fix : fixes) {
        // Ties the rules to the filter: a command with a control character or an odd blank would
        // fail here even if the table expected it.
        QVERIFY(QuickFixRules::acceptable(fix));
        QVERIFY(!fix.title.isEmpty());
        QVERIFY(fix.title.size() < 100);
    }
}

// Checks that the list of known programs follows both a new value of PATH and a change inside a
// folder that was already read. The steps build on each other: bin alone, the other folder alone,
// a new file in it, both folders, then bin again.
void TestQuickFixRules::mistypedCommandFollowsPath()
{
    const QString output = QStringLiteral("bash: gti: command not found\n");
    const QString other = scratch.filePath(QStringLiteral("other-bin"));
    QVERIFY(QDir().mkpath(other));
    // gtl is one substitution away from gti, as near as git is with its swapped letters.
    QVERIFY(makeFile(other + QStringLiteral("/gtl"), executable));

    QCOMPARE(commands(QuickFixRules::suggest(output, QStringLiteral("gti status"), work)),
             QStringList{QStringLiteral("git status")});
    // With git no longer on PATH, the nearest name is gtl. A list kept from the call before would
    // still answer git.
    qputenv("PATH", QFile::encodeName(other));
    QCOMPARE(commands(QuickFixRules::suggest(output, QStringLiteral("gti status"), work)),
             QStringList{QStringLiteral("gtl status")});

    // A new program in a folder already read: two names as close, no fix.
    touchDirectory(other, 10);
    // Makes the rules read the folder at its set-back change time, so the next change has
    // something to differ from.
    QCOMPARE(commands(QuickFixRules::suggest(output, QStringLiteral("gti status"), work)),
             QStringList{QStringLiteral("gtl status")});
    QVERIFY(makeFile(other + QStringLiteral("/gtx"), executable));
    // Adding gtx moved the folder's time to the present; five seconds back from there still
    // differs from the earlier time, which was set ten seconds back. The two cannot coincide even
    // if the whole slot runs within one second.
    touchDirectory(other, 5);
    QVERIFY(QuickFixRules::executablesOnPath().contains(QStringLiteral("gtx")));
    // gtl and gtx are both one edit from gti. With a tie there is no telling which was meant, so
    // no fix is given.
    QVERIFY(QuickFixRules::suggest(output, QStringLiteral("gti status"), work).isEmpty());

    // Now git, gtl and gtx are equally near, and the order of the folders on PATH does not break
    // the tie.
    qputenv("PATH", QFile::encodeName(bin + QLatin1Char(':') + other));
    QVERIFY(QuickFixRules::suggest(output, QStringLiteral("gti status"), work).isEmpty());
    // Puts PATH back to what initTestCase() set, for the slots that run after this one.
    qputenv("PATH", QFile::encodeName(bin));
    QCOMPARE(commands(QuickFixRules::suggest(output, QStringLiteral("gti status"), work)),
             QStringList{QStringLiteral("git status")});
}

// Whatever a rule takes from the output lands in a fix validated or inside
// single quotes: a second command never reaches the shell.
// A fix that is the failed line corrected is what "run it again" means
// afterwards; a fix that prepares the ground leaves the line as it was.
void TestQuickFixRules::correctionsSayTheyReplaceTheCommand_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("lastCommand");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("replaces");
    const auto file = [](const char *name, const char *lastCommand, const char *command,
                         bool replaces) {
        QTest::newRow(name) << recorded(QString::fromLatin1(name)) << QString::fromUtf8(lastCommand)
                            << QString::fromUtf8(command) << replaces;
    };
    file("shell-mistyped-gti", "gti status", "git status", true);
    file("git-similar-status", "git stauts", "git status", true);
    file("cargo-similar-command", "cargo biuld", "cargo build", true);
    file("apt-needs-root", "apt install htop", "sudo apt install htop", true);
    file("permission-cat", "cat /etc/shadow", "sudo cat /etc/shadow", true);
    // The fix begins with the typed line but adds words to it, and it still does not count as a
    // replacement.
    file("git-set-upstream", "git push", "git push --set-upstream origin feature", false);
    // Installing the program prepares the ground; htop itself still has to be run afterwards.
    file("apt-command-not-found-sudo", "htop", "sudo apt install htop", false);
    file("shell-cd-missing", "cd projects/new-app",
         "mkdir -p 'projects/new-app' && cd 'projects/new-app'", false);
}

void TestQuickFixRules::correctionsSayTheyReplaceTheCommand()
{
    QFETCH(QString, output);
    QFETCH(QString, lastCommand);
    QFETCH(QString, command);
    QFETCH(bool, replaces);
    QVERIFY2(!output.isEmpty(), "recorded output missing");
    // The rows carry no folder of their own, and the work folder serves for all of them.
    const QList<QuickFix> fixes = QuickFixRules::suggest(output, lastCommand, work);
    // value(0) gives an empty string for an empty list, so this comparison fails and returns
    // before first() could be called on a list without elements.
    QCOMPARE(commands(fixes).value(0), command);
    QCOMPARE(fixes.first().replacesCommand, replaces);
}

void TestQuickFixRules::correctsCommandLine_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("fix");
    QTest::addColumn<bool>("corrects");
    QTest::newRow("program mistyped") << "gti status"
                                      << "git status" << true;
    // rn becomes run by one insertion, and the other words are the same.
    QTest::newRow("subcommand mistyped") << "npm rn dev"
                                         << "npm run dev" << true;
    QTest::newRow("another interpreter") << "pyhton3 app.py"
                                         << "python3 app.py" << true;
    // Blanks at either end are ignored, so the three words come down to gti log and two are left
    // to compare.
    QTest::newRow("blanks around") << "  gti log "
                                   << "git log" << true;
    // sudo in front is the one addition that counts as a correction of the line.
    QTest::newRow("sudo before it") << "apt install htop"
                                    << "sudo apt install htop" << true;
    QTest::newRow("another command") << "npm start"
                                     << "npm install" << false;
    // push and pull differ in two letters, too many for words this short: both are real commands,
    // and neither is a slip for the other.
    QTest::newRow("short words two apart") << "git push"
                                           << "git pull" << false;
    // Either word alone would pass with its one swap, but a correction may change a single word.
    QTest::newRow("two words changed") << "gti stauts"
                                       << "git status" << false;
    QTest::newRow("a word added") << "git push"
                                  << "git push -u origin main" << false;
    // A fix equal to the typed line corrects nothing.
    QTest::newRow("the same line") << "make"
                                   << "make" << false;
    QTest::newRow("a compound fix") << "cd app"
                                    << "mkdir -p app && cd app" << false;
    QTest::newRow("no command known") << ""
                                      << "git status" << false;
    // Both differences are accepted by themselves, but not together.
    QTest::newRow("sudo and a change") << "apt instal htop"
                                       << "sudo apt install htop" << false;
}

void TestQuickFixRules::correctsCommandLine()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, fix);
    QFETCH(bool, corrects);
    QCOMPARE(QuickFixRules::correctsCommandLine(commandLine, fix), corrects);
}

// Puts every payload into thirteen kinds of tool output, at the place from which a rule takes its
// text. That makes 65 rows from five payloads. A new rule that copies something from the output
// belongs in this list too.
void TestQuickFixRules::hostileOutputStaysQuoted_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("lastCommand");
    // The payloads leave the word in different ways: a separator, two forms of command
    // substitution, a closing single quote and a closing double quote.
    const QString payloads[]
        = {QStringLiteral("x;touch /tmp/pwned"), QStringLiteral("$(touch /tmp/pwned)"),
           QStringLiteral("`touch /tmp/pwned`"), QStringLiteral("x' ; touch /tmp/pwned ; '"),
           QStringLiteral("x\" && touch /tmp/pwned && \"")};
    // Numbers the payloads, so that row names such as port 3 stay distinct and lead back to the
    // text used.
    int k = 0;
    for (const QString &p : payloads) {
        const auto row = [&](const char *what, const QString &output, const QString &command) {
            QTest::addRow("%s %d", what, k) << output << command;
        };
        row("set-upstream",
            QStringLiteral("fatal: The current branch a has no upstream branch.\n\n    git push "
                           "--set-upstream origin ")
                + p + QLatin1Char('\n'),
            QStringLiteral("git push"));
        row("similar git command",
            QStringLiteral("git: 'stauts' is not a git command.\n\nThe most similar command is\n\t")
                + p + QLatin1Char('\n'),
            QStringLiteral("git stauts"));
        // ssh prints the file in double quotes, so the last payload, which holds a double quote,
        // ends the word early.
        row("ssh file",
            QStringLiteral("  remove with:\n  ssh-keygen -f \"") + p
                + QStringLiteral("\" -R \"host\"\n"),
            QStringLiteral("ssh host"));
        row("ssh host",
            QStringLiteral("  remove with:\n  ssh-keygen -f \"/k\" -R \"") + p
                + QStringLiteral("\"\n"),
            QStringLiteral("ssh host"));
        row("apt package",
            QStringLiteral("Command 'x' not found, but can be installed with:\nsudo apt install ")
                + p + QLatin1Char('\n'),
            QStringLiteral("x"));
        row("cd folder",
            QStringLiteral("bash: cd: ") + p + QStringLiteral(": No such file or directory\n"),
            QStringLiteral("cd x"));
        row("python module",
            QStringLiteral("ModuleNotFoundError: No module named '") + p + QStringLiteral("'\n"),
            QStringLiteral("python3 x.py"));
        row("node module",
            QStringLiteral("Error: Cannot find module '") + p + QStringLiteral("'\n"),
            QStringLiteral("node x.js"));
        row("crate",
            QStringLiteral("help: if you wanted to use a crate named `x`, use `cargo add ") + p
                + QStringLiteral("` to add it\n"),
            QStringLiteral("cargo build"));
        row("rustup",
            QStringLiteral("help: run `rustup toolchain install ") + p
                + QStringLiteral("` to install it\n"),
            QStringLiteral("cargo build"));
        row("go module",
            QStringLiteral("x.go:1:1: no required module provides package y; to add it:\n\tgo get ")
                + p + QLatin1Char('\n'),
            QStringLiteral("go build"));
        row("port",
            QStringLiteral("Error: listen EADDRINUSE: address already in use :::") + p
                + QLatin1Char('\n'),
            QStringLiteral("node x.js"));
        // The payload is in the typed command as well. The test that the refused file was named by
        // the user is therefore met, and the rule has to turn the text down or quote it on other
        // grounds.
        row("permission", QStringLiteral("cat: ") + p + QStringLiteral(": Permission denied\n"),
            QStringLiteral("cat ") + p);
        ++k;
    }
}

// Passes when no fix is offered, since refusing the text is as good as quoting it. If there is
// one, the payload may appear inside single quotes alone.
void TestQuickFixRules::hostileOutputStaysQuoted()
{
    QFETCH(QString, output);
    QFETCH(QString, lastCommand);
    const QList<QuickFix> fixes = QuickFixRules::suggest(output, lastCommand, work);
    for (const QuickFix &fix : fixes) {
        // For a cd fix on a quoted payload, what remains is mkdir -p and && cd with blanks between
        // them.
        const QString bare = outsideSingleQuotes(fix.command);
        QVERIFY2(!bare.contains(QLatin1String("pwned")), qPrintable(fix.command));
        // The operator && is not looked for, because the fix for a missing folder uses it itself;
        // the word pwned in the check above covers payloads that bring their own.
        QVERIFY2(!bare.contains(QLatin1Char(';')) && !bare.contains(QLatin1Char('`'))
                     && !bare.contains(QLatin1String("$(")),
                 qPrintable(fix.command));
    }
}

// The rows separate what a command may contain from what would act on the terminal or deceive the
// eye. Letters beyond ASCII are accepted, while blanks and invisible characters beyond ASCII are
// not.
void TestQuickFixRules::acceptable_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << QStringLiteral("git status") << true;
    QTest::newRow("quotes and operators") << QStringLiteral("mkdir -p 'a b' && cd 'a b'") << true;
    QTest::newRow("non-ASCII letters") << QStringLiteral("cd 'Müll/Σ'") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("only spaces") << QStringLiteral("   ") << false;
    // At a shell prompt a tab can start completion and so change the line that was shown.
    QTest::newRow("tab") << QStringLiteral("rm /tmp/x/\t -f") << false;
    // A line feed would end the first command and start it, with the second one following.
    QTest::newRow("line feed") << QStringLiteral("true\nrm -rf ~") << false;
    QTest::newRow("carriage return") << QStringLiteral("true\rrm -rf ~") << false;
    QTest::newRow("escape") << QStringLiteral("echo \x1b[31m") << false;
    // U+009B is the one-character form of ESC [, so it can begin a terminal control sequence
    // without an escape character.
    QTest::newRow("C1 control") << QStringLiteral("echo ") + QChar(0x9b) << false;
    QTest::newRow("no-break space")
        << QStringLiteral("rm") + QChar(0xa0) + QStringLiteral("-rf") << false;
    QTest::newRow("ideographic space") << QStringLiteral("ls") + QChar(0x3000) << false;
    QTest::newRow("line separator") << QStringLiteral("ls") + QChar(0x2028) << false;
    QTest::newRow("zero-width space")
        << QStringLiteral("r") + QChar(0x200b) + QStringLiteral("m") << false;
    // This character reverses the display order of what follows, so the line shown would not be
    // the line run.
    QTest::newRow("right-to-left override") << QStringLiteral("ls ") + QChar(0x202e) << false;
    QTest::newRow("too long") << QString(1001, QLatin1Char('x')) << false;
}

void TestQuickFixRules::acceptable()
{
    QFETCH(QString, command);
    QFETCH(bool, accepted);
    QCOMPARE(QuickFixRules::acceptable({QStringLiteral("A fix"), command}), accepted);
    // These two lines do not use the row's data: a title must not be empty and must not hold a
    // line feed, even when the command is fine.
    QVERIFY(!QuickFixRules::acceptable({QString(), QStringLiteral("ls")}));
    QVERIFY(!QuickFixRules::acceptable({QStringLiteral("bad\ntitle"), QStringLiteral("ls")}));
}

// The quoted word comes out of a real shell exactly as it went in.
void TestQuickFixRules::singleQuotedSurvivesTheShell_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("plain") << QStringLiteral("plain");
    QTest::newRow("space") << QStringLiteral("my project/src");
    QTest::newRow("single quote") << QStringLiteral("it's");
    // Each of the four quotes has to be escaped on its own, with no ordinary character between
    // them.
    QTest::newRow("quotes only") << QStringLiteral("''''");
    QTest::newRow("substitutions") << QStringLiteral("$(touch /tmp/x) `id` $HOME ${IFS}");
    QTest::newRow("operators") << QStringLiteral("a; b && c | d > e < f & g");
    QTest::newRow("glob and history") << QStringLiteral("*?[a] !! ~ #x");
    // Read as C++ this is two backslashes, a double quote, a backslash, a single quote, a
    // backslash and the letter n. It must not come back as a line feed.
    QTest::newRow("backslashes and double quotes") << QStringLiteral("\\\\\"\\'\\n");
    QTest::newRow("non-ASCII") << QStringLiteral("Müll Σφάλμα 🦀");
    QTest::newRow("empty") << QString();
}

void TestQuickFixRules::singleQuotedSurvivesTheShell()
{
    QFETCH(QString, word);
    // singleQuoted() and shellWord() must give the same word to the shell, though the second may
    // leave the quotes out.
    for (const QString &quoted :
         {QuickFixRules::singleQuoted(word), QuickFixRules::shellWord(word)}) {
        QProcess shell;
        // The shell is named by its full path, because PATH holds nothing but the scratch folder.
        // printf with %s writes its argument without reading escapes and adds no line feed, so the
        // output can be compared as it is.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf '%s' ") + quoted});
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), word);
    }
    // A word with a blank must not start bare; the check leaves open which form of quoting is
    // used.
    QVERIFY(!QuickFixRules::shellWord(QStringLiteral("a b")).startsWith(QLatin1Char('a')));
    // A plain name stays without quotes, as the pip and npm commands in the table expect.
    QCOMPARE(QuickFixRules::shellWord(QStringLiteral("PyYAML")), QStringLiteral("PyYAML"));
}

void TestQuickFixRules::editDistance_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("distance");
    QTest::newRow("same") << QStringLiteral("git") << QStringLiteral("git") << 0;
    QTest::newRow("neighbours swapped") << QStringLiteral("gti") << QStringLiteral("git") << 1;
    // One swap turns pyhton into python and one insertion adds the 3. This is the distance at
    // which the table still expects a correction to python3.
    QTest::newRow("swap and insertion")
        << QStringLiteral("pyhton") << QStringLiteral("python3") << 2;
    QTest::newRow("deletion") << QStringLiteral("dockerr") << QStringLiteral("docker") << 1;
    QTest::newRow("substitution") << QStringLiteral("gtl") << QStringLiteral("gti") << 1;
    QTest::newRow("from nothing") << QString() << QStringLiteral("ls") << 2;
    // Three letters are replaced, the shared a stays, and the final o is added: four edits.
    QTest::newRow("far apart") << QStringLiteral("make") << QStringLiteral("cargo") << 4;
    // Optimal string alignment: a swapped pair is not edited again.
    QTest::newRow("swap is not edited again") << QStringLiteral("ca") << QStringLiteral("abc") << 3;
}

void TestQuickFixRules::editDistance()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, distance);
    QCOMPARE(QuickFixRules::editDistance(a, b), distance);
    // The distance must not depend on the order of the words, so each row is checked both ways.
    QCOMPARE(QuickFixRules::editDistance(b, a), distance);
}

QUILLON_TEST_GUILESS_MAIN(TestQuickFixRules)
#include "tst_quickfixrules.moc"
