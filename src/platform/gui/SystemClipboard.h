// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clipboard.h"

// Puts text on, and reads text from, the clipboard that QGuiApplication gives.
class SystemClipboard : public Clipboard {
public:
    void setText(const QString& text) override;
    void setTextBytes(const QByteArray& bytes) override;
    QString text() const override;
};
