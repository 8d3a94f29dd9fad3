#pragma once
// The connected phone (or the trace file being replayed): the port handle of each
// application id, whether the port is a trace file, the time-stamp form of its reports, and
// its application objects. The connector creates it at its first connection and reuses it
// for every later one.
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class ClsQuelmZeloConnector;
class cAId2G5;
class cAIdDVBH;

namespace vorn {
class VornClient;
}

class ClsMobile : public QObject {
    Q_OBJECT
public:
    static constexpr std::int32_t ClosedPort = -1;

    explicit ClsMobile(ClsQuelmZeloConnector* parent = nullptr);
    ~ClsMobile() override;

    // The owning connector (hides QObject::setParent: the phone object has no Qt parent).
    ClsQuelmZeloConnector* Parent() const { return parent_; }
    void setParent(ClsQuelmZeloConnector* parent) { parent_ = parent; }
    // 0: reports show the frame's own time stamp; 1: the elapsed time "hh:mm:ss'mmm".
    std::int32_t TSformat() const { return tsFormat_; }
    void setTSformat(std::int32_t format) { tsFormat_ = format; }
    cAId2G5* AId2G5() const { return aid2G5_.get(); }
    cAIdDVBH* AIdDVBH() const { return aidDVBH_.get(); }
    // The port handle of application id AID (0 to 255; another id is an index error);
    // ClosedPort while that port is closed.
    std::int32_t portHandle(std::int32_t AID) const;
    void setportHandle(std::int32_t AID, std::int32_t handle);
    // True while the open port is a trace file.
    bool Virtual() const { return virtual_; }
    void setVirtual(bool on) { virtual_ = on; }
    // The connector server's client (the connector's MyVorn); its EOFReached is handled here.
    vorn::VornClient* zeloc() const { return zeloc_; }
    void setzeloc(vorn::VornClient* client);

    // Closes the application-5 port when it is open; CommunicationDefault when the server
    // refuses.
    void DisconnectTramell();

    // Trace-configuration files (ClsMobileTraceConfig.cpp). Save writes the bitmaps the phone
    // last reported to `path` and raises TraceConfigSaved with the file's name without ".xml";
    // a file that cannot be written is an AppError and nothing is raised.
    void SaveTraceConfig(const QString& path);
    // Sends every bitmap of the file as a configuration command, in file order. False when
    // the file cannot be parsed: a message box says why and nothing is sent. A value that
    // is not a number (a BITMAP of anything but one to eight ASCII hexadecimal digits) fails
    // with the conversion error, and nothing of the file is sent.
    bool LoadTraceConfig(const QString& path);

signals:
    void TraceConfigSaved(const QString& ConfigName);   // 1
    void MobileModeChange(std::int32_t NewMobileMode);   // 2, declared only
    void ConnectionError();                              // 3, declared only
    void CommunicationDefault();                         // 4
    void TraceFileEnded();                               // 5

private:
    void zeloc_EOFReached(std::int32_t hSourcePort);

    ClsQuelmZeloConnector* parent_;
    std::int32_t tsFormat_ = 0;
    std::unique_ptr<cAId2G5> aid2G5_;
    std::unique_ptr<cAIdDVBH> aidDVBH_;
    std::array<std::int32_t, 256> portHandles_;
    bool virtual_ = false;
    vorn::VornClient* zeloc_ = nullptr;
    QMetaObject::Connection eofConnection_;
};
