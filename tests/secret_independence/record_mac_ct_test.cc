// Secret independence of the constant-time record MAC: the data length,
// the data and the MAC secret are secret; the payload size is public.
#include <gtest/gtest.h>

#include <vector>

#include "internal/ssl_record_mac.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/evp.h"
#include "varnel/hmac.h"

namespace {

using ct_check::reveal;
using ct_check::secret;

// Computes each record's MAC twice, first with plain HMAC over header and data, then with the
// constant-time routine on marked copies, and expects equal results. Two key lengths are crossed
// with three data lengths inside one fixed payload size.
TEST(RecordMacSecrets, DataLengthDataAndSecretStaySecret) {
    const EVP_MD* md = EVP_builtin_sha256();
    const size_t payload = 32 + 256 + 20;
    std::vector<unsigned char> header(13, 0x17), data(payload), key(80);
    for (size_t i = 0; i < payload; i++) data[i] = static_cast<unsigned char>(i * 5);
    for (size_t i = 0; i < key.size(); i++) key[i] = static_cast<unsigned char>(i + 1);
    for (size_t keylen : {size_t{32}, size_t{80}}) {
        // With a payload of 308 these are 20, 176 and 275. The 32-byte MAC then leaves 256, 100
        // and 1 bytes for padding, the first and last being the extremes of CBC padding with its
        // length byte. The 80-byte key exceeds SHA-256's 64-byte block, so HMAC hashes it first.
        for (size_t len : {payload - 32 - 256, payload - 32 - 100, payload - 33}) {
            // The expected MAC first, over unmarked copies.
            HMAC_STATE* s = HMAC_STATE_alloc();
            unsigned char want[32], got[32];
            ASSERT_EQ(HMAC_begin(s, key.data(), static_cast<int>(keylen), md, nullptr), 1);
            HMAC_feed(s, header.data(), header.size());
            HMAC_feed(s, data.data(), len);
            ASSERT_EQ(HMAC_finish(s, want, nullptr), 1);
            HMAC_STATE_dispose(s);
            // Fresh copies take the marks, so data and key stay unmarked for the next round's
            // plain HMAC.
            std::vector<unsigned char> d = data, k(key.begin(), key.begin() + static_cast<long>(keylen));
            size_t secret_len = len, outl = 0;
            secret(d.data(), d.size());
            secret(k.data(), k.size());
            secret(&secret_len, sizeof secret_len);
            ASSERT_EQ(varl_tls_cbc_record_mac(md, got, &outl, header.data(), d.data(), secret_len, payload, k.data(),
                                              k.size(), 0),
                      1);
            reveal(got, sizeof got);
            reveal(&outl, sizeof outl);
            EXPECT_EQ(outl, 32u);
            EXPECT_EQ(std::vector<unsigned char>(got, got + 32), std::vector<unsigned char>(want, want + 32));
        }
    }
}

}  // namespace
