#include "core/settingsmanager.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/stat.h>
#include <unistd.h>

// Something other than a regular file where the store's file belongs (a
// symbolic link, a folder) is never followed, written or given another mode:
// the program warns, starts from the defaults and saves nothing that run.
// The store is one per process and looks at its file when it is made, so
// every case runs in a child process of this test with a config home of its
// own.

namespace {

const char ChildVariable[] = "QUILLON_STORE_CHILD";
const char ReplacementVariable[] = "QUILLON_STORE_REPLACEMENT";

// In the child: what the store reads, before and after writes; with a
// replacement given, the file turns into a link to it between two writes.
int runChild()
{
    SettingsManager *s = SettingsManager::instance();
    QTextStream out(stdout);
    out << "theme before=" << s->theme() << '\n';
    out << "provider before=" << s->aiProvider() << '\n';
    const QString replacement = qEnvironmentVariable(ReplacementVariable);
    if (!replacement.isEmpty()) {
        s->setAIProvider(QStringLiteral("ollama"));
        QFile::remove(s->fileName());
        if (!QFile::link(replacement, s->fileName()))
            out << "could not make the link\n";
    }
    s->setTheme(QStringLiteral("light"));
    s->setValue(QStringLiteral("probe/written"), 7);
    out << "theme after=" << s->theme() << '\n';
    out << "provider after=" << s->aiProvider() << '\n';
    return 0;
}

struct Entry
{
    QString kind; // "link -> target", "folder", "file", "missing"
    int mode = -1;
    QByteArray content;
};

Entry look(const QString &path)
{
    Entry entry;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        entry.kind = QStringLiteral("missing");
        return entry;
    }
    entry.mode = int(st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
        entry.kind = QStringLiteral("link -> ") + QFile::symLinkTarget(path);
    } else if (S_ISDIR(st.st_mode)) {
        entry.kind = QStringLiteral("folder");
    } else {
        entry.kind = QStringLiteral("file");
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            entry.content = file.readAll();
    }
    return entry;
}

} // namespace

class TestSettingsFileKind : public QObject
{
    Q_OBJECT

private slots:
    void neitherFollowedNorTouched_data();
    void neitherFollowedNorTouched();
};

void TestSettingsFileKind::neitherFollowedNorTouched_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("warning"); // how the store's file is described
    QTest::newRow("a link to another file") << "link to file"
                                            << "is a symbolic link";
    QTest::newRow("a link to nothing") << "dangling link"
                                       << "is a symbolic link";
    QTest::newRow("a link to a folder") << "link to folder"
                                        << "is a symbolic link";
    QTest::newRow("a folder") << "folder"
                              << "is a folder";
    QTest::newRow("a file that becomes a link while running") << "replaced by a link"
                                                              << "is a symbolic link";
}

void TestSettingsFileKind::neitherFollowedNorTouched()
{
    QFETCH(QString, what);
    QFETCH(QString, warning);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString config = work.filePath(QStringLiteral("config"));
    const QString folder = config + QStringLiteral("/Vellicor");
    const QString store = folder + QStringLiteral("/Vellicor.conf");
    const QString target = work.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("home"))));

    // Values the program must not take up: a foreign file's or the folder's.
    const QByteArray foreign = "[ui]\ntheme=green\n[ai]\nprovider=gemini\n";
    auto writeForeign = [&] {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(foreign);
        file.close();
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
    };
    QString replacement;
    if (what == QLatin1String("link to file")) {
        writeForeign();
        QVERIFY(QFile::link(target, store));
    } else if (what == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(target, store));
    } else if (what == QLatin1String("link to folder")) {
        QVERIFY(QDir().mkpath(target));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        QVERIFY(QFile::link(target, store));
    } else if (what == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(store));
        QVERIFY(::chmod(QFile::encodeName(store).constData(), 0755) == 0);
    } else {
        writeForeign();
        replacement = target;
    }
    const Entry storeBefore = look(store);
    const Entry targetBefore = look(target);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("HOME"), work.filePath(QStringLiteral("home")));
    environment.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    if (!replacement.isEmpty())
        environment.insert(QString::fromLatin1(ReplacementVariable), replacement);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString err = QString::fromUtf8(child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, qPrintable(out + err));

    if (replacement.isEmpty()) {
        // Nothing of what lies there was read; the run works on its own values.
        QCOMPARE(out, QStringLiteral("theme before=dark\nprovider before=lmstudio\n"
                                     "theme after=light\nprovider after=lmstudio\n"));
        QCOMPARE(look(store).kind, storeBefore.kind);
        QCOMPARE(look(store).mode, storeBefore.mode);
    } else {
        // Written normally until the link took the file's place; kept from then on.
        QCOMPARE(out, QStringLiteral("theme before=dark\nprovider before=lmstudio\n"
                                     "theme after=light\nprovider after=ollama\n"));
        QCOMPARE(look(store).kind, QStringLiteral("link -> ") + target);
    }
    const Entry targetAfter = look(target);
    QCOMPARE(targetAfter.kind, targetBefore.kind);
    QCOMPARE(targetAfter.mode, targetBefore.mode);
    QCOMPARE(targetAfter.content, targetBefore.content);
    // No stray files beside it either (a rewrite goes through a temporary one).
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                    | QDir::System),
             QStringList{QStringLiteral("Vellicor.conf")});

    // Said in words, with the path.
    QVERIFY2(err.contains(store + QLatin1Char(' ') + warning), qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("not saved")), qPrintable(err));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(ChildVariable)) {
        QCoreApplication app(argc, argv);
        return runChild();
    }
    TestEnvironment::isolate();
    QCoreApplication app(argc, argv);
    TestSettingsFileKind tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_settingsfilekind.moc"
