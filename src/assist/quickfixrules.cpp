#include "assist/quickfixrules.h"

#include "assist/commandrisk.h"
#include "core/textsafety.h"
#include "detect/terminaltext.h"
#include "shell/shellquoting.h"
#include "shell/shellreader.h"
#include "shell/showncommand.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int maxFixes = 3;
constexpr int maxCommandLength = 1000;
// The rules read the end of the output, where a failing command leaves its
// error; this bounds the work on a huge batch.
constexpr int maxTextLength = 64 * 1024;

// What every rule gets: the output as shown, its lines, and the command.
struct Context
{
    QString text;
    QStringList lines;   // without trailing white space
    QString lastCommand; // trimmed
    QStringList words;   // of lastCommand, when it is a simple command
    bool simple = false; // lastCommand is one simple command of literal words
    QString workingDirectory;

    bool has(const char *literal) const { return text.contains(QLatin1String(literal)); }
    QString program() const { return words.isEmpty() ? QString() : words.first(); }
};

using Fixes = QList<QuickFix>;
using Rule = void (*)(const Context &, Fixes *);

void add(Fixes *fixes, const QString &title, const QString &command)
{
    fixes->append({title, command});
}

// A fix that is the failed command line itself, corrected.
void addCorrection(Fixes *fixes, const QString &title, const QString &command)
{
    fixes->append({title, command, true});
}

// How far a mistyped word may be from the word meant: short words are close
// to too many others for two edits.
int typoDistance(const QString &word)
{
    return word.size() <= 4 ? 1 : 2;
}

QRegularExpression expression(const char *pattern)
{
    QRegularExpression re(QString::fromLatin1(pattern));
    re.optimize();
    return re;
}

QString captured(const QRegularExpression &re, const QString &text, int group = 1)
{
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(group) : QString();
}

bool fullMatch(const char *pattern, const QString &text)
{
    const QRegularExpression re(QStringLiteral("\\A(?:%1)\\z").arg(QLatin1String(pattern)));
    return re.match(text).hasMatch();
}

// Names taken from output, checked before they go near a command.
bool isSafeToken(const QString &s, const char *extra)
{
    if (s.isEmpty() || s.size() > 200 || s.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : s) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || (u < 0x80 && std::strchr(extra, char(u)) != nullptr);
        if (!ok)
            return false;
    }
    return true;
}

bool isPort(const QString &s)
{
    bool ok = false;
    const int port = s.toInt(&ok);
    return ok && fullMatch("[0-9]{1,5}", s) && port >= 1 && port <= 65535;
}

bool isLocalHost(const QString &host)
{
    static const QStringList local = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                                      QStringLiteral("::1"), QStringLiteral("[::1]")};
    return local.contains(host);
}

// Free of anything that cannot sit inside single quotes as it is, and of
// anything a button could not show.
bool isPrintableText(const QString &s)
{
    return !s.isEmpty() && s.size() <= 4096 && TextSafety::firstHidden(s) < 0;
}

// The path as the pane's shell sees it; empty when a relative path has no
// folder to be read in (nothing exists there, then).
QString resolved(const Context &c, const QString &path)
{
    if (QDir::isAbsolutePath(path))
        return path;
    if (c.workingDirectory.isEmpty())
        return QString();
    return QDir(c.workingDirectory).filePath(path);
}

// Whether a line starts (after blanks) with the text: what a tool prints on a
// line of its own, and not a file that grep or cat shows with it inside.
bool hasLine(const Context &c, const char *start)
{
    if (!c.has(start))
        return false;
    const QLatin1String prefix(start);
    for (const QString &line : c.lines) {
        int i = 0;
        while (i < line.size() && line.at(i).isSpace())
            ++i;
        if (line.midRef(i).startsWith(prefix))
            return true;
    }
    return false;
}

// The line after `index` that holds something, or an empty string.
QString nextLine(const Context &c, int index)
{
    for (int i = index + 1; i < c.lines.size(); ++i) {
        const QString line = c.lines.at(i).trimmed();
        if (!line.isEmpty())
            return line;
    }
    return QString();
}

// lastCommand with its first word after `prefix` ("git", "cargo", or none)
// replaced, or empty when that word is not `from`.
QString replaceWord(const Context &c, const QString &prefix, const QString &from, const QString &to)
{
    QString pattern = QStringLiteral("\\A(\\s*");
    if (!prefix.isEmpty())
        pattern += QRegularExpression::escape(prefix) + QStringLiteral("\\s+");
    pattern
        += QStringLiteral(")") + QRegularExpression::escape(from) + QStringLiteral("(?=\\s|\\z)");
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(c.lastCommand);
    if (!m.hasMatch())
        return QString();
    return m.captured(1) + to + c.lastCommand.mid(m.capturedEnd());
}

// ---------------------------------------------------------------------------
// Fixes the tools print themselves

// fatal: The current branch feature has no upstream branch.
// To push the current branch and set the remote as upstream, use
//
//     git push --set-upstream origin feature
void gitSetUpstream(const Context &c, Fixes *fixes)
{
    if (!c.has("has no upstream branch"))
        return;
    static const QRegularExpression line
        = expression("\\Agit push --set-upstream ([A-Za-z0-9._/-]+) ([A-Za-z0-9._/+-]+)\\z");
    for (const QString &l : c.lines) {
        const QRegularExpressionMatch m = line.match(l.trimmed());
        if (m.hasMatch() && isSafeToken(m.captured(1), "._/-")
            && isSafeToken(m.captured(2), "._/+-")) {
            add(fixes, QStringLiteral("Set the upstream branch and push"), m.captured(0));
            return;
        }
    }
}

// Run
//
//   git config --global user.email "you@example.com"
//   git config --global user.name "Your Name"
//
// Only values that are not git's own examples: running those would sign every
// later commit with "Your Name".
void gitIdentity(const Context &c, Fixes *fixes)
{
    if (!c.has("git config --global user.email"))
        return;
    static const QRegularExpression email
        = expression("\\Agit config --global user\\.email \"([^\"$`\\\\]+)\"\\z");
    static const QRegularExpression name
        = expression("\\Agit config --global user\\.name \"([^\"$`\\\\]+)\"\\z");
    for (int i = 0; i + 1 < c.lines.size(); ++i) {
        const QString e = captured(email, c.lines.at(i).trimmed());
        const QString n = captured(name, c.lines.at(i + 1).trimmed());
        if (e.isEmpty() || n.isEmpty() || !isPrintableText(e) || !isPrintableText(n))
            continue;
        if (e == QLatin1String("you@example.com") || n == QLatin1String("Your Name"))
            return;
        add(fixes, QStringLiteral("Set your Git name and e-mail"),
            QStringLiteral("git config --global user.email %1 && git config --global user.name %2")
                .arg(ShellQuoting::singleQuoted(e), ShellQuoting::singleQuoted(n)));
        return;
    }
}

// git: 'stauts' is not a git command. See 'git --help'.
//
// The most similar command is
//         status
void gitSimilarCommand(const Context &c, Fixes *fixes)
{
    static const QRegularExpression notCommand
        = expression("git: '([A-Za-z0-9._-]+)' is not a git command");
    const QString typo = captured(notCommand, c.text);
    if (typo.isEmpty())
        return;
    for (int i = 0; i < c.lines.size(); ++i) {
        const QString heading = c.lines.at(i).trimmed();
        if (heading != QLatin1String("The most similar command is")
            && heading != QLatin1String("The most similar commands are"))
            continue;
        for (int k = i + 1; k < c.lines.size(); ++k) {
            const QString &raw = c.lines.at(k);
            if (!raw.startsWith(QLatin1Char('\t')) && !raw.startsWith(QLatin1Char(' ')))
                break;
            const QString name = raw.trimmed();
            if (!fullMatch("[a-z][a-z0-9-]*", name))
                break;
            const QString command = replaceWord(c, QStringLiteral("git"), typo, name);
            if (command.isEmpty())
                return; // the output is not about the command the user ran
            addCorrection(fixes, QStringLiteral("Run git %1").arg(name), command);
        }
        return;
    }
}

// npm error To see a list of scripts, run:
// npm error   npm run
void npmScriptList(const Context &c, Fixes *fixes)
{
    if (!c.has("To see a list of scripts, run:"))
        return;
    static const QRegularExpression prefix = expression("\\A(?:npm (?:error|ERR!)\\s*)?");
    for (int i = 0; i + 1 < c.lines.size(); ++i) {
        QString line = c.lines.at(i).trimmed();
        line.remove(prefix);
        if (line != QLatin1String("To see a list of scripts, run:"))
            continue;
        QString next = c.lines.at(i + 1).trimmed();
        next.remove(prefix);
        if (next.trimmed() == QLatin1String("npm run"))
            add(fixes, QStringLiteral("List the scripts in package.json"),
                QStringLiteral("npm run"));
        return;
    }
}

// help: run `rustup toolchain install 1.10.0-x86_64-unknown-linux-gnu` to install it
// = help: consider downloading the target with `rustup target add wasm32-unknown-unknown`
// = help: if you wanted to use a crate named `serde`, use `cargo add serde` to add it to ...
void rustHelp(const Context &c, Fixes *fixes)
{
    if (!c.has("help:"))
        return;
    static const QRegularExpression rustup
        = expression("help: (?:run|consider [^`]*) `(rustup [a-z-]+ [a-z-]+ [A-Za-z0-9._+-]+)`");
    static const QRegularExpression cargoAdd = expression(
        "help: (?:consider [^`]*|if you wanted to use a crate named `[^`]*`, use) `cargo add "
        "([A-Za-z0-9_-]+)`");
    QStringList crates;
    for (const QString &line : c.lines) {
        if (!line.contains(QLatin1String("help:")))
            continue;
        const QString command = captured(rustup, line);
        if (!command.isEmpty()) {
            const QStringList parts = command.split(QLatin1Char(' '));
            QString title = QStringLiteral("Run rustup's suggestion");
            if (parts.at(1) == QLatin1String("toolchain")
                && parts.at(2) == QLatin1String("install"))
                title = QStringLiteral("Install the Rust toolchain %1").arg(parts.at(3));
            else if (parts.at(1) == QLatin1String("target") && parts.at(2) == QLatin1String("add"))
                title = QStringLiteral("Add the Rust target %1").arg(parts.at(3));
            else if (parts.at(1) == QLatin1String("component")
                     && parts.at(2) == QLatin1String("add"))
                title = QStringLiteral("Add the Rust component %1").arg(parts.at(3));
            add(fixes, title, command);
            continue;
        }
        const QString crate = captured(cargoAdd, line);
        if (!crate.isEmpty() && isSafeToken(crate, "_-") && !crates.contains(crate))
            crates.append(crate);
    }
    if (!crates.isEmpty()) {
        add(fixes,
            crates.size() == 1
                ? QStringLiteral("Add the crate %1").arg(crates.first())
                : QStringLiteral("Add the crates %1").arg(crates.join(QStringLiteral(", "))),
            QStringLiteral("cargo add ") + crates.join(QLatin1Char(' ')));
    }
}

// error: no such command: `biuld`
//
// help: a command with a similar name exists: `build`
void cargoSimilarCommand(const Context &c, Fixes *fixes)
{
    static const QRegularExpression noSuch = expression("no such command: `([A-Za-z0-9_-]+)`");
    static const QRegularExpression similar
        = expression("(?:a command with a similar name exists: |Did you mean )`([a-z][a-z0-9-]*)`");
    const QString typo = captured(noSuch, c.text);
    const QString name = captured(similar, c.text);
    if (typo.isEmpty() || name.isEmpty())
        return;
    const QString command = replaceWord(c, QStringLiteral("cargo"), typo, name);
    if (!command.isEmpty())
        addCorrection(fixes, QStringLiteral("Run cargo %1").arg(name), command);
}

// Offending ED25519 key in /home/dev/.ssh/known_hosts:1
//   remove with:
//   ssh-keygen -f "/home/dev/.ssh/known_hosts" -R "[127.0.0.1]:2222"
void sshRemoveHostKey(const Context &c, Fixes *fixes)
{
    if (!c.has("remove with:"))
        return;
    static const QRegularExpression line
        = expression("\\Assh-keygen -f ([\"']?)([^\"']+)\\1 -R ([\"']?)([^\"']+)\\3\\z");
    for (int i = 0; i < c.lines.size(); ++i) {
        if (c.lines.at(i).trimmed() != QLatin1String("remove with:"))
            continue;
        const QRegularExpressionMatch m = line.match(nextLine(c, i));
        if (!m.hasMatch())
            return;
        const QString file = m.captured(2);
        const QString host = m.captured(4);
        if (!isPrintableText(file) || !isSafeToken(host, ".:[]_%-"))
            return;
        add(fixes,
            QStringLiteral("Forget the old host key of %1 (only if you know it changed)").arg(host),
            QStringLiteral("ssh-keygen -f %1 -R %2")
                .arg(ShellQuoting::singleQuoted(file), ShellQuoting::singleQuoted(host)));
        return;
    }
}

// Command 'htop' not found, but can be installed with:
// sudo apt install htop
// (or, with several candidates, one "apt install x  # version ..., or" line each;
// "Try: sudo apt install <deb name>" names no package and gives nothing)
void aptInstallSuggestion(const Context &c, Fixes *fixes)
{
    if (!c.has("apt install") || c.has("Please ask your administrator"))
        return;
    static const QRegularExpression install = expression(
        "\\A(?:Try: )?((?:sudo )?apt(?:-get)? install ([a-z0-9][a-z0-9+.-]+))(?:\\s+#.*)?\\z");
    for (int i = 0; i < c.lines.size(); ++i) {
        const QString line = c.lines.at(i).trimmed();
        const bool offered = line.endsWith(QLatin1String("but can be installed with:"))
                             || line.startsWith(QLatin1String("Try: "));
        if (!offered)
            continue;
        for (int k = line.startsWith(QLatin1String("Try: ")) ? i : i + 1; k < c.lines.size(); ++k) {
            const QRegularExpressionMatch m = install.match(c.lines.at(k).trimmed());
            if (!m.hasMatch())
                break;
            add(fixes, QStringLiteral("Install the package %1").arg(m.captured(2)), m.captured(1));
        }
        return;
    }
}

// ---------------------------------------------------------------------------
// Shell

// bash: gti: command not found      (with gti status typed: git status)
// Command 'gti' not found, did you mean: ...   (command-not-found)
void shellMistypedCommand(const Context &c, Fixes *fixes)
{
    if (!c.has("not found") && !c.has("Unknown command"))
        return;
    static const QRegularExpression forms = expression(
        "(?:\\A|\\n)(?:(?:bash|sh|dash|sudo): (?:line \\d+: )?([^\\s:/]+): command not found"
        "|zsh: command not found: ([^\\s/]+)|Command '([^'\\s/]+)' not found"
        "|fish: Unknown command: ([^\\s/]+)|([^\\s:/]+): command not found)");
    const QRegularExpressionMatch m = forms.match(c.text);
    if (!m.hasMatch())
        return;
    QString typo;
    for (int g = 1; g <= 5 && typo.isEmpty(); ++g)
        typo = m.captured(g);
    if (!isSafeToken(typo, "._+-"))
        return;
    // The output must be about the command that ran: its program, or the one
    // sudo ran.
    QString prefix;
    if (c.program() == QLatin1String("sudo") && c.words.size() > 1 && c.words.at(1) == typo)
        prefix = QStringLiteral("sudo");
    else if (c.program() != typo)
        return;
    const QStringList names = QuickFixRules::executablesOnPath();
    if (names.contains(typo))
        return;
    const int allowed = typoDistance(typo);
    int best = allowed + 1;
    QStringList bestNames;
    for (const QString &name : names) {
        if (name.size() < 2 || std::abs(name.size() - typo.size()) > allowed)
            continue;
        const int d = QuickFixRules::editDistance(typo, name);
        if (d < best) {
            best = d;
            bestNames = QStringList{name};
        } else if (d == best) {
            bestNames.append(name);
        }
    }
    if (bestNames.size() != 1 || !isSafeToken(bestNames.first(), "._+-"))
        return;
    const QString command = replaceWord(c, prefix, typo, bestNames.first());
    if (!command.isEmpty())
        addCorrection(fixes, QStringLiteral("Run %1 instead of %2").arg(bestNames.first(), typo),
                      command);
}

// bash: cd: projects/new-app: No such file or directory     (after cd projects/new-app)
void shellCdMissingFolder(const Context &c, Fixes *fixes)
{
    if (c.program() != QLatin1String("cd")
        || (!c.has("No such file or directory") && !c.has("no such file or directory")))
        return;
    static const QRegularExpression forms = expression(
        "(?:\\A|\\n)(?:(?:bash|sh|dash): (?:line \\d+: )?cd: (.+): No such file or directory"
        "|cd: no such file or directory: (.+))(?:\\n|\\z)");
    const QRegularExpressionMatch m = forms.match(c.text);
    if (!m.hasMatch())
        return;
    const QString path = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    if (!isPrintableText(path) || path.startsWith(QLatin1Char('-'))
        || QFileInfo::exists(resolved(c, path)))
        return;
    // One line: the folder, then into it.
    const QString quoted = ShellQuoting::singleQuoted(path);
    add(fixes, QStringLiteral("Create the folder %1 and go into it").arg(path),
        QStringLiteral("mkdir -p %1 && cd %1").arg(quoted));
}

// cat: /etc/shadow: Permission denied                      (after cat /etc/shadow)
// touch: cannot touch '/etc/x': Permission denied
// mkdir: cannot create directory ‘/srv/x’: Permission denied
// /etc/shadow: Permission denied                           (less)
void shellPermissionDenied(const Context &c, Fixes *fixes)
{
    if (!c.has("Permission denied") || !c.simple || c.words.size() < 2)
        return;
    static const QStringList builtins
        = {QStringLiteral("cd"),     QStringLiteral("sudo"),   QStringLiteral("su"),
           QStringLiteral("source"), QStringLiteral("."),      QStringLiteral("export"),
           QStringLiteral("echo"),   QStringLiteral("printf"), QStringLiteral("exec"),
           QStringLiteral("eval"),   QStringLiteral("pushd"),  QStringLiteral("doas")};
    const QString program = c.program();
    if (builtins.contains(program) || program.contains(QLatin1Char('/')))
        return;
    static const QRegularExpression forms
        = expression("\\A(?:([^\\s:]+): )?(?:cannot [a-z ]+ "
                     ")?['\"\\x{2018}]?([^'\"\\x{2018}\\x{2019}]+?)['\"\\x{2019}]?: "
                     "Permission denied\\z");
    for (const QString &line : c.lines) {
        if (!line.endsWith(QLatin1String("Permission denied")))
            continue;
        const QRegularExpressionMatch m = forms.match(line.trimmed());
        if (!m.hasMatch())
            continue;
        const QString who = m.captured(1);
        if (!who.isEmpty() && who != program)
            continue; // bash's own (a redirection, a script) or another program's
        const QString path = m.captured(2);
        const QString parent = QFileInfo(path).path();
        bool named = false;
        for (int i = 1; i < c.words.size() && !named; ++i) {
            QString word = c.words.at(i);
            if (word.size() > 1 && word.endsWith(QLatin1Char('/')))
                word.chop(1);
            named = word == path || word == parent;
        }
        if (!named)
            continue;
        addCorrection(fixes, QStringLiteral("Run it again with sudo"),
                      QStringLiteral("sudo ") + c.lastCommand);
        return;
    }
}

// bash: ./notexec.sh: Permission denied     (after ./notexec.sh, a file without x)
// zsh: permission denied: ./notexec.sh
void shellNotExecutable(const Context &c, Fixes *fixes)
{
    const QString program = c.program();
    if (!c.simple || !program.contains(QLatin1Char('/'))
        || (!c.has("Permission denied") && !c.has("permission denied")))
        return;
    const bool denied
        = c.lines.contains(QStringLiteral("bash: %1: Permission denied").arg(program))
          || c.lines.contains(QStringLiteral("zsh: permission denied: %1").arg(program));
    if (!denied || c.workingDirectory.isEmpty())
        return;
    const QFileInfo file(resolved(c, program));
    if (!file.isFile() || file.isExecutable() || !file.isWritable())
        return;
    add(fixes, QStringLiteral("Make %1 executable and run it").arg(program),
        QStringLiteral("chmod +x %1 && %2")
            .arg(ShellQuoting::singleQuoted(program), c.lastCommand));
}

// E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), are you root?
void aptNeedsRoot(const Context &c, Fixes *fixes)
{
    static const QStringList tools = {QStringLiteral("apt"), QStringLiteral("apt-get"),
                                      QStringLiteral("aptitude"), QStringLiteral("dpkg")};
    if (!c.simple || !tools.contains(c.program()) || !c.has("are you root?"))
        return;
    addCorrection(fixes, QStringLiteral("Run it again with sudo"),
                  QStringLiteral("sudo ") + c.lastCommand);
}

// ---------------------------------------------------------------------------
// Python

// Import names whose distribution is called otherwise; a dotted name is
// looked up as it is, then by its top package.
// clang-format off
const char *const pythonDistributions[][2] = {
    {"Bio", "biopython"}, {"Crypto", "pycryptodome"}, {"Cryptodome", "pycryptodomex"},
    {"MySQLdb", "mysqlclient"}, {"OpenGL", "PyOpenGL"},
    {"OpenSSL", "pyOpenSSL"}, {"PIL", "Pillow"}, {"RPi", "RPi.GPIO"}, {"Xlib", "python-xlib"},
    {"attr", "attrs"}, {"bs4", "beautifulsoup4"}, {"bson", "pymongo"}, {"cairo", "pycairo"},
    {"corsheaders", "django-cors-headers"}, {"cups", "pycups"}, {"cv2", "opencv-python"},
    {"dateutil", "python-dateutil"}, {"dbus", "dbus-python"}, {"discord", "discord.py"},
    {"dns", "dnspython"}, {"docx", "python-docx"}, {"dotenv", "python-dotenv"},
    {"faiss", "faiss-cpu"}, {"fitz", "PyMuPDF"}, {"flask_cors", "Flask-Cors"},
    {"flask_login", "Flask-Login"}, {"flask_sqlalchemy", "Flask-SQLAlchemy"},
    {"flask_wtf", "Flask-WTF"}, {"gi", "PyGObject"}, {"git", "GitPython"}, {"github", "PyGithub"},
    {"gitlab", "python-gitlab"}, {"google.protobuf", "protobuf"},
    {"googleapiclient", "google-api-python-client"}, {"jose", "python-jose"}, {"jwt", "PyJWT"},
    {"kafka", "kafka-python"}, {"ldap", "python-ldap"}, {"magic", "python-magic"},
    {"memcache", "python-memcached"}, {"mpl_toolkits", "matplotlib"},
    {"multipart", "python-multipart"}, {"nacl", "PyNaCl"}, {"pkg_resources", "setuptools"},
    {"pptx", "python-pptx"}, {"psycopg2", "psycopg2-binary"},
    {"rest_framework", "djangorestframework"}, {"serial", "pyserial"},
    {"skimage", "scikit-image"}, {"sklearn", "scikit-learn"}, {"slugify", "python-slugify"},
    {"socketio", "python-socketio"}, {"speech_recognition", "SpeechRecognition"},
    {"telegram", "python-telegram-bot"}, {"usb", "pyusb"}, {"vlc", "python-vlc"},
    {"websocket", "websocket-client"}, {"wx", "wxPython"}, {"xdg", "pyxdg"},
    {"yaml", "PyYAML"}, {"zmq", "pyzmq"},
};

// Well-known distributions installed under their import name. A name in
// neither table gets no fix: installing whatever a name on PyPI holds, for a
// module that may be the user's own, is worse than no fix.
const char *const pythonSameName[] = {
    "aiohttp", "alembic", "anthropic", "arrow", "bcrypt", "black", "boto3", "botocore",
    "celery", "certifi", "chardet", "click", "colorama", "coverage", "cryptography", "django",
    "docker", "elasticsearch", "emoji", "fabric", "fastapi", "flask", "gensim", "gradio",
    "httpx", "idna", "jinja2", "jsonschema", "keyboard", "kubernetes", "langchain", "Levenshtein", "lxml",
    "markdown", "marshmallow", "matplotlib", "mock", "mouse", "nltk", "numpy", "openai",
    "openpyxl", "orjson", "pandas", "paramiko", "passlib", "pendulum", "pexpect", "playwright",
    "plotly", "psutil", "pyautogui", "pydantic", "pygame", "pymongo", "pynput", "pypdf",
    "PyPDF2", "PyQt5", "PyQt6", "PySide6", "pytest", "pytz", "qrcode", "redis", "reportlab",
    "requests", "rich", "schedule", "scipy", "scrapy", "seaborn", "selenium", "sh", "simplejson",
    "six", "spacy", "sqlalchemy", "starlette", "streamlit", "tabulate", "tensorflow",
    "termcolor", "toml", "tomli", "torch", "tqdm", "transformers", "typer", "typing_extensions",
    "tzdata", "ujson", "urllib3", "uvicorn", "watchdog", "xlrd", "xmltodict",
};
// clang-format on

QString pythonDistribution(const QString &module)
{
    QString name = module;
    while (true) {
        for (const auto &entry : pythonDistributions) {
            if (name == QLatin1String(entry[0]))
                return QString::fromLatin1(entry[1]);
        }
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            break;
        name.truncate(dot);
    }
    for (const char *same : pythonSameName) {
        if (name == QLatin1String(same))
            return name;
    }
    return QString();
}

// The installer that matches how the program ran.
QString pythonInstaller(const Context &c)
{
    const QString program = c.program();
    if (c.words.size() > 1) {
        const QString second = c.words.at(1);
        if (program == QLatin1String("poetry") && second == QLatin1String("run"))
            return QStringLiteral("poetry add");
        if (program == QLatin1String("uv") && second == QLatin1String("run"))
            return QStringLiteral("uv add");
        if (program == QLatin1String("pipenv") && second == QLatin1String("run"))
            return QStringLiteral("pipenv install");
    }
    if (fullMatch("(?:[A-Za-z0-9_.~/-]*/)?python[0-9.]*", program))
        return program + QStringLiteral(" -m pip install");
    return QStringLiteral("python3 -m pip install");
}

// ModuleNotFoundError: No module named 'yaml'
void pythonMissingModule(const Context &c, Fixes *fixes)
{
    static const QRegularExpression missing
        = expression("(?:ModuleNotFoundError|ImportError): No module named '([^'\\n]+)'");
    const QString module = captured(missing, c.text);
    if (!fullMatch("[A-Za-z_][A-Za-z0-9_]*(?:\\.[A-Za-z_][A-Za-z0-9_]*)*", module))
        return;
    const QString top = module.section(QLatin1Char('.'), 0, 0);
    // A module of the user's own beside the script is not a missing package.
    const QString local = resolved(c, top);
    if (!local.isEmpty()
        && (QFileInfo::exists(local + QStringLiteral(".py")) || QFileInfo(local).isDir()))
        return;
    const QString distribution = pythonDistribution(module);
    if (distribution.isEmpty() || !isSafeToken(distribution, "._-"))
        return;
    add(fixes, QStringLiteral("Install the missing module %1").arg(distribution),
        pythonInstaller(c) + QLatin1Char(' ') + distribution);
}

// error: externally-managed-environment   (Debian's pip outside a virtual environment)
void pythonExternallyManaged(const Context &c, Fixes *fixes)
{
    if (!hasLine(c, "error: externally-managed-environment"))
        return;
    if (!c.workingDirectory.isEmpty()
        && QFileInfo::exists(
            QDir(c.workingDirectory).filePath(QStringLiteral(".venv/bin/activate")))) {
        add(fixes, QStringLiteral("Use the virtual environment .venv"),
            QStringLiteral(". .venv/bin/activate"));
        return;
    }
    add(fixes, QStringLiteral("Create a virtual environment (.venv) and use it"),
        QStringLiteral("python3 -m venv .venv && . .venv/bin/activate"));
}

// ---------------------------------------------------------------------------
// Node

bool isNodeBuiltin(const QString &name)
{
    // clang-format off
    static const QSet<QString> builtins = {
        "assert", "async_hooks", "buffer", "child_process", "cluster", "console", "constants",
        "crypto", "dgram", "diagnostics_channel", "dns", "domain", "events", "fs", "http",
        "http2", "https", "inspector", "module", "net", "os", "path", "perf_hooks", "process",
        "punycode", "querystring", "readline", "repl", "stream", "string_decoder", "sys",
        "timers", "tls", "trace_events", "tty", "url", "util", "v8", "vm", "wasi",
        "worker_threads", "zlib",
    };
    // clang-format on
    return builtins.contains(name);
}

// Error: Cannot find module 'express'
// Error [ERR_MODULE_NOT_FOUND]: Cannot find package 'chalk' imported from /app/m.mjs
void nodeMissingModule(const Context &c, Fixes *fixes)
{
    static const QRegularExpression missing
        = expression("(?:Error: Cannot find module|Cannot find package) '([^'\\n]+)'");
    const QString request = captured(missing, c.text);
    if (request.isEmpty() || request.startsWith(QLatin1Char('.'))
        || request.startsWith(QLatin1Char('/')) || request.contains(QLatin1Char(':')))
        return;
    // A package, not a file inside one: @scope/name/sub is @scope/name, a/b is a.
    const QStringList parts = request.split(QLatin1Char('/'));
    const QString package
        = request.startsWith(QLatin1Char('@')) ? (
              parts.size() >= 2 ? QString(parts.at(0) + QLatin1Char('/') + parts.at(1)) : QString())
                                               : parts.at(0);
    if (!fullMatch("(?:@[a-z0-9][a-z0-9._~-]*/)?[A-Za-z0-9][A-Za-z0-9._~-]*", package)
        || package.size() > 214 || isNodeBuiltin(parts.at(0)))
        return;
    QString installer = QStringLiteral("npm install");
    if (!c.workingDirectory.isEmpty()) {
        const QDir dir(c.workingDirectory);
        if (QFileInfo::exists(dir.filePath(QStringLiteral("pnpm-lock.yaml"))))
            installer = QStringLiteral("pnpm add");
        else if (QFileInfo::exists(dir.filePath(QStringLiteral("yarn.lock"))))
            installer = QStringLiteral("yarn add");
    }
    add(fixes, QStringLiteral("Install the missing package %1").arg(package),
        installer + QLatin1Char(' ') + package);
}

// npm error enoent Could not read package.json: Error: ENOENT: no such file or
// directory, open '/home/dev/app/package.json'
void npmMissingPackageJson(const Context &c, Fixes *fixes)
{
    static const QRegularExpression missing = expression(
        "npm (?:error|ERR!) .*ENOENT: no such file or directory, open '([^'\\n]*)/package\\.json'");
    const QRegularExpressionMatch m = missing.match(c.text);
    if (!m.hasMatch())
        return;
    // Only when npm looked in the pane's folder, where the fix would run.
    if (!c.workingDirectory.isEmpty()
        && QDir::cleanPath(m.captured(1)) != QDir::cleanPath(c.workingDirectory))
        return;
    add(fixes, QStringLiteral("Create a package.json here"), QStringLiteral("npm init -y"));
}

// ---------------------------------------------------------------------------
// Git

// fatal: not a git repository (or any of the parent directories): .git
void gitNotRepository(const Context &c, Fixes *fixes)
{
    if (hasLine(c, "fatal: not a git repository"))
        add(fixes, QStringLiteral("Make this folder a Git repository"), QStringLiteral("git init"));
}

//  ! [rejected]        master -> master (fetch first)
// hint: Updates were rejected because the remote contains work that you do not have locally.
void gitPushRejected(const Context &c, Fixes *fixes)
{
    static const QRegularExpression rejected = expression(
        "(?:\\A|\\n) *! \\[rejected\\] [^\\n]* \\((?:fetch first|non-fast-forward)\\)");
    if (!rejected.match(c.text).hasMatch())
        return;
    add(fixes, QStringLiteral("Fetch the remote's new work and rebase yours onto it"),
        QStringLiteral("git pull --rebase"));
}

// ---------------------------------------------------------------------------
// Rust and Go

// error: could not find `Cargo.toml` in `/home/dev/app` or any parent directory
void cargoMissingManifest(const Context &c, Fixes *fixes)
{
    if (hasLine(c, "error: could not find `Cargo.toml` in"))
        add(fixes, QStringLiteral("Make this folder a Cargo package"),
            QStringLiteral("cargo init"));
}

// error[E0432]: unresolved import `serde`
// error[E0433]: failed to resolve: use of undeclared crate or module `rand`
// (Only where rustc printed no cargo add of its own: rustHelp has those.)
void rustUnresolvedCrate(const Context &c, Fixes *fixes)
{
    if (!c.has("error[E043") || c.has("`cargo add "))
        return;
    static const QRegularExpression forms
        = expression("error\\[E043[23]\\]: (?:unresolved import|failed to resolve: use of "
                     "(?:undeclared crate or module|unresolved module or unlinked crate)) "
                     "`([A-Za-z_][A-Za-z0-9_]*)(?:::[^`]*)?`");
    static const QStringList local
        = {QStringLiteral("crate"),      QStringLiteral("self"), QStringLiteral("super"),
           QStringLiteral("std"),        QStringLiteral("core"), QStringLiteral("alloc"),
           QStringLiteral("proc_macro"), QStringLiteral("test")};
    QStringList crates;
    QRegularExpressionMatchIterator it = forms.globalMatch(c.text);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (local.contains(name) || crates.contains(name))
            continue;
        // A module of the package's own, only not declared, is no crate.
        const QString module = resolved(c, QStringLiteral("src/") + name);
        if (!module.isEmpty()
            && (QFileInfo::exists(module + QStringLiteral(".rs")) || QFileInfo(module).isDir()))
            continue;
        crates.append(name);
    }
    if (crates.isEmpty() || crates.size() > 5)
        return;
    add(fixes,
        crates.size() == 1
            ? QStringLiteral("Add the crate %1").arg(crates.first())
            : QStringLiteral("Add the crates %1").arg(crates.join(QStringLiteral(", "))),
        QStringLiteral("cargo add ") + crates.join(QLatin1Char(' ')));
}

// go: go.mod file not found in current directory or any parent directory; see 'go help modules'
void goMissingModule(const Context &c, Fixes *fixes)
{
    if (!hasLine(c, "go: go.mod file not found in current directory"))
        return;
    QString name = QFileInfo(QDir::cleanPath(c.workingDirectory)).fileName().toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9._-]+")), QStringLiteral("-"));
    while (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('-')) || name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("example");
    add(fixes, QStringLiteral("Create go.mod for the module %1").arg(name),
        QStringLiteral("go mod init ") + name);
}

// main.go:6:2: no required module provides package github.com/google/uuid; to add it:
//         go get github.com/google/uuid
void goGetSuggestion(const Context &c, Fixes *fixes)
{
    if (!c.has("; to add it:"))
        return;
    static const QRegularExpression get
        = expression("\\Ago get ([A-Za-z0-9][A-Za-z0-9._~/-]*(?:@[A-Za-z0-9._+-]+)?)\\z");
    for (int i = 0; i < c.lines.size(); ++i) {
        if (!c.lines.at(i).endsWith(QLatin1String("; to add it:")))
            continue;
        const QString module = captured(get, nextLine(c, i));
        if (!module.isEmpty() && !module.contains(QLatin1String("..")))
            add(fixes, QStringLiteral("Add the module %1").arg(module),
                QStringLiteral("go get ") + module);
        return;
    }
}

// ---------------------------------------------------------------------------
// Services

bool isSystemDockerSocket(const QString &url)
{
    return url == QLatin1String("unix:///var/run/docker.sock")
           || url == QLatin1String("unix:///run/docker.sock");
}

// Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?
void dockerDaemonDown(const Context &c, Fixes *fixes)
{
    static const QRegularExpression down
        = expression("(?:\\A|\\n)(?:docker: )?Cannot connect to the Docker daemon at "
                     "(unix://[^\\s.]*(?:\\.sock)?)");
    if (isSystemDockerSocket(captured(down, c.text)))
        add(fixes, QStringLiteral("Start the Docker service"),
            QStringLiteral("sudo systemctl start docker"));
}

// permission denied while trying to connect to the Docker daemon socket at
// unix:///var/run/docker.sock: Get "http://...": dial unix /var/run/docker.sock: connect:
// permission denied
void dockerSocketPermission(const Context &c, Fixes *fixes)
{
    static const QRegularExpression denied
        = expression("(?:\\A|\\n)(?:docker: )?(?:Got p|p)ermission denied while trying to connect "
                     "to the Docker daemon socket at "
                     "(unix://[^\\s:]*)");
    if (isSystemDockerSocket(captured(denied, c.text)))
        add(fixes, QStringLiteral("Add yourself to the docker group (works after your next login)"),
            QStringLiteral("sudo usermod -aG docker \"$USER\""));
}

// psql: error: connection to server on socket "/var/run/postgresql/.s.PGSQL.5432" failed: No such
// file or directory
//         Is the server running locally and accepting connections on that socket?
// psql: error: connection to server at "localhost" (127.0.0.1), port 5432 failed: Connection
// refused
void postgresDown(const Context &c, Fixes *fixes)
{
    static const QRegularExpression remote
        = expression("connection to server at \"([^\"]+)\" \\(([^)]+)\\), port \\d+ failed: "
                     "Connection refused");
    if (!hasLine(c, "psql: error: connection to server") && !hasLine(c, "psql: could not connect"))
        return;
    bool local = c.has("Is the server running locally");
    const QRegularExpressionMatch m = remote.match(c.text);
    if (m.hasMatch())
        local = isLocalHost(m.captured(1)) || isLocalHost(m.captured(2));
    if (local)
        add(fixes, QStringLiteral("Start the PostgreSQL service"),
            QStringLiteral("sudo systemctl start postgresql"));
}

// ERROR 2002 (HY000): Can't connect to local server through socket '/run/mysqld/mysqld.sock' (2)
// ERROR 2003 (HY000): Can't connect to MySQL server on '127.0.0.1:3306' (111)
void mysqlDown(const Context &c, Fixes *fixes)
{
    static const QRegularExpression tcp = expression(
        "(?:\\A|\\n)ERROR 2003 \\(HY000\\): Can't connect to MySQL server on '([^':]+)");
    const bool local = hasLine(c, "ERROR 2002 (HY000): Can't connect to local")
                       || isLocalHost(captured(tcp, c.text));
    if (local)
        add(fixes, QStringLiteral("Start the MySQL or MariaDB service"),
            QStringLiteral("sudo systemctl start mysql"));
}

// Could not connect to Redis at 127.0.0.1:6379: Connection refused
void redisDown(const Context &c, Fixes *fixes)
{
    static const QRegularExpression refused
        = expression("(?:\\A|\\n)Could not connect to Redis at ([^\\s]+):\\d+: Connection refused");
    if (isLocalHost(captured(refused, c.text)))
        add(fixes, QStringLiteral("Start the Redis service"),
            QStringLiteral("sudo systemctl start redis-server"));
}

// Error: listen EADDRINUSE: address already in use :::3000
// 2024/01/02 10:00:00 listen tcp :8080: bind: address already in use
// Bind for 0.0.0.0:8080 failed: port is already allocated
void portInUse(const Context &c, Fixes *fixes)
{
    if (!c.has("already in use") && !c.has("already allocated"))
        return;
    static const QRegularExpression forms
        = expression("(?:address already in use [^\\s]*:(\\d+)\\b"
                     "|listen (?:tcp|tcp4|tcp6|udp) [^\\s]*:(\\d+): bind: address already in use"
                     "|Bind for [^\\s]*:(\\d+) failed: port is already allocated"
                     "|[Aa]ddress already in use.* port (\\d+)\\b)");
    const QRegularExpressionMatch m = forms.match(c.text);
    if (!m.hasMatch())
        return;
    QString port;
    for (int g = 1; g <= 4 && port.isEmpty(); ++g)
        port = m.captured(g);
    if (!isPort(port))
        return;
    add(fixes, QStringLiteral("Show which program uses port %1").arg(port),
        QStringLiteral("ss -ltnp 'sport = :%1'").arg(port));
}

// ---------------------------------------------------------------------------
// Packages

// E: Unable to locate package nonexistentpkg
void aptUnableToLocate(const Context &c, Fixes *fixes)
{
    if (hasLine(c, "E: Unable to locate package"))
        add(fixes, QStringLiteral("Update the package lists, then try again"),
            QStringLiteral("sudo apt update"));
}

// ---------------------------------------------------------------------------
// The catalogue, in the order fixes are offered.

struct RuleEntry
{
    const char *tool;
    const char *name;
    Rule rule;
};

const RuleEntry catalogue[] = {
    // What the tools print themselves comes first.
    {"git", "push --set-upstream", gitSetUpstream},
    {"git", "config --global identity", gitIdentity},
    {"git", "most similar command", gitSimilarCommand},
    {"npm", "list of scripts", npmScriptList},
    {"rust", "help: run / consider", rustHelp},
    {"cargo", "similar command", cargoSimilarCommand},
    {"ssh", "remove the changed host key", sshRemoveHostKey},
    {"apt", "command-not-found's install", aptInstallSuggestion},
    {"go", "go get to add a package", goGetSuggestion},
    // Shell
    {"shell", "mistyped command", shellMistypedCommand},
    {"shell", "cd into a missing folder", shellCdMissingFolder},
    {"shell", "permission denied on a named file", shellPermissionDenied},
    {"shell", "script without execute permission", shellNotExecutable},
    // Python
    {"python", "missing module", pythonMissingModule},
    {"python", "externally managed environment", pythonExternallyManaged},
    // Node
    {"node", "missing package", nodeMissingModule},
    {"npm", "missing package.json", npmMissingPackageJson},
    // Git
    {"git", "not a repository", gitNotRepository},
    {"git", "push rejected, remote has new work", gitPushRejected},
    // Rust and Go
    {"cargo", "missing Cargo.toml", cargoMissingManifest},
    {"rust", "unresolved crate", rustUnresolvedCrate},
    {"go", "missing go.mod", goMissingModule},
    // Services
    {"docker", "daemon not running", dockerDaemonDown},
    {"docker", "no permission on the socket", dockerSocketPermission},
    {"postgresql", "server not running", postgresDown},
    {"mysql", "server not running", mysqlDown},
    {"redis", "server not running", redisDown},
    {"network", "port already in use", portInUse},
    // Packages
    {"apt", "needs root", aptNeedsRoot},
    {"apt", "package lists out of date", aptUnableToLocate},
};

QStringList scanPath(const QStringList &dirs)
{
    QSet<QString> names;
    for (const QString &dir : dirs) {
        QDirIterator it(dir, QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            names.insert(it.fileName());
        }
    }
    QStringList list(names.cbegin(), names.cend());
    list.sort();
    return list;
}

} // namespace

QList<QuickFix> QuickFixRules::suggest(const QString &errorText, const QString &lastCommand,
                                       const QString &workingDirectory)
{
    Context c;
    c.text = TerminalText::plain(errorText.right(maxTextLength));
    c.lines = c.text.split(QLatin1Char('\n'));
    for (QString &line : c.lines) {
        int end = line.size();
        while (end > 0 && line.at(end - 1).isSpace())
            --end;
        line.truncate(end);
    }
    c.lastCommand = TerminalText::plain(lastCommand).trimmed();
    if (c.lastCommand.contains(QLatin1Char('\n')))
        c.lastCommand.clear();
    c.simple = ShellReader::literalWords(c.lastCommand, &c.words);
    if (!c.simple) {
        // The program name still says whose output it is.
        const QString first = c.words.value(0);
        c.words.clear();
        if (fullMatch("[A-Za-z0-9_./+-]+", first))
            c.words.append(first);
    }
    c.workingDirectory = workingDirectory;

    Fixes found;
    for (const RuleEntry &entry : catalogue)
        entry.rule(c, &found);

    // The one place every fix passes before it is offered.
    QList<QuickFix> fixes;
    for (const QuickFix &fix : qAsConst(found)) {
        if (fixes.size() == maxFixes)
            break;
        const bool seen = std::any_of(fixes.cbegin(), fixes.cend(),
                                      [&](const QuickFix &f) { return f.command == fix.command; });
        if (!seen && acceptable(fix))
            fixes.append(fix);
    }
    return fixes;
}

bool QuickFixRules::acceptable(const QuickFix &fix)
{
    if (fix.title.trimmed().isEmpty() || fix.command.trimmed().isEmpty()
        || fix.command.size() > maxCommandLength)
        return false;
    if (TextSafety::firstHidden(fix.title) >= 0 || ShownCommand::check(fix.command))
        return false;
    // A rule may be fooled by what a program printed: it never offers what
    // could do real harm.
    return CommandRisk::assess(fix.command).level != CommandRisk::Danger;
}

QString QuickFixRules::singleQuoted(const QString &word)
{
    return ShellQuoting::singleQuoted(word);
}

QString QuickFixRules::shellWord(const QString &word)
{
    return ShellQuoting::word(word);
}

int QuickFixRules::editDistance(const QString &a, const QString &b)
{
    const int n = a.size();
    const int m = b.size();
    // Three rows of the table: two back for swaps.
    std::vector<int> twoBack(m + 1), previous(m + 1), current(m + 1);
    for (int j = 0; j <= m; ++j)
        previous[j] = j;
    for (int i = 1; i <= n; ++i) {
        current[0] = i;
        for (int j = 1; j <= m; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            int d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                d = std::min(d, twoBack[j - 2] + 1);
            current[j] = d;
        }
        std::swap(twoBack, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

// `gti status` -> `git status`, `pyhton3 app.py` -> `python3 app.py`,
// `apt install x` -> `sudo apt install x`; not `git push` -> `git pull`.
bool QuickFixRules::correctsCommandLine(const QString &commandLine, const QString &fix)
{
    QStringList was;
    QStringList now;
    if (!ShellReader::literalWords(commandLine.trimmed(), &was)
        || !ShellReader::literalWords(fix.trimmed(), &now) || was.isEmpty())
        return false;
    if (now.size() == was.size() + 1 && now.first() == QLatin1String("sudo"))
        return now.mid(1) == was;
    if (now.size() != was.size())
        return false;
    int mended = -1;
    for (int i = 0; i < was.size(); ++i) {
        if (was.at(i) == now.at(i))
            continue;
        if (mended >= 0)
            return false;
        mended = i;
    }
    if (mended < 0)
        return false;
    const QString &typo = was.at(mended);
    return editDistance(typo, now.at(mended)) <= typoDistance(typo);
}

QStringList QuickFixRules::executablesOnPath()
{
    struct Cache
    {
        QString path;
        QVector<QPair<QString, QDateTime>> dirs;
        QStringList names;
    };
    static Cache cache;

    const QString path = QString::fromLocal8Bit(qgetenv("PATH"));
    QStringList dirs;
    for (const QString &dir : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir) && !dirs.contains(dir))
            dirs.append(dir);
    }
    QVector<QPair<QString, QDateTime>> stamps;
    for (const QString &dir : qAsConst(dirs))
        stamps.append({dir, QFileInfo(dir).lastModified()});
    if (cache.path != path || cache.dirs != stamps) {
        cache.path = path;
        cache.dirs = stamps;
        cache.names = scanPath(dirs);
    }
    return cache.names;
}
