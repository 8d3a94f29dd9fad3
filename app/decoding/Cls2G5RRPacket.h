#pragma once
// The RR record of packet mode: the layout carries nothing beyond the mode byte, so the
// record decodes nothing, exports one empty field and answers "***" for the serving cell.
#include "Cls2G5RRRecord.h"

class Cls2G5RRPacket : public Cls2G5RRRecord {
public:
    void Decode(const ClsFrame&, bool) override {}
    void AddExportFields(ExportRowWriter& row) const override { row.Field(QLatin1StringView()); }
};
