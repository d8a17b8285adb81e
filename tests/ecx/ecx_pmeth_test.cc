// The legacy key-operation methods of X25519, X448, Ed25519 and Ed448
// through contexts made for legacy keys: RFC 7748 derivation, RFC 8032
// signing and verification of the whole message, key generation round
// trips, the refusals (short buffers, keys without a private part, a
// digest), and the key-type method's export, import and signature
// identifier check.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/call.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/pkey_asn1.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "tests/ecx/ecx_pmeth_util.h"
#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/pkey_ops.h"
#include "varnel/signature.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;
using namespace ecx_pmeth_test;

namespace {

// Peeks without clearing, so a test must empty the queue before the call whose reason it wants to
// see.
uint32_t newest_reason() { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }

struct Exchange {
    const char* name;
    int nid;
    const char *priv, *peer, *shared;
};
// RFC 7748 section 6.1 and 6.2: Alice's private key, Bob's public key, K.
const Exchange kExchanges[] = {
    {"X25519", VARL_NID_X25519, "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
     "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
     "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
    {"X448", VARL_NID_X448,
     "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
     "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609",
     "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d"},
};

// Makes a context ready to derive. A null peer is left out, which gives DeriveRefusals its context
// with no peer key.
Ctx derive_ctx(EVP_PKEY* own, EVP_PKEY* peer) {
    Ctx c = legacy_ctx(own);
    EXPECT_EQ(EVP_PKEY_derive_start(c.get()), 1);
    if (peer != nullptr) {
        // Setting the peer must succeed for any key a test passes in, including the all-zero one;
        // that one is refused later, by the derive call.
        EXPECT_EQ(EVP_PKEY_derive_set_peer_ex(c.get(), peer, 0), 1);
    }
    return c;
}

TEST(EcxLegacyMethods, BuiltInRecords) {
    // No LegacyMethods object is made in this test, so the lookup is checked without it.
    for (int nid : LegacyMethods::kNids) {
        const EVP_PKEY_METH_OPS* m = EVP_PKEY_meth_lookup(nid);
        // The lookup must return the very same record, not an equal copy.
        ASSERT_EQ(m, builtin(nid)) << nid;
        const bool ed = nid == VARL_NID_ED25519 || nid == VARL_NID_ED448;
        EXPECT_EQ(m->flags, ed ? EVP_PKEY_FLAG_SIGCTX_CUSTOM : 0) << nid;
        EXPECT_NE(m->keygen, nullptr) << nid;
        // The X types must have a derive method and the Ed types must not; the one-shot sign and
        // verify pair below belongs to the Ed types.
        EXPECT_EQ(m->derive != nullptr, !ed) << nid;
        EXPECT_EQ(m->digestsign != nullptr && m->digestverify != nullptr, ed) << nid;
    }
}

TEST(EcxLegacyMethods, Rfc7748Derive) {
    // Declared first, so it is destroyed after the keys and contexts of the loop. It has to be
    // alive while contexts are made: ExportAndImport shows a legacy key going to a provider
    // without it.
    LegacyMethods lm;
    for (const Exchange& x : kExchanges) {
        SCOPED_TRACE(x.name);
        // The last argument says whether the bytes are the private key or the public one.
        Pkey own = legacy_key(x.nid, hex(x.priv), true);
        Pkey peer = legacy_key(x.nid, hex(x.peer), false);
        Ctx c = derive_ctx(own.get(), peer.get());
        const size_t keylen = hex(x.shared).size();
        size_t len = 0;
        // A null output asks for the length alone. The same context then serves the full and the
        // short call, so asking does not use it up.
        ASSERT_EQ(EVP_PKEY_derive(c.get(), nullptr, &len), 1);
        EXPECT_EQ(len, keylen);
        // Room to spare: exactly the secret is written.
        Bytes out(keylen + 3, 0xA5);
        // len goes in as the room and comes back as the length written: for X25519, 35 in and 32
        // out.
        len = out.size();
        ASSERT_EQ(EVP_PKEY_derive(c.get(), out.data(), &len), 1);
        EXPECT_EQ(len, keylen);
        EXPECT_EQ(to_hex(Bytes(out.begin(), out.begin() + static_cast<long>(keylen))), x.shared);
        EXPECT_EQ(to_hex(Bytes(out.begin() + static_cast<long>(keylen), out.end())), "a5a5a5");
        // One byte short: refused before anything is written.
        Bytes shortbuf(keylen - 1, 0x5A);
        len = shortbuf.size();
        ERR_empty_queue();
        EXPECT_EQ(EVP_PKEY_derive(c.get(), shortbuf.data(), &len), 0);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(EC_R_BUFFER_TOO_SMALL));
        EXPECT_EQ(shortbuf, Bytes(keylen - 1, 0x5A));
    }
}

TEST(EcxLegacyMethods, DeriveRefusals) {
    LegacyMethods lm;
    for (const Exchange& x : kExchanges) {
        SCOPED_TRACE(x.name);
        const size_t keylen = hex(x.shared).size();
        Pkey own = legacy_key(x.nid, hex(x.priv), true);
        Pkey public_only = legacy_key(x.nid, hex(x.peer), false);
        Bytes out(keylen);
        size_t len = keylen;
        {
            // The private key is present, so the missing peer is the only thing that can be
            // refused.
            Ctx c = derive_ctx(own.get(), nullptr);
            ERR_empty_queue();
            EXPECT_EQ(EVP_PKEY_derive(c.get(), out.data(), &len), 0);
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(EC_R_KEYS_NOT_SET));
        }
        {
            // The public-only key serves as its own peer. The peer is therefore set, and the
            // refusal must come from the missing private part.
            Ctx c = derive_ctx(public_only.get(), public_only.get());
            ERR_empty_queue();
            EXPECT_EQ(EVP_PKEY_derive(c.get(), out.data(), &len), 0);
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(EC_R_INVALID_PRIVATE_KEY));
        }
        {
            // u = 0 gives the all-zero secret (RFC 7748 section 6).
            Pkey zero = legacy_key(x.nid, Bytes(keylen, 0), false);
            Ctx c = derive_ctx(own.get(), zero.get());
            // The calls above were given len by address, so it is set again before being used as
            // the room.
            len = keylen;
            // Only the failure is checked here, not a reason.
            EXPECT_EQ(EVP_PKEY_derive(c.get(), out.data(), &len), 0);
        }
    }
}

struct Signature {
    int nid;
    Bytes secret, pub, msg, sig;
};

// RFC 8032 sections 7.1 and 7.4, the pure forms without a context.
std::vector<Signature> rfc8032() {
    // The Ed25519 vectors come first and the Ed448 ones after them. Later tests pick vectors by
    // index and depend on this order.
    std::vector<Signature> out;
    for (const auto& c : tamzel_test::load_vectors("rfc8032/ed25519.txt"))
        out.push_back({VARL_NID_ED25519, c.bytes("SECRET"), c.bytes("PUBLIC"), c.bytes("MESSAGE"), c.bytes("SIGNATURE")});
    // Vectors with a context are left out because sign() and verify() have no way to pass one.
    for (const auto& c : tamzel_test::load_vectors("Ed448/rfc8032.txt"))
        if (!c.has("CONTEXT"))
            out.push_back({VARL_NID_ED448, c.bytes("SECRET"), c.bytes("PUBLIC"), c.bytes("MESSAGE"), c.bytes("SIGNATURE")});
    return out;
}

// Signs msg in one call with the given room. It returns -1 if the start fails and otherwise the
// result of the signing call, so a test that expects 0 also knows the start went through.
int sign(EVP_PKEY* pk, const Bytes& msg, Bytes* sig, size_t room) {
    MdCtx md(EVP_MD_CTX_alloc());
    EVP_PKEY_CTX* pctx = nullptr;
    if (EVP_DigestSignStart(md.get(), &pctx, nullptr, nullptr, pk) != 1) return -1;
    // A null keymgmt shows that the context runs on the legacy method and not on a provider.
    EXPECT_EQ(pctx->keymgmt, nullptr);
    sig->assign(room, 0x33);
    size_t len = room;
    const int r = EVP_DigestSignOneShot(md.get(), sig->data(), &len, msg.data(), msg.size());
    // The buffer is cut to the signature only on success. After a refusal it keeps its full room
    // and the 0x33 fill, which lets a test see that nothing was written.
    if (r == 1) sig->resize(len);
    return r;
}

// Returns 1 for a match and 0 for a refused signature, while -1 means the start itself failed.
// Like sign(), it insists on a legacy context.
int verify(EVP_PKEY* pk, const Bytes& msg, const Bytes& sig) {
    MdCtx md(EVP_MD_CTX_alloc());
    EVP_PKEY_CTX* pctx = nullptr;
    if (EVP_DigestVerifyStart(md.get(), &pctx, nullptr, nullptr, pk) != 1) return -1;
    EXPECT_EQ(pctx->keymgmt, nullptr);
    return EVP_DigestVerifyOneShot(md.get(), sig.data(), sig.size(), msg.data(), msg.size());
}

TEST(EcxLegacyMethods, Rfc8032SignAndVerify) {
    LegacyMethods lm;
    const auto cases = rfc8032();
    // The fixed count catches a vector file that loads short or empty, which would otherwise let
    // the loop pass with little or nothing tested.
    ASSERT_EQ(cases.size(), 13u);
    for (const Signature& t : cases) {
        SCOPED_TRACE(to_hex(t.pub));
        Pkey key = legacy_key(t.nid, t.secret, true);
        Pkey pub = legacy_key(t.nid, t.pub, false);
        // The length first, then the signature.
        {
            MdCtx md(EVP_MD_CTX_alloc());
            ASSERT_EQ(EVP_DigestSignStart(md.get(), nullptr, nullptr, nullptr, key.get()), 1);
            size_t len = 0;
            ASSERT_EQ(EVP_DigestSignOneShot(md.get(), nullptr, &len, t.msg.data(), t.msg.size()), 1);
            EXPECT_EQ(len, t.sig.size());
        }
        Bytes sig;
        // Two bytes more than needed, so that sign() has to trim the buffer to the reported
        // length. EdDSA is deterministic, which is why the result can be compared with the vector
        // byte for byte.
        ASSERT_EQ(sign(key.get(), t.msg, &sig, t.sig.size() + 2), 1);
        EXPECT_EQ(to_hex(sig), to_hex(t.sig));
        EXPECT_EQ(verify(pub.get(), t.msg, t.sig), 1);
        Bytes bad = t.sig;
        // The middle index is 32 of 64 or 57 of 114, the first byte of the second half, so the
        // flipped bit is in the S part of the signature.
        bad[bad.size() / 2] ^= 0x10;
        EXPECT_EQ(verify(pub.get(), t.msg, bad), 0);
        Bytes longer = t.msg;
        // Even a zero byte at the end makes it another message, so the old signature must fail.
        longer.push_back(0);
        EXPECT_EQ(verify(pub.get(), longer, t.sig), 0);
    }
}

TEST(EcxLegacyMethods, SigningRefusals) {
    LegacyMethods lm;
    for (const Signature& t : rfc8032()) {
        if (!t.msg.empty()) continue;  // one key of each type
        SCOPED_TRACE(t.nid);
        Pkey key = legacy_key(t.nid, t.secret, true);
        Pkey pub = legacy_key(t.nid, t.pub, false);
        Bytes sig;
        // A key without a private part signs nothing, not even a length.
        ERR_empty_queue();
        // The room is large enough, which leaves the missing private part as the only reason to
        // refuse.
        EXPECT_EQ(sign(pub.get(), t.msg, &sig, t.sig.size()), 0);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(EC_R_INVALID_PRIVATE_KEY));
        {
            MdCtx md(EVP_MD_CTX_alloc());
            ASSERT_EQ(EVP_DigestSignStart(md.get(), nullptr, nullptr, nullptr, pub.get()), 1);
            size_t len = 0;
            EXPECT_EQ(EVP_DigestSignOneShot(md.get(), nullptr, &len, t.msg.data(), t.msg.size()), 0);
        }
        // One byte short.
        ERR_empty_queue();
        EXPECT_EQ(sign(key.get(), t.msg, &sig, t.sig.size() - 1), 0);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(EC_R_BUFFER_TOO_SMALL));
        // Every byte still has the fill from sign(), so the length was checked before any output.
        EXPECT_EQ(sig, Bytes(t.sig.size() - 1, 0x33));
        // A signature of the wrong length fails without an error entry.
        ERR_empty_queue();
        // One byte too few and, below, one too many; both must give 0, a plain mismatch, and not
        // the -1 of a failed start.
        EXPECT_EQ(verify(pub.get(), t.msg, Bytes(t.sig.begin(), t.sig.end() - 1)), 0);
        Bytes padded = t.sig;
        padded.push_back(0);
        EXPECT_EQ(verify(pub.get(), t.msg, padded), 0);
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
        // The message is signed whole: a digest is refused.
        MdCtx md(EVP_MD_CTX_alloc());
        ERR_empty_queue();
        // The refusal comes at the start, before any message is given.
        EXPECT_NE(EVP_DigestSignStart(md.get(), nullptr, EVP_find_digest_by_name("SHA256"), nullptr, key.get()), 1);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(EC_R_INVALID_DIGEST_TYPE));
    }
}

TEST(EcxLegacyMethods, GeneratedKeys) {
    LegacyMethods lm;
    for (int nid : LegacyMethods::kNids) {
        SCOPED_TRACE(nid);
        // Generates from the type alone, without a template key. The checks inside are EXPECT
        // because ASSERT cannot be used in a lambda that returns a value.
        auto generate = [nid]() {
            Ctx c(EVP_PKEY_CTX_create_for_id(nid, nullptr));
            EXPECT_NE(c, nullptr);
            EXPECT_EQ(c->keymgmt, nullptr);
            EVP_PKEY* pk = nullptr;
            EXPECT_EQ(EVP_PKEY_keygen_start(c.get()), 1);
            EXPECT_EQ(EVP_PKEY_keygen(c.get(), &pk), 1);
            return Pkey(pk);
        };
        Pkey a = generate(), b = generate();
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->keymgmt, nullptr);
        EXPECT_EQ(EVP_PKEY_query_id(a.get()), nid);
        // Borrowed from the two keys, which stay alive to the end of the round.
        const auto* ka = static_cast<const ECX_KEY*>(a->pkey);
        const auto* kb = static_cast<const ECX_KEY*>(b->pkey);
        ASSERT_NE(ka->privkey, nullptr);
        // Two keys in a row must differ, which catches a generator that returns fixed bytes.
        EXPECT_NE(to_hex(Bytes(ka->privkey, ka->privkey + ka->keylen)),
                  to_hex(Bytes(kb->privkey, kb->privkey + kb->keylen)));
        if (nid == VARL_NID_X25519) {
            EXPECT_EQ(ka->privkey[0] & 7, 0);
            EXPECT_EQ(ka->privkey[31] & 0xC0, 0x40);
        } else if (nid == VARL_NID_X448) {
            EXPECT_EQ(ka->privkey[0] & 3, 0);
            EXPECT_EQ(ka->privkey[55] & 0x80, 0x80);
        }
        if (nid == VARL_NID_X25519 || nid == VARL_NID_X448) {
            // Both sides of an exchange agree.
            Bytes ab(ka->keylen), ba(ka->keylen);
            size_t len = ab.size();
            // The temporary context lives to the end of the full expression, so the pointer from
            // get() is valid throughout the call.
            ASSERT_EQ(EVP_PKEY_derive(derive_ctx(a.get(), b.get()).get(), ab.data(), &len), 1);
            len = ba.size();
            ASSERT_EQ(EVP_PKEY_derive(derive_ctx(b.get(), a.get()).get(), ba.data(), &len), 1);
            EXPECT_EQ(ab, ba);
        } else {
            const Bytes msg = hex("0102030405");
            Bytes sig;
            // 114 bytes fit an Ed448 signature exactly and an Ed25519 one with room left over,
            // which sign() trims.
            ASSERT_EQ(sign(a.get(), msg, &sig, 114), 1);
            EXPECT_EQ(verify(a.get(), msg, sig), 1);
            // The second key is unrelated, so the signature must not verify with it.
            EXPECT_EQ(verify(b.get(), msg, sig), 0);
        }
    }
}

// A legacy key reaches a provider signature by export, and a provider key
// reaches the legacy method by import of a legacy copy.
TEST(EcxKeyTypeMethod, ExportAndImport) {
    const auto cases = rfc8032();
    // Index 1 falls among the Ed25519 vectors and index 6 among the Ed448 ones, so both key types
    // take the two routes.
    for (const Signature& t : {cases[1], cases[6]}) {
        SCOPED_TRACE(t.nid);
        Pkey key = legacy_key(t.nid, t.secret, true);
        {
            MdCtx md(EVP_MD_CTX_alloc());
            EVP_PKEY_CTX* pctx = nullptr;
            ASSERT_EQ(EVP_DigestSignStart(md.get(), &pctx, nullptr, nullptr, key.get()), 1);
            // With no LegacyMethods object alive yet, the legacy key ends up in a provider
            // context. Moving lm to the top of the loop would break this check.
            EXPECT_TRUE(evp_pkey_ctx_is_provided(pctx));
            Bytes sig(t.sig.size());
            size_t len = sig.size();
            ASSERT_EQ(EVP_DigestSignOneShot(md.get(), sig.data(), &len, t.msg.data(), t.msg.size()), 1);
            EXPECT_EQ(to_hex(sig), to_hex(t.sig));
        }
        const char* name = t.nid == VARL_NID_ED25519 ? "ED25519" : "ED448";
        Pkey held(EVP_PKEY_make_raw_private_key_ex(nullptr, name, nullptr, t.secret.data(), t.secret.size()));
        ASSERT_TRUE(held);
        // The key really starts out on the provider side; otherwise the signing below would not
        // test the import.
        ASSERT_NE(held->keymgmt, nullptr);
        // From here on contexts use the legacy methods, and sign() itself checks that its context
        // has no keymgmt.
        LegacyMethods lm;
        Bytes sig;
        ASSERT_EQ(sign(held.get(), t.msg, &sig, t.sig.size()), 1);
        EXPECT_EQ(to_hex(sig), to_hex(t.sig));
    }
}

// Builds the DER of an AlgorithmIdentifier. "2b6570" gives 30 05 06 03 2b 65 70, and the NULL
// parameter appends 05 00 and raises the first length to 7. The lengths are single bytes, which is
// enough for the short identifiers used here.
Bytes algorithm(const char* oid_hex, bool null_param) {
    const Bytes oid = hex(oid_hex);
    Bytes der = {0x30, static_cast<uint8_t>(oid.size() + 2 + (null_param ? 2 : 0)), 0x06,
                 static_cast<uint8_t>(oid.size())};
    der.insert(der.end(), oid.begin(), oid.end());
    if (null_param) der.insert(der.end(), {0x05, 0x00});
    return der;
}

// RFC 8410 section 6: the certificate's signature identifier names the
// EdDSA curve and carries no parameter; then the digest context verifies.
TEST(EcxKeyTypeMethod, SignatureIdentifierCheck) {
    // The first vector is an Ed25519 one, and its key serves all the cases.
    const Signature t = rfc8032()[0];
    Pkey pub = legacy_key(t.nid, t.pub, false);
    const struct {
        const char* name;
        Bytes der;
        int want;
    } cases[] = {
        {"Ed25519", algorithm("2b6570", false), 2},
        {"Ed448", algorithm("2b6571", false), 2},
        {"with a NULL parameter", algorithm("2b6570", true), 0},
        {"X25519", algorithm("2b656e", false), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char* p = c.der.data();
        X509_ALGOR* alg = X509_ALGOR_from_der(nullptr, &p, static_cast<long>(c.der.size()));
        ASSERT_NE(alg, nullptr);
        MdCtx md(EVP_MD_CTX_alloc());
        ERR_empty_queue();
        // The method is called directly, with null for the arguments these cases do not need. A
        // result of 2 means the identifier was accepted and the digest context is set up, leaving
        // the verification itself to the caller.
        EXPECT_EQ(tamzel::call(pub->ameth->item_verify, md.get(), nullptr, nullptr, alg, nullptr, pub.get()), c.want);
        if (c.want == 0) {
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(EC_R_INVALID_ENCODING));
        } else {
            // No start call is made for md in this test, so this works only because item_verify
            // has prepared the context with the key.
            EXPECT_EQ(EVP_DigestVerifyOneShot(md.get(), t.sig.data(), t.sig.size(), t.msg.data(), t.msg.size()), 1);
        }
        X509_ALGOR_destroy(alg);
    }
    Pkey x = legacy_key(VARL_NID_X25519, hex(kExchanges[0].peer), false);
    // X25519 keys do not sign, so their key type has no such check.
    EXPECT_EQ(x->ameth->item_verify, nullptr);
}

}  // namespace
