// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/EditorCommand.h"

#include "platform/AppError.h"

#include <utility>

namespace {
// Builds the AppError that SplitCommandWords throws, naming the setting so the user knows what to
// change.
AppError unusable(const QString& reason) {
    return AppError(QStringLiteral("The setting \"EditorCommand\" cannot be used: %1.").arg(reason));
}

// Only space, TAB and newline split words; any other character, CR included, stays inside a word.
bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}
} // namespace

QStringList SplitCommandWords(const QString& command) {
    QStringList words;
    QString word;
    bool inWord = false; // also for a word that is only "" or ''
    const qsizetype size = command.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = command.at(i);
        if (isBlank(c)) {
            // std::exchange moves the finished word into the list and leaves word empty for the
            // next one.
            if (inWord)
                words.append(std::exchange(word, QString()));
            inWord = false;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 == size)
                throw unusable(QStringLiteral("it ends in a backslash"));
            const QChar next = command.at(++i);
            // A backslash before a line end removes both and leaves inWord as it was, so
            // "a\<newline>b" gives the single word "ab".
            if (next == QLatin1Char('\n'))
                continue; // a line continues
            word.append(next);
            inWord = true;
        } else if (c == QLatin1Char('\'')) {
            // Inside single quotes nothing is special: the text up to the next ' is taken as it
            // stands, and i jumps to that quote.
            const qsizetype close = command.indexOf(QLatin1Char('\''), i + 1);
            if (close < 0)
                throw unusable(QStringLiteral("a single quote (') is not closed"));
            word.append(QStringView(command).mid(i + 1, close - i - 1));
            i = close;
            inWord = true;
        } else if (c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            for (; j < size && command.at(j) != QLatin1Char('"'); ++j) {
                const QChar d = command.at(j);
                // A backslash before any other character, or as the last character, is kept as
                // itself. For example, "a\xb" gives a\xb.
                if (d == QLatin1Char('\\') && j + 1 < size) {
                    const QChar next = command.at(j + 1);
                    if (next == QLatin1Char('\n')) {
                        ++j;
                        continue;
                    }
                    if (next == QLatin1Char('"') || next == QLatin1Char('\\') || next == QLatin1Char('$') ||
                        next == QLatin1Char('`')) {
                        word.append(next);
                        ++j;
                        continue;
                    }
                }
                word.append(d);
            }
            // The loop ran off the end without finding the closing ".
            if (j >= size)
                throw unusable(QStringLiteral("a double quote (\") is not closed"));
            i = j;
            inWord = true;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    // "gedit +{line} {file}" gives ["gedit", "+{line}", "{file}"]. A lone '' gives one empty word,
    // because inWord was set.
    if (inWord)
        words.append(word);
    return words;
}

QStringList FillEditorArguments(const QStringList& words, const QString& file, qint64 line, qint64 column) {
    // "-x.xml" becomes "./-x.xml", so the editor cannot read it as an option.
    const QString fileText = file.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + file : file;
    const QString lineText = QString::number(line);
    const QString columnText = QString::number(column);
    const struct {
        QLatin1StringView name;
        const QString& text;
    } fields[] = {{QLatin1StringView("{file}"), fileText},
                  {QLatin1StringView("{line}"), lineText},
                  {QLatin1StringView("{column}"), columnText}};

    QStringList filled;
    bool namesFile = false;
    for (const QString& word : words) {
        // One pass, so that a file name holding "{line}" is left as it is.
        QString out;
        qsizetype i = 0;
        while (i < word.size()) {
            bool replaced = false;
            if (word.at(i) == QLatin1Char('{')) {
                for (const auto& field : fields) {
                    // At each '{', the first placeholder that matches wins. A '{' that starts none
                    // is copied as one character. Inserted text is never scanned again.
                    if (QStringView(word).mid(i).startsWith(field.name)) {
                        out.append(field.text);
                        // Compares addresses, not contents, to tell whether the field that matched
                        // is {file}.
                        namesFile = namesFile || &field.text == &fileText;
                        i += field.name.size();
                        replaced = true;
                        break;
                    }
                }
            }
            if (!replaced)
                out.append(word.at(i++));
        }
        filled.append(out);
    }
    // An empty word list stays empty. ["gedit"] with "a.xml" gives ["gedit", "a.xml"]. ["code",
    // "--goto", "{file}:{line}:{column}"] with a.xml, 3, 7 gives ["code", "--goto", "a.xml:3:7"].
    if (!namesFile && !filled.isEmpty())
        filled.append(fileText);
    return filled;
}
