// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StoreFile.h"

#include "platform/NativePath.h"
#include "platform/SystemReason.h"

#include <QDir>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace StoreFile {
namespace {

// The lock is a separate file from the store because the store is replaced by rename; a lock held
// on the store itself would stay on the old file while another run opens the new one.
constexpr const char* kStoreName = "files.store";
constexpr const char* kLockName = "files.lock";
// Far more than any budget allows; anything larger is not ours.
constexpr off_t kMostBytes = off_t{4} << 30;

QByteArray inFolder(const QString& folder, const char* name) {
    return NativePath::toBytes(folder + QLatin1Char('/') + QLatin1String(name));
}

// Closes the descriptor on every return path, so the early returns in read and update never leak
// one; -1 means none is held.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Makes the folder (and its parents) and keeps it the user's alone.
bool makeFolder(const QString& folder, QString& problem) {
    const QByteArray native = NativePath::toBytes(folder);
    if (!QDir().mkpath(folder)) {
        problem = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    struct stat info {};
    // lstat rather than stat: a symbolic link in the folder's place fails S_ISDIR, so the store is
    // never written through a link to somewhere else. A folder owned by another user is refused
    // too.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        problem = QStringLiteral("%1 is not a folder of this user's").arg(folder);
        return false;
    }
    // Only the permission bits are compared, so a folder at 0755 is changed to 0700, and one
    // already at 0700 is left alone.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        problem = systemReason(errno);
        return false;
    }
    return true;
}

bool readAll(int fd, std::string& out, QString& problem) {
    struct stat info {};
    // fstat on the open descriptor checks the very file that will be read, not whatever the path
    // names by then.
    if (::fstat(fd, &info) != 0) {
        problem = systemReason(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_size > kMostBytes) {
        problem = QStringLiteral("not a store file of this user's");
        return false;
    }
    // The buffer is sized from fstat; a file that shrinks while being read ends at n == 0 and is
    // trimmed below, and a file that grows is read only up to its size at fstat.
    out.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = systemReason(errno);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

bool writeAll(int fd, const std::string& bytes, QString& problem) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes for a nonzero count is treated as out of space, so the loop cannot
        // spin forever.
        if (n <= 0) {
            problem = systemReason(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

QString folder() {
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored: "cache" falls back to ~/.cache/quorna.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg) + QStringLiteral("/quorna");
    return QDir::homePath() + QStringLiteral("/.cache/quorna");
}

std::optional<std::string> read(const QString& folder, QString& problem) {
    problem.clear();
    Descriptor file;
    // O_NOFOLLOW makes a link at the store's path fail and be reported. O_NONBLOCK keeps a FIFO
    // there from hanging the open, and readAll then refuses it as not a regular file.
    file.fd =
        ::open(inFolder(folder, kStoreName).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        // ENOENT is the normal case of no store yet: nothing, with problem left empty.
        if (errno != ENOENT)
            problem = systemReason(errno);
        return std::nullopt;
    }
    std::string bytes;
    if (!readAll(file.fd, bytes, problem))
        return std::nullopt;
    return bytes;
}

bool update(const QString& folder, const std::function<std::string(std::optional<std::string>)>& merge,
            QString& problem) {
    problem.clear();
    // The folder must exist before the lock file can be made in it.
    if (!makeFolder(folder, problem))
        return false;
    Descriptor lock;
    lock.fd =
        ::open(inFolder(folder, kLockName).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock.fd < 0) {
        problem = systemReason(errno);
        return false;
    }
    int locked;
    do {
        // Blocks until any other run releases the lock. The lock is released when the lock
        // descriptor closes on return, after the rename.
        locked = ::flock(lock.fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        problem = systemReason(errno);
        return false;
    }
    QString ignored;
    // A read problem is not fatal here: merge is given nothing, and its bytes replace the
    // unreadable store.
    const std::string bytes = merge(read(folder, ignored));
    const QByteArray target = inFolder(folder, kStoreName);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    Descriptor out;
    out.fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out.fd < 0) {
        problem = systemReason(errno);
        return false;
    }
    // No fsync: the store can be made again, and a store cut short by a crash fails its checksum.
    if (!writeAll(out.fd, bytes, problem) || ::rename(temporary.constData(), target.constData()) != 0) {
        // An empty problem means writeAll succeeded and the rename failed, so errno still holds
        // the rename's error.
        if (problem.isEmpty())
            problem = systemReason(errno);
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

bool remove(const QString& folder, QString& problem) {
    problem.clear();
    // A store that is already gone counts as removed. This runs without the folder's lock.
    if (::unlink(inFolder(folder, kStoreName).constData()) != 0 && errno != ENOENT) {
        problem = systemReason(errno);
        return false;
    }
    return true;
}

} // namespace StoreFile
