#pragma once
// One NMEA sentence as the phone forwards it from its GPS receiver (location trace, subtype 0).
#include "ReportMemberSet.h"

#include <QString>

#include <cstdint>

class cLOCNmeaMessage : public TimedReport {
public:
    // The sentence without its last two characters (the line end), leading and trailing
    // blanks removed; empty for a sentence of fewer than two characters.
    QString Message() const;
    // From the sentence's first seven characters, case-sensitive: "$GPRMC," 0, "$GPGGA," 1,
    // "$GPGSA," 2, "$GPGSV," 3, anything else -1.
    std::int32_t frameType() const;
    // Byte 0 is not read; bytes 1-2 give the length L, bytes 3 to 3 + L - 1 the characters
    // (ASCII; any other byte is kept as its Latin-1 character). A frame shorter than L raises
    // the frame's index error and leaves the sentence as it was.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;

private:
    QString sentence_;
};
