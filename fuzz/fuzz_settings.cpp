// The settings store over whatever its file holds: the file is replaced with
// the input, the store reads it again, and every getter is called. Nothing
// may crash, a value written reads back (an API key too), and the file stays
// readable and writable by its owner alone after the store has written it.
// No keyring is reached (the test environment has no session bus, and no
// event loop runs): keys are read from and written to the file, as while a
// keyring has not answered.
//
// Input: the whole settings file.

#include "core/settingsmanager.h"

#include <QFile>

#include "fuzzsupport.h"

#include <fcntl.h>
#include <sys/stat.h>

using FuzzSupport::fail;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int round = 0;
    SettingsManager *settings = SettingsManager::instance();
    const QString path = settings->fileName();
    const QByteArray native = QFile::encodeName(path);

    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail("cannot write the settings file", path);
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // QSettings reads the file again only when its size or time differs from
    // what it wrote last; a time of its own makes every round a new file.
    ++round;
    const struct timespec times[2] = {{1000000000 + round, 0}, {1000000000 + round, 0}};
    ::utimensat(AT_FDCWD, native.constData(), times, 0);

    // A write syncs, and the sync reads the file first.
    settings->setValue(QStringLiteral("fuzz/round"), round);
    if (settings->value(QStringLiteral("fuzz/round")).toInt() != round)
        fail("a value written is not read back",
             QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    const QString key = QStringLiteral("fuzz-key-%1").arg(round);
    settings->setGeminiApiKey(key);
    if (settings->geminiApiKey() != key)
        fail("an API key written is not read back",
             QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));

    const QString texts[] = {
        settings->theme(),        settings->fontFamily(),      settings->colorScheme(),
        settings->aiProvider(),   settings->lmStudioUrl(),     settings->lmStudioModel(),
        settings->openaiApiKey(), settings->anthropicApiKey(), settings->openrouterApiKey(),
        settings->geminiApiKey(), settings->ollamaUrl(),       settings->ollamaModel(),
    };
    const int numbers[]
        = {settings->fontSize(), settings->debounceInterval(), int(settings->debugMode())};
    // Kept so that the calls are not optimised away.
    static volatile unsigned sink = 0;
    for (const QString &text : texts)
        sink = sink + unsigned(text.size());
    for (const int number : numbers)
        sink = sink + unsigned(number);

    struct stat st;
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & 077) != 0)
        fail("the settings file is open to others after a write", path);
    return 0;
}
