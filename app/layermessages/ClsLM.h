#pragma once
// One layer message of the 2G/2.5G trace (trace type 0, every subtype but 4): the header
// fields and the message bytes of its frame. The texts are computed when asked for, except
// the LAPDm name: it follows segmented messages across frames, so it is computed once, at
// decode, in arrival order, and every reader (display, highlight, export) sees that text.
#include "LayerMessageTexts.h"
#include "MdlExport.h"
#include "ReportMemberSet.h"

#include <QString>

#include <cstdint>
#include <vector>

class ClsLM : public ExportableReport, public ExportRowSource {
public:
    // Fails with the frame's index error when the layout runs past the frame's content; the
    // record then stays as it was and the LAPDm segmentation has not moved.
    void Decode(const ClsFrame& frame, const MobileInfo* mobileInfo = nullptr) override;

    QString ExportFileName() const override { return QStringLiteral("LM"); }
    QString TraceName() const override;
    QString TraceColumnHeader(const MobileInfo* mobileInfo = nullptr) const override;
    QString FormatToExport(const MobileInfo* mobileInfo = nullptr) const override;
    // The export row with the writer's position texts: the bytes of FormatToExport after the
    // exporter's position update.
    void WriteExportRow(ExportRowWriter& row, const MobileInfo* mobileInfo = nullptr) const override;

    std::int32_t SubType() const { return subType_; }
    // 1 uplink, 0 downlink.
    std::int32_t Dir() const { return dir_; }
    // 0 unchanged; 1 created, 2 suppressed, 3 modified by the phone's layer-message forcing.
    std::int32_t Modification() const { return modification_; }
    // The header's channel code for subtypes 0-3 (the logical channel for subtype 3); -1 otherwise.
    std::int32_t ChannelCode() const { return channelCode_; }
    // The ARFCN of the BCCH the frame reports, or -1 when it carries none.
    std::int32_t BcchArfcn() const { return bcchArfcn_; }
    // Subtype 7 only: header bits 1 and 2.
    std::int32_t GanTwoByteHeader() const { return ganTwoByteHeader_; }
    std::int32_t GanCombinedNames() const { return ganCombinedNames_; }
    const std::vector<std::uint8_t>& MessageBytes() const { return messageBytes_; }

    QString MessageType() const;
    QString BCCH() const;
    QString Channel() const;
    QString Direction() const;
    QString Content() const;
    // Subtype 3: the name given at decode, in arrival order (without the forcing suffix).
    const QString& LapdmName() const { return lapdmName_; }
    // The fields the texts are computed from; valid while the record lives.
    LayerMessageFields Fields() const;

private:
    std::int32_t subType_ = 0;
    std::int32_t dir_ = 0;
    std::int32_t modification_ = 0;
    std::int32_t channelCode_ = 0;
    std::int32_t bcchArfcn_ = 0;
    std::int32_t ganTwoByteHeader_ = 0;
    std::int32_t ganCombinedNames_ = 0;
    std::vector<std::uint8_t> messageBytes_;
    QString lapdmName_;
};
