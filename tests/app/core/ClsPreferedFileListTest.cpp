/*
 * Checks the list of recently used files: its order, its limit of five, its signal and its storage
 * in the registry values File_1 to File_5. The tests add files that exist on disk, because
 * building a list reads those values back and drops missing files. Storage is tested by ending one
 * list's scope, calling Restart and building a new list.
 */
#include "RegistryFixture.h"

#include "AppError.h"
#include "ClsPreferedFileList.h"
#include "MdlRegistry.h"

using namespace MdlRegistry;

class RecentFilesTest : public RegistryFixture {
protected:
    QStringList Entries(const ClsPreferedFileList& list)
    {
        // Item counts from 1 and position 1 is the newest entry.
        QStringList entries;
        for (int i = 1; i <= list.count(); ++i)
            entries.append(list.Item(i));
        return entries;
    }
    QStringList Files(int n)
    {
        QStringList files;
        for (int i = 1; i <= n; ++i)
            files.append(MakeFile(QStringLiteral("t%1.zf2").arg(i)));
        return files;
    }
    QString Stored(int position)
    {
        return RegReadText(HKEY_LOCAL_MACHINE, ProgramKey(), QStringLiteral("File_%1").arg(position),
                           QStringLiteral("<none>"));
    }
};

TEST_F(RecentFilesTest, KeepsTheFiveNewestFirstAndMovesARepeatedFileToTheFront)
{
    const QStringList f = Files(6);
    ClsPreferedFileList list;
    int updated = 0;
    QObject::connect(&list, &ClsPreferedFileList::Updated, [&] { ++updated; });
    for (const QString& file : f)
        list.Add(file);
    EXPECT_EQ(updated, 6);
    EXPECT_EQ(Entries(list), (QStringList{f[5], f[4], f[3], f[2], f[1]}));

    // The list holds f5, f4, f3, f2, f1; f3 moves up, the two entries before it shift down by one,
    // and nothing drops out.
    list.Add(f[3]); // at position 3
    EXPECT_EQ(Entries(list), (QStringList{f[3], f[5], f[4], f[2], f[1]}));

    // Equality is exact: another spelling is another entry.
    list.Add(f[3].toUpper());
    // The new spelling took the front place and pushed the last entry, f1, out.
    EXPECT_EQ(list.count(), 5);
    EXPECT_EQ(list.Item(1), f[3].toUpper());
    EXPECT_EQ(list.Item(2), f[3]);
}

TEST_F(RecentFilesTest, RemoveAlwaysRaisesUpdatedAndClearRaisesNothing)
{
    const QStringList f = Files(2);
    ClsPreferedFileList list;
    list.Add(f[0]);
    list.Add(f[1]);
    int updated = 0;
    // Connected after the two additions, so the count starts at zero for the removals.
    QObject::connect(&list, &ClsPreferedFileList::Updated, [&] { ++updated; });
    list.Remove(QStringLiteral("/not/listed.zf2"));
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(list.count(), 2);
    list.Remove(f[1]);
    EXPECT_EQ(updated, 2);
    EXPECT_EQ(Entries(list), QStringList{f[0]});
    list.CLear();
    EXPECT_EQ(updated, 2);
    EXPECT_EQ(list.count(), 0);
}

TEST_F(RecentFilesTest, AnItemOutsideTheListIsAnIndexError)
{
    ClsPreferedFileList list;
    list.Add(MakeFile(QStringLiteral("a.zf2")));
    // With one entry stored, 1 is the only valid index; these lie just below, just above and in
    // the negative range.
    for (int index : {0, 2, -1}) {
        try {
            list.Item(index);
            ADD_FAILURE() << index;
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), AppError::IndexOutOfRange);
        }
    }
}

TEST_F(RecentFilesTest, LoadingSkipsFilesThatNoLongerExist)
{
    const QStringList f = Files(3);
    // A folder name of 300 characters exceeds the usual limit of 255, so looking it up fails with
    // an error other than "not found".
    const QString unexaminable = QStringLiteral("/") + QString(300, QLatin1Char('n')) + QStringLiteral("/x.zf2");
    // The fourth entry exists but is a folder, and it is dropped like the deleted file.
    const QString entries[] = {f[0], TempPath(QStringLiteral("deleted.zf2")), f[2], MakeFolder(QStringLiteral("dir.zf2")),
                               unexaminable};
    for (int i = 0; i < 5; ++i)
        RegWriteValue(HKEY_LOCAL_MACHINE, ProgramKey(), QStringLiteral("File_%1").arg(i + 1), entries[i], KindText);
    const ClsPreferedFileList list;
    // A path that cannot even be examined (its name is too long) is kept: only a missing file goes.
    EXPECT_EQ(Entries(list), (QStringList{f[0], f[2], unexaminable}));
}

TEST_F(RecentFilesTest, TheListSurvivesARestartWithoutStaleEntries)
{
    const QStringList f = Files(5);
    {
        ClsPreferedFileList list;
        for (const QString& file : f)
            list.Add(file);
    }
    Restart();
    {
        ClsPreferedFileList list;
        EXPECT_EQ(Entries(list), (QStringList{f[4], f[3], f[2], f[1], f[0]}));
        list.Remove(f[2]);
    }
    Restart();
    const ClsPreferedFileList list;
    EXPECT_EQ(Entries(list), (QStringList{f[4], f[3], f[1], f[0]}));
    EXPECT_EQ(Stored(1), f[4]);
    // After the removal f0 moves up to File_4. Had File_5 kept its old value, f0 would come back
    // twice on the next load.
    EXPECT_EQ(Stored(5), QString()); // written empty
}
