// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/AhoCorasick.h"

namespace {
// The states nearest the root, where a scan spends most of its steps, get a
// full row of transitions within this many bytes; the others keep only their
// own children and follow failure links. (100,000 words: at 16 MiB nearly
// every step of a scan of ordinary text is one look-up.)
constexpr std::size_t kDenseBytes = 16u << 20;
// How often a long build looks whether it has been abandoned.
constexpr std::size_t kAbandonCheckEvery = 1u << 12;

bool isAbandoned(const std::atomic<bool>* abandon) {
    return abandon && abandon->load(std::memory_order_relaxed);
}
} // namespace

// The trie as the patterns make it, before it is numbered breadth first.
struct AhoCorasick::Trie {
    std::vector<std::uint8_t> label{0};
    std::vector<std::uint32_t> firstChild{0};
    std::vector<std::uint32_t> nextSibling{0};
    std::vector<std::int32_t> pattern{-1};

    // In the order the sorted patterns make it: each new branch hangs after
    // the previous pattern's path, so the last child of a node is always on
    // that path.
    bool build(const std::vector<std::string_view>& patterns, const std::array<std::uint8_t, 256>& byteClass,
               const std::atomic<bool>* abandon) {
        std::size_t totalBytes = 0;
        for (std::string_view p : patterns)
            totalBytes += p.size();
        label.reserve(totalBytes + 1);
        firstChild.reserve(totalBytes + 1);
        nextSibling.reserve(totalBytes + 1);
        pattern.reserve(totalBytes + 1);
        std::vector<std::uint32_t> path(1, 0);
        std::string_view previous;
        for (std::size_t id = 0; id < patterns.size(); ++id) {
            if (id % kAbandonCheckEvery == 0 && isAbandoned(abandon))
                return false;
            const std::string_view p = patterns[id];
            std::size_t common = 0;
            while (common < previous.size() && common < p.size() && previous[common] == p[common])
                ++common;
            if (path.size() < p.size() + 1)
                path.resize(p.size() + 1);
            for (std::size_t d = common; d < p.size(); ++d) {
                const auto node = static_cast<std::uint32_t>(label.size());
                label.push_back(byteClass[static_cast<unsigned char>(p[d])]);
                firstChild.push_back(0);
                nextSibling.push_back(0);
                pattern.push_back(-1);
                if (d == common && previous.size() > common)
                    nextSibling[path[d + 1]] = node;
                else
                    firstChild[path[d]] = node;
                path[d + 1] = node;
            }
            pattern[path[p.size()]] = static_cast<std::int32_t>(id);
            previous = p;
        }
        return true;
    }
};

bool AhoCorasick::build(const std::vector<std::string_view>& patterns, const std::atomic<bool>* abandon) {
    makeClasses(patterns);
    Trie trie;
    if (!trie.build(patterns, byteClass_, abandon))
        return false;
    return numberBreadthFirst(trie, abandon) && !isAbandoned(abandon) && link(abandon);
}

void AhoCorasick::makeClasses(const std::vector<std::string_view>& patterns) {
    // Classes in byte order, so that byte order is class order.
    std::array<bool, 256> used{};
    for (std::string_view p : patterns)
        for (unsigned char b : p)
            used[b] = true;
    const auto usedCount = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
    classZeroUnused_ = usedCount < 256;
    classes_ = classZeroUnused_ ? 1 : 0;
    for (std::size_t b = 0; b < 256; ++b)
        if (used[b] || !classZeroUnused_)
            byteClass_[b] = static_cast<std::uint8_t>(classes_++);
}

bool AhoCorasick::numberBreadthFirst(Trie& trie, const std::atomic<bool>* abandon) {
    const std::size_t states = trie.label.size();
    std::vector<std::uint32_t> order;
    order.reserve(states);
    order.push_back(0);
    childStart_.resize(states + 1);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k % kAbandonCheckEvery == 0 && isAbandoned(abandon))
            return false;
        childStart_[k] = static_cast<std::uint32_t>(order.size());
        for (std::uint32_t u = trie.firstChild[order[k]]; u != 0; u = trie.nextSibling[u])
            order.push_back(u);
    }
    childStart_[states] = static_cast<std::uint32_t>(states);
    std::vector<std::uint32_t>().swap(trie.firstChild);
    std::vector<std::uint32_t>().swap(trie.nextSibling);
    label_.resize(states);
    pattern_.resize(states);
    for (std::size_t k = 0; k < states; ++k) {
        label_[k] = trie.label[order[k]];
        pattern_[k] = trie.pattern[order[k]];
    }
    std::vector<std::uint8_t>().swap(trie.label);
    std::vector<std::int32_t>().swap(trie.pattern);
    return true;
}

// Failure and output links, breadth first; full rows for the first states.
bool AhoCorasick::link(const std::atomic<bool>* abandon) {
    const std::size_t states = label_.size();
    denseStates_ = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kDenseBytes / (classes_ * sizeof(std::uint32_t)), 1, states));
    dense_.assign(static_cast<std::size_t>(denseStates_) * classes_, 0);
    fail_.assign(states, 0);
    outLink_.assign(states, 0);
    for (std::uint32_t s = 0; s < states; ++s) {
        if (s % kAbandonCheckEvery == 0 && isAbandoned(abandon))
            return false;
        const std::uint32_t from = childStart_[s];
        const std::uint32_t to = childStart_[s + 1];
        if (s < denseStates_) {
            std::uint32_t* row = dense_.data() + static_cast<std::size_t>(s) * classes_;
            if (s != 0)
                std::copy_n(dense_.data() + static_cast<std::size_t>(fail_[s]) * classes_, classes_, row);
            for (std::uint32_t v = from; v < to; ++v)
                row[label_[v]] = v;
        }
        for (std::uint32_t v = from; v < to; ++v) {
            const std::uint32_t f = s == 0 ? 0 : step(fail_[s], label_[v]);
            fail_[v] = f;
            outLink_[v] = pattern_[f] >= 0 ? f : outLink_[f];
        }
    }
    for (std::uint32_t s = 0; s < states; ++s)
        if (pattern_[s] >= 0 || outLink_[s] != 0)
            childStart_[s] |= kOutputFlag;
    denseEnd_ = denseStates_ * classes_;
    for (std::uint32_t& target : dense_)
        target = codeOf(target) | (childStart_[target] & kOutputFlag);
    for (std::uint32_t& f : fail_)
        f = codeOf(f);
    return true;
}
