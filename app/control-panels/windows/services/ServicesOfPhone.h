#pragma once
// The services of the phone connected when a window loads; null without a phone.
#include "ClsMobile.h"
#include "ClsQuelmZeloConnector.h"
#include "WindowFactories.h"
#include "cAId2G5.h"

class c2G5SP;

inline cAId2G5* ConnectedAId2G5(WindowHost& host)
{
    ClsMobile* phone = host.Connector().ConnectedZelo();
    return phone ? phone->AId2G5() : nullptr;
}

inline c2G5SP* ConnectedServices(WindowHost& host)
{
    cAId2G5* aid = ConnectedAId2G5(host);
    return aid ? aid->ServicesAndProcedures() : nullptr;
}
