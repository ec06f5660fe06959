// Feeds arbitrary bytes through the parser, the walk and the matcher. The
// first byte picks the case option and how many search texts are used, so
// both the single-text search and the automaton are exercised. The rest,
// when it is valid UTF-8, is also matched as one value and checked against
// a plain search over whole characters.

#include "search/CaseFold.h"
#include "search/RecurseXMLData.h"
#include "search/TextMatcher.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <QString>
#include <QStringList>
#include <string>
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
    }
    RecurseXMLData walk(matcher(which));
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
    return 0;
}
