#include "c2G5SP.h"

#include "ClsFrame.h"

void c2G5SP::Decode(const ClsFrame&)
{
}
