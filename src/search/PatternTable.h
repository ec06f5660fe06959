// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Which patterns a value holds, per thread: a mark per pattern, and the list
// of the marked ones, so that clearing touches only what was found.
struct MatchMarks {
    std::vector<std::uint8_t> found; // per pattern; only the ones in foundList are set
    std::vector<int> foundList;

    void fit(std::size_t patterns) {
        if (found.size() != patterns)
            found.assign(patterns, 0);
    }
    void mark(int id) {
        found[static_cast<std::size_t>(id)] = 1;
        foundList.push_back(id);
    }
    void clear() {
        for (int id : foundList)
            found[static_cast<std::size_t>(id)] = 0;
        foundList.clear();
    }
};

// The distinct patterns a matcher looks for, one after the other, and the
// search texts (by position in the list) that each stands for.
class PatternTable {
public:
    std::size_t count() const { return start_.size() - 1; }
    std::string_view pattern(std::size_t id) const {
        return std::string_view(bytes_).substr(start_[id], start_[id + 1] - start_[id]);
    }
    std::size_t longest() const { return longest_; }
    const std::string& bytes() const { return bytes_; }

    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    // A new pattern: the texts added next stand for it.
    void addPattern(std::string_view bytes);
    void addText(int text) { entries_.push_back(text); }
    // Once every pattern and text is in.
    void finish();
    void clear();

    // The texts a pattern stands for, in list order.
    void appendTexts(std::size_t id, std::vector<int>& texts) const;
    // The texts of the marked patterns, in list order; clears the marks.
    void collect(MatchMarks& marks, std::vector<int>& texts) const;

private:
    std::string bytes_;
    std::vector<std::uint32_t> start_{0};      // per pattern + 1, into bytes_
    std::vector<std::uint32_t> entryStart_{0}; // per pattern + 1, into entries_
    std::vector<int> entries_;                 // per pattern, its texts in list order
    std::size_t longest_ = 0;
};
