/*
 * Checks how the options object takes its settings from the registry and the command line, and
 * what Save() writes back. Tests put values into the store first and construct the object
 * afterwards, because construction is when the stored settings are read. Defaults stand in for
 * values that are missing or unusable. Restart() between Save() and a new object makes the
 * settings pass through the file.
 */
#include "RegistryFixture.h"

#include "AppError.h"
#include "MdlRegistry.h"
#include "cOptionsMAnager.h"

#include <RegistryStore.h>

#include <QDir>
#include <QFileInfo>

#include <functional>

using namespace MdlRegistry;

namespace {

// The program key depends on the executable's name, so it is asked for and not spelled out.
// Without a subkey the result is the program key itself.
QString Key(const char* subkey = nullptr)
{
    return subkey ? ProgramKey() + QLatin1Char('\\') + QLatin1String(subkey) : ProgramKey();
}

// An ASSERT leaves only the function it stands in, and that function must return void. A failed
// write is therefore recorded, but the calling test goes on.
void WriteNumber(const QString& key, const char* name, int number)
{
    ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, key, QLatin1String(name), number, KindNumber), 0);
}

void WriteText(const QString& key, const char* name, const QString& text)
{
    ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, key, QLatin1String(name), text, KindText), 0);
}

// Names come in the store's own order, which the test of Save() compares. Any status but Ok ends
// the loop, so an error looks like the end of the list.
std::vector<std::string> ValueNames(const hregistry::Store& store, const std::string& key)
{
    std::vector<std::string> names;
    std::string name;
    hregistry::Value value;
    for (std::size_t i = 0; store.enumValue(key, i, name, value) == hregistry::Status::Ok; ++i)
        names.push_back(name);
    return names;
}

std::vector<std::string> SubkeyNames(const hregistry::Store& store, const std::string& key)
{
    std::vector<std::string> names;
    std::string name;
    for (std::size_t i = 0; store.enumSubkey(key, i, name) == hregistry::Status::Ok; ++i)
        names.push_back(name);
    return names;
}

} // namespace

class OptionsTest : public RegistryFixture {};

TEST_F(OptionsTest, AnEmptyStoreGivesTheBuiltInDefaults)
{
    const cOptionsMAnager options;
    EXPECT_EQ(options.DefaultTraceFilePath(), UserTraceFolder());
    EXPECT_EQ(options.UserParamPath(), UserParamFolder());
    EXPECT_FALSE(options.TSinMS());
    EXPECT_FALSE(options.Autoconnect());
    EXPECT_TRUE(options.AudioEnabled());
    EXPECT_FALSE(options.AID4Supported());
    EXPECT_TRUE(options.StartFile().isEmpty());
    EXPECT_TRUE(options.ToolBoxVisible(0));
    EXPECT_FALSE(options.ToolBoxVisible(1));
    EXPECT_FALSE(options.ToolBoxVisible(2));
    EXPECT_EQ(options.DefaultToolboxPanel(), 0);
    EXPECT_TRUE(options.DefaultTraceConfig().isEmpty());

    // With nothing stored, the current colour and the built-in default must agree, so one table
    // serves for both.
    const std::int32_t lm[] = {0x00FF0000, 0, 0x00800080, 0x0000C800, 0, 0x00B4B400, 0x00004A73, 0, 0, 0};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(options.LMColor(i), lm[i]) << i;
        EXPECT_EQ(options.DefaultLMColor(i), lm[i]) << i;
    }
    // The loops run over the full range of column indexes, 0 to 31; 32 is refused. Columns 0 to 4
    // and 0 to 17 start visible.
    for (int c = 0; c < 32; ++c) {
        EXPECT_EQ(options.LMColVisible(c), c < 5) << c;
        EXPECT_EQ(options.L1ColVisible(c), c < 18) << c; // every column but "QBO"
    }
    // Entry 0 is the serving colour, the same value that L1ServingColor() gives below; entries 1
    // to 6 belong to the neighbours.
    const std::int32_t l1[] = {0x000000FF, 0x00FF0000, 0, 0x00FF80FF, 0x00C0FF00, 0x00C00000, 0x00ECEC06};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(options.L1NeighborColor(i), l1[i]) << i;
        EXPECT_EQ(options.DefaultL1NeighborColor(i), l1[i]) << i;
    }
    EXPECT_EQ(options.L1ServingColor(), 0x000000FF);
    EXPECT_EQ(options.DefaultL1ServingColor(), 0x000000FF);
    EXPECT_EQ(options.L1RxLevelSubColor(), 0x0000FF00);
    EXPECT_EQ(options.DefaultL1RxLevelSubColor(), 0x0000FF00);
    EXPECT_EQ(options.L1RxQualSubColor(), 0x00FF0000);
    EXPECT_EQ(options.DefaultL1RxQualSubColor(), 0x00FF0000);
    // Reading writes nothing.
    EXPECT_FALSE(store().keyExists("HKEY_LOCAL_MACHINE"));
}

TEST_F(OptionsTest, FlagsAreTrueOnlyWhenStoredAsExactlyOne)
{
    // 2 and -1 are not zero and still count as false. Toolbox 0 is visible by default, so its
    // false for these numbers also shows that an odd number does not bring the default back.
    struct {
        int stored;
        bool flag;
    } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
    for (const auto& c : cases) {
        WriteNumber(Key(), "TSFormat", c.stored);
        WriteNumber(Key(), "Autoconnect", c.stored);
        WriteNumber(Key("MDI"), "TraceToolboxDisplayed", c.stored);
        WriteNumber(Key("MDI"), "ScanningToolboxDisplayed", c.stored);
        // A new object is needed in each round to pick up the numbers just written.
        const cOptionsMAnager options;
        EXPECT_EQ(options.TSinMS(), c.flag) << c.stored;
        EXPECT_EQ(options.Autoconnect(), c.flag) << c.stored;
        EXPECT_EQ(options.ToolBoxVisible(0), c.flag) << c.stored;
        EXPECT_EQ(options.ToolBoxVisible(2), c.flag) << c.stored;
    }
}

// The data folder and its subfolders hold the user's traces and exports: they are made for the
// user alone (they were 0755, and the exports in them readable by every user).
TEST_F(OptionsTest, WithoutStoredFoldersTheUsersOwnDataFoldersAreUsedAndMade)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // This must come before the object is constructed, or the folders would be made in the data
    // folder of whoever runs the tests.
    qputenv("XDG_DATA_HOME", TempPath(QStringLiteral("home-data")).toUtf8());
    const cOptionsMAnager options;
    const QString data = TempPath(QStringLiteral("home-data/Halvex4"));
    EXPECT_EQ(options.UserParamPath(), data);
    EXPECT_EQ(options.DefaultTraceFilePath(), data + QStringLiteral("/Traces"));
    // Qt reports the owner's rights and the current user's rights separately, so a folder of one's
    // own shows both sets. No group or other bits may appear, which makes this mode 0700.
    EXPECT_EQ(QFileInfo(data).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                                 | QFile::WriteUser | QFile::ExeUser);
    // "Traces" is made only here, in the user's own data folder; the tests of a stored parameter
    // folder look for the other three.
    for (const char* folder : {"Traces", "FreqSet", "TraceConfig", "LMForcing"}) {
        EXPECT_TRUE(QDir(data).exists(QLatin1String(folder))) << folder;
        EXPECT_EQ(QFileInfo(QDir(data).filePath(QLatin1String(folder))).permissions(), QFileInfo(data).permissions()) << folder;
    }
    qputenv("XDG_DATA_HOME", saved);
}

TEST_F(OptionsTest, StoredValuesOfTheWrongTypeOrRangeGiveTheDefault)
{
    // A number stored as text is not converted: "255" is ignored and the default colour stays.
    WriteText(Key("FrmLM"), "LMColor_0", QStringLiteral("255"));
    WriteNumber(Key(), "WorkDir", 12);
    // The type is right here but the panel number is out of range; 3 is one that is accepted.
    WriteNumber(Key("MDI"), "DefaultPanel", 7);
    const cOptionsMAnager options;
    EXPECT_EQ(options.LMColor(0), 0x00FF0000);
    EXPECT_EQ(options.DefaultTraceFilePath(), UserTraceFolder());
    EXPECT_EQ(options.DefaultToolboxPanel(), 0);
}

TEST_F(OptionsTest, TheSaveFolderFallsBackToTheUsersTraceFolderOnlyWhenEmptyOrUnexaminable)
{
    const QString existing = MakeFolder(QStringLiteral("traces"));
    const QString missing = TempPath(QStringLiteral("not/there"));
    // A folder that does not exist is kept as it is stored. The fallback is for an empty text and
    // for a path the system cannot even look up, here a single name of 5000 letters where Linux
    // allows 255.
    struct {
        QString stored;
        QString expected;
    } cases[] = {
        {existing, existing},
        {missing, missing},
        {QString(), UserTraceFolder()},
        {QStringLiteral("/") + QString(5000, QLatin1Char('a')), UserTraceFolder()}, // too long to examine
    };
    for (const auto& c : cases) {
        WriteText(Key(), "WorkDir", c.stored);
        EXPECT_EQ(cOptionsMAnager().DefaultTraceFilePath(), c.expected) << c.stored.left(40).toStdString();
    }
    // Keeping the missing folder as the setting does not create it.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(OptionsTest, AnExistingUserParameterFolderGetsItsSubfoldersAndTheDefaultConfiguration)
{
    const QString folder = MakeFolder(QStringLiteral("params"));
    MakeFolder(QStringLiteral("params/TraceConfig")); // an existing one is kept
    WriteText(Key(), "UserParamPath", folder);
    WriteText(Key("MDI"), "DefaulTraceConfig", QStringLiteral("Day.1"));
    const cOptionsMAnager options;
    // Constructing the object is enough to make the missing subfolders; Save() has not been
    // called.
    for (const char* sub : {"FreqSet", "TraceConfig", "LMForcing"})
        EXPECT_TRUE(QFileInfo(folder + QLatin1Char('/') + QLatin1String(sub)).isDir()) << sub;
    // The name is kept although no such configuration was saved in the folder, and a dot inside it
    // is allowed.
    EXPECT_EQ(options.DefaultTraceConfig(), QStringLiteral("Day.1"));

    // Kinds 0 to 2 each choose a subfolder. Another number, such as 7, gives the parameter folder
    // itself and still returns 0.
    struct {
        std::int32_t kind;
        QString path;
    } cases[] = {
        {0, folder + QStringLiteral("/FreqSet")},
        {1, folder + QStringLiteral("/TraceConfig")},
        {2, folder + QStringLiteral("/LMForcing")},
        {7, folder},
    };
    for (const auto& c : cases) {
        QString path;
        EXPECT_EQ(options.BuildUserParamPath(c.kind, path), 0);
        EXPECT_EQ(path, c.path);
    }
}

TEST_F(OptionsTest, AMissingUserParameterFolderCreatesNothingAndSkipsTheDefaultConfiguration)
{
    // TempPath() only builds the path, whereas MakeFolder() would create it.
    const QString missing = TempPath(QStringLiteral("params"));
    WriteText(Key(), "UserParamPath", missing);
    WriteText(Key("MDI"), "DefaulTraceConfig", QStringLiteral("Day"));
    const cOptionsMAnager options;
    EXPECT_FALSE(QFileInfo::exists(missing));
    // "Day" is an acceptable name; it is dropped only because the parameter folder is missing.
    EXPECT_TRUE(options.DefaultTraceConfig().isEmpty());
    QString path;
    // The path is filled in although the call fails, but it is the bare folder, without
    // "/TraceConfig".
    EXPECT_EQ(options.BuildUserParamPath(1, path), -1);
    EXPECT_EQ(path, missing);
}

TEST_F(OptionsTest, AStoredConfigurationNameThatWouldLeaveItsFolderIsDropped)
{
    // The folder has to exist, or every name would be dropped for that reason and the loop would
    // prove nothing.
    WriteText(Key(), "UserParamPath", MakeFolder(QStringLiteral("params")));
    // Separators of both styles, a drive colon, a line break and the parent folder are each enough
    // to have a name dropped.
    for (const char* name : {"../../etc/passwd", "sub/x", "a\\b", "C:x", "a\nb", ".."}) {
        WriteText(Key("MDI"), "DefaulTraceConfig", QString::fromUtf8(name));
        EXPECT_TRUE(cOptionsMAnager().DefaultTraceConfig().isEmpty()) << name;
    }
}

TEST_F(OptionsTest, SaveWritesEveryValueInOrderAndRaisesUpdatedOnce)
{
    const QString folder = MakeFolder(QStringLiteral("params"));
    cOptionsMAnager options;
    int updated = 0;
    QObject::connect(&options, &cOptionsMAnager::Updated, [&] { ++updated; });
    options.setUserParamPath(folder);
    options.Save();
    EXPECT_EQ(updated, 1);
    for (const char* sub : {"FreqSet", "TraceConfig", "LMForcing"})
        EXPECT_TRUE(QFileInfo(folder + QLatin1Char('/') + QLatin1String(sub)).isDir()) << sub;

    Restart(); // what the file holds, in the order it was written
    const std::string program = StoreKey(ProgramKey());
    // The lists are compared with their order, so moving a write inside Save() fails this test
    // even when the values stay the same.
    EXPECT_EQ(SubkeyNames(store(), program), (std::vector<std::string>{"FrmRL2G5Layer1Report", "FrmLM", "MDI"}));
    // Neighbour names begin at 1 because index 0 is stored as L1ColorServing; the LMColor names
    // below begin at 0.
    EXPECT_EQ(ValueNames(store(), program + "\\FrmRL2G5Layer1Report"),
              (std::vector<std::string>{"VisibleCol", "L1ColorServing", "L1ColorNeighbor_1", "L1ColorNeighbor_2",
                                        "L1ColorNeighbor_3", "L1ColorNeighbor_4", "L1ColorNeighbor_5",
                                        "L1ColorNeighbor_6", "L1ColorRxQualSub", "L1ColorRxLevelSub"}));
    EXPECT_EQ(ValueNames(store(), program + "\\FrmLM"),
              (std::vector<std::string>{"VisibleCol", "LMColor_0", "LMColor_1", "LMColor_2", "LMColor_3", "LMColor_4",
                                        "LMColor_5", "LMColor_6", "LMColor_7", "LMColor_8", "LMColor_9"}));
    // DefaulTraceConfig is spelled as it is stored and read. Another spelling would leave settings
    // already stored unfound.
    EXPECT_EQ(ValueNames(store(), program + "\\MDI"),
              (std::vector<std::string>{"TraceToolboxDisplayed", "ForcingToolboxDisplayed",
                                        "ScanningToolboxDisplayed", "DefaultPanel", "DefaulTraceConfig"}));
    // The sound switch, the start file and the AID4 switch appear in none of the lists, so they
    // are not carried over to the next start.
    EXPECT_EQ(ValueNames(store(), program),
              (std::vector<std::string>{"UserParamPath", "WorkDir", "TSFormat", "Autoconnect"}));
    hregistry::Value config;
    ASSERT_EQ(store().queryValue(program + "\\MDI", "DefaulTraceConfig", config), hregistry::Status::Ok);
    EXPECT_EQ(config, hregistry::Value::sz("")); // written also when empty
}

TEST_F(OptionsTest, SavedSettingsComeBackAfterARestart)
{
    // The parameter folder must really exist, or the configuration name "Night" would be dropped
    // when it is read again.
    const QString folder = MakeFolder(QStringLiteral("params"));
    const QString traces = MakeFolder(QStringLiteral("traces"));
    {
        cOptionsMAnager options;
        options.setUserParamPath(folder);
        options.setDefaultTraceFilePath(traces);
        options.setTSinMS(true);
        options.setAutoconnect(true);
        // The values differ from the defaults, so one that is not saved shows up: toolbox 0 starts
        // visible and is hidden, toolbox 2 the other way round.
        options.setToolBoxVisible(0, false);
        options.setToolBoxVisible(2, true);
        options.setDefaultToolboxPanel(3);
        options.setDefaultTraceConfig(QStringLiteral("Night"));
        // Each index gets its own colour, 0x010101 for 0 up to 0x0A0A0A for 9, so that two swapped
        // entries would be noticed.
        for (int i = 0; i < 10; ++i)
            options.setLMColor(i, 0x010101 * (i + 1));
        for (int i = 0; i < 7; ++i)
            options.setL1NeighborColor(i, 0x020202 * (i + 1));
        options.setL1RxQualSubColor(0x00123456);
        options.setL1RxLevelSubColor(0x00654321);
        options.setLMColVisible(1, false);
        options.setL1ColVisible(18, true);
        options.setL1ColVisible(0, false);
        options.Save();
    }
    Restart();
    const cOptionsMAnager options;
    EXPECT_EQ(options.UserParamPath(), folder);
    EXPECT_EQ(options.DefaultTraceFilePath(), traces);
    EXPECT_TRUE(options.TSinMS());
    EXPECT_TRUE(options.Autoconnect());
    EXPECT_FALSE(options.ToolBoxVisible(0));
    // Toolbox 1 was never set and keeps its default between two that changed; column 0 below does
    // the same beside column 1.
    EXPECT_FALSE(options.ToolBoxVisible(1));
    EXPECT_TRUE(options.ToolBoxVisible(2));
    EXPECT_EQ(options.DefaultToolboxPanel(), 3);
    EXPECT_EQ(options.DefaultTraceConfig(), QStringLiteral("Night"));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(options.LMColor(i), 0x010101 * (i + 1));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(options.L1NeighborColor(i), 0x020202 * (i + 1));
    EXPECT_EQ(options.L1RxQualSubColor(), 0x00123456);
    EXPECT_EQ(options.L1RxLevelSubColor(), 0x00654321);
    EXPECT_FALSE(options.LMColVisible(1));
    EXPECT_TRUE(options.LMColVisible(0));
    EXPECT_TRUE(options.L1ColVisible(18));
    EXPECT_FALSE(options.L1ColVisible(0));
}

TEST_F(OptionsTest, IndexedMembersShareTheServingColourAndRefuseOtherIndexes)
{
    cOptionsMAnager options;
    // Index 0 and the serving colour are one value, so a change through either is seen through the
    // other.
    options.setL1NeighborColor(0, 0x00112233);
    EXPECT_EQ(options.L1ServingColor(), 0x00112233);
    options.setL1ServingColor(0x00445566);
    EXPECT_EQ(options.L1NeighborColor(0), 0x00445566);

    // The indexes lie just outside their ranges, -1 or the count itself: 10 and 7 colours, 3
    // toolboxes, 32 columns. Getters and setters both have to refuse them.
    const std::function<void()> calls[] = {
        [&] { options.LMColor(10); },
        [&] { options.setLMColor(-1, 0); },
        [&] { options.DefaultLMColor(10); },
        [&] { options.L1NeighborColor(7); },
        [&] { options.DefaultL1NeighborColor(-1); },
        [&] { options.ToolBoxVisible(3); },
        [&] { options.setToolBoxVisible(-1, true); },
        [&] { options.LMColVisible(32); },
        [&] { options.setL1ColVisible(-1, true); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no index error";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), AppError::IndexOutOfRange);
        }
    }
}

TEST_F(OptionsTest, EverySettingOfTheSoundRaisesAudioModeChange)
{
    cOptionsMAnager options;
    int changes = 0;
    QObject::connect(&options, &cOptionsMAnager::AudioModeChange, [&] { ++changes; });
    // The sound is on from the start, so the first two calls change nothing and are still
    // announced.
    options.setAudioEnabled(true);
    options.setAudioEnabled(true);
    options.setAudioEnabled(false);
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(options.AudioEnabled());
}

TEST_F(OptionsTest, TheCommandLineGivesTheStartFileAndTheApplicationFourSwitch)
{
    // A leading slash does not settle what a word is: "/t.zf2" is a start file, while "/MAINT" and
    // "/" are passed over. The switch depends on case but tolerates a trailing space. The last
    // start file wins, and quotes stay part of its name.
    struct {
        QStringList words;
        QString startFile;
        bool aid4;
    } cases[] = {
        {{QStringLiteral("t.zf2"), QStringLiteral("/AID4")}, QStringLiteral("t.zf2"), true},
        {{QStringLiteral("/AID4"), QStringLiteral("t.zf2")}, QStringLiteral("t.zf2"), true},
        {{QStringLiteral("a.zf2"), QStringLiteral("b.qm2")}, QStringLiteral("b.qm2"), false},
        {{QStringLiteral("/MAINT")}, QString(), false},
        {{}, QString(), false},
        {{QStringLiteral("/aid4")}, QString(), false},
        {{QStringLiteral("/AID4 ")}, QString(), true},
        {{QStringLiteral("\"quoted.zf2\"")}, QStringLiteral("\"quoted.zf2\""), false},
        {{QStringLiteral("/home/u/my traces/day one.zf2")}, QStringLiteral("/home/u/my traces/day one.zf2"), false},
        {{QStringLiteral("/AID4"), QStringLiteral("/t.zf2")}, QStringLiteral("/t.zf2"), true}, // an absolute path
        {{QStringLiteral("/")}, QString(), false},
        {{QStringLiteral("a.zf2"), QString()}, QString(), false}, // an empty word is a start file too
    };
    for (const auto& c : cases) {
        // The words do not include the program's name; the first one is already examined.
        const cOptionsMAnager options(c.words);
        EXPECT_EQ(options.StartFile(), c.startFile) << c.words.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(options.AID4Supported(), c.aid4) << c.words.join(QLatin1Char('|')).toStdString();
    }
    // The switch is never cleared again.
    cOptionsMAnager options({QStringLiteral("/AID4")});
    // A second analysis on the same object replaces the start file but leaves the switch on,
    // although "/AID4" is not among the new words.
    options.AnalyseCdeLine({QStringLiteral("x.zf2")});
    EXPECT_TRUE(options.AID4Supported());
    EXPECT_EQ(options.StartFile(), QStringLiteral("x.zf2"));
}
