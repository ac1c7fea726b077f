#pragma once

#include <QString>
#include <QVector>

// Reads the marks that a shell started with the program's integration (see
// ShellIntegration) prints, and takes them out of the text:
//
//   ESC ] 133 ; A ; quillon=TOKEN BEL          prompt start
//   ESC ] 133 ; B ; quillon=TOKEN BEL          prompt end
//   ESC ] 133 ; C ; quillon=TOKEN BEL          command start
//   ESC ] 133 ; D ; STATUS ; quillon=TOKEN BEL command end, with its exit status
//   ESC ] 6973 ; TOKEN ; line ; LINE BEL       the command line, percent-encoded UTF-8
//   ESC ] 6973 ; TOKEN ; line BEL              a command whose line the shell cannot tell
//   ESC ] 6973 ; TOKEN ; continuation BEL      a continuation prompt
//   ESC ] 6973 ; TOKEN ; editor ; MODE BEL     the line editor's mode: insert or command
//                                              (vi command mode)
//   ESC ] 6973 ; TOKEN ; off ; CODE BEL        the hooks could not be installed, or were
//                                              lost; CODE says why (ShellIntegration)
//   ESC ] 7 ; file://HOST/PATH BEL             working directory, percent-encoded
//
// ESC \ ends a mark as well as BEL. Every OSC 133, 6973 and 7 string is
// removed from the text; those of 133 and 6973 count only when they carry
// this run's token, so that output imitating them (a file, another shell's
// integration over ssh) cannot pass for the pane's own shell. OSC 7 counts
// from any shell, so the directory is right inside ssh or `sudo -s` too, but
// never a path with a control, format (bidi) or separator character.
// A mark split across chunks is held back until its end comes.
class ShellMarkParser final
{
public:
    enum class Kind {
        PromptStart,
        PromptEnd,
        CommandLine,
        CommandStart,
        CommandEnd,
        Directory,
        Continuation,
        EditorMode,
        IntegrationOff,
    };

    struct Mark
    {
        Kind kind = Kind::PromptStart;
        // Where the mark stood in the text feed() returned.
        int position = 0;
        // CommandEnd only.
        int exitStatus = 0;
        // The command line, the directory, or the code of IntegrationOff.
        QString text;
        // CommandLine: whether the shell could tell the line.
        bool lineKnown = false;
        // EditorMode: vi command mode, where typed keys are commands.
        bool commandMode = false;
    };

    explicit ShellMarkParser(const QString &token = QString());

    // Reads the next chunk of output and returns it without the marks, and
    // without the start of a mark it ends inside. Output with no escape at
    // all comes back as it is, uncopied.
    QString feed(const QString &chunk);
    // The marks of the last chunk, in order.
    const QVector<Mark> &marks() const { return found; }
    // Whether no mark is held back, so that a chunk without an escape comes
    // back as it is.
    bool idle() const { return pending.isEmpty(); }
    void reset();

    // A string that would be a mark but runs longer than this is left in
    // the text: no mark is that long, and memory stays bounded.
    static constexpr int MaxMarkLength = 1024 * 1024;

private:
    enum class Result { NotAMark, Incomplete, Removed, Counted };

    Result parse(const QString &text, int at, int resumeAt, int *end, Mark *mark) const;
    bool interpret(int number, const QString &payload, Mark *mark) const;
    bool interpretOwn(const QString &payload, Mark *mark) const;
    bool carriesToken(const QVector<QStringRef> &fields) const;

    QString token;
    QString pending;
    QVector<Mark> found;
};
