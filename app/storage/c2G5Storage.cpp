#include "c2G5Storage.h"

#include "ClsFrame.h"
#include "ClsMedias.h"

c2G5Storage::c2G5Storage(cAId2G5* parent) : parent_(parent), medias_(std::make_unique<ClsMedias>(this)) {}

c2G5Storage::~c2G5Storage() = default;

void c2G5Storage::Decode(const ClsFrame& frame)
{
    if (frame.lType() != 6)
        return;
    if (frame.Category() == 3)
        emit SessionBlocReceived(frame);
}
