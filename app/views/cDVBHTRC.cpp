#include "cDVBHTRC.h"

#include "AppError.h"
#include "ClsFrame.h"
#include "ZeloprotService.h"

std::int32_t cDVBHTRC::Config(std::int32_t traceType) const
{
    if (traceType < 0 || traceType >= TraceTypeCount)
        throw AppError::indexOutOfRange(QStringLiteral("cDVBHTRC"));
    return config_[static_cast<std::size_t>(traceType)];
}

void cDVBHTRC::Decode(const ClsFrame& frame)
{
    if (frame.lType() != CoverageTraceType)
        return;
    if ((frame.Category() == 2 || frame.Category() == 4) && frame.SubType() == 31) {
        const std::int32_t bitmap = frame.BitmapConfig();
        config_[CoverageTraceType] = bitmap;
        emit ConfigChange(CoverageTraceType, bitmap);
    }
}

void cDVBHTRC::Reset()
{
    config_[CoverageTraceType] = 0;
    emit ConfigChange(CoverageTraceType, 0);
}

void cDVBHTRC::DeactivateAll()
{
    ZeloprotService::SendConfigBitmap(3, CoverageTraceType, 0);
}
