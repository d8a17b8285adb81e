// Secret independence of reading a DSA private key blob: the private value
// x is secret and the public key g^x mod p is computed from it; the result
// is the CAVP key pair's y (FIPS 186-2 KeyPair, L = 1024).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "internal/pvk.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/bn.h"
#include "varnel/dsa.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes le(Bytes be, size_t width) {
    std::reverse(be.begin(), be.end());
    be.resize(width, 0);
    return be;
}

void dsa_blob(uint32_t) {
    auto cases = tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-2/KeyPair.rsp");
    const tamzel_test::VectorCase* pqg = nullptr;
    const tamzel_test::VectorCase* xy = nullptr;
    for (const auto& c : cases) {
        if (c.has("P") && !pqg) pqg = &c;
        if (pqg && c.has("X") && !xy) xy = &c;
    }
    ASSERT_TRUE(pqg && xy);
    Bytes body = le(pqg->bytes("P"), 128);
    Bytes q = le(pqg->bytes("Q"), 20), g = le(pqg->bytes("G"), 128), x = le(xy->bytes("X"), 20);
    body.insert(body.end(), q.begin(), q.end());
    body.insert(body.end(), g.begin(), g.end());
    const size_t x_at = body.size();
    body.insert(body.end(), x.begin(), x.end());
    body.insert(body.end(), 24, 0xFF);
    secret(body.data() + x_at, 20);
    const unsigned char* p = body.data();
    DSA* dsa = varl_b2i_DSA_after_header(&p, 1024, 0);
    ASSERT_NE(dsa, nullptr);
    // y is public once made.
    const BIGNUM* y = DSA_peek_pub(dsa);
    reveal(y->limbs, static_cast<size_t>(y->allocated) * sizeof(BN_ULONG));
    reveal(&y->used, sizeof y->used);
    Bytes got(128);
    BN_to_bytes_be_padded(y, got.data(), 128);
    reveal(got.data(), got.size());
    reveal(body.data() + x_at, 20);
    Bytes want = xy->bytes("Y");
    want.insert(want.begin(), 128 - want.size(), 0);
    EXPECT_EQ(got, want);
    DSA_release(dsa);
}

const Case kCases[] = {
    {"dsa_private_blob", dsa_blob, 0},
};

class BlobSecrets : public ::testing::TestWithParam<Case> {};

TEST_P(BlobSecrets, NoBranchOrIndexOnSecrets) { GetParam().run(GetParam().cap); }

INSTANTIATE_TEST_SUITE_P(KeyBlobs, BlobSecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
