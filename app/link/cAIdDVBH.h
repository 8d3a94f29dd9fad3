#pragma once
// The application-3 (DVB-H) object of the connected phone: it owns the DVB-H services and
// passes every received frame to the one that owns its type.
#include "MobileApplication.h"

#include <memory>

class ClsFrame;
class cDVBHIS;
class cDVBHSP;
class cDVBHTRC;

class cAIdDVBH : public MobileApplication {
public:
    // Creates the information, services-and-procedures and trace services, in that order.
    explicit cAIdDVBH(ClsMobile* parent = nullptr);
    ~cAIdDVBH();
    cAIdDVBH(const cAIdDVBH&) = delete;
    cAIdDVBH& operator=(const cAIdDVBH&) = delete;

    cDVBHIS* InfosAndSettings() const { return infosAndSettings_.get(); }
    cDVBHSP* ServicesAndProcedures() const { return servicesAndProcedures_.get(); }
    cDVBHTRC* Trace() const { return trace_.get(); }

    // Frames of application id 3: type 4, 7 or 8 to its service; other types go nowhere.
    void Decode(const ClsFrame& frame);
    // Does nothing: the DVB-H capabilities are asked for by the information service
    // (cDVBHIS::RequestCapaBilities) once the main window knows the phone has DVB-H.
    void RequestCapaBilities() {}

private:
    std::unique_ptr<cDVBHIS> infosAndSettings_;
    std::unique_ptr<cDVBHSP> servicesAndProcedures_;
    std::unique_ptr<cDVBHTRC> trace_;
};
