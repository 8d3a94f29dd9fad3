/*
 * Presents rows stored in arrival order as a flat table with the newest on top. Adding a row just
 * stores it; Announce later raises announced_, the row count the view knows, and reports the new
 * rows as one insertion at the top. View rows are turned into arrival indexes by counting back
 * from announced_ rather than from the stored total, so rows still waiting do not shift what is on
 * screen.
 */
#include "LayerMessageModel.h"

#include "LayerMessageTexts.h"
#include "OleColor.h"

#include <QBrush>
#include <QIcon>

namespace {
const char* const kHeaders[LayerMessageModel::ColumnCount] = {"Timestamp ", "Channel ", "Message type", "BCCH", "Content"};
const QString kLayerMessageModelFourSpaces = QStringLiteral("    ");
// These are positions in PictureKeys, so they must change along with the order of that array.
constexpr std::uint8_t kUplink = 1, kDownlink = 2;
} // namespace

LayerMessageModel::LayerMessageModel(QObject* parent) : QAbstractTableModel(parent) {}

int LayerMessageModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : announced_;
}

int LayerMessageModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

std::uint8_t LayerMessageModel::picture(std::size_t i) const
{
    if (rows_.IsMarker(i))
        return rows_.MarkerPicture(i);
    // The subtype fills the low 8 bits of the datum and the direction is bit 8: 259 is subtype 3
    // with direction 1 and gives the uplink picture, 3 alone gives the downlink one.
    return (rows_.Data(i) & 256) ? kUplink : kDownlink;
}

QString LayerMessageModel::cell(int row, int column) const
{
    // With 10 rows announced, row 0 is arrival index 9 and row 9 is index 0. The row must be below
    // rowCount(), as it is not checked here.
    const std::size_t i = arrival(row);
    if (column == 0)
        return rows_.Time(i);
    // Markers are handled before Fields is called, because their stored bytes are text and their
    // subtype slot holds a picture index.
    if (rows_.IsMarker(i))
        return column == 2 ? rows_.MarkerText(i) : QString();
    const LayerMessageFields fields = rows_.Fields(i);
    switch (column) {
    case 1: return LayerMessageTexts::Channel(fields);
    case 2: return kLayerMessageModelFourSpaces + LayerMessageTexts::MessageType(fields);
    case 3: return LayerMessageTexts::BCCH(fields);
    case 4: return LayerMessageTexts::Content(fields);
    default: return {};
    }
}

std::int32_t LayerMessageModel::rowData(int row) const
{
    return rows_.Data(arrival(row));
}

int LayerMessageModel::contentOctets(int row) const
{
    const std::size_t i = arrival(row);
    return rows_.IsMarker(i) ? 0 : LayerMessageTexts::ContentOctets(rows_.Fields(i));
}

LayerMessageModel::Row LayerMessageModel::at(int row) const
{
    Row r;
    for (int c = 0; c < ColumnCount; ++c)
        r.cells[c] = cell(row, c);
    const std::size_t i = arrival(row);
    r.data = rows_.Data(i);
    const LayerMessageRows::Colours colours = rows_.ColoursOf(i);
    r.fore = colours.fore;
    r.back = colours.back;
    r.picture = picture(i);
    return r;
}

QVariant LayerMessageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::size_t i = arrival(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cell(index.row(), index.column());
    case Qt::ForegroundRole: {
        const std::uint32_t fore = rows_.ColoursOf(i).fore;
        // An empty value leaves the choice to the view's default colour; the background below
        // works the same way.
        return fore == NoColour ? QVariant() : QVariant(QBrush(OleColor::toQColor(fore)));
    }
    case Qt::BackgroundRole: {
        const std::uint32_t back = rows_.ColoursOf(i).back;
        return back == NoColour ? QVariant() : QVariant(QBrush(OleColor::toQColor(back)));
    }
    case Qt::DecorationRole:
        if (index.column() == 2 && picture(i) != 0 && pictures_)
            return QIcon(pictures_(QString::fromLatin1(PictureKeys[picture(i)])));
        return {};
    case PictureKeyRole:
        return index.column() == 2 ? QVariant(QString::fromLatin1(PictureKeys[picture(i)])) : QVariant();
    case RowDataRole:
        return rows_.Data(i);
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
    // The scan starts at 1 because entry 0 stands for no picture; an unknown key ends up there as
    // well.
    for (std::uint8_t i = 1; i < std::size(PictureKeys); ++i)
        if (key == QLatin1String(PictureKeys[i]))
            return i;
    return 0;
}

void LayerMessageModel::AddMessage(const ClsLM& message, std::uint32_t fore, std::uint32_t back)
{
    rows_.AddMessage(message, {fore, back});
}

void LayerMessageModel::AddMarker(const QString& time, const QString& text, const QString& pictureKey, std::uint32_t back)
{
    rows_.AddMarker(time, text, PictureIndex(pictureKey), {NoColour, back});
}

void LayerMessageModel::Announce()
{
    const int waiting = Waiting();
    if (waiting <= 0)
        return;
    // The row count must change between the begin and end calls. With 10 rows announced and 3
    // waiting, rows 0 to 2 are inserted and announced_ becomes 13; the former top row, arrival
    // index 9, is now row 3, since 13 - 1 - 3 = 9.
    beginInsertRows({}, 0, waiting - 1);
    announced_ += waiting;
    endInsertRows();
}

void LayerMessageModel::Clear()
{
    // The store and announced_ are emptied inside one reset, so the view is not left with a row
    // count the store cannot answer for.
    beginResetModel();
    rows_.Clear();
    announced_ = 0;
    endResetModel();
}
