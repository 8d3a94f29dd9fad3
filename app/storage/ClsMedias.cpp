#include "ClsMedias.h"

#include "ClsFrame.h"
#include "ZeloprotService.h"

void ClsMedias::RequestList()
{
    ZeloprotService::SendRequest(2, 4, 12, {0, 0});
}

void ClsMedias::Decode(const ClsFrame&)
{
}
