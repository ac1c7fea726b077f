/*
 * Checks that the settings store gives its defaults, keeps what the setters write, announces
 * changes with the right signals and survives a damaged file. The test slots share one store
 * object and its one file below the test configuration folder, so what a slot writes is what the
 * next one finds. Qt Test runs the slots in the order they are declared: the defaults are read
 * before a setter touches anything, and the slots that overwrite the file by hand come last.
 * Signals are caught by a small log object; the file is looked at through stat() and through
 * further QSettings objects.
 */
#include "core/settingsmanager.h"

#include "testenvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>

#include <sys/stat.h>

#include <new>

namespace {

// Gives -1 when the file is missing or cannot be looked at. No mode equals -1, so a comparison
// with 0600 fails for a missing file too.
int fileMode(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type: a regular file's 0100600 becomes 0600. The cast is there
    // because QCOMPARE wants both sides of one type and the octal literals are ints.
    return int(st.st_mode & 0777);
}

// Records every signal of the store in emission order.
class SignalLog : public QObject
{
public:
    // The four connections append to one list, so it also shows the order between different
    // signals. The log is the context object of each connection: when it goes out of scope, Qt
    // drops them and the long-lived store no longer calls into it.
    explicit SignalLog(SettingsManager *s)
    {
        connect(s, &SettingsManager::settingsChanged, this,
                [this] { entries << "settingsChanged()"; });
        connect(s, &SettingsManager::themeChanged, this,
                [this](const QString &t) { entries << QStringLiteral("themeChanged(%1)").arg(t); });
        connect(s, &SettingsManager::fontChanged, this, [this](const QString &f, int size) {
            entries << QStringLiteral("fontChanged(%1,%2)").arg(f).arg(size);
        });
        connect(s, &SettingsManager::aiProviderChanged, this, [this](const QString &p) {
            entries << QStringLiteral("aiProviderChanged(%1)").arg(p);
        });
    }
    // Starts empty with each log object; a test that keeps its log over several steps clears it in
    // between.
    QStringList entries;
};

} // namespace

// A slot with the suffix _data is no test of its own. It fills the table for the slot of the same
// name, which then runs once for each row.
class TestSettingsManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaults();
    void identity();
    void setterSignals_data();
    void setterSignals();
    void fontSignalsCarryTheOtherHalf();
    void setValueEmitsNothing();
    void persistsAcrossStoreObjects();
    void fileIsOwnerOnly();
    void handEditedFileKeepsConversions();
    void undecodableValuesAreDropped_data();
    void undecodableValuesAreDropped();

private:
    // Borrowed from SettingsManager::instance(); the tests never delete it.
    SettingsManager *s = nullptr;
};

// Runs before the other slots. If the store's file lay outside the test folder, the failure here
// would end the run before a test could overwrite real settings.
void TestSettingsManager::initTestCase()
{
    s = SettingsManager::instance();
    QVERIFY(s->fileName().startsWith(TestEnvironment::configHome()));
}

// Relies on a store that no test has written to yet. The setter tests leave other values behind,
// so this slot has to stay ahead of them.
void TestSettingsManager::defaults()
{
    QCOMPARE(s->theme(), QStringLiteral("dark"));
    QCOMPARE(s->fontSize(), 10);
    QCOMPARE(s->fontFamily(), QStringLiteral("Monospace"));
    QCOMPARE(s->colorScheme(), QStringLiteral("Linux"));
    QCOMPARE(s->aiProvider(), QStringLiteral("lmstudio"));
    QCOMPARE(s->lmStudioUrl(), QStringLiteral("http://localhost:1234/v1"));
    QCOMPARE(s->lmStudioModel(), QStringLiteral("default"));
    QCOMPARE(s->openaiApiKey(), QString());
    QCOMPARE(s->anthropicApiKey(), QString());
    QCOMPARE(s->openrouterApiKey(), QString());
    QCOMPARE(s->geminiApiKey(), QString());
    QCOMPARE(s->openaiModel(), QStringLiteral("gpt-4"));
    QCOMPARE(s->anthropicModel(), QStringLiteral("claude-3-5-sonnet-20241022"));
    QCOMPARE(s->openrouterModel(), QStringLiteral("anthropic/claude-3.5-sonnet"));
    QCOMPARE(s->geminiModel(), QStringLiteral("gemini-2.5-flash"));
    QCOMPARE(s->ollamaUrl(), QStringLiteral("http://localhost:11434/api"));
    QCOMPARE(s->ollamaModel(), QStringLiteral("llama3.2"));
    QCOMPARE(s->debugMode(), false);
    QCOMPARE(s->debounceInterval(), 500);
    QCOMPARE(s->redactSecrets(), true);
    QCOMPARE(s->shellIntegration(), true);
    QCOMPARE(s->analyzeFailedOnly(), false);
    QCOMPARE(s->autoAnalyze(), true);
    QCOMPARE(s->knownFixes(), true);
    QCOMPARE(s->streamAnswers(), true);
    // value() hands back the caller's default for a key that is not stored. setValueEmitsNothing()
    // later stores false under this first key.
    QCOMPARE(s->value(QStringLiteral("app/firstLaunch"), true), QVariant(true));
    QCOMPARE(s->value(QStringLiteral("no/such"), QStringLiteral("given")),
             QVariant(QStringLiteral("given")));
}

// QSettings builds its path from the organisation and application names, so a changed name would
// move the file and leave the settings of an existing installation behind. The tests that open a
// QSettings without arguments also reach the store's file through these names.
void TestSettingsManager::identity()
{
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Vellicor"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Vellicor"));
    QCOMPARE(s->fileName(),
             TestEnvironment::configHome() + QStringLiteral("/Vellicor/Vellicor.conf"));
}

using Setter = std::function<void(SettingsManager *)>;
using Getter = std::function<QVariant(SettingsManager *)>;
// Makes the function types known to QVariant, in which Qt Test keeps the cells of a table. Without
// this, addColumn() would not compile for them.
Q_DECLARE_METATYPE(Setter)
Q_DECLARE_METATYPE(Getter)

void TestSettingsManager::setterSignals_data()
{
    // Each row holds a setter call, the matching getter, the value the getter must then give and
    // the signals in their order. The lambdas are wrapped in Setter and Getter because a cell must
    // have exactly the type of its column.
    QTest::addColumn<Setter>("set");
    QTest::addColumn<Getter>("get");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QStringList>("signalsEmitted");

    // For setters without a signal of their own. Where there is one, it comes before the general
    // one: the theme gives "themeChanged(light)", then "settingsChanged()".
    const QStringList plain{"settingsChanged()"};
    QTest::newRow("theme") << Setter([](SettingsManager *m) { m->setTheme("light"); })
                           << Getter([](SettingsManager *m) { return QVariant(m->theme()); })
                           << QVariant("light")
                           << QStringList{"themeChanged(light)", "settingsChanged()"};
    QTest::newRow("colour scheme")
        << Setter([](SettingsManager *m) { m->setColorScheme("GreenOnBlack"); })
        << Getter([](SettingsManager *m) { return QVariant(m->colorScheme()); })
        << QVariant("GreenOnBlack") << plain;
    QTest::newRow("provider") << Setter([](SettingsManager *m) {
        m->setAIProvider("gemini");
    }) << Getter([](SettingsManager *m) { return QVariant(m->aiProvider()); })
                              << QVariant("gemini")
                              << QStringList{"aiProviderChanged(gemini)", "settingsChanged()"};
    // An empty address is kept: the getter gives an empty text here, not the default address.
    QTest::newRow("lm studio url")
        << Setter([](SettingsManager *m) { m->setLMStudioUrl(""); })
        << Getter([](SettingsManager *m) { return QVariant(m->lmStudioUrl()); }) << QVariant("")
        << plain;
    QTest::newRow("lm studio model")
        << Setter([](SettingsManager *m) { m->setLMStudioModel("qwen"); })
        << Getter([](SettingsManager *m) { return QVariant(m->lmStudioModel()); })
        << QVariant("qwen") << plain;
    QTest::newRow("openai key") << Setter([](SettingsManager *m) {
        m->setOpenAIApiKey("k1");
    }) << Getter([](SettingsManager *m) { return QVariant(m->openaiApiKey()); })
                                << QVariant("k1") << plain;
    QTest::newRow("anthropic key")
        << Setter([](SettingsManager *m) { m->setAnthropicApiKey("k2"); })
        << Getter([](SettingsManager *m) { return QVariant(m->anthropicApiKey()); })
        << QVariant("k2") << plain;
    QTest::newRow("openrouter key")
        << Setter([](SettingsManager *m) { m->setOpenRouterApiKey("k3"); })
        << Getter([](SettingsManager *m) { return QVariant(m->openrouterApiKey()); })
        << QVariant("k3") << plain;
    QTest::newRow("gemini key") << Setter([](SettingsManager *m) {
        m->setGeminiApiKey("k4");
    }) << Getter([](SettingsManager *m) { return QVariant(m->geminiApiKey()); })
                                << QVariant("k4") << plain;
    // A pasted key often ends in a line break.
    QTest::newRow("openai key trimmed")
        << Setter([](SettingsManager *m) { m->setOpenAIApiKey(" k5\r\n"); })
        << Getter([](SettingsManager *m) { return QVariant(m->openaiApiKey()); }) << QVariant("k5")
        << plain;
    // Tabs and line breaks go as well as blanks: "\tk6\n" is read back as "k6".
    QTest::newRow("anthropic key trimmed")
        << Setter([](SettingsManager *m) { m->setAnthropicApiKey("\tk6\n"); })
        << Getter([](SettingsManager *m) { return QVariant(m->anthropicApiKey()); })
        << QVariant("k6") << plain;
    QTest::newRow("openrouter key trimmed")
        << Setter([](SettingsManager *m) { m->setOpenRouterApiKey("k7\n"); })
        << Getter([](SettingsManager *m) { return QVariant(m->openrouterApiKey()); })
        << QVariant("k7") << plain;
    QTest::newRow("gemini key trimmed")
        << Setter([](SettingsManager *m) { m->setGeminiApiKey("  k8 "); })
        << Getter([](SettingsManager *m) { return QVariant(m->geminiApiKey()); }) << QVariant("k8")
        << plain;
    // Model names are trimmed like the keys.
    QTest::newRow("openai model") << Setter([](SettingsManager *m) {
        m->setOpenAIModel("gpt-4o-mini\n");
    }) << Getter([](SettingsManager *m) { return QVariant(m->openaiModel()); })
                                  << QVariant("gpt-4o-mini") << plain;
    // One blank trims to nothing, and an empty name means the default for this provider, so " " is
    // read back as "gpt-4". The check goes through the getter, so it holds whether the setter or
    // the getter puts the default in.
    QTest::newRow("openai model empty is the default")
        << Setter([](SettingsManager *m) { m->setOpenAIModel(" "); })
        << Getter([](SettingsManager *m) { return QVariant(m->openaiModel()); })
        << QVariant("gpt-4") << plain;
    QTest::newRow("anthropic model")
        << Setter([](SettingsManager *m) { m->setAnthropicModel("claude-sonnet-4-5"); })
        << Getter([](SettingsManager *m) { return QVariant(m->anthropicModel()); })
        << QVariant("claude-sonnet-4-5") << plain;
    QTest::newRow("anthropic model empty is the default")
        << Setter([](SettingsManager *m) { m->setAnthropicModel(""); })
        << Getter([](SettingsManager *m) { return QVariant(m->anthropicModel()); })
        << QVariant("claude-3-5-sonnet-20241022") << plain;
    QTest::newRow("openrouter model")
        << Setter([](SettingsManager *m) { m->setOpenRouterModel("openai/gpt-4o"); })
        << Getter([](SettingsManager *m) { return QVariant(m->openrouterModel()); })
        << QVariant("openai/gpt-4o") << plain;
    QTest::newRow("openrouter model empty is the default")
        << Setter([](SettingsManager *m) { m->setOpenRouterModel(""); })
        << Getter([](SettingsManager *m) { return QVariant(m->openrouterModel()); })
        << QVariant("anthropic/claude-3.5-sonnet") << plain;
    // The "models/" in front stays; the store does not shorten the name.
    QTest::newRow("gemini model with prefix")
        << Setter([](SettingsManager *m) { m->setGeminiModel("models/gemini-2.5-pro"); })
        << Getter([](SettingsManager *m) { return QVariant(m->geminiModel()); })
        << QVariant("models/gemini-2.5-pro") << plain;
    QTest::newRow("gemini model empty is the default")
        << Setter([](SettingsManager *m) { m->setGeminiModel(""); })
        << Getter([](SettingsManager *m) { return QVariant(m->geminiModel()); })
        << QVariant("gemini-2.5-flash") << plain;
    QTest::newRow("ollama url") << Setter([](SettingsManager *m) {
        m->setOllamaUrl("http://h/api");
    }) << Getter([](SettingsManager *m) { return QVariant(m->ollamaUrl()); })
                                << QVariant("http://h/api") << plain;
    // Unlike the four providers' models above, this one may be empty: no default takes its place.
    QTest::newRow("ollama model") << Setter([](SettingsManager *m) {
        m->setOllamaModel("");
    }) << Getter([](SettingsManager *m) { return QVariant(m->ollamaModel()); })
                                  << QVariant("") << plain;
    // The switches from here on are set to the opposite of their defaults, so a setter that wrote
    // nothing would be noticed: debug mode is false on its own and true here.
    QTest::newRow("debug") << Setter([](SettingsManager *m) { m->setDebugMode(true); })
                           << Getter([](SettingsManager *m) { return QVariant(m->debugMode()); })
                           << QVariant(true) << plain;
    // 750 against a default of 500, for the same reason.
    QTest::newRow("debounce") << Setter([](SettingsManager *m) {
        m->setDebounceInterval(750);
    }) << Getter([](SettingsManager *m) { return QVariant(m->debounceInterval()); })
                              << QVariant(750) << plain;
    QTest::newRow("redact secrets")
        << Setter([](SettingsManager *m) { m->setRedactSecrets(false); })
        << Getter([](SettingsManager *m) { return QVariant(m->redactSecrets()); })
        << QVariant(false) << plain;
    QTest::newRow("shell integration")
        << Setter([](SettingsManager *m) { m->setShellIntegration(false); })
        << Getter([](SettingsManager *m) { return QVariant(m->shellIntegration()); })
        << QVariant(false) << plain;
    QTest::newRow("analyse failed only")
        << Setter([](SettingsManager *m) { m->setAnalyzeFailedOnly(true); })
        << Getter([](SettingsManager *m) { return QVariant(m->analyzeFailedOnly()); })
        << QVariant(true) << plain;
    QTest::newRow("known fixes")
        << Setter([](SettingsManager *m) { m->setKnownFixes(false); })
        << Getter([](SettingsManager *m) { return QVariant(m->knownFixes()); })
        << QVariant(false) << plain;
    QTest::newRow("analyse automatically")
        << Setter([](SettingsManager *m) { m->setAutoAnalyze(false); })
        << Getter([](SettingsManager *m) { return QVariant(m->autoAnalyze()); }) << QVariant(false)
        << plain;
    QTest::newRow("stream answers")
        << Setter([](SettingsManager *m) { m->setStreamAnswers(false); })
        << Getter([](SettingsManager *m) { return QVariant(m->streamAnswers()); })
        << QVariant(false) << plain;
}

// Runs a row against the shared store and leaves the row's value in it for the tests that follow.
void TestSettingsManager::setterSignals()
{
    QFETCH(Setter, set);
    QFETCH(Getter, get);
    QFETCH(QVariant, expected);
    QFETCH(QStringList, signalsEmitted);

    // Twice: an unchanged value emits the same signals again.
    for (int round = 0; round < 2; ++round) {
        // A new log for each round, so the second round's list starts empty and must match by
        // itself.
        SignalLog log(s);
        // Stays an invalid QVariant if settingsChanged() does not come, and then differs from the
        // expected value.
        QVariant seenInSlot;
        auto c = connect(s, &SettingsManager::settingsChanged, this, [&] { seenInSlot = get(s); });
        set(s);
        // The lambda refers to the local seenInSlot but is tied to the test object, which outlives
        // this round. It has to go before the checks, because a failing QCOMPARE leaves the
        // function at once.
        disconnect(c);
        QCOMPARE(log.entries, signalsEmitted);
        QCOMPARE(get(s), expected);
        QCOMPARE(seenInSlot, expected); // written before the signal
    }
}

// fontChanged() carries family and size, yet each setter is given only one of them. The other must
// be what the store holds, or its default if nothing is stored.
void TestSettingsManager::fontSignalsCarryTheOtherHalf()
{
    // Without arguments this opens the same file as the store. Removing both keys brings the
    // defaults back, so the first signal must carry "Monospace" whatever was stored before.
    QSettings raw;
    raw.remove(QStringLiteral("ui/fontFamily"));
    raw.remove(QStringLiteral("ui/fontSize"));
    raw.sync();

    SignalLog log(s);
    s->setFontSize(14);
    QCOMPARE(log.entries, (QStringList{"fontChanged(Monospace,14)", "settingsChanged()"}));

    log.entries.clear();
    // With 12 stored, the signal for the family must say 12 as well. A 10 there would mean that
    // the default was sent in place of the stored size.
    s->setFontSize(12);
    s->setFontFamily(QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(log.entries, (QStringList{"fontChanged(Monospace,12)", "settingsChanged()",
                                       "fontChanged(DejaVu Sans Mono,12)", "settingsChanged()"}));
}

// The general setValue() is silent even for a key with a typed setter: writing "ui/theme" gives
// neither themeChanged() nor settingsChanged(), so listeners hear nothing of it.
void TestSettingsManager::setValueEmitsNothing()
{
    SignalLog log(s);
    s->setValue(QStringLiteral("app/firstLaunch"), false);
    s->setValue(QStringLiteral("ui/theme"), QStringLiteral("dark"));
    QVERIFY(log.entries.isEmpty());
    // The default passed here is true, so false can only come from the store.
    QCOMPARE(s->value(QStringLiteral("app/firstLaunch"), true), QVariant(false));
}

void TestSettingsManager::persistsAcrossStoreObjects()
{
    // The typed setter must land under "ai/ollamaModel". That name is part of the file format:
    // under another one, values already stored would no longer be found.
    s->setOllamaModel(QStringLiteral("mistral"));
    s->setValue(QStringLiteral("custom/key"), 42);
    // A separate store object reads the file itself.
    QSettings other(s->fileName(), QSettings::IniFormat);
    QCOMPARE(other.value(QStringLiteral("ai/ollamaModel")).toString(), QStringLiteral("mistral"));
    // toInt() takes a number as well as the text "42", the form a value has once it is read from
    // an INI file.
    QCOMPARE(other.value(QStringLiteral("custom/key")).toInt(), 42);
}

// The file holds API keys, so group and others get no access. The mode is checked on the file as
// found, after a plain change, after a loosened mode and after a deletion.
void TestSettingsManager::fileIsOwnerOnly()
{
    const QString path = s->fileName();
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(fileMode(path), 0600);

    // Each step stores a different text, so each gives the store something new to write.
    s->setOpenAIApiKey(QStringLiteral("secret-one"));
    QCOMPARE(fileMode(path), 0600);

    // Loosened behind the program's back, then rewritten by a later change.
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // The write has to set the mode itself and not take over the 0644 it finds.
    s->setOpenAIApiKey(QStringLiteral("secret-two"));
    QCOMPARE(fileMode(path), 0600);

    // Deleted while running: the file the store writes anew is private too.
    QFile::remove(path);
    s->setAnthropicApiKey(QStringLiteral("secret-three"));
    // Nothing here calls sync() first: by the time the setter returns, the file must be on disk.
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(fileMode(path), 0600);
}

void TestSettingsManager::handEditedFileKeepsConversions()
{
    // Values of the wrong type and lines that are not settings at all: the
    // getters fall back to the conversions' neutral results.
    QFile file(s->fileName());
    // Truncating also takes away what earlier tests stored, such as the model "mistral".
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[ui]\nfontSize=huge\ntheme=\n@@@ garbage line\n[advanced]\n"
               "debounceInterval=-40\ndebugMode=maybe\n\x01\x02\n[ai\nprovider=openai\n");
    // Closing flushes the buffer; without it the store could merge with an incomplete file.
    file.close();
    s->setValue(QStringLiteral("probe"), 1); // the write merges the file read back from disk

    // "huge" is no number and converts to 0. The default of 10 is for a missing key, not for one
    // that is there with an unusable value.
    QCOMPARE(s->fontSize(), 0);
    // The key is there with nothing after the "=", so the theme is an empty text and not "dark".
    QCOMPARE(s->theme(), QString());
    // No lower limit is applied: whoever uses the interval gets the negative number.
    QCOMPARE(s->debounceInterval(), -40);
    QCOMPARE(s->debugMode(), true); // any text but "false" or "0" converts to true
    // This key is not in the new file, so the default is back.
    QCOMPARE(s->ollamaModel(), QStringLiteral("llama3.2"));
    QCOMPARE(fileMode(s->fileName()), 0600);
}

void TestSettingsManager::undecodableValuesAreDropped_data()
{
    // The raw content that replaces the settings file. The last two columns are what the getters
    // must give afterwards.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("seenByWrite"); // else by a read
    QTest::addColumn<QString>("openaiKey");
    QTest::addColumn<int>("fontSize");

    // "@Variant(" values are decoded with QDataStream; a list that claims
    // 2^31 entries made every read and write of the file throw.
    const QByteArray variantList = "[ai]\nopenaiApiKey=sk-test-kept\n[ui]\n"
                                   "theme=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                                   "fontSize=14\n";
    // The damaged theme takes its neighbour with it: fontSize=14 stands in the same section and
    // comes back as the default 10, while the key in the other section is kept. The string list
    // row is the mirror image: the key is lost and 14 survives.
    QTest::newRow("variant list, seen by a write") << variantList << true << "sk-test-kept" << 10;
    QTest::newRow("variant list, seen by a read") << variantList << false << "sk-test-kept" << 10;
    QTest::newRow("string list in the other section")
        << QByteArray("[ui]\nfontSize=14\n[ai]\nprovider=gemini\n"
                      "openaiApiKey=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n")
        << false << "" << 14;
    // As the fuzzer found it: the values before any section.
    QTest::newRow("fuzzer: general section")
        << QByteArray("=@Variant(\\&\0\0\0\\%1\\\\\\fil])\naunch=h==te", 38) << true << "" << 10;
}

// Puts a damaged file in place, lets the store come upon it, then checks the values it still
// gives, the cleaned file and the copy of the damaged one.
void TestSettingsManager::undecodableValuesAreDropped()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, seenByWrite);
    QFETCH(QString, openaiKey);
    QFETCH(int, fontSize);

    const QString path = s->fileName();
    const QString damaged = path + QStringLiteral(".damaged");
    // A copy left by an earlier row could satisfy the checks below. The removal at the end is not
    // reached when a check fails, so it is done here too.
    QFile::remove(damaged);
    {
        // The block ends the life of this QFile, which writes its buffer out and closes the file
        // before the store looks at it.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Written as a QByteArray and not as a C string, which would end at the first zero byte:
        // all 38 bytes of the fuzzer row must arrive.
        QCOMPARE(out.write(file), qint64(file.size()));
    }
    // Has to stand before the step that causes the warning. Qt Test fails the row if the message
    // does not come, so this also checks that the loss is reported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be read")));
    if (seenByWrite) {
        s->setValue(QStringLiteral("probe"), 3);
    } else {
        // Another store object reads the new file into the cache the
        // program's store shares; its next read meets the damaged value.
        QSettings raw;
        raw.sync();
    }

    // In the read case this is the first call into the store since the file was replaced, so the
    // recovery has to happen inside the getter.
    QCOMPARE(s->openaiApiKey(), openaiKey);
    QCOMPARE(s->fontSize(), fontSize);
    // Either dropped with its section or not in the file at all, so each row ends at the default.
    QCOMPARE(s->theme(), QStringLiteral("dark"));

    // What is left on disk reads cleanly; the file as it was is kept, privately.
    bool readable = true;
    // A bad_alloc while reading becomes a failed check here; uncaught, it would leave the test
    // function.
    try {
        QSettings(path, QSettings::IniFormat).allKeys();
    } catch (const std::bad_alloc &) {
        readable = false;
    }
    QVERIFY(readable);
    QFile kept(damaged);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // Byte for byte, so what was dropped from the settings can still be found in the copy.
    QCOMPARE(kept.readAll(), file);
    QCOMPARE(fileMode(damaged), 0600);
    QCOMPARE(fileMode(path), 0600);

    // The store must go on working after the recovery. 4 differs from the 3 written above, so an
    // old value cannot pass.
    s->setValue(QStringLiteral("probe"), 4);
    QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("probe")).toInt(), 4);
    QFile::remove(damaged);
}

QUILLON_TEST_GUILESS_MAIN(TestSettingsManager)
#include "tst_settingsmanager.moc"
