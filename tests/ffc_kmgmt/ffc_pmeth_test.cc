// The legacy key-operation methods of DH, X9.42 DH and DSA: controls and
// control strings, parameter and key generation from named groups,
// derivation (plain, padded, X9.42 KDF), DSA signing limits, and the
// context data copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ffc/ffc_test_util.h"
#include "ffc_kmgmt/ffc_fixtures.h"
#include "internal/call.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

using namespace ffc_test;
using tamzel_test::VectorCase;

namespace {

// Drives the function pointers of a key method table directly on contexts built on the stack, so
// results come straight from the table's entries. LegacyCtx brackets a context with init and
// cleanup, method_of picks the table for a numeric id, and ctrl and ctrl_str pass controls on.
// Settings stay in the context, so the order of calls within a test matters. Generated keys move
// from one context to the next: keygen fills an EVP_PKEY, which then becomes the pkey or peerkey
// of a deriving context. Checks of an error reason empty the queue first.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_release(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A context on the legacy method alone, as the front end makes one for a
// key held by a foreign method: the method's own data, no provider state.
class LegacyCtx {
public:
    // The key is borrowed as a raw pointer and is not released here, so its owner must outlive
    // this object. Table and key are in place before init runs. The checks are EXPECT because
    // gtest's ASSERT macros cannot be used in a constructor.
    explicit LegacyCtx(const EVP_PKEY_METH_OPS* m, EVP_PKEY* key = nullptr) {
        c_.pmeth = m;
        c_.pkey = key;
        c_.legacy_keytype = m->pkey_id;
        EXPECT_EQ(tamzel::call(m->init, &c_), 1);
        EXPECT_NE(c_.data, nullptr);
    }
    ~LegacyCtx() { tamzel::call(c_.pmeth->cleanup, &c_); }
    // A copy would share the data pointer, and both destructors would then run cleanup on it.
    LegacyCtx(const LegacyCtx&) = delete;
    LegacyCtx& operator=(const LegacyCtx&) = delete;
    EVP_PKEY_CTX* get() { return &c_; }
    EVP_PKEY_CTX* operator->() { return &c_; }

private:
    // Value-initialised, so a field the constructor does not set, such as peerkey, starts out
    // null.
    EVP_PKEY_CTX c_{};
};

// Ids other than 28 and 920 fall through to the DSA table, so a mistyped id does not yield null.
const EVP_PKEY_METH_OPS* method_of(int id) {
    return id == 28 ? dh_pkey_method_of() : id == 920 ? dhx_pkey_method_of() : dsa_pkey_method_of();
}

int ctrl(EVP_PKEY_CTX* c, int type, int p1, void* p2 = nullptr) { return tamzel::call(c->pmeth->ctrl, c, type, p1, p2); }
int ctrl_str(EVP_PKEY_CTX* c, const char* name, const char* value) {
    return tamzel::call(c->pmeth->ctrl_str, c, name, value);
}
// Peeks without removing the entry; an older error left in the queue could be mistaken for the
// expected one, hence the emptying before the call under test.
uint32_t newest_reason() { return ERR_REASON_ID(ERR_peek_newest_code()); }

TEST(FfcLegacyMethods, BuiltInList) {
    for (int id : {28, 920, 116}) {
        // Compares addresses: the lookup must return the very same table object, not an equal one.
        EXPECT_EQ(EVP_PKEY_meth_lookup(id), method_of(id)) << id;
        EXPECT_EQ(method_of(id)->pkey_id, id);
    }
    EXPECT_EQ(dsa_pkey_method_of()->flags, EVP_PKEY_FLAG_AUTOARGLEN);
    EXPECT_EQ(dh_pkey_method_of()->flags, 0);
}

// The steps share one context, and several results depend on earlier rows. Generator 5 is accepted
// under type 0 and gives -2 once type 1 is set. For control 4102 a p1 of -2 reads the current KDF
// type: it returns 1 at first, then 2 after 2 has been set.
TEST(FfcLegacyMethods, DhControls) {
    LegacyCtx c(method_of(28));
        const struct {
        int type, p1, want;
    } kSteps[] = {
        {4097, 255, -2}, {4097, 1024, 1},   // prime length
        {4098, 5, 1},                        // generator with type 0
        {4101, 3, -2},   {4101, 1, 1},       // generation type
        {4098, 5, -2},                       // generator with type 1
        {4100, 224, 1},                      // subprime length with type 1
        {4099, 4, -2},   {4099, 2, 1},       // RFC 5114 group
        {4111, 1126, -2},                    // a group id is set already
        {4102, -2, 1},   {4102, 2, 1}, {4102, -2, 2}, {4102, 3, -2},  // KDF type
        {4105, 0, -2},   {4105, 32, 1},      // KDF output length
        {4112, 1, 1},    {2, 0, 1},          {4200, 0, -2},
    };
    int i = 0;
    for (const auto& s : kSteps) EXPECT_EQ(ctrl(c.get(), s.type, s.p1), s.want) << "step " << i++;
    int outlen = 0;
    EXPECT_EQ(ctrl(c.get(), 4106, 0, &outlen), 1);
    EXPECT_EQ(outlen, 32);

    // A fresh context is needed because c already holds an RFC 5114 group, which blocks 4111. Here
    // the first id is taken and a second, different one is refused.
    LegacyCtx d(method_of(28));
    EXPECT_EQ(ctrl(d.get(), 4111, 1126), 1);
    EXPECT_EQ(ctrl(d.get(), 4111, 1127), -2);
}

TEST(FfcLegacyMethods, DhControlStrings) {
    LegacyCtx c(method_of(28));
        EXPECT_EQ(ctrl_str(c.get(), "dh_rfc5114", "2"), 1);
    EXPECT_EQ(ctrl_str(c.get(), "dh_rfc5114", "0"), 1);  // clears the group id
    EXPECT_EQ(ctrl(c.get(), 4111, 1126), 1);              // so a group id can be set again
    EXPECT_EQ(ctrl_str(c.get(), "dh_rfc5114", "5"), -2);
    EXPECT_EQ(ctrl_str(c.get(), "dh_rfc5114", "1x"), -2);
    ERR_empty_queue();
    EXPECT_EQ(ctrl_str(c.get(), "dh_param", "no-such-group"), -2);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(DH_R_INVALID_PARAMETER_NAME));
    // Accepted although 1126 was set above: the string control replaces the group id, where the
    // numeric control 4111 refuses a second one.
    EXPECT_EQ(ctrl_str(c.get(), "dh_param", "ffdhe3072"), 1);
    EXPECT_EQ(ctrl_str(c.get(), "dh_paramgen_prime_len", "100"), -2);
    EXPECT_EQ(ctrl_str(c.get(), "dh_paramgen_prime_len", "3072"), 1);
    EXPECT_EQ(ctrl_str(c.get(), "dh_paramgen_type", "1"), 1);
    EXPECT_EQ(ctrl_str(c.get(), "dh_paramgen_generator", "2"), -2);
    EXPECT_EQ(ctrl_str(c.get(), "dh_pad", "1"), 1);
    EXPECT_EQ(ctrl_str(c.get(), "dh_other", "1"), -2);
    Pkey params(EVP_PKEY_new());
    // The named group decides the result even though a prime length and generation type 1 were
    // also set.
    ASSERT_EQ(tamzel::call(c->pmeth->paramgen, c.get(), params.get()), 1);
    EXPECT_EQ(EVP_PKEY_base_type(params->type), 28);
    EXPECT_EQ(DH_query_group_id(static_cast<DH*>(params->pkey)), FFC_ID_FFDHE3072);
    ERR_empty_queue();
}

// Two keys on one group derive the same secret; the KDF needs its output
// length exactly.
TEST(FfcLegacyMethods, DhGroupKeysDerive) {
    LegacyCtx nokey(method_of(920));
    Pkey none(EVP_PKEY_new());
    ERR_empty_queue();
    // This context has neither a key nor a chosen group, so keygen has no parameters to work from.
    EXPECT_EQ(tamzel::call(nokey->pmeth->keygen, nokey.get(), none.get()), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(DH_R_NO_PARAMETERS_SET));

    LegacyCtx g(method_of(920));
    ASSERT_EQ(ctrl(g.get(), 4099, 1), 1);  // RFC 5114 1024-bit group
    Pkey params(EVP_PKEY_new());
    ASSERT_EQ(tamzel::call(g->pmeth->paramgen, g.get(), params.get()), 1);
    EXPECT_EQ(EVP_PKEY_base_type(params->type), 920);
    Pkey a(EVP_PKEY_new()), b(EVP_PKEY_new());
    // g has no pkey either, but the group chosen through 4099 stays in its context and supplies
    // the parameters. Both pairs therefore lie on one group.
    ASSERT_EQ(tamzel::call(g->pmeth->keygen, g.get(), a.get()), 1);
    ASSERT_EQ(tamzel::call(g->pmeth->keygen, g.get(), b.get()), 1);

    LegacyCtx da(method_of(920), a.get());
    LegacyCtx db(method_of(920), b.get());
    ERR_empty_queue();
    size_t len = 0;
    EXPECT_EQ(tamzel::call(da->pmeth->derive, da.get(), static_cast<unsigned char*>(nullptr), &len), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(DH_R_KEYS_NOT_SET));
    da->peerkey = b.get();
    db->peerkey = a.get();
    // A null buffer asks for the size only: a 1024-bit prime gives 128 bytes.
    ASSERT_EQ(tamzel::call(da->pmeth->derive, da.get(), static_cast<unsigned char*>(nullptr), &len), 1);
    EXPECT_EQ(len, 128u);
    std::vector<unsigned char> za(128), zb(128);
    size_t la = za.size(), lb = zb.size();
    ASSERT_EQ(tamzel::call(da->pmeth->derive, da.get(), za.data(), &la), 1);
    EXPECT_EQ(ctrl(db.get(), 4112, 1), 1);  // padded
    ASSERT_EQ(tamzel::call(db->pmeth->derive, db.get(), zb.data(), &lb), 1);
    EXPECT_EQ(lb, 128u);
    // The unpadded secret loses leading zero bytes, so the two are compared right-aligned. With la
    // at 127, za is matched against zb from index 1.
    EXPECT_TRUE(std::equal(za.begin(), za.begin() + static_cast<long>(la), zb.begin() + static_cast<long>(128 - la)));

    // X9.42 KDF: the key-wrap object and output length are required.
    EXPECT_EQ(ctrl(da.get(), 4102, 2), 1);
    EXPECT_EQ(tamzel::call(da->pmeth->derive, da.get(), static_cast<unsigned char*>(nullptr), &len), 0);
    EXPECT_EQ(ctrl(da.get(), 4109, 0, OBJ_nid2obj(OBJ_short_name_to_nid("id-aes128-wrap"))), 1);
    EXPECT_EQ(ctrl(da.get(), 4105, 16), 1);
    ASSERT_EQ(tamzel::call(da->pmeth->derive, da.get(), static_cast<unsigned char*>(nullptr), &len), 1);
    EXPECT_EQ(len, 16u);
    unsigned char out[32];
    // Larger than the 16 set above and still within out, yet refused: the length is not treated as
    // a buffer capacity.
    size_t wrong = 20;
    EXPECT_EQ(tamzel::call(da->pmeth->derive, da.get(), out, &wrong), 0);

    // The context data copies, with and without a key-wrap object.
    for (EVP_PKEY_CTX* src : {da.get(), db.get()}) {
        // Not a LegacyCtx and never passed to init; copy has to set up its data, and cleanup is
        // called by hand below.
        EVP_PKEY_CTX dst{};
        dst.pmeth = src->pmeth;
        EXPECT_EQ(tamzel::call(src->pmeth->copy, &dst, static_cast<const EVP_PKEY_CTX*>(src)), 1);
        int outlen = 0;
        EXPECT_EQ(ctrl(&dst, 4106, 0, &outlen), 1);
        // da had its output length set to 16, while db never set one and reads 0.
        EXPECT_EQ(outlen, src == da.get() ? 16 : 0);
        tamzel::call(src->pmeth->cleanup, &dst);
    }
    da->peerkey = nullptr;
    db->peerkey = nullptr;
    ERR_empty_queue();
}

// The DSA is not released here; once attached it is held through the returned Pkey. Type 116
// matches the id of the DSA table.
Pkey cavp_dsa_key() {
    const ffc_fixtures::Values v = ffc_fixtures::cavp_dsa();
    DSA* d = DSA_create();
    DSA_attach_pqg(d, raw(v.p), raw(v.q), raw(v.g));
    DSA_attach_key_pair(d, raw(v.y), raw(v.x));
    Pkey pk(EVP_PKEY_new());
    EVP_PKEY_attach_key(pk.get(), 116, d);
    return pk;
}

TEST(FfcLegacyMethods, DsaControlsAndSigning) {
    LegacyCtx c(method_of(116));
        EXPECT_EQ(ctrl(c.get(), 4098, 192), -2);
    EXPECT_EQ(ctrl(c.get(), 4098, 256), 1);
    EXPECT_EQ(ctrl(c.get(), 4097, 255), -2);
    for (int t : {5, 7, 11}) EXPECT_EQ(ctrl(c.get(), t, 0), 1);
    ERR_empty_queue();
    EXPECT_EQ(ctrl(c.get(), 2, 0), -2);
    EXPECT_EQ(newest_reason(), 150u);
    const EVP_MD* md5 = EVP_find_digest_by_name("MD5");
    const EVP_MD* sha256 = EVP_find_digest_by_name("SHA256");
    ASSERT_NE(sha256, nullptr);
    // A build may lack MD5, in which case the lookup gives null and these checks are skipped.
    if (md5 != nullptr) {
        ERR_empty_queue();
        // A known control with an unacceptable digest returns 0, unlike the -2 for a refused
        // control. For DSA, 4099 takes a digest through p2, whereas for DH it selects a group by
        // p1.
        EXPECT_EQ(ctrl(c.get(), 1, 0, const_cast<EVP_MD*>(md5)), 0);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(DSA_R_INVALID_DIGEST_TYPE));
        EXPECT_EQ(ctrl(c.get(), 4099, 0, const_cast<EVP_MD*>(md5)), 0);
    }
    EXPECT_EQ(ctrl_str(c.get(), "dsa_paramgen_md", "SHA256"), 1);
    EXPECT_EQ(ctrl_str(c.get(), "dsa_paramgen_md", "no-such-digest"), 0);
    EXPECT_EQ(ctrl_str(c.get(), "dsa_paramgen_q_bits", "224"), 1);
    EXPECT_EQ(ctrl_str(c.get(), "dsa_paramgen_bits", "2048"), 1);
    EXPECT_EQ(ctrl_str(c.get(), "dsa_other", "1"), -2);

    ERR_empty_queue();
    Pkey none(EVP_PKEY_new());
    // The generation settings accepted above are not parameters; with no pkey in the context,
    // keygen fails.
    EXPECT_EQ(tamzel::call(c->pmeth->keygen, c.get(), none.get()), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(DSA_R_NO_PARAMETERS_SET));

    Pkey key = cavp_dsa_key();
    ASSERT_NE(key, nullptr);
    LegacyCtx s(method_of(116), key.get());
    ASSERT_EQ(ctrl(s.get(), 1, 0, const_cast<EVP_MD*>(sha256)), 1);
    unsigned char digest[32];
    for (size_t i = 0; i < sizeof digest; ++i) digest[i] = static_cast<unsigned char>(i);
    unsigned char sig[64];
    size_t siglen = sizeof sig;
    // With SHA-256 set as the digest, 20 bytes of input do not match its 32-byte output and
    // signing is refused.
    EXPECT_EQ(tamzel::call(s->pmeth->sign, s.get(), sig, &siglen, static_cast<const unsigned char*>(digest),
                           static_cast<size_t>(20)),
              0);
    ASSERT_EQ(tamzel::call(s->pmeth->sign, s.get(), sig, &siglen, static_cast<const unsigned char*>(digest),
                           sizeof digest),
              1);
    // siglen now holds the length that sign wrote, not the 64 bytes of the buffer.
    EXPECT_EQ(tamzel::call(s->pmeth->verify, s.get(), static_cast<const unsigned char*>(sig), siglen,
                           static_cast<const unsigned char*>(digest), sizeof digest),
              1);
    // One flipped bit must give 0, a plain mismatch, and not a negative error.
    digest[0] ^= 1;
    EXPECT_EQ(tamzel::call(s->pmeth->verify, s.get(), static_cast<const unsigned char*>(sig), siglen,
                           static_cast<const unsigned char*>(digest), sizeof digest),
              0);

    // A key pair on the key's parameters.
    Pkey pair(EVP_PKEY_new());
    // Works where c failed because s carries a key, whose parameters the new pair takes over.
    ASSERT_EQ(tamzel::call(s->pmeth->keygen, s.get(), pair.get()), 1);
    EXPECT_TRUE(varl_dsa_check_key_pair(static_cast<DSA*>(pair->pkey)));
    ERR_empty_queue();
}

}  // namespace
