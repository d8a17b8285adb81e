// The password-based MAC against BouncyCastle's values for the same salt,
// one-way function, iteration count and MAC (tests/fixtures/cmp/pbm.txt),
// the bounds of the iteration count, and the parameters made here.
#include <gtest/gtest.h>

#include <cstdint>

#include <cstring>

#include "internal/crmf_impl.h"
#include "support/cmp_fixtures.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace cmp_test;
using Pbm = Owned<VARL_CRMF_PBMPARAMETER, VARL_CRMF_PBMPARAMETER_release>;

// Numeric object identifiers, given to the parameter maker and compared with what
// OBJ_object_to_nid reads back.
constexpr int kSha256 = 672;
constexpr int kHmacSha1 = 781;

// The outcome of one computation: ok is the library's return value, and value stays empty unless
// ok is 1.
struct Mac {
    int ok = 0;
    Bytes value;
};

// Computes one MAC and copies it out, so callers have no buffer to release. The out pointer starts
// as null and is released on success and failure alike, which lets the tests use this for refusals
// too.
Mac pbm(const VARL_CRMF_PBMPARAMETER* p, const Bytes& msg, const Bytes& secret) {
    unsigned char* out = nullptr;
    size_t len = 0;
    Mac m;
    m.ok = VARL_CRMF_pbm_new(nullptr, nullptr, p, msg.data(), msg.size(), secret.data(), secret.size(), &out, &len);
    if (m.ok == 1) m.value.assign(out, out + len);
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return m;
}

TEST(Pbm, BouncyCastleValues) {
    // Both outcomes are counted, so a vector file that is short or empty fails at the end instead
    // of passing with nothing checked.
    int checked = 0, refused = 0;
    for (const auto& c : tamzel_test::load_vectors(fixture_path("pbm.txt"))) {
        Pbm p(decode_all(VARL_CRMF_PBMPARAMETER_decode, c.bytes("PARAMETERS")));
        ASSERT_NE(p, nullptr) << c.line;
        const long n = c.num("ITERATIONS");
        ERR_empty_queue();
        // The secret may be empty: it must still be a real pointer.
        Bytes secret = c.bytes("SECRET");
        // An empty vector may give a null data pointer, and a null secret is refused as a missing
        // argument. Reserving one byte gives a real pointer while the length stays 0.
        secret.reserve(1);
        const Mac m = pbm(p.get(), c.bytes("MESSAGE"), secret);
        // The vector's own iteration count decides what is expected: outside the limits the MAC
        // must be refused, and its MAC value is not compared.
        if (n < VARL_CRMF_PBM_MIN_ITERATIONS || n > VARL_CRMF_PBM_MAX_ITERATIONS) {
            EXPECT_EQ(m.ok, 0) << c.line;
            EXPECT_EQ(newest_library(), ERR_LIB_CRMF);
            EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), CRMF_R_BAD_PBM_ITERATIONCOUNT) << c.line;
            ++refused;
            continue;
        }
        ASSERT_EQ(m.ok, 1) << c.line;
        EXPECT_EQ(tamzel_test::to_hex(m.value), tamzel_test::to_hex(c.bytes("MAC"))) << c.line;
        ++checked;
    }
    EXPECT_EQ(checked, 5);
    EXPECT_EQ(refused, 2);
}

TEST(Pbm, IterationCountBoundsOnCreation) {
    struct Row {
        // Both limits are inclusive: 100 and 100000 are made, 99 and 100001 are not. The last row
        // is the largest size_t, which must be reported as too large; taken as a signed -1 it
        // would fall under the other reason, below 100.
        size_t count;
        int reason;  // 0: made
    } rows[] = {{100, 0}, {100000, 0}, {99, CRMF_R_ITERATIONCOUNT_BELOW_100}, {0, CRMF_R_ITERATIONCOUNT_BELOW_100},
                {100001, CRMF_R_BAD_PBM_ITERATIONCOUNT}, {static_cast<size_t>(-1), CRMF_R_BAD_PBM_ITERATIONCOUNT}};
    for (const Row& r : rows) {
        ERR_empty_queue();
        Pbm p(VARL_CRMF_pbmp_new(nullptr, 16, kSha256, r.count, kHmacSha1));
        if (r.reason == 0) {
            ASSERT_NE(p, nullptr) << r.count;
            EXPECT_EQ(ASN1_INTEGER_value(p->iterationCount), static_cast<long>(r.count));
            EXPECT_EQ(ASN1_STRING_get_length(p->salt), 16);
            EXPECT_EQ(OBJ_object_to_nid(p->owf->algorithm), kSha256);
            // The algorithm's parameter has to be absent altogether, not present as an ASN.1 NULL.
            // The same holds for the MAC below.
            EXPECT_EQ(p->owf->parameter, nullptr);
            EXPECT_EQ(OBJ_object_to_nid(p->mac->algorithm), kHmacSha1);
            EXPECT_EQ(p->mac->parameter, nullptr);
        } else {
            EXPECT_EQ(p, nullptr) << r.count;
            EXPECT_EQ(newest_library(), ERR_LIB_CRMF);
            EXPECT_EQ(newest_reason(), r.reason) << r.count;
        }
    }
}

// Received parameters outside the bounds are refused, a negative count too.
TEST(Pbm, IterationCountBoundsOnUse) {
    // Made with an allowed count and then altered in place, because the maker itself refuses the
    // counts to be tried.
    Pbm p(VARL_CRMF_pbmp_new(nullptr, 8, kSha256, 100, kHmacSha1));
    ASSERT_NE(p, nullptr);
    const Bytes msg{'m'};
    const Bytes secret{'s'};
    // The count -100 has the magnitude of an allowed one, so dropping its sign would let it
    // through. The last value is 2^32, which does not fit in 32 bits.
    for (int64_t n : {int64_t{99}, int64_t{-100}, int64_t{100001}, int64_t{0x100000000}}) {
        ASSERT_EQ(ASN1_INTEGER_assign_int64(p->iterationCount, n), 1);
        ERR_empty_queue();
        EXPECT_EQ(pbm(p.get(), msg, secret).ok, 0) << n;
        EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), CRMF_R_BAD_PBM_ITERATIONCOUNT) << n;
    }
    // The same object is used again, so the refusals above must not have left it unusable.
    for (int64_t n : {int64_t{100}, int64_t{100000}}) {
        ASSERT_EQ(ASN1_INTEGER_assign_int64(p->iterationCount, n), 1);
        EXPECT_EQ(pbm(p.get(), msg, secret).ok, 1) << n;
    }
}

// The arguments are identical, so the salt is what can differ between the two results, and with it
// the whole encoding.
TEST(Pbm, FreshSaltEachTime) {
    Pbm a(VARL_CRMF_pbmp_new(nullptr, 16, kSha256, 500, kHmacSha1));
    Pbm b(VARL_CRMF_pbmp_new(nullptr, 16, kSha256, 500, kHmacSha1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(ASN1_OCTET_STRING_compare(a->salt, b->salt), 0);
    EXPECT_NE(encode(VARL_CRMF_PBMPARAMETER_encode, a.get()), encode(VARL_CRMF_PBMPARAMETER_encode, b.get()));
}

TEST(Pbm, RefusedArgumentsAndAlgorithms) {
    Pbm p(VARL_CRMF_pbmp_new(nullptr, 16, kSha256, 100, kHmacSha1));
    ASSERT_NE(p, nullptr);
    const Bytes msg{'m'};
    unsigned char* out = nullptr;
    size_t len = 0;
    ERR_empty_queue();
    // A null secret is refused even though its length is 0. The next call shows the same for a
    // null message.
    EXPECT_EQ(VARL_CRMF_pbm_new(nullptr, nullptr, p.get(), msg.data(), 1, nullptr, 0, &out, &len), 0);
    EXPECT_EQ(newest_reason(), CRMF_R_NULL_ARGUMENT);
    EXPECT_EQ(VARL_CRMF_pbm_new(nullptr, nullptr, p.get(), nullptr, 0, msg.data(), 1, &out, &len), 0);
    EXPECT_EQ(VARL_CRMF_pbm_new(nullptr, nullptr, nullptr, msg.data(), 1, msg.data(), 1, &out, &len), 0);
    EXPECT_EQ(VARL_CRMF_pbm_new(nullptr, nullptr, p.get(), msg.data(), 1, msg.data(), 1, nullptr, &len), 0);
    // None of the refused calls may have stored a buffer, since nothing here would release it.
    EXPECT_EQ(out, nullptr);

    // A MAC object that is no pseudo-random function: the error names it.
    ASSERT_EQ(X509_ALGOR_assign(p->mac, OBJ_nid2obj(kSha256), V_ASN1_UNDEF, nullptr), 1);
    ERR_empty_queue();
    EXPECT_EQ(pbm(p.get(), msg, msg).ok, 0);
    // The text belongs to the entry in the error queue, so it is read before the queue is emptied
    // again.
    const char* data = nullptr;
    int flags = 0;
    const uint32_t code = ERR_peek_newest_with_data(&data, &flags);
    EXPECT_EQ(ERR_REASON_ID(code), CRMF_R_UNSUPPORTED_ALGORITHM);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(std::strstr(data, "sha256"), nullptr) << data;

    // An unknown one-way function.
    ASSERT_EQ(X509_ALGOR_assign(p->mac, OBJ_nid2obj(kHmacSha1), V_ASN1_UNDEF, nullptr), 1);
    // The MAC was put back first, so the refusal that follows can come from the one-way function
    // alone. The object used in its place is a known one, but it names a control and not a digest.
    ASSERT_EQ(X509_ALGOR_assign(p->owf, OBJ_nid2obj(NID_id_regCtrl_regToken), V_ASN1_UNDEF, nullptr), 1);
    ERR_empty_queue();
    EXPECT_EQ(pbm(p.get(), msg, msg).ok, 0);
    EXPECT_EQ(newest_reason(), CRMF_R_UNSUPPORTED_ALGORITHM);
}

}  // namespace
