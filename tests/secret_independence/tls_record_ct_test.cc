// Secret independence of the CBC record padding and MAC removal: the whole
// decrypted record is secret; every padding length must run without a
// branch or an address that depends on it.
#include <gtest/gtest.h>

#include <vector>

#include "internal/mem.h"
#include "internal/ssl_record.h"
#include "tests/secret_independence/ct_marks.h"

namespace {

using ct_check::reveal;
using ct_check::secret;

TEST(TlsRecordSecrets, PaddingLengthAndMacPositionStaySecret) {
    const size_t kData = 5, kMac = 20;
    for (size_t pad : {size_t{0}, size_t{1}, size_t{15}, size_t{200}, size_t{255}}) {
        std::vector<unsigned char> r;
        for (size_t i = 0; i < kData; i++) r.push_back(static_cast<unsigned char>(i));
        for (size_t i = 0; i < kMac; i++) r.push_back(static_cast<unsigned char>(0x40 + i));
        for (size_t i = 0; i <= pad; i++) r.push_back(static_cast<unsigned char>(pad));
        for (bool corrupt : {false, true}) {
            std::vector<unsigned char> rec = r;
            if (corrupt) rec[rec.size() - 1 - pad / 2] ^= 0x10;
            secret(rec.data(), rec.size());
            size_t len = rec.size();
            unsigned char* mac = nullptr;
            int owned = 0;
            const int ret =
                tls_record_strip_padding_and_mac(&len, rec.size(), rec.data(), &mac, &owned, 16, kMac, 0, nullptr);
            ASSERT_EQ(ret, 1);
            ASSERT_EQ(owned, 1);
            reveal(&len, sizeof len);
            reveal(mac, kMac);
            bool match = true;
            for (size_t i = 0; i < kMac; i++) match &= mac[i] == 0x40 + i;
            EXPECT_EQ(match, !corrupt) << pad;
            if (!corrupt) {
                EXPECT_EQ(len, kData) << pad;
            }
            VARL_free(mac);
        }
    }
}

}  // namespace
