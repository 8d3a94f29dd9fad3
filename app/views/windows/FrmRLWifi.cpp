/*
 * Lays out a four-column grid of labelled boxes, with lines between the blocks, and refreshes them
 * from each cRLWifi report that follow delivers. The constructor keeps the pointers to the boxes
 * it makes and passes them by copy to the report handler, so no search by name is needed. The
 * texts come ready-made from the report's getters, which also supply the text for values not
 * reported.
 */
#include "FrmRLWifi.h"

#include "AirText.h"
#include "ReportFields.h"
#include "UctlLine.h"
#include "cRLWifi.h"
#include "UsableSize.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using namespace ReportFields;

FrmRLWifi::FrmRLWifi(WindowHost& host, QWidget* parent)
    : ReportWindow(host, {"FrmRLWifi", "RL - Wifi", 7, 3, CloseRule::UserClose, FrozenTest::None}, parent)
{
    auto* grid = new QGridLayout(this);
    // The grid row and the line's number in the name array are separate, so a line moved to
    // another row can keep its name.
    const auto line = [&](int row, int index) { grid->addWidget(Line(this, ArrayName("UctlLine", index)), row, 0, 1, 4); };
    // A box spanning the three right-hand columns of its row.
    const auto wide = [&](int row, const char* label, const char* name, const char* design) {
        QLineEdit* box = TextBox(this, QString::fromLatin1(name), Qt::AlignHCenter);
        box->setText(QString::fromLatin1(design));
        grid->addWidget(Label(this, QString::fromLatin1(label)), row, 0);
        grid->addWidget(box, row, 1, 1, 3);
        return box;
    };
    // The column picks the half of the grid: 0 for the left pair, 2 for the right one.
    const auto pair = [&](int row, int column, const char* label, const char* name, Qt::Alignment align, const char* design) {
        QLineEdit* box = AddRow(grid, row, QString::fromLatin1(label), QString::fromLatin1(name), align, false, column);
        box->setText(QString::fromLatin1(design));
        return box;
    };

    QLineEdit* state = wide(0, "State . . . . . . . . . ", "TxtState", "");
    // Such a text fills the box until the first report replaces it.
    QLineEdit* ssid = wide(1, "SSID . . . . . . . . .", "TxtSSID", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    line(2, 0);
    QLineEdit* bssid = wide(3, "BSSID . . . . . . . .", "TxtBSSID", "[00:00:00:00:00:00]");
    QLineEdit* mac = wide(4, "MS MAC address", "TxtMacAddress", "[00:00:00:00:00:00]");
    line(5, 1);
    QLineEdit* channel = pair(6, 0, "Channel . . . . . . .", "TxtRadioChannel", Qt::AlignRight, "15");
    QLineEdit* security = pair(6, 2, "Security . . .", "TxtSecurite", Qt::AlignLeft, "WPA2 PSK");
    QLineEdit* rate = pair(7, 0, "Max rate (Mbps)", "TxtRate", Qt::AlignRight, "54");
    line(8, 2);
    QLineEdit* noise = pair(9, 0, "Noise floor (dBm)", "TxtNoise", Qt::AlignRight, "127");
    QLineEdit* rssi = pair(9, 2, "RSSI (dBm)", "TxtRSSI", Qt::AlignRight, "127");
    line(10, 3);

    UsableSize::ScrollWhenSmaller(this);

    // The boxes are children of this window, so the copied pointers are good as long as it lives.
    follow<cRLWifi>(&c2G5TRC::RL2G5WifiChange, [=](const cRLWifi& r) {
        state->setText(r.State());
        channel->setText(r.RadioChannel());
        rate->setText(r.Rate());
        security->setText(r.Securite());
        bssid->setText(r.BSSID());
        // An SSID is free text chosen by whoever set up the network, so its control characters are
        // made visible before it is shown.
        ssid->setText(AirText::Visible(r.SSID()));
        rssi->setText(r.RSSI());
        noise->setText(r.NoiseFloor());
        mac->setText(r.MACAddress());
    });
}
