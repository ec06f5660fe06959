// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileSystem.h"
#include "platform/XmlParser.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <QString>
#include <unordered_map>
#include <vector>

// What a search learnt of each file it parsed, almost for free while it
// parsed it: the file's identity and times, a hash of its bytes, and whether
// it is well-formed (or its failure). A later search reads an unchanged
// file's bytes, and when their hash is the same it knows the file's failure
// without a parse, or can tell from the bytes alone (ByteScreen) that the file
// holds no match. Kept on disk between runs (see StoreFile).
struct FileVerdict {
    FileSystem::Stamp stamp;
    std::uint64_t hash = 0;        // ContentHash of the first hashedBytes bytes
    std::uint64_t hashedBytes = 0; // the whole file, or where a failed parse stopped
    bool ok = true;
    XmlFailure failure;          // when not ok
    std::uint32_t facts = 0;     // ByteScreen::factsOf, once taken
    std::int64_t usedAt = 0;     // seconds since the epoch: last recorded or used
    std::int64_t recordedNs = 0; // when the parse behind it began
    friend bool operator==(const FileVerdict& a, const FileVerdict& b) {
        return a.stamp == b.stamp && a.hash == b.hash && a.hashedBytes == b.hashedBytes && a.ok == b.ok &&
               a.failure.reason == b.failure.reason && a.failure.line == b.failure.line &&
               a.failure.column == b.failure.column && a.facts == b.facts && a.usedAt == b.usedAt &&
               a.recordedNs == b.recordedNs;
    }
};

struct StoredVerdict {
    QString path;
    FileVerdict verdict;
};

// The verdicts of one process, shared by the search workers and the window.
// Only those threads take its lock, and only for a look-up or a store: a
// background thread gets a copy (snapshot) and hands back what it loaded
// without a lock (offerLoaded), so no search ever waits on one.
class FileVerdicts {
public:
    FileVerdicts() = default;
    ~FileVerdicts();
    FileVerdicts(const FileVerdicts&) = delete;
    FileVerdicts& operator=(const FileVerdicts&) = delete;

    // The verdict of path if it was taken of a file that looked like stamp; marks it used.
    std::optional<FileVerdict> find(const QString& path, const FileSystem::Stamp& stamp);
    void record(const QString& path, FileVerdict verdict);
    // Adds the facts of the bytes a verdict was taken of.
    void setFacts(const QString& path, std::uint64_t hash, std::uint32_t facts);
    void forget(const QString& path);
    void clear();
    std::size_t count() const;
    // Memory the verdicts take, about.
    std::size_t bytes() const;
    // Drops the least recently used verdicts until the rest take at most bytes.
    void keepWithin(std::size_t bytes);

    // Everything, for the store; changed() tells whether anything moved since the last snapshot.
    std::vector<StoredVerdict> snapshot();
    bool changed() const;

    // From any thread, without a lock: verdicts read from the store, taken in
    // by the next takeLoaded() (never over a newer verdict of this process).
    void offerLoaded(std::vector<StoredVerdict> loaded);
    void takeLoaded();

    // Seconds since the epoch; tests set their own.
    static std::int64_t nowSeconds();

private:
    mutable std::mutex mutex_;
    static std::size_t bytesOf(const QString& path, const FileVerdict& verdict);
    void eraseLocked(std::unordered_map<QString, FileVerdict>::iterator it);
    std::unordered_map<QString, FileVerdict> byPath_;
    std::size_t bytes_ = 0;
    bool changed_ = false;
    std::atomic<std::vector<StoredVerdict>*> loaded_{nullptr};
};
