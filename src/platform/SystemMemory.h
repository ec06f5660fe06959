// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t PhysicalMemoryBytes();
