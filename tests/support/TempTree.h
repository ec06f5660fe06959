// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

// A folder tree made for one test: files and folders named relative to its root.
class TempTree {
public:
    TempTree() { QVERIFY(dir_.isValid()); }
    // Removed by the names' bytes, which QTemporaryDir would not keep; what is
    // left over, QTemporaryDir reports.
    ~TempTree() {
        const auto removeOne = [](const char* path, const struct stat*, int, struct FTW*) {
            (void)::remove(path);
            return 0;
        };
        ::nftw(QFile::encodeName(dir_.path()).constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    }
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
    // A file named by bytes, which need not be UTF-8, with the folders it needs.
    void rawFile(const QByteArray& relative, const QByteArray& content = "<a/>") {
        const QByteArray full = QFile::encodeName(root()) + '/' + relative;
        for (qsizetype slash = full.indexOf('/', 1); slash > 0; slash = full.indexOf('/', slash + 1))
            ::mkdir(full.left(slash).constData(), 0700); // an existing folder is fine
        const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY2(fd >= 0, full.constData());
        const ssize_t written = ::write(fd, content.constData(), static_cast<size_t>(content.size()));
        ::close(fd);
        QCOMPARE(written, static_cast<ssize_t>(content.size()));
    }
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
