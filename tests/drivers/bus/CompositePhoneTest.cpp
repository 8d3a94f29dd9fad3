// One composite phone end to end: the bus driver splits it into functions, the PnP manager binds
// the modem, device-management and OBEX drivers to the children, and programs use the COM ports;
// an unplug fails the open handles and the ports' names go with the last close.
#include "BusFixture.h"
#include "KernelTest.h"

#include "hkernel/ComPorts.h"
#include "hkernel/Kernel.h"
#include "hkernel/UserClient.h"
#include "serial/ModemDriver.h"
#include "usbsim/UsbHub.h"
#include "wmc/DeviceManagement.h"
#include "wmc/ModemProtocols.h"
#include "wmc/ObexProtocol.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <map>
#include <string>

namespace bustest {
namespace {

using hkernel::UserFile;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

usbsim::PhoneOptions compositePhone()
{
    usbsim::PhoneOptions o;
    o.functions = {usbsim::FunctionOptions{usbsim::Personality::WmcModem}, usbsim::FunctionOptions{usbsim::Personality::DeviceManagement},
                   usbsim::FunctionOptions{usbsim::Personality::Obex}, usbsim::FunctionOptions{usbsim::Personality::TerminalAdapter}};
    return o;
}

class CompositePhoneTest : public BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        VexaMODEM_SetFunctionMatchList(VexaMODEM_ModemMatchList);
        modem_ = loadClass(*VexaMODEM_Descriptor(), "sulvarmdm");
        dm_ = loadClass(*VexaMODEM_DeviceManagementDescriptor(), "sulvarmgmt");
        obex_ = loadClass(*VexaMODEM_ObexDescriptor(), "sulvarobex");
        pnp_->bind({"USB\\Class_02&SubClass_02", modem_});
        pnp_->bind({"USB\\Class_02&SubClass_09", dm_});
        pnp_->bind({"USB\\Class_02&SubClass_0B", obex_});
    }
    void TearDown() override
    {
        BusTest::TearDown();
        VexaMODEM_SetFunctionMatchList(nullptr);
    }
    // The COM name of each bound child, by its driver.
    std::map<PDRIVER_OBJECT, std::string> comPorts(PDEVICE_OBJECT pdo)
    {
        std::map<PDRIVER_OBJECT, std::string> out;
        for (const auto& k : children(pdo))
            if (k.driver && k.comNumber)
                out[k.driver] = "COM" + std::to_string(k.comNumber);
        return out;
    }
    PDRIVER_OBJECT modem_ = nullptr, dm_ = nullptr, obex_ = nullptr;
};

TEST_F(CompositePhoneTest, ThePhonesFunctionsBecomeComPortsThatProgramsUse)
{
    PDEVICE_OBJECT pdo = plugPhone(compositePhone());
    ASSERT_EQ(start(pdo), STATUS_SUCCESS);
    usbsim::SimPhone& phone = *simPhones_.back();
    const auto ports = comPorts(pdo);
    ASSERT_EQ(ports.size(), 3u) << "modem, device management and OBEX";
    EXPECT_EQ(hkernel::serialCommValues().size(), 3u);

    UserFile modem, dm;
    ASSERT_EQ(UserFile::open("\\DosDevices\\" + ports.at(modem_), modem), STATUS_SUCCESS);
    EXPECT_EQ(modem.write(bytesOf("AT\r")).status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(modem.read(9).data), "AT\r\r\nOK\r\n");

    ASSERT_EQ(UserFile::open("\\DosDevices\\" + ports.at(dm_), dm), STATUS_SUCCESS);
    EXPECT_EQ(dm.write(bytesOf("AT\r")).information, 3u);
    auto reply = dm.startRead(9);
    hkernel::advanceMs(VEXA_DM_POLL_INTERVAL_MS);
    ASSERT_TRUE(reply->done());
    EXPECT_EQ(textOf(reply->wait().data), "AT\r\r\nOK\r\n") << "through encapsulated command and response";

    // Unplugged with both ports open: the handles fail, the names stay until the last close.
    phone.unplug();
    pnp_->surpriseRemoveDevice(pdo);
    hkernel::settle();
    EXPECT_EQ(modem.deviceControl(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).status, STATUS_DELETE_PENDING);
    EXPECT_EQ(dm.deviceControl(IOCTL_SERIAL_GET_BAUD_RATE, {}, 4).status, STATUS_DELETE_PENDING);
    modem.close();
    dm.close();
    // With the last handle gone the PnP manager removes the devices.
    ASSERT_EQ(pnp_->removeDevice(pdo), STATUS_SUCCESS);
    std::erase(started_, pdo);
    hkernel::settle();
    for (const auto& [device, name] : hkernel::serialCommValues())
        ADD_FAILURE() << device << " " << name << " is still registered";
}

// Programs on the modem and OBEX ports write and read on threads of their own while the phone is
// unplugged under them, a bounded number of times: every request ends, nothing stays pending at
// the hub or in the bus's child-request queue, and no name is left.
TEST_F(CompositePhoneTest, PlugAndUnplugWhileProgramsUseThePorts)
{
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        PDEVICE_OBJECT pdo = plugPhone(compositePhone());
        ASSERT_EQ(start(pdo), STATUS_SUCCESS);
        usbsim::SimPhone& phone = *simPhones_.back();
        const auto ports = comPorts(pdo);
        ASSERT_EQ(ports.size(), 3u);

        std::mutex m;
        std::condition_variable cv;
        int exchanged = 0;
        auto program = [&](const std::string& port, const std::string& command, std::size_t answer) {
            UserFile f;
            if (UserFile::open("\\DosDevices\\" + port, f) != STATUS_SUCCESS) {
                ADD_FAILURE() << port << " did not open";
                return;
            }
            bool counted = false;
            for (;;) {
                if (!NT_SUCCESS(f.write(bytesOf(command)).status))
                    break;
                const auto got = f.read(ULONG(answer));
                if (!NT_SUCCESS(got.status))
                    break;
                if (!counted) {
                    counted = true;
                    std::lock_guard<std::mutex> lock(m);
                    ++exchanged;
                    cv.notify_all();
                }
            }
            f.close();
        };
        std::thread modem(program, ports.at(modem_), "AT\r", 9);
        std::thread obex(program, ports.at(obex_), "ping", 4);
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return exchanged == 2; });
        }
        phone.unplug();
        pnp_->surpriseRemoveDevice(pdo);
        modem.join();
        obex.join();
        EXPECT_EQ(bus(pdo)->RequestQueue.InQueue, 0);
        EXPECT_EQ(bus(pdo)->RequestQueue.Current, nullptr);
        ASSERT_EQ(pnp_->removeDevice(pdo), STATUS_SUCCESS);
        std::erase(started_, pdo);
        hkernel::settle();
        EXPECT_EQ(hub_->pendingReport(), "");
        EXPECT_TRUE(hkernel::serialCommValues().empty());
    }
}

// Rounds of: the three ports open, an exchange done on each, reads in flight and writes just
// sent, then the ports closed (one read cancelled first) on another thread while the phone is
// unplugged and surprise-removed. Every request ends (once: the kernel checks it), nothing stays
// in the bus's child-request queue or pending at the hub, and no name is left.
TEST_F(CompositePhoneTest, ClosingThePortsWhileThePhoneIsUnpluggedLeavesNothingInUse)
{
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        PDEVICE_OBJECT pdo = plugPhone(compositePhone());
        ASSERT_EQ(start(pdo), STATUS_SUCCESS);
        usbsim::SimPhone& phone = *simPhones_.back();
        const auto ports = comPorts(pdo);
        ASSERT_EQ(ports.size(), 3u);

        UserFile modem, dm, obex;
        ASSERT_EQ(UserFile::open("\\DosDevices\\" + ports.at(modem_), modem), STATUS_SUCCESS);
        ASSERT_EQ(UserFile::open("\\DosDevices\\" + ports.at(dm_), dm), STATUS_SUCCESS);
        ASSERT_EQ(UserFile::open("\\DosDevices\\" + ports.at(obex_), obex), STATUS_SUCCESS);
        ASSERT_EQ(modem.write(bytesOf("AT\r")).status, STATUS_SUCCESS);
        ASSERT_EQ(textOf(modem.read(9).data), "AT\r\r\nOK\r\n");
        ASSERT_EQ(obex.write(bytesOf("ping")).status, STATUS_SUCCESS);
        ASSERT_EQ(textOf(obex.read(4).data), "ping");
        ASSERT_EQ(dm.write(bytesOf("AT\r")).status, STATUS_SUCCESS);

        // Longer than any answer, so each stays in flight with part of its bytes.
        const std::vector<std::shared_ptr<hkernel::PendingRequest>> requests = {
            modem.startRead(64), obex.startRead(64), dm.startRead(64),
            modem.startWrite(bytesOf("AT\r")), obex.startWrite(bytesOf("ping")),
        };
        hkernel::advanceMs(VEXA_DM_POLL_INTERVAL_MS); // the device-management answer on its way
        hkernel::testing::race(
            [&] {
                requests[1]->cancel();
                modem.close();
                dm.close();
                obex.close();
            },
            [&] {
                phone.unplug();
                pnp_->surpriseRemoveDevice(pdo);
            });
        hkernel::settle();
        for (const auto& r : requests)
            ASSERT_TRUE(r->done());
        EXPECT_EQ(bus(pdo)->RequestQueue.InQueue, 0);
        EXPECT_EQ(bus(pdo)->RequestQueue.Current, nullptr);
        ASSERT_EQ(pnp_->removeDevice(pdo), STATUS_SUCCESS);
        std::erase(started_, pdo);
        hkernel::settle();
        ASSERT_EQ(hub_->pendingReport(), "");
        ASSERT_TRUE(hkernel::serialCommValues().empty());
    }
}

} // namespace
} // namespace bustest
