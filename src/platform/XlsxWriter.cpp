// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/XlsxWriter.h"

#include "platform/AppError.h"
#include "platform/NativePath.h"
#include "platform/SystemReason.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <QByteArray>
#include <QFileInfo>
#include <unzip.h>
#include <xlsxwriter.h>

namespace {
void check(lxw_error error) {
    if (error != LXW_NO_ERROR)
        throw AppError(QString::fromUtf8(lxw_strerror(error)));
}

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Whether the text holds "_xHHHH_" at position i.
bool escapeAt(QStringView text, qsizetype i) {
    if (i + 6 >= text.size() || text[i] != QLatin1Char('_') || text[i + 1] != QLatin1Char('x') ||
        text[i + 6] != QLatin1Char('_'))
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        if (!isHexDigit(text[k]))
            return false;
    }
    return true;
}

const QString kEscapedUnderscore = QStringLiteral("_x005F_");

// The stored form of as much of text as fits in limit characters (code
// points, escapes counted, as the library counts them), never splitting a
// character; kept tells how much of text that is.
QString escapedUpTo(QStringView text, qsizetype limit, qsizetype& kept) {
    if (text.size() <= limit && !text.contains(QLatin1String("_x"))) {
        kept = text.size();
        return text.toString();
    }
    QString stored;
    qsizetype points = 0;
    kept = 0;
    while (kept < text.size()) {
        const bool pair =
            text[kept].isHighSurrogate() && kept + 1 < text.size() && text[kept + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const bool escape = escapeAt(text, kept);
        const qsizetype cost = escape ? kEscapedUnderscore.size() : 1;
        if (kept + units > limit || points + cost > limit)
            break;
        if (escape)
            stored += kEscapedUnderscore;
        else
            stored += text.sliced(kept, units);
        kept += units;
        points += cost;
    }
    return stored;
}

// The root element's name of an XML text that starts with head.
QByteArray rootName(const QByteArray& head) {
    qsizetype i = 0;
    while ((i = head.indexOf('<', i)) >= 0) {
        if (i + 1 < head.size() && head[i + 1] != '?' && head[i + 1] != '!') {
            qsizetype end = i + 1;
            while (end < head.size() && head[end] != ' ' && head[end] != '>' && head[end] != '/' &&
                   head[end] != '\n' && head[end] != '\r' && head[end] != '\t')
                ++end;
            return head.mid(i + 1, end - i - 1);
        }
        ++i;
    }
    return QByteArray();
}

// Whether an XML part (its start and its end) ends with its root element's end.
bool endsWithRoot(const QByteArray& head, const QByteArray& tail, qint64 total) {
    const QByteArray root = rootName(head);
    const QByteArray end = tail.trimmed();
    if (root.isEmpty())
        return false;
    if (end.endsWith("</" + root + ">"))
        return true;
    // A root that closes itself: the whole part is in head.
    const qsizetype start = head.indexOf("<" + root);
    return total == head.size() && end.endsWith("/>") && head.indexOf('>', start) == head.lastIndexOf('>');
}

// Reads the written file back. The library does not look at its writes into
// its temporary files, so a full disk can cut a part short without a word; the
// zip's checksums, the end tag of every XML part and each sheet's length
// (at least the row data handed over) show whether everything arrived.
void checkWritten(const QString& path, const std::vector<qint64>& sheetData) {
    const auto incomplete = [](const QString& part) {
        return AppError(
            QStringLiteral("The workbook did not come out complete (%1 is cut short): a temporary "
                           "file could not be written in full, for instance on a full disk.")
                .arg(part));
    };
    unzFile zip = unzOpen64(NativePath::toBytes(path).constData());
    if (!zip)
        throw AppError(QStringLiteral("The written workbook cannot be read back."));
    std::vector<char> buffer(1 << 16);
    std::size_t sheetsSeen = 0;
    bool contentTypes = false;
    int rc = unzGoToFirstFile(zip);
    while (rc == UNZ_OK) {
        char name[512];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK)
            break;
        const QString part = QString::fromUtf8(name);
        QByteArray head;
        QByteArray tail;
        qint64 total = 0;
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
            if (head.size() < 4096)
                head.append(buffer.data(), std::min(n, 4096));
            if (n >= 512) {
                tail = QByteArray(buffer.data() + n - 512, 512);
            } else {
                tail.append(buffer.data(), n);
                tail = tail.right(512);
            }
            total += n;
        }
        if (unzCloseCurrentFile(zip) != UNZ_OK || n < 0) {
            unzClose(zip);
            throw incomplete(part);
        }
        if ((part.endsWith(QLatin1String(".xml")) || part.endsWith(QLatin1String(".rels"))) &&
            !endsWithRoot(head, tail, total)) {
            unzClose(zip);
            throw incomplete(part);
        }
        if (part == QLatin1String("[Content_Types].xml"))
            contentTypes = true;
        if (part.startsWith(QLatin1String("xl/worksheets/sheet"))) {
            const std::size_t index = part.mid(19).chopped(4).toUInt() - 1;
            if (index < sheetData.size()) {
                ++sheetsSeen;
                if (total < sheetData[index]) {
                    unzClose(zip);
                    throw incomplete(part);
                }
            }
        }
        rc = unzGoToNextFile(zip);
    }
    unzClose(zip);
    if (rc != UNZ_END_OF_LIST_OF_FILE || !contentTypes || sheetsSeen != sheetData.size())
        throw AppError(QStringLiteral("The written workbook cannot be read back whole."));
}
} // namespace

XlsxWriter::XlsxWriter(const QString& path) : path_(path) {
    const QByteArray file = NativePath::toBytes(path);
    // Beside the workbook: the space the data needs is then checked on one disk.
    QByteArray tmpdir = NativePath::toBytes(QFileInfo(path).absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    options.use_zip64 = LXW_TRUE; // a long list can pass 4 GB of sheet XML
    workbook_ = workbook_new_opt(file.constData(), &options);
    if (!workbook_)
        throw AppError(QStringLiteral("Cannot start a new workbook"));
    addSheet();
}

XlsxWriter::~XlsxWriter() {
    // Not closed: an error ended the work, and nothing is written.
    if (workbook_)
        lxw_workbook_free(workbook_);
}

void XlsxWriter::addSheet() {
    errno = 0;
    sheet_ = workbook_add_worksheet(workbook_, nullptr);
    if (!sheet_) {
        // In constant-memory mode each sheet starts with a temporary file.
        const int error = errno;
        throw AppError(error
                           ? QStringLiteral("Cannot add a sheet to the workbook: %1").arg(systemReason(error))
                           : QStringLiteral("Cannot add a sheet to the workbook"));
    }
    sheets_.push_back(sheet_);
}

qsizetype XlsxWriter::writeText(int row, int column, QStringView text) {
    qsizetype kept = 0;
    const QByteArray utf8 = escapedUpTo(text, kTextLimit, kept).toUtf8();
    check(worksheet_write_string(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                 utf8.constData(), nullptr));
    return kept;
}

void XlsxWriter::setColumnWidth(int column, double width) {
    const auto col = static_cast<lxw_col_t>(column);
    check(worksheet_set_column(sheet_, col, col, width, nullptr));
}

void XlsxWriter::close() {
    // The rows so far are in the sheets' temporary files; a failed write there
    // would otherwise only show as missing rows.
    std::vector<qint64> sheetData;
    for (lxw_worksheet* sheet : sheets_) {
        std::FILE* data = sheet->optimize_tmpfile;
        errno = 0;
        if (data && (std::fflush(data) != 0 || std::ferror(data))) {
            const int error = errno;
            throw AppError(QStringLiteral("Cannot write the workbook's temporary file in \"%1\": %2")
                               .arg(QFileInfo(path_).absolutePath(),
                                    error ? systemReason(error) : QStringLiteral("a write failed")));
        }
#ifdef Q_OS_WIN
        sheetData.push_back(data ? static_cast<qint64>(_ftelli64(data)) : 0);
#else
        sheetData.push_back(data ? static_cast<qint64>(ftello(data)) : 0);
#endif
    }

    lxw_workbook* workbook = workbook_;
    workbook_ = nullptr;
    errno = 0;
    const lxw_error error = workbook_close(workbook);
    const int systemError = errno;
    switch (error) {
    case LXW_NO_ERROR:
        break;
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        // The library's own texts guess at the cause; the system knows it.
        if (systemError != 0)
            throw AppError(QStringLiteral("Cannot write the workbook: %1").arg(systemReason(systemError)));
        [[fallthrough]];
    default:
        check(error);
    }
    checkWritten(path_, sheetData);
}
