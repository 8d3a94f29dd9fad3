/*
 * Adapts hfiles::WholeFileWriter to Qt types: paths go through QFile::encodeName, and reasons come
 * back as QString. A save runs open, write, then commit, and WriteFileAtomically does these three
 * in one call.
 */
#include "AtomicFileWriter.h"

#include "WholeFileWriter.h"

#include <QFile>

#include <utility>

AtomicFileWriter::AtomicFileWriter(QString path, NewFile newFile, LastLink lastLink)
    : path_(std::move(path)),
      file_(std::make_unique<hfiles::WholeFileWriter>(
          QFile::encodeName(path_).toStdString(), newFile == NewFile::Private ? hfiles::NewFile::Private : hfiles::NewFile::UmaskDefault,
          lastLink == LastLink::Refused ? hfiles::WholeFileWriter::LastLink::Refused : hfiles::WholeFileWriter::LastLink::Followed))
{
}

// Defined here because the header only forward-declares WholeFileWriter, and unique_ptr needs the
// complete type to delete it.
AtomicFileWriter::~AtomicFileWriter() = default;

bool AtomicFileWriter::open()
{
    return file_->open();
}

bool AtomicFileWriter::write(QByteArrayView bytes)
{
    return file_->write(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

bool AtomicFileWriter::sync()
{
    return file_->sync();
}

bool AtomicFileWriter::commit()
{
    return file_->commit();
}

void AtomicFileWriter::discard()
{
    file_->discard();
}

bool AtomicFileWriter::moveIn(const QString& from)
{
    return file_->moveIn(QFile::encodeName(from).toStdString());
}

bool AtomicFileWriter::copyFrom(const QString& from)
{
    return file_->copyFrom(QFile::encodeName(from).toStdString());
}

bool AtomicFileWriter::isOpen() const
{
    return file_->isOpen();
}

int AtomicFileWriter::error() const
{
    return file_->error();
}

QString AtomicFileWriter::errorString() const
{
    return QString::fromLocal8Bit(file_->reason());
}

QString WriteFileAtomically(const QString& path, QByteArrayView bytes, AtomicFileWriter::NewFile newFile)
{
    AtomicFileWriter file(path, newFile);
    // The first failing step stops the chain, so commit never follows a failed write. The reason
    // is read before the destructor discards the unfinished file.
    if (file.open() && file.write(bytes) && file.commit())
        return {};
    return file.errorString();
}
