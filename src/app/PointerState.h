// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window's pointer, which doubles as its busy flag.
enum class PointerState { Default = 0, Busy = 11, Hand = 99 };
