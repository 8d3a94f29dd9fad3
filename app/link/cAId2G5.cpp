/*
 * Builds the application-2 services around one shared information service and routes each received
 * frame to one of them by its type, type 4 being split further by subtype. The receive path calls
 * Decode, and errors thrown by a service pass through to it.
 */
#include "cAId2G5.h"

#include "ClsFrame.h"
#include "ClsMedias.h"
#include "c2G5FRC.h"
#include "c2G5IS.h"
#include "c2G5SCN.h"
#include "c2G5SP.h"
#include "c2G5Storage.h"
#include "c2G5TRC.h"

// Members are initialised in the order the header declares them, so the information service must
// stay declared first: the later ones receive its raw pointer. The sibling requests capture this
// object and are set in the body, once all services exist.
cAId2G5::cAId2G5(ClsMobile* parent)
    : MobileApplication(parent),
      infosAndSettings_(std::make_unique<c2G5IS>(this)),
      storage_(std::make_unique<c2G5Storage>(this, infosAndSettings_.get())),
      servicesAndProcedures_(std::make_unique<c2G5SP>(this, infosAndSettings_.get())),
      trace_(std::make_unique<c2G5TRC>(this, infosAndSettings_.get())),
      forcing_(std::make_unique<c2G5FRC>(this)),
      scanning_(std::make_unique<c2G5SCN>(this, infosAndSettings_.get()))
{
    // The phone information asks its siblings for their parts of everything it requests.
    infosAndSettings_->setSiblingRequests({[this] { storage_->Medias()->RequestList(); },
                                           [this] { trace_->RequestConfig(); },
                                           [this] { forcing_->RequestConfiguration(); }});
}

// Defined here because the header only forward-declares the services, and unique_ptr needs their
// full types to delete them.
cAId2G5::~cAId2G5() = default;

void cAId2G5::Decode(const ClsFrame& frame)
{
    if (frame.AID() != 2)
        return;
    switch (frame.lType()) {
    case 0:   // layer message
    case 1:   // QoS
    case 2:   // layer state
    case 7:   // radio link
    case 9:   // location
        trace_->Decode(frame);
        break;
    case 3: forcing_->Decode(frame); break;
    case 4:
        // The media list arrives under the information type, but the storage service's media
        // object holds it.
        if (frame.SubType() == 12)
            storage_->Medias()->Decode(frame);
        else
            infosAndSettings_->Decode(frame);
        break;
    case 5: scanning_->Decode(frame); break;
    case 6: storage_->Decode(frame); break;
    case 8: servicesAndProcedures_->Decode(frame); break;
    default: break;   // types above 9 belong to no service
    }
}
