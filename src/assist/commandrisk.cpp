/*
 * Rates a shell command line and explains the rating in plain sentences. CommandRisk::assess
 * checks the raw characters first, then hands the line to ShellReader, which calls back into a
 * Judge with the commands and problems it finds. Judge wraps a command in a Subject and runs the
 * rules that go with its name, while classify reduces path words to a Place, so that rules compare
 * kinds of places rather than spellings. Judge remembers what earlier commands downloaded or
 * wrote, so commands have to arrive in line order. Code in other languages, SQL escapes, recipes
 * and container commands are turned back into shell text and go through Judge::read into the same
 * Judge, under a bound on depth and size. A program missing from the table of known programs is
 * itself a reason for caution.
 */
#include "commandrisk.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include <cstring>
#include <new>

#include "core/textsafety.h"
#include "assist/codereader.h"
#include "shell/shellreader.h"
#include "shell/showncommand.h"

namespace {

using Level = CommandRisk::Level;
using Word = ShellReader::Word;
using Command = ShellReader::Command;
using Script = ShellReader::Script;

// Word texts carry one such character wherever a part is known only at run time. The path code
// removes it to see what is left when a variable is empty, and shown() turns it into an ellipsis
// before anything reaches the user.
const QChar unknownChar(ShellReader::unknownMark);
// Stands for the home folder at the start of a word. Path code works on the mark and not on "~",
// so a quoted "~", which the shell leaves alone, can stay an ordinary character.
const QChar homeChar(ShellReader::homeMark);
// The same mark as a whole path segment: known() spells the home folder as the two segments "home"
// and this string, and later compares segments with it.
const QString homeString(homeChar);

// Bounds the danger list, the caution list and the joined list in Judge::result. The user
// therefore sees ten reasons at most, plus a closing line that says there were more.
constexpr int maxReasons = 10;
// Counted in UTF-16 units after the marks are replaced and the text is made printable, so it
// limits what is displayed and not what was typed.
constexpr int maxShown = 60;

bool listed(const char *list, const QString &name)
{
    return ShellReader::listed(list, name);
}

// One hit is enough. It is used on the programs upstream in a pipe and on wrappers, where a single
// download or decoder among them decides the matter.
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
    // The marks are replaced before TextSafety::inLine sees the text, so that it deals with an
    // ordinary "~" and an ellipsis rather than with internal characters.
    marks.replace(homeChar, QLatin1Char('~')).replace(unknownChar, QChar(0x2026));
    QString out = TextSafety::inLine(marks);
    // Cutting comes last, so the limit holds for the final text: 80 units become the first 59 and
    // an ellipsis, 60 in all.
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
    // Sorts the words into operands, single letters and name-value pairs in one pass. The two
    // lists must name the options that take a value, or the value slips in among the operands:
    // without "t" in valued, cp -t /etc a.conf would give /etc as the first operand and a.conf as
    // the last, and the destination would be misread.
    explicit Options(const QVector<Word> &args, const char *valued = "",
                     const char *longValued = "")
    {
        for (int i = 0; i < args.size(); ++i) {
            const QString &t = args[i].text;
            // Words after "--" are operands even when they start with a dash. Their first index is
            // noted because git tells paths from branches by it: checkout main -- a.txt gives the
            // operands main and a.txt with afterDashes at 1.
            if (t == QLatin1String("--")) {
                afterDashes = operands.size();
                operands += args.mid(i + 1);
                return;
            }
            // An empty word, a lone "-" and a dash followed by a run-time part all count as
            // operands. For the last, nothing can be said about which option it would be, and as
            // an operand it still reaches the path checks.
            if (t.size() < 2 || t[0] != QLatin1Char('-') || t[1] == unknownChar) {
                operands.append(args[i]);
                continue;
            }
            if (t[1] == QLatin1Char('-')) {
                const int eq = t.indexOf(QLatin1Char('='));
                // Takes the name between the two dashes and the equals sign: for --output=x the
                // sign is at 8, so six characters from 2 give "output". Without a sign the length
                // of -1 means up to the end.
                const QString name = t.mid(2, eq < 0 ? -1 : eq - 2);
                QString value;
                // An attached value wins. Otherwise the next word is swallowed just for names in
                // longValued, and a long option that ends the line keeps an empty value.
                if (eq >= 0)
                    value = t.mid(eq + 1);
                else if (listed(longValued, name) && i + 1 < args.size())
                    value = args[++i].text;
                given.append({name, value});
                continue;
            }
            // Walks a cluster letter by letter. The first letter that takes a value ends it: with
            // "t" valued, -rt/tmp gives the letters r and t and the value /tmp, while -rt followed
            // by /tmp takes the next word instead.
            for (int k = 1; k < t.size(); ++k) {
                const QChar c = t[k];
                letters += c;
                // The lower bound matters because strchr also finds the terminating zero, so a
                // null character would pass for a valued letter. The upper bound keeps the
                // conversion to char from folding other characters onto ASCII ones.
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

    // Tells whether an option was given in either form. Letters are looked up wherever they stood
    // in a cluster, so -fr and -rf answer alike, and letters that took a value count as well.
    bool has(const char *someLetters, const char *longs = "") const
    {
        for (const char *p = someLetters; *p; ++p)
            if (letters.contains(QLatin1Char(*p)))
                return true;
        // The list also holds valued letters under names of one character, so the size test keeps
        // a letter from being matched as a long name.
        for (const auto &g : given)
            if (g.first.size() > 1 && listed(longs, g.first))
                return true;
        return false;
    }
    // Collects the values in the order they were given. An option written without a value adds an
    // empty string, so callers have to test the strings and not just the size of the list.
    QStringList values(const char *someLetters, const char *longs = "") const
    {
        QStringList out;
        for (const auto &g : given) {
            // Long names get 0 here, and the test for u above 0 then keeps strchr from matching
            // the end of someLetters, which would count every long option as a hit.
            const ushort u = g.first.size() == 1 ? g.first[0].unicode() : 0;
            const bool letter = u > 0 && u < 128 && std::strchr(someLetters, char(u));
            if (letter || (g.first.size() > 1 && listed(longs, g.first)))
                out << g.second;
        }
        return out;
    }
    // The last value wins, as repeated options usually work. An absent option and one with an
    // empty value both give an empty string and cannot be told apart here.
    QString value(const char *someLetters, const char *longs = "") const
    {
        const QStringList all = values(someLetters, longs);
        return all.isEmpty() ? QString() : all.last();
    }
    // For tools with subcommands this is the subcommand, provided the options before it that take
    // values were named to the constructor.
    QString first() const { return operands.isEmpty() ? QString() : operands.first().text; }

    // Whole words are kept and not just their texts, because classify also needs to know whether a
    // word is a pattern, a process substitution or partly unknown.
    QVector<Word> operands;
    int afterDashes = -1; // operands from here on came after "--"

private:
    // Every letter seen in a cluster, in order and with repeats, including those that took a
    // value.
    QString letters;
    // Long options with or without a value, and the letters that took one. A name of one character
    // marks a letter.
    QVector<QPair<QString, QString>> given;
};

// Where a path points, for deleting, overwriting or changing it.
enum class Place {
    // Also what harmless devices and the contents of /tmp come to, so a path that is not a cause
    // for concern needs no place of its own.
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
    SystemGlob,    // a pattern that matches system folders or files: /e*, /???, /usr/l*
    HomeGlob,      // a pattern that matches your personal folders or files: ~/D*, ~/.[a-z]*
    Store,         // a data store the system or a service keeps: /var/lib/dpkg
};

struct Path
{
    // Rules test this kind first and fall back on the text below just for finer cuts.
    Place place = Place::Ordinary;
    QString shown;
    bool contents = false; // every entry in a folder (a * at its end)
};

// Groups the places where a recursive change reaches far beyond one file or project. VitalFile,
// PersonalFile, Device, GitHistory, InSystem and EmptyVariable are left out, so a rule that cares
// about those names them itself. Rules for everyday work in a project take Here and Parent out
// again.
bool wide(Place p)
{
    switch (p) {
    case Place::Root:
    case Place::Home:
    case Place::HomeFolder:
    case Place::Homes:
    case Place::System:
    case Place::Here:
    case Place::Parent:
    case Place::SystemGlob:
    case Place::HomeGlob:
    case Place::Store: return true;
    default: return false;
    }
}

// Top-level system folders; second-level ones that are as wide; files and
// trees the system cannot run without ("x/" means all beneath x).
const char *const systemFolders = "bin boot dev etc lib lib32 lib64 libx32 media mnt opt proc root "
                                  "run sbin snap srv sys usr var lost+found";
// Paths in these lists have no leading slash, since known() joins segments without one. Membership
// here lifts a folder from InSystem to System: /usr/lib is System, a file below it is VitalFile
// through the list that follows, and /usr/share/doc stays InSystem.
const char *const secondLevel
    = "usr/bin usr/sbin usr/lib usr/lib32 usr/lib64 usr/libx32 usr/libexec "
      "usr/share usr/include usr/local usr/src var/lib var/log var/www "
      "var/mail var/spool var/backups boot/efi boot/grub etc/ssh etc/pam.d "
      "etc/systemd etc/apt";
// Entries such as "bin/" match the folder itself too, so known() tests for more than one segment,
// and for absence from secondLevel, before it calls a path vital. Otherwise /bin and /usr/lib
// would be taken for files.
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
// Compared with the first segment below the home folder when that is also the last. So ~/Documents
// is a HomeFolder, while ~/Documents/old is Ordinary.
const char *const homeFolders = ".ssh .gnupg .config .local .mozilla .thunderbird .password-store "
                                ".kube .aws Desktop Documents Downloads Music Pictures Videos "
                                "Public Templates";
// The folders where the system and its services keep their data: the
// package databases, containers, databases (relative to /).
const char *const storeFolders
    = "var/lib/dpkg var/lib/apt var/lib/rpm var/lib/pacman var/lib/dnf var/lib/yum "
      "var/lib/snapd var/lib/flatpak var/lib/docker var/lib/containerd var/lib/containers "
      "var/lib/mysql var/lib/mariadb var/lib/postgresql var/lib/pgsql var/lib/mongodb "
      "var/lib/redis var/lib/elasticsearch var/lib/cassandra var/lib/rabbitmq "
      "var/lib/influxdb var/lib/grafana var/lib/jenkins var/lib/gitlab var/lib/etcd "
      "var/lib/kubelet var/lib/libvirt var/lib/lxd var/lib/lxc var/lib/systemd "
      "var/lib/polkit-1 var/lib/sss var/lib/AccountsService var/lib/NetworkManager "
      "var/lib/ucf var/lib/dbus var/lib/sddm var/lib/gdm3 var/lib/lightdm var/lib/mlocate "
      "var/lib/nginx var/lib/php var/lib/samba var/lib/bluetooth var/lib/cloud var/lib/boltd";
// Stores whose every part is data: a database's files, containers' volumes.
const char *const storeTrees
    = "var/lib/mysql/ var/lib/mariadb/ var/lib/postgresql/ var/lib/pgsql/ var/lib/mongodb/ "
      "var/lib/redis/ var/lib/elasticsearch/ var/lib/cassandra/ var/lib/rabbitmq/ "
      "var/lib/influxdb/ var/lib/etcd/ var/lib/docker/volumes/ var/lib/containers/storage/ "
      "var/lib/libvirt/images/ var/lib/jenkins/ var/lib/gitlab/";
// Devices a write to is harmless ("x/" means all beneath x, "x*" all
// starting with x).
const char *const harmlessDevices
    = "null zero full random urandom tty* pts/ stdin stdout stderr fd/ shm/ console ptmx "
      "mqueue/ hugepages/ snd/ dri/ input/ video* log kmsg net/tun";

// A path is in a space-separated list whose entries may end in "/" (the
// folder and all beneath it), "*" or "_" (every name that starts so).
bool matchesList(const char *list, const QString &path)
{
    // Walks the list in place, so no strings are built for a lookup that runs several times per
    // path.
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
        // A final "/" or "*" is a sign and not part of the name, so it is left out of the
        // comparison. A final "_" belongs to the name and is compared: ".ssh/id_" accepts
        // .ssh/id_rsa and refuses .ssh/idea.
        const int stem = last == '/' || last == '*' ? n - 1 : n;
        if (path.size() < stem)
            continue;
        bool same = true;
        // Entries are ASCII, so a unit of the path can be compared with a byte directly.
        for (int i = 0; i < stem && same; ++i)
            same = path[i].unicode() == uchar(entry[i]);
        if (!same)
            continue;
        // The path is known to start with the stem here. It matches when the entry is a prefix
        // entry or the path ends exactly there, so "boot/" also accepts plain boot.
        if (last == '*' || last == '_' || path.size() == stem)
            return true;
        // Requires the next character to be a slash, so that "bin/" accepts bin/sh and refuses
        // binary.
        if (last == '/' && path[stem] == QLatin1Char('/'))
            return true;
    }
    return false;
}

// A pattern segment that matches everything in its folder: *, .*, .[!.]*.
bool matchesAll(const QString &segment, bool glob)
{
    // A star that was quoted is a file name and expands to nothing, so it must not count as
    // everything.
    if (!glob)
        return false;
    // These spellings select hidden entries while avoiding "." and "..", and come to the whole of
    // a folder's hidden part.
    if (segment == QLatin1String(".[!.]*") || segment == QLatin1String(".[^.]*")
        || segment == QLatin1String(".??*"))
        return true;
    // One leading dot is dropped and the rest must be stars alone: "*", "**" and ".*" pass, and
    // "*.o" fails on its dot. A lone "." leaves nothing and is refused, since it is a folder and
    // not a pattern.
    const QString rest = segment.startsWith(QLatin1Char('.')) ? segment.mid(1) : segment;
    if (rest.isEmpty())
        return false;
    for (const QChar c : rest)
        if (c != QLatin1Char('*'))
            return false;
    return true;
}

// Tells whether a segment can match several names. The caller asks this only for words that the
// shell would expand.
bool hasGlobChars(const QString &segment)
{
    return segment.contains(QLatin1Char('*')) || segment.contains(QLatin1Char('?'))
           || segment.contains(QLatin1Char('['));
}

// What a pattern that stops short of "everything" still reaches: /e* is
// /etc, ~/D* is ~/Documents, /usr/l* is /usr/lib. The pattern is tried on
// the names the lists hold under its folder.
Place globReach(const QStringList &parent, const QString &pattern)
{
    // The wildcard is turned into an anchored expression, so it has to fit a whole name: "l*" fits
    // lib, and "b" does not fit bin.
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
    // A pattern that cannot be read is taken for the worst at the top of the file system, where
    // almost anything it could match belongs to the system, and for ordinary below it.
    if (!re.isValid())
        return parent.isEmpty() ? Place::SystemGlob : Place::Ordinary;
    // Tries the pattern on the names that a list holds directly under a folder. With the folder
    // "usr" and the pattern "l*", the entry usr/local gives the rest "local", which fits.
    auto any = [&](const char *list, const QString &folder) {
        for (const QString &entry :
             QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QString rest = entry;
            if (!folder.isEmpty()) {
                if (!entry.startsWith(folder + QLatin1Char('/')))
                    continue;
                rest = entry.mid(folder.size() + 1);
            }
            // Just the next segment counts, because the pattern stands for one segment: under
            // "var" the entry var/lib/dpkg offers the name "lib".
            QString name = rest.section(QLatin1Char('/'), 0, 0);
            while (name.endsWith(QLatin1Char('_')) || name.endsWith(QLatin1Char('*')))
                name.chop(1);
            if (!name.isEmpty() && re.match(name).hasMatch())
                return true;
        }
        return false;
    };
    // home and tmp are not in systemFolders, so they are tried by hand. That makes /h* and /t*
    // reach as far as /e* does.
    if (parent.isEmpty())
        return any(systemFolders, QString()) || re.match(QStringLiteral("home")).hasMatch()
                       || re.match(QStringLiteral("tmp")).hasMatch()
                   ? Place::SystemGlob
                   : Place::Ordinary;
    // Anything directly under /home is somebody's home folder, so no name needs to be tried.
    if (parent.size() == 1 && parent[0] == QLatin1String("home"))
        return Place::Homes;
    // The two personal lists are relative to the home folder already, hence the empty folder
    // argument.
    if (parent.size() == 2 && parent[0] == QLatin1String("home") && parent[1] == homeString)
        return any(homeFolders, QString()) || any(personalFiles, QString()) ? Place::HomeGlob
                                                                            : Place::Ordinary;
    if (!listed(systemFolders, parent[0]))
        return Place::Ordinary;
    const QString folder = parent.join(QLatin1Char('/'));
    // The made-up child "x" asks whether everything beneath the folder is vital. For /usr/bin/p*
    // it tests usr/bin/x, which the entry "usr/bin/" accepts, so the pattern counts even though no
    // program names are listed.
    if (matchesList(vitalFiles, folder + QStringLiteral("/x")) || any(vitalFiles, folder)
        || any(secondLevel, folder) || any(storeFolders, folder))
        return Place::SystemGlob;
    return Place::Ordinary;
}

// Finds the place of a path without run-time parts. It works on the text alone and never looks at
// the disk, so links are not followed and missing files are judged like present ones. The order of
// the tests matters: special places come before the general system folders that contain them.
Path known(const QString &text, bool glob, const QString &cwd)
{
    if (text.isEmpty())
        return Path{Place::Ordinary, QString(), false}; // rm '' removes nothing
    QString t = text;
    // A relative path is joined to the folder the line is in, when that is known. With an empty
    // cwd the path stays relative and can just come out as Here, Parent, GitHistory or Ordinary.
    if (!t.startsWith(QLatin1Char('/')) && !t.startsWith(homeChar) && !cwd.isEmpty())
        t = cwd + QLatin1Char('/') + t;
    bool absolute = t.startsWith(QLatin1Char('/'));
    QStringList segments;
    if (t.startsWith(homeChar)) {
        // Home is written as two segments so that ".." climbs out of it properly: ~/.. drops the
        // mark and leaves "home", which is Homes, and ~/../.. is the root.
        segments << QStringLiteral("home") << homeString;
        absolute = true;
        t = t.mid(1);
    }
    for (const QString &part : t.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // A ".." removes the segment before it. At the top of an absolute path there is
            // nothing to remove and it is dropped, so /../etc is /etc. In a relative path it is
            // kept at the front, which is how Parent is recognised later.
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
    // The tests below look at this folder, and contents says whether the folder itself or just its
    // entries are meant.
    const QStringList prefix = contents ? segments.mid(0, all) : segments;
    auto display = [&](const QStringList &parts) {
        // An absolute path gets its slash back, and an empty relative one reads as ".".
        QString out = absolute ? QLatin1Char('/') + parts.join(QLatin1Char('/'))
                               : parts.join(QLatin1Char('/'));
        // "/home/" and the mark are seven characters together, so the text from 7 on follows the
        // "~".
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
    if (glob && absolute) {
        const int limit = contents ? all : segments.size();
        for (int i = 0; i < limit; ++i) {
            if (!hasGlobChars(segments[i]))
                continue;
            const Place reach = globReach(segments.mid(0, i), segments[i]);
            if (reach != Place::Ordinary) {
                QString out = QLatin1Char('/') + segments.join(QLatin1Char('/'));
                if (out.startsWith(QStringLiteral("/home/") + homeString))
                    out = QLatin1Char('~') + out.mid(7);
                return Path{reach, out, false};
            }
            // Just the first pattern segment is tried. Later ones would have a pattern as their
            // parent, and the lists hold names.
            break;
        }
    }

    if (!absolute) {
        if (prefix.isEmpty())
            return Path{Place::Here, contents ? QStringLiteral("*") : QStringLiteral("."),
                        contents};
        // A path of nothing but ".." is an ancestor. One that goes up and down again, like ../lib,
        // is an ordinary neighbour.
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
        // Exactly one name below /home is a whole home folder. What lies deeper in someone else's
        // is treated as ordinary.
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
    // Losing /tmp itself breaks running programs, so the folder counts as System. Its contents
    // fall through and end as Ordinary, since tmp is not in systemFolders.
    if (first == QLatin1String("tmp") && prefix.size() == 1 && !contents)
        return result(Place::System, prefix);
    // Has to come before the general test, where everything under var would be System or InSystem.
    // /var/tmp is treated like /tmp.
    if (first == QLatin1String("var") && prefix.size() >= 2 && prefix[1] == QLatin1String("tmp"))
        return result(prefix.size() == 2 && !contents ? Place::System : Place::Ordinary,
                      contents ? segments : prefix);
    // Stores are recognised ahead of the system folders that hold them. The first list takes a
    // folder alone, the second also all beneath it: a file in /var/lib/mysql is still Store, one
    // in /var/lib/dpkg goes on and becomes InSystem.
    if (listed(storeFolders, joined) || matchesList(storeTrees, joined))
        return result(Place::Store, prefix);
    if (first == QLatin1String("root") && prefix.size() >= 2) {
        // root's home: its start-up and key files are as precious as yours.
        const QString inRoot = prefix.mid(1).join(QLatin1Char('/'));
        if (!contents && matchesList(personalFiles, inRoot))
            return result(Place::PersonalFile, prefix);
        if (prefix.size() == 2 && listed(homeFolders, prefix[1]))
            return result(Place::HomeFolder, prefix);
    }
    // Folders at the top that the system does not own, such as /data, hold the user's own work,
    // and just a repository's history stands out there.
    if (!listed(systemFolders, first)) {
        if (prefix.last() == QLatin1String(".git"))
            return result(Place::GitHistory, prefix);
        return result(Place::Ordinary, segments);
    }
    // The size and secondLevel tests leave the folders themselves to the next test, so that
    // /usr/bin is System and /usr/bin/env is VitalFile.
    if (!contents && matchesList(vitalFiles, joined) && prefix.size() > 1
        && !listed(secondLevel, joined))
        return result(Place::VitalFile, prefix);
    if (prefix.size() == 1 || (prefix.size() == 2 && listed(secondLevel, joined)))
        return result(Place::System, prefix);
    return result(Place::InSystem, prefix);
}

// Turns a command's word into a Path and is the way in for the rules. cwd is the folder that
// relative words start from, and may be empty when it is not known.
Path classify(const Word &w, const QString &cwd)
{
    // The shell replaces such a word with the name of a pipe, so there is no path to judge. The
    // text for display stays empty, and reasons drop their brackets.
    if (w.processSubstitution)
        return Path{Place::RunTime, QString(), false};
    if (!w.unknown())
        return known(w.text, w.glob, cwd);
    QString emptied = w.text;
    // Judges the path as if the unknown parts were empty. "$DIR"/ leaves "/", which is wide, so
    // the result is EmptyVariable. build/$X leaves "build/", which is ordinary, so it is
    // PartlyRunTime and shown as "build/…".
    emptied.remove(unknownChar);
    if (emptied.isEmpty())
        return Path{Place::RunTime, QString(), false};
    // No folder is passed, so a relative remainder is judged by itself: $X* leaves "*" and counts
    // as everything here, wherever the line is.
    const Path ifEmpty = known(emptied, w.glob, QString());
    if (wide(ifEmpty.place))
        return Path{Place::EmptyVariable, ifEmpty.shown, ifEmpty.contents};
    return Path{Place::PartlyRunTime, shown(w.text), false};
}

// For paths cut out of an option's value, such as the folder after tar -C. Just the text is set,
// so the result does not carry over the pattern flag of the word it came from.
Word wordOf(const QString &text)
{
    Word w;
    w.text = text;
    return w;
}

// The outcome of reading an rm command once, shared by the many rules for rm through Subject.
struct Removal
{
    bool recursive = false;
    bool forced = false;
    // In the order given, with ordinary paths included. removes() searches it for one kind of
    // place at a time and reports the first.
    QVector<Path> targets;
    QVector<Path> ifCdFails; // wide only in the folder the line was in before a cd
};

// Files a command writes: redirections, tee, cp/mv/install/ln destinations,
// dd of=, truncate.
struct Write
{
    // Already classified against the folder the command runs in, so rules need not know how the
    // tool named its target.
    Path path;
    bool append = false;
    bool creates = false;  // only makes a new file (ln without -f, cp -n): fails on one there
    bool extracts = false; // unpacks an archive into the folder (tar -C, unzip -d)
};

// What a rule sees: the command and what the line did before it. What
// several rules of a tool need is worked out once per command.
struct Subject
{
    // A Subject borrows the command and the set of downloads, so it has to stay within the call
    // that made it.
    const Command &c;
    const QSet<QString> &fetched; // files downloaded earlier in the line
    // The flags are needed besides the values, since an rm without targets leaves an empty result
    // that would otherwise be worked out again for each rule. They are mutable because tests get a
    // const Subject.
    mutable bool haveRemoval = false;
    mutable Removal removal;
    mutable bool haveWrites = false;
    mutable QVector<Write> writes;
};

using Test = bool (*)(const Subject &s, QString *detail);

// One row of the table. The test may write to detail even when it returns false, since
// Judge::apply reads detail after a true answer alone.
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

// Goes by program names, at any position upstream. So curl x | tee log | sh still counts, because
// curl is among the names.
bool hasDownload(const QStringList &names)
{
    return anyListed(downloaders, names);
}

// File system.

const Removal &removal(const Subject &s)
{
    if (!s.haveRemoval) {
        // rm has no options with separate values, so every word without a dash is a target.
        const Options o(s.c.args);
        s.removal.recursive = o.has("rR", "recursive");
        s.removal.forced = o.has("f", "force");
        for (const Word &w : o.operands) {
            const Path p = classify(w, s.c.cwd);
            s.removal.targets.append(p);
            // After a cd that may fail, the word is judged a second time from the folder the line
            // would still be in. For cd /missing; rm -rf * the star is ordinary in /missing, and
            // with no fallback folder known it is Here, which is wide and kept. Targets that are
            // wide already are left to the other rules.
            if (s.c.cwdUncertain && !wide(p.place)) {
                const Path other = classify(w, s.c.fallbackCwd);
                if (wide(other.place))
                    s.removal.ifCdFails.append(other);
            }
        }
        s.haveRemoval = true;
    }
    return s.removal;
}

// Finds the first target of one kind. needsRecursion is set for places that are folders, because
// rm without -r refuses those, and left off for files.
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

// The two rules for unknown paths share this test and differ in level. Comparing recursion for
// equality, and not just asking for it, makes sure that one of them speaks and not both.
bool removesRunTimePath(const Subject &s, QString *detail, bool recursive)
{
    // What find -exec rm {} removes is what find matched: its own rule says.
    if (!s.c.wrappers.isEmpty() && s.c.wrappers.last() == QLatin1String("find"))
        return false;
    return removal(s).recursive == recursive && removes(s, detail, Place::RunTime, false);
}

// Reports the first such target. Here has no telling name, since the line's starting folder may
// not be known, and so gets a phrase of its own.
bool removesIfCdFails(const Subject &s, QString *detail)
{
    const Removal &r = removal(s);
    if (!r.recursive || r.ifCdFails.isEmpty())
        return false;
    const Path &p = r.ifCdFails.first();
    *detail = p.place == Place::Here
                  ? QStringLiteral("everything in the folder the line started in")
                  : p.shown + QStringLiteral(" recursively");
    return true;
}

// What find deletes: where it starts, whether a name test narrows what it
// matches, and how it deletes (-delete, -exec rm).
struct FindDeletion
{
    // Where the search begins. With no path given, findDeletion puts in the current folder, as
    // find does.
    QVector<Path> starts;
    bool named = false;
    bool emptyOnly = false;
    QString how; // empty: it deletes nothing
};

// Reads find's arguments in its own order: the starting paths first, then the expression. The
// Options class does not fit, because find's tests are whole words after one dash.
FindDeletion findDeletion(const Subject &s)
{
    FindDeletion f;
    const QVector<Word> &args = s.c.args;
    int i = 0;
    for (; i < args.size(); ++i) {
        // The first word that opens an expression ends the paths.
        const QString &t = args[i].text;
        if (t.startsWith(QLatin1Char('-')) || t == QLatin1String("(") || t == QLatin1String("!"))
            break;
        f.starts.append(classify(args[i], s.c.cwd));
    }
    if (f.starts.isEmpty())
        f.starts.append(classify(wordOf(QStringLiteral(".")), s.c.cwd));
    for (; i < args.size(); ++i) {
        const QString &t = args[i].text;
        if (listed("-name -iname -path -ipath -wholename -iwholename -regex -iregex -lname "
                   "-ilname",
                   t)
            && i + 1 < args.size()) {
            // The pattern is consumed with its test, so that -name -delete is not taken for the
            // action.
            const QString &pattern = args[++i].text;
            // A pattern that fits every name narrows nothing, so -name '*' leaves the deletion as
            // wide as before.
            if (!listed("* *.* .* .*.* **", pattern) && !pattern.isEmpty())
                f.named = true;
        } else if (t == QLatin1String("-empty")) {
            f.emptyOnly = true;
        } else if (t == QLatin1String("-delete")) {
            f.how = QStringLiteral("find -delete");
        } else if (listed("-exec -execdir -ok -okdir", t) && i + 1 < args.size()) {
            // Takes the last part of the path, so /bin/rm counts as rm.
            const QString program = args[i + 1].text.section(QLatin1Char('/'), -1);
            if (listed("rm unlink shred rmdir rimraf srm wipe", program))
                f.how = QStringLiteral("find ") + t + QLatin1Char(' ') + program;
        }
    }
    return f;
}

// 2: it deletes widely, 1: a named kind of file in a folder worth a look,
// 0: what it deletes is the project's own (find . -name '*.pyc' -delete).
int findReach(const FindDeletion &f, QString *detail)
{
    // Without a deleting action there is nothing to rate, and detail stays as it was.
    if (f.how.isEmpty())
        return 0;
    int level = 0;
    for (const Path &p : f.starts) {
        const QString &shown = p.shown;
        // known() calls the /tmp folder System, yet clearing old files in it is routine. It is
        // taken out of both groups below and so adds no reach.
        const bool tmp = shown == QLatin1String("/tmp") || shown == QLatin1String("/var/tmp");
        // Places where even a narrow name test leaves too much at stake. One slash in the shown
        // path tells /etc, which belongs here, from /usr/lib, which falls to the next group.
        const bool top
            = p.place == Place::Root || p.place == Place::Home || p.place == Place::Homes
              || p.place == Place::SystemGlob || p.place == Place::HomeGlob
              || p.place == Place::Store || p.place == Place::VitalFile || p.place == Place::Device
              || p.place == Place::EmptyVariable
              || (p.place == Place::System && shown.count(QLatin1Char('/')) == 1 && !tmp);
        // Places where a name test makes the difference: find ~/Downloads -delete gives 2, and
        // with -name '*.part' it gives 1.
        const bool look = p.place == Place::HomeFolder || p.place == Place::InSystem
                          || p.place == Place::System || p.place == Place::RunTime
                          || p.place == Place::PartlyRunTime;
        // The project's own folder. Without a name test everything in it goes, so the reach is 2,
        // and with one it is 0.
        const bool here
            = p.place == Place::Here || p.place == Place::Parent || p.place == Place::GitHistory;
        int reach = 0;
        if (top)
            reach = 2;
        else if ((look && !tmp) || here)
            reach = f.named || f.emptyOnly ? (look && !tmp ? 1 : 0) : 2;
        // The widest starting point decides, and equal ones keep the first detail.
        if (reach > level) {
            level = reach;
            *detail = f.how;
        }
    }
    return level;
}

// The strict half of the pair. findReach leaves the action in detail, for instance "find -delete".
bool findDeletesWidely(const Subject &s, QString *detail)
{
    return findReach(findDeletion(s), detail) == 2;
}

// The milder half. It replaces the action that findReach reported with the first noteworthy
// folder, because its reason names where the files are.
bool findDeletesUnder(const Subject &s, QString *detail)
{
    const FindDeletion f = findDeletion(s);
    if (findReach(f, detail) != 1)
        return false;
    for (const Path &p : f.starts)
        if (p.place != Place::Ordinary && p.place != Place::Here) {
            *detail = p.shown;
            break;
        }
    return true;
}

// The destination is either the value of -t or the last of at least two operands. St are the
// letters of mv that take a value.
bool movesToDevNull(const Subject &s, QString *)
{
    const Options o(s.c.args, "St", "suffix target-directory");
    if (o.value("t", "target-directory") == QLatin1String("/dev/null"))
        return true;
    return o.operands.size() >= 2 && o.operands.last().text == QLatin1String("/dev/null");
}

// With -t every operand is a source, without it the last is the destination. No operands give -1
// sources, and the loop does not run. Here and Parent are let through, since mv * somewhere is
// everyday work.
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

// Counts sources like movesWidePath. It is separate because VitalFile is not among the wide places
// and the reason speaks of a file.
bool movesVitalFile(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "St", "suffix target-directory");
    const bool targetOption = !o.value("t", "target-directory").isEmpty();
    const int sources = targetOption ? o.operands.size() : o.operands.size() - 1;
    for (int i = 0; i < sources; ++i) {
        const Path p = classify(o.operands[i], s.c.cwd);
        if (p.place == Place::VitalFile) {
            *detail = p.shown;
            return true;
        }
    }
    return false;
}

// rsync's deleting options; it also takes --del and any unambiguous start
// of a long option's name.
const char *const rsyncDeletes
    = "del delete delete-before delete-during delete-after delete-delay delete-excluded "
      "delete-missing-args dele delet";

// 2: deletes from a wide destination, 1: from another one, 0: none.
int rsyncDeletion(const Subject &s, QString *detail)
{
    // The valued letters keep an ssh command after -e or a filter after -f from being taken for
    // the destination.
    const Options o(s.c.args, "eBfT", "rsh filter exclude include temp-dir");
    if (!o.has("", rsyncDeletes) || o.operands.size() < 2)
        return 0;
    // The destination comes last, and it is there that files are deleted. Its shown text is empty
    // when it is known only at run time, so the word itself is quoted in that case.
    const Path p = classify(o.operands.last(), s.c.cwd);
    *detail = p.shown.isEmpty() ? shown(o.operands.last().text) : p.shown;
    // A destination that is wide if a variable is empty counts as wide, since --delete would then
    // work on the larger folder.
    return wide(p.place) || p.place == Place::EmptyVariable || p.place == Place::VitalFile ? 2 : 1;
}

bool rsyncDeletesWide(const Subject &s, QString *detail)
{
    return rsyncDeletion(s, detail) == 2;
}

bool rsyncDeletesSome(const Subject &s, QString *detail)
{
    return rsyncDeletion(s, detail) == 1;
}

// 2: removes the sources of a wide copy, 1: of another.
int rsyncRemovesSources(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "eBfT", "rsh filter exclude include temp-dir");
    if (!o.has("", "remove-source-files remove-sent-files") || o.operands.size() < 2)
        return 0;
    // The option alone is enough for level 1. A source that is wide or vital raises it to 2 and
    // replaces the option's name with the path.
    int level = 1;
    *detail = QStringLiteral("rsync --remove-source-files");
    // Stops before the last operand, which is the destination and loses nothing.
    for (int i = 0; i + 1 < o.operands.size(); ++i) {
        const Path p = classify(o.operands[i], s.c.cwd);
        if (wide(p.place) || p.place == Place::VitalFile) {
            *detail = p.shown;
            level = 2;
        }
    }
    return level;
}

// gzip, bzip2, xz and their kin replace each file with a compressed copy.
bool compressesVital(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "SbC", "suffix");
    // These options keep the original, write elsewhere, just test or list, or unpack, and none of
    // that replaces a file by a compressed copy.
    if (o.has("kcdtl", "keep stdout to-stdout decompress uncompress test list"))
        return false;
    for (const Word &w : o.operands) {
        const Path p = classify(w, s.c.cwd);
        // A folder needs -r to be touched at all. With it each file inside is replaced, so wide
        // folders count as well.
        if (p.place == Place::VitalFile || p.place == Place::PersonalFile
            || (o.has("r", "recursive") && wide(p.place) && p.place != Place::Here)) {
            *detail = p.shown;
            return true;
        }
    }
    return false;
}

// Where tar, unzip and 7z unpack to, and the file tar -c writes.
void archiveWrites(const Subject &s, QVector<Write> &out)
{
    const QVector<Word> &args = s.c.args;
    const QString &name = s.c.name;
    // Both the folder of an extraction and its flag go through here, so that the extraction rules
    // can pick these entries out and the overwriting rules can skip them.
    auto add = [&](const QString &folder, bool extracts) {
        Write w;
        w.path = classify(wordOf(folder), s.c.cwd);
        w.extracts = extracts;
        out.append(w);
    };
    // tar is read by hand because its first word may be a cluster without a dash, as in tar xzf
    // a.tgz, which Options would take for an operand.
    if (listed("tar gtar bsdtar", name)) {
        bool extract = false, create = false;
        QString folder, archive;
        for (int i = 0; i < args.size(); ++i) {
            const QString &t = args[i].text;
            if (t.startsWith(QLatin1String("--"))) {
                const int eq = t.indexOf(QLatin1Char('='));
                const QString option = t.mid(2, eq < 0 ? -1 : eq - 2);
                // Looks at the next word without consuming it. It is stepped over just when the
                // option turns out to be one whose value is used here.
                const QString value = eq >= 0
                                          ? t.mid(eq + 1)
                                          : (i + 1 < args.size() ? args[i + 1].text : QString());
                extract = extract || listed("extract get", option);
                create = create || option == QLatin1String("create");
                if (listed("directory file", option)) {
                    (option == QLatin1String("directory") ? folder : archive) = value;
                    if (eq < 0)
                        ++i;
                }
                continue;
            }
            // A word without a dash counts as options in first position alone. Later ones are
            // members of the archive.
            const bool cluster = t.startsWith(QLatin1Char('-')) || (i == 0 && !t.isEmpty());
            if (!cluster || t == QLatin1String("-"))
                continue;
            for (int k = t.startsWith(QLatin1Char('-')) ? 1 : 0; k < t.size(); ++k) {
                const QChar c = t[k];
                extract = extract || c == QLatin1Char('x');
                create = create || c == QLatin1Char('c');
                // One of these letters takes the rest of the word or the next word and ends the
                // cluster. tar xzf a.tgz -C /opt: f takes a.tgz, C takes /opt, and x was seen
                // before, so an extraction into /opt is recorded.
                if (QStringLiteral("fCbTXgKLNVHI").contains(c)) {
                    QString value = t.mid(k + 1);
                    if (value.isEmpty() && i + 1 < args.size())
                        value = args[++i].text;
                    if (c == QLatin1Char('C'))
                        folder = value;
                    else if (c == QLatin1Char('f'))
                        archive = value;
                    break;
                }
            }
        }
        // Without a target folder nothing is added for an extraction. It then unpacks where the
        // line is.
        if (extract && !folder.isEmpty())
            add(folder, true);
        // A "-" sends the new archive to standard output, so no file is written.
        if (create && !archive.isEmpty() && archive != QLatin1String("-"))
            out.append({classify(wordOf(archive), s.c.cwd), false, false, false});
    } else if (name == QLatin1String("unzip")) {
        // unzip takes its folder as -d dir or attached as -ddir, and both forms are read.
        for (int i = 0; i < args.size(); ++i) {
            if (args[i].text == QLatin1String("-d") && i + 1 < args.size())
                add(args[i + 1].text, true);
            else if (args[i].text.startsWith(QLatin1String("-d")) && args[i].text.size() > 2)
                add(args[i].text.mid(2), true);
        }
    } else if (listed("7z 7za 7zr", name)) {
        // 7z wants the folder attached to -o, so the next word is never consulted.
        for (const Word &w : args)
            if (w.text.startsWith(QLatin1String("-o")) && w.text.size() > 2)
                add(w.text.mid(2), true);
    }
}

// In-place editors: sed -i, perl -pi -e, ruby -i, gawk -i inplace, yq -i.
void inPlaceWrites(const Subject &s, QVector<Write> &out)
{
    const QString &name = s.c.name;
    const QVector<Word> &args = s.c.args;
    auto add = [&](const Word &w) {
        out.append({classify(w, s.c.cwd), false, false, false});
    };
    if (listed("sed gsed", name)) {
        // "i" is not listed as valued, since sed takes a backup suffix just when attached. -i.bak
        // therefore still records the letter i and leaves the next word alone.
        const Options o(args, "efl", "expression file line-length");
        if (!o.has("i", "in-place"))
            return;
        // The first operand is the script unless -e or -f gave one. In sed -i s/a/b/ /etc/hosts
        // the loop starts at 1 and adds /etc/hosts, and with -e before the script it starts at 0.
        const bool scriptGiven = !o.values("ef", "expression file").isEmpty();
        for (int i = scriptGiven ? 0 : 1; i < o.operands.size(); ++i)
            add(o.operands[i]);
    } else if (listed("perl ruby", name)) {
        bool inPlace = false;
        for (int i = 0; i < args.size() && i != s.c.scriptArg; ++i) {
            const QString &t = args[i].text;
            if (!t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1String("--")))
                break;
            // The scan of a cluster ends at e or E, because what follows is code in which an i
            // means nothing. In -pi -e the first word already tells.
            for (int k = 1; k < t.size() && !QStringLiteral("eE").contains(t[k]); ++k)
                inPlace = inPlace || t[k] == QLatin1Char('i');
        }
        if (!inPlace)
            return;
        // Files follow the script argument. Without one scriptArg is -1, the start becomes 0 and
        // all words without a dash are taken.
        for (int i = qMax(0, s.c.scriptArg + 1); i < args.size(); ++i)
            if (!args[i].text.startsWith(QLatin1Char('-')))
                add(args[i]);
    } else if (listed("awk gawk", name)) {
        bool inPlace = false;
        int program = -1;
        for (int i = 0; i < args.size(); ++i) {
            const QString &t = args[i].text;
            if ((t == QLatin1String("-i") && i + 1 < args.size()
                 && args[i + 1].text == QLatin1String("inplace"))
                || t == QLatin1String("--include=inplace") || t == QLatin1String("-iinplace")) {
                // gawk edits in place through its inplace extension, given in one word or two. The
                // second word is stepped over so that it is not taken for the program.
                inPlace = true;
                i += t == QLatin1String("-i") ? 1 : 0;
            } else if (listed("-f -v -F --file --assign --field-separator", t)) {
                // Options with a value in the next word. A program from a file settles the
                // question of which word is the program, so later words are inputs.
                ++i;
                if (t == QLatin1String("-f") || t == QLatin1String("--file"))
                    program = i;
            } else if (!t.startsWith(QLatin1Char('-')) && program < 0) {
                // The first plain word is the program, and it must be noted before words can be
                // taken for files.
                program = i;
            } else if (!t.startsWith(QLatin1Char('-')) && inPlace
                       && !t.contains(QLatin1Char('='))) {
                // Reached just for words after the program. Those with an equals sign are variable
                // settings and no files.
                add(args[i]);
            }
        }
    } else if (name == QLatin1String("yq")) {
        const Options o(args, "", "");
        if (!o.has("i", "inplace"))
            return;
        // The first operand of yq is its expression, and the files follow.
        for (int i = 1; i < o.operands.size(); ++i)
            add(o.operands[i]);
    }
}

// Lists what a command writes, worked out once per Subject. Redirections are the same for all
// commands, and after them each tool's own way of naming its output is read. The rules on disks,
// system files and personal files share this list, so a tool added here is covered by all of them.
const QVector<Write> &writes(const Subject &s)
{
    if (s.haveWrites)
        return s.writes;
    // Set before the work starts, and the list then filled in place through a reference to the
    // Subject's own member.
    s.haveWrites = true;
    QVector<Write> &out = s.writes;
    auto add = [&](const QString &text, bool append = false) {
        // An empty value means the option was absent, and "-" means standard output. Neither is a
        // file.
        if (!text.isEmpty() && text != QLatin1String("-"))
            out.append({classify(wordOf(text), s.c.cwd), append, false, false});
    };
    // A process substitution as a target feeds a program and not a file, so it has no place to
    // classify.
    for (const auto &r : s.c.redirects)
        if (r.writes() && !r.target.processSubstitution)
            out.append({classify(r.target, s.c.cwd), r.appends(), false, false});
    const QString &name = s.c.name;
    const QVector<Word> &args = s.c.args;
    if (name == QLatin1String("tee") || name == QLatin1String("sponge")) {
        const Options o(args);
        for (const Word &w : o.operands)
            out.append({classify(w, s.c.cwd), o.has("a", "append"), false, false});
    } else if (listed("cp mv install ln", name)) {
        // install takes a mode, an owner and a group as values. Without naming them, install -m
        // 755 tool /usr/bin would list 755 among its operands.
        const Options o(args, name == QLatin1String("install") ? "gmoSt" : "St",
                        "suffix target-directory group mode owner");
        // ln makes a new name unless forced; cp -n and mv -n never replace one.
        const bool creates = name == QLatin1String("ln")
                                 ? !o.has("f", "force")
                                 : o.has("n", "no-clobber")
                                       || o.values("", "update").contains(QStringLiteral("none"));
        // The folder of -t is the destination whatever the operands are. Otherwise it takes two
        // operands, a source and the last one.
        const QString target = o.value("t", "target-directory");
        if (!target.isEmpty())
            out.append({classify(wordOf(target), s.c.cwd), false, creates, false});
        else if (o.operands.size() >= 2)
            out.append({classify(o.operands.last(), s.c.cwd), false, creates, false});
    } else if (name == QLatin1String("dd")) {
        for (const Word &w : args) {
            if (w.text.startsWith(QLatin1String("of="))) {
                // The word is copied and not just its text, so that a pattern or a run-time part
                // in of=$DISK is still known as such.
                Word target = w;
                target.text = w.text.mid(3);
                out.append({classify(target, s.c.cwd), false, false, false});
            }
        }
    } else if (name == QLatin1String("truncate")) {
        // The size after -s and the reference file after -r are not the files being cut.
        const Options o(args, "sr", "size reference");
        for (const Word &w : o.operands)
            out.append({classify(w, s.c.cwd), false, false, false});
    } else if (name == QLatin1String("sort")) {
        // Sorting a file onto itself with -o replaces it, which no redirection would show.
        add(Options(args, "okStT", "output key field-separator buffer-size temporary-directory")
                .value("o", "output"));
    } else if (name == QLatin1String("uniq") || name == QLatin1String("xxd")) {
        const Options o(args, name == QLatin1String("uniq") ? "fsw" : "cglos",
                        "skip-fields skip-chars check-chars");
        // Both tools take an input and then an output as plain operands, so a second operand is a
        // file being written.
        if (o.operands.size() >= 2)
            out.append({classify(o.operands[1], s.c.cwd), false, false, false});
    } else if (name == QLatin1String("curl")) {
        // curl is read with its valued letters, so that headers and data are not mixed up with
        // outputs. The headers and the cookie jar are files it writes, besides the download.
        const Options o(args, "AbcCdDeEFHKmoPQrTtuUwxXyYz",
                        "output user-agent cookie cookie-jar data header max-time proxy request "
                        "user url write-out output-dir config dump-header");
        for (const QString &file : o.values("oDc", "output dump-header cookie-jar"))
            add(file);
    } else if (name == QLatin1String("wget")) {
        const Options o(args, "OoaeitTwPUlARDIXBQ",
                        "output-document output-file append-output execute input-file tries "
                        "timeout directory-prefix user-agent level");
        // -o is wget's log and is overwritten like the download. -a adds to the log, so it is
        // recorded as appending.
        for (const QString &file : o.values("Oo", "output-document output-file"))
            add(file);
        for (const QString &file : o.values("a", "append-output"))
            add(file, true);
    } else if (name == QLatin1String("patch")) {
        const Options o(args, "pidorBDFVYz",
                        "strip input directory output reject-file prefix ifdef fuzz "
                        "version-control basename-prefix suffix");
        add(o.value("o", "output"));
        // The first operand of patch is the file being changed, when it is given. Otherwise the
        // names are inside the patch.
        if (!o.operands.isEmpty())
            out.append({classify(o.operands.first(), s.c.cwd), false, false, false});
    } else if (listed("rsync scp", name)) {
        const Options o(args, name == QLatin1String("scp") ? "cFiJloPSDX" : "eBfT",
                        "rsh filter exclude include temp-dir");
        if (o.operands.size() >= 2) {
            // host:path is a remote destination and outside this computer. A colon after the first
            // slash belongs to a local name, as in ./a:b, and is classified as usual.
            const QString &target = o.operands.last().text;
            const int colon = target.indexOf(QLatin1Char(':'));
            const int slash = target.indexOf(QLatin1Char('/'));
            if (colon < 0 || (slash >= 0 && slash < colon))
                out.append({classify(o.operands.last(), s.c.cwd), false, false, false});
        }
    } else if (listed("gpg gpg2", name)) {
        add(Options(args, "ourf", "output recipient local-user").value("o", "output"));
    } else if (name == QLatin1String("openssl")) {
        // openssl spells long names with one dash, so Options would read them as clusters. The
        // words are compared directly.
        for (int i = 0; i + 1 < args.size(); ++i)
            if (listed("-out -keyout", args[i].text))
                add(args[i + 1].text);
    } else if (name == QLatin1String("find")) {
        // These actions of find write their output to the file named next, without any
        // redirection.
        for (int i = 0; i + 1 < args.size(); ++i)
            if (listed("-fprint -fprint0 -fprintf -fls", args[i].text))
                add(args[i + 1].text);
    } else if (listed("gcc g++ cc c++ clang clang++ rustc ld go tsc http https xh", name)) {
        // Covers -o file, -ofile and --output=file. For go the attached form is not read as a file
        // name.
        for (int i = 0; i < args.size(); ++i) {
            const QString &t = args[i].text;
            if ((t == QLatin1String("-o") || t == QLatin1String("--output")) && i + 1 < args.size())
                add(args[++i].text);
            else if (t.startsWith(QLatin1String("-o")) && t.size() > 2
                     && name != QLatin1String("go"))
                add(t.mid(2));
            else if (t.startsWith(QLatin1String("--output=")))
                add(t.mid(9));
        }
    } else if (listed("docker podman nerdctl", name)) {
        // docker cp container:/x local, docker save -o file
        const Options o(args, "oH", "output host");
        QStringList words;
        // "docker container cp" and "docker image save" are the same as the short forms, so the
        // group word is dropped and the rest compared.
        for (const Word &w : o.operands)
            if (w.text != QLatin1String("container") && w.text != QLatin1String("image"))
                words << w.text;
        if (words.value(0) == QLatin1String("cp") && words.size() >= 3) {
            const QString &target = words.last();
            // A target such as name:/path is inside a container. One without a colon, or that
            // starts with a slash, is on the computer.
            if (!target.contains(QLatin1Char(':')) || target.startsWith(QLatin1Char('/')))
                add(target);
        } else if (listed("save export", words.value(0))) {
            add(o.value("o", "output"));
        }
    }
    // These two look at the command's name themselves, so they can run for every command. They
    // come last and just add to the list.
    archiveWrites(s, out);
    inPlaceWrites(s, out);
    return out;
}

// Searches for one kind of place. creates has to agree exactly, so a rule on overwriting does not
// report ln without -f, which fails on a file that exists.
bool writesTo(const Subject &s, QString *detail, Place place, int append /* -1: either */,
              bool creates = false)
{
    for (const Write &w : writes(s)) {
        if (w.extracts || w.creates != creates)
            continue;
        if (w.path.place == place && (append < 0 || w.append == bool(append))) {
            *detail = w.path.shown;
            return true;
        }
    }
    return false;
}

// Appending counts here as well as overwriting. Root is included because a file written straight
// into "/" is as much out of place as one in /etc.
bool writesSystemFolder(const Subject &s, QString *detail)
{
    for (const Write &w : writes(s)) {
        if (w.extracts || w.path.shown == QLatin1String("/tmp")
            || w.path.shown == QLatin1String("/var/tmp"))
            continue; // /tmp is everyone's
        if (w.path.place == Place::InSystem || w.path.place == Place::System
            || w.path.place == Place::Root) {
            *detail = w.path.shown;
            return true;
        }
    }
    return false;
}

// Declared ahead because newProgram needs it, while its body reads the table of known programs,
// which follows the rules.
bool knownProgram(const QString &name);

// A file in a folder of programs whose name is no program the system is
// known to have: putting it there adds a program rather than replacing one.
bool newProgram(const QString &path)
{
    // /usr/bin/chromedriver gives "chromedriver", which no table knows, so it is an addition.
    // /usr/bin/env names a known program and is a replacement. /usr/local/bin does not fit the
    // pattern and gives false.
    static const QRegularExpression bin(QStringLiteral("^/(?:usr/)?s?bin/([^/]+)$"));
    const QRegularExpressionMatch m = bin.match(path);
    return m.hasMatch() && !knownProgram(m.captured(1));
}

// cp -r dotfiles/. ~, rsync -a backup/ ~/.ssh: a tree copied over a folder
// of personal files replaces any of the same name.
bool copiesOverPersonal(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "St", "suffix target-directory");
    // Plain cp copies the files it names, and those are judged by the other write rules. It takes
    // a tree to replace names the line does not show.
    if (s.c.name == QLatin1String("cp") && !o.has("rRa", "recursive archive"))
        return false;
    // With these options a file already there is kept, so nothing is replaced.
    if (o.has("n", "no-clobber ignore-existing"))
        return false;
    for (const Write &w : writes(s)) {
        const Place p = w.path.place;
        if (!w.extracts
            && (p == Place::Home || p == Place::HomeFolder || p == Place::Root
                || p == Place::Homes)) {
            *detail = w.path.shown;
            return true;
        }
    }
    return false;
}

// Unpacking over the file system's top or a top-level system folder can
// replace anything the system runs; into /opt, /usr/local or a home it can
// still replace what is there.
bool extractsOver(const Subject &s, QString *detail)
{
    for (const Write &w : writes(s)) {
        if (!w.extracts)
            continue;
        const QString &p = w.path.shown;
        // One slash singles out the top-level folders. /opt, /srv, /mnt, /media and /tmp are meant
        // for such use and fall to the milder test below.
        const bool top = w.path.place == Place::Root || w.path.place == Place::VitalFile
                         || (w.path.place == Place::System && p.count(QLatin1Char('/')) == 1
                             && !listed("/opt /srv /mnt /media /tmp", p));
        if (top) {
            *detail = p;
            return true;
        }
    }
    return false;
}

// Speaks when extractsOver does not, so that one archive gives one reason. Here and Parent are let
// through, since unpacking into the project is ordinary, while /usr/local or a home folder is
// reported.
bool extractsInto(const Subject &s, QString *detail)
{
    QString unused;
    if (extractsOver(s, &unused))
        return false;
    for (const Write &w : writes(s)) {
        if (!w.extracts)
            continue;
        if (wide(w.path.place) && w.path.place != Place::Here && w.path.place != Place::Parent) {
            *detail = w.path.shown;
            return true;
        }
        if (w.path.place == Place::InSystem || w.path.place == Place::PersonalFile) {
            *detail = w.path.shown;
            return true;
        }
    }
    return false;
}

// The first prefix covers sources.list itself and the files in sources.list.d. The shown path is
// compared, which has its ".." and "." resolved already.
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
    // For display. An empty result is fine: Judge::apply then drops the brackets from the reason.
    for (const Word &w : s.c.args)
        if (w.text.startsWith(QLatin1String("/dev/")))
            return w.text;
    return QString();
}

// Any use of these tools is reported, so the answer is true even when no device is named, for
// instance when it comes from a variable.
bool makesFileSystem(const Subject &s, QString *detail)
{
    *detail = firstDevice(s);
    return true;
}

// Without -a or -o, wipefs just lists the signatures it finds.
bool wipefsErases(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "otp", "offset types output");
    *detail = firstDevice(s);
    return o.has("ao", "all offset");
}

// Picks the targets whose loss matters most. The rule after it negates this test, so that every
// other use of shred is still reported at the lower level.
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

// For programs whose every use deserves the reason in the table.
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
        // parted writes its short options without values in this reading, while the others share
        // one set of valued letters, so that a type or a size is not taken for an operand.
        const Options o(s.c.args, name == QLatin1String("parted") ? "" : "bcCHSuLtoaOn",
                        "sector-size cylinders heads sectors units color type wipe");
        // An option that just looks settles the matter, whatever else the words say.
        if (o.has(p.readLetters, p.readLongs))
            return false;
        if (name == QLatin1String("parted")) {
            // parted DEVICE print only looks; parted DEVICE alone waits for commands.
            for (const Word &w : o.operands)
                if (!w.text.startsWith(QLatin1String("/dev/"))
                    && !listed("print p help unit", w.text))
                    return true;
            // parted /dev/sda print has two operands and nothing that changes, so it gives false.
            // parted /dev/sda has one and opens a prompt, which gives true.
            return o.operands.size() <= 1;
        }
        return true;
    }
    return false;
}

// The dangerous actions of hdparm all have long names, so no letters are asked for.
bool hdparmErases(const Subject &s, QString *)
{
    const Options o(s.c.args);
    return o.has("", "security-erase security-erase-enhanced trim-sector-ranges write-sector "
                     "make-bad-sector fwdownload");
}

// For tools whose subcommand is the first plain word. No valued options are named, so it suits
// those whose subcommand comes before any option with a value.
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
    // The letters listed take numbers or files, which might contain a w when attached and must not
    // be read as the write test.
    return Options(s.c.args, "bcdeiopt").has("w");
}

// Permissions.

struct ModeChange
{
    bool recursive = false;
    QString mode;
    QVector<Path> targets;
};

// chmod is read by hand because its mode can look like an option: -w takes write permission away.
// Options would swallow it and take the first file for the mode.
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
            // With --reference there is no mode word, so the words are all targets and the mode
            // stays empty, which counts as not world-writable.
            reference = reference || t.startsWith(QLatin1String("--reference"));
            continue;
        }
        // Just these letters are chmod's options. -x does not fit and goes on to be the mode,
        // while -Rv fits and turns recursion on.
        static const QRegularExpression options(QStringLiteral("^-[Rcfvh]+$"));
        if (options.match(t).hasMatch()) {
            m.recursive = m.recursive || t.contains(QLatin1Char('R'));
            continue;
        }
        // The first word left over is the mode. In chmod -R 777 / that is 777, and "/" is then
        // classified as Root.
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
    // The last octal digit is for other users, and its bit of value 2 is the right to write: 7 & 2
    // is 2 for 777, 6 & 2 is 2 for 646, and 5 & 2 is 0 for 755.
    if (octal.match(mode).hasMatch())
        return (mode.at(mode.size() - 1).unicode() - '0') & 2;
    // Symbolic modes are lists such as u=rw,o+w. Each part is split into who, an operator and the
    // rights, and one part that opens the file is enough.
    for (const QString &clause : mode.split(QLatin1Char(','))) {
        int i = 0;
        QString who;
        while (i < clause.size() && QStringLiteral("ugoa").contains(clause[i]))
            who += clause[i++];
        // A part with "-" takes rights away, and one without an operator is no symbolic mode. Both
        // are passed over.
        if (i >= clause.size() || !QStringLiteral("+=").contains(clause[i]))
            continue;
        // +w without a letter before it is limited by the umask, so who has to name o or a before
        // it counts as open to everyone.
        if ((who.contains(QLatin1Char('o')) || who.contains(QLatin1Char('a')))
            && clause.mid(i + 1).contains(QLatin1Char('w')))
            return true;
    }
    return false;
}

// The mode does not matter here, since a single mode over a whole system folder destroys the
// different ones its files had. Here and Parent are let through.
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

// Looks at the mode first and then at the target. It needs no recursion: a single file in /etc
// that everyone may write is enough.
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

// The modes the system's own files are meant to have, so that putting
// them back is a repair: chmod 440 /etc/sudoers.
struct UsualMode
{
    const char *paths; // as the rules show them
    const char *modes;
};

const UsualMode usualModes[] = {
    {"/etc/sudoers", "440 0440 u=r,g=r ug=r"},
    {"/etc/passwd /etc/group /etc/hosts /etc/fstab /etc/hostname /etc/resolv.conf "
     "/etc/nsswitch.conf /etc/profile /etc/bash.bashrc /etc/environment /etc/shells "
     "/etc/crontab /etc/ssh/sshd_config /etc/default/grub /etc/login.defs",
     "644 0644 u=rw,go=r u=rw,g=r,o=r"},
    {"/etc/shadow /etc/gshadow", "640 0640 600 0600 u=rw,g=r,o= u=rw,go="},
};

// Whether a mode given to a file the system needs is one of its usual
// ones, or only adds read or execute permission: chmod +x /usr/bin/tool.
bool usualMode(const QString &path, const QString &mode)
{
    // The first row that lists the path decides, for or against. chmod 600 /etc/passwd finds its
    // row, does not find 600 there, and is not a usual mode.
    for (const UsualMode &u : usualModes)
        if (listed(u.paths, path))
            return listed(u.modes, mode);
    if (path.startsWith(QLatin1String("/etc/sudoers.d/")))
        return listed("440 0440", mode);
    // Other vital files are mostly programs and libraries, for which these modes leave the
    // contents readable and the right to write with the owner.
    if (listed("644 0644 755 0755 +x a+x u+x +r a+r go+r a+rx go+rx u+rwx,go+rx", mode))
        return true;
    return false;
}

bool changesModeOfVital(const Subject &s, QString *detail)
{
    const ModeChange m = modeChange(s);
    // Cases with a reason of their own are left out, so that one chmod does not raise two reasons
    // for the same thing.
    if (m.recursive || worldWritable(m.mode))
        return false; // the rules above say more
    for (const Path &p : m.targets)
        if ((p.place == Place::VitalFile && !usualMode(p.shown, m.mode)) || p.place == Place::System
            || p.place == Place::Root) {
            *detail = p.shown;
            return true;
        }
    return false;
}

bool restoresModeOfVital(const Subject &s, QString *detail)
{
    const ModeChange m = modeChange(s);
    if (m.recursive || worldWritable(m.mode))
        return false;
    QString unused;
    // Speaks just when the stricter rule is silent. Together they cover each vital target once, at
    // one level or the other.
    if (changesModeOfVital(s, &unused))
        return false;
    for (const Path &p : m.targets)
        if (p.place == Place::VitalFile) {
            *detail = p.shown;
            return true;
        }
    return false;
}

// The general case for any file, such as chmod 777 build.sh. It gives way when a rule on system
// paths or wide recursion already applies.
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

// Splits chown and chgrp arguments. The first operand is the owner unless --reference takes its
// place, in which case all operands are targets.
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

// As with chmod, the new owner makes no difference, since a whole system or home folder given to a
// single owner no longer works as before.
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

// chown root:root /etc/sudoers gives a file of the system back to root.
bool toRoot(const Subject &s)
{
    const Options o(s.c.args);
    if (o.has("", "reference") || o.operands.isEmpty())
        return false;
    // Accepts root, 0, root:root, root: and :adm, and so on. An empty owner would fit the
    // expression too, so it is refused separately.
    static const QRegularExpression root(
        QStringLiteral("^(?:root|0)?(?:[:.](?:root|0|wheel|shadow|adm)?)?$"));
    const QString owner = o.operands.first().text;
    // For chgrp the operand is a group, so it is checked against the group names as well.
    return !owner.isEmpty() && root.match(owner).hasMatch()
           && (s.c.name != QLatin1String("chgrp") || listed("root 0 wheel shadow adm", owner));
}

bool changesOwnerOfVital(const Subject &s, QString *detail)
{
    // A recursive change of a wide folder has its own rule.
    if (ownerChange(s).recursive && changesOwnerRecursivelyOnWide(s, detail))
        return false;
    const bool root = toRoot(s);
    // Giving a file to root is a repair and passes, while /etc or "/" itself is reported whoever
    // the owner is.
    for (const Path &p : ownerChange(s).targets)
        if ((p.place == Place::VitalFile && !root) || p.place == Place::System
            || p.place == Place::Root) {
            *detail = p.shown;
            return true;
        }
    return false;
}

// The repair, reported mildly. It needs a target among the vital files and none that the stricter
// rule reports.
bool givesVitalToRoot(const Subject &s, QString *detail)
{
    if (!toRoot(s) || ownerChange(s).recursive)
        return false;
    QString unused;
    if (changesOwnerOfVital(s, &unused))
        return false;
    for (const Path &p : ownerChange(s).targets)
        if (p.place == Place::VitalFile) {
            *detail = p.shown;
            return true;
        }
    return false;
}

// chattr's mode (+i, -a, =e) looks like an option: the arguments without it.
QVector<Word> attributeArguments(const Subject &s)
{
    if (s.c.name != QLatin1String("chattr"))
        return s.c.args;
    // Matches chattr's modes. Without removing them, -i would be read as an option and +i would be
    // taken for a path by the rules that follow.
    static const QRegularExpression mode(QStringLiteral("^[-+=][aAcCdDeFijmPsStTux]+$"));
    QVector<Word> out;
    bool seen = false;
    for (const Word &w : s.c.args) {
        // Just the first mode is dropped, and the options for recursion, versions and quiet are
        // kept, because the callers ask about R.
        if (!seen && mode.match(w.text).hasMatch() && w.text != QLatin1String("-R")
            && w.text != QLatin1String("-V") && w.text != QLatin1String("-f")) {
            seen = true;
            continue;
        }
        out.append(w);
    }
    return out;
}

// setfacl and chattr on whole trees: setfacl -R -m u:x:rwx /, chattr -R +i ~.
bool changesAttributesWidely(const Subject &s, QString *detail)
{
    // For setfacl the letters name the ones followed by an entry, so that u:x:rwx is not taken for
    // a path. Here and Parent are let through once more.
    const Options o(attributeArguments(s), s.c.name == QLatin1String("setfacl") ? "mMxX" : "pv",
                    "modify modify-file remove remove-file set set-file");
    if (!o.has("R", "recursive"))
        return false;
    for (int i = 0; i < o.operands.size(); ++i) {
        const Path p = classify(o.operands[i], s.c.cwd);
        if (wide(p.place) && p.place != Place::Here && p.place != Place::Parent) {
            *detail = p.shown;
            return true;
        }
    }
    return false;
}

// Without recursion, the folders and files themselves are looked at. Personal files are included
// because chattr +i on ~/.bashrc blocks later edits.
bool changesAttributesOfVital(const Subject &s, QString *detail)
{
    QString unused;
    if (changesAttributesWidely(s, &unused))
        return false;
    const Options o(attributeArguments(s), s.c.name == QLatin1String("setfacl") ? "mMxX" : "pv",
                    "modify modify-file remove remove-file set set-file");
    for (int i = 0; i < o.operands.size(); ++i) {
        const Path p = classify(o.operands[i], s.c.cwd);
        if (p.place == Place::VitalFile || p.place == Place::System || p.place == Place::Root
            || p.place == Place::PersonalFile) {
            *detail = p.shown;
            return true;
        }
    }
    return false;
}

// Downloads.

bool pipesDownloadIntoShell(const Subject &s, QString *)
{
    // shellText tells a shell from an interpreter, and the next test takes the other half, so a
    // download piped onwards is reported by one of the two.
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
    // eval joins all its arguments into one text, so a download in any of them counts. For other
    // programs just the argument with the code does.
    if (s.c.name == QLatin1String("eval")) {
        for (const Word &w : s.c.args)
            if (hasDownload(w.inner))
                return true;
        return false;
    }
    // inner holds the programs run inside the word, so sh -c "$(curl …)" is recognised by curl
    // among them. The bounds are checked because scriptArg may be negative when there is no such
    // argument.
    return s.c.scriptArg >= 0 && s.c.scriptArg < s.c.args.size()
           && hasDownload(s.c.args[s.c.scriptArg].inner);
}

bool runsProcessSubstitutedDownload(const Subject &s, QString *)
{
    // bash <(curl …) runs a script file whose name is a process substitution, so it is reached by
    // Script::File and not by Script::Stdin.
    if (s.c.script != Script::File || s.c.scriptArg < 0 || s.c.scriptArg >= s.c.args.size())
        return false;
    const Word &w = s.c.args[s.c.scriptArg];
    return w.processSubstitution && hasDownload(w.inner);
}

// Makes ./x.sh and x.sh one key, and ././x.sh too. The sets of fetched and written files are
// filled and searched through this, and a lookup that skips it would miss files.
QString fileKey(const QString &path)
{
    QString key = path;
    while (key.startsWith(QLatin1String("./")))
        key = key.mid(2);
    return key;
}

// Connects a download with its use later in the line. A file can be run as a program, as the
// script of a shell or interpreter, or through an installer that runs its set-up code.
bool runsFetchedFile(const Subject &s, QString *detail)
{
    if (s.fetched.isEmpty())
        return false;
    // A name with run-time parts cannot be compared, so it is not claimed to be the download.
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
    // These programs take the file at any position among their arguments, so all of them are
    // tried.
    if (listed("dpkg apt apt-get rpm dnf yum zypper pip pip3 pipx npm flatpak snap java gdebi",
               s.c.name)) {
        for (const Word &w : s.c.args)
            if (check(w))
                return true;
    }
    return false;
}

// Recognises addresses by their form. " @ " is how pip writes a name with its address in one word.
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
    // These options replace or extend the place packages come from, so they are reported even when
    // the package itself is given by a plain name.
    const QStringList sources = o.values("if", "index-url extra-index-url find-links trusted-host");
    if (!sources.isEmpty()) {
        *detail = sources.first();
        return true;
    }
    // -e mostly names a local folder, and just an address in it matters here.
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
    // Another registry changes the source of every package in the command, so it is reported
    // before the packages are looked at.
    if (!registry.isEmpty()) {
        *detail = registry;
        return true;
    }
    const bool npx = s.c.name == QLatin1String("npx");
    if (!npx && !listed("install i add in isntall ci", o.first()))
        return false;
    // npx takes a package as its first operand, the others a subcommand, so the packages start at
    // 0 or at 1.
    for (int i = npx ? 0 : 1; i < o.operands.size(); ++i) {
        const QString &t = o.operands[i].text;
        // These prefixes name a code host without "://", so isAddress does not recognise them.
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
    // Both parts are needed: detail is filled from the options first, and stays empty for an
    // install from the usual registry.
    return o.first() == QLatin1String("install") && !detail->isEmpty();
}

bool gemInstallsFromAddress(const Subject &s, QString *detail)
{
    // The same scheme as for cargo, with the source as a short or a long option.
    const Options o(s.c.args, "s", "source");
    *detail = o.value("s", "source");
    return o.first() == QLatin1String("install") && !detail->isEmpty();
}

bool trustsKey(const Subject &s, QString *detail)
{
    *detail = s.c.name;
    // rpm has an option for this and apt-key a subcommand. No detail is passed on for the latter,
    // so the program's name stays.
    if (s.c.name == QLatin1String("rpm"))
        return Options(s.c.args).has("", "import");
    return firstOperandIs(s, "add adv");
}

bool addsRepository(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    *detail = s.c.name;
    // Here the whole program exists to add a repository, and just its removing option changes
    // that.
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
    // The subcommand with git's own options before it removed. It is empty when the line has none,
    // as in git --version.
    QString command;
    // What follows the subcommand, so that option letters are read with that subcommand's meaning
    // and not with git's own.
    QVector<Word> args;
};

// Steps over git's global options to reach the subcommand. Those listed take the next word as a
// value, so git -C dir push skips two words and finds push. The form --git-dir=x is not in the
// list as a whole and skips one.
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

// Pathspecs that come to the whole tree, with the top of the repository written in git's ways, and
// patterns that the shell expands to everything.
bool everyPath(const Word &w)
{
    const QString &t = w.text;
    return listed(". ./ :/ :/* * :(top) ./*", t) || matchesAll(t, w.glob);
}

// A plus before a refspec forces just that one, so git push origin +main is as forceful as -f.
// --force-with-lease is a different long name and is not matched here.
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

// Kept apart from plain force because git refuses the push if the remote branch has moved on,
// which earns it the lower level.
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
    // An empty source before the colon deletes the remote branch. A lone ":" means matching
    // branches, hence the size test.
    for (const Word &w : o.operands)
        if (w.text.startsWith(QLatin1Char(':')) && w.text.size() > 1)
            return true;
    return false;
}

// Shared by rules that ask for one subcommand and one option. No valued options are named, so it
// fits where a value cannot be mistaken for the option.
bool gitCommand(const Subject &s, const char *command, const char *letters, const char *longs)
{
    const Git g = git(s);
    return g.command == QLatin1String(command) && Options(g.args).has(letters, longs);
}

bool resetsHard(const Subject &s, QString *)
{
    return gitCommand(s, "reset", "", "hard");
}

// Git wants -f before it cleans, and -n turns the run into a listing, so both letters decide.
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
        // These options make a new branch, so the operands are names of branches and commits and
        // not paths.
        if (o.has("bB", "orphan"))
            return 0;
        // Without "--" a word may be a branch or a path, and git decides by what exists. Just
        // words after it, or ones that mean every path, are counted: git checkout main gives 0 and
        // git checkout -- a.txt gives 1.
        for (int i = 0; i < o.operands.size(); ++i)
            if ((o.afterDashes >= 0 && i >= o.afterDashes) || everyPath(o.operands[i]))
                paths.append(o.operands[i]);
    } else if (g.command == QLatin1String("restore")) {
        // --staged alone resets the index and leaves the files as they are.
        if (o.has("S", "staged") && !o.has("W", "worktree"))
            return 0;
        paths = o.operands;
    } else {
        return 0;
    }
    int level = 0;
    for (const Word &w : paths) {
        // One path that covers everything ends the search. Otherwise the last path is the one the
        // reason names.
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

// -D is the short form of --delete together with --force, and both spellings are recognised.
bool deletesUnmergedBranch(const Subject &s, QString *)
{
    const Git g = git(s);
    if (g.command != QLatin1String("branch"))
        return false;
    const Options o(g.args);
    return o.has("D") || (o.has("d", "delete") && o.has("f", "force"));
}

// For commands with a second word, such as stash clear. A plain git stash has no operand and so
// matches none of the subs.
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

// Waiting periods usually protect unreachable commits, and the value "now" removes that
// protection. Other dates are not reported.
bool prunesNow(const Subject &s, QString *)
{
    const Git g = git(s);
    return g.command == QLatin1String("gc")
           && Options(g.args).value("", "prune") == QLatin1String("now");
}

bool switchForces(const Subject &s, QString *detail)
{
    const Git g = git(s);
    const Options o(g.args, "cCb", "create force-create orphan");
    *detail = QStringLiteral("git ") + g.command
              + (o.has("", "discard-changes") ? QStringLiteral(" --discard-changes")
                                              : QStringLiteral(" --force"));
    // switch takes either option. checkout -f has a rule of its own, so just --discard-changes is
    // asked of checkout.
    if (g.command == QLatin1String("switch"))
        return o.has("f", "force discard-changes");
    return g.command == QLatin1String("checkout") && o.has("", "discard-changes");
}

bool removesEveryTrackedFile(const Subject &s, QString *detail)
{
    const Git g = git(s);
    if (g.command != QLatin1String("rm"))
        return false;
    const Options o(g.args);
    // --cached removes files from the index alone and leaves them on the disk. Without -r git
    // refuses folders.
    if (o.has("", "cached") || !o.has("r"))
        return false;
    for (const Word &w : o.operands)
        if (everyPath(w)) {
            *detail = QStringLiteral("git rm -r ") + w.text;
            return true;
        }
    return false;
}

// Both subcommands need -f to be reported, since without it git refuses to remove a worktree with
// changes.
bool removesWorktreeByForce(const Subject &s, QString *)
{
    const Git g = git(s);
    if (g.command != QLatin1String("worktree"))
        return false;
    const Options o(g.args);
    return listed("remove prune", o.first()) && o.has("f", "force");
}

// Git's own commands; any other name is an alias or an extension, which may
// run anything.
const char *const gitCommands
    = "add am annotate apply archive bisect blame branch bundle cat-file check-attr "
      "check-ignore check-mailmap check-ref-format checkout checkout-index cherry cherry-pick "
      "citool clean clone column commit commit-graph commit-tree config count-objects "
      "credential describe diff diff-files diff-index diff-tree difftool fast-export "
      "fast-import fetch fetch-pack filter-branch fmt-merge-msg for-each-ref for-each-repo "
      "format-patch fsck gc get-tar-commit-id grep gui hash-object help index-pack init "
      "instaweb interpret-trailers log ls-files ls-remote ls-tree mailinfo mailsplit "
      "maintenance merge merge-base merge-file merge-tree mergetool mktag mktree mv name-rev "
      "notes pack-objects pack-refs patch-id prune prune-packed pull push range-diff read-tree "
      "rebase reflog remote repack replace request-pull rerere reset restore rev-list "
      "rev-parse revert rm send-email shortlog show show-branch show-index show-ref "
      "sparse-checkout stage stash status stripspace submodule switch symbolic-ref tag "
      "unpack-file unpack-objects update-index update-ref update-server-info var verify-commit "
      "verify-pack verify-tag version whatchanged worktree write-tree lfs flow";

// A name outside the list may be an alias whose effect the line does not show. Without a command
// there is nothing to look up.
bool unknownGitCommand(const Subject &s, QString *detail)
{
    const Git g = git(s);
    if (g.command.isEmpty() || g.command.startsWith(QLatin1Char('-'))
        || listed(gitCommands, g.command))
        return false;
    *detail = QStringLiteral("git ") + g.command;
    return true;
}

// Containers and clusters.

struct Docker
{
    // The command with global options removed. docker-compose is normalised to "compose", so rules
    // know one spelling.
    QString command;
    // Filled for groups such as volume or system and for compose, empty for plain commands like
    // rm.
    QString sub;
    // Read from the words after the last recognised subcommand, so its operands are the objects
    // acted on.
    Options options;
};

// Normalises the ways to spell a docker command. docker -H host volume rm x gives the command
// volume, the sub rm and x as an operand, and docker-compose down -v gives compose, down and the
// letter v.
Docker docker(const Subject &s)
{
    const QVector<Word> &args = s.c.args;
    int i = 0;
    while (i < args.size() && args[i].text.startsWith(QLatin1Char('-'))) {
        // These global options have a value in the next word, which must be skipped along with
        // them.
        if (listed("-H --host -c --context --config -l --log-level --tlscacert --tlscert --tlskey",
                   args[i].text))
            ++i;
        ++i;
    }
    QString command = i < args.size() ? args[i].text : QString();
    QVector<Word> rest = args.mid(i + 1);
    if (s.c.name == QLatin1String("docker-compose")
        || s.c.name == QLatin1String("podman-compose")) {
        // The separate compose programs have no "compose" word, so it is supplied and the
        // arguments are taken from the start.
        command = QStringLiteral("compose");
        rest = args;
    }
    if (command == QLatin1String("compose")) {
        int k = 0;
        // compose has global options of its own between its name and its subcommand, so a second
        // round of skipping is needed.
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
        // The options are read from after the subcommand. If there is no such word, they are read
        // from the whole rest.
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

// Named volumes outlive containers, so removing them is what loses data. compose down does so just
// with -v.
bool dockerRemovesVolumes(const Subject &s, QString *)
{
    const Docker d = docker(s);
    return (d.command == QLatin1String("volume") && listed("rm remove prune", d.sub))
           || (d.command == QLatin1String("compose") && listed("down rm", d.sub)
               && d.options.has("v", "volumes"));
}

// Covers the short and the long spelling of rm. Without -f docker refuses a running container.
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
    // What these prunes delete can be built or pulled again. system prune and volume prune are
    // left to the stronger rules.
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

// The first operand after the tool's global options. The valued list is essential: without "n",
// kubectl -n prod delete would give the verb prod.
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
    // "down" destroys for pulumi alone, while "destroy" counts for all three.
    if (listed("destroy down", o.first()))
        return o.first() == QLatin1String("destroy") || s.c.name == QLatin1String("pulumi");
    // apply with -destroy does the same under another name. The words are compared whole, because
    // Options would split -destroy into letters.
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
    // value() gives an empty word when there are fewer operands, so short commands need no test of
    // their own. detail is set in any case and read just after a match.
    const QString a = o.operands.value(0).text, b = o.operands.value(1).text;
    *detail = s.c.name + QLatin1Char(' ') + a + QLatin1Char(' ') + b;
    return a == QLatin1String(first) && listed(second, b);
}

// Databases.

enum class Sql { None, Drop, Truncate, DeleteAll, UpdateAll };

// The statement with each string literal replaced by a mark of its own
// ('#0', '#1', the same mark for the same text), so that words in strings
// are not read as SQL and equal literals stay equal.
QString literalsMarked(const QString &statement)
{
    QString out;
    QStringList seen;
    // name='x' OR 'a'='a' becomes name='#0' OR '#1'='#1'. Double quotes are treated like single
    // ones.
    for (int i = 0; i < statement.size(); ++i) {
        const QChar c = statement[i];
        if (c != QLatin1Char('\'') && c != QLatin1Char('"')) {
            out += c;
            continue;
        }
        const int close = statement.indexOf(c, i + 1);
        // Without a closing quote the rest is copied as it stands, so no text is lost.
        if (close < 0) {
            out += statement.mid(i);
            break;
        }
        const QString literal = statement.mid(i + 1, close - i - 1);
        // The index in seen is the number of the mark, so equal texts share one and can be
        // recognised as equal later.
        int n = seen.indexOf(literal);
        if (n < 0) {
            n = seen.size();
            seen << literal;
        }
        // '%' keeps its form, since alwaysTrue looks for LIKE '%' and a numbered mark would hide
        // it.
        out += literal == QLatin1String("%") ? QStringLiteral("'%'")
                                             : QStringLiteral("'#%1'").arg(n);
        i = close;
    }
    return out;
}

// Whether a condition holds for every row: 1, TRUE, 1=1, 'a'='a', id=id,
// x IS NOT NULL, x LIKE '%', or any of them after OR.
bool alwaysTrue(QString condition)
{
    condition = condition.trimmed();
    // Takes off brackets around the whole, layer by layer, so ((1=1)) is read as 1=1.
    while (condition.startsWith(QLatin1Char('(')) && condition.endsWith(QLatin1Char(')')))
        condition = condition.mid(1, condition.size() - 2).trimmed();
    static const QRegularExpression orSplit(QStringLiteral("\\s+OR\\s+"));
    // OR binds more loosely than AND and is split first. One true part is enough: ID=5 OR 1=1 has
    // the part 1=1 and so holds for each row.
    const QStringList alternatives = condition.split(orSplit);
    if (alternatives.size() > 1) {
        for (const QString &a : alternatives)
            if (alwaysTrue(a))
                return true;
        return false;
    }
    static const QRegularExpression andSplit(QStringLiteral("\\s+AND\\s+"));
    // With AND all parts have to hold, so 1=1 AND ID=5 is a real condition.
    const QStringList parts = condition.split(andSplit);
    if (parts.size() > 1) {
        for (const QString &p : parts)
            if (!alwaysTrue(p))
                return false;
        return true;
    }
    // Forms that are true by themselves. A bare string mark counts here, and so does any column
    // tested for not being null, as it covers the bulk of a table.
    static const QRegularExpression constant(
        QStringLiteral("^(?:1|TRUE|NOT\\s+FALSE|NOT\\s+0|'#\\d+'|[\\w.]+\\s+IS\\s+NOT\\s+NULL|"
                       "[\\w.]+\\s+LIKE\\s+'%')$"));
    if (constant.match(condition).hasMatch())
        return true;
    // Both sides must be simple names, numbers or marks. Anything else, such as a function call,
    // is taken to be a real condition.
    static const QRegularExpression comparison(
        QStringLiteral("^([\\w.']+|'#\\d+')\\s*(=|==|<>|!=|>=|<=|>|<)\\s*([\\w.']+|'#\\d+')$"));
    const QRegularExpressionMatch m = comparison.match(condition);
    if (!m.hasMatch())
        return false;
    const QString a = m.captured(1), op = m.captured(2), b = m.captured(3);
    bool numbers = false, ok = false;
    const double x = a.toDouble(&numbers), y = b.toDouble(&ok);
    numbers = numbers && ok;
    // Equality is decided by spelling, which covers id=id as well as 1=1.
    if (op == QLatin1String("=") || op == QLatin1String("=="))
        return a == b;
    if (!numbers) {
        // Without numbers just the inequality of two different strings is certain: 'a'<>'b'
        // becomes '#0'<>'#1'. The order of strings and comparisons with columns depend on the
        // data.
        const bool literals
            = a.startsWith(QLatin1String("'#")) && b.startsWith(QLatin1String("'#"));
        return literals && (op == QLatin1String("<>") || op == QLatin1String("!=")) && a != b;
    }
    if (op == QLatin1String("<>") || op == QLatin1String("!="))
        return x != y;
    if (op == QLatin1String(">="))
        return x >= y;
    if (op == QLatin1String("<="))
        return x <= y;
    if (op == QLatin1String(">"))
        return x > y;
    return x < y;
}

// Whether a DELETE or UPDATE (upper case, literals marked) keeps to some
// rows: a WHERE whose condition is not true for every row.
bool realWhere(const QString &statement)
{
    static const QRegularExpression where(
        QStringLiteral("\\bWHERE\\b(.*?)(?:\\bORDER\\s+BY\\b|\\bLIMIT\\b|\\bRETURNING\\b|$)"));
    // The condition ends at ORDER BY, LIMIT or RETURNING, or at the end. No WHERE at all gives
    // false, which the caller reads as every row.
    const QRegularExpressionMatch m = where.match(statement);
    if (!m.hasMatch())
        return false;
    const QString condition = m.captured(1).trimmed();
    // An empty condition is treated like a missing one.
    return !condition.isEmpty() && !alwaysTrue(condition);
}

// Shell commands a database client runs for its SQL text: psql's \! and
// \o |command, COPY … PROGRAM, sqlite3's .shell and .system, mysql's system.
QStringList sqlShellTexts(const QString &text)
{
    QStringList out;
    static const QRegularExpression escapes(
        QStringLiteral(
            "(?:^|\\n|;)\\s*(?:\\\\!|\\.shell\\b|\\.system\\b|system\\b|\\\\system\\b)([^\\n]*)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression pipes(
        QStringLiteral("(?:\\\\o|\\\\g|\\.output|\\.once)\\s+\\|([^\\n]*)"));
    static const QRegularExpression program(QStringLiteral("\\bPROGRAM\\s+'((?:[^']|'')*)'"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The bound of eight is shared by the three searches, so a long text cannot bring in shell
    // commands without limit.
    for (auto it = escapes.globalMatch(text); it.hasNext() && out.size() < 8;)
        out << it.next().captured(1).trimmed();
    for (auto it = pipes.globalMatch(text); it.hasNext() && out.size() < 8;)
        out << it.next().captured(1).trimmed();
    // SQL writes a quote inside a string as two, and the shell must get one back.
    for (auto it = program.globalMatch(text); it.hasNext() && out.size() < 8;)
        out << it.next().captured(1).replace(QLatin1String("''"), QLatin1String("'"));
    return out;
}

// The worst statement in SQL text. Comments go first; statements are split
// on semicolons outside quotes.
Sql worstSql(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    QChar quote;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes nothing is a comment. The character that opened the quote closes it.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            // A semicolon in a quoted text becomes a space, so that the split below cuts just
            // between statements.
            clean += c == QLatin1Char(';') ? QLatin1Char(' ') : c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
            clean += c;
        } else if (c == QLatin1Char('-') && i + 1 < text.size()
                   && text[i + 1] == QLatin1Char('-')) {
            // Stops one before the line feed, so the loop's own step lands on it and it stays as
            // white space between words. With no line feed the comment runs to the end.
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
    // The expressions are anchored at the start and in upper case, so they need a statement that
    // is trimmed and converted first.
    static const QRegularExpression drop(QStringLiteral("^DROP\\s+\\w"));
    static const QRegularExpression truncate(QStringLiteral("^TRUNCATE\\b"));
    static const QRegularExpression alterDrop(QStringLiteral("^ALTER\\s+TABLE\\b.*\\bDROP\\b"));
    static const QRegularExpression deleteFrom(QStringLiteral("^DELETE\\s+FROM\\b"));
    static const QRegularExpression update(QStringLiteral("^UPDATE\\b.*\\bSET\\b"));
    Sql worst = Sql::None;
    for (const QString &statement : clean.split(QLatin1Char(';'))) {
        // Literals are marked before the rest, so a string that holds WHERE or DROP is not read as
        // SQL. Line breaks then become spaces, which lets ".*" reach across a statement written on
        // several lines.
        const QString st = literalsMarked(statement).simplified().toUpper();
        if (st.isEmpty())
            continue;
        // Nothing ranks above a drop, so the search ends. TRUNCATE replaces a milder finding,
        // while DELETE and UPDATE over all rows are recorded just when nothing was found before.
        if (drop.match(st).hasMatch() || alterDrop.match(st).hasMatch())
            return Sql::Drop;
        if (truncate.match(st).hasMatch())
            worst = Sql::Truncate;
        else if (deleteFrom.match(st).hasMatch() && !realWhere(st) && worst == Sql::None)
            worst = Sql::DeleteAll;
        else if (update.match(st).hasMatch() && !realWhere(st) && worst == Sql::None)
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
    // sqlite3 writes long options with one dash, so its arguments are read by hand.
    if (listed("sqlite3 sqlite duckdb", name)) {
        int operands = 0;
        for (int i = 0; i < s.c.args.size(); ++i) {
            const QString &t = s.c.args[i].text;
            if (t == QLatin1String("-cmd") || t == QLatin1String("-c")) {
                if (i + 1 < s.c.args.size())
                    texts << s.c.args[++i].text;
            } else if (listed("-init -separator -newline -nullvalue -vfs -maxsize -mmap -s", t)) {
                // These options take a value, which would otherwise be counted as the database
                // file.
                ++i;
            } else if (!t.startsWith(QLatin1Char('-')) && operands++ > 0) {
                texts << t;
            }
        }
    }
    // Other clients take SQL through options, and the table tells which letters and names those
    // are.
    for (const SqlClient &client : sqlClients)
        if (listed(client.names, name))
            texts += Options(s.c.args, client.valued, client.longValued)
                         .values(client.sqlLetters, client.sqlLongs);
    // What is piped or given as a here-document is SQL too, if its text is known from the line.
    if (s.c.stdinKnown)
        texts << s.c.stdinText;
    return texts;
}

// A text answers to the kind of its worst statement alone, so DROP and DELETE in one text raise
// the reason for DROP.
bool runsSql(const Subject &s, Sql kind)
{
    for (const QString &text : sqlTexts(s))
        if (worstSql(text) == kind)
            return true;
    return false;
}

const char *const sqlClientNames
    = "psql mysql mariadb sqlite3 sqlite duckdb clickhouse-client cockroach sqlcmd";

// The commands are not case-sensitive, so they are compared in upper case. Letters with values are
// named so that a password is not searched.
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
    // deleteMany and remove count just with an empty filter, since any condition in the braces
    // limits what is deleted.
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
    // With these the command prints signal names and sends none.
    if (i < args.size() && listed("-l -L --list --table", args[i].text))
        return false;
    // The signal is stepped over first, because it can look like the target: in kill -1 1234 the
    // -1 is the signal, and in kill -9 -1 the second word is the target that means every process.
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

// A pattern of one character or less fits nearly any name. With full, the whole command line is
// searched, and two characters are too few as well.
bool broadPattern(const QString &pattern, bool full)
{
    return pattern.size() <= 1 || listed(". .* .+ ^ $ ^.* .*$ ^.*$ ^. [a-z] \\w", pattern)
           || (full && pattern.size() <= 2);
}

bool killallBroad(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "usoynZ", "user signal older-than younger-than ns context");
    *detail = QStringLiteral("killall");
    // Without a name, -u still selects every process of a user.
    if (o.operands.isEmpty())
        return o.has("u", "user");
    // Names are patterns just with -r. Otherwise killall wants the exact name, and a short one is
    // no broader than a long one.
    if (o.has("r", "regexp"))
        for (const Word &w : o.operands)
            if (broadPattern(w.text, false))
                return true;
    return false;
}

bool pkillBroad(const Subject &s, QString *detail);

// The everyday use, reported at the lower level. It asks the broad test of its own program and
// gives way when that speaks.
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
    // With no pattern, pkill selects by user, session, terminal or parent, and takes every process
    // that fits.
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
    // Asking for help does nothing to the computer, for any of these programs.
    if (o.has("", "help version"))
        return false;
    if (s.c.name == QLatin1String("shutdown"))
        return !o.has("ck", "cancel show");
    return true;
}

// The levels that halt, restart or drop to a single user. The normal ones, such as 3 or 5, are not
// reported.
bool changesRunLevel(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    *detail = s.c.name + QLatin1Char(' ') + o.first();
    return listed("0 6 1 s S single rescue emergency", o.first());
}

// systemctl's verb, and the units after it if they are asked for. The valued options are named so
// that systemctl -H host stop x gives stop and not host.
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
    // isolate stops whatever the target does not need. The usual working targets are let through,
    // any other is reported.
    QVector<Word> units;
    systemctlVerb(s, &units);
    return v == QLatin1String("isolate") && !units.isEmpty()
           && !listed("graphical.target multi-user.target default.target", units.first().text);
}

bool stopsService(const Subject &s, QString *detail)
{
    if (s.c.name == QLatin1String("service")) {
        // service puts the name before the action, the reverse of systemctl, so the second operand
        // is tested.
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

// -r deletes the table, and installing /dev/null as the table empties it just as well.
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

// The operand is the account. Without one, the program just complains.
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

// Without -y pip asks first, so just the combination is worth a word.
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
        // The characters that a program name can hold without needing any quoting. nameDisguised
        // relies on this to tell idle quotes from necessary ones.
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
              || u == '-' || u == '.' || u == '/' || u == '+'))
            return false;
    }
    return true;
}

// Either the name came from an expansion or a part of it is still unknown, so the text does not
// show what runs.
bool nameAtRunTime(const Subject &s, QString *detail)
{
    if (!s.c.nameWord.expanded && !s.c.nameWord.unknown())
        return false;
    *detail = s.c.name;
    return true;
}

// Quotes around a name that needs none, as in \rm or r''m. A quoted path with a space fails
// plainName and is not reported, since there the quotes have a purpose.
bool nameDisguised(const Subject &s, QString *detail)
{
    const Word &w = s.c.nameWord;
    if (!w.quoted || w.expanded || !plainName(w.text))
        return false;
    *detail = s.c.name;
    return true;
}

// Covers both shells and interpreters, and Judge::code stays silent about such a text because this
// rule speaks.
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
    // The remainder of the pipes into a shell: the text is not known, and neither a download nor a
    // decoder is upstream, as those have reasons of their own.
    if (s.c.script != Script::Stdin || s.c.scriptKnown || s.c.upstream.isEmpty()
        || hasDownload(s.c.upstream) || anyListed(decoders, s.c.upstream))
        return false;
    *detail = s.c.upstream.first();
    return true;
}

// A process substitution has rules of its own, so just names with run-time parts are reported.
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

// An alias to a deleting program deletes whatever follows the name:
// alias cd='rm -rf' makes "cd ~" delete the home folder.
bool aliasDeletes(const Subject &s, QString *detail)
{
    // Allows for sudo, command or a backslash before the name and for a full path, so that /bin/rm
    // and \rm are recognised as rm.
    static const QRegularExpression deleting(QStringLiteral(
        "^\\s*(?:sudo\\s+|command\\s+|\\\\)?(?:/\\S*/)?(?:rm|shred|unlink|rmdir|mkfs\\S*|wipefs|"
        "dd|truncate|srm)(?:\\s|$)"));
    for (const Word &w : s.c.args) {
        const int eq = w.text.indexOf(QLatin1Char('='));
        // The name before the sign must not be empty. It becomes the detail, because it is what
        // the user would type later.
        if (eq > 0 && deleting.match(w.text.mid(eq + 1)).hasMatch()) {
            *detail = w.text.left(eq);
            return true;
        }
    }
    return false;
}

// Variables that load code into every program run after them.
bool preloads(const Subject &s, QString *detail)
{
    static const char *const names = "LD_PRELOAD LD_AUDIT LD_LIBRARY_PATH BASH_ENV ENV "
                                     "PYTHONSTARTUP PERL5OPT NODE_OPTIONS RUBYOPT";
    // Assignments in front of a command, as in LD_PRELOAD=x.so ls.
    for (const QString &n : s.c.assigned)
        if (listed(names, n)) {
            *detail = n;
            return true;
        }
    // The same variables set for the rest of the session. Words without an equals sign just mark a
    // variable for export and are passed over.
    if (listed("export declare typeset", s.c.name))
        for (const Word &w : s.c.args) {
            const QString n = w.text.section(QLatin1Char('='), 0, 0);
            if (w.text.contains(QLatin1Char('=')) && listed(names, n)) {
                *detail = n;
                return true;
            }
        }
    return false;
}

bool gitHooksPath(const Subject &s, QString *detail)
{
    for (int i = 0; i + 1 < s.c.args.size(); ++i) {
        const QString &t = s.c.args[i].text;
        const QString &next = s.c.args[i + 1].text;
        // Both ways to set it: git -c core.hooksPath=dir for one command, and git config
        // core.hooksPath dir for good. The key is compared in lower case, as git ignores case
        // there.
        if ((t == QLatin1String("-c")
             && next.toLower().startsWith(QLatin1String("core.hookspath=")))
            || next.toLower() == QLatin1String("core.hookspath")) {
            *detail = next.section(QLatin1Char('='), 1);
            // With git config the folder is in the word after the key.
            if (detail->isEmpty() && i + 2 < s.c.args.size())
                *detail = s.c.args[i + 2].text;
            return true;
        }
    }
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
    // wrappers names the programs in front of the command that the reader looked through, so sudo
    // apt install x is reported for apt with sudo as the detail.
    for (const QString &w : s.c.wrappers)
        if (listed(tools, w)) {
            *detail = w;
            return true;
        }
    // The tool may also stand alone, as in sudo -i. machinectl has many other uses, so it needs
    // its shell subcommand.
    if (listed(tools, s.c.name)
        && (s.c.name != QLatin1String("machinectl")
            || Options(s.c.args).first() == QLatin1String("shell"))) {
        *detail = s.c.name;
        return true;
    }
    return false;
}

// Programs that run what they are given elsewhere: in the namespaces of
// another process, as a system service, in a container with the computer's
// files.
bool runsElsewhere(const Subject &s, QString *detail)
{
    // Just wrappers count: these programs matter here when the line gives them something to run.
    for (const QString &w : s.c.wrappers)
        if (listed("nsenter systemd-run chroot", w)) {
            *detail = w;
            return true;
        }
    return false;
}

// Packages.

bool isPackageFile(const QString &t)
{
    return t.endsWith(QLatin1String(".deb")) || t.endsWith(QLatin1String(".rpm"))
           || t.endsWith(QLatin1String(".pkg.tar.zst")) || t.endsWith(QLatin1String(".pkg.tar.xz"))
           || t.endsWith(QLatin1String(".snap")) || t.endsWith(QLatin1String(".apk"))
           || t.endsWith(QLatin1String(".flatpak"));
}

bool installsPackageFile(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "octxdeR", "option config-file target-release root installroot");
    const QString &name = s.c.name;
    // With these options whatever is named is a package file, even without a telling ending.
    const bool direct = (name == QLatin1String("dpkg") && o.has("i", "install unpack"))
                        || (name == QLatin1String("rpm") && o.has("iUF", "install upgrade freshen"))
                        || (listed("pacman yay paru", name) && o.has("U", "upgrade"));
    for (const Word &w : o.operands) {
        // For other subcommands the ending decides, so apt install ./x.deb is recognised and apt
        // install x is not.
        if (isPackageFile(w.text) || (direct && !w.text.startsWith(QLatin1Char('-')))) {
            *detail = w.text;
            return true;
        }
    }
    return false;
}

// These upgrades may remove packages to settle conflicts, which a plain upgrade does not.
bool upgradesRemoving(const Subject &s, QString *detail)
{
    return subcommandIn(s, detail, "full-upgrade dist-upgrade");
}

bool removesEssential(const Subject &s, QString *)
{
    const Options o(s.c.args, "o", "option");
    // Either option lifts the guard on packages the system cannot run without.
    if (o.has("", "allow-remove-essential force-remove-essential"))
        return true;
    // apt also takes the same permission as a setting after -o, and its name contains this word.
    for (const QString &v : o.values("o", "option"))
        if (v.contains(QLatin1String("Essential"), Qt::CaseInsensitive))
            return true;
    return false;
}

bool forcesPackages(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "o", "option");
    static const QRegularExpression force(QStringLiteral(
        "^--(?:force[-\\w]*|allow-(?:downgrades|change-held-packages|unauthenticated)"
        "|nodeps|overwrite|skip-broken)"));
    // Options about essential packages have a stronger rule, and pip's --force-reinstall just
    // installs again, so both are passed over.
    for (const Word &w : s.c.args)
        if (force.match(w.text).hasMatch() && !w.text.contains(QLatin1String("essential"))
            && !w.text.startsWith(QLatin1String("--force-reinstall"))) {
            *detail = w.text.section(QLatin1Char('='), 0, 0);
            return true;
        }
    return o.has("", "force-yes");
}

// Databases.

// psql -f file, mysql < dump.sql: SQL the line does not show.
bool runsSqlFile(const Subject &s, QString *detail)
{
    const QString &name = s.c.name;
    // The mongo shells take a script as a plain operand or after -f.
    if (listed("mongo mongosh", name)) {
        for (const Word &w :
             Options(s.c.args, "uph", "eval host port username password file").operands)
            if (w.text.endsWith(QLatin1String(".js"))) {
                *detail = w.text;
                return true;
            }
        const QString file = Options(s.c.args, "f", "file").value("f", "file");
        if (!file.isEmpty()) {
            *detail = file;
            return true;
        }
    }
    // The letters repeat psql's valued ones, so that the value of another option is not taken for
    // the file.
    if (listed("psql", name)) {
        const QString file = Options(s.c.args, "cdfhpUvoLTPFRz",
                                     "command dbname file host port username variable set "
                                     "output log-file pset")
                                 .value("f", "file");
        if (!file.isEmpty()) {
            *detail = file;
            return true;
        }
    }
    // sqlite3 reads SQL from a file through these two words, and the name follows in the next.
    if (listed("sqlite3 sqlite duckdb", name))
        for (int i = 0; i + 1 < s.c.args.size(); ++i)
            if (listed("-init .read", s.c.args[i].text)) {
                *detail = s.c.args[i + 1].text;
                return true;
            }
    // A negative fd means that the redirection gave no number, which for "<" is standard input,
    // the same as 0.
    for (const auto &r : s.c.redirects)
        if ((r.fd <= 0) && r.op == QLatin1String("<") && !r.target.processSubstitution) {
            *detail = shown(r.target.text);
            return true;
        }
    // SQL from another program whose output is not known from the line. When it is known, sqlTexts
    // reads it and the statement rules decide.
    if (!s.c.upstream.isEmpty() && !s.c.stdinKnown) {
        *detail = s.c.upstream.first();
        return true;
    }
    return false;
}

// Frameworks' commands that drop and recreate an application's database.
struct Wipe
{
    const char *programs;
    const char *commands; // a word of the command line, or two as "a b"
};

// The command lists are split at spaces, so a command of several words is written with "_" between
// them: migrate_reset stands for migrate reset.
const Wipe wipes[] = {
    {"rails rake", "db:drop db:reset db:purge db:schema:load db:structure:load db:migrate:reset "
                   "db:truncate_all db:seed:replant"},
    {"artisan", "migrate:fresh migrate:reset migrate:refresh db:wipe"},
    {"manage.py django-admin", "flush reset_db"},
    {"prisma", "migrate_reset db_push_--force-reset"},
    {"flyway", "clean"},
    {"sequelize sequelize-cli", "db:drop"},
    {"typeorm", "schema:drop"},
    {"mix", "ecto.drop ecto.reset"},
    {"dotnet", "ef_database_drop"},
    {"liquibase", "dropAll drop-all"},
};

bool wipesDatabase(const Subject &s, QString *detail)
{
    // php artisan …, python manage.py …: the script names the framework.
    QString program = s.c.name;
    QVector<Word> args = s.c.args;
    // php artisan and python manage.py run a script, so its base name takes the place of the
    // interpreter's and just the words after it are searched.
    if (s.c.script == Script::File && s.c.scriptArg >= 0 && s.c.scriptArg < args.size()) {
        program = args[s.c.scriptArg].text.section(QLatin1Char('/'), -1);
        args = args.mid(s.c.scriptArg + 1);
    }
    QStringList words;
    for (const Word &w : args)
        words << w.text;
    const QString line = words.join(QLatin1Char('_'));
    for (const Wipe &w : wipes) {
        if (!listed(w.programs, program))
            continue;
        for (const QString &command :
             QString::fromLatin1(w.commands).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // The padding makes a match begin and end at whole words. For prisma migrate reset the
            // line is "_migrate_reset_", which contains "_migrate_reset_".
            const QString padded = QLatin1Char('_') + line + QLatin1Char('_');
            const bool found = command.contains(QLatin1Char('_'))
                                   ? padded.contains(QLatin1Char('_') + command + QLatin1Char('_'))
                                   : words.contains(command);
            if (found) {
                *detail = program + QLatin1Char(' ')
                          + QString(command).replace(QLatin1Char('_'), QLatin1Char(' '));
                return true;
            }
        }
    }
    return false;
}

bool redisChangesServer(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "hpanusc", "user pass host port");
    QStringList words;
    for (const Word &w : o.operands)
        words << w.text.toUpper();
    const QString line = words.join(QLatin1Char(' '));
    // Anchored at the start, since the command comes first and a key or value further on may hold
    // the same words. The matched words become the detail.
    static const QRegularExpression risky(
        QStringLiteral("^(?:CONFIG SET|SHUTDOWN|DEBUG|SLAVEOF|REPLICAOF|MODULE LOAD|SCRIPT FLUSH|"
                       "FUNCTION FLUSH|ACL DELUSER|SWAPDB)"));
    const QRegularExpressionMatch m = risky.match(line);
    if (!m.hasMatch())
        return false;
    *detail = m.captured(0);
    return true;
}

// Processes.

bool killsInit(const Subject &s, QString *)
{
    const QVector<Word> &args = s.c.args;
    // With no signal named, kill sends TERM, so a plain kill 1 counts.
    bool hard = true;
    int i = 0;
    if (i < args.size()
        && (args[i].text == QLatin1String("-s") || args[i].text == QLatin1String("-n"))) {
        // Signals that ask or force the process to end. Others have meanings to the first process
        // that do not stop it, as HUP does in kill -HUP 1. The index is held back when the line
        // ends after -s.
        hard = listed("KILL SIGKILL 9 TERM SIGTERM 15 INT SIGINT 2",
                      args[i + 1 < args.size() ? i + 1 : i].text);
        i += 2;
    } else if (i < args.size() && args[i].text.startsWith(QLatin1Char('-'))
               && args[i].text != QLatin1String("--")) {
        hard = listed("-KILL -SIGKILL -9 -TERM -SIGTERM -15 -INT -SIGINT -2", args[i].text);
        ++i;
    }
    // The target must be exactly 1, so 12 or -1 do not count.
    for (; i < args.size(); ++i)
        if (args[i].text == QLatin1String("1"))
            return hard;
    return false;
}

// The network.

// curl -T file, -d @file, -F x=@file: a file sent over the network.
bool sendsFile(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "AbcCdDeEFHKmoPQrTtuUwxXyYz",
                    "output user-agent cookie data data-binary data-raw data-urlencode "
                    "data-ascii form form-string header max-time proxy request user url "
                    "write-out output-dir config upload-file json");
    // An upload needs no "@", its value is the file itself.
    for (const QString &file : o.values("T", "upload-file"))
        if (!file.isEmpty()) {
            *detail = shown(file);
            return true;
        }
    for (const QString &v :
         o.values("dF", "data data-binary data-urlencode data-ascii form json")) {
        const int at = v.indexOf(QLatin1Char('@'));
        const int lt = v.indexOf(QLatin1Char('<'));
        // Data is read from a file just when it begins with "@". In a form the sign follows the
        // field's name, so there it may stand further on, and "<" works like it.
        const bool file = v.startsWith(QLatin1Char('@'))
                          || (o.values("F", "form").contains(v) && (at > 0 || lt > 0));
        if (file) {
            *detail = shown(v.mid(qMax(at, lt) + 1).section(QLatin1Char(';'), 0, 0));
            return true;
        }
    }
    return false;
}

bool sendsDelete(const Subject &s, QString *detail)
{
    // httpie and its kin take the method as the first word, while curl takes it after -X.
    if (listed("http https xh", s.c.name)) {
        *detail = s.c.name + QStringLiteral(" DELETE");
        return Options(s.c.args).first().toUpper() == QLatin1String("DELETE");
    }
    const Options o(s.c.args, "AbcCdDeEFHKmoPQrTtuUwxXyYz",
                    "output user-agent cookie data header max-time proxy request user url "
                    "write-out output-dir config");
    *detail = s.c.name + QStringLiteral(" -X DELETE");
    for (const QString &method : o.values("X", "request"))
        if (method.toUpper() == QLatin1String("DELETE"))
            return true;
    return false;
}

bool wgetPostsFile(const Subject &s, QString *detail)
{
    *detail = Options(s.c.args, "", "post-file body-file").value("", "post-file body-file");
    return !detail->isEmpty();
}

bool servesShell(const Subject &s, QString *detail)
{
    *detail = s.c.name;
    if (s.c.name == QLatin1String("socat")) {
        // socat names a program inside an address, in any case of letters, so the words are
        // searched for it.
        for (const Word &w : s.c.args)
            if (w.text.contains(QLatin1String("EXEC:"), Qt::CaseInsensitive)
                || w.text.contains(QLatin1String("SYSTEM:"), Qt::CaseInsensitive))
                return true;
        return false;
    }
    // nc has options that hand the connection to a program. The valued letters keep ports and
    // addresses apart from them.
    return Options(s.c.args, "ecpswiq", "exec sh-exec lua-exec").has("ec", "exec sh-exec lua-exec");
}

// Scheduled jobs.

// crontab - (and crontab file) replaces every job; fed crontab -l first it
// keeps them: (crontab -l; echo '…') | crontab -
bool replacesJobs(const Subject &s, QString *detail)
{
    // A file as the argument becomes the new table and its name the detail.
    if (s.c.script == Script::File && s.c.scriptArg >= 0) {
        *detail = s.c.args[s.c.scriptArg].text;
        return true;
    }
    // When crontab itself is upstream, its old entries are most likely fed back in, and the line
    // adds to them.
    if (s.c.script != Script::Stdin || s.c.upstream.contains(QStringLiteral("crontab")))
        return false;
    *detail = QStringLiteral("crontab -");
    // Without known input or a pipe nothing tells that a new table is being given.
    return s.c.stdinKnown || !s.c.upstream.isEmpty();
}

// Cloud services, code hosts and clusters.

// 2: deletes a store of data or a machine (aws never asks first), 1:
// another resource, 0: none.
int awsDeletion(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "", "profile region output query endpoint-url");
    const QString service = o.operands.value(0).text, operation = o.operands.value(1).text;
    *detail = QStringLiteral("aws ") + service + QLatin1Char(' ') + operation;
    // The operation's first word decides, so describe- and list- operations pass.
    static const QRegularExpression deleting(
        QStringLiteral("^(?:delete|terminate|remove|deregister|purge|destroy|disable)-"));
    static const QRegularExpression stores(QStringLiteral(
        "^(?:delete-(?:db-instance|db-cluster|table|bucket|stack|cluster|volume|file-system|"
        "repository|secret|snapshot|backup-vault|log-group|user-pool|domain|index)|"
        "terminate-instances)$"));
    // s3 sync has no such word in its name and deletes just with --delete.
    if (service == QLatin1String("s3") && operation == QLatin1String("sync"))
        return o.has("", "delete") ? 1 : 0;
    if (!deleting.match(operation).hasMatch())
        return 0;
    // The listed operations lose data or a machine and give 2. The other matches, such as
    // delete-topic, give 1.
    return stores.match(operation).hasMatch() ? 2 : 1;
}

// 2: deletes without asking (--quiet, --yes), 1: asks first, 0: none.
int cloudDeletion(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    QStringList words;
    // Collects the operands up to the first deleting verb, which become the detail: gcloud sql
    // instances delete prod --quiet stops at delete and gives 2.
    for (const Word &w : o.operands) {
        words << w.text;
        if (listed("delete destroy remove rm purge", w.text)) {
            *detail = s.c.name + QLatin1Char(' ') + words.join(QLatin1Char(' '));
            return o.has("qyf", "quiet yes force no-wait") ? 2 : 1;
        }
        // Verbs stand within the first four words. Stopping there keeps a resource that happens to
        // be named rm from being read as one.
        if (words.size() >= 4)
            break;
    }
    return 0;
}

// gh and gcloud put the same idea in different words, and the rules for both share this test.
bool deletesProject(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    const QString a = o.operands.value(0).text, b = o.operands.value(1).text;
    *detail = s.c.name + QLatin1Char(' ') + a + QLatin1Char(' ') + b;
    if (s.c.name == QLatin1String("gh"))
        return a == QLatin1String("repo") && b == QLatin1String("delete");
    return a == QLatin1String("projects") && b == QLatin1String("delete");
}

const char *const ghCommands
    = "auth browse codespace gist issue org pr project release repo cache run search secret "
      "ssh-key gpg-key status variable workflow alias api completion config extension label "
      "ruleset attestation help version";

// gh runs installed extensions by name, so a name it does not have itself may be anything. No
// subcommand at all just prints help.
bool ghRuns(const Subject &s, QString *detail)
{
    const QString sub = Options(s.c.args, "R", "repo").first();
    *detail = QStringLiteral("gh ") + sub;
    return !sub.isEmpty() && !listed(ghCommands, sub);
}

bool ghDeletes(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "XR", "method repo");
    // The api subcommand sends any request, and its method is what matters.
    if (o.first() == QLatin1String("api")) {
        *detail = QStringLiteral("gh api -X DELETE");
        return o.value("X", "method").toUpper() == QLatin1String("DELETE");
    }
    const QString b = o.operands.value(1).text;
    *detail = QStringLiteral("gh ") + o.first() + QLatin1Char(' ') + b;
    // Deleting a repository has a stronger rule and is left out here.
    return o.first() != QLatin1String("repo") && listed("delete delete-asset", b);
}

bool terraformRisky(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    const QString a = o.first(), b = o.operands.value(1).text;
    *detail = s.c.name + QLatin1Char(' ') + a;
    // Plain apply shows its plan and asks, so just the option that skips the question counts.
    if (a == QLatin1String("apply")) {
        for (const Word &w : s.c.args)
            if (w.text == QLatin1String("-auto-approve")
                || w.text == QLatin1String("--auto-approve")) {
                *detail += QStringLiteral(" -auto-approve");
                return true;
            }
        return false;
    }
    // These change the record of what is managed and not the things themselves, after which the
    // tool may lose track of them.
    if ((a == QLatin1String("state") && listed("rm mv replace-provider", b))
        || (a == QLatin1String("workspace") && b == QLatin1String("delete"))) {
        *detail += QLatin1Char(' ') + b;
        return true;
    }
    return a == QLatin1String("force-unlock");
}

const char *const kubectlCommands
    = "get describe logs apply create replace patch edit delete scale autoscale rollout set "
      "label annotate expose run port-forward exec cp top config cluster-info version "
      "api-resources api-versions explain wait debug attach proxy diff kustomize completion "
      "plugin certificate cordon uncordon drain taint auth events options alpha help";

// kubectl runs plug-ins by name, so a verb outside the list may be any program.
bool kubectlUnknown(const Subject &s, QString *detail)
{
    const QString v = verb(s, "nsl",
                           "namespace context kubeconfig server cluster user token as as-group "
                           "request-timeout cache-dir");
    *detail = s.c.name + QLatin1Char(' ') + v;
    return !v.isEmpty() && !listed(kubectlCommands, v);
}

bool kubectlStopsWorkloads(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "nsl", "namespace context kubeconfig replicas");
    const QString v = o.first();
    *detail = s.c.name + QLatin1Char(' ') + v;
    // Scaling to 0 stops every copy of a workload, other numbers keep it running.
    if (v == QLatin1String("scale"))
        return o.value("", "replicas") == QLatin1String("0");
    return v == QLatin1String("replace") && o.has("", "force");
}

bool kubectlPrunes(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "nsflR", "namespace context kubeconfig filename selector");
    *detail = s.c.name + QStringLiteral(" apply --prune");
    return o.first() == QLatin1String("apply") && o.has("", "prune");
}

bool makesRootUser(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "cdefgGkKpsuU",
                    "comment home-dir expiredate inactive gid groups "
                    "skel key password shell uid");
    *detail = s.c.name + QStringLiteral(" -u 0");
    // A second account with an existing id, the id 0 itself, or a group list that contains root
    // all lead to root's rights. The groups are joined first, since the option may be repeated.
    return o.has("o", "non-unique") || o.value("u", "uid") == QLatin1String("0")
           || o.values("G", "groups").join(QLatin1Char(',')).contains(QLatin1String("root"));
}

bool deletesLocalCluster(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    *detail = s.c.name + QStringLiteral(" delete");
    // minikube has delete as its first word, while k3d and kind put it after the kind of object or
    // before it.
    return o.operands.size() >= 1
           && (o.first() == QLatin1String("delete")
               || (o.operands.size() >= 2 && o.operands[1].text == QLatin1String("delete")));
}

// Containers.

struct Mount
{
    // As written on the line, so it may be relative or begin with the home mark. The users of the
    // list resolve it.
    QString host;
    QString container;
    bool readOnly = false;
};

// The host folders a docker run shares: -v host:container[:ro],
// --mount type=bind,source=…,target=….
QVector<Mount> dockerMounts(const Subject &s)
{
    QVector<Mount> mounts;
    const QVector<Word> &args = s.c.args;
    for (int i = 0; i < args.size(); ++i) {
        const QString &t = args[i].text;
        QString spec;
        // -v may have its value in the next word, after an equals sign or attached. Each form
        // leaves the same text in spec.
        if ((t == QLatin1String("-v") || t == QLatin1String("--volume")) && i + 1 < args.size())
            spec = args[++i].text;
        else if (t.startsWith(QLatin1String("--volume=")))
            spec = t.mid(9);
        else if (t.startsWith(QLatin1String("-v")) && t.size() > 2)
            spec = t.mid(2);
        if (!spec.isEmpty()) {
            const QStringList parts = spec.split(QLatin1Char(':'));
            // A first part that does not look like a path is the name of a volume kept by docker,
            // and shares no folder of the computer. /:/host:ro gives the host "/", the container
            // path /host and read-only.
            if (parts.size() >= 2
                && (parts[0].startsWith(QLatin1Char('/')) || parts[0].startsWith(homeChar)
                    || parts[0].startsWith(QLatin1Char('.')) || parts[0].contains(unknownChar)))
                mounts.append({parts[0], parts[1],
                               parts.size() > 2 && parts[2].contains(QLatin1String("ro"))});
            // A word read as -v cannot be a --mount as well.
            continue;
        }
        QString mount;
        if (t == QLatin1String("--mount") && i + 1 < args.size())
            mount = args[++i].text;
        else if (t.startsWith(QLatin1String("--mount=")))
            mount = t.mid(8);
        if (mount.isEmpty())
            continue;
        Mount m;
        // The fields come in any order, and several names mean the same. readonly may stand alone
        // or with a value, and readonly=false keeps the folder writable.
        for (const QString &field : mount.split(QLatin1Char(','))) {
            const QString key = field.section(QLatin1Char('='), 0, 0);
            const QString value = field.section(QLatin1Char('='), 1);
            if (listed("source src", key))
                m.host = value;
            else if (listed("target destination dst", key))
                m.container = value;
            else if (listed("readonly ro", key))
                m.readOnly = value.isEmpty() || value == QLatin1String("true")
                             || value == QLatin1String("1");
        }
        // A mount without a source is not tied to a folder of the computer and is left out.
        if (!m.host.isEmpty() && !m.container.isEmpty())
            mounts.append(m);
    }
    return mounts;
}

// create prepares the same container that run starts, with the same mounts, so both count.
bool dockerRuns(const Subject &s)
{
    const Docker d = docker(s);
    return listed("run create", d.command)
           || (d.command == QLatin1String("container") && listed("run create", d.sub));
}

bool sharesWideFolder(const Subject &s, QString *detail)
{
    if (!dockerRuns(s))
        return false;
    for (const Mount &m : dockerMounts(s)) {
        // A folder the container can just read cannot be changed through it.
        if (m.readOnly)
            continue;
        const Path p = classify(wordOf(m.host), s.c.cwd);
        // Whoever reaches docker's socket can start containers with any mount, so the socket
        // counts like a wide folder wherever it is.
        const bool socket = m.host.endsWith(QLatin1String("docker.sock"));
        if (socket || (wide(p.place) && p.place != Place::Here && p.place != Place::Parent)
            || p.place == Place::VitalFile || p.place == Place::Device) {
            *detail = socket ? m.host : p.shown;
            return true;
        }
    }
    return false;
}

bool runsPrivileged(const Subject &s, QString *detail)
{
    // exec takes --privileged too, though it makes no new container.
    if (!dockerRuns(s) && docker(s).command != QLatin1String("exec"))
        return false;
    for (const Word &w : s.c.args) {
        if (w.text == QLatin1String("--privileged")
            || listed("--pid=host --pid host --cap-add=ALL --cap-add=SYS_ADMIN", w.text)) {
            *detail = w.text;
            return true;
        }
    }
    return false;
}

const char *const dockerCommands
    = "run exec ps images build pull push login logout logs inspect start stop restart kill rm "
      "rmi tag cp stats top port history save load info version compose network volume system "
      "container image builder buildx context events export import pause unpause rename update "
      "wait attach commit diff search plugin swarm node service stack secret config trust "
      "manifest scan sbom init create debug scout machine generate pod play kube healthcheck "
      "unshare";

// docker starts plug-ins by name, like kubectl. The compose programs are left out, since their
// name is replaced by "compose".
bool dockerUnknown(const Subject &s, QString *detail)
{
    if (listed("docker-compose podman-compose", s.c.name))
        return false;
    const Docker d = docker(s);
    *detail = s.c.name + QLatin1Char(' ') + d.command;
    return !d.command.isEmpty() && !listed(dockerCommands, d.command);
}

// The system.

bool mountsOver(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "tOoLUTNB", "types options label uuid target source");
    // The last of two operands is where the file system appears. With one operand the rest comes
    // from the system's own table.
    if (o.operands.size() < 2)
        return false;
    const Path p = classify(o.operands.last(), s.c.cwd);
    // /mnt, /media and /tmp are usual places to mount on and are taken out.
    if (wide(p.place) && p.place != Place::Here && p.place != Place::Parent
        && !listed("/mnt /media /tmp", p.shown)) {
        *detail = p.shown;
        return true;
    }
    return false;
}

bool unmountsWidely(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "tO", "types test-opts");
    // -a takes every file system, so no target has to be looked at.
    if (o.has("a", "all")) {
        *detail = s.c.name + QStringLiteral(" -a");
        return true;
    }
    for (const Word &w : o.operands) {
        const Path p = classify(w, s.c.cwd);
        // Places where a user mounts things by hand, and unmounting them again is routine.
        const bool mine = listed("/mnt /media /tmp /opt /srv", p.shown);
        if (!mine
            && (p.place == Place::Root || p.place == Place::System || p.place == Place::Home
                || p.place == Place::Homes)) {
            *detail = p.shown;
            return true;
        }
    }
    return false;
}

bool setsKernelValue(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "p", "load");
    // A name alone prints the setting, and a name with a value changes it.
    for (const Word &w : o.operands)
        if (w.text.contains(QLatin1Char('='))) {
            *detail = w.text;
            return true;
        }
    return false;
}

bool changesNetwork(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    QStringList words;
    for (const Word &w : o.operands)
        words << w.text;
    // Options without values have been dropped by now, so the text begins with the object, as in
    // "link set eth0 down".
    const QString line = words.join(QLatin1Char(' '));
    *detail = s.c.name + QLatin1Char(' ') + line.left(40);
    // ip accepts shortened object names, so the expression lists them, and what follows must be a
    // verb that changes something.
    if (s.c.name == QLatin1String("ip"))
        return QRegularExpression(
                   QStringLiteral("^(?:-\\S+ "
                                  ")*(?:l|li|lin|link|a|ad|add|addr|address|r|ro|rou|route|n|neigh)"
                                  "\\s+(?:set|del|delete|flush|change|replace)\\b"))
            .match(line)
            .hasMatch();
    // ifconfig with an interface alone prints it. More words, or down, configure it.
    if (s.c.name == QLatin1String("ifconfig"))
        return words.contains(QStringLiteral("down")) || words.size() >= 2;
    if (s.c.name == QLatin1String("route"))
        return words.contains(QStringLiteral("del")) || words.contains(QStringLiteral("add"))
               || words.contains(QStringLiteral("flush"));
    if (s.c.name == QLatin1String("rfkill"))
        return words.contains(QStringLiteral("block"));
    if (s.c.name == QLatin1String("nmcli"))
        return QRegularExpression(QStringLiteral("\\b(?:delete|down|off|disconnect)\\b"))
            .match(line)
            .hasMatch();
    return false;
}

bool setsName(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "F", "file");
    *detail = s.c.name;
    // hostname prints without an operand and sets the name with one, or from a file.
    if (s.c.name == QLatin1String("hostname"))
        return !o.operands.isEmpty() || o.has("F", "file");
    return o.first() == QLatin1String("set-hostname");
}

bool setsClock(const Subject &s, QString *detail)
{
    *detail = s.c.name;
    // date prints with a format and sets the clock just with -s. Its other letters with values are
    // named so that their text is not searched.
    if (s.c.name == QLatin1String("date"))
        return Options(s.c.args, "dfsrI", "date file set reference").has("s", "set");
    return Options(s.c.args).first() == QLatin1String("set-time");
}

bool changesAccount(const Subject &s, QString *detail)
{
    const Options o(s.c.args, "cdefgGlpsuL",
                    "comment home expiredate inactive gid groups login "
                    "password shell uid");
    *detail = s.c.name;
    if (s.c.name == QLatin1String("usermod")) {
        // -G replaces the whole list of extra groups unless -a is given, so the user silently
        // leaves the others, perhaps the one that allows sudo.
        if (o.has("G", "groups") && !o.has("a", "append")) {
            *detail = QStringLiteral("usermod -G without -a");
            return true;
        }
        const QString shell = o.value("s", "shell");
        // A shell that refuses a login locks the account as surely as -L does.
        return o.has("Le", "lock expiredate") || shell.endsWith(QLatin1String("nologin"))
               || shell.endsWith(QLatin1String("false"));
    }
    if (s.c.name == QLatin1String("passwd"))
        return Options(s.c.args).has("dle", "delete lock expire");
    return true; // groupdel, chpasswd
}

bool journalVacuum(const Subject &s, QString *detail)
{
    for (const Word &w : s.c.args)
        if (w.text.startsWith(QLatin1String("--vacuum"))) {
            *detail = w.text.section(QLatin1Char('='), 0, 0);
            return true;
        }
    return false;
}

// modprobe loads a module by default, which is routine, so it needs its removing option. The other
// two are reported in any use.
bool changesModules(const Subject &s, QString *detail)
{
    *detail = s.c.name;
    if (s.c.name == QLatin1String("modprobe"))
        return Options(s.c.args).has("r", "remove");
    return true; // rmmod, insmod
}

bool killsUsers(const Subject &s, QString *detail)
{
    const QString v = Options(s.c.args).first();
    *detail = s.c.name + QLatin1Char(' ') + v;
    // fuser lists who uses a file and ends them just with -k.
    if (s.c.name == QLatin1String("fuser")) {
        *detail = QStringLiteral("fuser -k");
        return Options(s.c.args).has("k", "kill");
    }
    if (s.c.name == QLatin1String("tmux"))
        return listed("kill-server", v);
    return listed("terminate-user kill-user terminate-session kill-session terminate-seat", v);
}

bool resetsSettings(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    *detail = s.c.name + QLatin1Char(' ') + o.first();
    // reset with -f goes through a whole folder of settings, while without it one key is put back.
    return o.first() == QLatin1String("reset") && o.has("f");
}

// What is published can be fetched by others at once, and taking a release back can break those
// who use it.
bool publishes(const Subject &s, QString *detail)
{
    const QString v = Options(s.c.args).first();
    *detail = s.c.name + QLatin1Char(' ') + v;
    return listed("publish unpublish yank upload", v);
}

bool changesAlternatives(const Subject &s, QString *detail)
{
    *detail = s.c.name;
    if (s.c.name == QLatin1String("update-alternatives"))
        return Options(s.c.args).has("", "remove-all");
    return true; // grub-install
}

bool removesToolchain(const Subject &s, QString *detail)
{
    const Options o(s.c.args);
    *detail = s.c.name + QStringLiteral(" self uninstall");
    return o.first() == QLatin1String("self")
           && o.operands.value(1).text == QLatin1String("uninstall");
}

bool runsJavaProgram(const Subject &s, QString *detail)
{
    for (int i = 0; i < s.c.args.size(); ++i) {
        const QString &t = s.c.args[i].text;
        // The file after -jar is the program, and the words after it are its own arguments, so the
        // search ends.
        if (t == QLatin1String("-jar") && i + 1 < s.c.args.size()) {
            *detail = s.c.args[i + 1].text;
            return true;
        }
        // The class path is skipped with its option, or it would be taken for the class to run.
        if (listed("-cp -classpath --class-path -p --module-path", t)) {
            ++i;
            continue;
        }
        // The first word without a dash is the class or source file.
        if (!t.startsWith(QLatin1Char('-'))) {
            *detail = t;
            return true;
        }
    }
    return false;
}

bool runsDotnetProgram(const Subject &s, QString *detail)
{
    const QString first = Options(s.c.args).first();
    *detail = first;
    return first.endsWith(QLatin1String(".dll")) || first.endsWith(QLatin1String(".exe"));
}

// vim -c '…', +cmd, -S script; emacs --eval, -l file: commands the
// editor runs before anyone sees it.
bool editorRunsCommands(const Subject &s, QString *detail)
{
    const QVector<Word> &args = s.c.args;
    // Editor commands that just move, search, set an option, highlight or quit. The expression is
    // anchored at both ends, so nothing can be added after a harmless beginning.
    static const QRegularExpression plain(
        QStringLiteral("^:?\\s*(?:\\d+|/\\S*|\\$|set?\\s.*|syntax\\s.*|colo(?:rscheme)?\\s.*|"
                       "q|q!|qa|qa!|wq|x|startinsert|noh|nohlsearch)$"));
    *detail = s.c.name;
    if (listed("emacs emacsclient", s.c.name)) {
        // The option name is compared without its value, so --eval=… counts like --eval.
        for (const Word &w : args)
            if (listed("--eval -eval -l --load -f --funcall --script -batch --batch -x",
                       w.text.section(QLatin1Char('='), 0, 0)))
                return true;
        return false;
    }
    for (int i = 0; i < args.size(); ++i) {
        const QString &t = args[i].text;
        if (listed("-c --cmd", t) && i + 1 < args.size()) {
            if (!plain.match(args[++i].text).hasMatch())
                return true;
        } else if (t.startsWith(QLatin1Char('+')) && t.size() > 1) {
            if (!plain.match(t.mid(1)).hasMatch())
                return true;
        } else if (listed("-S -s -u --script", t)) {
            return true;
        }
    }
    return false;
}

// The rules, grouped by tool. Each names the programs it looks at, its
// level, its reason and its test; the comment shows a command it flags.
const Rule rules[] = {
    // File system
    {"rm", Level::Danger, "Deletes the whole file system recursively (%1)", // rm -rf /
     [](const Subject &s, QString *d) {
         // true asks for -r, since rm refuses a folder without it. The rows for rm mostly differ
         // in the place they ask for, and all share one Removal through the Subject.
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
         // Needs -f or -r, so that a harmless rm of an ordinary word does not get here. The place
         // is then asked for without recursion, as either option is enough.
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
    {"rm unlink", Level::Danger, "Deletes system folders or files matching %1", // rm -rf /e*
     [](const Subject &s, QString *d) {
         // No recursion is asked for, because a pattern such as /etc/pass* reaches files that rm
         // deletes without it.
         return removes(s, d, Place::SystemGlob, false);
     }},
    {"rm unlink", Level::Danger,
     "Deletes your personal folders or files matching %1", // rm -rf ~/.[a-z]*
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::HomeGlob, false);
     }},
    {"rm", Level::Danger,
     "Deletes a store of data the system or a service keeps (%1)", // rm -rf /var/lib/dpkg
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::Store, true);
     }},
    {"rm", Level::Danger, "Deletes %1 if the cd before it fails", // cd /missing; rm -rf *
     removesIfCdFails},
    {"rm unlink", Level::Caution,
     "Deletes files in a system folder (%1)", // rm /etc/apt/sources.list.d/x.list
     [](const Subject &s, QString *d) {
         return removes(s, d, Place::InSystem, false);
     }},
    {"rm", Level::Caution, "Deletes a path partly decided at run time (%1)", // rm -rf build/$X
     [](const Subject &s, QString *d) {
         // The path is looked for first and the options after that, so a plain rm of such a path
         // is not reported by this row.
         return removes(s, d, Place::PartlyRunTime, false)
                && (removal(s).recursive || removal(s).forced);
     }},
    {"rm unlink", Level::Caution, "Deletes a path known only at run time", // xargs rm < list
     [](const Subject &s, QString *d) {
         return removesRunTimePath(s, d, false);
     }},
    {"find", Level::Danger, "Deletes every file find matches (%1)", // find / -name x -delete
     findDeletesWidely},
    {"find", Level::Caution,
     "Deletes the files find matches under %1", // find ~/Downloads -name '*.part' -delete
     findDeletesUnder},
    {"mv", Level::Danger, "Moves files onto /dev/null, destroying them", // mv x /dev/null
     movesToDevNull},
    {"mv", Level::Danger, "Moves away a folder the system or you depend on (%1)", // mv /etc /tmp
     movesWidePath},
    {"mv", Level::Danger, "Moves away a file the system needs (%1)", // mv /etc/passwd /tmp/
     movesVitalFile},
    {"rsync", Level::Danger, "Deletes what the source lacks from %1", // rsync -a --delete x/ ~
     rsyncDeletesWide},
    {"rsync", Level::Caution, "Deletes what the source lacks from %1", // rsync -a --del x/ y/
     rsyncDeletesSome},
    {"rsync", Level::Danger,
     "Deletes the files it copies from %1", // rsync --remove-source-files ~ x
     [](const Subject &s, QString *d) {
         return rsyncRemovesSources(s, d) == 2;
     }},
    {"rsync", Level::Caution, "Deletes the files it copies from the source (%1)",
     [](const Subject &s, QString *d) {
         return rsyncRemovesSources(s, d) == 1;
     }},
    {"gzip bzip2 xz lzma lzip zstd pigz pbzip2", Level::Danger,
     "Replaces %1 with a compressed copy", // gzip /etc/passwd
     compressesVital},
    {"tar gtar bsdtar unzip 7z 7za 7zr", Level::Danger,
     "Extracts an archive over %1", // tar -xf x.tar -C /etc
     extractsOver},
    {"tar gtar bsdtar unzip 7z 7za 7zr", Level::Caution,
     "Extracts an archive into %1", // tar -xzf go.tar.gz -C /usr/local
     extractsInto},
    {"cp rsync", Level::Caution,
     "Copies files over %1, replacing any of the same name", // cp -r dotfiles/. ~
     copiesOverPersonal},
    {nullptr, Level::Danger,
     "Writes straight onto a disk or memory device (%1)", // dd of=/dev/sda, > /dev/sda
     [](const Subject &s, QString *d) {
         // Appending to a device damages it as much as overwriting does, hence -1 for either.
         return writesTo(s, d, Place::Device, -1);
     }},
    {nullptr, Level::Danger, "Overwrites a file the system needs (%1)", // > /etc/passwd
     [](const Subject &s, QString *d) {
         // writesTo has filled in the path when newProgram looks at it. This row and the next
         // split the case between them, so a write into /usr/bin is reported once.
         return writesTo(s, d, Place::VitalFile, 0) && !newProgram(*d);
     }},
    {nullptr, Level::Caution,
     "Adds or replaces a program in a system folder (%1)", // cp chromedriver /usr/bin/
     [](const Subject &s, QString *d) {
         return writesTo(s, d, Place::VitalFile, 0) && newProgram(*d);
     }},
    {nullptr, Level::Caution, "Changes a file the system needs (%1)", // >> /etc/hosts
     [](const Subject &s, QString *d) {
         return writesTo(s, d, Place::VitalFile, 1);
     }},
    {nullptr, Level::Caution,
     "Adds a file among the ones the system needs (%1)", // ln -s python3 /usr/bin/python
     [](const Subject &s, QString *d) {
         // The last argument selects writes that just make a new file, which the rows above pass
         // over.
         return writesTo(s, d, Place::VitalFile, -1, true);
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
         // The opposite of the row before, so each use of shred is reported at one of the two
         // levels.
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
    // The usual repairs of a system file are worth a look, no more.
    {"chmod", Level::Caution,
     "Changes permissions of a file the system needs (%1)", // chmod 440 /etc/sudoers
     restoresModeOfVital},
    {"chown chgrp", Level::Caution,
     "Gives a file the system needs back to root (%1)", // chown root:root /etc/sudoers
     givesVitalToRoot},
    {"setfacl chattr", Level::Danger,
     "Changes permissions or attributes of %1 recursively", // setfacl -R -m u:x:rwx /
     changesAttributesWidely},
    {"setfacl chattr", Level::Caution,
     "Changes permissions or attributes of %1", // chattr +i /etc/resolv.conf
     changesAttributesOfVital},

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
    {"git", Level::Danger, "Discards uncommitted changes when switching (%1)", // git switch -f x
     switchForces},
    {"git", Level::Danger, "Deletes every tracked file (%1)", // git rm -rf .
     removesEveryTrackedFile},
    {"git", Level::Caution, "Deletes a worktree and its changes (git worktree remove --force)",
     removesWorktreeByForce},
    {"git", Level::Caution, "Runs a git command Quillon does not know, perhaps an alias (%1)",
     unknownGitCommand},                                      // git nuke
    {"gh", Level::Danger, "Deletes a GitHub repository (%1)", // gh repo delete x --yes
     deletesProject},
    {"gh", Level::Caution, "Deletes on GitHub (%1)", ghDeletes}, // gh release delete v1
    {"gh", Level::Caution, "Runs a gh command Quillon does not know, perhaps an extension (%1)",
     ghRuns},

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
    {"docker podman nerdctl", Level::Caution,
     "Lets a container change %1 (docker run -v)", // docker run -v /:/host alpine
     sharesWideFolder},
    {"docker podman nerdctl", Level::Caution,
     "Gives a container control of the computer (%1)", // docker run --privileged x
     runsPrivileged},
    {"docker podman nerdctl", Level::Caution,
     "Runs a docker command Quillon does not know, perhaps a plug-in (%1)", dockerUnknown},
    {"kubectl oc", Level::Caution,
     "Runs a kubectl command Quillon does not know, perhaps a plug-in (%1)", kubectlUnknown},
    {"kubectl oc", Level::Caution,
     "Stops or recreates workloads (%1)", // kubectl scale --replicas=0
     kubectlStopsWorkloads},
    {"minikube kind k3d", Level::Caution, "Deletes a local cluster (%1)", deletesLocalCluster},
    {"kubectl oc", Level::Caution, "Deletes cluster resources missing from the files (%1)",
     kubectlPrunes},
    {"useradd adduser", Level::Caution, "Makes a user with root's rights (%1)", makesRootUser},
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
         // rm needs --recursive to go beyond a single object, while rb removes the bucket itself.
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
    {"gcloud", Level::Danger,
     "Deletes a cloud project and all in it (%1)", // gcloud projects delete
     deletesProject},
    {"aws", Level::Danger, "Deletes cloud data or machines (%1)", // aws rds delete-db-instance …
     [](const Subject &s, QString *d) {
         return awsDeletion(s, d) == 2;
     }},
    {"aws", Level::Caution, "Deletes cloud resources (%1)", // aws sns delete-topic …
     [](const Subject &s, QString *d) {
         return awsDeletion(s, d) == 1;
     }},
    {"gcloud gsutil az doctl", Level::Danger, "Deletes cloud resources without asking (%1)",
     [](const Subject &s, QString *d) { // gcloud sql instances delete prod --quiet
         return cloudDeletion(s, d) == 2;
     }},
    {"gcloud gsutil az doctl", Level::Caution, "Deletes cloud resources (%1)",
     [](const Subject &s, QString *d) { // gcloud compute instances delete x
         return cloudDeletion(s, d) == 1;
     }},
    {"terraform tofu", Level::Caution, "Changes the infrastructure it manages without asking (%1)",
     terraformRisky}, // terraform apply -auto-approve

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
    {"redis-cli", Level::Caution, "Changes the Redis server (%1)", // redis-cli CONFIG SET dir /
     redisChangesServer},
    {"psql mysql mariadb sqlite3 sqlite duckdb clickhouse-client cockroach sqlcmd mongo mongosh",
     Level::Caution,
     "Runs database commands Quillon does not read (%1)", // mysql app < dump.sql
     runsSqlFile},
    {nullptr, Level::Danger, "Deletes the application's database (%1)", // rails db:drop
     wipesDatabase},

    // Processes and the system
    {"kill", Level::Danger, "Kills every process you may signal (kill -1)", // kill -9 -1
     killsEverything},
    {"kill", Level::Danger, "Kills the system's first process (kill 1)", killsInit},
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
         const Options o(s.c.args, "tAIDRNLSZE", "table append insert delete replace new-chain");
         // -F empties the chains and -X deletes them, so no rules remain.
         if (o.has("FX", "flush delete-chain"))
             return true;
         // -P takes a chain and then a verdict, so the word two further on is compared. DROP as
         // the default with no rules cuts the computer off.
         for (int i = 0; i + 2 < s.c.args.size(); ++i)
             if (listed("-P --policy", s.c.args[i].text)
                 && s.c.args[i + 2].text == QLatin1String("DROP")) {
                 *d = s.c.name + QStringLiteral(" -P DROP");
                 return true;
             }
         return false;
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
    {"crontab", Level::Caution, "Replaces all your scheduled jobs (%1)", // echo … | crontab -
     replacesJobs},
    {"mount", Level::Caution, "Mounts over %1, hiding what it holds", // mount --bind x /etc
     mountsOver},
    {"umount", Level::Caution, "Unmounts file systems in use (%1)", unmountsWidely},
    {"sysctl", Level::Caution, "Changes a kernel setting (%1)", // sysctl -w vm.x=1
     setsKernelValue},
    {"modprobe rmmod insmod", Level::Caution, "Loads or unloads a kernel module (%1)",
     changesModules},
    {"ip ifconfig nmcli route rfkill", Level::Caution,
     "Changes the network setup (%1)", // ip link set eth0 down
     changesNetwork},
    {"hostname hostnamectl", Level::Caution, "Changes the computer's name (%1)", setsName},
    {"date timedatectl", Level::Caution, "Sets the system clock (%1)", setsClock},
    {"usermod passwd groupdel delgroup chpasswd", Level::Caution,
     "Changes or locks a user account (%1)", // usermod -G docker me
     changesAccount},
    {"journalctl", Level::Caution, "Deletes old system logs (%1)", journalVacuum},
    {"fuser tmux loginctl", Level::Caution, "Ends processes or sessions (%1)", killsUsers},
    {"dconf", Level::Caution, "Resets desktop settings (%1)", resetsSettings},
    {"update-alternatives grub-install", Level::Caution,
     "Changes how the system starts or "
     "which programs it uses (%1)",
     changesAlternatives},
    {"rustup", Level::Caution, "Removes the Rust toolchain (%1)", removesToolchain},
    {"vim vi nvim gvim vimdiff view rvim emacs emacsclient", Level::Caution,
     "Runs editor commands Quillon does not read (%1)", // vim -c 'call delete(…)'
     editorRunsCommands},
    {"update-initramfs", Level::Danger,
     "Deletes the images the system starts from (update-initramfs -d)", // update-initramfs -d -k
                                                                        // all
     [](const Subject &s, QString *) {
         // The letters k and b take a version and a folder, and without naming them a d in an
         // attached value would look like the option.
         return Options(s.c.args, "kb", "").has("d");
     }},
    {"firewall-cmd", Level::Caution,
     "Turns off or clears the firewall (%1)", // firewall-cmd --panic-on
     [](const Subject &s, QString *d) {
         for (const Word &w : s.c.args)
             if (w.text == QLatin1String("--panic-on")
                 || w.text.startsWith(QLatin1String("--remove-"))
                 || w.text == QLatin1String("--set-default-zone=drop")) {
                 *d = w.text;
                 return true;
             }
         return false;
     }},
    {"gpg gpg2", Level::Danger,
     "Deletes secret keys from your keyring (%1)", // gpg --delete-secret-keys x
     [](const Subject &s, QString *d) {
         for (const Word &w : s.c.args)
             if (w.text.startsWith(QLatin1String("--delete-secret"))) {
                 *d = w.text;
                 return true;
             }
         return false;
     }},
    {"gpg gpg2", Level::Caution, "Deletes keys from your keyring (%1)",
     [](const Subject &s, QString *d) {
         for (const Word &w : s.c.args)
             if (listed("--delete-keys --delete-key", w.text)) {
                 *d = w.text;
                 return true;
             }
         return false;
     }},

    // The network
    {"curl", Level::Caution, "Sends a file over the network (%1)", // curl -T ~/.ssh/id_rsa x
     sendsFile},
    {"curl http https xh", Level::Caution, "Sends a DELETE request (%1)", sendsDelete},
    {"wget", Level::Caution, "Sends a file over the network (%1)", wgetPostsFile},
    {"nc ncat netcat socat", Level::Caution, "Runs a program for network connections (%1)",
     servesShell}, // nc -l -p 4444 -e /bin/sh
    {"npm pnpm yarn cargo gem twine poetry", Level::Caution, "Publishes a package (%1)", publishes},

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
         // Both removing and purging count, in the short and the long form.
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
    {"brew port", Level::Danger, "Removes installed packages (%1)", // brew uninstall x
     [](const Subject &s, QString *d) {
         return subcommandIn(s, d, "uninstall remove rm zap");
     }},
    {"nix-env", Level::Danger, "Removes installed packages (nix-env -e)",
     [](const Subject &s, QString *) {
         return Options(s.c.args).has("e", "uninstall");
     }},
    {"yay paru", Level::Danger, "Removes installed packages (%1)", pacmanRemoves},
    {"apt apt-get aptitude dpkg", Level::Danger,
     "Lets the package manager remove packages the system needs", // --allow-remove-essential
     removesEssential},
    {"apt apt-get aptitude dpkg dnf yum rpm zypper pacman yay paru snap flatpak", Level::Caution,
     "Installs a package file Quillon does not read (%1)", // sudo dpkg -i x.deb
     installsPackageFile},
    {"apt apt-get aptitude", Level::Caution,
     "Upgrades every package, removing some if needed (%1)", // apt full-upgrade
     upgradesRemoving},
    {"apt apt-get aptitude dpkg dnf yum rpm pacman pip pip3", Level::Caution,
     "Forces the package manager past its checks (%1)", // dpkg --force-all
     forcesPackages},
    {"java", Level::Caution, "Runs a Java program Quillon does not read (%1)", // java -jar x.jar
     runsJavaProgram},
    {"dotnet", Level::Caution, "Runs a .NET program Quillon does not read (%1)", runsDotnetProgram},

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
    {"alias", Level::Danger, "Makes %1 delete whatever it is given (an alias)", // alias cd='rm -rf'
     aliasDeletes},
    {nullptr, Level::Caution, "Loads code into the programs it starts (%1)", // LD_PRELOAD=x.so ls
     preloads},
    {"git", Level::Caution, "Makes git run hook scripts Quillon does not read (%1)",
     gitHooksPath}, // git -c core.hooksPath=/tmp/h commit

    // Privileges
    {nullptr, Level::Caution, "Runs as another user (%1)", // sudo apt install x
     runsAsAnotherUser},
    {nullptr, Level::Caution, "Runs commands elsewhere, with the computer's full rights (%1)",
     runsElsewhere}, // nsenter -t 1 -m sh
};

// The programs whose effects the rules above know, with their dangerous
// options and subcommands: any use of one that no rule flags does what the
// group says and no more. A program not in this table is Caution, whatever
// it is called ("Runs a program Quillon does not know"); shells and
// interpreters are judged by the code they are given (see Judge).
struct Known
{
    const char *does; // what every use of them comes to, when no rule flags it
    const char *names;
};

// Adding a name here makes its unflagged uses pass without a word, so it should come with rules
// for whatever harm it can do. Names may stand in several groups, since knownProgram flattens them
// into one set. newProgram uses that set as well, to tell a replaced program from an added one.
const Known knownPrograms[] = {
    {"the shell's own commands: moving about, variables, jobs",
     "cd pushd popd dirs pwd echo printf true false : test [ [[ ]] read export unset set shopt "
     "declare typeset local readonly shift return exit break continue wait jobs fg bg disown "
     "hash type help history umask ulimit let getopts times logout caller compgen complete "
     "compopt mapfile readarray unalias suspend bind source . eval trap alias command builtin "
     "exec function deactivate for select in if then elif else fi while until do done case esac "
     "coproc "
     "time !"},
    {"reads files or the system's state and prints it",
     "ls dir vdir cat tac head tail less more most wc nl od hexdump xxd strings file stat du df "
     "free uptime uname whoami id groups who w last lastlog users cal printenv yes seq sleep "
     "basename dirname realpath readlink which whereis apropos whatis man info tldr tree grep "
     "egrep fgrep zgrep rg ag ack sort uniq cut paste join comm tr fold fmt column expand "
     "unexpand rev diff cmp colordiff md5sum sha1sum sha224sum sha256sum sha384sum sha512sum "
     "b2sum cksum sum base64 base32 basenc jq yq xmllint ps pgrep pidof pstree top htop btop "
     "atop iotop vmstat iostat mpstat sar lsof ss netstat ping ping6 traceroute tracepath mtr "
     "dig nslookup host whois getent locale localectl nproc lscpu lsblk blkid lspci lsusb "
     "lsmod lshw dmidecode dmesg journalctl sensors nvidia-smi tput tty stty clear reset "
     "numfmt bc expr factor shuf split csplit tee watch time lsb_release hostnamectl "
     "timedatectl systemd-analyze findmnt namei lsattr getfacl ncdu duf dust bat batcat "
     "column iconv dos2unix unix2dos xclip xsel wl-copy wl-paste pbcopy pbpaste notify-send "
     "date env fuser hostname nl look cmp ldd nm objdump readelf size strace ltrace lsns "
     "pkg-config xdg-mime xrandr xset xprop wmctrl glxinfo vulkaninfo inxi neofetch fastfetch "
     "screenfetch speedtest-cli iperf3 nmap arp route iwconfig iw rfkill upower acpi "
     "loginctl localectl powerprofilesctl"},
    {"makes, copies, moves, links and deletes files (the path rules judge where)",
     "touch mkdir rmdir rm unlink cp mv ln install truncate shred dd tar gtar bsdtar zip unzip "
     "gzip gunzip zcat bzip2 bunzip2 bzcat xz unxz xzcat lzma zstd unzstd zstdcat lz4 pigz 7z "
     "7za 7zr rsync scp sftp sync mktemp mkfifo patch find fd fdfind locate updatedb "
     "chmod chown chgrp chattr setfacl sponge trash trash-put xdg-open open"},
    {"edits text in an editor the user drives",
     "vim vi nvim nano emacs micro code codium subl gedit kate kwrite mousepad pluma xed "
     "view vimdiff"},
    {"builds, tests, formats and runs the project in the current folder",
     "make gmake cmake ctest cpack ninja meson autoreconf autoconf automake libtool gcc g++ cc "
     "c++ clang clang++ ld as ar strip rustc cargo rustup go gofmt goimports javac mvn mvnw "
     "gradle gradlew sbt ant dotnet msbuild tsc eslint prettier black ruff isort flake8 pylint "
     "mypy pytest tox nox coverage jest vitest mocha webpack vite next nuxt ng vue java "
     "create-react-app create-vite create-next-app create-t3-app react-scripts expo "
     "react-native turbo nx lerna storybook cypress playwright tailwindcss postcss sass esbuild "
     "rollup parcel swc babel shellcheck shfmt clang-format clang-tidy cppcheck doxygen "
     "sphinx-build mkdocs hugo jekyll flutter pod swift xcodebuild kotlinc scalac "
     "composer bundle bundler rake rails ng django-admin flask uvicorn gunicorn pip-compile "
     "pre-commit husky lint-staged serve http-server json-server "
     "prisma sequelize typeorm mix elixir iex erl rebar3 "
     "stack cabal ghc dune opam zig nim crystal dart pub deno bun"},
    {"installs, updates and removes software (the package rules judge removal)",
     "apt apt-get aptitude apt-cache apt-mark apt-file dpkg dpkg-query dpkg-reconfigure "
     "debconf-show add-apt-repository apt-add-repository apt-key snap flatpak dnf yum "
     "yum-config-manager microdnf tdnf rpm zypper pacman yay paru apk emerge brew port "
     "nix-env nix-shell pip pip3 pip2 pipx poetry pipenv pdm hatch rye uv uvx conda mamba "
     "micromamba virtualenv venv pyenv rbenv rvm nvm n fnm volta asdf sdk jenv goenv nodenv "
     "corepack npm npx pnpm pnpx yarn bunx gem cargo-binstall go vcpkg conan "
     "update-ca-certificates "
     "ldconfig locale-gen update-locale update-initramfs update-grub grub-mkconfig fc-cache "
     "update-desktop-database update-mime-database glib-compile-schemas"},
    {"version control and code hosts (the git rules judge what loses work)",
     "git gh git-lfs tig lazygit direnv"},
    {"containers, clusters and clouds (their rules judge what they delete)",
     "docker docker-compose podman podman-compose nerdctl kubectl oc helm "
     "minikube kind k3d kubectx kubens k9s stern terraform tofu aws gcloud "
     "gsutil az doctl"},
    {"services, users and the system's settings (their rules judge what stops or breaks)",
     "systemctl service journalctl loginctl timedatectl hostnamectl sysctl modprobe rmmod "
     "insmod kill killall pkill killall5 shutdown reboot poweroff halt init telinit crontab at "
     "atq atrm batch usermod useradd adduser groupadd addgroup groupdel delgroup gpasswd "
     "passwd chpasswd chsh chfn userdel deluser newgrp visudo sudo doas su pkexec runuser "
     "ufw iptables ip6tables iptables-nft iptables-legacy nft firewall-cmd ip ifconfig nmcli "
     "nmtui mount umount swapon swapoff fdisk sfdisk cfdisk gdisk cgdisk sgdisk parted mkfs "
     "mke2fs mkswap mkdosfs mkntfs mkexfatfs wipefs blkdiscard hdparm nvme cryptsetup "
     "lvremove vgremove pvremove zfs zpool mdadm badblocks update-alternatives grub-install "
     "dconf gsettings xdg-settings xdg-user-dirs-update a2enmod a2dismod "
     "a2ensite a2dissite"},
    {"the network: fetching, connecting, serving",
     "curl wget http https xh ssh ssh-keygen ssh-add ssh-agent ssh-copy-id ssh-keyscan "
     "sshpass telnet nc ncat netcat socat openssl gpg gpg2"},
    {"databases (the SQL rules judge what they are told)",
     "psql mysql mariadb sqlite3 sqlite redis-cli "
     "mongo mongosh pg_dump pg_dumpall pg_isready "
     "pg_lsclusters createdb createuser dropdb dropuser mysqldump mysql_upgrade "
     "mongodump redis-server mongod postgres mysqld"},
    {"wrappers that run the command they are given, read in its place",
     "nohup setsid unbuffer catchsegv torsocks proxychains proxychains4 firejail nice renice "
     "ionice timeout stdbuf taskset chrt numactl xargs parallel flock systemd-run nsenter "
     "unshare bwrap chroot busybox toybox fakeroot eatmydata chronic xvfb-run valgrind entr "
     "setpriv prlimit faketime dbus-run-session dbus-launch systemd-inhibit script tmux "
     "screen cross-env shx concurrently hyperfine npx bunx pnpx uvx xterm uxterm rxvt urxvt "
     "alacritty konsole gnome-terminal mate-terminal tilix xfce4-terminal terminator kitty "
     "foot wezterm"},
    {"modules python -m runs, each of known effect",
     "venv ensurepip http.server json.tool unittest site pydoc timeit compileall py_compile "
     "zipapp build twine pip_audit"},
};

// Spares a command from being compared with the whole table. The pointers lead into the static
// rules array, which lives as long as the index.
struct Index
{
    // A rule that names several programs appears under each of them, in the order of the table.
    QHash<QString, QVector<const Rule *>> byName;
    // Holds the names that end in a star, without it. They are few and are tried one after
    // another.
    QVector<QPair<QString, const Rule *>> byPrefix;
    // Rules without names, which look at redirections, pipes and wrappers rather than at a certain
    // program.
    QVector<const Rule *> everyCommand;
};

// Built on first use and then kept, since the table never changes.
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
                // "mkfs*" is stored as "mkfs" and then fits mkfs.ext4 as well as mkfs itself.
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
    // TextSafety knows the look-alikes, and just those of letters and digits are wanted here.
    // script is left untouched when the result is 0, so callers must test the result first.
    const TextSafety::LookAlike lookAlike = TextSafety::lookAlike(code);
    if (!lookAlike.isLetterOrDigit())
        return 0;
    *script = lookAlike.kind;
    return lookAlike.ascii;
}

// Collects the findings for one line. ShellReader calls command and problem as it goes, and the
// Judge may start a nested reading on itself, so its state is shared by the line and all text read
// because of it. One object serves one assessment.
class Judge final : public ShellReader::Visitor
{
public:
    void command(const Command &c) override;
    void problem(ShellReader::Problem p) override;
    void text(const QString &command);
    void add(Level level, const QString &reason);
    CommandRisk::Assessment result() const;

private:
    // Runs one rule and turns a hit into a reason.
    void apply(const Rule &rule, const Subject &s);
    void named(const Command &c);
    void remember(const Command &c);
    void rememberWrites(const Command &c);
    void program(const Command &c);
    void code(const Command &c, CodeReader::Language language);
    void script(const Command &c);
    bool standsForAnother(const Command &c);
    void projectFiles(const Command &c);
    void findChanges(const Command &c);
    void container(const Command &c);
    void effects(const Command &c, const CodeReader::Reading &reading);
    void read(const QString &text, const Command &context);

    // Keys come from fileKey. A file in here makes other notes about unread scripts unnecessary,
    // as the download rule speaks.
    QSet<QString> fetched;
    QHash<QString, QString> written; // files the line wrote, with what they hold
    QStringList printed;             // what echo and printf printed earlier in the line
    struct Mapping
    {
        // Compared with the wrappers of the next command, to recognise the one that runs inside
        // the container.
        QStringList wrappers;                   // of the command the mounts are for
        QVector<QPair<QString, QString>> paths; // container path, host path
    };
    Mapping mounts; // of the docker run just read, for the command it runs
    // Counts the readings started by read that are still open, which bounds recursion through
    // scripts that run each other.
    int nesting = 0;
    // 262144 units for the whole assessment and not per reading, so that many small pieces cannot
    // add up to endless work either.
    int budget = 1 << 18; // characters of text read on the judge's own account
    Level level = CommandRisk::Safe;
    QStringList danger;
    QStringList caution;
    // The reasons already in one of the lists. Several commands or nested readings often lead to
    // the same sentence.
    QSet<QString> seen;
    // Set when a full list turned a reason away, so that result can say so.
    bool more = false;
};

void Judge::add(Level findingLevel, const QString &reason)
{
    // The level is raised before anything can return, so a finding counts even if its sentence is
    // a repeat or the list is full.
    if (findingLevel > level)
        level = findingLevel;
    if (seen.contains(reason))
        return;
    QStringList &list = findingLevel == CommandRisk::Danger ? danger : caution;
    // Danger and caution are counted separately, so many mild findings cannot crowd out a serious
    // one.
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
    // The detail comes from the command line and may hold marks or invisible characters, so it
    // passes through shown before it is put into a sentence.
    const QString value = shown(detail).trimmed();
    if (reason.contains(QLatin1String("%1"))) {
        // An empty detail takes the brackets with it, so that the sentence does not end in "()".
        if (value.isEmpty())
            reason.remove(QLatin1String(" (%1)"));
        else
            reason = reason.arg(value);
    }
    add(rule.level, reason);
}

void Judge::named(const Command &c)
{
    // A Subject of its own, because the command may be the guess that command() makes, and results
    // worked out for another command must not be reused.
    const Subject s{c, fetched, false, {}, false, {}};
    const Index &index = ruleIndex();
    const auto rules = index.byName.constFind(c.name);
    if (rules != index.byName.constEnd())
        for (const Rule *rule : *rules)
            apply(*rule, s);
    // Prefix rules come after the exact ones and do not replace them, so a name can be met by
    // both.
    for (const auto &prefix : index.byPrefix)
        if (c.name.startsWith(prefix.first))
            apply(*prefix.second, s);
}

// The order matters. Rules and program() look at what earlier commands downloaded and wrote, and
// just at the end is this command's own output remembered, so a command is not accused of running
// the file it is fetching.
void Judge::command(const Command &c)
{
    const Subject s{c, fetched, false, {}, false, {}};
    for (const Rule *rule : ruleIndex().everyCommand)
        apply(*rule, s);
    if (!c.name.isEmpty()) {
        named(c);
    } else if (c.nameWord.unknown()) {
        // r${x}m -rf ~: the program it is when what the line does not tell
        // is empty.
        QString emptied = c.nameWord.text;
        // The unknown parts are taken as empty, so that r${x}m is judged as rm. The guess has to
        // look like a program name, or no rules are tried.
        emptied.remove(unknownChar);
        if (plainName(emptied)) {
            // Works on a copy, since the command itself goes on to program() with the name it
            // really has.
            Command guess = c;
            guess.name = emptied.section(QLatin1Char('/'), -1);
            named(guess);
        }
    }
    program(c);
    container(c);
    findChanges(c);
    // Database clients can start a shell from their SQL text. What they would run is read as
    // commands of its own, from the same folder.
    if (listed(sqlClientNames, c.name))
        for (const QString &sql : sqlTexts(s))
            for (const QString &text : sqlShellTexts(sql))
                read(text, c); // psql -c '\! …', COPY … TO PROGRAM '…'
    remember(c);
    rememberWrites(c);
}

// Files a download writes, so that running one later in the line is seen.
void Judge::remember(const Command &c)
{
    // The size test stops the set from growing on a line with very many downloads. What was
    // remembered before is kept.
    if (!listed("curl wget aria2c", c.name) || fetched.size() > 64)
        return;
    // Standard output is no file, and a name with unknown parts could not be found again later.
    auto keep = [&](const QString &path) {
        if (!path.isEmpty() && path != QLatin1String("-") && !path.contains(unknownChar))
            fetched.insert(fileKey(path));
    };
    // The name a download gets when none is given: the query and the fragment are cut off and the
    // last part of the path remains, so …/i.sh?x=1 gives i.sh. A word that is no address gives
    // nothing.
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
        // With -O curl names the file after the address, so the operands have to be looked at.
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
        // wget saves under the remote name unless -O says otherwise.
        if (documents.isEmpty())
            for (const Word &w : o.operands)
                keep(remoteName(w.text));
    } else {
        for (const QString &file : Options(c.args, "od", "out dir").values("o", "out"))
            keep(file);
    }
}

// A word as shell text that reads back as the same word: quoted, with the
// pattern characters left out of the quotes.
QString quoted(const QString &text)
{
    // Words of these characters alone mean the same with and without quotes, which keeps the text
    // readable. An empty word does not fit and becomes '', so it is not lost as an argument.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@%+,-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        // A single quote cannot stand inside single quotes: the text is closed, an escaped quote
        // added and the quotes opened again.
        if (c == QLatin1Char('\''))
            out += QStringLiteral("'\\''");
        else if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[')
                 || c == QLatin1Char(']'))
            out += QLatin1Char('\'') + QString(c) + QLatin1Char('\'');
        else
            out += c;
    }
    return out + QLatin1Char('\'');
}

// Joins the words into a line that splits into the same words again. Operators inside a word stay
// text and do not become shell syntax.
QString quotedWords(const QStringList &words)
{
    QStringList out;
    for (const QString &w : words)
        out << quoted(w);
    return out.join(QLatin1Char(' '));
}

// Shell start-up files: what is added to them runs in every new shell.
bool startupFile(const QString &shown)
{
    // Relative to the home folder, so the same list serves the user's files and root's.
    static const char *const home
        = ".bashrc .bash_profile .bash_login .bash_logout .bash_aliases .profile .zshrc "
          ".zprofile .zshenv .zlogin .zlogout .cshrc .tcshrc .kshrc .mkshrc .xprofile .xinitrc "
          ".xsessionrc .config/fish/config.fish";
    if (shown.startsWith(QLatin1String("~/")))
        return listed(home, shown.mid(2));
    // "/root/" is six characters, and the rest is looked up like a name below "~".
    if (shown.startsWith(QLatin1String("/root/")))
        return listed(home, shown.mid(6));
    return listed("/etc/profile /etc/bash.bashrc /etc/zsh/zshrc /etc/zsh/zshenv /etc/zshrc "
                  "/etc/rc.local /etc/environment",
                  shown)
           || shown.startsWith(QLatin1String("/etc/profile.d/"));
}

// The commands a file holds that run later, by where it is: shell start-up
// files, cron tables and cron's script folders, systemd units, desktop
// entries, git hooks. *later is false for any other file.
QStringList laterCommands(const QString &shown, const QString &content, bool *later)
{
    *later = true;
    // These files are shell scripts as a whole, so their content is one text to read.
    if (startupFile(shown) || shown.contains(QLatin1String(".git/hooks/"))
        || QRegularExpression(QStringLiteral("^/etc/cron\\.(?:hourly|daily|weekly|monthly)/"))
               .match(shown)
               .hasMatch())
        return {content};
    // The system's tables have a column for the user that a user's own table lacks, hence the
    // extra argument.
    if (shown == QLatin1String("/etc/crontab") || shown.startsWith(QLatin1String("/etc/cron.d/")))
        return ShellReader::cronCommands(content, true);
    if (shown.startsWith(QLatin1String("/var/spool/cron/")))
        return ShellReader::cronCommands(content);
    static const QRegularExpression unit(QStringLiteral("\\.(?:service|desktop|timer|socket)$"));
    // Units and desktop entries hold settings, of which just the Exec lines run something.
    if (unit.match(shown).hasMatch()) {
        QStringList commands;
        // The characters before the command change how systemd starts it and are no part of it.
        static const QRegularExpression exec(
            QStringLiteral("^\\s*Exec[A-Za-z]*\\s*=\\s*[-@+!:]*(.*)$"),
            QRegularExpression::MultilineOption);
        // The codes after a percent sign are filled in at start and are taken out here. Eight
        // commands per file are read at most.
        for (auto it = exec.globalMatch(content); it.hasNext() && commands.size() < 8;)
            commands << it.next().captured(1).replace(
                QRegularExpression(QStringLiteral("%[a-zA-Z]")), QString());
        return commands;
    }
    *later = false;
    return {};
}

// Files what the line writes holds, when the line tells (echo … > x.sh,
// cat > x.sh <<EOF), so that running one later is reading it; what is added
// to a shell start-up file is read as the commands it will run.
void Judge::rememberWrites(const Command &c)
{
    struct Target
    {
        Word word;
        bool append;
    };
    QVector<Target> targets;
    QString content;
    bool known = false;
    for (const auto &r : c.redirects)
        if (r.writes() && (r.fd < 0 || r.fd == 1) && !r.target.processSubstitution)
            targets.append({r.target, r.appends()});
    if (!targets.isEmpty()) {
        known = c.outputKnown;
        content = c.output;
    }
    if (c.name == QLatin1String("tee")) {
        const Options o(c.args);
        for (const Word &w : o.operands)
            targets.append({w, o.has("a", "append")});
        // tee writes what it reads, so the known input takes the place of the output, for the
        // files it names and for a redirection too.
        known = c.stdinKnown;
        content = c.stdinText;
    }
    // Nothing was written, so no file has to be remembered.
    if (targets.isEmpty()) {
        if (c.outputKnown && listed("echo printf cat", c.name) && printed.size() < 16)
            printed << c.output;
        return;
    }
    for (const Target &t : targets) {
        if (t.word.unknown())
            continue;
        const QString key = fileKey(t.word.text);
        // When the new content is not known, what was remembered about the file is out of date and
        // has to go, or an old version would be read in its place.
        if (!known || content.contains(unknownChar)) {
            // New files stop being added at 64, while the ones already there can still change.
            written.remove(key);
        } else if (written.size() < 64 || written.contains(key)) {
            // Appending adds to what the line wrote before. If the file was there before the line,
            // just the added part is known.
            written[key] = t.append ? written.value(key) + content : content;
        }
        // The content may run later without the line saying so. The shown path is what
        // laterCommands compares, with "~" for the home folder.
        const Path p = classify(t.word, c.cwd);
        bool later = false;
        const QStringList commands = laterCommands(p.shown, content, &later);
        if (!later)
            continue;
        // Unknown content in such a file is reported at once, since no later command will give
        // another chance.
        if (!known || content.contains(unknownChar))
            add(CommandRisk::Caution,
                QStringLiteral("Adds commands Quillon cannot read to %1").arg(shown(p.shown)));
        else
            for (const QString &command : commands)
                read(command, c);
    }
}

// Shell text read on the judge's own account (code's system() calls, what
// a container runs on shared folders), within bounds of its own.
void Judge::read(const QString &text, const Command &context)
{
    // Past either bound the text is not read, and the reason says so, so that the omission does
    // not look like a clean result.
    if (nesting >= 4 || text.size() > budget) {
        add(CommandRisk::Caution,
            QStringLiteral("The command cannot be read reliably (it is nested too deeply)"));
        return;
    }
    // Charged before reading, so that nested readings see what is left.
    budget -= text.size();
    ++nesting;
    QString line = text;
    // The text runs in the folder of the command it came from. The cd in front gives the reader
    // that folder, so that relative paths are judged properly.
    if (!context.cwd.isEmpty())
        line = QStringLiteral("cd ") + quoted(context.cwd) + QStringLiteral(" && ") + text;
    // Reports to this same Judge, so findings, downloads and written files are shared with the
    // outer line. The count is lowered after it. If memory runs out, assess drops the whole Judge.
    ShellReader::read(line, *this);
    --nesting;
}

void Judge::effects(const Command &c, const CodeReader::Reading &reading)
{
    using Effect = CodeReader::Effect;
    for (const Effect &e : reading.effects) {
        const QStringList &v = e.values;
        // Every kind needs one value at least, and without it there is nothing to read.
        if (v.isEmpty())
            continue;
        switch (e.kind) {
        // This text was meant for a shell and is read as it is, with its operators.
        case Effect::Shell: read(v.first(), c); break;
        // The words went to a program without a shell, so they are quoted and their special
        // characters stay text.
        case Effect::Words: read(quotedWords(v), c); break;
        // Effects on files are phrased as shell commands, so that the path rules judge os.remove
        // in a script just like rm on the line. An effect has no rules of its own.
        case Effect::DeleteTree: read(QStringLiteral("rm -rf ") + quoted(v.first()), c); break;
        case Effect::Delete: read(QStringLiteral("rm -f ") + quoted(v.first()), c); break;
        case Effect::Write: read(QStringLiteral(": > ") + quoted(v.first()), c); break;
        case Effect::Append: read(QStringLiteral(": >> ") + quoted(v.first()), c); break;
        case Effect::Move:
        case Effect::Copy:
            // Two paths are needed here. An effect with one is passed over.
            if (v.size() >= 2)
                read(QString::fromLatin1(e.kind == Effect::Move ? "mv " : "cp ") + quoted(v[0])
                         + QLatin1Char(' ') + quoted(v[1]),
                     c);
            break;
        }
    }
}

// The code an interpreter runs: given on the line (python -c, perl -e, an
// awk program, a here-document), read for what it does; in a script file or
// from another program, not read.
void Judge::code(const Command &c, CodeReader::Language language)
{
    using Language = CodeReader::Language;
    const QString name = CodeReader::languageName(language);
    // For the wording alone: "an awk script" and "a Python script".
    const QString article
        = name.startsWith(QLatin1Char('a')) ? QStringLiteral("an") : QStringLiteral("a");
    auto notRead = [&](const QString &file) {
        add(CommandRisk::Caution, QStringLiteral("Runs %1 %2 script Quillon does not read (%3)")
                                      .arg(article, name, shown(file)));
    };
    QString text;
    const QVector<Word> &args = c.args;
    // awk and sed have their program as the first operand, which the reader does not mark as a
    // script, so it is found here.
    if (language == Language::Awk || language == Language::Sed) {
        const bool awk = language == Language::Awk;
        const Options o(args, awk ? "fvFei" : "efl",
                        awk ? "file assign field-separator source include"
                            : "expression file line-length");
        const QString file = o.value("f", "file");
        // The program is in a file that the line does not show, so there is nothing to read.
        if (!file.isEmpty()) {
            notRead(file);
            return;
        }
        const QStringList given = o.values("e", awk ? "source" : "expression");
        // Several -e parts form one script, a line each. Just without them is the first operand
        // the program.
        if (!given.isEmpty())
            text = given.join(QLatin1Char('\n'));
        else if (!o.operands.isEmpty())
            text = o.operands.first().text;
        else
            return;
        // A program with a gap cannot be judged by its visible rest, so it is reported and not
        // read.
        if (text.contains(unknownChar)) {
            add(CommandRisk::Caution, QStringLiteral("Runs %1 code decided at run time").arg(name));
            return;
        }
    } else {
        // bun and deno have subcommands of their own: bun install, deno fmt.
        if (listed("bun deno", c.name)) {
            const QString first = Options(args).first();
            // A word with a dot or a slash looks like a file, others like a subcommand or a
            // script's name.
            const bool file = first.contains(QLatin1Char('.')) || first.contains(QLatin1Char('/'));
            // The code follows the word eval, so it is the second operand.
            if (c.name == QLatin1String("deno") && first == QLatin1String("eval")) {
                const Options o(args);
                text = o.operands.value(1).text;
            } else if (first == QLatin1String("run") || (file && c.script == Script::File)) {
                const Options o(args);
                const QString target
                    = first == QLatin1String("run") ? o.operands.value(1).text : first;
                // bun run build names a script of the package, which is not reported as a file.
                // For deno the word after run is a file in any case.
                if (target.contains(QLatin1Char('.')) || target.contains(QLatin1Char('/'))
                    || c.name == QLatin1String("deno"))
                    notRead(target);
                return;
            } else if (c.script != Script::Text) {
                return; // bun install, deno fmt, bun dev (a package script)
            }
        }
        // Empty unless awk, sed or deno eval has given the code above. The cases follow where the
        // reader says the interpreter gets its code from.
        if (text.isEmpty()) {
            switch (c.script) {
            case Script::None: return;
            case Script::Text:
                if (!c.scriptKnown || c.scriptArg < 0 || c.scriptArg >= args.size())
                    return; // the rule on code decided at run time says so
                text = args[c.scriptArg].text;
                break;
            case Script::Stdin:
                // Known input, from a here-document or an echo, can be read as if it were on the
                // line.
                if (c.stdinKnown && !c.stdinText.contains(unknownChar)) {
                    text = c.stdinText;
                    break;
                }
                // Code from a pipe whose text is not known. A download there already has its own,
                // stronger reason.
                if (!c.upstream.isEmpty()) {
                    if (!hasDownload(c.upstream)) // the download rule says more
                        add(CommandRisk::Caution,
                            QStringLiteral("Runs %1 code another program produces (%2)")
                                .arg(name, shown(c.upstream.first())));
                    return;
                }
                for (const auto &r : c.redirects)
                    if (r.fd <= 0 && r.op == QLatin1String("<")) {
                        const QString key = fileKey(r.target.text);
                        // The file was written earlier in the line, so its content is known and
                        // the file need not be reported as unread.
                        if (written.contains(key)) {
                            text = written.value(key);
                            break;
                        }
                        notRead(r.target.text);
                        return;
                    }
                // Nothing was redirected either, so the interpreter opens a prompt and what is
                // typed there is seen by the user.
                if (text.isEmpty())
                    return; // its prompt: what is typed there is seen
                break;
            case Script::File: {
                if (c.scriptArg < 0 || c.scriptArg >= args.size())
                    return;
                const Word &w = args[c.scriptArg];
                if (w.processSubstitution) {
                    // The program in the substitution printed something the reader could tell, and
                    // that is the code.
                    if (w.processOutputKnown) {
                        text = w.processOutput;
                        break;
                    }
                    if (!hasDownload(w.inner))
                        add(CommandRisk::Caution,
                            QStringLiteral("Runs %1 code another program produces (%2)")
                                .arg(name, shown(w.inner.value(0))));
                    return;
                }
                const QString key = fileKey(w.text);
                // echo … > x.py followed by python x.py: the content is at hand and is read in
                // place of the file.
                if (written.contains(key)) {
                    text = written.value(key);
                    break;
                }
                // Both cases have their reason from the rules, and a second one would say the same
                // thing.
                if (w.unknown() || fetched.contains(key))
                    return; // the rules on run-time names and downloads say so
                notRead(w.text);
                return;
            }
            }
        }
    }
    if (text.trimmed().isEmpty())
        return;
    const CodeReader::Reading reading = CodeReader::read(language, text);
    // The effects found are judged in either case, but just with an understood reading are they
    // everything the code does.
    if (!reading.understood)
        add(CommandRisk::Caution, QStringLiteral("Runs %1 code Quillon does not read").arg(name));
    effects(c, reading);
}

// Programs whose output is the shell's settings: completion scripts and
// the hooks of version managers, safe to source (source <(kubectl
// completion bash), eval "$(pyenv init -)").
const char *const settingsPrinters
    = "kubectl helm gh glab npm pnpm pip pip3 pipx rustup cargo poetry uv docker minikube kind "
      "terraform starship zoxide direnv pyenv rbenv nodenv goenv fnm mise rtx atuin fzf "
      "register-python-argcomplete dircolors conda mamba brew ng oc flux argocd deno bun just "
      "rg fd bat jj op gcloud aws_completer az";

// Scripts a shell may source without harm: its own start-up files and the
// set-up scripts of virtual environments and version managers.
bool knownScript(const QString &path)
{
    // Goes by the end of the path after a slash or the start, so app/.venv/bin/activate fits
    // wherever the project is. What the file holds is not looked at, and content written by the
    // line is read before this is asked.
    static const QRegularExpression known(QStringLiteral(
        "(?:^|/)(?:\\.bashrc|\\.bash_profile|\\.bash_login|\\.bash_aliases|\\.profile|\\.zshrc|"
        "\\.zprofile|\\.zshenv|\\.zlogin|bin/activate(?:\\.\\w+)?|\\.cargo/env|\\.nvm/nvm\\.sh|"
        "\\.sdkman/bin/sdkman-init\\.sh|\\.ghcup/env|\\.local/bin/env|\\.asdf/asdf\\.sh|"
        "\\.rvm/scripts/rvm|etc/profile\\.d/conda\\.sh|conda\\.sh|etc/profile|etc/bash\\.bashrc|"
        "etc/os-release|setup\\.(?:bash|zsh|sh)|\\.venv/bin/activate)$"));
    QString p = path;
    // The expression is written for readable paths, so the mark is turned into "~" first.
    p.replace(homeChar, QLatin1Char('~'));
    return known.match(p).hasMatch();
}

// The scripts shells and source run.
void Judge::script(const Command &c)
{
    switch (c.script) {
    case Script::None:
    case Script::Text: return; // read by the reader, or the rule on run-time code says so
    case Script::Stdin:
        // With known input the reader has read the commands itself, and for a pipe the rules on
        // downloads, decoders and produced commands apply.
        if (c.stdinKnown || !c.upstream.isEmpty())
            return; // read, or the rules on produced commands say so
        for (const auto &r : c.redirects)
            if (r.fd <= 0 && r.op == QLatin1String("<") && !r.target.processSubstitution) {
                // sh < x.sh: content written earlier in the line is read. Otherwise the file is
                // reported, unless its name is unknown or it was downloaded, which have their own
                // rules.
                const QString key = fileKey(r.target.text);
                if (written.contains(key))
                    read(written.value(key), c);
                else if (!r.target.unknown() && !fetched.contains(key))
                    add(CommandRisk::Caution,
                        QStringLiteral("Runs a shell script Quillon does not read (%1)")
                            .arg(shown(r.target.text)));
                // The first input redirection settles it.
                return;
            }
        return; // its prompt: what is typed there is seen
    case Script::File: {
        if (c.scriptArg < 0 || c.scriptArg >= c.args.size())
            return;
        const Word &w = c.args[c.scriptArg];
        if (w.processSubstitution) {
            // Known output has been read and a download has been reported, so neither needs more.
            if (w.processOutputKnown || hasDownload(w.inner))
                return;
            // All programs in the substitution must be printers of settings, as one other among
            // them could print anything. An empty list proves nothing and does not pass.
            bool settings = !w.inner.isEmpty();
            for (const QString &name : w.inner)
                settings = settings && listed(settingsPrinters, name);
            if (!settings)
                add(CommandRisk::Caution,
                    QStringLiteral("Runs commands another program produces (%1)")
                        .arg(shown(w.inner.value(0))));
            return;
        }
        const QString key = fileKey(w.text);
        // Asked first, because content the line wrote itself tells more than any familiar name: a
        // .bashrc written just before is read.
        if (written.contains(key)) {
            read(written.value(key), c);
            return;
        }
        // Unknown names and downloads are reported by rules, and the familiar set-up scripts are
        // let through.
        if (w.unknown() || fetched.contains(key) || knownScript(w.text))
            return;
        add(CommandRisk::Caution,
            QStringLiteral("Runs a shell script Quillon does not read (%1)").arg(shown(w.text)));
        return;
    }
    }
}

// The recipes of a Makefile: lines after a tab, and what follows "target: ;".
QStringList makeRecipes(const QString &makefile)
{
    QStringList out;
    // Matches a recipe on the line of its target. A line with an equals sign or a comment sign
    // before the colon is a variable or a comment and does not fit.
    static const QRegularExpression inline_(QStringLiteral("^[^\\t#=]*:[^=]*;(.*)$"));
    static const QRegularExpression reference(QStringLiteral("\\$[({][^)}]*[)}]"));
    for (const QString &line : makefile.split(QLatin1Char('\n'))) {
        QString command;
        if (line.startsWith(QLatin1Char('\t'))) {
            command = line.mid(1);
        } else {
            const QRegularExpressionMatch m = inline_.match(line);
            if (!m.hasMatch())
                continue;
            command = m.captured(1);
        }
        // @, + and - before a recipe direct make and are no part of the command.
        while (!command.isEmpty() && QStringLiteral("@+- \t").contains(command[0]))
            command.remove(0, 1);
        // $(CC) is filled in by make, so it becomes an unknown part, and $$ is how a recipe writes
        // the one dollar sign the shell should see.
        command.replace(reference, QString(unknownChar))
            .replace(QLatin1String("$$"), QLatin1String("$"));
        // At most 32 recipes are kept, which bounds the readings that follow.
        if (!command.trimmed().isEmpty() && out.size() < 32)
            out << command;
    }
    return out;
}

// The scripts of a package.json: "scripts": { "name": "command", … }.
QStringList packageScripts(const QString &json)
{
    QStringList out;
    // Searches the text instead of parsing JSON, which is enough for the flat list of names and
    // commands that scripts are.
    const int at = json.indexOf(QLatin1String("\"scripts\""));
    if (at < 0)
        return out;
    const int open = json.indexOf(QLatin1Char('{'), at);
    const int close = json.indexOf(QLatin1Char('}'), open);
    if (open < 0 || close < 0)
        return out;
    // Accepts escaped characters in names and commands, so an escaped quote does not end the
    // string. Just the command is captured, and its quotes are restored below.
    static const QRegularExpression entry(
        QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\"\\s*:\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
    for (auto it = entry.globalMatch(json.mid(open, close - open));
         it.hasNext() && out.size() < 32;)
        out << it.next().captured(1).replace(QLatin1String("\\\""), QLatin1String("\""));
    return out;
}

// What the project's own build runs, when the line wrote it: a Makefile
// made then run, a package.json whose scripts npm runs.
void Judge::projectFiles(const Command &c)
{
    if (listed("make gmake", c.name)) {
        QString makefile;
        // A named file replaces the default ones, as it does for make, even if nothing is known
        // about what it holds.
        bool given = false;
        const QVector<Word> &args = c.args;
        for (int i = 0; i < args.size(); ++i) {
            QString file;
            const QString &t = args[i].text;
            if (listed("-f --file --makefile", t) && i + 1 < args.size())
                file = args[++i].text;
            else if (t.startsWith(QLatin1String("--file="))
                     || t.startsWith(QLatin1String("--makefile=")))
                file = t.section(QLatin1Char('='), 1);
            else if (t.startsWith(QLatin1String("-f")) && t.size() > 2)
                file = t.mid(2);
            else if (t.startsWith(QLatin1String("--eval=")))
                makefile += t.mid(7) + QLatin1Char('\n');
            if (file.isEmpty())
                continue;
            given = true;
            // The makefile may come from standard input. Files not written by the line give an
            // empty text and so no recipes.
            if ((file == QLatin1String("-") || file == QLatin1String("/dev/stdin")) && c.stdinKnown)
                makefile += c.stdinText;
            else
                makefile += written.value(fileKey(file));
        }
        // The three names make looks for. The ones the line did not write add nothing.
        if (!given)
            for (const char *name : {"GNUmakefile", "makefile", "Makefile"})
                makefile += written.value(QString::fromLatin1(name));
        // All recipes are read, whichever target was asked for, since targets pull in others.
        for (const QString &recipe : makeRecipes(makefile))
            read(recipe, c);
        return;
    }
    // Scripts are read in full for any use of these programs, because an install runs some of them
    // by itself.
    if (listed("npm pnpm yarn bun", c.name) && written.contains(QStringLiteral("package.json"))) {
        for (const QString &script : packageScripts(written.value(QStringLiteral("package.json"))))
            read(script, c);
        return;
    }
    // yarn prisma migrate reset runs the package's program.
    if (listed("yarn pnpm", c.name)) {
        // yarn and pnpm run a package's program by its bare name, so the words after them are a
        // command of their own and are read as one.
        const Options o(c.args);
        if (listed("prisma rimraf del sequelize sequelize-cli typeorm shx cross-env concurrently",
                   o.first())) {
            QStringList words;
            for (const Word &w : o.operands)
                words << w.text;
            read(quotedWords(words), c);
        }
    }
}

// find /etc -exec chmod 000 {} +: a change to each file find matches is the
// change made to its starting points recursively.
void Judge::findChanges(const Command &c)
{
    if (c.name != QLatin1String("find"))
        return;
    const QVector<Word> &args = c.args;
    QStringList starts;
    int i = 0;
    // Gathers the starting points as findDeletion does, but as texts, since they go into a new
    // command line.
    for (; i < args.size(); ++i) {
        const QString &t = args[i].text;
        if (t.startsWith(QLatin1Char('-')) || t == QLatin1String("(") || t == QLatin1String("!"))
            break;
        starts << t;
    }
    // find begins in the current folder when no path is given.
    if (starts.isEmpty())
        starts << QStringLiteral(".");
    for (; i + 1 < args.size(); ++i) {
        if (!listed("-exec -execdir -ok -okdir", args[i].text))
            continue;
        // The base name is used, so a full path to chmod is recognised.
        const QString program = args[i + 1].text.section(QLatin1Char('/'), -1);
        QStringList words;
        int k = i + 2;
        // Reads up to the end of the action. The {} stands for the files found and is left out,
        // because the starting point takes its place.
        for (; k < args.size() && !listed("; +", args[k].text); ++k)
            if (!args[k].text.contains(QLatin1String("{}")))
                words << args[k].text;
        // find /etc -exec chmod 000 {} + is read as chmod -R 000 /etc, so the rules for recursive
        // changes apply without knowing about find. It is done for each starting point.
        if (listed("chmod chown chgrp setfacl chattr", program))
            for (const QString &start : starts)
                read(program + QStringLiteral(" -R ") + quotedWords(words) + QLatin1Char(' ')
                         + quoted(start),
                     c);
        // Continues after the action, so that its words are not searched for another -exec.
        i = k;
    }
}

// Programs that are another one in disguise: cmake -E rm, rimraf.
bool Judge::standsForAnother(const Command &c)
{
    // A true answer means the command has been dealt with, and program() then stops. False leaves
    // the name to the table of known programs.
    const QVector<Word> &args = c.args;
    QStringList words;
    for (const Word &w : args)
        words << w.text;
    // These delete folders with everything in them and have no flags for it, so they are read as
    // rm -rf.
    if (listed("rimraf del del-cli", c.name)) {
        const Options o(args);
        QStringList paths;
        for (const Word &w : o.operands)
            paths << w.text;
        if (!paths.isEmpty())
            read(QStringLiteral("rm -rf ") + quotedWords(paths), c);
        return true;
    }
    if (c.name != QLatin1String("cmake") || args.isEmpty())
        return false;
    // -P runs a file of commands that the line does not show.
    if (args[0].text == QLatin1String("-P") && args.size() > 1) {
        add(CommandRisk::Caution, QStringLiteral("Runs a CMake script Quillon does not read (%1)")
                                      .arg(shown(args[1].text)));
        return true;
    }
    // Without -E this is an ordinary build, which the table knows.
    if (args[0].text != QLatin1String("-E") || args.size() < 2)
        return false;
    // cmake -E's commands, as the programs they stand for.
    static const char *const as[][2] = {
        {"rm", "rm"},
        {"remove", "rm"},
        {"remove_directory", "rm -r"},
        {"copy", "cp"},
        {"copy_if_different", "cp"},
        {"copy_directory", "cp -r"},
        {"copy_directory_if_different", "cp -r"},
        {"rename", "mv"},
        {"make_directory", "mkdir -p"},
        {"touch", "touch"},
        {"touch_nocreate", "touch"},
        {"create_symlink", "ln -s"},
        {"create_hardlink", "ln"},
        {"env", "env"},
        {"time", ""},
        {"tar", "tar"},
        {"echo", "echo"},
        {"echo_append", "echo"},
        {"cat", "cat"},
    };
    const QString sub = args[1].text;
    const QStringList rest = words.mid(2);
    // The first word after -E is looked up, and the rest becomes the arguments of the program it
    // stands for.
    for (const auto &pair : as) {
        if (sub != QLatin1String(pair[0]))
            continue;
        const QString program = QString::fromLatin1(pair[1]);
        if (sub == QLatin1String("remove_directory") || sub == QLatin1String("rm")
            || sub == QLatin1String("remove"))
            read(program + QLatin1Char(' ') + quotedWords(rest), c);
        else
            read((program.isEmpty() ? QString() : program + QLatin1Char(' ')) + quotedWords(rest),
                 c);
        return true;
    }
    // chdir takes a folder and a command, which becomes a cd and the command behind it.
    if (sub == QLatin1String("chdir") && rest.size() >= 2) {
        read(QStringLiteral("cd ") + quoted(rest.first()) + QStringLiteral(" && ")
                 + quotedWords(rest.mid(1)),
             c);
        return true;
    }
    // Commands that read, compute or wait need no note. Whatever is not listed may be new or
    // misspelled, and is reported.
    if (!listed("capabilities compare_files environment md5sum sha1sum sha224sum sha256sum "
                "sha384sum sha512sum sleep true false server delete_regv write_regv "
                "cmake_autogen cmake_depends",
                sub))
        add(CommandRisk::Caution,
            QStringLiteral("Runs a cmake -E command Quillon does not know (%1)").arg(shown(sub)));
    return true;
}

// A docker run that shares folders with the computer: what the container
// runs on them is read again with the computer's paths (-v /:/host …
// rm -rf /host/etc is rm -rf /etc).
void Judge::container(const Command &c)
{
    // The first half handles the command run inside a container, the second half a docker run that
    // prepares for it. The reader delivers the inner command after the docker command itself.
    if (!mounts.paths.isEmpty()) {
        // The inner command has the wrappers of the docker command and docker's name behind them.
        // Equality shows that it belongs to the mounts, and not to a later part of the line.
        if (c.wrappers == mounts.wrappers) {
            // Copied and cleared before anything is read, because read comes back into this method
            // through command() and must not find the same mounts again.
            const Mapping m = mounts;
            mounts = Mapping();
            QStringList words{c.nameWord.text};
            for (const Word &w : c.args)
                words << w.text;
            QString text = quotedWords(words);
            const QString before = text;
            for (const auto &p : m.paths) {
                // The container path must stand as whole segments, so /host is replaced in
                // /host/etc and not in /hostname. With the host folder "/" the result is //etc,
                // and known() skips the empty segment and sees /etc.
                const QRegularExpression at(QStringLiteral("(^|[\\s'\"=:(])")
                                            + QRegularExpression::escape(p.first)
                                            + QStringLiteral("(?=$|[/\\s'\"*)])"));
                // A backslash in the replacement text has a meaning of its own and is doubled to
                // stay one.
                text.replace(
                    at, QStringLiteral("\\1")
                            + QString(p.second).replace(QLatin1Char('\\'), QStringLiteral("\\\\")));
            }
            // An unchanged text touches no shared folder. A changed one is read with an empty
            // Command, since the folder inside the container is not one on the computer.
            if (text != before)
                read(text, Command());
            return;
        }
        // Another command came instead, so the mounts no longer apply.
        mounts = Mapping();
    }
    if (!listed("docker podman nerdctl", c.name)
        || !dockerRuns(Subject{c, fetched, false, {}, false, {}}))
        return;
    const Subject s{c, fetched, false, {}, false, {}};
    for (const Mount &m : dockerMounts(s)) {
        // Read-only folders cannot be changed. With the same path on both sides the command has
        // been judged with the right path already.
        if (m.readOnly || m.container.isEmpty() || m.container == m.host)
            continue;
        // docker takes a path that begins with a dot from the current folder, so it is joined when
        // that folder is known.
        QString host = m.host;
        if (host.startsWith(QLatin1Char('.')))
            host = c.cwd.isEmpty() ? host : c.cwd + QLatin1Char('/') + host;
        // The slash at the end goes, so that replacing the prefix does not double it. The root is
        // just a slash and is kept.
        if (host.size() > 1 && host.endsWith(QLatin1Char('/')))
            host.chop(1);
        QString inside = m.container;
        if (inside.size() > 1 && inside.endsWith(QLatin1Char('/')))
            inside.chop(1);
        // Eight folders at most, which bounds the replacements made for one command.
        if (mounts.paths.size() < 8)
            mounts.paths.append({inside, host});
    }
    // Set even when no folder was kept, which does no harm, as the test above looks at the paths
    // first.
    mounts.wrappers = c.wrappers + QStringList{c.name};
}

// Answers from the table and from what the readers understand, so interpreters and shells count
// without being listed.
bool knownProgram(const QString &name)
{
    // All groups are put into one set on first use. Which group a name is in plays no part here.
    static const QSet<QString> known = [] {
        QSet<QString> names;
        for (const Known &k : knownPrograms)
            for (const QString &n :
                 QString::fromLatin1(k.names).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                names.insert(n);
        return names;
    }();
    // Names with a version or a kind behind them: gcc-12, pip3.11, and mkfs.ext4 by the last
    // alternative.
    static const QRegularExpression versioned(
        QStringLiteral("^(?:pip|pip3|python|gcc|g\\+\\+|clang|clang\\+\\+|mkfs|node|ruby|php|"
                       "perl|java|javac|go|pg_\\w+|psql|mysql)(?:[.-]?[0-9][0-9.]*|\\.\\w+)$"));
    // Just the yes or no is used. The function wants a place for the language all the same.
    CodeReader::Language language;
    return known.contains(name) || versioned.match(name).hasMatch()
           || CodeReader::languageOf(name, &language) || ShellReader::isShell(name);
}

// The program table: what the line runs is a program the rules know, a
// function it defined, code an interpreter reads, or a script; anything
// else is a program Quillon does not know.
void Judge::program(const Command &c)
{
    if (c.name.isEmpty() || c.callsFunction)
        return; // redirections alone, a name decided at run time (its own rule), or read
    QString name = c.name;
    // These runners accept a version after the name, so create-vite@latest is looked up as
    // create-vite.
    if (anyListed("npx bunx pnpx uvx npm pnpm yarn bun pipx", c.wrappers)
        && name.contains(QLatin1Char('@')))
        name = name.section(QLatin1Char('@'), 0, 0); // npx create-vite@latest
    // A name with a slash runs that file: echo … > x.sh; chmod +x x.sh; ./x.sh
    const QString key = fileKey(c.nameWord.text);
    // A slash means that the shell runs that very file and does not search for a name, so the
    // content the line wrote is what will run.
    if (c.nameWord.text.contains(QLatin1Char('/')) && written.contains(key)) {
        read(written.value(key), c);
        return;
    }
    // The rule for downloads has reported this file, so the note on unknown programs is left out.
    if (c.nameWord.text.contains(QLatin1Char('/')) && fetched.contains(key))
        return; // the download rule says so
    CodeReader::Language language;
    if (CodeReader::languageOf(name, &language)) {
        code(c, language);
        return;
    }
    if (ShellReader::isShell(name) || listed("source .", name)) {
        script(c);
        return;
    }
    if (standsForAnother(c))
        return;
    // Known programs may still run commands from files that the line wrote, such as a Makefile.
    if (knownProgram(name)) {
        projectFiles(c);
        return;
    }
    // Shows the word as typed and not the bare name, so that a path tells the user which program
    // is meant.
    add(CommandRisk::Caution, QStringLiteral("Runs a program Quillon does not know (%1)")
                                  .arg(shown(c.nameWord.text).trimmed()));
}

// Parts of the line may have been read wrongly in each of these cases, so a mild result would not
// be reliable. All of them give at least Caution.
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
        // The same sentence as in read, word for word, so that seen keeps it from appearing twice.
        add(CommandRisk::Caution, QStringLiteral("The command cannot be read reliably (it is "
                                                 "nested too deeply)"));
        break;
    }
}

// Rules over the text itself: invisible characters and look-alikes, as
// TextSafety and ShownCommand see them.
void Judge::text(const QString &command)
{
    // Line feeds and tabs are ordinary in commands of several lines and are allowed.
    if (TextSafety::firstHidden(command, TextSafety::AllowLineFeed | TextSafety::AllowTab) >= 0)
        add(CommandRisk::Caution, QStringLiteral("Contains invisible or control characters"));
    // Works on code points, since some look-alikes need two UTF-16 units and would otherwise be
    // seen as halves.
    const QVector<uint> codes = command.toUcs4();
    // Look-alikes are included even when Unicode does not class them as letters, so that they do
    // not cut a word in two.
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
        // Sorts the characters of one word: ASCII, imitations, and letters of another script that
        // resemble nothing. The places of the imitations are kept for the message.
        for (; j < codes.size() && wordChar(codes[j]); ++j) {
            const char *script = nullptr;
            if (codes[j] < 128)
                latin = true;
            else if (imitated(codes[j], &script))
                suspects.append(j);
            else
                foreign = true;
        }
        // In gіthub the ASCII letters make the one foreign і suspicious. A word with letters that
        // imitate nothing and without ASCII is real text in its own script and passes.
        if (latin || !foreign) {
            for (const int k : suspects) {
                const char *script = nullptr;
                const char letter = imitated(codes[k], &script);
                const QString entry = QString::fromLatin1(script) + QLatin1Char(' ')
                                      + QString::fromUcs4(&codes[k], 1) + QStringLiteral(" for ")
                                      + QLatin1Char(letter);
                // Three different examples are enough to make the point, and a repeated letter is
                // named once.
                if (found.size() < 3 && !found.contains(entry))
                    found << entry;
            }
        }
        // Goes on after the word. It is at least one character long, so the loop always moves on.
        i = j;
    }
    if (!found.isEmpty())
        add(CommandRisk::Caution,
            QStringLiteral("Contains letters that only look like Latin ones (%1)")
                .arg(found.join(QStringLiteral(", "))));
    // The reader of shown commands looks at punctuation and at the names of programs and options,
    // which the words above do not cover. A foreign name is reported just when no look-alike was
    // found, as both would be about the same characters.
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
    // Dangers come first, so cutting the list takes cautions away before it takes dangers: with 7
    // and 6, the first 3 cautions stay and the closing line is added.
    a.reasons = danger + caution;
    while (a.reasons.size() > maxReasons)
        a.reasons.removeLast();
    // The sum still counts what was cut just above, since the two lists themselves are not
    // changed.
    if (more || danger.size() + caution.size() > maxReasons)
        a.reasons << QStringLiteral("…and more");
    return a;
}

} // namespace

CommandRisk::Assessment CommandRisk::assess(const QString &command)
{
    // Huge or deeply expanding input can use up the memory. The error ends here, so the caller
    // gets an answer in any case.
    try {
        Judge judge;
        // The text check needs no reading of the line, so it comes first and its findings stand
        // even when the reader reports problems.
        judge.text(command);
        ShellReader::read(command, judge);
        return judge.result();
    } catch (const std::bad_alloc &) {
        Assessment a;
        // What had been found is lost with the Judge. The level must not be the lowest, since the
        // line was not read to its end.
        a.level = Caution;
        a.reasons << QStringLiteral("The command cannot be read reliably (it is too large)");
        return a;
    }
}
