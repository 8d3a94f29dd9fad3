#pragma once
// Which phones the server has plugged and where its recorders write. The program's default
// server reads them from the environment (docs/simulated-phones.md):
//   HALVEX4_VORN_PHONES      unset: one phone with the first default IMEI;
//                            a number 0 to 32: that many phones with default IMEIs;
//                            otherwise IMEIs separated by ",", ";" or blanks (invalid ones
//                            and repeats are skipped with a warning); empty: no phone.
//   HALVEX4_VORN_RECORD_DIR  the record folder (default: "Halvex4/Recordings" in the user's
//                            data folder); it must be the user's own.
#include "phone/PhoneConfig.h"

#include "Clock.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace vorn {

class InProcessServer;
class VornServer;

struct ServerSettings {
    // The phones of the program's server when the environment names none: the one phone that
    // "1" gives, made for the program like every listed one.
    std::vector<PhoneConfig> phones = parsePhones(QStringLiteral("1"));
    QString recordFolder;

    static ServerSettings fromEnvironment(QStringList* warnings = nullptr);
    static std::vector<PhoneConfig> parsePhones(const QString& text, QStringList* warnings = nullptr);
};

// A server on `clock` with the phones of `settings` plugged.
std::shared_ptr<InProcessServer> makeServer(hclock::Clock& clock, const ServerSettings& settings);

// The program's server: on the real clock, set up from the environment at first use, and
// released when the application object goes away.
std::shared_ptr<VornServer> defaultServer();

} // namespace vorn
