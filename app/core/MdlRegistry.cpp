/*
 * Reads, writes and lists typed values in a registry-like store addressed by root and key, and
 * derives the program's key and folders from the executable and the user's standard paths. The
 * value functions go through one shared pointer, gStore, so OpenProgramStore or UseStore must come
 * first; until then reads report a key not opened and writes a key not created. RegReadNumber and
 * RegReadText build on RegReadValueOrDefault, and that on RegReadValue. Nothing here locks the
 * pointer, so switching stores must not overlap with other calls.
 */
#include "MdlRegistry.h"

#include "FctStdText.h"

#include "AppError.h"
#include "FctStd.h"

#include <FileStore.h>
#include <RegistryStore.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <memory>

namespace MdlRegistry {
namespace {

// Not owned here: OpenProgramStore keeps its store in a static of its own, and a store given to
// UseStore must live until another one replaces it.
hregistry::Store* gStore = nullptr;

// Longest value name the listing accepts: a name buffer of 2048 characters with its NUL.
constexpr int kEnumNameBuffer = 2048;

// Any root other than HKEY_LOCAL_MACHINE counts as the current user. An empty key gives the root
// alone, without a trailing backslash.
std::string StorePath(RootKey root, const QString& key)
{
    std::string path = root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    if (!key.isEmpty())
        path += '\\' + key.toStdString();
    return path;
}

// Kind 4: a number passes unchanged, anything else is read from its text form (a truth value
// from its word, which reads 0); rounded ties to even; outside the signed 32-bit range fails.
std::int32_t NumberOf(const QVariant& value)
{
    double number;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        number = value.toDouble();
        break;
    default:
        // "12 px" gives 12, and a text without a leading number gives 0 rather than an error.
        number = FctStd::LeadingNumber(value.toString());
        break;
    }
    const double rounded = FctStd::RoundHalfEven(number);
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    // The cast below is defined only for values in this range. Ties went to even before this: 2.5
    // became 2 and 3.5 became 4.
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
        throw AppError::overflow(QStringLiteral("MdlRegistry"));
    return static_cast<std::int32_t>(rounded);
}

} // namespace

// The two failures treat `value` differently: it stays untouched when the key cannot be opened,
// and becomes invalid when the key exists but the value cannot be queried. `kind` is KindNone
// after either.
int RegReadValue(RootKey root, const QString& key, const QString& name, QVariant& value, int& kind)
{
    kind = KindNone;
    const std::string path = StorePath(root, key);
    if (!gStore || !gStore->keyExists(path))
        return RegKeyNotOpened;
    hregistry::Value found;
    if (gStore->queryValue(path, name.toStdString(), found) != hregistry::Status::Ok) {
        value = QVariant();
        return RegValueNotQueried;
    }
    switch (found.type) {
    case hregistry::ValueType::Sz:
        value = QString::fromUtf8(found.text);
        break;
    case hregistry::ValueType::Binary:
        // Latin-1 turns each byte into the character of the same code, and the explicit length
        // keeps zero bytes. RegWriteValue goes back the same way with toLatin1.
        value = QString::fromLatin1(reinterpret_cast<const char*>(found.bytes.data()),
                                    static_cast<qsizetype>(found.bytes.size()));
        break;
    case hregistry::ValueType::Dword:
        // The stored 32 bits are read as signed, so 0xFFFFFFFF gives -1; RegWriteValue stores -1
        // as those same bits.
        value = static_cast<int>(static_cast<std::int32_t>(found.dword));
        break;
    default:
        break; // a type the program does not read leaves value as it was
    }
    // The store's type number is handed out as the kind, so comparisons with KindNumber and
    // KindText rely on both numberings agreeing.
    kind = static_cast<int>(found.type);
    return RegOk;
}

void RegReadValueOrDefault(RootKey root, const QString& key, const QString& name, QVariant& value,
                           int& kind, const QVariant& def)
{
    if (RegReadValue(root, key, name, value, kind) != RegOk)
        value = def;
}

std::int32_t RegReadNumber(RootKey root, const QString& key, const QString& name, std::int32_t def)
{
    QVariant value = def;
    int kind = KindNumber;
    RegReadValueOrDefault(root, key, name, value, kind, def);
    // A value stored under another type gives the default instead of being converted. A failed
    // read ends here as well, because its kind is KindNone.
    return kind == KindNumber ? value.toInt() : def;
}

QString RegReadText(RootKey root, const QString& key, const QString& name, const QString& def)
{
    QVariant value = def;
    int kind = KindText;
    RegReadValueOrDefault(root, key, name, value, kind, def);
    return kind == KindText ? value.toString() : def;
}

// The value is converted before the store is touched, so a number out of range throws without
// creating the key. A kind other than text, binary or number creates the key and writes no value.
int RegWriteValue(RootKey root, const QString& key, const QString& name, const QVariant& value, int kind)
{
    hregistry::Value data;
    switch (kind) {
    case KindText:
        data = hregistry::Value::sz(value.toString().toStdString());
        break;
    case KindBinary: {
        const QByteArray bytes = value.toString().toLatin1();
        data = hregistry::Value::binary({bytes.begin(), bytes.end()});
        break;
    }
    case KindNumber:
        data = hregistry::Value::fromDword(static_cast<std::uint32_t>(NumberOf(value)));
        break;
    default:
        break;
    }
    const std::string path = StorePath(root, key);
    if (!gStore || gStore->createKey(path) != hregistry::Status::Ok)
        return RegKeyNotCreated;
    if (kind != KindText && kind != KindBinary && kind != KindNumber)
        return RegOk;
    return gStore->setValue(path, name.toStdString(), data) == hregistry::Status::Ok ? RegOk : RegValueNotWritten;
}

int RegEnumValues(RootKey root, const QString& key, QList<RegValueRow>& values)
{
    const std::string path = StorePath(root, key);
    if (!gStore || !gStore->keyExists(path))
        return RegKeyNotOpened;
    // Cleared only once the key is known to exist, so RegKeyNotOpened leaves the caller's list
    // alone. If the listing fails later, the rows read so far stay in it.
    values.clear();
    int result = RegOk;
    std::string name;
    hregistry::Value value;
    for (std::size_t index = 0;; ++index) {
        const hregistry::Status status = gStore->enumValue(path, index, name, value);
        if (status != hregistry::Status::Ok) {
            if (status != hregistry::Status::NoMoreItems)
                result = RegEnumFailed;
            break;
        }
        RegValueRow row;
        row.Name = QString::fromStdString(name);
        // One place of the buffer belongs to the NUL, so 2047 characters still pass and 2048 end
        // the listing.
        if (row.Name.size() >= kEnumNameBuffer) {
            result = RegEnumFailed; // the name does not fit the buffer
            break;
        }
        row.Type = static_cast<int>(value.type);
        // Only text values show their contents. Other types give a run of NUL characters one
        // longer than their data, so 4 bytes of data give 5 characters.
        row.Data = value.type == hregistry::ValueType::Sz
                       ? QString::fromStdString(value.text)
                       : QString(static_cast<qsizetype>(value.dataSize() + 1), QChar(0));
        values.append(row);
    }
    return result;
}

namespace {

// The running executable, also before (or without) a QCoreApplication.
QFileInfo Executable()
{
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath());
    // On Linux this link points to the executable of the running process, so it needs no
    // application object.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
}

} // namespace

// Settings follow the executable's name: a renamed copy uses another key. Only the last suffix is
// dropped, so "tool.v2.bin" gives "tool.v2".
QString ProgramKey()
{
    const QString exe = Executable().completeBaseName();
    return QStringLiteral("SOFTWARE\\QUELM\\") + (exe.isEmpty() ? QStringLiteral("Halvex4") : exe);
}

QString ProgramFolder()
{
    return Executable().absolutePath();
}

QString UserParamFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Halvex4");
}

QString UserTraceFolder()
{
    return UserParamFolder() + QStringLiteral("/Traces");
}

void UseStore(hregistry::Store* store)
{
    gStore = store;
}

hregistry::Store* CurrentStore()
{
    return gStore;
}

QString OpenProgramStore(std::function<void(const QString& text)> tellFailedSave)
{
    static std::unique_ptr<hregistry::Store> programStore;
    // Assigning programStore below destroys the store of an earlier call, so the shared pointer
    // must let go of it first.
    UseStore(nullptr);
    const std::string path = hregistry::defaultStorePath();
    if (path.empty()) {
        // A plain store with no file behind it lets the program read and write settings while it
        // runs.
        programStore = std::make_unique<hregistry::Store>();
        UseStore(programStore.get());
        return QStringLiteral("No folder for the settings is known (HOME is not set): "
                              "the defaults are used and no setting will be kept.");
    }
    auto fileStore = std::make_unique<hregistry::FileStore>(path);
    const hregistry::LoadReport report = fileStore->load();
    // Set only after loading. The handler owns the moved callback, so whatever that callback
    // refers to must live as long as the store.
    if (tellFailedSave)
        fileStore->setSaveFailureHandler([tell = std::move(tellFailedSave)](const std::string& error) {
            tell(QStringLiteral("The settings could not be saved: %1").arg(QString::fromStdString(error)));
        });
    programStore = std::move(fileStore);
    UseStore(programStore.get());
    return QString::fromStdString(report.message);
}

// Remembers the store current at this moment, so beginBatch and endBatch reach the same one even
// if UseStore switches in between. That store must outlive the batch; without a store the batch
// does nothing.
WriteBatch::WriteBatch() : store_(gStore)
{
    if (store_)
        store_->beginBatch();
}

WriteBatch::~WriteBatch()
{
    if (store_)
        store_->endBatch();
}

} // namespace MdlRegistry
