// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <QString>
#include <QStringList>

class QFile;

// The few file-system questions the folder scan asks, behind one interface so
// that tests can put a made-up tree (or a failing folder) in place of the disk.
//
// Attribute bits follow the scheme the folder rules are written in:
// read-only 1, hidden 2, system 4, folder 16, archive 32, link 1024.
class FileSystem {
public:
    enum Attribute : int {
        ReadOnly = 1,
        Hidden = 2,
        System = 4,
        Folder = 16,
        Archive = 32,
        ReparsePoint = 1024,
    };

    enum class ListError { None, PermissionDenied, NotFound, Other };

    // Names only, never paths; sorted by name (case folded first, then exact), so
    // every listing of the same folder comes out in the same order.
    struct Listing {
        QStringList names;
        ListError error = ListError::None;
        int systemError = 0; // the system's error number behind error, 0 when unknown
    };

    // Sub-folders and files of a folder from one reading of it.
    struct FolderListing {
        QStringList subFolders;
        QStringList files;
        ListError error = ListError::None;
        int systemError = 0;
    };

    // What makes two paths the same folder, whatever links lead to it.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    virtual ~FileSystem() = default;

    // The attribute bits of a path, or nothing when they cannot be read.
    virtual std::optional<int> attributes(const QString& path) = 0;
    // The sub-folders of a folder (links to folders included).
    virtual Listing subFolders(const QString& folder) = 0;
    // Everything in a folder that is not a folder, hidden files included.
    virtual Listing files(const QString& folder) = 0;
    // Both at once; by default the two listings above.
    virtual FolderListing listFolder(const QString& folder);
    // True when the path names an existing file (not a folder); never opens it for reading.
    virtual bool isExistingFile(const QString& path) = 0;
    // Device and inode of the folder a path leads to.
    virtual std::optional<Identity> identity(const QString& path) = 0;
    // True for the root of the file system ("/" here, however many separators).
    virtual bool isRoot(const QString& path) = 0;

    // The longest path, in the bytes the system counts, that the system calls take
    // (terminator included), and the longest single name.
    virtual int maxPathBytes() const;
    virtual int maxNameBytes() const;
    // How many bytes a path or name takes when handed to the system.
    static int encodedLength(const QString& text);

    // What tells that a file's content may have changed since it was last
    // looked at: which file the path leads to (links followed), its size, and
    // its modification and status-change times in nanoseconds since the epoch.
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        bool regularFile = false;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    // One stat() of the path; nothing when it cannot be done.
    static std::optional<Stamp> stamp(const QString& path);
    // The same for an open file (fstat), which names the very file read.
    static std::optional<Stamp> stampOf(int descriptor);

    // Why a path is no regular file that can be searched, in the system's words
    // where it has them: a dangling link, a link loop, a FIFO, a device, a socket.
    static QString whyNotARegularFile(const QString& path);

    // Opens a file for reading by the path's own bytes; reason says why not.
    // The open never waits (a FIFO nobody writes held it for good). A listed
    // file is read as a regular file only: RegularFile refuses a FIFO, a
    // device, a socket or a folder (whyNotARegularFile's words), even one
    // swapped in at the last moment. AnyFile also opens a stream a user names
    // on purpose (a pipe, /dev/null); a reader of a listed file that takes it
    // checks what it opened (stampOf) before reading.
    enum class Accept { RegularFile, AnyFile };
    static bool openForReading(QFile& file, const QString& path, QString& reason,
                               Accept accept = Accept::AnyFile);

    // The real path behind a path whose name bytes were shown with a replacement
    // character for each byte that is not UTF-8 (as Qt's file dialogs give them):
    // each such name is looked up among its folder's entries. The path comes
    // back as given when it exists, when no entry matches, or when several
    // entries show alike and cannot be told apart.
    QString recoverPath(const QString& shown);

    // Sorts names into the listing order.
    static void sortNames(QStringList& names);

    // The current folder by its bytes, as the system names it; empty when it
    // cannot be read (it was removed, or is out of reach).
    static QString currentFolder();

    // The real disk. Safe to use from several threads.
    static FileSystem& real();
};
