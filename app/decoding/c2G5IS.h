#pragma once
// The connected phone's information and settings (application 2, frame type 4): what the
// connector needs of it so far — the capabilities store and the capabilities request, the
// alias, the IMEI and the trace restore mode it decides on at a disconnection, and Reset.
// The phone's other identity, version and setting items, their requests and commands, the
// decoding of the capabilities reply and the requests that follow it come with the
// capabilities service, in this class.
//
// Created by cAId2G5, which keeps it for the phone object's life and hands it every
// application-2 frame of type 4 but the media list (subtype 12).
#include "ClsMobileCapabilities.h"

#include <QObject>
#include <QString>

#include <cstdint>

class ClsFrame;
class cAId2G5;

class c2G5IS : public QObject {
    Q_OBJECT
public:
    explicit c2G5IS(cAId2G5* parent = nullptr) : parent_(parent) {}

    // The owning cAId2G5 (hides QObject::setParent: the services have no Qt parent).
    cAId2G5* Parent() const { return parent_; }
    void setParent(cAId2G5* parent) { parent_ = parent; }
    ClsMobileCapabilities& Capabilities() { return capabilities_; }
    const ClsMobileCapabilities& Capabilities() const { return capabilities_; }
    QString Alias() const { return alias_; }
    void setAlias(const QString& alias) { alias_ = alias; }
    // The IMEI digits as the phone reported them; empty until it answers.
    QString rawIMEI() const { return rawImei_; }
    // rawIMEI through FctStd.FormatIMEI.
    QString IMEI() const;
    // 0 or 1: whether the phone restores its trace (forcing) configuration by itself.
    std::int32_t TraceRestoreMode() const { return traceRestoreMode_; }
    std::int32_t ForcingRestoreMode() const { return forcingRestoreMode_; }

    // Forgets the capabilities and announces it; identity and settings keep their values.
    void Reset();
    // The capabilities request (type 4, subtype 4), the one request that always passes the
    // connector's send filter.
    void RequestCapaBilities();
    // Replies (category 2) and information frames (category 4) of type 4; others are ignored.
    void Decode(const ClsFrame& frame);

signals:
    void IMEIChange(const QString& rawIMEI);                                          // 2
    void CapabilitiesChange(ClsMobileCapabilities* capabilities);                     // 5
    void ConfigRestoreStateChange(std::int32_t traceRestore, std::int32_t forcingRestore);   // 12

private:
    void DecodeReply(const ClsFrame& frame);
    void DecodeIMEI(const ClsFrame& frame);
    void DecodeConfigRestoreState(const ClsFrame& frame);

    cAId2G5* parent_;
    ClsMobileCapabilities capabilities_;
    QString alias_;
    QString rawImei_;
    std::int32_t traceRestoreMode_ = 0;
    std::int32_t forcingRestoreMode_ = 0;
};
