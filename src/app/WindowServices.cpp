// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowServices.h"

#include "platform/Dialogs.h"

// Shows the text titled with the application title, without an icon.
void WindowServices::message(const QString& text) {
    platform_.dialogs.message(text, appTitle_, Dialogs::Icon::None);
}
