#include "LayerMessageModel.h"

#include "OleColor.h"

#include <QBrush>
#include <QIcon>

namespace {
const char* const kHeaders[LayerMessageModel::ColumnCount] = {"Timestamp ", "Channel ", "Message type", "BCCH", "Content"};
}

LayerMessageModel::LayerMessageModel(QObject* parent) : QAbstractTableModel(parent) {}

int LayerMessageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LayerMessageModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LayerMessageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.cells[index.column()];
    case Qt::ForegroundRole:
        return row.fore == NoColour ? QVariant() : QVariant(QBrush(OleColor::toQColor(row.fore)));
    case Qt::BackgroundRole:
        return row.back == NoColour ? QVariant() : QVariant(QBrush(OleColor::toQColor(row.back)));
    case Qt::DecorationRole:
        if (index.column() == 2 && row.picture != 0 && pictures_)
            return QIcon(pictures_(row.pictureKey()));
        return {};
    case PictureKeyRole:
        return index.column() == 2 ? QVariant(row.pictureKey()) : QVariant();
    case RowDataRole:
        return row.data;
    default:
        return {};
    }
}

QVariant LayerMessageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kHeaders[section]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

std::uint8_t LayerMessageModel::PictureIndex(const QString& key)
{
    for (std::uint8_t i = 1; i < std::size(PictureKeys); ++i)
        if (key == QLatin1String(PictureKeys[i]))
            return i;
    return 0;
}

void LayerMessageModel::InsertTop(Row row)
{
    beginInsertRows({}, 0, 0);
    rows_.push_back(std::move(row));
    endInsertRows();
}

void LayerMessageModel::Clear()
{
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    endResetModel();
}
