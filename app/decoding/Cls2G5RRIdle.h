#pragma once
// The RR record of idle mode: the serving cell and its paging and CCCH parameters.
#include "Cls2G5RRRecord.h"

class Cls2G5RRIdle : public Cls2G5RRRecord {
public:
    QString CCCHCombined() const;
    QString CCCHCount() const;
    QString BS_PA_MFRMS() const;
    QString BS_AG_BLKS_RES() const;
    QString PaggingGroup() const;
    QString MultiFramePaging() const;
    QString BlockIndexPagging() const;
    QString RetransCounter() const;
    // The number of retransmissions of the MAX_RETRANS code: "1", "2", "4" or "7".
    QString MAX_RETRANS() const;
    QString TimeSlot() const;
    QString CCCH_CONF() const;

    void Decode(const ClsFrame& frame, bool valid) override;
    // 14 fields, NCC to TimeSlot; BSIC and the band are not exported.
    void AddExportFields(ExportRowWriter& row) const override;

private:
    QLatin1StringView CCCHCombinedText() const;
    std::int32_t MaxRetransmissions() const;

    struct Fields {
        bool ccchCombined = false;
        std::uint8_t ccchCount = 0;
        std::uint8_t bsPaMfrms = 0;
        std::uint8_t bsAgBlksRes = 0;
        std::uint8_t pagingGroup = 0;
        std::uint8_t multiFramePaging = 0;
        std::uint8_t blockIndexPaging = 0;
        std::uint8_t retransCounter = 0;
        std::uint8_t maxRetransCode = 0;
        std::uint8_t timeSlot = 0;
        std::uint8_t ccchConf = 0;
    };
    Fields f_;
};
