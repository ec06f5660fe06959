#include "platform/FileReplacement.h"

#include "platform/AppError.h"
#include "platform/NativePath.h"
#include "platform/SystemReason.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <QFileInfo>
#include <QRandomGenerator>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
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
    const QString stem = target_ + QLatin1Char('.');
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate =
            stem + QString::number(QRandomGenerator::global()->generate() % 0x1000000u, 36);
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
