#include "VocalMarkerConverter.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>

#include <cstdint>
#include <memory>

namespace VocalMarkerConverter {

namespace {

using ConvertFunction = std::int32_t (*)(const char*, const char*);

struct Loaded {
    QString path;   // what `library` was loaded from (or tried)
    std::unique_ptr<QLibrary> library;
    ConvertFunction convert = nullptr;
};

QString& chosenPath()
{
    static QString path;
    return path;
}

Loaded& loaded()
{
    static Loaded state;
    return state;
}

ConvertFunction converter()
{
    const QString wanted = chosenPath().isEmpty()
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/libzelo.so")
        : chosenPath();
    Loaded& state = loaded();
    if (state.path != wanted || !state.library) {
        state.path = wanted;
        state.library = std::make_unique<QLibrary>(wanted);
        state.convert = reinterpret_cast<ConvertFunction>(state.library->resolve("Zelo_convert_amr2pcm_file"));
    }
    return state.convert;
}

} // namespace

void Convert(const QString& source, const QString& destination)
{
    if (const ConvertFunction convert = converter())
        convert(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData());
}

void setLibraryPath(const QString& path)
{
    chosenPath() = path;
}

} // namespace VocalMarkerConverter
