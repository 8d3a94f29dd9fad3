/*
 * Builds the three DVB-H services and hands each application-3 frame to one of them by its type,
 * dropping frames of other applications or types.
 */
#include "cAIdDVBH.h"

#include "ClsFrame.h"
#include "cDVBHIS.h"
#include "cDVBHSP.h"
#include "cDVBHTRC.h"

cAIdDVBH::cAIdDVBH(ClsMobile* parent)
    : MobileApplication(parent),
      infosAndSettings_(std::make_unique<cDVBHIS>(this)),
      servicesAndProcedures_(std::make_unique<cDVBHSP>(this)),
      trace_(std::make_unique<cDVBHTRC>(this))
{
}

// Defined here, where the service types that unique_ptr deletes are complete.
cAIdDVBH::~cAIdDVBH() = default;

void cAIdDVBH::Decode(const ClsFrame& frame)
{
    if (frame.AID() != 3)
        return;
    switch (frame.lType()) {
    case 4: infosAndSettings_->Decode(frame); break;
    case 7: trace_->Decode(frame); break;
    case 8: servicesAndProcedures_->Decode(frame); break;
    default: break;
    }
}
