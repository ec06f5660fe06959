// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

// A fast 64-bit hash of a file's bytes (XXH3), to tell that bytes read now
// are the bytes read before: a file written through a shared mapping keeps
// its size and times, so only its bytes can tell.
std::uint64_t ContentHash(std::string_view bytes);

// The same hash over bytes that come in pieces.
class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;

    void reset();
    void add(std::string_view bytes);
    std::uint64_t hash() const;
    std::uint64_t bytes() const { return bytes_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint64_t bytes_ = 0;
};
