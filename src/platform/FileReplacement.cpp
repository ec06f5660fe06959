// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileReplacement.h"

#include "platform/AppError.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/SystemReason.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <QFileInfo>
#include <QRandomGenerator>
#include <string_view>
#include <system_error>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#include <sys/stat.h>
#ifndef S_ISREG
#define S_ISREG(m) (((m)&S_IFMT) == S_IFREG)
#endif
#ifndef W_OK
#define W_OK 2
#endif
#endif

namespace {
QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(NativePath::toBytes(path).toStdString());
#endif
}

#ifndef Q_OS_UNIX
int fsync(int fd) {
    return _commit(fd);
}
#endif

// A new file is named "<target>.quorna-<six of 0-9a-z>.tmp".
constexpr char kTemporaryMark[] = ".quorna-";
constexpr char kTemporaryEnd[] = ".tmp";
constexpr int kTemporaryRandom = 6;

bool isTemporaryName(std::string_view name) {
    constexpr std::size_t mark = sizeof kTemporaryMark - 1;
    constexpr std::size_t end = sizeof kTemporaryEnd - 1;
    constexpr std::size_t tail = mark + kTemporaryRandom + end;
    if (name.size() <= tail)
        return false;
    const std::string_view rest = name.substr(name.size() - tail);
    if (rest.substr(0, mark) != kTemporaryMark || rest.substr(mark + kTemporaryRandom) != kTemporaryEnd)
        return false;
    return std::all_of(rest.begin() + mark, rest.begin() + mark + kTemporaryRandom,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

#ifdef Q_OS_UNIX
// An export that was killed leaves its new file behind, and nothing else ever
// comes back for it. The next export into the folder removes such a file, but
// only one that is plainly ours and plainly abandoned: named as we name them,
// a regular file (not a link) of this user, unchanged for some minutes, and
// not locked (a writer holds a lock on its new file for as long as it lives;
// the system lets go of it when the writer dies, however it dies).
constexpr std::int64_t kAbandonedAfterSeconds = 5 * 60;

void removeAbandonedTemporaries(const QString& folder) {
    const QByteArray folderBytes = NativePath::toBytes(folder);
    const int dirFd = ::open(folderBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    const std::int64_t now = static_cast<std::int64_t>(::time(nullptr));
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!isTemporaryName(name))
            continue;
        struct stat seen {};
        if (::fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
            seen.st_uid != ::geteuid() ||
            now - static_cast<std::int64_t>(seen.st_mtime) < kAbandonedAfterSeconds)
            continue;
        const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        // Locked while it is checked once more, so that no writer takes it meanwhile.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino)
            ::unlinkat(dirFd, name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}
#endif
} // namespace

FileReplacement::FileReplacement(const QString& target) : target_(target) {
    // A link stays a link: the file it names is replaced. Resolved from the
    // name's bytes, which Qt's file info would not keep.
    std::error_code error;
    const std::filesystem::path link = fsPath(target);
    if (std::filesystem::is_symlink(link, error)) {
        const std::filesystem::path resolved = std::filesystem::canonical(link, error);
        if (!error) {
#ifdef Q_OS_WIN
            target_ = QString::fromStdWString(resolved.native());
#else
            target_ = NativePath::fromBytes(QByteArrayView(resolved.native()));
#endif
        }
    }

    struct stat st {};
    if (::stat(NativePath::toBytes(target_).constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw AppError(QStringLiteral("Cannot replace \"%1\": it is not a regular file.").arg(target));
        // A file its owner made read-only is left alone, though its folder would allow replacing it.
        if (::access(NativePath::toBytes(target_).constData(), W_OK) != 0)
            throw AppError(QStringLiteral("Cannot replace \"%1\": %2").arg(target, systemReason(errno)));
        mode_ = static_cast<int>(st.st_mode & 07777);
    }

    // The new file in the target's folder, so that the rename cannot cross disks.
    const QString folder = folderOf(target_);
#ifdef Q_OS_UNIX
    removeAbandonedTemporaries(folder);
#endif
    // The target's name, cut short where the mark would make the name too long for the system.
    QString name = QFileInfo(target_).fileName();
    constexpr int kAdded = int(sizeof kTemporaryMark - 1) + kTemporaryRandom + int(sizeof kTemporaryEnd - 1);
    while (name.size() > 1 && FileSystem::encodedLength(name) + kAdded > FileSystem::real().maxNameBytes())
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    const QString stem = target_.left(target_.size() - QFileInfo(target_).fileName().size()) + name +
                         QLatin1String(kTemporaryMark);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString random;
        for (int k = 0; k < kTemporaryRandom; ++k)
            random +=
                QLatin1Char("0123456789abcdefghijklmnopqrstuvwxyz"[QRandomGenerator::global()->bounded(36)]);
        const QString candidate = stem + random + QLatin1String(kTemporaryEnd);
        const int fd = ::open(NativePath::toBytes(candidate).constData(),
#ifdef Q_OS_UNIX
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
#else
                              O_WRONLY | O_CREAT | O_EXCL | O_BINARY,
#endif
                              0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = candidate;
#ifdef Q_OS_UNIX
            // Held while this writer lives: the sign that the file is not abandoned.
            ::flock(fd_, LOCK_EX | LOCK_NB);
#endif
            return;
        }
        if (errno != EEXIST)
            throw AppError(QStringLiteral("Cannot create a file in the folder \"%1\": %2")
                               .arg(folder, systemReason(errno)));
    }
    throw AppError(
        QStringLiteral("Cannot create a file in the folder \"%1\": %2").arg(folder, systemReason(EEXIST)));
}

FileReplacement::~FileReplacement() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temporary_.isEmpty())
        ::unlink(NativePath::toBytes(temporary_).constData());
}

void FileReplacement::write(QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const auto written = ::write(fd_, data, static_cast<std::size_t>(std::min<qsizetype>(left, 1 << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw AppError(QStringLiteral("Cannot write \"%1\": %2").arg(target_, systemReason(errno)));
        }
        data += written;
        left -= written;
    }
}

void FileReplacement::commit() {
    // The replacement keeps the permissions of the file it replaces.
#ifdef Q_OS_UNIX
    if (mode_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0)
        throw AppError(QStringLiteral("Cannot write \"%1\": %2").arg(target_, systemReason(errno)));
#endif
    // Some disks report a failed write only here.
    if (::fsync(fd_) != 0)
        throw AppError(QStringLiteral("Cannot write \"%1\": %2").arg(target_, systemReason(errno)));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw AppError(QStringLiteral("Cannot write \"%1\": %2").arg(target_, systemReason(errno)));
    std::error_code error;
    std::filesystem::rename(fsPath(temporary_), fsPath(target_), error);
    if (error)
        throw AppError(QStringLiteral("Cannot replace \"%1\": %2")
                           .arg(target_, QString::fromStdString(error.message())));
    committed_ = true;
}
