// The vocal-marker sounds of FctStd, played by the marker-sound player. A build without the
// player (no Qt Multimedia) keeps every marker silent.
#include "FctStdFiles.h"

#ifdef HALVEX_MARKER_SOUND
#include "MarkerSound.h"
#endif

namespace FctStd {

void PlayMarkerSound(const QString& folder, std::int32_t number)
{
#ifdef HALVEX_MARKER_SOUND
    markersound::PlayMarkerSound(folder, number);
#else
    (void)folder;
    (void)number;
#endif
}

void StopMarkerSound()
{
#ifdef HALVEX_MARKER_SOUND
    markersound::StopSound();
#endif
}

} // namespace FctStd
