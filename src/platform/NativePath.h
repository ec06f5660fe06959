// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

// A file name on Linux is bytes, and not every name is valid UTF-8. The text
// of a path carries all of its bytes: valid UTF-8 as its characters, every other
// byte b as the lone surrogate U+DC00 + b (b is 0x80 or above), so turning the
// text back into bytes gives the very name again. Valid UTF-8 never decodes to a
// lone surrogate, so the two cannot be confused.
//
// These are the only conversions between a path's text and the bytes handed to
// the system; every call that meets the disk goes through them.
namespace NativePath {

// The path text of a name's bytes. Never loses a byte.
QString fromBytes(QByteArrayView bytes);
// The bytes of a path text: carried bytes as themselves, everything else as UTF-8.
QByteArray toBytes(QStringView path);
// The same, appended to out.
void appendBytes(QByteArray& out, QStringView path);

// True when the text holds a surrogate code unit (a carried byte, or a
// character outside the Basic Multilingual Plane); false means plain UTF-16
// that converts like any other text.
bool hasSurrogates(QStringView text);
// True when the text carries a byte that is not UTF-8.
bool carriesBytes(QStringView text);

// The text to show on screen or to write where only valid text may stand:
// each carried byte becomes U+FFFD. A text without one comes back as it is.
QString displayText(const QString& text);

// A file: URL that names exactly the path's bytes.
QUrl fileUrl(const QString& path);

// The local paths a text/uri-list names, in order; other URLs are left out.
// Read from its bytes: a percent-encoded byte that is not UTF-8 stays a byte.
QStringList pathsFromUriList(QByteArrayView uriList);

} // namespace NativePath
