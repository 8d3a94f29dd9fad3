#pragma once
// libzelo.so: converts a vocal marker recorded by the phone, AMR-NB speech in its storage
// format ("#!AMR\n" and then one frame after another, each a header byte and its speech
// bits), into a wave file of 8 kHz, 16-bit, mono PCM.
//
// Zelo_convert_amr2pcm_file(source, destination) takes both paths as zero-terminated 8-bit
// strings and gives one of the results below. On any failure no destination file is left
// behind (a file of that name that existed before is replaced only on success), so a marker
// whose sound could not be made simply plays nothing. The wave file is saved whole through the
// checked writer (WholeFileWriter.h), created anew with mode 0600, and never through a link: a
// link at its name fails the conversion and stays as it was.
//
// A vocal marker is a spoken note of some seconds: a source of more than five minutes of
// speech is refused, by its size before anything is read, or by its frames.
//
// Frames marked bad by the phone and "no data" frames decode as the codec's concealment and
// comfort silence, keeping the marker's duration. Thread-safe: every call has its own decoder.
//
// Zelo_last_reason(text, capacity) gives what the system or the writer said when the calling
// thread's last conversion could not open or read its source or write its wave file ("Permission
// denied", "No space left on device"), as a zero-terminated text cut to `capacity` bytes; an
// empty text after a conversion that succeeded or failed for its content. The length of the
// whole text is returned.
#include <cstdint>

extern "C" {

enum ZeloResult : std::int32_t {
    ZeloOk = 0,
    ZeloSourceUnreadable = -1,      // no path, or the source cannot be opened or read (or is no regular file)
    ZeloNotAmr = -2,                // the source does not start with "#!AMR\n"
    ZeloTruncated = -3,             // the last frame is cut short
    ZeloBadFrame = -4,              // a frame header names no AMR-NB frame type
    ZeloDestinationUnwritable = -5, // the wave file cannot be written
    ZeloTooLong = -6,               // longer than a vocal marker can be (five minutes)
    ZeloDecoderUnavailable = -7,    // the decoder could not start
};

__attribute__((visibility("default"))) std::int32_t Zelo_convert_amr2pcm_file(const char* source, const char* destination);
__attribute__((visibility("default"))) std::int32_t Zelo_last_reason(char* text, std::int32_t capacity);

} // extern "C"
