#pragma once
// The application-2 (2G/2.5G) object of the connected phone: it owns the application's
// services and passes every received frame to the one that owns its type.
// Its services ask it for facts of the phone through ApplicationLink.
#include "MobileApplication.h"

#include <memory>

class ClsFrame;
class c2G5FRC;
class c2G5IS;
class c2G5SCN;
class c2G5SP;
class c2G5Storage;
class c2G5TRC;

class cAId2G5 : public MobileApplication {
public:
    // Creates the services, in the order information, storage, services and procedures,
    // trace, forcing, scanning, each with this object as its Parent (the later ones also
    // with the information service).
    explicit cAId2G5(ClsMobile* parent = nullptr);
    ~cAId2G5();
    cAId2G5(const cAId2G5&) = delete;
    cAId2G5& operator=(const cAId2G5&) = delete;

    c2G5Storage* Storage() const { return storage_.get(); }
    c2G5IS* InfosAndSettings() const { return infosAndSettings_.get(); }
    c2G5SP* ServicesAndProcedures() const { return servicesAndProcedures_.get(); }
    c2G5FRC* Forcing() const { return forcing_.get(); }
    c2G5TRC* Trace() const { return trace_.get(); }
    c2G5SCN* Scanning() const { return scanning_.get(); }

    // Frames of application id 2 and types 0 to 9, by type; the receiver checks the category.
    void Decode(const ClsFrame& frame);

private:
    std::unique_ptr<c2G5IS> infosAndSettings_;
    std::unique_ptr<c2G5Storage> storage_;
    std::unique_ptr<c2G5SP> servicesAndProcedures_;
    std::unique_ptr<c2G5TRC> trace_;
    std::unique_ptr<c2G5FRC> forcing_;
    std::unique_ptr<c2G5SCN> scanning_;
};
