#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Reads the one-liner forms of interpreter code that commands carry
// (python -c, perl -e, ruby -e, node -e, php -r, lua -e, awk programs, sed
// scripts) for what they do to the machine: the shell commands they run and
// the files and folders they delete, write, move or copy. The code is
// understood when every call in it is one the reader knows (printing,
// imports, version queries, the calls behind those effects); then the
// effects are all it does. Anything else (a call the reader does not know,
// code built at run time) leaves it not understood, and its effects are
// only those the reader found.
//
// Values the code gives as literals are kept; the home folder (Path.home(),
// os.homedir(), $ENV{HOME}, a leading ~) becomes ShellReader's home mark and
// values only known at run time its unknown mark. Reading is linear in the
// code, with a bound on the effects kept.
class CodeReader final
{
public:
    enum class Language { Python, Perl, Ruby, JavaScript, Php, Lua, Awk, Sed };

    struct Effect
    {
        enum Kind {
            Shell,      // runs shell text: values[0]
            Words,      // runs a program with arguments, no shell: values
            DeleteTree, // deletes a folder and all in it: values[0]
            Delete,     // deletes a file: values[0]
            Write,      // empties or overwrites a file: values[0]
            Append,     // adds to a file: values[0]
            Move,       // values[0] becomes values[1]
            Copy,       // values[0] is copied onto values[1]
        };
        Kind kind = Shell;
        QStringList values;
    };

    struct Reading
    {
        bool understood = false;
        QVector<Effect> effects;
    };

    // The language an interpreter speaks (python3.12, perl, nodejs, gawk…).
    static bool languageOf(const QString &program, Language *language);
    static QString languageName(Language language); // "Python", "JavaScript", "awk"
    static Reading read(Language language, const QString &code);
};
