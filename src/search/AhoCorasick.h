// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Aho-Corasick over byte classes (bytes that occur in no text share class 0
// when there are such bytes). States are numbered breadth first, so the
// children of a state are neighbours in byte order and every failure link
// points to a lower number. Memory grows with the number of states, that is
// with the texts' total length, not with their count times the alphabet.
// A scan holds a state as its code: for a state with a full row, the row's
// offset in dense; for the others, a number past the rows.
class AhoCorasick {
public:
    static constexpr std::uint32_t kOutputFlag = 0x80000000u;
    static constexpr std::uint32_t kStateMask = 0x7FFFFFFFu;

    // The patterns, distinct, non-empty and in byte order. False when abandoned.
    bool build(const std::vector<std::string_view>& patterns, const std::atomic<bool>* abandon);

    // Steps through haystack; at every place where some pattern ends, calls
    // report(state, end) with the state's code and the position after the
    // place, and stops once it returns true. longest is the longest
    // pattern's length.
    template <class Report>
    [[gnu::always_inline]] void scan(std::string_view haystack, std::size_t longest, Report&& report) const;

    // The patterns that end at the state of code: calls each(pattern) for
    // each, innermost first.
    template <class Each> void forEachPatternAt(std::uint32_t code, Each&& each) const {
        for (std::uint32_t u = stateOf(code); u != 0; u = outLink_[u])
            if (pattern_[u] >= 0)
                each(pattern_[u]);
    }

private:
    struct Trie;
    std::uint32_t codeOf(std::uint32_t s) const {
        return s < denseStates_ ? s * classes_ : denseEnd_ + (s - denseStates_);
    }
    std::uint32_t stateOf(std::uint32_t code) const {
        return code < denseEnd_ ? code / classes_ : code - denseEnd_ + denseStates_;
    }
    std::uint32_t childOf(std::uint32_t s, std::uint32_t c) const {
        const std::uint32_t to = childStart_[s + 1] & kStateMask;
        for (std::uint32_t i = childStart_[s] & kStateMask; i < to && label_[i] <= c; ++i)
            if (label_[i] == c)
                return i;
        return 0;
    }
    // The full transition from s on c (the root is never a child).
    std::uint32_t step(std::uint32_t s, std::uint32_t c) const {
        for (;;) {
            if (s < denseStates_)
                return dense_[s * classes_ + c] & kStateMask;
            if (const std::uint32_t child = childOf(s, c))
                return child;
            s = fail_[s];
        }
    }
    void makeClasses(const std::vector<std::string_view>& patterns);
    bool numberBreadthFirst(Trie& trie, const std::atomic<bool>* abandon);
    bool link(const std::atomic<bool>* abandon);
    struct Steps;

    std::array<std::uint8_t, 256> byteClass_{};
    std::uint32_t classes_ = 1;
    bool classZeroUnused_ = true; // class 0 is in no text: it always leads back to the root
    std::uint32_t denseStates_ = 1;
    std::uint32_t denseEnd_ = 0;       // denseStates_ * classes_: the first code of a state without a row
    std::vector<std::uint32_t> dense_; // denseStates_ rows of classes_: the target's code | kOutputFlag
    // Per state + 1: its first child; kOutputFlag when a text ends here or
    // further down the failure chain.
    std::vector<std::uint32_t> childStart_;
    std::vector<std::uint8_t> label_;   // per state: the class of the byte that leads to it
    std::vector<std::uint32_t> fail_;   // once built, the failure link's code
    std::vector<std::int32_t> pattern_; // per state: the pattern that ends here, or -1
    // Per state: the nearest state down the failure chain with a pattern, or 0.
    std::vector<std::uint32_t> outLink_;
};

// The tables a scan reads, as plain pointers held in locals.
struct AhoCorasick::Steps {
    explicit Steps(const AhoCorasick& a)
        : dense(a.dense_.data()), childStart(a.childStart_.data()), label(a.label_.data()),
          fail(a.fail_.data()), denseEnd(a.denseEnd_), sparseBase(a.denseEnd_ - a.denseStates_),
          classZeroUnused(a.classZeroUnused_) {}
    // One byte's step: the next code, with kOutputFlag when a text ends there.
    [[gnu::always_inline]] std::uint32_t advance(std::uint32_t code, std::uint32_t c) const {
        for (;;) {
            if (code < denseEnd)
                return dense[code + c];
            if (c == 0 && classZeroUnused)
                return 0;
            // A deeper state: its own children, else its failure link.
            const std::uint32_t s = code - sparseBase;
            const std::uint32_t to = childStart[s + 1] & kStateMask;
            std::uint32_t i = childStart[s] & kStateMask;
            while (i < to && label[i] < c)
                ++i;
            if (i < to && label[i] == c)
                return (i + sparseBase) | (childStart[i] & kOutputFlag);
            code = fail[s];
        }
    }
    const std::uint32_t* dense;
    const std::uint32_t* childStart;
    const std::uint8_t* label;
    const std::uint32_t* fail;
    std::uint32_t denseEnd;
    std::uint32_t sparseBase; // code - sparseBase = state
    bool classZeroUnused;
};

template <class Report>
inline void AhoCorasick::scan(std::string_view haystack, std::size_t longest, Report&& report) const {
    const std::uint8_t* const cls = byteClass_.data();
    const Steps steps(*this);
    const auto* const begin = reinterpret_cast<const unsigned char*>(haystack.data());
    // Scans [p, end) from code; false once report says stop.
    const auto run = [&](std::uint32_t code, const unsigned char* p, const unsigned char* end)
        __attribute__((always_inline)) {
        while (p < end) {
            const std::uint32_t next = steps.advance(code, cls[*p++]);
            code = next & kStateMask;
            if ((next & kOutputFlag) && report(code, static_cast<std::size_t>(p - begin)))
                return false;
        }
        return true;
    };
    // Each step waits for the one before; a long value is cut into lanes
    // that are stepped side by side, so that their waits overlap. A lane
    // starts the longest text less one byte before its share, so that every
    // text ending in its share is seen whole.
    const std::size_t n = haystack.size();
    const std::size_t overlap = longest - 1;
    constexpr std::size_t kLaneShare = 64;
    const std::size_t lanes = n >= 4 * (kLaneShare + overlap) ? 4 : n >= 2 * (kLaneShare + overlap) ? 2 : 1;
    if (lanes == 1) {
        run(0, begin, begin + n);
        return;
    }
    std::array<const unsigned char*, 4> at{};
    std::array<const unsigned char*, 4> stop{};
    std::array<std::uint32_t, 4> code{};
    std::size_t together = n;
    for (std::size_t k = 0; k < lanes; ++k) {
        const std::size_t share = k * n / lanes;
        at[k] = begin + (k == 0 ? 0 : share - overlap);
        stop[k] = begin + (k + 1) * n / lanes;
        together = std::min(together, static_cast<std::size_t>(stop[k] - at[k]));
    }
    for (std::size_t i = 0; i < together; ++i) {
        for (std::size_t k = 0; k < lanes; ++k) {
            const std::uint32_t next = steps.advance(code[k], cls[*at[k]++]);
            code[k] = next & kStateMask;
            if ((next & kOutputFlag) && report(code[k], static_cast<std::size_t>(at[k] - begin)))
                return;
        }
    }
    for (std::size_t k = 0; k < lanes; ++k)
        if (!run(code[k], at[k], stop[k]))
            return;
}
