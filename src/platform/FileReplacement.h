// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

// A new file written beside a target and put in its place only when it is
// complete, so that a failure or a kill leaves an existing file as it was.
// A target that exists but is not a regular file (a pipe, a device, a
// folder) is never replaced. Every failure throws AppError with the system's
// reason. The new file is named "<target>.quorna-<random>.tmp"; one that a
// killed writer left behind goes with the next replacement in its folder.
class FileReplacement {
public:
    // Checks the target and creates the new file in its folder.
    explicit FileReplacement(const QString& target);
    // Removes the new file unless commit() put it in place.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The new file, for writers that open a path of their own.
    const QString& temporaryPath() const { return temporary_; }
    void write(QByteArrayView bytes);
    // Writes the new file through to the disk and renames it over the target.
    void commit();

private:
    QString target_;
    QString temporary_;
    int fd_ = -1;
    int mode_ = -1; // the permissions of the file it replaces, if any
    bool committed_ = false;
};
