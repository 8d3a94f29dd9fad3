// "Event logger" against a simulated phone: notification switched on while the window is
// loaded, the rows the phone's events add on top, and "Clear".
#include "ServicesFixture.h"

#include "FrmEvent.h"
#include "c2G5SP.h"
#include "cAId2G5.h"

#include <QAction>
#include <QTreeWidget>

using namespace servicestest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class EventLogger : public ServicesFixture {
protected:
    linktest::TestPhone& open()
    {
        linktest::TestPhone& phone = connect();
        window = std::make_unique<FrmEvent>(*host);
        window->show();
        runFor(100);
        return phone;
    }
    // The phone reports an event of this group and id (an information frame of type 8,
    // subtype 4: a length, the group, the id).
    void event(linktest::TestPhone& phone, std::uint8_t group, std::uint8_t id)
    {
        const std::uint8_t items[] = {2, group, id};
        phone.engine().inform(2, 8, 4, items);
        runFor(10);
    }
    // Each row as "icon|group|id".
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        auto* list = child<QTreeWidget>(window.get(), "lvwEvent");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list->topLevelItem(i);
            out.push_back(QStringList{row->data(0, FrmEvent::IconKeyRole).toString(), row->text(1), row->text(2)}
                              .join(QLatin1Char('|'))
                              .toStdString());
        }
        return out;
    }

    std::unique_ptr<FrmEvent> window;
};

TEST_F(EventLogger, ListsEventsNewestFirstWhileNotificationIsOn)
{
    linktest::TestPhone& phone = open();
    EXPECT_THAT(phone.takeSent(), ElementsAre("80 04 01 00"));
    EXPECT_EQ(window->windowTitle().toStdString(), "Event logger");

    event(phone, 2, 5);
    event(phone, 7, 1);
    event(phone, 3, 2);
    EXPECT_THAT(rows(), ElementsAre("Info|Group GAN|GARC register", "Info|0x07|0x01", "Info|Group GPRS|0x05"));
    auto* list = child<QTreeWidget>(window.get(), "lvwEvent");
    EXPECT_FALSE(list->topLevelItem(0)->text(0).isEmpty()) << "the time stamp";

    // A procedure the phone runs is reported too.
    connector->ConnectedZelo()->AId2G5()->ServicesAndProcedures()->LAURequest();
    runFor(100);
    EXPECT_EQ(rows().size(), 4u);

    window->findChild<QAction*>(QStringLiteral("Clear"))->trigger();
    EXPECT_THAT(rows(), IsEmpty());
    event(phone, 3, 2);
    EXPECT_THAT(rows(), ElementsAre("Info|Group GAN|GARC register"));

    phone.takeSent();
    window->close();
    runFor(100);
    EXPECT_THAT(phone.takeSent(), ElementsAre("80 04 00 00"));
    window.reset();
    runFor(100);
    EXPECT_THAT(phone.takeSent(), IsEmpty()) << "switched off once";
}

} // namespace
