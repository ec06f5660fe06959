// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes through the parser, the walk and the matcher. The
// first byte picks the case option and how many search texts are used, so
// both the single-text search and the automaton are exercised. The rest,
// when it is valid UTF-8, is also matched as one value and checked against
// a plain search over whole characters, with whole words and whole values,
// and compiled as a regular expression whose literal prefilter must never
// drop a value the pattern matches. The walk runs again with attribute values
// (and, by the first byte, only inside elements named "a"): without the
// attribute rows it must give the plain walk's rows. The bytes are also read
// from a file with the cache's recorder listening: the entry it makes must give
// the rows of that parse again.

#include "search/CaseFold.h"
#include "search/FileSearch.h"
#include "search/NodeRecorder.h"
#include "search/TextMatcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <QString>
#include <QStringList>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
const QStringList& texts() {
    static const QStringList all{
        QStringLiteral("a"),     QStringLiteral("CAF\u00c9"), QStringLiteral("ss"), QStringLiteral(" "),
        QStringLiteral("&#13;"), QStringLiteral("\u4e2d"),    QStringLiteral("ab"), QStringLiteral("b"),
        QStringLiteral(""),      QStringLiteral("\u212a"),    QStringLiteral("s"),  QStringLiteral("fi"),
        QStringLiteral("\u03b9")};
    return all;
}

const TextMatcher& matcher(int which) {
    static std::unique_ptr<TextMatcher> matchers[4];
    if (!matchers[which]) {
        const bool ignoreCase = which & 1;
        const QStringList chosen = (which & 2) ? texts() : texts().mid(0, 1);
        matchers[which] = std::make_unique<TextMatcher>(chosen, ignoreCase);
    }
    return *matchers[which];
}

// The texts that occur in value, found the slow way: a text matches where the
// foldings of a run of whole characters of the value, one by one, give it.
std::vector<int> referenceFind(int which, std::string_view value) {
    const bool ignoreCase = which & 1;
    const QStringList chosen = (which & 2) ? texts() : texts().mid(0, 1);
    const QString decoded = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    std::vector<std::string> characters;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const qsizetype n = decoded.at(i).isHighSurrogate() && i + 1 < decoded.size() ? 2 : 1;
        const std::string utf8 = decoded.mid(i, n).toStdString();
        characters.push_back(ignoreCase ? CaseFold::folded(utf8) : utf8);
        i += n - 1;
    }
    std::vector<int> found;
    for (int t = 0; t < chosen.size(); ++t) {
        std::string wanted = chosen[t].toStdString();
        if (ignoreCase)
            wanted = CaseFold::folded(wanted);
        bool hit = false;
        for (std::size_t from = 0; !hit && !wanted.empty() && from < characters.size(); ++from) {
            std::size_t length = 0;
            for (std::size_t c = from; c < characters.size() && length < wanted.size(); ++c) {
                if (wanted.compare(length, characters[c].size(), characters[c]) != 0)
                    break;
                length += characters[c].size();
                hit = length == wanted.size();
            }
        }
        if (hit)
            found.push_back(t);
    }
    return found;
}
// Checks that the same value found in pieces (the streamed form) gives the same texts.
void checkStreamed(const TextMatcher& m, std::string_view value, const std::vector<int>& whole) {
    TextMatcher::Scratch scratch;
    std::vector<int> streamed;
    m.beginStream(scratch);
    m.feedStream(value.substr(0, value.size() / 2), scratch);
    m.feedStream(value.substr(value.size() / 2), scratch);
    m.endStream(scratch, streamed);
    if (streamed != whole)
        __builtin_trap();
}

void checkScopes(int which, std::string_view value) {
    const bool ignoreCase = which & 1;
    const QStringList chosen = (which & 2) ? texts() : texts().mid(0, 1);
    static std::unique_ptr<TextMatcher> scoped[4][2];
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<TextMatcher>& m = scoped[which][kind];
        if (!m) {
            MatchScope scope;
            (kind == 0 ? scope.wholeWords : scope.wholeValue) = true;
            m = std::make_unique<TextMatcher>(chosen, ignoreCase, scope);
        }
        TextMatcher::Scratch scratch;
        std::vector<int> hits;
        m->findTexts(value, scratch, hits);
        // A scope only narrows the plain search.
        std::vector<int> plain;
        matcher(which).findTexts(value, scratch, plain);
        for (int hit : hits)
            if (std::find(plain.begin(), plain.end(), hit) == plain.end())
                __builtin_trap();
        checkStreamed(*m, value, hits);
    }
    // The value as a pattern, matched against a few values: alone (in a group,
    // which gives no literal) and with its literal prefilter alike.
    MatchScope regex;
    regex.regex = true;
    const QString pattern = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    if (pattern.isEmpty() || TextMatcher::patternError({pattern}, ignoreCase, regex))
        return;
    regex.wholeWords = which & 2;
    const TextMatcher filtered({pattern}, ignoreCase, regex);
    const TextMatcher alone({QStringLiteral("(?:") + pattern + QStringLiteral(")")}, ignoreCase, regex);
    if (TextMatcher::patternError({QStringLiteral("(?:") + pattern + QStringLiteral(")")}, ignoreCase, regex))
        return;
    for (std::string_view subject :
         {value, std::string_view("colour Colors \xc3\x9f ss K\xe2\x84\xaa 12_3 ab.c")}) {
        TextMatcher::Scratch a;
        TextMatcher::Scratch b;
        std::vector<int> x;
        std::vector<int> y;
        filtered.findTexts(subject, a, x);
        alone.findTexts(subject, b, y);
        if (x != y)
            __builtin_trap();
    }
}

// The entry the recorder makes while the walk reads the bytes from a file gives that parse's rows again.
void checkCached(FileSearch& walk, int which, const NodeFilter& filter, std::string_view bytes) {
    static const std::string path = "/tmp/fuzz_search_" + std::to_string(::getpid()) + ".xml";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written)
        return;
    NodeRecorder recorder;
    recorder.begin(static_cast<std::int64_t>(bytes.size()));
    FoundRows parsed;
    XmlFailure failure;
    const bool ok = walk.searchFile(QString::fromStdString(path), parsed, failure, &recorder);
    std::remove(path.c_str());
    if (!ok)
        return;
    const std::shared_ptr<const CachedFile> file = recorder.finish();
    if (!file)
        return;
    CachedFile::Scratch scratch;
    FoundRows served;
    file->findRows(matcher(which), scratch, served, true, bytes, filter);
    if (served.size() != parsed.size())
        __builtin_trap();
    for (std::size_t i = 0; i < served.size(); ++i)
        if (served[i].tag != parsed[i].tag || served[i].value.bytes() != parsed[i].value.bytes() ||
            served[i].line != parsed[i].line || served[i].column != parsed[i].column ||
            served[i].kind != parsed[i].kind)
            __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int which = data[0] & 3;
    const std::string_view value(reinterpret_cast<const char*>(data + 1), size - 1);
    const QString decoded = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    if (decoded.toStdString() == value) { // valid UTF-8
        TextMatcher::Scratch scratch;
        std::vector<int> hits;
        matcher(which).findTexts(value, scratch, hits);
        if (hits != referenceFind(which, value))
            __builtin_trap();
        checkStreamed(matcher(which), value, hits);
        checkScopes(which, value);
    }
    FileSearch walk(matcher(which));
    FoundRows rows;
    XmlFailure failure;
    const bool ok = walk.searchBytes(value, rows, failure);
    if (ok && !failure.reason.isEmpty())
        __builtin_trap(); // a file gives its rows or its failure, never both
    if (!ok && !rows.empty())
        __builtin_trap();
    for (const FoundRow& row : rows)
        if (row.line < 1 || row.column < 1)
            __builtin_trap(); // every row knows where its node begins
    NodeScope nodes;
    nodes.attributes = true;
    const bool inside = (data[0] & 4) != 0;
    if (inside)
        nodes.insideElements = QStringList{QStringLiteral("a")};
    FileSearch scopedWalk(matcher(which));
    scopedWalk.setFilter(NodeFilter(nodes));
    FoundRows scopedRows;
    XmlFailure scopedFailure;
    if (scopedWalk.searchBytes(value, scopedRows, scopedFailure) != ok)
        __builtin_trap();
    std::size_t plain = 0;
    for (const FoundRow& row : scopedRows) {
        if (row.line < 1 || row.column < 1)
            __builtin_trap();
        if (row.kind == NodeKind::Attribute)
            continue;
        if (!inside && (plain >= rows.size() || rows[plain].tag != row.tag ||
                        rows[plain].value.bytes() != row.value.bytes() || rows[plain].line != row.line ||
                        rows[plain].column != row.column))
            __builtin_trap();
        ++plain;
    }
    if (!inside && plain != rows.size())
        __builtin_trap();
    checkCached(scopedWalk, which, NodeFilter(nodes), value);
    return 0;
}
