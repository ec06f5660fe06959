#pragma once

#include "search/CaseFold.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

// Finds which search texts occur in a value. Built once per run from the
// texts in list order; read-only afterwards, so one matcher serves every
// worker thread (each with its own Scratch).
//
// Exact mode compares UTF-8 bytes; ignore-case mode compares the Unicode full
// case foldings of both sides, and a match must begin and end on whole
// characters of the value ("ss" is in "Maß", "s" is not: "ß" folds to "ss").
// An empty text matches nothing. Many texts are searched in one pass
// (Aho-Corasick), so the cost hardly grows with their number: the automaton
// takes memory in proportion to the texts' total length, and a value costs
// time in proportion to its length and to the texts found in it.
class TextMatcher {
public:
    // When abandon becomes true while the matcher is being built, building
    // stops soon and the matcher matches nothing (see abandoned()).
    TextMatcher(const QStringList& texts, bool ignoreCase, const std::atomic<bool>* abandon = nullptr);
    ~TextMatcher();
    TextMatcher(const TextMatcher&) = delete;
    TextMatcher& operator=(const TextMatcher&) = delete;

    // True when no text can ever match (no texts, or only empty ones).
    bool matchesNothing() const { return patternStart_.size() <= 1; }
    bool ignoreCase() const { return ignoreCase_; }
    // Building was abandoned: the matcher is empty.
    bool abandoned() const { return abandoned_; }

    // Per-thread working memory.
    struct Scratch {
        std::string folded;
        CaseFold::InnerPositions inner;  // of folded
        std::vector<std::uint8_t> found; // per pattern; only the ones in foundList are set
        std::vector<int> foundList;
        std::string carry; // streaming: the bytes kept from the last block
        bool streaming = false;
    };

    // The positions (from 0, list order) of the texts that occur in value.
    // A text given several times in the list appears once per time.
    void findTexts(std::string_view value, Scratch& scratch, std::vector<int>& texts) const;

    // The same for a value that arrives in pieces of any size (its bytes in
    // order); only a short tail of each piece is kept between calls.
    void beginStream(Scratch& scratch) const;
    void feedStream(std::string_view piece, Scratch& scratch) const;
    void endStream(Scratch& scratch, std::vector<int>& texts) const;

private:
    struct Automaton;
    std::size_t patternCount() const { return patternStart_.size() - 1; }
    std::string_view pattern(std::size_t id) const {
        return std::string_view(patternBytes_)
            .substr(patternStart_[id], patternStart_[id + 1] - patternStart_[id]);
    }
    // Marks the patterns found; with inner positions, only where a match
    // neither begins nor ends at one of them.
    void scan(std::string_view haystack, const CaseFold::InnerPositions* inner, Scratch& scratch) const;
    void scanRaw(std::string_view text, Scratch& scratch) const; // folds first when needed
    void collect(Scratch& scratch, std::vector<int>& texts) const;
    void appendEntries(std::size_t id, std::vector<int>& texts) const;
    void clear();

    // One text searched on its own: memchr for its rarest byte, then a compare.
    struct Needle {
        std::size_t rareAt = 0;
        unsigned char rare = 0;
    };
    bool contains(std::string_view haystack, std::size_t id,
                  const CaseFold::InnerPositions* inner = nullptr) const;

    bool ignoreCase_;
    bool abandoned_ = false;
    std::vector<Needle> needles_;
    // The distinct, non-empty patterns (folded when ignoring case) in byte
    // order, one after the other.
    std::string patternBytes_;
    std::vector<std::uint32_t> patternStart_{0};      // per pattern + 1, into patternBytes_
    std::vector<int> entryPattern_;                   // per text: its pattern, or -1 for an empty text
    std::vector<std::uint32_t> patternEntryStart_{0}; // per pattern + 1, into patternEntries_
    std::vector<int> patternEntries_;                 // per pattern, its texts in list order
    std::size_t longest_ = 0;
    std::unique_ptr<Automaton> automaton_;
};
