#include "cDVBHSP.h"

#include "ClsFrame.h"

void cDVBHSP::Decode(const ClsFrame&)
{
}
