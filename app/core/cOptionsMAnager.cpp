/*
 * Keeps the program's folders, colours, visible columns and start options in memory, between the
 * registry store and the code that uses them. Construction sets the colour defaults, lets load()
 * replace them with stored values and reads the command line last. The setters here change memory
 * only: nothing is stored until Save() writes all the stored options in one batch and then emits
 * Updated(). Subfolders of the user parameter folder are made on load and on save, and
 * PrepareUserParamFolder() makes one on demand and tells why it could not.
 */
#include "cOptionsMAnager.h"

#include "AppError.h"
#include "FctStdFiles.h"
#include "MdlRegistry.h"
#include "PathProbe.h"

#include <QDir>

#include <algorithm>
#include <utility>

namespace {

using namespace MdlRegistry;

const QString kCOptionsMAnagerSource = QStringLiteral("cOptionsMAnager");

// Indexed by the subtype that LMColor() takes. The same table fills lmColors_ at construction,
// gives load() its fallbacks and answers DefaultLMColor().
constexpr std::array<std::int32_t, cOptionsMAnager::LMColorCount> kLMDefaultColors = {
    0x00FF0000, 0x00000000, 0x00800080, 0x0000C800, 0x00000000,
    0x00B4B400, 0x00004A73, 0x00000000, 0x00000000, 0x00000000,
};
// Serving cell, then neighbours 1 to 6.
constexpr std::array<std::int32_t, 1 + cOptionsMAnager::L1NeighborCount> kL1DefaultColors = {
    0x000000FF, 0x00FF0000, 0x00000000, 0x00FF80FF, 0x00C0FF00, 0x00C00000, 0x00ECEC06,
};
constexpr std::int32_t kL1DefaultRxLevelSub = 0x0000FF00;
constexpr std::int32_t kL1DefaultRxQualSub = 0x00FF0000;
// In the column masks bit n shows column n. 31 has its five lowest bits set, so columns 0 to 4 are
// visible by default; 0x3FFFF has eighteen, for columns 0 to 17.
constexpr std::int32_t kLMDefaultColumns = 31;
constexpr std::int32_t kL1DefaultColumns = 0x3FFFF;

// BuildUserParamPath() uses the folder kind as the index here, so the order must follow the values
// from FreqSet to LMForcing.
const char* const kSubfolders[] = {"FreqSet", "TraceConfig", "LMForcing"};
// Each name shares its index with its default below and with its slot in toolboxes_; by default
// only the first toolbox is shown.
const char* const kToolboxValues[] = {"TraceToolboxDisplayed", "ForcingToolboxDisplayed", "ScanningToolboxDisplayed"};
constexpr std::int32_t kToolboxDefaults[] = {1, 0, 0};

QString Key(const char* subkey = nullptr)
{
    return subkey ? ProgramKey() + QLatin1Char('\\') + QLatin1String(subkey) : ProgramKey();
}

// Indexed("LMColor", 3) gives "LMColor_3". Values are stored under these names, so another format
// would no longer find the ones already saved.
QString Indexed(const char* name, int index)
{
    return QLatin1String(name) + QLatin1Char('_') + QString::number(index);
}

std::int32_t ReadNumber(const QString& key, const QString& name, std::int32_t def)
{
    return RegReadNumber(HKEY_LOCAL_MACHINE, key, name, def);
}

QString ReadText(const QString& key, const QString& name, const QString& def)
{
    return RegReadText(HKEY_LOCAL_MACHINE, key, name, def);
}

// Flags are stored as 1 or 0 and read as true only when exactly 1.
bool ReadFlag(const QString& key, const QString& name)
{
    return ReadNumber(key, name, 0) == 1;
}

void WriteNumber(const QString& key, const QString& name, std::int32_t number)
{
    RegWriteValue(HKEY_LOCAL_MACHINE, key, name, number, KindNumber);
}

void WriteText(const QString& key, const QString& name, const QString& text)
{
    RegWriteValue(HKEY_LOCAL_MACHINE, key, name, text, KindText);
}

// Takes its limit from the array itself and throws before the access, since operator[] checks
// nothing. The layer-1 colours thus accept 0 to 6.
template <class Array>
void CheckIndex(const Array& array, int index)
{
    if (index < 0 || index >= static_cast<int>(array.size()))
        throw AppError::indexOutOfRange(kCOptionsMAnagerSource);
}

// The masks have 32 bits, and shifting a 32-bit value by 32 or more, or by a negative count, is
// undefined: SetBit() and Bit() rely on this check having run.
void CheckColumn(int column)
{
    if (column < 0 || column > 31)
        throw AppError::indexOutOfRange(kCOptionsMAnagerSource);
}

// Works on unsigned values so that column 31, the sign bit, is handled like the others. Clearing
// column 2 in the mask 31 gives 31 & ~4 = 27.
void SetBit(std::int32_t& mask, int column, bool on)
{
    const auto bit = static_cast<std::uint32_t>(1) << column;
    const auto bits = static_cast<std::uint32_t>(mask);
    mask = static_cast<std::int32_t>(on ? bits | bit : bits & ~bit);
}

bool Bit(std::int32_t mask, int column)
{
    return (static_cast<std::uint32_t>(mask) >> column) & 1u;
}

} // namespace

cOptionsMAnager::cOptionsMAnager(const QStringList& arguments, QObject* parent) : QObject(parent)
{
    lmColors_ = kLMDefaultColors;
    l1Colors_ = kL1DefaultColors;
    l1RxLevelSub_ = kL1DefaultRxLevelSub;
    l1RxQualSub_ = kL1DefaultRxQualSub;
    load();
    // Comes after load(), so that what the command line says is not replaced by stored values.
    AnalyseCdeLine(arguments);
    audioEnabled_ = true;
}

// The signal goes out on every call, even when the value stays the same.
void cOptionsMAnager::setAudioEnabled(bool on)
{
    audioEnabled_ = on;
    emit AudioModeChange();
}

std::int32_t cOptionsMAnager::DefaultL1RxQualSubColor() const { return kL1DefaultRxQualSub; }
std::int32_t cOptionsMAnager::DefaultL1RxLevelSubColor() const { return kL1DefaultRxLevelSub; }
std::int32_t cOptionsMAnager::DefaultL1ServingColor() const { return kL1DefaultColors[0]; }

// Index 0 is the serving cell, which shares the array with neighbours 1 to 6; the setter called
// with 0 therefore changes the serving cell's colour.
std::int32_t cOptionsMAnager::L1NeighborColor(int index) const
{
    CheckIndex(l1Colors_, index);
    return l1Colors_[index];
}

void cOptionsMAnager::setL1NeighborColor(int index, std::int32_t colour)
{
    CheckIndex(l1Colors_, index);
    l1Colors_[index] = colour;
}

std::int32_t cOptionsMAnager::DefaultL1NeighborColor(int index) const
{
    CheckIndex(kL1DefaultColors, index);
    return kL1DefaultColors[index];
}

std::int32_t cOptionsMAnager::LMColor(int subtype) const
{
    CheckIndex(lmColors_, subtype);
    return lmColors_[subtype];
}

void cOptionsMAnager::setLMColor(int subtype, std::int32_t colour)
{
    CheckIndex(lmColors_, subtype);
    lmColors_[subtype] = colour;
}

std::int32_t cOptionsMAnager::DefaultLMColor(int subtype) const
{
    CheckIndex(kLMDefaultColors, subtype);
    return kLMDefaultColors[subtype];
}

bool cOptionsMAnager::LMColVisible(int column) const
{
    CheckColumn(column);
    return Bit(lmColumns_, column);
}

void cOptionsMAnager::setLMColVisible(int column, bool visible)
{
    CheckColumn(column);
    SetBit(lmColumns_, column, visible);
}

bool cOptionsMAnager::L1ColVisible(int column) const
{
    CheckColumn(column);
    return Bit(l1Columns_, column);
}

void cOptionsMAnager::setL1ColVisible(int column, bool visible)
{
    CheckColumn(column);
    SetBit(l1Columns_, column, visible);
}

bool cOptionsMAnager::ToolBoxVisible(int toolbox) const
{
    CheckIndex(toolboxes_, toolbox);
    // Only exactly 1 counts as visible. load() keeps the stored number as it is, so a stored 2
    // reads as hidden here, and Save() writes it back as 0.
    return toolboxes_[toolbox] == 1;
}

void cOptionsMAnager::setToolBoxVisible(int toolbox, bool visible)
{
    CheckIndex(toolboxes_, toolbox);
    toolboxes_[toolbox] = visible ? 1 : 0;
}

void cOptionsMAnager::CreateUserParamSubfolders() const
{
    // The user parameter folder itself is never made here: when it is missing or is no folder,
    // there is nothing to put subfolders into. Below, only a missing subfolder is made; a file
    // that bears its name is left alone.
    if (FctStd::ProbePath(userParamPath_) != FctStd::PathKind::Folder)
        return;
    QDir folder(userParamPath_);
    // A subfolder that cannot be created (a read-only folder) is left missing without a message;
    // a save into it tries again and tells why it cannot (PrepareUserParamFolder).
    for (const char* sub : kSubfolders)
        if (FctStd::ProbePath(folder.filePath(QLatin1String(sub))) == FctStd::PathKind::Missing)
            FctStd::MakeFolders(folder.filePath(QLatin1String(sub)));
}

// The folders come first because the default trace configuration, read further down, depends on
// the user parameter folder being there.
void cOptionsMAnager::load()
{
    const QString programKey = Key();
    // 1. Folders. Without a stored folder the user's own ones are used, made when first
    // needed: the program's folder is the build's, which a rebuild or a clean may wipe.
    defaultTraceFilePath_ = ReadText(programKey, QStringLiteral("WorkDir"), UserTraceFolder());
    // An empty or unexaminable stored folder gives way to the user's own one; a folder that is
    // merely missing keeps its stored path.
    if (defaultTraceFilePath_.isEmpty() || FctStd::ProbePath(defaultTraceFilePath_) == FctStd::PathKind::Unexaminable)
        defaultTraceFilePath_ = UserTraceFolder();
    userParamPath_ = ReadText(programKey, QStringLiteral("UserParamPath"), UserParamFolder());
    // Only the user's own folders are made. A stored folder elsewhere, on a drive not mounted for
    // instance, is not created in its place.
    for (const auto& [folder, user] : {std::pair{defaultTraceFilePath_, UserTraceFolder()}, std::pair{userParamPath_, UserParamFolder()}})
        if (folder == user)
            FctStd::MakeFolders(folder);
    // Has to follow the loop above: it gives up when the user parameter folder is not there yet.
    CreateUserParamSubfolders();

    // 2. Flags.
    tsInMs_ = ReadFlag(programKey, QStringLiteral("TSFormat"));
    autoconnect_ = ReadFlag(programKey, QStringLiteral("Autoconnect"));

    // 3. Main window.
    const QString mdi = Key("MDI");
    for (int i = 0; i < ToolboxCount; ++i)
        toolboxes_[i] = ReadNumber(mdi, QLatin1String(kToolboxValues[i]), kToolboxDefaults[i]);
    defaultPanel_ = ReadNumber(mdi, QStringLiteral("DefaultPanel"), 0);
    if (defaultPanel_ < 0 || defaultPanel_ > 3)
        defaultPanel_ = 0; // no such panel: open none
    QString traceConfigFolder;
    // Without a user parameter folder the stored name is not read at all, and defaultTraceConfig_
    // stays as it was.
    if (BuildUserParamPath(TraceConfig, traceConfigFolder) == 0) {
        // The value's name has to be spelled exactly as in Save(), or the stored configuration is
        // no longer found.
        defaultTraceConfig_ = ReadText(mdi, QStringLiteral("DefaulTraceConfig"), QString());
        // The name becomes a file name inside the TraceConfig folder: never let it leave it.
        if (!defaultTraceConfig_.isEmpty() && !FctStd::IsSafeFileName(defaultTraceConfig_))
            defaultTraceConfig_.clear();
    }

    // 4, 5. Layer-message list.
    const QString lm = Key("FrmLM");
    for (int i = 0; i < LMColorCount; ++i)
        lmColors_[i] = ReadNumber(lm, Indexed("LMColor", i), kLMDefaultColors[i]);
    lmColumns_ = ReadNumber(lm, QStringLiteral("VisibleCol"), kLMDefaultColumns);

    // 6, 7. Layer-1 report.
    const QString l1 = Key("FrmRL2G5Layer1Report");
    l1Columns_ = ReadNumber(l1, QStringLiteral("VisibleCol"), kL1DefaultColumns);
    l1Colors_[0] = ReadNumber(l1, QStringLiteral("L1ColorServing"), kL1DefaultColors[0]);
    // Starts at 1 because slot 0, the serving cell, is stored under a name of its own; the
    // neighbours use "L1ColorNeighbor_1" to "L1ColorNeighbor_6".
    for (int n = 1; n <= L1NeighborCount; ++n)
        l1Colors_[n] = ReadNumber(l1, Indexed("L1ColorNeighbor", n), kL1DefaultColors[n]);
    l1RxQualSub_ = ReadNumber(l1, QStringLiteral("L1ColorRxQualSub"), kL1DefaultRxQualSub);
    l1RxLevelSub_ = ReadNumber(l1, QStringLiteral("L1ColorRxLevelSub"), kL1DefaultRxLevelSub);
}

void cOptionsMAnager::Save()
{
    {
        const WriteBatch batch; // one save of the store for the whole run of writes
        const QString l1 = Key("FrmRL2G5Layer1Report");
        WriteNumber(l1, QStringLiteral("VisibleCol"), l1Columns_);
        WriteNumber(l1, QStringLiteral("L1ColorServing"), l1Colors_[0]);
        for (int n = 1; n <= L1NeighborCount; ++n)
            WriteNumber(l1, Indexed("L1ColorNeighbor", n), l1Colors_[n]);
        WriteNumber(l1, QStringLiteral("L1ColorRxQualSub"), l1RxQualSub_);
        WriteNumber(l1, QStringLiteral("L1ColorRxLevelSub"), l1RxLevelSub_);

        const QString lm = Key("FrmLM");
        WriteNumber(lm, QStringLiteral("VisibleCol"), lmColumns_);
        for (int i = 0; i < LMColorCount; ++i)
            WriteNumber(lm, Indexed("LMColor", i), lmColors_[i]);

        const QString mdi = Key("MDI");
        for (int i = 0; i < ToolboxCount; ++i)
            WriteNumber(mdi, QLatin1String(kToolboxValues[i]), toolboxes_[i] == 1 ? 1 : 0);
        WriteNumber(mdi, QStringLiteral("DefaultPanel"), defaultPanel_);
        WriteText(mdi, QStringLiteral("DefaulTraceConfig"), defaultTraceConfig_);

        const QString programKey = Key();
        WriteText(programKey, QStringLiteral("UserParamPath"), userParamPath_);
        // Done again here since userParamPath_ may name another folder than the one load() saw;
        // subfolders already there are left as they are.
        CreateUserParamSubfolders();
        WriteText(programKey, QStringLiteral("WorkDir"), defaultTraceFilePath_);
        WriteNumber(programKey, QStringLiteral("TSFormat"), tsInMs_ ? 1 : 0);
        WriteNumber(programKey, QStringLiteral("Autoconnect"), autoconnect_ ? 1 : 0);
    }
    // Emitted outside the block, so the batch has ended before a slot runs and may read the store.
    emit Updated();
}

// Gives an empty string when the folder is there or could be made, otherwise the reason as text
// for a message.
QString cOptionsMAnager::PrepareUserParamFolder(std::int32_t kind) const
{
    QString folder;
    // `folder` is filled even when the call fails, then with the user parameter folder alone,
    // which is the one the message has to name.
    if (BuildUserParamPath(kind, folder) != 0)   // the user parameter folder itself is not made here
        return QStringLiteral("the folder \"%1\" does not exist").arg(folder);
    if (FctStd::ProbePath(folder) == FctStd::PathKind::Folder)
        return {};
    const QString problem = FctStd::MakeFolders(folder);
    if (problem.isEmpty())
        return {};
    return QStringLiteral("cannot create the folder \"%1\": %2").arg(folder, problem);
}

// Returns 0 with the folder in `path`, or -1 when the user parameter folder is no existing folder.
// With "/data/p" as that folder, TraceConfig gives "/data/p/TraceConfig"; whether the subfolder
// exists is not checked, which is left to the caller.
std::int32_t cOptionsMAnager::BuildUserParamPath(std::int32_t kind, QString& path) const
{
    path = userParamPath_;
    if (FctStd::ProbePath(userParamPath_) != FctStd::PathKind::Folder)
        return -1;
    // Also guards the index into kSubfolders: a kind outside the range gives the user parameter
    // folder itself, with the result 0.
    if (kind >= FreqSet && kind <= LMForcing)
        path += QLatin1Char('/') + QLatin1String(kSubfolders[kind]);
    return 0;
}

namespace {

// A switch is "/" and a word of letters and digits ("/AID4"); any other word starting with "/"
// is an absolute path of this system and names the start file.
bool IsSwitch(const QString& word)
{
    if (!word.startsWith(QLatin1Char('/')))
        return false;
    const QString rest = word.mid(1).trimmed();
    // In "/home/a.trc" the second slash and the dot are neither letter nor digit, so it is a path.
    // A single name such as "/data" counts as a switch, and so does "/" alone, since all_of is
    // true for an empty range.
    return std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

} // namespace

// Of several words that are no switches the last one becomes the start file; without one it stays
// empty. Switches other than "/AID4", which is compared with its case, are passed over silently,
// and nothing here turns aid4Supported_ off again.
void cOptionsMAnager::AnalyseCdeLine(const QStringList& words)
{
    startFile_.clear();
    for (const QString& word : words) {
        if (IsSwitch(word)) {
            if (word.trimmed() == QLatin1String("/AID4"))
                aid4Supported_ = true;
        } else {
            startFile_ = word;
        }
    }
}
