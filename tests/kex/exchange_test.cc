// Key exchange through the front end: RFC 7748 for X25519 and X448, the
// CAVP KAS ECC and FFC validity files and RFC 5114 for ECDH and DH, the
// KDF variants, and the refusals the front end and implementations make.
#include <cstring>
#include <map>

#include "kex/kex_util.h"
#include "support/vectors.h"

namespace {

using namespace kex_test;
using tamzel_test::load_vectors;
using tamzel_test::to_hex;

// Derives shared secrets through the front end and compares them with published values, then
// checks how bad keys, buffers and call orders are refused. Small helpers turn hex text from the
// vectors into Pkey objects, and derive() runs one exchange and returns its code and secret. In
// the validity files the Result text decides whether a case must match, must be refused or must
// give another value. Counters checked after the file loops keep a file that yields no usable
// cases from passing. Tests of state and short buffers drive a context directly: start, set the
// peer, query the length, derive.
constexpr int kLibEvp = 6;
constexpr int kLibProv = 57;

// Takes two hex digits per key byte, so 64 for X25519 and 112 for X448. A refused key comes back
// as a null Pkey, which callers check before use.
Pkey raw_private(const char* type, const std::string& h) {
    Bytes b = hex(h);
    return Pkey(EVP_PKEY_make_raw_private_key_ex(nullptr, type, nullptr, b.data(), b.size()));
}
Pkey raw_public(const char* type, const std::string& h) {
    Bytes b = hex(h);
    return Pkey(EVP_PKEY_make_raw_public_key_ex(nullptr, type, nullptr, b.data(), b.size()));
}

struct EcxCase {
    const char* type;
    const char* file;
};

// RFC 7748 5.2: the scalar as a private key, u as the peer's public key.
TEST(Ecx, Rfc7748ScalarMultiplication) {
    for (const EcxCase& t : {EcxCase{"X25519", "rfc7748/rfc7748.txt"}, EcxCase{"X448", "X448/rfc7748.txt"}}) {
        int n = 0;
        for (const auto& c : load_vectors(t.file)) {
            // Records without an expected output carry nothing to compare and are passed over.
            if (!c.has("OUTPUT_U")) continue;
            Pkey own = raw_private(t.type, c.str("INPUT_SCALAR"));
            Pkey peer = raw_public(t.type, c.str("INPUT_U"));
            ASSERT_TRUE(own && peer) << t.type << " " << c.line;
            Derived d = derive(own.get(), peer.get(), nullptr, false);
            ASSERT_EQ(d.rc, 1) << t.type << " " << c.line;
            EXPECT_EQ(to_hex(d.secret), c.str("OUTPUT_U")) << t.type << " " << c.line;
            ++n;
        }
        EXPECT_GE(n, 3) << t.type;
    }
}

// RFC 7748 5.2, 1000 iterations: k, u <- X(k, u), k.
TEST(Ecx, Rfc7748Iterated) {
    struct Case {
        const char* type;
        size_t len;
        const char* after1000;
    };
    const Case cases[] = {
        {"X25519", 32, "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51"},
        {"X448", 56,
         "aa3b4749d55b9daf1e5b00288826c467274ce3ebbdd5c17b975e09d4af6c67cf10d087202db88286e2b79fceea3ec353ef54faa26e21"
         "9f38"},
    };
    for (const Case& t : cases) {
        Bytes k(t.len, 0), u(t.len, 0);
        // The RFC starts both values at the base point's u coordinate, 9 for X25519 and 5 for
        // X448. Coordinates are little-endian, so that number goes into the first byte.
        k[0] = u[0] = t.len == 32 ? 9 : 5;
        for (int i = 0; i < 1000; i++) {
            Pkey own(EVP_PKEY_make_raw_private_key_ex(nullptr, t.type, nullptr, k.data(), k.size()));
            Pkey peer(EVP_PKEY_make_raw_public_key_ex(nullptr, t.type, nullptr, u.data(), u.size()));
            Derived d = derive(own.get(), peer.get(), nullptr, false);
            ASSERT_EQ(d.rc, 1) << i;
            // The order matters: u takes the old scalar before k is replaced by the new result.
            // Both inputs change, so both keys are rebuilt in each round.
            u = k;
            k = d.secret;
        }
        EXPECT_EQ(to_hex(k), t.after1000) << t.type;
    }
}

// RFC 7748 6.1 and 6.2: both sides reach the same secret, and the raw
// getters give back the keys.
TEST(Ecx, Rfc7748DiffieHellman) {
    struct Case {
        const char* type;
        const char *a, *a_pub, *b, *b_pub, *shared;
    };
    const Case cases[] = {
        {"X25519", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
         "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
         "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
         "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
         "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
        {"X448",
         "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
         "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0",
         "1c306a7ac2a0e2e0990b294470cba339e6453772b075811d8fad0d1d6927c120bb5ee8972b0d3e21374c9c921b09d1b0366f10b65173992d",
         "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609",
         "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d"},
    };
    for (const Case& t : cases) {
        Pkey a = raw_private(t.type, t.a), b = raw_private(t.type, t.b);
        ASSERT_TRUE(a && b);
        // 56 bytes hold either curve's key. len goes in as the capacity and comes out as 32 or 56,
        // which the resize below relies on before the hex comparison.
        Bytes pub(56);
        size_t len = pub.size();
        ASSERT_EQ(EVP_PKEY_get_raw_public_key(a.get(), pub.data(), &len), 1);
        pub.resize(len);
        EXPECT_EQ(to_hex(pub), t.a_pub);
        len = 0;
        // With no buffer, the call only reports the key length.
        ASSERT_EQ(EVP_PKEY_get_raw_private_key(b.get(), nullptr, &len), 1);
        EXPECT_EQ(len, hex(t.b).size());
        Derived ab = derive(a.get(), b.get());
        Derived ba = derive(b.get(), a.get());
        ASSERT_EQ(ab.rc, 1);
        ASSERT_EQ(ba.rc, 1);
        EXPECT_EQ(to_hex(ab.secret), t.shared);
        EXPECT_EQ(to_hex(ba.secret), t.shared);
        // A peer made from the public bytes alone does as well.
        Pkey bpub = raw_public(t.type, t.b_pub);
        EXPECT_EQ(to_hex(derive(a.get(), bpub.get()).secret), t.shared);
    }
}

// A peer of small order gives the all-zero value, which is refused.
TEST(Ecx, SmallOrderPeerFails) {
    for (const char* type : {"X25519", "X448"}) {
        const size_t len = std::strcmp(type, "X25519") == 0 ? 32 : 56;
        // Repeating one hex digit 2 * len times gives a key of exactly len bytes: 0x77 throughout
        // for the private key, and u = 0 for the peer. Every scalar maps u = 0 to 0, so the choice
        // of private key does not matter.
        Pkey own = raw_private(type, std::string(2 * len, '7'));
        Pkey zero = raw_public(type, std::string(2 * len, '0'));
        ASSERT_TRUE(own && zero);
        ERR_empty_queue();
        Derived d = derive(own.get(), zero.get(), nullptr, false);
        EXPECT_EQ(d.rc, 0) << type;
        EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibProv, 164})) << type;
    }
}

TEST(Ecx, WrongLengthsAndMissingKeys) {
    Pkey x25519 = raw_private("X25519", std::string(64, '1'));
    Pkey x448 = raw_private("X448", std::string(112, '1'));
    Pkey pub = raw_public("X25519", std::string(64, '2'));
    // A peer of the other curve has another key type: the export fails.
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, x25519.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_derive_start(c.get()), 1);
    // The test accepts 0 or a negative code, since only the refusal matters here.
    EXPECT_LE(EVP_PKEY_derive_set_peer_ex(c.get(), x448.get(), 0), 0);
    ERR_empty_queue();
    // Derive before a peer: missing key.
    size_t len = 0;
    // The same context is used on purpose: had the refused peer been kept, this call would not
    // report a missing key.
    EXPECT_EQ(EVP_PKEY_derive(c.get(), nullptr, &len), 0);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibProv, 128}));
    // Earlier refusals must not spoil the context; a proper peer now makes it work.
    ASSERT_EQ(EVP_PKEY_derive_set_peer_ex(c.get(), pub.get(), 0), 1);
    ASSERT_EQ(EVP_PKEY_derive(c.get(), nullptr, &len), 1);
    EXPECT_EQ(len, 32u);
    unsigned char out[32];
    // One byte short of the 32-byte secret. X25519 refuses this, unlike plain ECDH in the test
    // further down, which fills the short buffer.
    len = 31;
    EXPECT_EQ(EVP_PKEY_derive(c.get(), out, &len), 0);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibProv, 106}));
    // A public key alone cannot derive.
    Ctx p(EVP_PKEY_CTX_create_for_key(nullptr, pub.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_derive_start(p.get()), 1);
    // Setting a peer succeeds although the context's own key has no private part. The lack is
    // reported only at derive, with the same reason as a missing peer.
    ASSERT_EQ(EVP_PKEY_derive_set_peer_ex(p.get(), pub.get(), 0), 1);
    len = sizeof out;
    EXPECT_EQ(EVP_PKEY_derive(p.get(), out, &len), 0);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibProv, 128}));
}

// The front end's own refusals.
TEST(Exchange, FrontEndErrors) {
    size_t len = 0;
    // A null context gives -2 from the start call but -1 from the other two, so callers should
    // test for success with 1 and not for one error value.
    EXPECT_EQ(EVP_PKEY_derive_start(nullptr), -2);
    EXPECT_EQ(EVP_PKEY_derive(nullptr, nullptr, &len), -1);
    EXPECT_EQ(EVP_PKEY_derive_set_peer_ex(nullptr, nullptr, 0), -1);
    ERR_empty_queue();
    Pkey k = raw_private("X25519", std::string(64, '3'));
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, k.get(), nullptr));
    // The key is present but no derivation was started, so the front end itself refuses, even for
    // a length query.
    EXPECT_EQ(EVP_PKEY_derive(c.get(), nullptr, &len), -1);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibEvp, 151}));
    ASSERT_EQ(EVP_PKEY_derive_start(c.get()), 1);
    // After a proper start, a null length pointer is still refused, as there is nowhere to report
    // a size.
    EXPECT_EQ(EVP_PKEY_derive(c.get(), nullptr, nullptr), -1);
    ERR_empty_queue();
}

TEST(Exchange, MethodRecords) {
    // The last three are key derivation functions, which can be fetched as exchange methods as
    // well.
    for (const char* name : {"DH", "ECDH", "X25519", "X448", "TLS1-PRF", "HKDF", "SCRYPT"}) {
        EVP_EXCHANGE_METHOD* m = EVP_EXCHANGE_METHOD_obtain(nullptr, name, nullptr);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(EVP_EXCHANGE_METHOD_has_name(m, name), 1);
        EXPECT_STREQ(EVP_EXCHANGE_METHOD_name_of(m), name);
        EXPECT_NE(EVP_EXCHANGE_METHOD_provider_of(m), nullptr);
        EVP_EXCHANGE_METHOD_release(m);
    }
    EVP_EXCHANGE_METHOD* dh = EVP_EXCHANGE_METHOD_obtain(nullptr, "dhKeyAgreement", nullptr);
    ASSERT_NE(dh, nullptr);
    // One record answers to several names: fetched as dhKeyAgreement, it is also found by its
    // object identifier.
    EXPECT_EQ(EVP_EXCHANGE_METHOD_has_name(dh, "1.2.840.113549.1.3.1"), 1);
    const VARL_PARAM* set = EVP_EXCHANGE_METHOD_applicable_params(dh);
    ASSERT_NE(set, nullptr);
    EXPECT_NE(VARL_PARAM_find_const(set, "pad"), nullptr);
    EXPECT_NE(VARL_PARAM_find_const(EVP_EXCHANGE_METHOD_queryable_params(dh), "cekalg"), nullptr);
    EVP_EXCHANGE_METHOD_release(dh);
    // ECDSA is a signature algorithm, so the fetch yields null and there is nothing to release.
    EXPECT_EQ(EVP_EXCHANGE_METHOD_obtain(nullptr, "ECDSA", nullptr), nullptr);
    ERR_empty_queue();
    int count = 0;
    // The lambda captures nothing, so that it converts to a plain function pointer, and the
    // counter travels through the void argument. The floor of 7 matches the names fetched above
    // and leaves room for more methods.
    EVP_EXCHANGE_METHOD_each_provided(
        nullptr, [](EVP_EXCHANGE_METHOD*, void* arg) { ++*static_cast<int*>(arg); }, &count);
    EXPECT_GE(count, 7);
}

// ---- ECDH ----

const std::map<std::string, const char*>& curve_of_section() {
    // Being static, the map outlives the call, and every call returns the same object. The lookup
    // below depends on this when it compares find() from one call with end() from another.
    static const std::map<std::string, const char*> m = {
        {"EA", "prime192v1"}, {"EB", "secp224r1"}, {"EC", "prime256v1"}, {"ED", "secp384r1"}, {"EE", "secp521r1"}};
    return m;
}

// Lower-case hex of `bytes` bytes (leading zeros added or dropped).
std::string fixed_hex(const std::string& h, size_t bytes) {
    // Decoding and encoding again gives lower case, and an odd digit count first gets a leading
    // zero. For "00ABC" and 2 bytes: "000abc", stripped to "abc", then padded to "0abc".
    std::string t = to_hex(hex(h.size() % 2 ? "0" + h : h));
    const size_t lead = t.find_first_not_of('0');
    // An all-zero value has no significant digit and becomes empty, so the padding below rebuilds
    // it as zeros of full length.
    t = lead == std::string::npos ? "" : t.substr(lead);
    // A value too long for the field is returned whole, so a bad vector shows up as a mismatch and
    // is not silently cut.
    return t.size() >= 2 * bytes ? t : std::string(2 * bytes - t.size(), '0') + t;
}

// Uncompressed form: 04, then both coordinates at full field length, since a reader splits them by
// length alone. On a 32-byte field this is 65 bytes, or 130 hex digits.
std::string point(const std::string& x, const std::string& y, size_t flen) {
    return "04" + fixed_hex(x, flen) + fixed_hex(y, flen);
}

size_t field_len(const std::string& curve) {
    if (curve == "prime192v1") return 24;
    if (curve == "secp224r1") return 28;
    if (curve == "prime256v1") return 32;
    if (curve == "secp384r1") return 48;
    // 521 bits round up to 66 bytes. Any name not listed above also ends here, so a new curve
    // needs its own line.
    return 66;
}

Pkey ec_key(const std::string& curve, const std::string& d, const std::string& x, const std::string& y) {
    std::vector<Part> parts = {{Part::kUtf8, "group", curve},
                               {Part::kOctets, "pub", point(x, y, field_len(curve))}};
    // An empty d leaves the private part out and so makes a peer key.
    if (!d.empty()) parts.push_back({Part::kBn, "priv", d});
    return key_from("EC", parts);
}

// KAS ECC (ephemeral unified, ZZ only): the IUT's key with the CAVS public
// key; the CAVS keys that fail public-key validation fail as peers.
TEST(Ecdh, KasEccValidity) {
    int pass = 0, refused = 0;
    for (const auto& c : load_vectors("ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_resp.fax")) {
        if (!c.has("Result")) continue;
        // The first two letters of the section name select the curve, so a section starting with
        // "EC" means prime256v1.
        const auto it = curve_of_section().find(c.section.substr(0, 2));
        ASSERT_NE(it, curve_of_section().end()) << c.section;
        const std::string curve = it->second;
        const std::string& result = c.str("Result");
        Pkey own = ec_key(curve, c.str("dsIUT"), c.str("QsIUTx"), c.str("QsIUTy"));
        Pkey peer = ec_key(curve, "", c.str("QsCAVSx"), c.str("QsCAVSy"));
        ERR_empty_queue();
        // The space after the digit keeps "(1 " from matching a longer number. A peer that fails
        // to import counts as refused, but if it does import, own must exist too, so a broken own
        // key can't pass as a refusal.
        if (result.find("(1 ") != std::string::npos || result.find("(2 ") != std::string::npos) {
            // Off the curve: refused at import or by the peer check.
            EXPECT_TRUE(!peer || (own && derive(own.get(), peer.get()).rc != 1)) << c.line;
            ERR_empty_queue();
            ++refused;
            continue;
        }
        // These cases reach no assertion and enter neither total.
        if (result.find("(5 ") != std::string::npos || result.find("(6 ") != std::string::npos) continue;
        ASSERT_TRUE(own && peer) << c.line;
        Derived d = derive(own.get(), peer.get());
        ASSERT_EQ(d.rc, 1) << c.line;
        // The secret has the full field length, so Z must be brought to the same length or leading
        // zeros would cause false mismatches.
        const std::string z = fixed_hex(c.str("Z"), field_len(curve));
        if (result.find("P (") == 0) {
            EXPECT_EQ(to_hex(d.secret), z) << c.line;
            ++pass;
        } else {
            EXPECT_NE(to_hex(d.secret), z) << c.line;  // a changed d or Z
        }
    }
    EXPECT_GE(pass, 16);
    EXPECT_GE(refused, 4);
}

// Both members are null when no matching record is found, so tests check them before deriving.
struct EcPair {
    Pkey own, peer;
};

// The P-256 case 0 of the KAS file.
EcPair p256_pair() {
    for (const auto& c : load_vectors("ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_resp.fax")) {
        // rfind with position 0 is a prefix test: the section must begin with EC, and the result
        // with "P (0".
        if (c.section.rfind("EC", 0) != 0 || !c.has("Result") || c.str("Result").find("P (0") != 0) continue;
        return {ec_key("prime256v1", c.str("dsIUT"), c.str("QsIUTx"), c.str("QsIUTy")),
                ec_key("prime256v1", "", c.str("QsCAVSx"), c.str("QsCAVSy"))};
    }
    return {};
}

TEST(Ecdh, ShortBufferGetsLeadingBytes) {
    EcPair k = p256_pair();
    ASSERT_TRUE(k.own && k.peer);
    Derived whole = derive(k.own.get(), k.peer.get());
    ASSERT_EQ(whole.secret.size(), 32u);
    // Plain ECDH treats a 20-byte buffer as a request for the first 20 of 32 bytes and reports
    // success. Callers must compare lengths themselves, as the return code does not show the cut.
    Derived part = derive(k.own.get(), k.peer.get(), nullptr, true, 20);
    ASSERT_EQ(part.rc, 1);
    EXPECT_EQ(part.secret, Bytes(whole.secret.begin(), whole.secret.begin() + 20));
}

TEST(Ecdh, PeerOnAnotherCurve) {
    EcPair k = p256_pair();
    ASSERT_TRUE(k.own);
    Ctx g(EVP_PKEY_CTX_create_for_name(nullptr, "EC", nullptr));
    ASSERT_EQ(EVP_PKEY_keygen_start(g.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_group_name(g.get(), "secp384r1"), 1);
    EVP_PKEY* p384 = nullptr;
    ASSERT_EQ(EVP_PKEY_generate(g.get(), &p384), 1);
    // Takes ownership of the generated key. It is declared before c, so the context is destroyed
    // first.
    Pkey hold(p384);
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, k.own.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_derive_start(c.get()), 1);
    ERR_empty_queue();
    // The mismatch is caught when the peer is set, before any derive call.
    EXPECT_LE(EVP_PKEY_derive_set_peer_ex(c.get(), p384, 0), 0);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibProv, 203}));
}

VARL_PARAM utf8(const char* k, const char* v) { return VARL_PARAM_make_utf8_string(k, const_cast<char*>(v), 0); }

TEST(Ecdh, ParametersAndCofactorMode) {
    EcPair k = p256_pair();
    ASSERT_TRUE(k.own && k.peer);
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, k.own.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_derive_start(c.get()), 1);
    // Starts at a value the query should not return, so a query that wrote nothing would be
    // noticed.
    int mode = 7;
    VARL_PARAM get[] = {VARL_PARAM_make_int("ecdh-cofactor-mode", &mode), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_CTX_query_params(c.get(), get), 1);
    EXPECT_EQ(mode, 0);  // the key's own flag
    int two = 2;
    VARL_PARAM bad[] = {VARL_PARAM_make_int("ecdh-cofactor-mode", &two), VARL_PARAM_make_terminator()};
    // Of the values tried here, 0 is reported and 1 is accepted, while 2 must be refused.
    EXPECT_EQ(EVP_PKEY_CTX_apply_params(c.get(), bad), 0);
    VARL_PARAM x942[] = {utf8("kdf-type", "X942KDF-ASN1"), VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_PKEY_CTX_apply_params(c.get(), x942), 0);
    // Cofactor 1: mode 1 derives the same secret.
    int one = 1;
    VARL_PARAM on[] = {VARL_PARAM_make_int("ecdh-cofactor-mode", &one), VARL_PARAM_make_terminator()};
    EXPECT_EQ(to_hex(derive(k.own.get(), k.peer.get(), on).secret),
              to_hex(derive(k.own.get(), k.peer.get()).secret));
}

// X9.63 KDF over the shared x: SEC 1 3.6.1 with SHA-256 and shared info,
// expected value from the KDF itself run on the plain secret.
TEST(Ecdh, X963Kdf) {
    EcPair k = p256_pair();
    ASSERT_TRUE(k.own && k.peer);
    Bytes ukm = hex("a1b2c3");
    // 40 bytes need two SHA-256 blocks, 32 and then 8, so the block counter is tested as well as
    // the first hash.
    size_t outlen = 40;
    VARL_PARAM p[] = {utf8("kdf-type", "X963KDF"), utf8("kdf-digest", "SHA256"),
                      VARL_PARAM_make_size("kdf-outlen", &outlen),
                      VARL_PARAM_make_octet_string("kdf-ukm", ukm.data(), ukm.size()), VARL_PARAM_make_terminator()};
    Derived d = derive(k.own.get(), k.peer.get(), p);
    ASSERT_EQ(d.rc, 1);
    ASSERT_EQ(d.secret.size(), 40u);
    // X9.63: K = H(Z || 00000001 || info) || H(Z || 00000002 || info).
    Bytes z = derive(k.own.get(), k.peer.get()).secret;
    Bytes expect;
    for (unsigned char i = 1; i <= 2; i++) {
        Bytes in = z;
        // The counter is a 4-byte big-endian number starting at 1; with at most two blocks only
        // its last byte changes.
        in.insert(in.end(), {0, 0, 0, i});
        in.insert(in.end(), ukm.begin(), ukm.end());
        unsigned char md[32];
        size_t mdlen = sizeof md;
        ASSERT_EQ(EVP_DigestQuick(nullptr, "SHA256", nullptr, in.data(), in.size(), md, &mdlen), 1);
        expect.insert(expect.end(), md, md + 32);
    }
    // Two whole blocks make 64 bytes, of which the KDF output keeps the first 40.
    expect.resize(40);
    EXPECT_EQ(d.secret, expect);
    // The length query gives the KDF length; a short buffer is refused.
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, k.own.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_derive_init_ex(c.get(), p), 1);
    ASSERT_EQ(EVP_PKEY_derive_set_peer_ex(c.get(), k.peer.get(), 1), 1);
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_derive(c.get(), nullptr, &len), 1);
    EXPECT_EQ(len, 40u);
    // With a KDF in use a short buffer is an error and not a request for leading bytes, unlike the
    // plain secret.
    unsigned char out[39];
    len = sizeof out;
    EXPECT_EQ(EVP_PKEY_derive(c.get(), out, &len), 0);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibProv, 106}));
}

// ---- DH ----

Pkey dh_key(const std::map<std::string, std::string>& dom, const std::string& x, const std::string& y) {
    // The domain must be known before a key is built: at() throws on a missing entry. q is passed
    // along with p and g under the DHX type.
    std::vector<Part> parts = {{Part::kBn, "p", dom.at("P")}, {Part::kBn, "q", dom.at("Q")},
                               {Part::kBn, "g", dom.at("G")}, {Part::kBn, "pub", y}};
    if (!x.empty()) parts.push_back({Part::kBn, "priv", x});
    return key_from("DHX", parts);
}

// RFC 5114 appendix A and the KAS FFC validity file: IUT key, CAVS public
// value, Z (padded to the prime's length with "pad").
void run_ffc_file(const char* file, int* pass, int* refused) {
    // dom holds the current group and serves every case until another P appears, while acc holds
    // the fields of one case.
    std::map<std::string, std::string> dom, acc;
    int one = 1;
    VARL_PARAM pad[] = {VARL_PARAM_make_int("pad", &one), VARL_PARAM_make_terminator()};
    for (const auto& c : load_vectors(file)) {
        // A case may be spread over several records, so fields pile up until both Z and Result are
        // there. Until then the loop moves on without clearing anything.
        for (const auto& [k, v] : c.fields) acc[k] = v;
        if (c.has("P")) {
            dom = {{"P", c.str("P")}, {"Q", c.str("Q")}, {"G", c.str("G")}};
        }
        if (!acc.count("Z") || !acc.count("Result")) continue;
        // A copy, because acc is cleared before the text is examined.
        const std::string result = acc["Result"];
        // The prime's byte length sets the length of the expected secret: a 2048-bit P gives 256
        // bytes, and a shorter Z gets leading zeros.
        const size_t plen = hex(dom["P"]).size();
        Pkey own = dh_key(dom, acc["XstatIUT"], acc["YstatIUT"]);
        Pkey peer = dh_key(dom, "", acc["YstatCAVS"]);
        const std::string z = fixed_hex(acc["Z"], plen);
        // Must come after both keys and z are built from acc, and before any continue below.
        // Otherwise the next record would find the old Z and Result and run as a complete case.
        acc.clear();
        ERR_empty_queue();
        if (result.find("(1 ") != std::string::npos) {
            // The peer's value fails its check: import, set-peer or derive.
            EXPECT_TRUE(!peer || !own || derive(own.get(), peer.get(), pad, false).rc != 1) << c.line;
            ERR_empty_queue();
            ++*refused;
            continue;
        }
        // Skipped only after acc was cleared, so these cases leave nothing behind for the next
        // one.
        if (result.find("(3 ") != std::string::npos || result.find("(4 ") != std::string::npos) continue;
        ASSERT_TRUE(own && peer) << c.line;
        Derived d = derive(own.get(), peer.get(), pad);
        ASSERT_EQ(d.rc, 1) << c.line;
        if (result.find("P (") == 0) {
            EXPECT_EQ(to_hex(d.secret), z) << c.line;
            ++*pass;
        } else {
            // The derivation itself succeeds in these cases; it is the listed Z that must not
            // match.
            EXPECT_NE(to_hex(d.secret), z) << c.line;
        }
    }
}

TEST(Dh, Rfc5114AppendixA) {
    int pass = 0, refused = 0;
    run_ffc_file("rfc5114/RFC5114.txt", &pass, &refused);
    // The exact count requires every one of the RFC's three groups to be reached and to match.
    EXPECT_EQ(pass, 3);
}

TEST(Dh, KasFfcValidity) {
    int pass = 0, refused = 0;
    run_ffc_file("nist-kasvs-ffc/KASValidityTest_FFCStatic_NOKC_ZZOnly_resp.fax", &pass, &refused);
    // Matches have only a lower limit, while the refused peers are counted exactly, so one wrongly
    // accepted or skipped is noticed.
    EXPECT_GE(pass, 18);
    EXPECT_EQ(refused, 3);
}

}  // namespace
