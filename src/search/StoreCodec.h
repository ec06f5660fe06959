// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/FileVerdicts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bytes of the cache's store on disk: a header with a version and a
// checksum of what follows, then one record per file. decode() refuses
// anything it did not write (another version, a damaged or cut file), so a
// bad store is dropped, never half read.
namespace StoreCodec {

std::string encode(const std::vector<StoredVerdict>& verdicts);
std::optional<std::vector<StoredVerdict>> decode(std::string_view bytes);

// The bytes one verdict takes in the store, to keep it within a budget.
std::size_t encodedSize(const StoredVerdict& stored);

} // namespace StoreCodec
