#pragma once
// One GPS position: latitude, longitude, altitude, speed and UTC time, from the coordinates
// report (location trace, subtype 1) or from an RMC sentence. Filled once, then only read.
#include "ReportMemberSet.h"

#include <QString>

#include <cstdint>

class cLOCCoordinates : public TimedReport {
public:
    // Whole km/h; "***" when not valid.
    QString Speed() const;
    // Whole metres, "-" in front below sea level; "***" when not valid.
    QString Altitude() const;
    // "dd/mm/yyyy hh:mm:ss" of the UTC time; "***" when not valid.
    QString FormatedUTCDateTime() const;
    // Degrees, "°", minutes, "' " and the hemisphere letter (48°7.038' N); "***" when not valid.
    QString sLatitude() const;
    QString sLongitude() const;
    // Decimal degrees (48.1173), negative in the southern hemisphere; "***" when not valid.
    QString sLatitudeEnDegre() const;
    QString FormatedLatitude() const { return sLatitude(); }
    // Decimal degrees, negative in the western hemisphere; "***" when not valid.
    QString sLongitudeEnDegre() const;
    QString FormatedLongitude() const { return sLongitude(); }
    // The 16-byte coordinates report. Its byte 0 bit 7 validates position and time together;
    // when it is clear nothing else is read (altitude and speed stay not valid). A frame too
    // short for the report raises the frame's index error and leaves the object as it was.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;
    // Latitude and longitude from a "$GPRMC," sentence whose status (field 2) is exactly "A".
    // A sentence of another type, or one that is not well formed (see NmeaSentence), changes
    // nothing; an RMC sentence with another status, or whose position fields are not valid
    // "ddmm.f..." / "dddmm.f..." numbers, leaves both coordinates not valid.
    void DecodeNMEA(const QString& sNMEAFrame);

private:
    // Hemisphere codes: 0 N, 1 S, 2 E, 3 W.
    struct Angle {
        bool valid = false;
        std::uint8_t degrees = 0;
        std::uint8_t minutes = 0;
        // The minute fraction is fraction / scale: ten-thousandths in the binary report, as
        // many decimals as the sentence wrote in an RMC sentence.
        std::uint32_t fraction = 0;
        std::uint32_t scale = 10000;
        std::int32_t hemisphere = 0;
    };

    static QString HemisphereText(std::int32_t code);
    static QString AngleText(const Angle& angle);
    static QString DecimalDegreesText(const Angle& angle);

    Angle latitude_;
    Angle longitude_;
    bool timeValid_ = false;
    double utcTime_ = 0;
    bool altitudeValid_ = false;
    bool altitudeNegative_ = false;
    std::int32_t altitude_ = 0;
    bool speedValid_ = false;
    std::int32_t speed_ = 0;
};
