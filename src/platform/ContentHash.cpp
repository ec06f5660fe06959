// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ContentHash.h"

#include <xxhash.h>

// One call over the whole span; it gives the same value as a ContentHasher fed the same bytes in
// one or more add() calls.
std::uint64_t ContentHash(std::string_view bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

struct ContentHasher::State {
    // The XXH3 state is owned here and freed with ContentHasher, which is why that class cannot be
    // copied.
    XXH3_state_t* xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
    // A newly created XXH3 state must be reset before its first update.
    reset();
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::reset() {
    XXH3_64bits_reset(state_->xxh);
    bytes_ = 0;
}

void ContentHasher::add(std::string_view bytes) {
    XXH3_64bits_update(state_->xxh, bytes.data(), bytes.size());
    bytes_ += bytes.size();
}

std::uint64_t ContentHasher::hash() const {
    // Taking the digest leaves the state as it was, so add() may go on after hash().
    return XXH3_64bits_digest(state_->xxh);
}
