#include "MarkerSound.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>


namespace markersound {

namespace {

// Qt Multimedia's short-sound player, made at the first sound of a running application. It
// belongs to that application and is deleted when the application ends: Qt Multimedia's audio
// back end goes away with the program's other statics, and a player deleted after it corrupts
// the heap on the way out.
QPointer<QSoundEffect>& effect()
{
    static QPointer<QSoundEffect> player;
    return player;
}

void deleteEffect()
{
    delete effect().data();
}

class QtSink final : public SoundSink {
public:
    void play(const QString& path) override
    {
        if (!effect()) {
            if (!QCoreApplication::instance())
                return;
            effect() = new QSoundEffect;
            qAddPostRoutine(deleteEffect);
        }
        effect()->stop();
        effect()->setSource(QUrl::fromLocalFile(path));
        effect()->play();
    }
    void stop() override
    {
        if (effect())
            effect()->stop();
    }
    bool hasOutput() const override { return !QMediaDevices::audioOutputs().isEmpty(); }
};

std::unique_ptr<SoundSink>& current()
{
    static std::unique_ptr<SoundSink> sink;
    if (!sink)
        sink = std::make_unique<QtSink>();
    return sink;
}

} // namespace

std::unique_ptr<SoundSink> setSink(std::unique_ptr<SoundSink> sink)
{
    std::unique_ptr<SoundSink> old = std::move(current());
    current() = std::move(sink);
    return old;
}

PlayResult PlaySound(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists() || !file.isFile())
        return PlayResult::NoSound;
    current()->play(path);
    return current()->hasOutput() ? PlayResult::Playing : PlayResult::NoAudioOutput;
}

void StopSound()
{
    current()->stop();
}

QObject* Player()
{
    return effect().data();
}

} // namespace markersound
