// Feeds arbitrary bytes through the parser, the walk and the matcher. The
// first byte picks the case option and how many search texts are used, so
// both the single-text search and the automaton are exercised.

#include "search/RecurseXMLData.h"
#include "search/TextMatcher.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <QStringList>

namespace {
const QStringList& texts() {
    static const QStringList all{
        QStringLiteral("a"),     QStringLiteral("CAF\u00c9"), QStringLiteral("ss"), QStringLiteral(" "),
        QStringLiteral("&#13;"), QStringLiteral("\u4e2d"),    QStringLiteral("ab"), QStringLiteral("b"),
        QStringLiteral(""),      QStringLiteral("\u212a")};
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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int which = data[0] & 3;
    RecurseXMLData walk(matcher(which));
    FoundRows rows;
    XmlFailure failure;
    const bool ok =
        walk.searchBytes(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), rows, failure);
    if (ok && !failure.reason.isEmpty())
        __builtin_trap(); // a file gives its rows or its failure, never both
    if (!ok && !rows.empty())
        __builtin_trap();
    return 0;
}
