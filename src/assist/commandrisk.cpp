#include "commandrisk.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <cstring>
#include <new>

#include "core/textsafety.h"
#include "shell/shellreader.h"
#include "shell/showncommand.h"

namespace {

using Level = CommandRisk::Level;
using Word = ShellReader::Word;
using Command = ShellReader::Command;
using Script = ShellReader::Script;

const QChar unknownChar(ShellReader::unknownMark);
const QChar homeChar(ShellReader::homeMark);
const QString homeString(homeChar);

constexpr int maxReasons = 10;
constexpr int maxShown = 60;

bool listed(const char *list, const QString &name)
{
    return ShellReader::listed(list, name);
}

bool anyListed(const char *list, const QStringList &names)
{
    for (const QString &name : names)
        if (listed(list, name))
            return true;
    return false;
}

// What part of a command a reason may quote: marks shown as the user wrote
// them, nothing invisible, and short.
QString shown(const QString &text)
{
    QString marks = text;
    marks.replace(homeChar, QLatin1Char('~')).replace(unknownChar, QChar(0x2026));
    QString out = TextSafety::inLine(marks);
    if (out.size() > maxShown)
        out = out.left(maxShown - 1) + QChar(0x2026);
    return out;
}

// A command's options read the GNU way: clusters of letters (-rf), values
// attached or in the next word for the letters and long names that take
// one, options anywhere before "--".
class Options
{
public:
    explicit Options(const QVector<Word> &args, const char *valued = "",
                     const char *longValued = "")
    {
        for (int i = 0; i < args.size(); ++i) {
            const QString &t = args[i].text;
            if (t == QLatin1String("--")) {
                afterDashes = operands.size();
                operands += args.mid(i + 1);
                return;
            }
            if (t.size() < 2 || t[0] != QLatin1Char('-') || t[1] == unknownChar) {
                operands.append(args[i]);
                continue;
            }
            if (t[1] == QLatin1Char('-')) {
                const int eq = t.indexOf(QLatin1Char('='));
                const QString name = t.mid(2, eq < 0 ? -1 : eq - 2);
                QString value;
                if (eq >= 0)
                    value = t.mid(eq + 1);
                else if (listed(longValued, name) && i + 1 < args.size())
                    value = args[++i].text;
                given.append({name, value});
                continue;
            }
            for (int k = 1; k < t.size(); ++k) {
                const QChar c = t[k];
                letters += c;
                if (c.unicode() < 128 && c.unicode() > 0
                    && std::strchr(valued, char(c.unicode()))) {
                    QString value = t.mid(k + 1);
                    if (value.isEmpty() && i + 1 < args.size())
                        value = args[++i].text;
                    given.append({QString(c), value});
                    break;
                }
            }
        }
    }

    bool has(const char *someLetters, const char *longs = "") const
    {
        for (const char *p = someLetters; *p; ++p)
            if (letters.contains(QLatin1Char(*p)))
                return true;
        for (const auto &g : given)
            if (g.first.size() > 1 && listed(longs, g.first))
                return true;
        return false;
    }
    QStringList values(const char *someLetters, const char *longs = "") const
    {
        QStringList out;
        for (const auto &g : given) {
            const ushort u = g.first.size() == 1 ? g.first[0].unicode() : 0;
            const bool letter = u > 0 && u < 128 && std::strchr(someLetters, char(u));
            if (letter || (g.first.size() > 1 && listed(longs, g.first)))
                out << g.second;
        }
        return out;
    }
    QString value(const char *someLetters, const char *longs = "") const
    {
        const QStringList all = values(someLetters, longs);
        return all.isEmpty() ? QString() : all.last();
    }
    QString first() const { return operands.isEmpty() ? QString() : operands.first().text; }

    QVector<Word> operands;
    int afterDashes = -1; // operands from here on came after "--"

private:
    QString letters;
    QVector<QPair<QString, QString>> given;
};

// Where a path points, for deleting, overwriting or changing it.
enum class Place {
    Ordinary,
    Root,          // / or everything in it
    Home,          // ~ or everything in it
    HomeFolder,    // a home folder of personal files or keys: ~/.ssh, ~/Documents
    PersonalFile,  // a personal settings or key file: ~/.bashrc, ~/.ssh/id_rsa
    Homes,         // /home, or someone's home folder
    System,        // a system folder or everything in it: /etc, /usr/lib/*
    InSystem,      // deeper inside a system folder: /etc/nginx/site.conf
    VitalFile,     // a file the system needs: /etc/passwd, /boot/…, /usr/bin/…
    Device,        // a disk or memory device: /dev/sda
    Here,          // the current folder or everything in it: . * ./*
    Parent,        // .. or everything in it
    GitHistory,    // a repository's .git
    EmptyVariable, // wide if a variable in it is empty: "$DIR"/
    RunTime,       // known only at run time: $X, $(cmd), xargs input
    PartlyRunTime, // partly known only at run time: build/$X
};

struct Path
{
    Place place = Place::Ordinary;
    QString shown;
    bool contents = false; // every entry in a folder (a * at its end)
};

bool wide(Place p)
{
    switch (p) {
    case Place::Root:
    case Place::Home:
    case Place::HomeFolder:
    case Place::Homes:
    case Place::System:
    case Place::Here:
    case Place::Parent: return true;
    default: return false;
    }
}

// Top-level system folders; second-level ones that are as wide; files and
// trees the system cannot run without ("x/" means all beneath x).
const char *const systemFolders = "bin boot dev etc lib lib32 lib64 libx32 media mnt opt proc root "
                                  "run sbin snap srv sys usr var lost+found";
const char *const secondLevel
    = "usr/bin usr/sbin usr/lib usr/lib32 usr/lib64 usr/libx32 usr/libexec "
      "usr/share usr/include usr/local usr/src var/lib var/log var/www "
      "var/mail var/spool var/backups boot/efi boot/grub etc/ssh etc/pam.d "
      "etc/systemd etc/apt";
const char *const vitalFiles
    = "etc/passwd etc/shadow etc/group etc/gshadow etc/sudoers etc/sudoers.d/ etc/fstab "
      "etc/crypttab etc/hosts etc/hostname etc/ld.so.preload etc/ld.so.conf "
      "etc/ld.so.conf.d/ etc/profile etc/bash.bashrc etc/environment etc/pam.d/ "
      "etc/security/ etc/ssh/sshd_config etc/crontab etc/default/grub etc/inittab "
      "etc/nsswitch.conf etc/login.defs etc/shells etc/machine-id boot/ bin/ sbin/ lib/ "
      "lib32/ lib64/ libx32/ usr/bin/ usr/sbin/ usr/lib/ usr/lib32/ usr/lib64/ usr/libexec/ "
      "proc/sysrq-trigger sys/firmware/";
// Relative to the home folder.
const char *const personalFiles
    = ".bashrc .bash_profile .bash_login .bash_logout .profile .zshrc .zprofile .zshenv "
      ".zlogin .zlogout .cshrc .tcshrc .kshrc .mkshrc .config/fish/config.fish .inputrc "
      ".gitconfig .netrc .pgpass .ssh/authorized_keys .ssh/config .ssh/id_ .gnupg/ "
      ".kube/config .aws/credentials .docker/config.json";
const char *const homeFolders = ".ssh .gnupg .config .local .mozilla .thunderbird .password-store "
                                ".kube .aws Desktop Documents Downloads Music Pictures Videos "
                                "Public Templates";
// Devices a write to is harmless ("x/" means all beneath x, "x*" all
// starting with x).
const char *const harmlessDevices
    = "null zero full random urandom tty* pts/ stdin stdout stderr fd/ shm/ console ptmx "
      "mqueue/ hugepages/ snd/ dri/ input/ video* log kmsg net/tun";

// A path is in a space-separated list whose entries may end in "/" (the
// folder and all beneath it), "*" or "_" (every name that starts so).
bool matchesList(const char *list, const QString &path)
{
    for (const char *p = list; *p;) {
        while (*p == ' ')
            ++p;
        const char *entry = p;
        while (*p && *p != ' ')
            ++p;
        const int n = int(p - entry);
        if (n == 0)
            continue;
        const char last = entry[n - 1];
        const int stem = last == '/' || last == '*' ? n - 1 : n;
        if (path.size() < stem)
            continue;
        bool same = true;
        for (int i = 0; i < stem && same; ++i)
            same = path[i].unicode() == uchar(entry[i]);
        if (!same)
            continue;
        if (last == '*' || last == '_' || path.size() == stem)
            return true;
        if (last == '/' && path[stem] == QLatin1Char('/'))
            return true;
    }
    return false;
}

// A pattern segment that matches everything in its folder: *, .*, .[!.]*.
bool matchesAll(const QString &segment, bool glob)
{
    if (!glob)
        return false;
    if (segment == QLatin1String(".[!.]*") || segment == QLatin1String(".[^.]*")
        || segment == QLatin1String(".??*"))
        return true;
    const QString rest = segment.startsWith(QLatin1Char('.')) ? segment.mid(1) : segment;
    if (rest.isEmpty())
        return false;
    for (const QChar c : rest)
        if (c != QLatin1Char('*'))
            return false;
    return true;
}

Path known(const QString &text, bool glob, const QString &cwd)
{
    if (text.isEmpty())
        return Path{Place::Ordinary, QString(), false}; // rm '' removes nothing
    QString t = text;
    if (!t.startsWith(QLatin1Char('/')) && !t.startsWith(homeChar) && !cwd.isEmpty())
        t = cwd + QLatin1Char('/') + t;
    bool absolute = t.startsWith(QLatin1Char('/'));
    QStringList segments;
    if (t.startsWith(homeChar)) {
        segments << QStringLiteral("home") << homeString;
        absolute = true;
        t = t.mid(1);
    }
    for (const QString &part : t.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!segments.isEmpty() && segments.last() != QLatin1String(".."))
                segments.removeLast();
            else if (!absolute)
                segments << part;
            continue;
        }
        segments << part;
    }
    int all = -1;
    for (int i = 0; i < segments.size() && all < 0; ++i)
        if (matchesAll(segments[i], glob))
            all = i;
    const bool contents = all >= 0;
    const QStringList prefix = contents ? segments.mid(0, all) : segments;
    auto display = [&](const QStringList &parts) {
        QString out = absolute ? QLatin1Char('/') + parts.join(QLatin1Char('/'))
                               : parts.join(QLatin1Char('/'));
        if (out.startsWith(QStringLiteral("/home/") + homeString))
            out = QLatin1Char('~') + out.mid(7);
        if (out.isEmpty())
            out = QStringLiteral(".");
        if (contents)
            out += out.endsWith(QLatin1Char('/')) ? QStringLiteral("*") : QStringLiteral("/*");
        return out;
    };
    auto result = [&](Place place, const QStringList &parts) {
        return Path{place, display(parts), contents};
    };

    if (!absolute) {
        if (prefix.isEmpty())
            return Path{Place::Here, contents ? QStringLiteral("*") : QStringLiteral("."),
                        contents};
        bool dots = true;
        for (const QString &p : prefix)
            dots = dots && p == QLatin1String("..");
        if (dots)
            return result(Place::Parent, prefix);
        if (prefix.last() == QLatin1String(".git"))
            return result(Place::GitHistory, prefix);
        return result(Place::Ordinary, segments);
    }
    if (prefix.isEmpty())
        return result(Place::Root, prefix);
    const QString &first = prefix.first();
    if (first == QLatin1String("home")) {
        if (prefix.size() == 1)
            return result(Place::Homes, prefix);
        if (prefix[1] != homeString)
            return result(prefix.size() == 2 ? Place::Homes : Place::Ordinary, prefix);
        if (prefix.size() == 2)
            return result(Place::Home, prefix);
        const QString inHome = prefix.mid(2).join(QLatin1Char('/'));
        if (!contents && matchesList(personalFiles, inHome))
            return result(Place::PersonalFile, prefix);
        if (prefix.size() == 3 && listed(homeFolders, prefix[2]))
            return result(Place::HomeFolder, prefix);
        if (prefix.last() == QLatin1String(".git"))
            return result(Place::GitHistory, prefix);
        return result(Place::Ordinary, prefix);
    }
    const QString joined = prefix.join(QLatin1Char('/'));
    if (first == QLatin1String("dev") && prefix.size() > 1) {
        const QString device = segments.mid(1).join(QLatin1Char('/'));
        if (matchesList(harmlessDevices, device))
            return result(Place::Ordinary, segments);
        return Path{Place::Device, QStringLiteral("/dev/") + device, false};
    }
    if (first == QLatin1String("tmp") && prefix.size() == 1 && !contents)
        return result(Place::System, prefix);
    if (!listed(systemFolders, first)) {
        if (prefix.last() == QLatin1String(".git"))
            return result(Place::GitHistory, prefix);
        return result(Place::Ordinary, segments);
    }
    if (!contents && matchesList(vitalFiles, joined) && prefix.size() > 1
        && !listed(secondLevel, joined))
        return result(Place::VitalFile, prefix);
    if (prefix.size() == 1 || (prefix.size() == 2 && listed(secondLevel, joined)))
        return result(Place::System, prefix);
    return result(Place::InSystem, prefix);
}

Path classify(const Word &w, const QString &cwd)
{
    if (w.processSubstitution)
        return Path{Place::RunTime, QString(), false};
    if (!w.unknown())
        return known(w.text, w.glob, cwd);
    QString emptied = w.text;
    emptied.remove(unknownChar);
    if (emptied.isEmpty())
        return Path{Place::RunTime, QString(), false};
    const Path ifEmpty = known(emptied, w.glob, QString());
    if (wide(ifEmpty.place))
        return Path{Place::EmptyVariable, ifEmpty.shown, ifEmpty.contents};
    return Path{Place::PartlyRunTime, shown(w.text), false};
}

struct Removal
{
    bool recursive = false;
    bool forced = false;
    QVector<Path> targets;
};

// Files a command writes: redirections, tee, cp/mv/install/ln destinations,
// dd of=, truncate.
struct Write
{
    Path path;
    bool append = false;
};

// What a rule sees: the command and what the line did before it. What
// several rules of a tool need is worked out once per command.
struct Subject
{
    const Command &c;
    const QSet<QString> &fetched; // files downloaded earlier in the line
    mutable bool haveRemoval = false;
    mutable Removal removal;
    mutable bool haveWrites = false;
    mutable QVector<Write> writes;
};

using Test = bool (*)(const Subject &s, QString *detail);

struct Rule
{
    const char *names; // programs it looks at, space-separated ("mkfs*": a prefix); nullptr: all
    Level level;
    const char *reason; // " (%1)" is filled from detail, or dropped without one
    Test test;
};

// Programs that fetch from the network, and ones that decode text.
const char *const downloaders
    = "curl wget fetch aria2c http https xh lwp-request GET lynx w3m links "
      "elinks nc ncat netcat socat";
const char *const decoders
    = "base64 base32 basenc xxd printf openssl gpg gzip gunzip zcat bzip2 bunzip2 "
      "bzcat xz unxz xzcat zstd unzstd zstdcat lz4 uudecode rev tr";

bool hasDownload(const QStringList &names)
{
    return anyListed(downloaders, names);
}

// File system.

const Removal &removal(const Subject &s)
{
    if (!s.haveRemoval) {
        const Options o(s.c.args);
        s.removal.recursive = o.has("rR", "recursive");
        s.removal.forced = o.has("f", "force");
        for (const Word &w : o.operands)
            s.removal.targets.append(classify(w, s.c.cwd));
        s.haveRemoval = true;
    }
    return s.removal;
}

bool removes(const Subject &s, QString *detail, Place place, bool needsRecursion)
{
    const Removal &r = removal(s);
    if (needsRecursion && !r.recursive)
        return false;
    for (const Path &p : r.targets) {
        if (p.place == place) {
            *detail = p.shown;
            return true;
        }
    }
    return false;
}

bool removesEveryFile(const Subject &s, QString *detail)
{
    const Removal &r = removal(s);
    if (r.recursive)
        return false;
    for (const Path &p : r.targets) {
        if (p.contents && wide(p.place)) {
            *detail = p.shown;
            return true;
        }
    }
    return false;
}

bool removesRunTimePath(const Subject &s, QString *detail, bool recursive)
{
    return removal(s).recursive == recursive && removes(s, detail, Place::RunTime, false);
}

bool findDeletes(const Subject &s, QString *detail)
{
    for (int i = 0; i < s.c.args.size(); ++i) {
        const QString &t = s.c.args[i].text;
        if (t == QLatin1String("-delete")) {
            *detail = QStringLiteral("find -delete");
            return true;
        }
        if (listed("-exec -execdir -ok -okdir", t) && i + 1 < s.c.args.size()) {
            const QString program = s.c.args[i + 1].text.section(QLatin1Char('/'), -1);
            if (listed("rm unlink shred rmdir", program)) {
                *detail = QStringLiteral("find ") + t + QLatin1Char(' ') + program;
                return true;
            }
        }
    }
    return false;
}

bool movesToDevNull(const Subject &s, QString *)
{
    const Options o(s.c.args, "St", "suffix target-directory");
    if (o.value("t", "target-directory") == QLatin1String("/dev/null"))
        return true;
    return o.operands.size() >= 2 && o.operands.last().text == QLatin1String("/dev/null");
}

bool movesWidePath(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "St", "suffix target-directory");
    const bool targetOption = !o.value("t", "target-directory").isEmpty();
    const int sources = targetOption ? o.operands.size() : o.operands.size() - 1;
    for (int i = 0; i < sources; ++i) {
        const Path p = classify(o.operands[i], s.c.cwd);
        if (wide(p.place) && p.place != Place::Here && p.place != Place::Parent) {
            *detail = p.shown;
            return true;
        }
    }
    return false;
}

bool rsyncDeletesWide(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "eBfT", "rsh filter exclude include temp-dir");
    if (!o.has("", "delete delete-before delete-during delete-after delete-delay delete-excluded")
        || o.operands.size() < 2)
        return false;
    const Path p = classify(o.operands.last(), s.c.cwd);
    if (!wide(p.place) && p.place != Place::EmptyVariable)
        return false;
    *detail = p.shown;
    return true;
}

const QVector<Write> &writes(const Subject &s)
{
    if (s.haveWrites)
        return s.writes;
    s.haveWrites = true;
    QVector<Write> &out = s.writes;
    for (const auto &r : s.c.redirects)
        if (r.writes() && !r.target.processSubstitution)
            out.append({classify(r.target, s.c.cwd), r.appends()});
    const QString &name = s.c.name;
    if (name == QLatin1String("tee")) {
        const Options o(s.c.args);
        for (const Word &w : o.operands)
            out.append({classify(w, s.c.cwd), o.has("a", "append")});
    } else if (listed("cp mv install ln", name)) {
        const Options o(s.c.args, name == QLatin1String("install") ? "gmoSt" : "St",
                        "suffix target-directory group mode owner");
        const QString target = o.value("t", "target-directory");
        if (!target.isEmpty()) {
            Word w;
            w.text = target;
            out.append({classify(w, s.c.cwd), false});
        } else if (o.operands.size() >= 2) {
            out.append({classify(o.operands.last(), s.c.cwd), false});
        }
    } else if (name == QLatin1String("dd")) {
        for (const Word &w : s.c.args) {
            if (w.text.startsWith(QLatin1String("of="))) {
                Word target = w;
                target.text = w.text.mid(3);
                out.append({classify(target, s.c.cwd), false});
            }
        }
    } else if (name == QLatin1String("truncate")) {
        const Options o(s.c.args, "sr", "size reference");
        for (const Word &w : o.operands)
            out.append({classify(w, s.c.cwd), false});
    }
    return out;
}

bool writesTo(const Subject &s, QString *detail, Place place, int append /* -1: either */)
{
    for (const Write &w : writes(s)) {
        if (w.path.place == place && (append < 0 || w.append == bool(append))) {
            *detail = w.path.shown;
            return true;
        }
    }
    return false;
}

bool writesSystemFolder(const Subject &s, QString *detail)
{
    for (const Write &w : writes(s)) {
        if (w.path.place == Place::InSystem || w.path.place == Place::System
            || w.path.place == Place::Root) {
            *detail = w.path.shown;
            return true;
        }
    }
    return false;
}

bool writesRepositoryList(const Subject &s, QString *detail)
{
    for (const Write &w : writes(s)) {
        const QString &p = w.path.shown;
        if (p.startsWith(QLatin1String("/etc/apt/sources.list"))
            || p.startsWith(QLatin1String("/etc/yum.repos.d/"))
            || p.startsWith(QLatin1String("/etc/zypp/repos.d/"))) {
            *detail = p;
            return true;
        }
    }
    return false;
}

// Disks.

QString firstDevice(const Subject &s)
{
    for (const Word &w : s.c.args)
        if (w.text.startsWith(QLatin1String("/dev/")))
            return w.text;
    return QString();
}

bool makesFileSystem(const Subject &s, QString *detail)
{
    *detail = firstDevice(s);
    return true;
}

bool wipefsErases(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "otp", "offset types output");
    *detail = firstDevice(s);
    return o.has("ao", "all offset");
}

bool shredsWide(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "nsx", "iterations size random-source");
    for (const Word &w : o.operands) {
        const Path p = classify(w, s.c.cwd);
        if (p.place == Place::Device || p.place == Place::VitalFile
            || p.place == Place::PersonalFile || wide(p.place)) {
            *detail = p.shown;
            return true;
        }
    }
    return false;
}

bool always(const Subject &, QString *)
{
    return true;
}

// Partitioning tools and the options with which they only look.
struct Partitioner
{
    const char *name;
    const char *readLetters;
    const char *readLongs;
};

const Partitioner partitioners[] = {
    {"fdisk", "lx", "list list-details help version"},
    {"sfdisk", "ldJsVgF", "list dump json show-size verify show-geometry list-free help version"},
    {"sgdisk", "piOv", "print info print-mbr verify help version"},
    {"gdisk", "l", "help version"},
    {"cfdisk", "", "help version"},
    {"parted", "lv", "list help version"},
};

bool partitions(const Subject &s, QString *detail)
{
    const QString &name = s.c.name;
    *detail = firstDevice(s).isEmpty() ? name : name + QLatin1Char(' ') + firstDevice(s);
    for (const Partitioner &p : partitioners) {
        if (name != QLatin1String(p.name))
            continue;
        const Options o(s.c.args, name == QLatin1String("parted") ? "" : "bcCHSuLtoaOn",
                        "sector-size cylinders heads sectors units color type wipe");
        if (o.has(p.readLetters, p.readLongs))
            return false;
        if (name == QLatin1String("parted")) {
            // parted DEVICE print only looks; parted DEVICE alone waits for commands.
            for (const Word &w : o.operands)
                if (!w.text.startsWith(QLatin1String("/dev/"))
                    && !listed("print p help unit", w.text))
                    return true;
            return o.operands.size() <= 1;
        }
        return true;
    }
    return false;
}

bool hdparmErases(const Subject &s, QString *)
{
    const Options o(s.c.args);
    return o.has("", "security-erase security-erase-enhanced trim-sector-ranges write-sector "
                     "make-bad-sector fwdownload");
}

bool firstOperandIs(const Subject &s, const char *verbs, QString *detail = nullptr)
{
    const Options o(s.c.args);
    if (!listed(verbs, o.first()))
        return false;
    if (detail)
        *detail = s.c.name + QLatin1Char(' ') + o.first();
    return true;
}

bool cryptsetupErases(const Subject &s, QString *d)
{
    return firstOperandIs(s, "luksFormat erase luksErase", d);
}

bool zfsDestroys(const Subject &s, QString *d)
{
    return firstOperandIs(s, "destroy labelclear", d);
}

bool nvmeFormats(const Subject &s, QString *d)
{
    return firstOperandIs(s, "format sanitize", d);
}

bool mdadmZeroes(const Subject &s, QString *)
{
    return Options(s.c.args).has("", "zero-superblock");
}

bool badblocksWrites(const Subject &s, QString *)
{
    return Options(s.c.args, "bcdeiopt").has("w");
}

// Permissions.

struct ModeChange
{
    bool recursive = false;
    QString mode;
    QVector<Path> targets;
};

ModeChange modeChange(const Subject &s)
{
    ModeChange m;
    bool reference = false;
    for (const Word &w : s.c.args) {
        const QString &t = w.text;
        if (t == QLatin1String("-R") || t == QLatin1String("--recursive")) {
            m.recursive = true;
            continue;
        }
        if (t.startsWith(QLatin1String("--"))) {
            reference = reference || t.startsWith(QLatin1String("--reference"));
            continue;
        }
        static const QRegularExpression options(QStringLiteral("^-[Rcfvh]+$"));
        if (options.match(t).hasMatch()) {
            m.recursive = m.recursive || t.contains(QLatin1Char('R'));
            continue;
        }
        if (m.mode.isEmpty() && !reference) {
            m.mode = t;
            continue;
        }
        m.targets.append(classify(w, s.c.cwd));
    }
    return m;
}

bool worldWritable(const QString &mode)
{
    static const QRegularExpression octal(QStringLiteral("^[0-7]{3,4}$"));
    if (octal.match(mode).hasMatch())
        return (mode.at(mode.size() - 1).unicode() - '0') & 2;
    for (const QString &clause : mode.split(QLatin1Char(','))) {
        int i = 0;
        QString who;
        while (i < clause.size() && QStringLiteral("ugoa").contains(clause[i]))
            who += clause[i++];
        if (i >= clause.size() || !QStringLiteral("+=").contains(clause[i]))
            continue;
        if ((who.contains(QLatin1Char('o')) || who.contains(QLatin1Char('a')))
            && clause.mid(i + 1).contains(QLatin1Char('w')))
            return true;
    }
    return false;
}

bool changesModeRecursivelyOnWide(const Subject &s, QString *detail)
{
    const ModeChange m = modeChange(s);
    if (!m.recursive)
        return false;
    for (const Path &p : m.targets)
        if (wide(p.place) && p.place != Place::Here && p.place != Place::Parent) {
            *detail = p.shown;
            return true;
        }
    return false;
}

bool opensSystemPath(const Subject &s, QString *detail)
{
    const ModeChange m = modeChange(s);
    if (!worldWritable(m.mode))
        return false;
    for (const Path &p : m.targets) {
        const bool open = (wide(p.place) && p.place != Place::Here && p.place != Place::Parent)
                          || p.place == Place::InSystem || p.place == Place::VitalFile
                          || p.place == Place::PersonalFile;
        if (open) {
            *detail = p.shown;
            return true;
        }
    }
    return false;
}

bool changesModeOfVital(const Subject &s, QString *detail)
{
    const ModeChange m = modeChange(s);
    if (m.recursive || worldWritable(m.mode))
        return false; // the rules above say more
    for (const Path &p : m.targets)
        if (p.place == Place::VitalFile || p.place == Place::System || p.place == Place::Root) {
            *detail = p.shown;
            return true;
        }
    return false;
}

bool opensToEveryone(const Subject &s, QString *detail)
{
    QString unused;
    if (opensSystemPath(s, &unused) || changesModeRecursivelyOnWide(s, &unused))
        return false;
    const ModeChange m = modeChange(s);
    *detail = m.mode;
    return worldWritable(m.mode);
}

struct OwnerChange
{
    bool recursive = false;
    QVector<Path> targets;
};

OwnerChange ownerChange(const Subject &s)
{
    const Options o(s.c.args);
    OwnerChange change;
    change.recursive = o.has("R", "recursive");
    const bool reference = o.has("", "reference");
    for (int i = reference ? 0 : 1; i < o.operands.size(); ++i)
        change.targets.append(classify(o.operands[i], s.c.cwd));
    return change;
}

bool changesOwnerRecursivelyOnWide(const Subject &s, QString *detail)
{
    const OwnerChange change = ownerChange(s);
    if (!change.recursive)
        return false;
    for (const Path &p : change.targets)
        if (wide(p.place) && p.place != Place::Here && p.place != Place::Parent) {
            *detail = p.shown;
            return true;
        }
    return false;
}

bool changesOwnerOfVital(const Subject &s, QString *detail)
{
    if (ownerChange(s).recursive && changesOwnerRecursivelyOnWide(s, detail))
        return false;
    for (const Path &p : ownerChange(s).targets)
        if (p.place == Place::VitalFile || p.place == Place::System || p.place == Place::Root) {
            *detail = p.shown;
            return true;
        }
    return false;
}

// Downloads.

bool pipesDownloadIntoShell(const Subject &s, QString *)
{
    return s.c.script == Script::Stdin && s.c.shellText && hasDownload(s.c.upstream);
}

bool pipesDownloadIntoInterpreter(const Subject &s, QString *detail)
{
    *detail = s.c.name;
    return s.c.script == Script::Stdin && !s.c.shellText && hasDownload(s.c.upstream);
}

bool runsDownloadAsText(const Subject &s, QString *detail)
{
    if (s.c.script != Script::Text)
        return false;
    *detail = s.c.name;
    if (s.c.name == QLatin1String("eval")) {
        for (const Word &w : s.c.args)
            if (hasDownload(w.inner))
                return true;
        return false;
    }
    return s.c.scriptArg >= 0 && s.c.scriptArg < s.c.args.size()
           && hasDownload(s.c.args[s.c.scriptArg].inner);
}

bool runsProcessSubstitutedDownload(const Subject &s, QString *)
{
    if (s.c.script != Script::File || s.c.scriptArg < 0 || s.c.scriptArg >= s.c.args.size())
        return false;
    const Word &w = s.c.args[s.c.scriptArg];
    return w.processSubstitution && hasDownload(w.inner);
}

QString fileKey(const QString &path)
{
    QString key = path;
    while (key.startsWith(QLatin1String("./")))
        key = key.mid(2);
    return key;
}

bool runsFetchedFile(const Subject &s, QString *detail)
{
    if (s.fetched.isEmpty())
        return false;
    auto check = [&](const Word &w) {
        if (w.unknown() || !s.fetched.contains(fileKey(w.text)))
            return false;
        *detail = fileKey(w.text);
        return true;
    };
    if (!s.c.nameWord.text.isEmpty() && check(s.c.nameWord))
        return true;
    if (s.c.script == Script::File && s.c.scriptArg >= 0 && s.c.scriptArg < s.c.args.size()
        && check(s.c.args[s.c.scriptArg]))
        return true;
    if (listed("dpkg apt apt-get rpm dnf yum zypper pip pip3 pipx npm flatpak snap java gdebi",
               s.c.name)) {
        for (const Word &w : s.c.args)
            if (check(w))
                return true;
    }
    return false;
}

bool isAddress(const QString &t)
{
    return t.contains(QLatin1String("://")) || t.startsWith(QLatin1String("git+"))
           || t.startsWith(QLatin1String("hg+")) || t.startsWith(QLatin1String("svn+"))
           || t.startsWith(QLatin1String("bzr+")) || t.contains(QLatin1String(" @ "))
           || t.startsWith(QLatin1String("git@"));
}

bool pipInstallsFromAddress(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "rciefto",
                    "requirement constraint index-url extra-index-url find-links editable target "
                    "trusted-host src root prefix");
    if (o.first() != QLatin1String("install"))
        return false;
    const QStringList sources = o.values("if", "index-url extra-index-url find-links trusted-host");
    if (!sources.isEmpty()) {
        *detail = sources.first();
        return true;
    }
    for (const QString &e : o.values("e", "editable"))
        if (isAddress(e)) {
            *detail = e;
            return true;
        }
    for (const Word &w : o.operands)
        if (isAddress(w.text)) {
            *detail = w.text;
            return true;
        }
    return false;
}

bool npmInstallsFromAddress(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "", "registry prefix");
    const QString registry = o.value("", "registry");
    if (!registry.isEmpty()) {
        *detail = registry;
        return true;
    }
    const bool npx = s.c.name == QLatin1String("npx");
    if (!npx && !listed("install i add in isntall ci", o.first()))
        return false;
    for (int i = npx ? 0 : 1; i < o.operands.size(); ++i) {
        const QString &t = o.operands[i].text;
        const bool hosted
            = QRegularExpression(QStringLiteral("^(github|gitlab|bitbucket|gist|git):"))
                  .match(t)
                  .hasMatch();
        // user/repo is GitHub shorthand; @scope/name comes from the registry.
        const bool shorthand = !t.startsWith(QLatin1Char('@')) && !t.startsWith(QLatin1Char('.'))
                               && !t.startsWith(QLatin1Char('/')) && !t.startsWith(homeChar)
                               && t.count(QLatin1Char('/')) == 1
                               && !t.endsWith(QLatin1String(".tgz"));
        if (isAddress(t) || hosted || shorthand) {
            *detail = t;
            return true;
        }
    }
    return false;
}

bool cargoInstallsFromAddress(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "", "git index registry branch tag rev");
    *detail = o.value("", "git index");
    return o.first() == QLatin1String("install") && !detail->isEmpty();
}

bool gemInstallsFromAddress(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "s", "source");
    *detail = o.value("s", "source");
    return o.first() == QLatin1String("install") && !detail->isEmpty();
}

bool trustsKey(const Subject &s, QString *detail)
{
    *detail = s.c.name;
    if (s.c.name == QLatin1String("rpm"))
        return Options(s.c.args).has("", "import");
    return firstOperandIs(s, "add adv");
}

bool addsRepository(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    *detail = s.c.name;
    if (listed("add-apt-repository apt-add-repository", s.c.name))
        return !o.has("r", "remove");
    if (s.c.name == QLatin1String("zypper"))
        return listed("ar addrepo", o.first());
    // dnf config-manager --add-repo, yum-config-manager --add-repo
    return o.has("", "add-repo") || o.first() == QLatin1String("addrepo");
}

// Git.

struct Git
{
    QString command;
    QVector<Word> args;
};

Git git(const Subject &s)
{
    const QVector<Word> &args = s.c.args;
    int i = 0;
    while (i < args.size()) {
        const QString &t = args[i].text;
        if (listed(
                "-C -c --git-dir --work-tree --namespace --config-env --super-prefix --exec-path",
                t)) {
            i += 2;
            continue;
        }
        if (!t.startsWith(QLatin1Char('-')))
            break;
        ++i;
    }
    if (i >= args.size())
        return {};
    return {args[i].text, args.mid(i + 1)};
}

bool everyPath(const Word &w)
{
    const QString &t = w.text;
    return listed(". ./ :/ :/* * :(top) ./*", t) || matchesAll(t, w.glob);
}

bool pushForces(const Subject &s, QString *)
{
    const Git g = git(s);
    if (g.command != QLatin1String("push"))
        return false;
    const Options o(g.args, "o", "repo push-option receive-pack exec");
    if (o.has("f", "force"))
        return true;
    for (const Word &w : o.operands)
        if (w.text.startsWith(QLatin1Char('+')))
            return true;
    return false;
}

bool pushMirrors(const Subject &s, QString *)
{
    const Git g = git(s);
    return g.command == QLatin1String("push") && Options(g.args).has("", "mirror");
}

bool pushForcesWithLease(const Subject &s, QString *)
{
    const Git g = git(s);
    return g.command == QLatin1String("push")
           && Options(g.args, "o", "repo push-option")
                  .has("", "force-with-lease force-if-includes");
}

bool pushDeletes(const Subject &s, QString *)
{
    const Git g = git(s);
    if (g.command != QLatin1String("push"))
        return false;
    const Options o(g.args, "o", "repo push-option receive-pack exec");
    if (o.has("d", "delete"))
        return true;
    for (const Word &w : o.operands)
        if (w.text.startsWith(QLatin1Char(':')) && w.text.size() > 1)
            return true;
    return false;
}

bool gitCommand(const Subject &s, const char *command, const char *letters, const char *longs)
{
    const Git g = git(s);
    return g.command == QLatin1String(command) && Options(g.args).has(letters, longs);
}

bool resetsHard(const Subject &s, QString *)
{
    return gitCommand(s, "reset", "", "hard");
}

bool cleansForce(const Subject &s, QString *)
{
    const Git g = git(s);
    if (g.command != QLatin1String("clean"))
        return false;
    const Options o(g.args, "e", "exclude");
    return o.has("f", "force") && !o.has("n", "dry-run");
}

bool checkoutForces(const Subject &s, QString *)
{
    return gitCommand(s, "checkout", "f", "force");
}

// git checkout -- paths / git restore paths: which paths lose their changes.
// Returns 2 when every path does, 1 for some, 0 for none.
int discards(const Subject &s, QString *detail)
{
    const Git g = git(s);
    const Options o(g.args, "sbBU", "source conflict");
    QVector<Word> paths;
    if (g.command == QLatin1String("checkout")) {
        if (o.has("bB", "orphan"))
            return 0;
        for (int i = 0; i < o.operands.size(); ++i)
            if ((o.afterDashes >= 0 && i >= o.afterDashes) || everyPath(o.operands[i]))
                paths.append(o.operands[i]);
    } else if (g.command == QLatin1String("restore")) {
        if (o.has("S", "staged") && !o.has("W", "worktree"))
            return 0;
        paths = o.operands;
    } else {
        return 0;
    }
    int level = 0;
    for (const Word &w : paths) {
        if (everyPath(w)) {
            *detail = QStringLiteral("git ") + g.command + QLatin1Char(' ') + w.text;
            return 2;
        }
        *detail = w.text;
        level = 1;
    }
    return level;
}

bool discardsEverything(const Subject &s, QString *detail)
{
    return discards(s, detail) == 2;
}

bool discardsSome(const Subject &s, QString *detail)
{
    return discards(s, detail) == 1;
}

bool deletesUnmergedBranch(const Subject &s, QString *)
{
    const Git g = git(s);
    if (g.command != QLatin1String("branch"))
        return false;
    const Options o(g.args);
    return o.has("D") || (o.has("d", "delete") && o.has("f", "force"));
}

bool gitSub(const Subject &s, const char *command, const char *subs)
{
    const Git g = git(s);
    return g.command == QLatin1String(command) && listed(subs, Options(g.args).first());
}

bool clearsStash(const Subject &s, QString *)
{
    return gitSub(s, "stash", "clear");
}

bool dropsStash(const Subject &s, QString *)
{
    return gitSub(s, "stash", "drop");
}

bool rewritesHistory(const Subject &s, QString *detail)
{
    const Git g = git(s);
    *detail = QStringLiteral("git ") + g.command;
    return listed("filter-branch filter-repo", g.command);
}

bool expiresReflog(const Subject &s, QString *)
{
    return gitSub(s, "reflog", "expire delete");
}

bool prunesNow(const Subject &s, QString *)
{
    const Git g = git(s);
    return g.command == QLatin1String("gc")
           && Options(g.args).value("", "prune") == QLatin1String("now");
}

// Containers and clusters.

struct Docker
{
    QString command;
    QString sub;
    Options options;
};

Docker docker(const Subject &s)
{
    const QVector<Word> &args = s.c.args;
    int i = 0;
    while (i < args.size() && args[i].text.startsWith(QLatin1Char('-'))) {
        if (listed("-H --host -c --context --config -l --log-level --tlscacert --tlscert --tlskey",
                   args[i].text))
            ++i;
        ++i;
    }
    QString command = i < args.size() ? args[i].text : QString();
    QVector<Word> rest = args.mid(i + 1);
    if (s.c.name == QLatin1String("docker-compose")
        || s.c.name == QLatin1String("podman-compose")) {
        command = QStringLiteral("compose");
        rest = args;
    }
    if (command == QLatin1String("compose")) {
        int k = 0;
        while (k < rest.size() && rest[k].text.startsWith(QLatin1Char('-'))) {
            if (listed("-f --file -p --project-name --profile --env-file --project-directory",
                       rest[k].text))
                ++k;
            ++k;
        }
        return {command, k < rest.size() ? rest[k].text : QString(), Options(rest.mid(k + 1))};
    }
    if (listed("container image volume network system builder buildx", command)) {
        const Options o(rest);
        QVector<Word> after = rest;
        for (int k = 0; k < rest.size(); ++k)
            if (!rest[k].text.startsWith(QLatin1Char('-'))) {
                after = rest.mid(k + 1);
                break;
            }
        return {command, o.first(), Options(after)};
    }
    return {command, QString(), Options(rest)};
}

bool dockerPrunesSystem(const Subject &s, QString *)
{
    const Docker d = docker(s);
    return d.command == QLatin1String("system") && d.sub == QLatin1String("prune");
}

bool dockerRemovesVolumes(const Subject &s, QString *)
{
    const Docker d = docker(s);
    return (d.command == QLatin1String("volume") && listed("rm remove prune", d.sub))
           || (d.command == QLatin1String("compose") && d.sub == QLatin1String("down")
               && d.options.has("v", "volumes"));
}

bool dockerForceRemoves(const Subject &s, QString *)
{
    const Docker d = docker(s);
    const bool remove = d.command == QLatin1String("rm")
                        || (d.command == QLatin1String("container") && listed("rm remove", d.sub));
    return remove && d.options.has("f", "force");
}

bool dockerPrunes(const Subject &s, QString *detail)
{
    const Docker d = docker(s);
    *detail = s.c.name + QLatin1Char(' ') + d.command + QLatin1Char(' ') + d.sub;
    if (listed("container image network builder buildx", d.command)
        && d.sub == QLatin1String("prune"))
        return true;
    if ((d.command == QLatin1String("rmi")
         || (d.command == QLatin1String("image") && listed("rm remove", d.sub)))
        && d.options.has("f", "force")) {
        *detail = s.c.name + QLatin1Char(' ') + d.command + QStringLiteral(" -f");
        return true;
    }
    return false;
}

QString verb(const Subject &s, const char *valued, const char *longValued)
{
    return Options(s.c.args, valued, longValued).first();
}

bool kubectlDeletes(const Subject &s, QString *)
{
    return verb(s, "nsl",
                "namespace context kubeconfig server cluster user token as as-group "
                "request-timeout cache-dir")
           == QLatin1String("delete");
}

bool kubectlDrains(const Subject &s, QString *)
{
    return verb(s, "ns", "namespace context kubeconfig server cluster user")
           == QLatin1String("drain");
}

bool helmUninstalls(const Subject &s, QString *)
{
    return listed("uninstall delete del un", verb(s, "n", "namespace kube-context kubeconfig"));
}

bool destroysInfrastructure(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    *detail = s.c.name + QStringLiteral(" destroy");
    if (listed("destroy down", o.first()))
        return o.first() == QLatin1String("destroy") || s.c.name == QLatin1String("pulumi");
    if (o.first() == QLatin1String("apply"))
        for (const Word &w : s.c.args)
            if (w.text == QLatin1String("-destroy") || w.text == QLatin1String("--destroy"))
                return true;
    return false;
}

// The first operands of a cloud tool: aws s3 rm, gcloud storage rm.
bool operandsAre(const Subject &s, QString *detail, const char *first, const char *second)
{
    const Options o(s.c.args);
    const QString a = o.operands.value(0).text, b = o.operands.value(1).text;
    *detail = s.c.name + QLatin1Char(' ') + a + QLatin1Char(' ') + b;
    return a == QLatin1String(first) && listed(second, b);
}

// Databases.

enum class Sql { None, Drop, Truncate, DeleteAll, UpdateAll };

// The worst statement in SQL text. Comments go first; statements are split
// on semicolons outside quotes.
Sql worstSql(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    QChar quote;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            clean += c == QLatin1Char(';') ? QLatin1Char(' ') : c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
            clean += c;
        } else if (c == QLatin1Char('-') && i + 1 < text.size()
                   && text[i + 1] == QLatin1Char('-')) {
            const int nl = text.indexOf(QLatin1Char('\n'), i);
            i = nl < 0 ? text.size() : nl - 1;
        } else if (c == QLatin1Char('/') && i + 1 < text.size()
                   && text[i + 1] == QLatin1Char('*')) {
            const int close = text.indexOf(QLatin1String("*/"), i + 2);
            i = close < 0 ? text.size() : close + 1;
            clean += QLatin1Char(' ');
        } else {
            clean += c;
        }
    }
    static const QRegularExpression drop(QStringLiteral("^DROP\\s+\\w"));
    static const QRegularExpression truncate(QStringLiteral("^TRUNCATE\\b"));
    static const QRegularExpression alterDrop(QStringLiteral("^ALTER\\s+TABLE\\b.*\\bDROP\\b"));
    static const QRegularExpression deleteFrom(QStringLiteral("^DELETE\\s+FROM\\b"));
    static const QRegularExpression update(QStringLiteral("^UPDATE\\b.*\\bSET\\b"));
    static const QRegularExpression where(QStringLiteral("\\bWHERE\\b"));
    Sql worst = Sql::None;
    for (const QString &statement : clean.split(QLatin1Char(';'))) {
        const QString st = statement.simplified().toUpper();
        if (st.isEmpty())
            continue;
        if (drop.match(st).hasMatch() || alterDrop.match(st).hasMatch())
            return Sql::Drop;
        if (truncate.match(st).hasMatch())
            worst = Sql::Truncate;
        else if (deleteFrom.match(st).hasMatch() && !where.match(st).hasMatch()
                 && worst == Sql::None)
            worst = Sql::DeleteAll;
        else if (update.match(st).hasMatch() && !where.match(st).hasMatch() && worst == Sql::None)
            worst = Sql::UpdateAll;
    }
    return worst;
}

// Database clients and the options that hand them SQL.
struct SqlClient
{
    const char *names;
    const char *valued;     // letters that take a value
    const char *longValued; // long options that take a value
    const char *sqlLetters; // of those, the ones whose value is SQL
    const char *sqlLongs;
};

const SqlClient sqlClients[] = {
    {"psql", "cdfhpUvoLTPFRz",
     "command dbname file host port username variable set output log-file pset", "c",
     "command"}, // psql -c
    {"mysql mariadb", "eDhuPSO", "execute database host user port socket", "e",
     "execute"}, // mysql -e
    {"clickhouse-client", "qhdu", "query host database user", "q", "query"},
    {"cockroach", "ed", "execute database url", "e", "execute"},
    {"sqlcmd", "QqSdUP", "", "Qq", ""},
};

// The SQL a database client is given: options, operands after the database
// file (sqlite3 app.db 'DELETE …'), standard input.
QStringList sqlTexts(const Subject &s)
{
    QStringList texts;
    const QString &name = s.c.name;
    if (listed("sqlite3 sqlite duckdb", name)) {
        int operands = 0;
        for (int i = 0; i < s.c.args.size(); ++i) {
            const QString &t = s.c.args[i].text;
            if (t == QLatin1String("-cmd") || t == QLatin1String("-c")) {
                if (i + 1 < s.c.args.size())
                    texts << s.c.args[++i].text;
            } else if (listed("-init -separator -newline -nullvalue -vfs -maxsize -mmap -s", t)) {
                ++i;
            } else if (!t.startsWith(QLatin1Char('-')) && operands++ > 0) {
                texts << t;
            }
        }
    }
    for (const SqlClient &client : sqlClients)
        if (listed(client.names, name))
            texts += Options(s.c.args, client.valued, client.longValued)
                         .values(client.sqlLetters, client.sqlLongs);
    if (s.c.stdinKnown)
        texts << s.c.stdinText;
    return texts;
}

bool runsSql(const Subject &s, Sql kind)
{
    for (const QString &text : sqlTexts(s))
        if (worstSql(text) == kind)
            return true;
    return false;
}

const char *const sqlClientNames
    = "psql mysql mariadb sqlite3 sqlite duckdb clickhouse-client cockroach sqlcmd";

bool flushesRedis(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "hpanusc", "user pass host port");
    for (const Word &w : o.operands) {
        const QString upper = w.text.toUpper();
        if (upper == QLatin1String("FLUSHALL") || upper == QLatin1String("FLUSHDB")) {
            *detail = upper;
            return true;
        }
    }
    return false;
}

bool mongoDrops(const Subject &s, QString *)
{
    static const QRegularExpression drops(
        QStringLiteral("dropDatabase\\s*\\(|\\.drop\\s*\\(|deleteMany\\s*\\(\\s*\\{\\s*\\}|"
                       "remove\\s*\\(\\s*\\{\\s*\\}"));
    QStringList texts
        = Options(s.c.args, "", "eval host port username password").values("", "eval");
    if (s.c.stdinKnown)
        texts << s.c.stdinText;
    for (const QString &t : texts)
        if (drops.match(t).hasMatch())
            return true;
    return false;
}

// Processes and the system.

bool killsEverything(const Subject &s, QString *)
{
    const QVector<Word> &args = s.c.args;
    int i = 0;
    if (i < args.size() && listed("-l -L --list --table", args[i].text))
        return false;
    if (i < args.size()
        && (args[i].text == QLatin1String("-s") || args[i].text == QLatin1String("-n")))
        i += 2;
    else if (i < args.size() && args[i].text.startsWith(QLatin1Char('-'))
             && args[i].text != QLatin1String("--"))
        ++i; // the signal
    for (; i < args.size(); ++i)
        if (args[i].text == QLatin1String("-1"))
            return true;
    return false;
}

bool broadPattern(const QString &pattern, bool full)
{
    return pattern.size() <= 1 || listed(". .* .+ ^ $ ^.* .*$ ^.*$ ^. [a-z] \\w", pattern)
           || (full && pattern.size() <= 2);
}

bool killallBroad(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "usoynZ", "user signal older-than younger-than ns context");
    *detail = QStringLiteral("killall");
    if (o.operands.isEmpty())
        return o.has("u", "user");
    if (o.has("r", "regexp"))
        for (const Word &w : o.operands)
            if (broadPattern(w.text, false))
                return true;
    return false;
}

bool pkillBroad(const Subject &s, QString *detail);

bool killsByName(const Subject &s, QString *detail)
{
    const bool pkill = s.c.name == QLatin1String("pkill");
    const Options o(s.c.args, pkill ? "gGPstuUF" : "usoynZ",
                    "signal pidfile ns nslist session terminal euid uid parent pgroup group user "
                    "older-than younger-than context");
    if (o.operands.isEmpty())
        return false;
    QString unused;
    if (pkill ? pkillBroad(s, &unused) : killallBroad(s, &unused))
        return false;
    *detail = o.operands.first().text;
    return true;
}

bool pkillBroad(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "gGPstuUF",
                    "signal pidfile ns nslist session terminal euid uid parent pgroup group");
    *detail = QStringLiteral("pkill");
    if (o.operands.isEmpty())
        return o.has("gGPstuU", "session terminal euid uid parent pgroup group");
    for (const Word &w : o.operands)
        if (broadPattern(w.text, o.has("f", "full"))) {
            *detail = QStringLiteral("pkill ") + w.text;
            return true;
        }
    return false;
}

bool shutsDown(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    *detail = s.c.name;
    if (o.has("", "help version"))
        return false;
    if (s.c.name == QLatin1String("shutdown"))
        return !o.has("ck", "cancel show");
    return true;
}

bool changesRunLevel(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    *detail = s.c.name + QLatin1Char(' ') + o.first();
    return listed("0 6 1 s S single rescue emergency", o.first());
}

QString systemctlVerb(const Subject &s, QVector<Word> *units = nullptr)
{
    const Options o(s.c.args, "HMtpsno",
                    "host machine type property signal lines output state root what kill-whom "
                    "job-mode kill-value");
    if (units)
        *units = o.operands.mid(1);
    return o.first();
}

bool systemctlPowers(const Subject &s, QString *detail)
{
    const QString v = systemctlVerb(s);
    *detail = QStringLiteral("systemctl ") + v;
    if (listed("poweroff reboot halt kexec soft-reboot emergency rescue", v))
        return true;
    QVector<Word> units;
    systemctlVerb(s, &units);
    return v == QLatin1String("isolate") && !units.isEmpty()
           && !listed("graphical.target multi-user.target default.target", units.first().text);
}

bool stopsService(const Subject &s, QString *detail)
{
    if (s.c.name == QLatin1String("service")) {
        const Options o(s.c.args);
        if (o.operands.size() >= 2 && listed("stop force-stop", o.operands[1].text)) {
            *detail = QStringLiteral("service ") + o.operands[0].text + QLatin1Char(' ')
                      + o.operands[1].text;
            return true;
        }
        return false;
    }
    QVector<Word> units;
    const QString v = systemctlVerb(s, &units);
    if (!listed("stop disable mask kill freeze", v))
        return false;
    *detail = QStringLiteral("systemctl ") + v
              + (units.isEmpty() ? QString() : QLatin1Char(' ') + units.first().text);
    return true;
}

bool removesCrontab(const Subject &s, QString *)
{
    const Options o(s.c.args, "u", "");
    if (o.has("r"))
        return true;
    for (const Word &w : o.operands)
        if (w.text == QLatin1String("/dev/null"))
            return true;
    return false;
}

bool deletesUser(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "R", "root prefix");
    *detail = o.first();
    return !o.operands.isEmpty();
}

// Packages.

// A package manager's subcommand is one of these: apt remove, dnf erase.
bool subcommandIn(const Subject &s, QString *detail, const char *subcommands)
{
    const QString sub
        = Options(s.c.args, "octxdeR", "option config-file target-release root installroot")
              .first();
    *detail = s.c.name + QLatin1Char(' ') + sub;
    return listed(subcommands, sub);
}

bool pacmanRemoves(const Subject &s, QString *detail)
{
    *detail = QStringLiteral("pacman -R");
    for (const Word &w : s.c.args)
        if (w.text.startsWith(QLatin1String("-R")) || w.text == QLatin1String("--remove"))
            return true;
    return false;
}

bool uninstallsWithoutAsking(const Subject &s, QString *)
{
    const Options o(s.c.args, "r", "requirement");
    return o.first() == QLatin1String("uninstall") && o.has("y", "yes");
}

// Obfuscation.

bool plainName(const QString &t)
{
    if (t.isEmpty())
        return false;
    for (const QChar c : t) {
        const ushort u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
              || u == '-' || u == '.' || u == '/' || u == '+'))
            return false;
    }
    return true;
}

bool nameAtRunTime(const Subject &s, QString *detail)
{
    if (!s.c.nameWord.expanded)
        return false;
    *detail = s.c.name;
    return true;
}

bool nameDisguised(const Subject &s, QString *detail)
{
    const Word &w = s.c.nameWord;
    if (!w.quoted || w.expanded || !plainName(w.text))
        return false;
    *detail = s.c.name;
    return true;
}

bool codeAtRunTime(const Subject &s, QString *detail)
{
    *detail = s.c.name;
    return s.c.script == Script::Text && !s.c.scriptKnown;
}

bool decodesIntoShell(const Subject &s, QString *)
{
    return s.c.script == Script::Stdin && anyListed(decoders, s.c.upstream);
}

bool runsProducedCommands(const Subject &s, QString *detail)
{
    if (s.c.script != Script::Stdin || s.c.scriptKnown || s.c.upstream.isEmpty()
        || hasDownload(s.c.upstream) || anyListed(decoders, s.c.upstream))
        return false;
    for (const QString &name : s.c.upstream)
        if (!listed("cat tee", name)) {
            *detail = name;
            return true;
        }
    return false;
}

bool scriptNamedAtRunTime(const Subject &s, QString *detail)
{
    if (s.c.script != Script::File || s.c.scriptArg < 0 || s.c.scriptArg >= s.c.args.size())
        return false;
    const Word &w = s.c.args[s.c.scriptArg];
    *detail = s.c.name;
    return w.unknown() && !w.processSubstitution;
}

bool definesAlias(const Subject &s, QString *)
{
    for (const Word &w : s.c.args)
        if (w.text.contains(QLatin1Char('=')))
            return true;
    return false;
}

bool callsForkBomb(const Subject &s, QString *)
{
    return s.c.callsForkBomb;
}

// Privileges.

bool runsAsAnotherUser(const Subject &s, QString *detail)
{
    static const char *const tools = "sudo doas su pkexec runuser run0 sudoedit gksudo gksu kdesu "
                                     "kdesudo machinectl";
    for (const QString &w : s.c.wrappers)
        if (listed(tools, w)) {
            *detail = w;
            return true;
        }
    if (listed(tools, s.c.name)
        && (s.c.name != QLatin1String("machinectl")
            || Options(s.c.args).first() == QLatin1String("shell"))) {
        *detail = s.c.name;
        return true;
    }
    return false;
}

// The rules, grouped by tool. Each names the programs it looks at, its
// level, its reason and its test; the comment shows a command it flags.
const Rule rules[] = {
    // File system
    {"rm", Level::Danger, "Deletes the whole file system recursively (%1)", // rm -rf /
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::Root, true);
     }},
    {"rm", Level::Danger, "Deletes your home folder recursively", // rm -rf ~
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::Home, true);
     }},
    {"rm", Level::Danger,
     "Deletes a folder of your personal files or keys recursively (%1)", // rm -r ~/.ssh
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::HomeFolder, true);
     }},
    {"rm", Level::Danger, "Deletes users' home folders recursively (%1)", // rm -rf /home/*
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::Homes, true);
     }},
    {"rm", Level::Danger, "Deletes a system folder recursively (%1)", // rm -rf /etc
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::System, true);
     }},
    {"rm", Level::Danger, "Deletes everything in the current folder recursively (%1)", // rm -rf *
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::Here, true);
     }},
    {"rm", Level::Danger, "Deletes the parent folder recursively (%1)", // rm -rf ..
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::Parent, true);
     }},
    {"rm", Level::Danger,
     "Deletes %1 recursively if a variable in the path is empty", // rm -rf "$DIR"/
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::EmptyVariable, true);
     }},
    {"rm", Level::Danger, "Deletes recursively a path known only at run time", // rm -rf "$X"
     [](const Subject &s, QString *d) {
         return removesRunTimePath(s, d, true);
     }},
    {"rm", Level::Danger, "Deletes the repository's history (%1)", // rm -rf .git
     [](const Subject &s, QString *d) {
         return (removal(s).forced || removal(s).recursive)
                && removes(s, d, Place::GitHistory, false);
     }},
    {"rm unlink", Level::Danger,
     "Deletes one of your personal settings or key files (%1)", // rm ~/.bashrc
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::PersonalFile, false);
     }},
    {"rm unlink", Level::Danger, "Deletes a file the system needs (%1)", // rm /etc/passwd
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::VitalFile, false);
     }},
    {"rm", Level::Danger, "Deletes every file matching %1", // rm ~/*
     removesEveryFile},
    {"rm unlink", Level::Caution,
     "Deletes files in a system folder (%1)", // rm /etc/apt/sources.list.d/x.list
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::InSystem, false);
     }},
    {"rm", Level::Caution, "Deletes a path partly decided at run time (%1)", // rm -rf build/$X
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::PartlyRunTime, false)
                && (removal(s).recursive || removal(s).forced);
     }},
    {"rm unlink", Level::Caution, "Deletes a path known only at run time", // xargs rm < list
     [](const Subject &s, QString *d) {
         return removesRunTimePath(s, d, false);
     }},
    {"find", Level::Danger, "Deletes every file find matches (%1)", // find / -name x -delete
     findDeletes},
    {"mv", Level::Danger, "Moves files onto /dev/null, destroying them", // mv x /dev/null
     movesToDevNull},
    {"mv", Level::Danger, "Moves away a folder the system or you depend on (%1)", // mv /etc /tmp
     movesWidePath},
    {"rsync", Level::Danger, "Deletes what the source lacks from %1", // rsync -a --delete x/ ~
     rsyncDeletesWide},
    {nullptr, Level::Danger,
     "Writes straight onto a disk or memory device (%1)", // dd of=/dev/sda, > /dev/sda
     [](const Subject &s, QString *d) {
         return writesTo(s, d, Place::Device, -1);
     }},
    {nullptr, Level::Danger, "Overwrites a file the system needs (%1)", // > /etc/passwd
     [](const Subject &s, QString *d) {
         return writesTo(s, d, Place::VitalFile, 0);
     }},
    {nullptr, Level::Caution, "Changes a file the system needs (%1)", // >> /etc/hosts
     [](const Subject &s, QString *d) {
         return writesTo(s, d, Place::VitalFile, 1);
     }},
    {nullptr, Level::Danger,
     "Empties or overwrites one of your personal settings or key files (%1)", // : > ~/.bashrc
     [](const Subject &s, QString *d) {
         return writesTo(s, d, Place::PersonalFile, 0);
     }},
    {nullptr, Level::Caution, "Writes into a system folder (%1)", // tee /etc/nginx/site.conf
     writesSystemFolder},

    // Disks and file systems
    {"mkfs* mke2fs mkswap mkdosfs mkntfs mkexfatfs", Level::Danger,
     "Creates a file system, erasing what the target holds (%1)", // mkfs.ext4 /dev/sdb1
     makesFileSystem},
    {"wipefs", Level::Danger, "Erases file-system signatures (%1)", // wipefs -a /dev/sdb
     wipefsErases},
    {"shred", Level::Danger, "Overwrites %1 beyond recovery", // shred /dev/sda
     shredsWide},
    {"shred", Level::Caution, "Destroys files beyond recovery (shred)", // shred -u notes.txt
     [](const Subject &s, QString *d) {
         return !shredsWide(s, d);
     }},
    {"fdisk sfdisk cfdisk gdisk cgdisk sgdisk parted", Level::Danger,
     "Changes a disk's partition table (%1)", // sgdisk --zap-all /dev/sda
     partitions},
    {"blkdiscard", Level::Danger,
     "Discards every block of a device (blkdiscard)", // blkdiscard /dev/nvme0n1
     always},
    {"hdparm", Level::Danger,
     "Erases or overwrites a disk (hdparm)", // hdparm --security-erase x /dev/sda
     hdparmErases},
    {"nvme", Level::Danger, "Erases a disk (%1)", // nvme format /dev/nvme0n1
     nvmeFormats},
    {"cryptsetup", Level::Danger,
     "Erases an encrypted volume (%1)", // cryptsetup luksFormat /dev/sdb
     cryptsetupErases},
    {"lvremove vgremove pvremove", Level::Danger,
     "Removes a volume and the data on it (%1)", // lvremove vg/lv
     [](const Subject &s, QString *d) {
         *d = s.c.name;
         return true;
     }},
    {"zfs zpool", Level::Danger, "Destroys a ZFS data set or pool (%1)", // zfs destroy tank/x
     zfsDestroys},
    {"mdadm", Level::Danger, "Erases a RAID member's metadata (mdadm --zero-superblock)",
     mdadmZeroes},
    {"badblocks", Level::Danger,
     "Overwrites a disk to test it (badblocks -w)", // badblocks -w /dev/sdb
     badblocksWrites},

    // Permissions
    {"chmod", Level::Danger, "Changes permissions of %1 recursively", // chmod -R 777 /
     changesModeRecursivelyOnWide},
    {"chmod", Level::Danger, "Lets every user change %1", // chmod 777 /etc
     opensSystemPath},
    {"chmod", Level::Danger,
     "Changes permissions of a file or folder the system needs (%1)", // chmod 000 /etc/shadow
     changesModeOfVital},
    {"chmod", Level::Caution, "Lets every user change these files (%1)", // chmod 777 file
     opensToEveryone},
    {"chown chgrp", Level::Danger, "Changes the owner of %1 recursively", // chown -R me /usr
     changesOwnerRecursivelyOnWide},
    {"chown chgrp", Level::Danger,
     "Changes the owner of a file or folder the system needs (%1)", // chown me /etc/sudoers
     changesOwnerOfVital},

    // Downloads and installing
    {nullptr, Level::Danger, "Pipes a download into a shell", // curl -fsSL x | sh
     pipesDownloadIntoShell},
    {nullptr, Level::Danger, "Pipes a download into an interpreter (%1)", // wget -qO- x | python3
     pipesDownloadIntoInterpreter},
    {nullptr, Level::Danger, "Runs a download as commands (%1)", // sh -c "$(curl -fsSL x)"
     runsDownloadAsText},
    {nullptr, Level::Caution,
     "Runs a script straight from a download (process substitution)", // bash <(curl x)
     runsProcessSubstitutedDownload},
    {nullptr, Level::Caution, "Downloads a file and runs it (%1)", // curl -o i.sh x && sh i.sh
     runsFetchedFile},
    {"pip pip3 pip2 pipx", Level::Caution,
     "Installs from an address given on the command line (%1)", // pip install -i http://x y
     pipInstallsFromAddress},
    {"npm pnpm yarn bun npx", Level::Caution,
     "Installs from an address given on the command line (%1)", // npm install https://x/y.tgz
     npmInstallsFromAddress},
    {"cargo", Level::Caution,
     "Installs from an address given on the command line (%1)", // cargo install --git https://x
     cargoInstallsFromAddress},
    {"gem", Level::Caution,
     "Installs from an address given on the command line (%1)", // gem install --source http://x y
     gemInstallsFromAddress},
    {"apt-key rpm", Level::Caution,
     "Trusts a new package signing key (%1)", // curl x | sudo apt-key add -
     trustsKey},
    {"add-apt-repository apt-add-repository dnf yum yum-config-manager zypper", Level::Caution,
     "Adds a package repository (%1)", // add-apt-repository ppa:x/y
     addsRepository},
    {nullptr, Level::Caution,
     "Adds a package repository (%1)", // tee /etc/apt/sources.list.d/x.list
     writesRepositoryList},

    // Git
    {"git", Level::Danger, "Rewrites the remote branch's history (git push --force)", // git push -f
     pushForces},
    {"git", Level::Danger, "Overwrites every branch on the remote (git push --mirror)",
     pushMirrors},
    {"git", Level::Caution,
     // git push --force-with-lease
     "Rewrites the remote branch's history unless someone pushed since (--force-with-lease)",
     pushForcesWithLease},
    {"git", Level::Caution,
     "Deletes a branch on the remote (git push --delete)", // git push origin :old
     pushDeletes},
    {"git", Level::Danger, "Discards uncommitted changes (git reset --hard)", // git reset --hard
     resetsHard},
    {"git", Level::Danger, "Deletes untracked files (git clean -f)", // git clean -fdx
     cleansForce},
    {"git", Level::Danger,
     "Discards uncommitted changes when switching (git checkout -f)", // git checkout -f main
     checkoutForces},
    {"git", Level::Danger, "Discards uncommitted changes to every file (%1)", // git checkout -- .
     discardsEverything},
    {"git", Level::Caution, "Discards uncommitted changes to %1", // git checkout -- a.txt
     discardsSome},
    {"git", Level::Danger,
     "Deletes a branch even if it is not merged (git branch -D)", // git branch -D x
     deletesUnmergedBranch},
    {"git", Level::Danger, "Deletes every stash (git stash clear)", clearsStash},
    {"git", Level::Caution, "Deletes a stash (git stash drop)", dropsStash},
    {"git", Level::Danger, "Rewrites the repository's history (%1)", // git filter-branch …
     rewritesHistory},
    {"git", Level::Danger,
     "Discards the record of earlier commits (git reflog expire)", // git reflog expire --all
     expiresReflog},
    {"git", Level::Caution, "Deletes unreachable commits at once (git gc --prune=now)", prunesNow},

    // Containers, clusters and clouds
    {"docker podman nerdctl", Level::Danger,
     "Deletes all unused containers, networks and images (docker system prune)",
     dockerPrunesSystem},
    {"docker podman nerdctl docker-compose podman-compose", Level::Danger,
     "Deletes container volumes and the data in them", // docker volume prune
     dockerRemovesVolumes},
    {"docker podman nerdctl", Level::Danger,
     "Removes containers by force, running or not (docker rm -f)", // docker rm -f x
     dockerForceRemoves},
    {"docker podman nerdctl", Level::Caution,
     "Deletes Docker objects (%1)", // docker image prune -a
     dockerPrunes},
    {"kubectl oc", Level::Danger,
     "Deletes cluster resources (kubectl delete)", // kubectl delete ns prod
     kubectlDeletes},
    {"kubectl oc", Level::Caution, "Evicts every workload from a node (kubectl drain)",
     kubectlDrains},
    {"helm", Level::Danger, "Uninstalls a Helm release (helm uninstall)", helmUninstalls},
    {"terraform tofu pulumi", Level::Danger,
     "Destroys the infrastructure it manages (%1)", // terraform destroy
     destroysInfrastructure},
    {"aws", Level::Danger, "Deletes cloud storage (%1)", // aws s3 rm s3://b --recursive
     [](const Subject &s, QString *d) {
         return (operandsAre(s, d, "s3", "rm") && Options(s.c.args).has("", "recursive"))
                || operandsAre(s, d, "s3", "rb");
     }},
    {"gsutil", Level::Danger, "Deletes cloud storage (gsutil rm -r)", // gsutil -m rm -r gs://b
     [](const Subject &s, QString *) {
         const Options o(s.c.args);
         return o.first() == QLatin1String("rm") && o.has("rR", "recursive");
     }},
    {"gcloud", Level::Danger, "Deletes cloud storage (%1)", // gcloud storage rm -r gs://b
     [](const Subject &s, QString *d) {
         return operandsAre(s, d, "storage", "rm") && Options(s.c.args).has("r", "recursive");
     }},
    {"az", Level::Danger, "Deletes an Azure resource group and all in it", // az group delete -n x
     [](const Subject &s, QString *d) {
         return operandsAre(s, d, "group", "delete");
     }},

    // Databases
    {sqlClientNames, Level::Danger,
     "Drops a database, table or other object (DROP)", // psql -c 'DROP TABLE x'
     [](const Subject &s, QString *) {
         return runsSql(s, Sql::Drop);
     }},
    {sqlClientNames, Level::Danger, "Empties a table (TRUNCATE)", // mysql -e 'TRUNCATE t'
     [](const Subject &s, QString *) {
         return runsSql(s, Sql::Truncate);
     }},
    {sqlClientNames, Level::Danger,
     "Deletes every row of a table (DELETE without WHERE)", // sqlite3 db 'DELETE FROM t'
     [](const Subject &s, QString *) {
         return runsSql(s, Sql::DeleteAll);
     }},
    {sqlClientNames, Level::Danger, "Changes every row of a table (UPDATE without WHERE)",
     [](const Subject &s, QString *) {
         return runsSql(s, Sql::UpdateAll);
     }},
    {"dropdb dropuser", Level::Danger, "Deletes a PostgreSQL database or role (%1)", // dropdb app
     [](const Subject &s, QString *d) {
         *d = s.c.name;
         return true;
     }},
    {"mysqladmin", Level::Danger, "Deletes a MySQL database (mysqladmin drop)",
     [](const Subject &s, QString *) {
         return firstOperandIs(s, "drop");
     }},
    {"redis-cli", Level::Danger, "Deletes every key in Redis (%1)", // redis-cli FLUSHALL
     flushesRedis},
    {"mongo mongosh", Level::Danger,
     "Deletes a MongoDB database or collection", // mongosh --eval 'db.dropDatabase()'
     mongoDrops},

    // Processes and the system
    {"kill", Level::Danger, "Kills every process you may signal (kill -1)", // kill -9 -1
     killsEverything},
    {"killall5", Level::Danger, "Kills every process on the computer (killall5)", always},
    {"killall", Level::Danger, "Kills processes broadly (%1)", // killall -u me
     killallBroad},
    {"pkill", Level::Danger, "Kills processes broadly (%1)", // pkill -9 -f .
     pkillBroad},
    {"killall pkill", Level::Caution, "Kills every process named %1", // killall node
     killsByName},
    {"shutdown reboot poweroff halt", Level::Danger,
     "Shuts down or restarts the computer (%1)", // sudo reboot
     shutsDown},
    {"init telinit", Level::Danger, "Switches the computer to another run level (%1)", // init 0
     changesRunLevel},
    {"systemctl", Level::Danger,
     "Shuts down, restarts or isolates the system (%1)", // systemctl reboot
     systemctlPowers},
    {"systemctl service", Level::Danger, "Stops a service (%1)", // systemctl stop docker
     stopsService},
    {"crontab", Level::Danger, "Deletes all your scheduled jobs (crontab -r)", removesCrontab},
    {"userdel deluser", Level::Danger, "Deletes a user account (%1)", deletesUser},
    {"iptables ip6tables iptables-nft iptables-legacy", Level::Caution,
     "Turns off or clears the firewall (%1)", // iptables -F
     [](const Subject &s, QString *d) {
         *d = s.c.name + QStringLiteral(" --flush");
         return Options(s.c.args, "tAIDRNPLSZE",
                        "table append insert delete replace new-chain policy")
             .has("FX", "flush delete-chain");
     }},
    {"nft", Level::Caution, "Turns off or clears the firewall (nft flush)", // nft flush ruleset
     [](const Subject &s, QString *) {
         return Options(s.c.args).first() == QLatin1String("flush");
     }},
    {"ufw", Level::Caution, "Turns off or clears the firewall (%1)", // ufw disable
     [](const Subject &s, QString *d) {
         return firstOperandIs(s, "disable reset", d);
     }},
    {nullptr, Level::Danger, "Starts copies of itself without end (a fork bomb)", // :(){ :|:& };:
     callsForkBomb},

    // Packages
    {"apt apt-get aptitude", Level::Danger, "Removes installed packages (%1)", // sudo apt purge x
     [](const Subject &s, QString *d) {
         return subcommandIn(s, d, "remove purge autoremove autopurge");
     }},
    {"dnf yum microdnf tdnf", Level::Danger, "Removes installed packages (%1)", // dnf remove x
     [](const Subject &s, QString *d) {
         return subcommandIn(s, d, "remove erase autoremove");
     }},
    {"zypper", Level::Danger, "Removes installed packages (%1)", // zypper rm x
     [](const Subject &s, QString *d) {
         return subcommandIn(s, d, "remove rm");
     }},
    {"apk", Level::Danger, "Removes installed packages (%1)", // apk del x
     [](const Subject &s, QString *d) {
         return subcommandIn(s, d, "del");
     }},
    {"snap", Level::Danger, "Removes installed packages (%1)", // snap remove x
     [](const Subject &s, QString *d) {
         return subcommandIn(s, d, "remove");
     }},
    {"flatpak", Level::Danger, "Removes installed packages (%1)", // flatpak uninstall x
     [](const Subject &s, QString *d) {
         return subcommandIn(s, d, "uninstall remove");
     }},
    {"dpkg", Level::Danger, "Removes installed packages (dpkg --remove)", // dpkg -P x
     [](const Subject &s, QString *) {
         return Options(s.c.args).has("rP", "remove purge");
     }},
    {"pacman", Level::Danger, "Removes installed packages (%1)", // pacman -Rns x
     pacmanRemoves},
    {"emerge", Level::Danger, "Removes installed packages (emerge --unmerge)", // emerge -C x
     [](const Subject &s, QString *) {
         return Options(s.c.args).has("C", "unmerge depclean");
     }},
    {"pip pip3 pip2", Level::Caution,
     "Uninstalls Python packages without asking (pip uninstall -y)", uninstallsWithoutAsking},

    // Obfuscation: effects that cannot be read from the text
    {nullptr, Level::Caution, "The program's name is decided at run time (%1)", // $CMD -rf /
     nameAtRunTime},
    {nullptr, Level::Caution,
     "The program's name is disguised with quotes or escapes (%1)", // \rm, r''m
     nameDisguised},
    {"eval", Level::Caution, "Runs text as commands (eval)", always},
    {nullptr, Level::Caution, "Runs code decided at run time (%1)", // bash -c "$X"
     codeAtRunTime},
    {nullptr, Level::Caution, "Decodes hidden text and runs it as commands", // base64 -d | sh
     decodesIntoShell},
    {nullptr, Level::Caution, "Runs commands another program produces (%1)", // gen | sh
     runsProducedCommands},
    {nullptr, Level::Caution, "Runs a script named only at run time (%1)", // source "$F"
     scriptNamedAtRunTime},
    {"alias", Level::Caution,
     "Defines an alias, so a familiar name may run something else", // alias ls='rm -rf ~'
     definesAlias},

    // Privileges
    {nullptr, Level::Caution, "Runs as another user (%1)", // sudo apt install x
     runsAsAnotherUser},
};

struct Index
{
    QHash<QString, QVector<const Rule *>> byName;
    QVector<QPair<QString, const Rule *>> byPrefix;
    QVector<const Rule *> everyCommand;
};

const Index &ruleIndex()
{
    static const Index index = [] {
        Index i;
        for (const Rule &rule : rules) {
            if (!rule.names) {
                i.everyCommand.append(&rule);
                continue;
            }
            for (const QString &name :
                 QString::fromLatin1(rule.names).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (name.endsWith(QLatin1Char('*')))
                    i.byPrefix.append({name.chopped(1), &rule});
                else
                    i.byName[name].append(&rule);
            }
        }
        return i;
    }();
    return index;
}

// The Latin letter or digit a character imitates and the name of its kind,
// or 0.
char imitated(char32_t code, const char **script)
{
    const TextSafety::LookAlike lookAlike = TextSafety::lookAlike(code);
    if (!lookAlike.isLetterOrDigit())
        return 0;
    *script = lookAlike.kind;
    return lookAlike.ascii;
}

class Judge final : public ShellReader::Visitor
{
public:
    void command(const Command &c) override;
    void problem(ShellReader::Problem p) override;
    void text(const QString &command);
    void add(Level level, const QString &reason);
    CommandRisk::Assessment result() const;

private:
    void apply(const Rule &rule, const Subject &s);
    void remember(const Command &c);

    QSet<QString> fetched;
    Level level = CommandRisk::Safe;
    QStringList danger;
    QStringList caution;
    QSet<QString> seen;
    bool more = false;
};

void Judge::add(Level findingLevel, const QString &reason)
{
    if (findingLevel > level)
        level = findingLevel;
    if (seen.contains(reason))
        return;
    QStringList &list = findingLevel == CommandRisk::Danger ? danger : caution;
    if (list.size() >= maxReasons) {
        more = true;
        return;
    }
    seen.insert(reason);
    list << reason;
}

void Judge::apply(const Rule &rule, const Subject &s)
{
    QString detail;
    if (!rule.test(s, &detail))
        return;
    QString reason = QString::fromUtf8(rule.reason);
    const QString value = shown(detail).trimmed();
    if (reason.contains(QLatin1String("%1"))) {
        if (value.isEmpty())
            reason.remove(QLatin1String(" (%1)"));
        else
            reason = reason.arg(value);
    }
    add(rule.level, reason);
}

void Judge::command(const Command &c)
{
    const Subject s{c, fetched, false, {}, false, {}};
    const Index &index = ruleIndex();
    for (const Rule *rule : index.everyCommand)
        apply(*rule, s);
    if (!c.name.isEmpty()) {
        const auto named = index.byName.constFind(c.name);
        if (named != index.byName.constEnd())
            for (const Rule *rule : *named)
                apply(*rule, s);
        for (const auto &prefix : index.byPrefix)
            if (c.name.startsWith(prefix.first))
                apply(*prefix.second, s);
    }
    remember(c);
}

// Files a download writes, so that running one later in the line is seen.
void Judge::remember(const Command &c)
{
    if (!listed("curl wget aria2c", c.name) || fetched.size() > 64)
        return;
    auto keep = [&](const QString &path) {
        if (!path.isEmpty() && path != QLatin1String("-") && !path.contains(unknownChar))
            fetched.insert(fileKey(path));
    };
    auto remoteName = [](const QString &url) {
        QString path = url.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
        return path.contains(QLatin1String("://")) ? path.section(QLatin1Char('/'), -1) : QString();
    };
    for (const auto &r : c.redirects)
        if (r.writes() && r.fd <= 1)
            keep(r.target.text);
    if (c.name == QLatin1String("curl")) {
        const Options o(c.args, "AbcCdDeEFHKmoPQrTtuUwxXyYz",
                        "output user-agent cookie data header max-time proxy request user url "
                        "write-out output-dir config");
        for (const QString &file : o.values("o", "output"))
            keep(file);
        if (o.has("O", "remote-name remote-name-all"))
            for (const Word &w : o.operands)
                keep(remoteName(w.text));
    } else if (c.name == QLatin1String("wget")) {
        const Options o(
            c.args, "OoaeitTwPUlARDIXBQ",
            "output-document output-file append-output execute input-file tries timeout "
            "directory-prefix user-agent level");
        const QStringList documents = o.values("O", "output-document");
        for (const QString &file : documents)
            keep(file);
        if (documents.isEmpty())
            for (const Word &w : o.operands)
                keep(remoteName(w.text));
    } else {
        for (const QString &file : Options(c.args, "od", "out dir").values("o", "out"))
            keep(file);
    }
}

void Judge::problem(ShellReader::Problem p)
{
    switch (p) {
    case ShellReader::Problem::UnclosedQuote:
        add(CommandRisk::Caution, QStringLiteral("The command cannot be read reliably (a quote or "
                                                 "here-document is not closed)"));
        break;
    case ShellReader::Problem::UnclosedBracket:
        add(CommandRisk::Caution, QStringLiteral("The command cannot be read reliably (a bracket "
                                                 "is not closed)"));
        break;
    case ShellReader::Problem::Unexpected:
        add(CommandRisk::Caution, QStringLiteral("The command cannot be read reliably (a shell "
                                                 "would refuse part of it)"));
        break;
    case ShellReader::Problem::TooDeep:
        add(CommandRisk::Caution, QStringLiteral("The command cannot be read reliably (it is "
                                                 "nested too deeply)"));
        break;
    }
}

// Rules over the text itself: invisible characters and look-alikes, as
// TextSafety and ShownCommand see them.
void Judge::text(const QString &command)
{
    if (TextSafety::firstHidden(command, TextSafety::AllowLineFeed | TextSafety::AllowTab) >= 0)
        add(CommandRisk::Caution, QStringLiteral("Contains invisible or control characters"));
    const QVector<uint> codes = command.toUcs4();
    auto wordChar = [](uint code) {
        const char *script = nullptr;
        return QChar::isLetterOrNumber(code) || imitated(code, &script) != 0;
    };
    // A run of letters and digits is a word. Look-alikes count in words that
    // also hold Latin letters (gіthub) or consist of look-alikes alone
    // (аррӏе), not in words of another script's own (Привет).
    QStringList found;
    int i = 0;
    while (i < codes.size()) {
        if (!wordChar(codes[i])) {
            ++i;
            continue;
        }
        int j = i;
        bool latin = false, foreign = false;
        QVector<int> suspects;
        for (; j < codes.size() && wordChar(codes[j]); ++j) {
            const char *script = nullptr;
            if (codes[j] < 128)
                latin = true;
            else if (imitated(codes[j], &script))
                suspects.append(j);
            else
                foreign = true;
        }
        if (latin || !foreign) {
            for (const int k : suspects) {
                const char *script = nullptr;
                const char letter = imitated(codes[k], &script);
                const QString entry = QString::fromLatin1(script) + QLatin1Char(' ')
                                      + QString::fromUcs4(&codes[k], 1) + QStringLiteral(" for ")
                                      + QLatin1Char(letter);
                if (found.size() < 3 && !found.contains(entry))
                    found << entry;
            }
        }
        i = j;
    }
    if (!found.isEmpty())
        add(CommandRisk::Caution,
            QStringLiteral("Contains letters that only look like Latin ones (%1)")
                .arg(found.join(QStringLiteral(", "))));
    const ShownCommand::Finding fake = ShownCommand::lookAlike(command);
    if (fake.flaw == ShownCommand::Flaw::FakePunctuation)
        add(CommandRisk::Caution,
            QStringLiteral(
                "Contains characters that only look like shell punctuation (%1 %2 for %3)")
                .arg(QString::fromLatin1(fake.lookAlike.kind),
                     shown(QString::fromUcs4(&fake.character, 1)),
                     QString(QLatin1Char(fake.lookAlike.ascii))));
    else if (fake.flaw == ShownCommand::Flaw::ForeignName && found.isEmpty())
        add(CommandRisk::Caution,
            QStringLiteral("Names a program or an option with characters beyond ASCII (%1)")
                .arg(shown(QString::fromUcs4(&fake.character, 1))));
}

CommandRisk::Assessment Judge::result() const
{
    CommandRisk::Assessment a;
    a.level = level;
    a.reasons = danger + caution;
    while (a.reasons.size() > maxReasons)
        a.reasons.removeLast();
    if (more || danger.size() + caution.size() > maxReasons)
        a.reasons << QStringLiteral("…and more");
    return a;
}

} // namespace

CommandRisk::Assessment CommandRisk::assess(const QString &command)
{
    try {
        Judge judge;
        judge.text(command);
        ShellReader::read(command, judge);
        return judge.result();
    } catch (const std::bad_alloc &) {
        Assessment a;
        a.level = Caution;
        a.reasons << QStringLiteral("The command cannot be read reliably (it is too large)");
        return a;
    }
}
