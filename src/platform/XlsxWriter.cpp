#include "platform/XlsxWriter.h"

#include "platform/AppError.h"
#include "platform/NativePath.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <xlsxwriter.h>

namespace {
void check(lxw_error error) {
    if (error != LXW_NO_ERROR)
        throw AppError(QString::fromUtf8(lxw_strerror(error)));
}
} // namespace

XlsxWriter::XlsxWriter(const QString& path) {
    const QByteArray file = NativePath::toBytes(path);
    QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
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
    sheet_ = workbook_add_worksheet(workbook_, nullptr);
    if (!sheet_)
        throw AppError(QStringLiteral("Cannot add a sheet to the workbook"));
}

void XlsxWriter::writeText(int row, int column, QStringView text) {
    if (text.size() > kTextLimit) {
        qsizetype cut = kTextLimit;
        if (text[cut - 1].isHighSurrogate())
            --cut; // never split a character
        text = text.first(cut);
    }
    const QByteArray utf8 = text.toUtf8();
    check(worksheet_write_string(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                 utf8.constData(), nullptr));
}

void XlsxWriter::setColumnWidth(int column, double width) {
    const auto col = static_cast<lxw_col_t>(column);
    check(worksheet_set_column(sheet_, col, col, width, nullptr));
}

void XlsxWriter::close() {
    lxw_workbook* workbook = workbook_;
    workbook_ = nullptr;
    check(workbook_close(workbook));
}
