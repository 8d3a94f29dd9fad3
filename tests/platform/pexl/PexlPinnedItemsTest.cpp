// The items the library gives, byte for byte: for the decode benchmark's phone mix, and for
// variants of messages of every dissector the library hands messages to (bits flipped, octets
// changed, messages cut short and lengthened, so that malformed messages and the dissectors'
// exceptions are among them). The messages of each dissector are hashed together (SHA-256 over
// each one's result, output count and output in turn) and the hashes are pinned: the library
// may be rebuilt for speed, these bytes stay. A new release of the dissector library may
// change them; they are pinned again then, after comparing the items with tshark.
#include "LayerMessageRoute.h"
#include "PexlDissectors.h"
#include "PexlLoaded.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;
using pexltest::RoutedMessage;

// Per dissector: how many messages went to it and the hash of what came back.
using Digests = std::map<std::string, std::pair<int, std::string>>;

// Room for every message's items (the hashes were pinned with a megabyte of room, so items
// cut short here would not match them), and small enough that the sanitizers' allocator keeps
// the output buffer among its cached blocks: with a megabyte each message maps and unmaps its
// buffer, and the test runs many times slower.
constexpr std::int32_t kCapacity = 1 << 16;

Digests decodeAll(const std::vector<RoutedMessage>& messages)
{
    std::map<std::string, std::pair<int, QCryptographicHash>> hashes;
    for (const RoutedMessage& m : messages) {
        const std::string dissector(pexl::DissectorOf(m.category, m.direction == 1, m.bytes));
        auto& [count, hash] = hashes.try_emplace(dissector, 0, QCryptographicHash::Sha256).first->second;
        const pexltest::Decoded d = pexltest::library().run(m.bytes, m.category, m.direction, kCapacity);
        const std::int32_t head[2] = {d.result, static_cast<std::int32_t>(d.output.size())};
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(head), sizeof head));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(d.output.data()), static_cast<qsizetype>(d.output.size())));
        ++count;
    }
    Digests digests;
    for (auto& [dissector, entry] : hashes)
        digests[dissector] = {entry.first, entry.second.result().toHex().toStdString()};
    return digests;
}

// `perSeed` variants of each seed, the same on every run: one to three bits flipped, one octet
// replaced, the message cut at a random length, or up to eight random octets added; in either
// direction.
std::vector<RoutedMessage> variants(const std::vector<RoutedMessage>& seeds, int perSeed)
{
    std::mt19937 random(103);
    std::vector<RoutedMessage> out;
    for (const RoutedMessage& seed : seeds) {
        for (int k = 0; k < perSeed; ++k) {
            Bytes b = seed.bytes;
            const std::uint32_t kind = random() % 4;
            if (b.empty() || kind == 3) {
                for (std::uint32_t n = random() % 8 + 1; n > 0; --n)
                    b.push_back(static_cast<std::uint8_t>(random()));
            } else if (kind == 0) {
                for (std::uint32_t n = random() % 3 + 1; n > 0; --n)
                    b[random() % b.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            } else if (kind == 1) {
                b[random() % b.size()] = static_cast<std::uint8_t>(random());
            } else {
                b.resize(random() % b.size());
            }
            out.push_back({std::move(b), seed.category, static_cast<std::int32_t>(random() % 2)});
        }
    }
    return out;
}

// One message of each kind the phone's drive lacks: an LLC frame and a GAN message.
const std::vector<RoutedMessage> kOtherSeeds = {
    {{0x41, 0xC0, 0x01, 0x08, 0x01, 0x12, 0x34, 0x56}, PexlLlc, 0},   // UI frame with an attach request
    {{0x01, 0xC0, 0x05, 0x08, 0x02, 0x01, 0x02, 0x03}, PexlLlc, 1},
    {{0x00, 0x01, 0x01, 0x08, 0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98}, PexlGan, 0},   // discovery request
    {{0x00, 0x10, 0x11, 0x01, 0x05}, PexlGan, 1},
};

} // namespace

TEST(PexlPinnedItems, ThePhoneMixDecodesToThePinnedItems)
{
    const Digests pinned = {
        {"gsm_a_ccch", {1372, "78120d4ebadbaaf89556e10d532691cb56565aacc1e99a14c0c82685d2323f45"}},
        {"gsm_a_dtap", {3189, "e5b9c93ca1ef71b1dcb2996b369a6f6a4fb26538ff98743bf91eff915a8fbef1"}},
        {"gsm_rlcmac_dl", {429, "10ae53c992951b4e5555a81efbf5996e4cafad6f449ee4e132eb63352ea8843e"}},
        {"gsm_rlcmac_ul", {550, "54c128733dac102bc7d37485a76e6f82efc59778f655d2271b8d3abe6a6bc49c"}},
        {"lapdm", {996, "dd6514627e10ca575f95364534c2d089a79a7c72857e76feaa568924b5faed95"}},
    };
    EXPECT_EQ(decodeAll(pexltest::phoneMix()), pinned);
}

TEST(PexlPinnedItems, VariantsOfAMessageOfEveryDissectorDecodeToThePinnedItems)
{
    // The distinct messages of the drive, and the other kinds.
    std::vector<RoutedMessage> seeds = pexltest::routed(pexltest::phoneLayerMessages(4000));
    seeds.insert(seeds.end(), kOtherSeeds.begin(), kOtherSeeds.end());
    std::vector<RoutedMessage> messages = variants(seeds, 8);
    const std::vector<RoutedMessage> more = variants(kOtherSeeds, 400);
    messages.insert(messages.end(), more.begin(), more.end());
    const Digests pinned = {
        {"gsm_a_ccch", {4972, "325cd7f2c60cb60d377fa8afbea40ee92f2679faf1f226dc0d709f6105bfb61c"}},
        {"gsm_a_dtap", {7804, "30c35e80940725283112e5b383d905e5ab0fd11034318fa274eab35bea959f10"}},
        {"gsm_rlcmac_dl", {3797, "8e28db3bb72e5c6c234eadc7959730e0e22321f9ae357954ea3f65e7d79a1a50"}},
        {"gsm_rlcmac_ul", {3827, "bcda2fc48705cad4c25a8a0eafd1340c1c0559af1eb547c310ee06f4b67f5756"}},
        {"lapdm", {4232, "7c57750facd953e54a1c7cfc09be34601e7c975f9fd619e82b71d7363a30d63b"}},
        {"llcgprs", {816, "86ca62933145488d692ab4699a924d21088ee94ed29306987210199004658565"}},
        {"umatcp", {816, "e2a6a3bac1056b4a10e3810f2ee82fc205a96f2eb4198d12c5109d481ce49309"}},
    };
    EXPECT_EQ(decodeAll(messages), pinned);
}
