// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileBytes.h"

#include "platform/NativePath.h"

#include <QFile>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool ReadFileIfUnchanged(const QString& path, const FileSystem::Stamp& stamp, std::string& bytes) {
    // A stamp of a non-regular file or a negative size can never be matched, so nothing is opened.
    if (!stamp.regularFile || stamp.size < 0)
        return false;
#ifdef Q_OS_UNIX
    // O_NONBLOCK keeps the open from waiting on a FIFO put at the path; O_NOCTTY keeps a terminal
    // found there from becoming this process's controlling one.
    const int fd =
        ::open(NativePath::toBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    // Closes the descriptor on every return below.
    struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    // The stamp is taken from the opened descriptor, not the path, so the bytes read belong to the
    // file checked.
    const std::optional<FileSystem::Stamp> before = FileSystem::stampOf(fd);
    if (!before || !before->regularFile || !(*before == stamp))
        return false;
    // Exactly the stamped size is read; more bytes added later are not read, and the stamp check
    // after the read rejects them.
    bytes.resize(static_cast<std::size_t>(stamp.size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes before the end means the file became shorter than its stamp.
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    // A second stamp of the same descriptor shows whether a write landed during the read.
    const std::optional<FileSystem::Stamp> after = FileSystem::stampOf(fd);
    return after && *after == stamp;
#else
    // Without descriptor stamps, only the stamp taken after the read is compared; isSequential()
    // turns away pipes and devices.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential())
        return false;
    bytes.resize(static_cast<std::size_t>(stamp.size));
    qint64 got = 0;
    while (got < stamp.size) {
        const qint64 n = file.read(bytes.data() + got, stamp.size - got);
        if (n <= 0)
            return false;
        got += n;
    }
    const std::optional<FileSystem::Stamp> after = FileSystem::stamp(path);
    return after && *after == stamp;
#endif
}
