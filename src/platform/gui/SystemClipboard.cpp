// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/SystemClipboard.h"

#include "platform/NativePath.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

void SystemClipboard::setText(const QString& text) {
    if (!NativePath::carriesBytes(text)) {
        QGuiApplication::clipboard()->setText(text);
        return;
    }
    // A file name's bytes that are not UTF-8 go as themselves, as grep prints them.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), NativePath::toBytes(text));
    QGuiApplication::clipboard()->setMimeData(data);
}

void SystemClipboard::setTextBytes(const QByteArray& bytes) {
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), bytes);
    QGuiApplication::clipboard()->setMimeData(data);
}

QString SystemClipboard::text() const {
    return QGuiApplication::clipboard()->text();
}
