// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/CachedSearch.h"

#include "platform/ContentHash.h"
#include "platform/FileBytes.h"

bool CachedSearch::served(const QString& path, const FileSystem::Stamp& stamp, FoundRows& rows,
                          XmlFailure& failure, bool& ok) {
    const std::optional<FileVerdict> verdict = cache_.verdicts().find(path, stamp);
    const std::shared_ptr<const CachedFile> file = cache_.find(path, stamp);
    if (!verdict && !file)
        return false;
    // Known to need a parse whatever the texts: not read twice.
    if (!file && verdict && verdict->ok && (verdict->facts & ByteScreen::kKnown) &&
        (verdict->facts & ByteScreen::kNotPlain))
        return false;
    // The bytes are read every time: times can stay as they were while the bytes change (a write
    // through a shared mapping), the hash cannot.
    if (!ReadFileIfUnchanged(path, stamp, bytes_))
        return false;
    const std::string_view bytes(bytes_);
    std::uint64_t wholeHash = 0;
    bool wholeHashed = false;
    const auto hashOf = [&](std::uint64_t length) {
        if (length != bytes.size())
            return ContentHash(bytes.substr(0, length));
        if (!wholeHashed) {
            wholeHash = ContentHash(bytes);
            wholeHashed = true;
        }
        return wholeHash;
    };
    if (verdict && verdict->hashedBytes <= bytes.size() && hashOf(verdict->hashedBytes) == verdict->hash) {
        if (!verdict->ok) {
            rows.clear();
            failure = verdict->failure;
            ok = false;
            return true;
        }
        std::uint32_t facts = verdict->facts;
        if (!(facts & ByteScreen::kKnown)) {
            facts = ByteScreen::factsOf(bytes);
            cache_.verdicts().setFacts(path, verdict->hash, facts);
        }
        if (!screen_.mayMatch(bytes, facts, scratch_.matcher)) {
            rows.clear();
            ok = true;
            return true;
        }
        bytesKnown_ = true;
    }
    if (!file || file->hashedBytes() > bytes.size() || hashOf(file->hashedBytes()) != file->contentHash())
        return false;
    if (!file->ok()) {
        rows.clear();
        failure = file->failure();
        ok = false;
        return true;
    }
    const std::size_t unfinished = scratch_.matcher.unfinishedMatches();
    file->findRows(matcher_, scratch_, rows, valuesWanted_, bytes, filter_);
    if (scratch_.matcher.unfinishedMatches() == unfinished) {
        ok = true;
        return true;
    }
    // As from a parse: a pattern given up on leaves no sure rows.
    rows.clear();
    failure = {TextMatcher::unfinishedMatchReason(), 0, 0};
    ok = false;
    return true;
}

void CachedSearch::recordVerdict(const QString& path, const FileSystem::Stamp& read, std::int64_t startedNs,
                                 bool ok, const XmlFailure& failure) {
    FileVerdict verdict;
    verdict.stamp = read;
    verdict.hash = walk_.contentHash();
    verdict.hashedBytes = walk_.hashedBytes();
    verdict.ok = ok;
    if (!ok)
        verdict.failure = failure;
    verdict.recordedNs = startedNs;
    cache_.verdicts().record(path, std::move(verdict));
}

bool CachedSearch::searchFile(qsizetype position, const QString& path, FoundRows& rows, XmlFailure& failure,
                              bool listedAgain) {
    const std::int64_t started = cache_.now();
    const std::optional<FileSystem::Stamp> stamp = FileSystem::stamp(path);
    bytesKnown_ = false;
    if (stamp && stamp->regularFile) {
        bool ok = false;
        if (served(path, *stamp, rows, failure, ok))
            return ok;
    }
    cache_.noteParse(path);
    if (bytesKnown_ && !listedAgain) {
        // The bytes in hand are the ones the verdict was taken of: parsed from memory, not read again.
        const bool ok = walk_.searchBytes(bytes_, rows, failure);
        if (static_cast<std::uint64_t>(stamp->size) <= cache_.largestFile())
            cache_.recordLater(position, path, *stamp);
        return ok;
    }
    std::optional<FileSystem::Stamp> read;
    // What the parse read is known well enough to be kept: the file's bytes passed the parser whole,
    // or it failed on them.
    const auto known = [&](bool ok) {
        return read && read->regularFile && (ok || walk_.failedOnContent()) &&
               walk_.hashedBytes() <= static_cast<std::uint64_t>(read->size);
    };
    if (listedAgain && stamp && static_cast<std::uint64_t>(stamp->size) <= cache_.largestFile()) {
        recorder_.begin(stamp->size);
        const bool ok = walk_.searchFile(path, rows, failure, &recorder_, &read);
        recorder_.setContentHash(walk_.contentHash(), walk_.hashedBytes());
        std::shared_ptr<const CachedFile> file = recorder_.finishWalk(ok, walk_.failedOnContent(), failure);
        if (known(ok)) {
            recordVerdict(path, *read, started, ok, failure);
            cache_.storeNow(path, *read, started, std::move(file));
        } else {
            cache_.forget(path);
        }
        return ok;
    }
    const bool ok = walk_.searchFile(path, rows, failure, nullptr, &read);
    if (known(ok)) {
        recordVerdict(path, *read, started, ok, failure);
        // The nodes are recorded after the search, off its way.
        if (static_cast<std::uint64_t>(read->size) <= cache_.largestFile())
            cache_.recordLater(position, path, *read);
    } else {
        cache_.forget(path);
    }
    return ok;
}
