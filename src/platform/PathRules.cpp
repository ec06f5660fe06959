// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PathRules.h"

namespace {
// One left-to-right pass over non-overlapping pairs: three in a row become two.
QString collapsePairs(QStringView text, QChar sep) {
    QString out;
    out.reserve(text.size());
    // After a separator, a matching next character is skipped, so "a//b//c" becomes "a/b/c".
    for (qsizetype i = 0; i < text.size(); ++i) {
        out.append(text[i]);
        if (text[i] == sep && i + 1 < text.size() && text[i + 1] == sep)
            ++i;
    }
    return out;
}
} // namespace

QChar nativeSeparator() {
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

// A path starting with the separator has its whole leading run replaced by leadingRunLength
// copies. With '/' and 1, "///x//y" becomes "/x/y".
QString NormalizePathSlashes(const QString& path, QChar sep, int leadingRunLength) {
    if (path.isEmpty() || path.front() != sep)
        return collapsePairs(path, sep);
    qsizetype run = 0;
    while (run < path.size() && path[run] == sep)
        ++run;
    return QString(leadingRunLength, sep) + collapsePairs(QStringView(path).mid(run), sep);
}

QString NormalizePathSlashes(const QString& path) {
#ifdef Q_OS_WIN
    return NormalizePathSlashes(path, QLatin1Char('\\'), 2);
#else
    return NormalizePathSlashes(path, QLatin1Char('/'), 1);
#endif
}
