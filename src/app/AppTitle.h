// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Cuts the product name at its last blank, at least once and until it is at
// most 40 characters long. A name without a usable blank stays as it is.
QString ShortenAppTitle(const QString& productName);
