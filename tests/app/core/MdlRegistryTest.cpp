/*
 * Runs the registry read, write and listing calls against a file-backed store in a temporary
 * folder and checks what they return and what they leave behind. The calls reach the store that
 * UseStore last set, while store() looks into the fixture's own store directly, to see what the
 * calls themselves do not tell. Restart() loads the file anew, so values read after it have been
 * through the disk. Failures come back as negative codes, except a number that does not fit, which
 * throws AppError.
 */
#include "RegistryFixture.h"

#include "AppError.h"
#include "MdlRegistry.h"

#include <RegistryStore.h>

using namespace MdlRegistry;

namespace {

// The root is left out: the registry calls take it as their first argument, and StoreKey() puts it
// in front for direct use of the store.
const QString kKey = QStringLiteral("SOFTWARE\\QUELM\\Halvex4");
const QString kWindowKey = QStringLiteral("SOFTWARE\\QUELM\\Halvex4\\FrmLM");

} // namespace

class MdlRegistryTest : public RegistryFixture {};

TEST_F(MdlRegistryTest, ReadingAMissingKeyOrValueTellsWhichAndSetsValueAsDocumented)
{
    // Neither preset is a result the failing reads could give, so an output left alone can be told
    // from one that was cleared.
    QVariant value = QStringLiteral("untouched");
    int kind = 77;
    EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("WorkDir"), value, kind), -1000);
    EXPECT_EQ(value, QVariant(QStringLiteral("untouched")));
    EXPECT_EQ(kind, 0);

    // Writing another value makes the key exist, so the next read gets as far as the value: -1001
    // instead of -1000, and the value is now cleared rather than kept.
    ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("Other"), 1, KindNumber), 0);
    kind = 77;
    EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("WorkDir"), value, kind), -1001);
    EXPECT_FALSE(value.isValid());
    EXPECT_EQ(kind, 0);

    // The default has to replace the value in both failures, the missing value and the missing
    // key.
    RegReadValueOrDefault(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("WorkDir"), value, kind, QStringLiteral("/def"));
    EXPECT_EQ(value, QVariant(QStringLiteral("/def")));
    RegReadValueOrDefault(HKEY_LOCAL_MACHINE, kKey + QStringLiteral("\\None"), QStringLiteral("x"), value, kind, 5);
    EXPECT_EQ(value, QVariant(5));
}

TEST_F(MdlRegistryTest, EachKindReadsBackAsWritten)
{
    // The explicit length keeps the NUL in the text; without it the string would end after "A".
    const QString binary = QString::fromLatin1("A\0\xff\x80", 4);
    struct {
        const char* name;
        QVariant written;
        int kind;
        QVariant read;
    } cases[] = {
        {"Text", QStringLiteral("C:\\traces\\é \"1\""), KindText, QStringLiteral("C:\\traces\\é \"1\"")},
        {"Empty", QString(), KindText, QString()},
        {"Bytes", binary, KindBinary, binary},
        {"Number", -5, KindNumber, -5},
        {"Colour", 0x00ECEC06, KindNumber, 0x00ECEC06},
    };
    // All values are written before the one restart, so each is read from a file that holds the
    // others too.
    for (const auto& c : cases)
        ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, kKey, QLatin1String(c.name), c.written, c.kind), 0) << c.name;
    Restart(); // through the file
    for (const auto& c : cases) {
        QVariant value;
        int kind = 0;
        ASSERT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, kKey, QLatin1String(c.name), value, kind), 0) << c.name;
        EXPECT_EQ(value, c.read) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    // The size is asked of the store itself, since an empty text read back does not show how many
    // bytes are kept.
    hregistry::Value stored;
    ASSERT_EQ(store().queryValue(StoreKey(kKey), "Empty", stored), hregistry::Status::Ok);
    EXPECT_EQ(stored.dataSize(), 1u); // only the terminating NUL
}

TEST_F(MdlRegistryTest, NumbersAreReadFromTheirTextAndRoundedTiesToEven)
{
    // Text counts up to where its number ends and is 0 without one. Halves go to the even
    // neighbour: 2.5 gives 2, 3.5 gives 4, and "  -7.5x" is read as -7.5 and gives -8. The last
    // two rows are the limits that still fit; 2147483647.4 does so because rounding comes before
    // the range check.
    struct {
        QVariant written;
        int stored;
    } cases[] = {
        {QStringLiteral("12abc"), 12},
        {3525.5, 3526},
        {2.5, 2},
        {3.5, 4},
        {QStringLiteral("  -7.5x"), -8},
        {QStringLiteral("abc"), 0},
        {QString(), 0},
        {QStringLiteral("1e3"), 1000},
        {QStringLiteral(".5"), 0},
        {true, 0}, // a truth value is read from its word
        {2147483647.4, 2147483647},
        {-2147483648.0, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("N"), c.written, KindNumber), 0);
        QVariant value;
        int kind = 0;
        ASSERT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("N"), value, kind), 0);
        EXPECT_EQ(value, QVariant(c.stored)) << c.written.toString().toStdString();
    }
}

TEST_F(MdlRegistryTest, ANumberOutsideThirtyTwoBitsFailsBeforeAnythingIsWritten)
{
    // 2147483647.5 rounds to 2147483648, one above the largest value, and the text is one below
    // the smallest.
    for (const QVariant& big : {QVariant(2147483647.5), QVariant(QStringLiteral("-2147483649")), QVariant(1e300)}) {
        try {
            RegWriteValue(HKEY_LOCAL_MACHINE, kWindowKey, QStringLiteral("Top"), big, KindNumber);
            ADD_FAILURE() << "no overflow for " << big.toString().toStdString();
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), AppError::Overflow);
        }
    }
    // The key would exist if the number were converted only after the key had been created.
    EXPECT_FALSE(store().keyExists(StoreKey(kWindowKey)));
}

TEST_F(MdlRegistryTest, WritingCreatesTheMissingKeys)
{
    // Neither kWindowKey nor its parent kKey exists yet; one write makes both.
    EXPECT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, kWindowKey, QStringLiteral("Top"), 1200, KindNumber), 0);
    EXPECT_TRUE(store().keyExists(StoreKey(kKey)));
    QList<RegValueRow> rows;
    // An existing key without values lists as success with no rows, unlike a missing key, which
    // gives -1000.
    EXPECT_EQ(RegEnumValues(HKEY_LOCAL_MACHINE, kKey, rows), 0);
    EXPECT_TRUE(rows.isEmpty());

    // An unknown kind creates the key and writes nothing.
    EXPECT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, kKey + QStringLiteral("\\K"), QStringLiteral("x"), 1, 2), 0);
    EXPECT_TRUE(store().keyExists(StoreKey(kKey + QStringLiteral("\\K"))));
    hregistry::KeyInfo info;
    store().queryKey(StoreKey(kKey + QStringLiteral("\\K")), info);
    EXPECT_EQ(info.valueCount, 0u);
}

TEST_F(MdlRegistryTest, FailuresBecomeResultCodes)
{
    QVariant value = 1;
    int kind = 0;
    QList<RegValueRow> rows{{QStringLiteral("kept"), QString(), 1}};
    // A key path the store refuses cannot be opened or created.
    const QString badKey = QStringLiteral("SOFTWARE\\\\QUELM");
    // The path has two backslashes in a row, so one of its parts is empty. A read reports that the
    // key cannot be opened, a write that it cannot be created.
    EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, badKey, QStringLiteral("x"), value, kind), -1000);
    EXPECT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, badKey, QStringLiteral("x"), 1, KindNumber), -1003);
    EXPECT_EQ(RegEnumValues(HKEY_LOCAL_MACHINE, badKey, rows), -1000);
    EXPECT_EQ(rows.size(), 1);

    // Without a store nothing can be opened.
    UseStore(nullptr);
    EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("x"), value, kind), -1000);
    EXPECT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("x"), 1, KindNumber), -1003);
    EXPECT_EQ(value, QVariant(1));
}

TEST_F(MdlRegistryTest, AValueTheFileCannotKeepIsNotWritten)
{
    // Nothing can be created below a regular file, whatever rights the user running the tests has.
    const QString blocker = MakeFile(QStringLiteral("blocker"));
    hregistry::FileStore unwritable((blocker + QStringLiteral("/registry.reg")).toStdString());
    UseStore(&unwritable);
    // With automatic saving on, creating the key already fails, so the value is never reached.
    EXPECT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("x"), 1, KindNumber), -1003);
    // With saving off the key comes to exist in memory only. The next write then gets past the key
    // and fails at the value, which is the only way here to see -1004.
    unwritable.setAutoSave(false);
    unwritable.createKey(StoreKey(kKey));
    unwritable.setAutoSave(true);
    EXPECT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("x"), 1, KindNumber), -1004);
}

TEST_F(MdlRegistryTest, ReadingATypeTheProgramDoesNotUseLeavesTheValueAlone)
{
    ASSERT_EQ(store().createKey(StoreKey(kKey)), hregistry::Status::Ok);
    // This type is put in through the store because the tests' three kinds, 1, 3 and 4, do not
    // include it.
    ASSERT_EQ(store().setValue(StoreKey(kKey), "Path", hregistry::Value::expandSz("%HOME%")), hregistry::Status::Ok);
    QVariant value = QStringLiteral("mine");
    int kind = 0;
    EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("Path"), value, kind), 0);
    EXPECT_EQ(value, QVariant(QStringLiteral("mine")));
    EXPECT_EQ(kind, 2);
    // The read counts as a success, so the default is not used although no value was delivered.
    RegReadValueOrDefault(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("Path"), value, kind, QStringLiteral("def"));
    EXPECT_EQ(value, QVariant(QStringLiteral("mine")));
}

TEST_F(MdlRegistryTest, EnumeratingGivesNameDataAndTypeInOrder)
{
    const QString imeiKey = kKey + QStringLiteral("\\IMEI");
    QList<RegValueRow> rows{{QStringLiteral("stale"), QString(), 1}};
    EXPECT_EQ(RegEnumValues(HKEY_LOCAL_MACHINE, imeiKey, rows), -1000);
    EXPECT_EQ(rows.size(), 1); // untouched

    ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, imeiKey, QStringLiteral("356938035643809"), QStringLiteral("Phone A"), KindText), 0);
    ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, imeiKey, QStringLiteral("n"), 7, KindNumber), 0);
    ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, imeiKey, QStringLiteral("b"), QStringLiteral("xyz"), KindBinary), 0);
    ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, imeiKey, QStringLiteral("e"), QString(), KindText), 0);
    EXPECT_EQ(RegEnumValues(HKEY_LOCAL_MACHINE, imeiKey, rows), 0);
    // Rows come in the order of writing; sorted by name, "b" would precede "n". Only text brings
    // its data, while the other types give NUL characters, one more than their size in bytes.
    const QList<RegValueRow> expected{
        {QStringLiteral("356938035643809"), QStringLiteral("Phone A"), 1},
        {QStringLiteral("n"), QString(5, QChar(0)), 4},  // size 4 + 1
        {QStringLiteral("b"), QString(4, QChar(0)), 3},  // size 3 + 1
        {QStringLiteral("e"), QString(), 1},
    };
    EXPECT_EQ(rows, expected);

    // A name longer than the listing's buffer ends it with -1005, keeping the rows before.
    ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, imeiKey, QString(2048, QLatin1Char('9')), QStringLiteral("x"), KindText), 0);
    // This value is stored behind the long name, so its absence shows that the listing stops there
    // and does not skip ahead.
    ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, imeiKey, QStringLiteral("after"), QStringLiteral("x"), KindText), 0);
    EXPECT_EQ(RegEnumValues(HKEY_LOCAL_MACHINE, imeiKey, rows), -1005);
    EXPECT_EQ(rows, expected);
}

TEST_F(MdlRegistryTest, TheProgramKeyIsNamedAfterTheExecutable)
{
    // core_tests is the name of the test executable; renaming that target changes the key and
    // fails this test.
    EXPECT_EQ(ProgramKey(), QStringLiteral("SOFTWARE\\QUELM\\core_tests"));
    EXPECT_FALSE(ProgramFolder().isEmpty());
    EXPECT_TRUE(QDir(ProgramFolder()).exists(QStringLiteral("core_tests")));
}

TEST_F(MdlRegistryTest, ABatchOfWritesSavesTheFileOnce)
{
    const std::string file = TempPath(QStringLiteral("registry.reg")).toStdString();
    {
        // The batch needs a name: an unnamed object would end with its own statement, before the
        // first write.
        const WriteBatch batch;
        for (int i = 0; i < 10; ++i)
            RegWriteValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("v%1").arg(i), i, KindNumber);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    }
    // The file was still missing inside the block, so finding v9 in it now shows that the end of
    // the batch saved it.
    Restart();
    QVariant value;
    int kind = 0;
    EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("v9"), value, kind), 0);
    EXPECT_EQ(value, QVariant(9));
}

TEST_F(MdlRegistryTest, TheProgramStartsOnDefaultsWhenItsStoreIsUnreadable)
{
    // A null result means the variable was not set, which differs from set but empty; the end of
    // the test restores either state.
    const QByteArray saved = qgetenv("HALVEX4_REGISTRY");
    const QString path = TempPath(QStringLiteral("own/registry.reg"));
    qputenv("HALVEX4_REGISTRY", path.toUtf8());

    EXPECT_TRUE(OpenProgramStore().isEmpty()); // no file yet: nothing to tell
    ASSERT_EQ(RegWriteValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("x"), 1, KindNumber), 0);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(OpenProgramStore().isEmpty());
    EXPECT_EQ(RegReadNumber(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("x"), 0), 1);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text breaks off inside the type word of "x", so the file cannot be loaded.
    file.write("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"x\"=dwo");
    file.close();
    // The damaged file is moved to a name with ".bad-" and the message tells where. The program
    // goes on with an empty store, so "x" gives the default 0 again.
    const QString message = OpenProgramStore();
    EXPECT_TRUE(message.contains(path + QStringLiteral(".bad-"))) << message.toStdString();
    EXPECT_EQ(RegReadNumber(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("x"), 0), 0);
    EXPECT_FALSE(QFile::exists(path));

    if (saved.isNull())
        qunsetenv("HALVEX4_REGISTRY");
    else
        qputenv("HALVEX4_REGISTRY", saved);
}
