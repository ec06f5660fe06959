// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystem.h"

#include "platform/NativePath.h"
#include "platform/SystemReason.h"

#include <algorithm>
#include <QFile>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#endif

namespace {

// Drops trailing slashes or backslashes, then walks back to the previous separator; for "a/b//"
// the end stops at 3 and the start at 2, giving "b". A path made only of separators gives an empty
// name.
QString lastComponent(const QString& path) {
    qsizetype end = path.size();
    while (end > 0 && (path[end - 1] == QLatin1Char('/') || path[end - 1] == QLatin1Char('\\')))
        --end;
    qsizetype start = end;
    while (start > 0 && path[start - 1] != QLatin1Char('/') && path[start - 1] != QLatin1Char('\\'))
        --start;
    return path.mid(start, end - start);
}

// Only a leading dot counts, and "." and ".." are the folder itself and its parent, so they never
// get the Hidden bit.
bool isHiddenName(const QString& name) {
    return name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String("..");
}

#ifdef Q_OS_UNIX

// A trailing separator would make lstat() follow a link; the root keeps its one.
QByteArray systemPath(const QString& path) {
    // Stops trimming at one character, so "/" stays "/" and "//" becomes "/", while "a//" becomes
    // "a". Only '/' is trimmed here, not a backslash.
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == QLatin1Char('/'))
        --end;
    return NativePath::toBytes(QStringView(path).left(end));
}

// Why a file of this kind is not read, in the words the lists show.
QString notRegularReason(mode_t mode) {
    // The checks run in this order and anything none of them matches gets the general words.
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket, not a regular file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder, not a regular file");
    return QStringLiteral("not a regular file");
}

// Reduces an errno to the three listing failures. ENOTDIR, where a part of the path is not a
// folder, is reported as not found, and every number not listed becomes Other.
FileSystem::ListError listErrorFrom(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return FileSystem::ListError::PermissionDenied;
    case ENOENT:
    case ENOTDIR:
        return FileSystem::ListError::NotFound;
    default:
        return FileSystem::ListError::Other;
    }
}

// Every question goes to POSIX calls with the path's own bytes from systemPath, so names that are
// not UTF-8 reach the disk unchanged.
class PosixFileSystem : public FileSystem {
public:
    // lstat first, so a link itself gives ReparsePoint, then stat for the type it leads to. A
    // dangling link keeps the link's own mode, which is neither folder nor regular, so it gets
    // neither Folder nor Archive. Archive here just means a regular file.
    std::optional<int> attributes(const QString& path) override {
        const QByteArray p = systemPath(path);
        struct stat link {};
        if (::lstat(p.constData(), &link) != 0)
            return std::nullopt;
        // Starting from the lstat result means a path that is not a link needs no second system
        // call.
        struct stat target = link;
        int bits = 0;
        if (S_ISLNK(link.st_mode)) {
            bits |= ReparsePoint;
            if (::stat(p.constData(), &target) != 0)
                target = link; // a dangling link: only what the link itself says
        }
        if (S_ISDIR(target.st_mode))
            bits |= Folder;
        else if (S_ISREG(target.st_mode))
            bits |= Archive;
        // Only the owner's write bit is looked at, not who is asking: mode 0444 lacks 0200 and so
        // is ReadOnly for every user.
        if (!(target.st_mode & S_IWUSR))
            bits |= ReadOnly;
        if (isHiddenName(lastComponent(path)))
            bits |= Hidden;
        return bits;
    }

    // Each of these reads the whole folder and keeps one half, so a caller wanting both should use
    // listFolder, which reads it once.
    Listing subFolders(const QString& folder) override {
        FolderListing both = list(folder);
        return {std::move(both.subFolders), both.error};
    }
    Listing files(const QString& folder) override {
        FolderListing both = list(folder);
        return {std::move(both.files), both.error};
    }
    FolderListing listFolder(const QString& folder) override { return list(folder); }

    // stat follows links, so a link to a regular file counts, while a folder or a dangling link
    // does not.
    bool isExistingFile(const QString& path) override {
        struct stat st {};
        return ::stat(systemPath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
    }

    // stat follows links, so a link and the folder it leads to give the same device and inode
    // pair.
    std::optional<Identity> identity(const QString& path) override {
        struct stat st {};
        if (::stat(systemPath(path).constData(), &st) != 0)
            return std::nullopt;
        return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }

    // Decided from the text alone: "/" and "///" are roots, "" is not, and "/.." is not either,
    // although it leads to the root.
    bool isRoot(const QString& path) override {
        return !path.isEmpty() &&
               std::all_of(path.begin(), path.end(), [](QChar c) { return c == QLatin1Char('/'); });
    }

private:
    // opendir failing leaves both lists empty, with errno kept in systemError and mapped into
    // error. A readdir failure keeps the entries read so far alongside the error.
    static FolderListing list(const QString& folder) {
        FolderListing result;
        const QByteArray dirPath = systemPath(folder);
        DIR* dir = ::opendir(dirPath.constData());
        if (!dir) {
            result.systemError = errno;
            result.error = listErrorFrom(result.systemError);
            return result;
        }
        const int dirFd = ::dirfd(dir);
        for (;;) {
            // readdir returns null both at the end and on failure; only errno, cleared before each
            // call, tells them apart.
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0) {
                    result.systemError = errno;
                    result.error = listErrorFrom(result.systemError);
                }
                break;
            }
            const char* name = entry->d_name;
            // Compares bytes, so only exactly "." and ".." are skipped; ".x" and "..x" are listed.
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            bool isFolder = false;
            if (entry->d_type == DT_DIR) {
                isFolder = true;
            } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                // Links count as what they lead to, as folder links do elsewhere.
                struct stat st {};
                // Flags 0 make fstatat follow the link, relative to the open folder's descriptor
                // so no path is joined. A failing call, a dangling link among them, puts the entry
                // with the files.
                isFolder = ::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
            }
            (isFolder ? result.subFolders : result.files).append(NativePath::fromBytes(name));
        }
        ::closedir(dir);
        // readdir's order depends on the file system; sorting gives every listing of a folder the
        // same order.
        sortNames(result.subFolders);
        sortNames(result.files);
        return result;
    }
};

#else

// Elsewhere Qt answers the same questions, a little more slowly.
class QtFileSystem : public FileSystem {
public:
    std::optional<int> attributes(const QString& path) override {
        QFileInfo info(path);
        // A dangling link has exists() false but isSymLink() true, so it still gets attributes,
        // with ReparsePoint set.
        if (!info.exists() && !info.isSymLink())
            return std::nullopt;
        int bits = 0;
        if (info.isSymLink())
            bits |= ReparsePoint;
        if (info.isDir())
            bits |= Folder;
        else if (info.isFile())
            bits |= Archive;
        if (!info.isWritable())
            bits |= ReadOnly;
        // Hidden comes from the platform's own flag or from a leading dot in the name.
        if (info.isHidden() || isHiddenName(lastComponent(path)))
            bits |= Hidden;
        return bits;
    }
    Listing subFolders(const QString& folder) override {
        // Hidden and System are added so that entries the platform hides are still listed.
        return list(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
    Listing files(const QString& folder) override {
        return list(folder, QDir::Files | QDir::Hidden | QDir::System);
    }
    bool isExistingFile(const QString& path) override { return QFileInfo(path).isFile(); }
    // With no device or inode here, the case-folded canonical path is hashed into the inode field
    // with device 0. Paths differing only in letter case or reached through links compare equal.
    // An empty canonical path means nothing exists there.
    std::optional<Identity> identity(const QString& path) override {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (canonical.isEmpty())
            return std::nullopt;
        return Identity{0, qHash(canonical.toCaseFolded())};
    }
    bool isRoot(const QString& path) override { return QDir(path).isRoot(); }

private:
    // Missing and unreadable folders become NotFound and PermissionDenied; systemError stays 0.
    // NoSort, since sortNames sets the order.
    static Listing list(const QString& folder, QDir::Filters filters) {
        Listing result;
        QDir dir(folder);
        if (!dir.exists()) {
            result.error = ListError::NotFound;
            return result;
        }
        if (!dir.isReadable()) {
            result.error = ListError::PermissionDenied;
            return result;
        }
        result.names = dir.entryList(filters, QDir::NoSort);
        sortNames(result.names);
        return result;
    }
};

#endif

} // namespace

// When sub-folders fail as denied or not found, listing files would fail alike, so it is skipped
// and files stay empty. In every case the error returned is the sub-folder listing's.
FileSystem::FolderListing FileSystem::listFolder(const QString& folder) {
    Listing folders = subFolders(folder);
    if (folders.error == ListError::PermissionDenied || folders.error == ListError::NotFound)
        return {std::move(folders.names), {}, folders.error, folders.systemError};
    return {std::move(folders.names), files(folder).names, folders.error, folders.systemError};
}

int FileSystem::maxPathBytes() const {
#ifdef Q_OS_UNIX
    return PATH_MAX;
#else
    return 32767;
#endif
}

int FileSystem::maxNameBytes() const {
#ifdef Q_OS_UNIX
    return NAME_MAX;
#else
    return 255;
#endif
}

// Counts bytes as the system calls get them: "café" is 4 characters but 5 bytes in UTF-8, and on
// POSIX each carried byte counts as one.
int FileSystem::encodedLength(const QString& text) {
#ifdef Q_OS_UNIX
    return static_cast<int>(NativePath::toBytes(text).size());
#else
    return static_cast<int>(QFile::encodeName(text).size());
#endif
}

namespace {
#ifdef Q_OS_UNIX
// Seconds and nanoseconds join into one count: 2 s and 500 ns give 2000000500.
FileSystem::Stamp stampFrom(const struct stat& info) {
    FileSystem::Stamp s;
    s.device = static_cast<std::uint64_t>(info.st_dev);
    s.inode = static_cast<std::uint64_t>(info.st_ino);
    s.size = static_cast<std::int64_t>(info.st_size);
    s.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    s.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    s.regularFile = S_ISREG(info.st_mode);
    return s;
}
#endif
} // namespace

// A negative descriptor gives nothing without a system call. Off POSIX there is no stamp by
// descriptor at all.
std::optional<FileSystem::Stamp> FileSystem::stampOf(int descriptor) {
#ifdef Q_OS_UNIX
    struct stat info {};
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0)
        return std::nullopt;
    return stampFrom(info);
#else
    Q_UNUSED(descriptor);
    return std::nullopt;
#endif
}

// stat follows links, so the stamp describes the file a link leads to. The Qt branch has
// milliseconds only, multiplied by a million, and leaves device and inode 0.
std::optional<FileSystem::Stamp> FileSystem::stamp(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(NativePath::toBytes(path).constData(), &info) != 0)
        return std::nullopt;
    return stampFrom(info);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    Stamp s;
    s.size = info.size();
    s.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    s.changedNs = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
    s.regularFile = info.isFile();
    return s;
#endif
}

// lstat failing means the path itself is missing or out of reach. ENOENT from the following stat
// on a link means its target is gone. When both succeed, the target's type chooses the words, and
// a regular file gets the general "not a regular file".
QString FileSystem::whyNotARegularFile(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray p = systemPath(path);
    struct stat link {};
    struct stat target {};
    if (::lstat(p.constData(), &link) != 0)
        return systemReason(errno);
    if (::stat(p.constData(), &target) != 0) {
        const int error = errno;
        if (S_ISLNK(link.st_mode) && error == ENOENT)
            return QStringLiteral("a dangling link");
        return systemReason(error); // ELOOP for a link loop
    }
    return notRegularReason(target.st_mode);
#else
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("a dangling link");
    return info.exists() ? QStringLiteral("not a regular file") : QStringLiteral("No such file or directory");
#endif
}

bool FileSystem::openForReading(QFile& file, const QString& path, QString& reason, Accept accept) {
#ifdef Q_OS_UNIX
    const QByteArray p = systemPath(path);
    const bool regularOnly = accept == Accept::RegularFile;
    // A FIFO or a device could hold the reader for good, or never end. Looked
    // at first so that no such file is opened at all; the open never waits,
    // and what it opened is looked at again, for a path swapped in between.
    struct stat info {};
    if (regularOnly) {
        if (::stat(p.constData(), &info) != 0) {
            reason = systemReason(errno);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            reason = notRegularReason(info.st_mode);
            return false;
        }
    }
    // O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY stops a terminal device
    // from becoming the controlling terminal.
    const int fd = ::open(p.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = systemReason(errno);
        return false;
    }
    if (regularOnly && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        // If fstat itself failed, info still holds the earlier regular-file result, so the
        // system's error text is given.
        reason = S_ISREG(info.st_mode) ? systemReason(errno) : notRegularReason(info.st_mode);
        ::close(fd);
        return false;
    }
    // Reads wait as usual: a regular file never makes them, a stream named on purpose may.
    if (const int flags = ::fcntl(fd, F_GETFL); flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // On success the QFile closes fd when it is closed. On failure the descriptor is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        reason = file.errorString();
        return false;
    }
    return true;
#else
    // Only folders are refused before opening. Other special files are caught after the open by
    // isSequential, then closed.
    if (accept == Accept::RegularFile && QFileInfo(path).isDir()) {
        reason = QStringLiteral("a folder, not a regular file");
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        reason = file.errorString();
    else if (accept == Accept::RegularFile && file.isSequential())
        reason = QStringLiteral("not a regular file");
    else
        return true;
    file.close();
    return false;
#endif
}

QString FileSystem::recoverPath(const QString& shown) {
    // Nothing replaced, or the shown path exists as it is: nothing to look up.
    if (!shown.contains(QChar::ReplacementCharacter) || attributes(shown))
        return shown;
    const QStringList parts = shown.split(QLatin1Char('/'));
    QString built;
    // Rebuilds the path part by part. An absolute path's leading empty part leaves built empty, so
    // its next part is looked up in "/". A relative path's first part is looked up in ".".
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const QString& part = parts.at(k);
        QString next = k == 0 ? part : built + QLatin1Char('/') + part;
        if (part.contains(QChar::ReplacementCharacter) && !attributes(next)) {
            // The name as Qt would show it, for each entry of the folder.
            const QString folder = k == 0            ? QStringLiteral(".")
                                   : built.isEmpty() ? QStringLiteral("/")
                                                     : built;
            const FolderListing listing = listFolder(folder);
            QString match;
            int matches = 0;
            for (const QStringList* names : {&listing.subFolders, &listing.files}) {
                for (const QString& name : *names) {
                    if (QFile::decodeName(NativePath::toBytes(name)) == part) {
                        match = name;
                        ++matches;
                    }
                }
            }
            // Two names that show alike cannot be told apart: keep what was shown.
            if (matches != 1)
                return shown;
            next = k == 0 ? match : built + QLatin1Char('/') + match;
        }
        built = std::move(next);
    }
    return built;
}

// Case-insensitive order decides first, and code units only break ties: "b", "B", "a" sorts to
// "a", "B", "b".
void FileSystem::sortNames(QStringList& names) {
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
}

QString FileSystem::currentFolder() {
#ifdef Q_OS_UNIX
    // QDir::currentPath() would replace the bytes of a name that are not UTF-8.
    QByteArray buffer(PATH_MAX, '\0');
    // ERANGE means the buffer was too short, so it doubles until the path fits. Any other error,
    // such as a removed folder, gives an empty string.
    while (!::getcwd(buffer.data(), static_cast<std::size_t>(buffer.size()))) {
        if (errno != ERANGE)
            return QString();
        buffer.resize(buffer.size() * 2);
    }
    return NativePath::fromBytes(buffer.constData());
#else
    return QDir::currentPath();
#endif
}

// A function-local static is built once, on the first call, even when threads call at once. Every
// caller gets the same object.
FileSystem& FileSystem::real() {
#ifdef Q_OS_UNIX
    static PosixFileSystem fs;
#else
    static QtFileSystem fs;
#endif
    return fs;
}
