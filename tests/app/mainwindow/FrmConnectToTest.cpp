// The "Connected Zelo" dialog over the real connector: rows, the connected mark, aliases
// saved trimmed to the registry, connecting the chosen phone, and plugged phones followed.
#include "MainWindowFixture.h"

#include "FrmConnectTo.h"

#include <QPushButton>
#include <QTreeWidget>

#include <gmock/gmock.h>

using namespace mainwindowtest;

namespace {

class ConnectTo : public MainWindowFixture {
protected:
    static std::vector<std::string> rows(const FrmConnectTo& dialog)
    {
        std::vector<std::string> out;
        for (int i = 0; i < dialog.LvwAlias()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* r = dialog.LvwAlias()->topLevelItem(i);
            out.push_back((r->text(0) + QLatin1Char('|') + r->text(1)).toStdString());
        }
        return out;
    }
};

TEST_F(ConnectTo, ListsAliasesAndRawImeisAndMarksTheConnectedPhone)
{
    plugPhone(1);
    plugPhone(2);
    makeConnector();
    connector->setLabel(imei(2), QStringLiteral("Bench"));
    MDI& mdi = start();
    connectLive(1);
    FrmConnectTo dialog(mdi);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Connected Zelo"));
    EXPECT_THAT(rows(dialog), ::testing::ElementsAre((connector->IMEI(1) + QLatin1Char('|') + imei(1)).toStdString(),
                                                     ("Bench|" + imei(2)).toStdString()));
    QTreeWidgetItem* connected = dialog.row(imei(1));
    EXPECT_TRUE(FrmConnectTo::isConnectedRow(connected));
    EXPECT_TRUE(connected->font(0).bold());
    EXPECT_TRUE(connected->font(1).bold());
    EXPECT_FALSE(connected->icon(0).isNull());
    // The first row (the connected phone) is selected: Connect is disabled; another row enables it.
    EXPECT_FALSE(dialog.CmdConnect()->isEnabled());
    dialog.LvwAlias_DblClick();   // does nothing on the connected phone
    EXPECT_EQ(connector->State(), 1);
    dialog.LvwAlias_ItemClick(dialog.row(imei(2)));
    EXPECT_TRUE(dialog.CmdConnect()->isEnabled());
}

TEST_F(ConnectTo, SaveStoresTrimmedAliasesAndRefreshesCaptionAndMenu)
{
    plugPhone(1);
    plugPhone(2);
    MDI& mdi = start();
    connectLive(1);
    {
        FrmConnectTo dialog(mdi);
        dialog.row(imei(1))->setText(0, QStringLiteral("  Lab  "));
        dialog.row(imei(2))->setText(0, QStringLiteral("Cancelled"));
        dialog.CmdSave_Click();
        dialog.row(imei(2))->setText(0, QStringLiteral("Not saved"));
        dialog.CmdCancel()->click();
    }
    EXPECT_EQ(connector->Label(imei(1)), QStringLiteral("Lab"));
    EXPECT_EQ(connector->Label(imei(2)), QStringLiteral("Cancelled"));
    EXPECT_EQ(mdi.windowTitle(), QStringLiteral("Halvex 4 - Lab"));
    EXPECT_EQ(mdi.IMEI(0)->text(), QStringLiteral("Lab (") + imei(1) + QStringLiteral(")"));
    EXPECT_EQ(stored(imei(1), QStringLiteral("IMEI")), QStringLiteral("Lab"));
}

TEST_F(ConnectTo, ConnectReleasesTheCurrentPhoneConnectsTheChosenOneAndCloses)
{
    plugPhone(1);
    plugPhone(2);
    MDI& mdi = start();
    connectLive(1);
    bool closed = false;
    whenModal<FrmConnectTo>([&](FrmConnectTo& dialog) {
        QObject::connect(&dialog, &QDialog::finished, [&] { closed = true; });
        dialog.LvwAlias()->setCurrentItem(dialog.row(imei(2)));
        dialog.LvwAlias_ItemClick(dialog.row(imei(2)));
        dialogs.answerMessageBox(MsgBoxAnswer::Yes);   // close the current connection
        dialogs.answerMessageBox(MsgBoxAnswer::No);    // no log
        dialog.CmdConnect()->click();
        runFor(100);
    });
    mdi.MnuFileAlias_Click();
    EXPECT_TRUE(closed);
    ASSERT_EQ(connector->State(), 1);
    EXPECT_TRUE(mdi.IMEI(1)->isChecked());
    EXPECT_FALSE(mdi.IMEI(0)->isChecked());
}

TEST_F(ConnectTo, FollowsPhonesPluggedAndUnpluggedWhileOpen)
{
    plugPhone(1);
    MDI& mdi = start();
    FrmConnectTo dialog(mdi);
    ASSERT_EQ(dialog.LvwAlias()->topLevelItemCount(), 1);
    plugPhone(2);
    runFor(10);
    ASSERT_EQ(dialog.LvwAlias()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.LvwAlias()->topLevelItem(1)->text(0), connector->IMEI(2));
    server->unplug(imei(1));
    runFor(10);
    ASSERT_EQ(dialog.LvwAlias()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.LvwAlias()->topLevelItem(0)->text(1), imei(2));
}

TEST_F(ConnectTo, NoPhoneMeansNoRowAndConnectStaysDisabled)
{
    MDI& mdi = start();
    FrmConnectTo dialog(mdi);
    EXPECT_EQ(dialog.LvwAlias()->topLevelItemCount(), 0);
    EXPECT_FALSE(dialog.CmdConnect()->isEnabled());
}

} // namespace
