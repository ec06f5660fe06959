// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Quorna's own help page: the keyboard, the search scopes, find sets, the
// editor setting, the cache and where the settings live (settingsFile).
// Rich text for a text browser.
QString HelpPageHtml(const QString& settingsFile);
