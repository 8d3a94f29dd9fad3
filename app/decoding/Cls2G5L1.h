#pragma once
// The layer-1 report (trace type 7, subtype 0): the mode of the phone's layer 1 and the
// serving and six neighbour cell records of that mode, plus the packet cell-selection
// parameters in packet mode. The content is a format byte followed by blocks found through
// their length bytes; each record reads its own fixed positions inside its block.
//
// A report decodes one frame. A frame too short for any record raises the frame's index
// error and leaves the report as it was (no records), so a half-decoded report never
// escapes. Formats 3 to 15 are no error: they are kept with no records.
#include "Cls2G5L1DedicatedNeighbour.h"
#include "Cls2G5L1DedicatedServing.h"
#include "Cls2G5L1IdleNeighbour.h"
#include "Cls2G5L1IdleServing.h"
#include "Cls2G5L1PckNeighbour.h"
#include "Cls2G5L1PckSelectionParam.h"
#include "Cls2G5L1PckServing.h"
#include "ReportMemberSet.h"

#include <array>
#include <type_traits>
#include <variant>

class Cls2G5L1 : public ExportableReport, public ExportRowSource {
public:
    static constexpr int kNeighbourCount = 6;

    QString ExportFileName() const override { return QStringLiteral("RL_L1report"); }
    QString TraceName() const override { return QStringLiteral("SubType70"); }
    // The packet cell-selection parameters; null unless the report is in packet mode.
    const Cls2G5L1PckSelectionParam* CellSelectionParam() const;
    // The serving record, of the class of the mode (Cls2G5L1IdleServing, Cls2G5L1DedicatedServing
    // or Cls2G5L1PckServing); null for other formats. ServingAs gives it typed, or null.
    const Cls2G5L1Cell* Serving() const;
    // Neighbour record `index` (1 to 6) of the class of the mode; null for any other index or format.
    const Cls2G5L1Cell* Neighbour(int index) const;
    template <class Record> const Record* ServingAs() const { return dynamic_cast<const Record*>(Serving()); }
    template <class Record> const Record* NeighbourAs(int index) const
    {
        return dynamic_cast<const Record*>(Neighbour(index));
    }
    // Bits 3-0 of content item 0: 0 idle, 1 dedicated, 2 packet; 3-15 kept as they came.
    std::int32_t ReportFormat() const { return reportFormat_; }

    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    // 129 columns: time stamp, longitude, latitude, "Mode", 23 serving and 6 x 17 neighbour columns.
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    // Idle and dedicated reports fill every column; a packet report stops after "PACKET", and
    // a report of another format holds only the three leading fields.
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override
    {
        return MdlExport::RowText(*this, mobileInfo);
    }
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo) const override;

private:
    template <class ServingRecord, class NeighbourRecord> struct Cells {
        ServingRecord serving;
        std::array<NeighbourRecord, kNeighbourCount> neighbours;
    };
    using IdleCells = Cells<Cls2G5L1IdleServing, Cls2G5L1IdleNeighbour>;
    using DedicatedCells = Cells<Cls2G5L1DedicatedServing, Cls2G5L1DedicatedNeighbour>;
    struct PacketCells : Cells<Cls2G5L1PckServing, Cls2G5L1PckNeighbour> {
        Cls2G5L1PckSelectionParam selection;
    };
    using Records = std::variant<std::monostate, IdleCells, DedicatedCells, PacketCells>;

    std::int32_t reportFormat_ = 0;
    Records records_;
};
