// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileSystem.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <stdexcept>

// The real disk with a few answers changed: attributes the disk cannot have
// here (system folders), folders whose listing fails, paths that count as the
// root, paths whose attributes throw. Paths are matched after tidying, so
// "/tmp/x/", "/tmp/x" and "/tmp//x" are the same.
class OverridingFileSystem : public FileSystem {
public:
    QHash<QString, int> attributeOverrides;
    QHash<QString, ListError> failingFolders;
    QSet<QString> roots;
    // Paths whose attributes fail after the given number of good answers (0: at once).
    QHash<QString, int> throwingPaths;
    int maxPath = 0; // 0: the real limit
    QStringList listedFolders;

    static QString tidy(const QString& path) {
        QString out;
        for (const QChar c : path) {
            if (c == QLatin1Char('/') && out.endsWith(QLatin1Char('/')))
                continue;
            out.append(c);
        }
        while (out.size() > 1 && out.endsWith(QLatin1Char('/')))
            out.chop(1);
        return out;
    }

    std::optional<int> attributes(const QString& path) override {
        const QString key = tidy(path);
        const auto throwing = throwingPaths.find(key);
        if (throwing != throwingPaths.end() && throwing.value()-- <= 0)
            throw std::runtime_error("Device I/O error");
        if (attributeOverrides.contains(key))
            return attributeOverrides.value(key);
        return real().attributes(path);
    }
    Listing subFolders(const QString& folder) override {
        listedFolders.append(tidy(folder));
        const auto failing = failingFolders.constFind(tidy(folder));
        if (failing != failingFolders.constEnd())
            return Listing{{}, failing.value()};
        return real().subFolders(folder);
    }
    Listing files(const QString& folder) override { return real().files(folder); }
    bool isExistingFile(const QString& path) override { return real().isExistingFile(path); }
    std::optional<Identity> identity(const QString& path) override { return real().identity(path); }
    bool isRoot(const QString& path) override { return roots.contains(tidy(path)) || real().isRoot(path); }
    int maxPathBytes() const override { return maxPath > 0 ? maxPath : real().maxPathBytes(); }
};
