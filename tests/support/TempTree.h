#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// A folder tree made for one test: files and folders named relative to its root.
class TempTree {
public:
    TempTree() { QVERIFY(dir_.isValid()); }
    QString root() const { return dir_.path(); }
    QString path(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }
    QStringList paths(const QStringList& relatives) const {
        QStringList out;
        for (const QString& r : relatives)
            out.append(path(r));
        return out;
    }
    // A small well-formed XML file, with the folders it needs.
    void file(const QString& relative) {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<a/>");
    }
    void folder(const QString& relative) { QVERIFY(QDir().mkpath(path(relative))); }
    void link(const QString& relative, const QString& target) {
        QVERIFY(::symlink(QFile::encodeName(target).constData(),
                          QFile::encodeName(path(relative)).constData()) == 0);
    }
    // Paths relative to the root, for readable comparisons.
    QStringList relative(const QStringList& paths) const {
        QStringList out;
        for (const QString& p : paths)
            out.append(p.startsWith(root() + QLatin1Char('/')) ? p.mid(root().size() + 1) : p);
        return out;
    }

private:
    QTemporaryDir dir_;
};
