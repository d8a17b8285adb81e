// Padding and MAC removal of decrypted CBC records: every padding length
// with every common MAC size is accepted when intact, and any corrupted
// padding or MAC byte ends the same way (a MAC that does not match), never
// as an early refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "internal/mem.h"
#include "internal/ssl_record.h"
#include "support/hex.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::to_hex;

constexpr size_t kData = 7;

// data, MAC, pad + 1 bytes of value pad.
Bytes record(size_t mac_size, size_t pad) {
    Bytes r;
    for (size_t i = 0; i < kData; i++) r.push_back(static_cast<uint8_t>(0xD0 + i));
    for (size_t i = 0; i < mac_size; i++) r.push_back(static_cast<uint8_t>(0x40 + i));
    for (size_t i = 0; i <= pad; i++) r.push_back(static_cast<uint8_t>(pad));
    return r;
}

Bytes true_mac(size_t mac_size) {
    const Bytes r = record(mac_size, 0);
    return Bytes(r.begin() + kData, r.end() - 1);
}

struct Outcome {
    int ret;
    size_t len;
    Bytes mac;
};

Outcome strip(Bytes r, size_t mac_size, bool ssl3 = false, size_t block = 16) {
    size_t len = r.size();
    unsigned char* mac = nullptr;
    int owned = 0;
    int ret = ssl3 ? ssl3_record_strip_padding_and_mac(&len, r.size(), r.data(), &mac, &owned, block, mac_size, nullptr)
                   : tls_record_strip_padding_and_mac(&len, r.size(), r.data(), &mac, &owned, block, mac_size, 0,
                                                      nullptr);
    Outcome o{ret, len, {}};
    if (ret && mac) o.mac.assign(mac, mac + mac_size);
    if (owned) VARL_free(mac);
    return o;
}

TEST(TlsRecordPadding, EveryPaddingLengthAndMacSize) {
    for (size_t mac_size : {20, 32, 48}) {
        const Bytes want = true_mac(mac_size);
        for (size_t pad = 0; pad <= 255; pad++) {
            SCOPED_TRACE(testing::Message() << "mac " << mac_size << " pad " << pad);
            const Bytes good = record(mac_size, pad);
            Outcome ok = strip(good, mac_size);
            ASSERT_EQ(ok.ret, 1);
            EXPECT_EQ(ok.len, kData);
            EXPECT_EQ(to_hex(ok.mac), to_hex(want));
            // Each padding byte, the length byte included, then each MAC byte.
            for (size_t at = kData; at < good.size(); at++) {
                Bytes bad = good;
                bad[at] ^= 0x01;
                Outcome o = strip(bad, mac_size);
                ASSERT_EQ(o.ret, 1) << at;
                EXPECT_NE(to_hex(o.mac), to_hex(want)) << at;
            }
        }
    }
}

TEST(TlsRecordPadding, ShortRecordsAndLargeMacsAreRefused) {
    EXPECT_EQ(strip(Bytes(20, 0), 20).ret, 0);         // no room for the length byte
    EXPECT_EQ(strip(Bytes(100, 0), 65).ret, 0);        // MAC above 64
    EXPECT_EQ(strip(record(20, 0), 20).ret, 1);
    // A padding length longer than the record is bad padding, not a refusal.
    Bytes r = record(20, 3);
    r.back() = 200;
    Outcome o = strip(r, 20);
    EXPECT_EQ(o.ret, 1);
    EXPECT_NE(to_hex(o.mac), to_hex(true_mac(20)));
}

TEST(TlsRecordPadding, StreamRecordsPointIntoTheRecord) {
    Bytes r = record(20, 0);
    r.pop_back();  // no padding on a stream record
    size_t len = r.size();
    unsigned char* mac = nullptr;
    int owned = 1;
    ASSERT_EQ(tls_record_strip_padding_and_mac(&len, r.size(), r.data(), &mac, &owned, 1, 20, 0, nullptr), 1);
    EXPECT_EQ(owned, 0);
    EXPECT_EQ(mac, r.data() + kData);
    EXPECT_EQ(len, kData);
}

TEST(TlsRecordPadding, Ssl3ChecksOnlyTheLength) {
    // SSL 3.0: padding bytes are arbitrary, the length must fit one block.
    Bytes r = record(20, 5);
    r[r.size() - 2] = 0x77;
    Outcome o = strip(r, 20, true);
    EXPECT_EQ(o.ret, 1);
    EXPECT_EQ(o.len, kData);
    EXPECT_EQ(to_hex(o.mac), to_hex(true_mac(20)));
    Outcome big = strip(record(20, 16), 20, true);  // pad + 1 above the block
    EXPECT_EQ(big.ret, 1);
    EXPECT_NE(to_hex(big.mac), to_hex(true_mac(20)));
}

}  // namespace
