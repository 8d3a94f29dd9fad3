#pragma once
// The sound of a vocal marker: the wave file the converter wrote for it, played asynchronously
// through the sound sink. The program plays through Qt Multimedia; tests put a recording sink
// in its place.
#include <QObject>
#include <QString>

#include <memory>

namespace markersound {

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Starts the file at once, cutting a sound still playing; returns without waiting.
    virtual void play(const QString& path) = 0;
    virtual void stop() = 0;
    // Whether a sound played now can be heard: the machine has an audio output.
    virtual bool hasOutput() const { return true; }
};

// The sink sounds go to; replacing it gives back the one it replaces (null: the program's own
// again).
std::unique_ptr<SoundSink> setSink(std::unique_ptr<SoundSink> sink);

enum class PlayResult {
    Playing,
    NoSound,          // the marker has no sound file: nothing is played
    NoAudioOutput,    // handed to the player, but the machine has no audio output to hear it on
};

// Plays the wave file `path` when it exists and is an ordinary file.
PlayResult PlaySound(const QString& path);

// Stops any sound playing (the audio switched off).
void StopSound();

// The program's own player (a QSoundEffect), null before the first sound of the running
// application: its status tells when the file has been loaded.
QObject* Player();

} // namespace markersound
