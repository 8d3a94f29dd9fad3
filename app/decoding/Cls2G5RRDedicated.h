#pragma once
// What the two dedicated-mode RR records share: the serving cell and the dedicated channel
// (channel mode, channel type, timeslot, TSC) in bytes 1 to 5.
#include "Cls2G5RRRecord.h"

class Cls2G5RRDedicated : public Cls2G5RRRecord {
public:
    QString ChannelMode() const;
    QString ChannelType() const;
    QString TimeSlot() const;
    QString TSC() const;

    // The 21 export fields of both records: the cell, ten "***" for the idle-only columns,
    // the channel, then the hopping columns and the channel list as each record fills them.
    void AddExportFields(ExportRowWriter& row) const final;

protected:
    struct Channel {
        std::uint8_t modeCode = 0; // 5 bits
        std::uint8_t typeCode = 0; // 5 bits
        std::uint8_t timeSlot = 0;
        std::uint8_t tsc = 0;
    };

    // Bytes 1 to 5 of both dedicated layouts (`b` from content byte 0 on); byte 5 bits 1-0
    // are left to the record.
    static void ReadDedicated(std::span<const std::uint8_t> b, Cell& cell, Channel& channel);
    // The hopping-type column.
    virtual void AddHoppingType(ExportRowWriter& row) const = 0;
    // The MAIO, HSN and ARFCN columns.
    virtual void AddHoppingFields(ExportRowWriter& row) const = 0;
    void Commit(bool valid, const Cell& cell, const Channel& channel)
    {
        channel_ = channel;
        Cls2G5RRRecord::Commit(valid, cell);
    }

private:
    QLatin1StringView ChannelModeText() const;
    QLatin1StringView ChannelTypeText() const;

    Channel channel_;
};
