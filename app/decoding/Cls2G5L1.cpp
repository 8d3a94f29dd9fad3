/*
 * Decodes a layer-1 report frame into the record set of one mode and flattens that set to an
 * export row. Decode picks the set from the format code; the variant it fills then decides what
 * the accessors return and what WriteExportRow writes. Header and rows are built separately and
 * agree only through the order of their columns. The accessors return pointers into the variant,
 * so none may be kept across a later Decode.
 */
#include "Cls2G5L1.h"

#include "ClsFrame.h"
#include "MdlExport.h"

namespace {

// Matched by position alone with the fields of the serving records' AddExportFields, so a column
// moved or added here needs the same change there.
const char* const kServingColumns[] = {
    " BCCH", " NCC", " BCC", " CellID", " LAC", " RxLev", " RxLev Full", " RxLev Sub", " RxQual Full",
    " RxQual Sub", " Timing Advance", " TX Power", " C1", " C2", " C31", " C32", " RM", " Tx",
    " Resel Hysteresis", " Resel Offset", " Penalty time", " Temporary offset", " GPRS"};
const char* const kNeighbourColumns[] = {
    " BCCH", " NCC", " BCC", " CellID", " LAC", " RxLev", " C1", " C2", " C31", " C32", " RM", " Tx",
    " Resel Hysteresis", " Resel Offset", " Penalty time", " Temporary offset", " GPRS"};

QString BuildHeader()
{
    QString line;
    MdlExport::StartExportLine(QStringLiteral("Timestamp"), line);
    MdlExport::AddExportField(QStringLiteral("Mode"), line);
    for (const char* piece : kServingColumns)
        MdlExport::AddExportField(QStringLiteral("S_CELL") + QLatin1String(piece), line);
    for (int n = 1; n <= Cls2G5L1::kNeighbourCount; ++n) {
        const QString prefix = QStringLiteral("N%1_CELL").arg(n);
        for (const char* piece : kNeighbourColumns)
            MdlExport::AddExportField(prefix + QLatin1String(piece), line);
    }
    return line;
}

// AddExportFields is not a member of Cls2G5L1Cell, so the template binds it to the record classes
// of each mode.
template <class Cells> void AddCellRows(const char* mode, const Cells& cells, ExportRowWriter& row)
{
    row.Field(QLatin1StringView(mode));
    cells.serving.AddExportFields(row);
    for (const auto& neighbour : cells.neighbours)
        neighbour.AddExportFields(row);
}

} // namespace

const Cls2G5L1PckSelectionParam* Cls2G5L1::CellSelectionParam() const
{
    const auto* packet = std::get_if<PacketCells>(&records_);
    return packet ? &packet->selection : nullptr;
}

const Cls2G5L1Cell* Cls2G5L1::Serving() const
{
    // The lambda spells out its return type because visit needs the same one for every
    // alternative, while the branches yield nullptr or pointers to different record classes.
    return std::visit(
        [](const auto& cells) -> const Cls2G5L1Cell* {
            if constexpr (std::is_same_v<std::decay_t<decltype(cells)>, std::monostate>)
                return nullptr;
            else
                return &cells.serving;
        },
        records_);
}

const Cls2G5L1Cell* Cls2G5L1::Neighbour(int index) const
{
    // Positions count from 1: index 6 reads array element 5, and 0 is turned away before it could
    // become element -1.
    if (index < 1 || index > kNeighbourCount)
        return nullptr;
    return std::visit(
        [index](const auto& cells) -> const Cls2G5L1Cell* {
            if constexpr (std::is_same_v<std::decay_t<decltype(cells)>, std::monostate>)
                return nullptr;
            else
                return &cells.neighbours[static_cast<std::size_t>(index - 1)];
        },
        records_);
}

void Cls2G5L1::Decode(const ClsFrame& frame, const MobileInfo* mobileInfo)
{
    // The high four bits are dropped, so an item of 0x12 gives format 2.
    const std::int32_t format = frame.Item(0) & 0x0F;
    // Decoded aside and kept only once every record is read.
    Records records;
    switch (format) {
    case 0: {
        // The phone is asked once per frame whether its records carry a PLMN.
        const bool plmnReported = Cls2G5L1Cell::PlmnReported(mobileInfo);
        auto& cells = records.emplace<IdleCells>();
        cells.serving.Decode(frame, plmnReported);
        for (int k = 1; k <= kNeighbourCount; ++k)
            cells.neighbours[static_cast<std::size_t>(k - 1)].Decode(frame, k, plmnReported);
        break;
    }
    case 1: {
        auto& cells = records.emplace<DedicatedCells>();
        cells.serving.Decode(frame, Cls2G5L1Cell::PlmnReported(mobileInfo));
        for (int k = 1; k <= kNeighbourCount; ++k)
            cells.neighbours[static_cast<std::size_t>(k - 1)].Decode(frame, k);
        break;
    }
    case 2: {
        auto& cells = records.emplace<PacketCells>();
        cells.selection.Decode(frame);
        cells.serving.Decode(frame);
        for (int k = 1; k <= kNeighbourCount; ++k)
            cells.neighbours[static_cast<std::size_t>(k - 1)].Decode(frame, k);
        break;
    }
    default:
        break;
    }
    // Reached only when no read threw, so format and records change together. Formats 3 to 15
    // store the empty alternative, which also discards the records of an earlier decode.
    reportFormat_ = format;
    records_ = std::move(records);
}

QString Cls2G5L1::TraceColumnHeader(const MobileInfo*) const
{
    // Built on the first call and shared by every report, which works because the text does not
    // depend on the phone.
    static const QString header = BuildHeader();
    return header;
}

void Cls2G5L1::WriteExportRow(ExportRowWriter& row, const MobileInfo*) const
{
    row.Start(TimeStamp());
    if (const auto* idle = std::get_if<IdleCells>(&records_))
        AddCellRows("IDLE", *idle, row);
    else if (const auto* dedicated = std::get_if<DedicatedCells>(&records_))
        AddCellRows("DEDICATED", *dedicated, row);
    else if (std::holds_alternative<PacketCells>(records_))
        row.Field(QLatin1StringView("PACKET"));
}
