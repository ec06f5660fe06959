// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Keeps standard input, output and error taken before anything else opens a
// file. A descriptor the caller closed would otherwise go to the next file
// opened, and the output would be written into it, or fail for a reason that
// is not the reason. A closed one is held by /dev/null opened the other way
// round (standard output for reading), so that using it fails as a closed
// descriptor does: "Bad file descriptor".
void holdStandardStreams();
