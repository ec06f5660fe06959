// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    // Plain text given as its bytes: UTF-8, with a file name's own bytes where
    // they are not UTF-8. A huge text then never exists as UTF-16 too.
    virtual void setTextBytes(const QByteArray& bytes) = 0;
    virtual QString text() const = 0;
};
