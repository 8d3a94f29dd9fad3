#include "cExportFile.h"

#include "AppError.h"
#include "AtomicFileWriter.h"
#include "MdlExport.h"

#include <utility>

namespace {
constexpr qsizetype kBlock = 1 << 16;
const QString kCExportFileSource = QStringLiteral("cExportFile");
} // namespace

cExportFile::cExportFile() = default;

cExportFile::~cExportFile()
{
    // Pending text is not written and the unfinished file never takes its final name.
    Abandon();
}

void cExportFile::Create(const QString& Header, const QString& ColumnHeader, const QString& FileName,
                         const QString& TraceName)
{
    Abandon();
    traceName_ = TraceName;
    path_ = FileName + QStringLiteral(".csv");
    // The rows carry identities and ciphering keys: a new export is the user's alone.
    file_ = std::make_unique<AtomicFileWriter>(path_, AtomicFileWriter::NewFile::Private);
    if (!file_->open()) {
        const QString reason = file_->errorString();
        file_.reset();
        fail(QStringLiteral("The export file \"%1\" cannot be created: %2").arg(path_, reason));
    }
    buffer_.reserve(kBlock + 4096);
    writeLine(Header);
    writeLine(ColumnHeader);
}

void cExportFile::AddData(const QString& DataToAdd)
{
    pending_ += DataToAdd;
    if (pending_.size() >= 2) {
        writeLine(pending_);
        pending_.clear();
    } else {
        pending_ += QStringLiteral("\r\n");
    }
}

void cExportFile::AddRow(std::initializer_list<QStringView> pieces)
{
    qsizetype size = 0;
    for (QStringView piece : pieces)
        size += piece.size();
    if (!pending_.isEmpty() || size < 2) {
        QString text;
        text.reserve(size);
        for (QStringView piece : pieces)
            text += piece;
        AddData(text);
        return;
    }
    requireOpen();
    for (QStringView piece : pieces)
        encode(piece);
    endLine();
}

QByteArray& cExportFile::BeginRow()
{
    requireOpen();
    if (!pending_.isEmpty()) {
        // A short text waiting in front of the next one goes first, with its line break;
        // the two make a line whatever the row holds.
        encode(pending_);
        pending_.clear();
        rowStart_ = -1;
    } else {
        rowStart_ = buffer_.size();
    }
    return buffer_;
}

void cExportFile::EndRow()
{
    // A row of fewer than two characters (an AMR report without frame descriptors gives the
    // empty text) waits with its line break as AddData's short text does. One UTF-16 unit is
    // at most three bytes.
    const qsizetype start = std::exchange(rowStart_, -1);
    if (start >= 0 && buffer_.size() - start <= 3) {
        const QString row = QString::fromUtf8(buffer_.sliced(start));
        if (row.size() < 2) {
            buffer_.truncate(start);
            AddData(row);
            return;
        }
    }
    endLine();
}

void cExportFile::endLine()
{
    buffer_ += "\r\n";
    if (buffer_.size() >= kBlock)
        writeOut();
}

void cExportFile::encode(QStringView text)
{
    MdlExport::AppendUtf8(buffer_, text);
}

void cExportFile::Flush()
{
    if (pending_.isEmpty())
        return;
    writeLine(pending_);
    pending_.clear();
}

void cExportFile::Sync()
{
    if (!file_)
        return;
    Flush();
    writeOut();
    if (!file_->sync())
        failWriting();
}

void cExportFile::closeFile()
{
    if (!file_)
        return;
    Sync();
    if (!file_->commit())
        failWriting();
    file_.reset();
}

void cExportFile::Cancel()
{
    Flush();
    writeLine(u"Export canceled by user!");
}

void cExportFile::Abandon()
{
    file_.reset();   // the unnamed file goes with its writer
    pending_.clear();
    buffer_.clear();
    rowStart_ = -1;
}

void cExportFile::writeLine(QStringView text)
{
    requireOpen();
    encode(text);
    endLine();
}

void cExportFile::writeOut()
{
    if (buffer_.isEmpty())
        return;
    const bool written = file_->write(buffer_);
    // The block keeps its room for the next rows: clear() would free it and make every block
    // grow again from nothing.
    buffer_.resize(0);
    if (!written)
        failWriting();
}

void cExportFile::requireOpen()
{
    if (!file_)
        fail(QStringLiteral("The export file \"%1\" is not open").arg(path_));
}

void cExportFile::failWriting()
{
    const QString reason = file_ ? file_->errorString() : QString();
    Abandon();
    fail(QStringLiteral("The export file \"%1\" cannot be written: %2").arg(path_, reason));
}

void cExportFile::fail(const QString& what)
{
    throw AppError(-1000, kCExportFileSource, what);
}
