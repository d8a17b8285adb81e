// SM2: the worked examples of draft-shen-sm2 (Z, signature, encryption on
// the test curve with the published k), round trips on the SM2 curve, and
// the refusals of decryption, verification and the private-key check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "internal/mem.h"
#include "internal/sm2_impl.h"
#include "tests/sm2/sm2_test_util.h"

using namespace sm2_test;

namespace {

// The length stops at the terminator, which is not copied; a zero byte inside the text would cut
// it short.
Bytes str_bytes(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. After a failure the caller still gets 32 bytes, the SM3 digest size.
Bytes z_of(const EC_KEY* key, const Bytes& id) {
    Md md = sm3();
    Bytes z(32);
    EXPECT_EQ(varl_sm2_compute_z_digest(z.data(), md.get(), id.data(), id.size(), key), 1);
    return z;
}

// Asks for the size first, then encrypts into a buffer of that size. The size is an upper bound,
// as DER integers shrink with leading zeros, so the result is cut to the length that was written.
Bytes encrypt(const EC_KEY* key, const Bytes& msg) {
    Md md = sm3();
    size_t room = 0;
    EXPECT_EQ(varl_sm2_encrypted_size(key, md.get(), msg.size(), &room), 1);
    Bytes out(room);
    // Goes in as the capacity and comes back as the length written; room keeps the bound for the
    // comparison below.
    size_t len = room;
    EXPECT_EQ(varl_sm2_encrypt(key, md.get(), msg.data(), msg.size(), out.data(), &len), 1);
    EXPECT_LE(len, room);
    out.resize(len);
    return out;
}

// On success out is cut to the plaintext. On failure it keeps its full size, so that a test can
// look at every byte the call was given.
struct Decrypted {
    int ok;
    Bytes out;
};

Decrypted decrypt(const EC_KEY* key, const Bytes& ct, size_t room) {
    Md md = sm3();
    // The 0xAA fill makes the all_zero checks after a refusal mean something: they pass only if
    // decryption itself cleared the buffer.
    Decrypted d{0, Bytes(room, 0xAA)};
    size_t len = room;
    d.ok = varl_sm2_decrypt(key, md.get(), ct.data(), ct.size(), d.out.data(), &len);
    if (d.ok) d.out.resize(len);
    return d;
}

// True for an empty vector too, so a refusal test has to give decrypt a room above 0.
bool all_zero(const Bytes& b) {
    return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; });
}

// The DER ciphertext {x, y, C3, C2} from its parts.
Bytes ciphertext(const std::string& x, const std::string& y, const Bytes& c3, const Bytes& c2) {
    // 0x30 is a SEQUENCE and 0x04 an OCTET STRING. The hash C3 stands before the masked text C2.
    return tlv(0x30, cat({integer(x), integer(y), tlv(0x04, c3), tlv(0x04, c2)}));
}

TEST(Sm2Z, DraftExample) {
    const auto& c = example("A.2 Fp-256 signature");
    Key key = example_key(c, "dA", "xA", "yA");
    EXPECT_EQ(z_of(key.get(), c.bytes("IDA")), c.bytes("ZA"));
}

// Z over an empty identifier has ENTL 00 00 and nothing else before a.
TEST(Sm2Z, EmptyIdentifierIsTwoZeroBytes) {
    const auto& c = example("A.2 Fp-256 signature");
    Key key = example_key(c, "dA", "xA", "yA");
    Bytes input = {0x00, 0x00};
    // The order is part of what is hashed: coefficients, generator, public key. Each value goes in
    // at the width the vector gives; a dropped leading zero would change the digest.
    for (const char* f : {"a", "b", "xG", "yG", "xA", "yA"}) {
        const Bytes v = c.bytes(f);
        input.insert(input.end(), v.begin(), v.end());
    }
    unsigned char md[32];
    size_t len = 0;
    ASSERT_TRUE(EVP_DigestQuick(nullptr, "SM3", nullptr, input.data(), input.size(), md, &len));
    EXPECT_EQ(z_of(key.get(), {}), Bytes(md, md + len));
}

TEST(Sm2Z, IdentifierLengthLimit) {
    Key key = sm2_key();
    Md md = sm3();
    // The identifier's length enters Z as a bit count in two bytes. 8190 bytes, or 65520 bits, is
    // the longest accepted and 8191 is refused, so the two calls pin the limit from both sides.
    Bytes id(8191, 'a'), z(32);
    ERR_empty_queue();
    EXPECT_EQ(varl_sm2_compute_z_digest(z.data(), md.get(), id.data(), id.size(), key.get()), 0);
    EXPECT_EQ(last_lib(), ERR_LIB_SM2);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(SM2_R_ID_TOO_LARGE));
    EXPECT_EQ(varl_sm2_compute_z_digest(z.data(), md.get(), id.data(), 8190, key.get()), 1);
}

TEST(Sm2Sign, DraftExample) {
    const auto& c = example("A.2 Fp-256 signature");
    Key key = example_key(c, "dA", "xA", "yA");
    Md md = sm3();
    const Bytes id = c.bytes("IDA"), msg = c.bytes("M");
    {
        // The inner block ends this nonce source before the digest form below sets up another.
        ChosenNonce nonce;
        nonce.push(c.bytes("k"));
        Sig sig(varl_sm2_message_sign(key.get(), md.get(), id.data(), id.size(), msg.data(), msg.size()));
        ASSERT_TRUE(sig);
        EXPECT_EQ(bn_test::text(ECDSA_SIG_peek_r(sig.get())), c.str("r"));
        EXPECT_EQ(bn_test::text(ECDSA_SIG_peek_s(sig.get())), c.str("s"));
        EXPECT_EQ(varl_sm2_message_verify(key.get(), md.get(), sig.get(), id.data(), id.size(), msg.data(),
                                          msg.size()),
                  1);
        // Another identifier gives another Z, so the signature fails.
        const Bytes other = str_bytes("1234567812345678");
        EXPECT_EQ(varl_sm2_message_verify(key.get(), md.get(), sig.get(), other.data(), other.size(), msg.data(),
                                          msg.size()),
                  0);
    }
    // The digest form over e = H(Z || M).
    const Bytes e = c.bytes("e");
    // Built by hand from r and s, so the signer's encoding is compared byte for byte and not
    // merely read back by the library's own decoder.
    const Bytes der = cat({tlv(0x30, cat({integer(c.str("r")), integer(c.str("s"))}))});
    ChosenNonce nonce;
    nonce.push(c.bytes("k"));
    // Two 256-bit integers take at most 33 content bytes each with the sign byte, so the DER needs
    // at most 2 + 2 * 35 = 72 bytes.
    Bytes sig(80);
    unsigned int len = 0;
    ASSERT_EQ(varl_sm2_internal_sign(e.data(), static_cast<int>(e.size()), sig.data(), &len, key.get()), 1);
    sig.resize(len);
    EXPECT_EQ(sig, der);
    EXPECT_EQ(varl_sm2_internal_verify(e.data(), static_cast<int>(e.size()), der.data(), static_cast<int>(der.size()),
                                       key.get()),
              1);
    Bytes e2 = e;
    // Verification recomputes r as e + x1 mod n, so changing e by one moves the result by one and
    // it no longer equals r.
    e2[31] ^= 1;
    EXPECT_EQ(varl_sm2_internal_verify(e2.data(), static_cast<int>(e2.size()), der.data(),
                                       static_cast<int>(der.size()), key.get()),
              0);
}

// Nonce candidates outside [1, n) are thrown away and the next usable one
// signs.
TEST(Sm2Sign, NonceCandidatesOutsideTheRange) {
    const auto& c = example("A.2 Fp-256 signature");
    Key key = example_key(c, "dA", "xA", "yA");
    const Bytes e = c.bytes("e");
    const Bytes der = tlv(0x30, cat({integer(c.str("r")), integer(c.str("s"))}));
    Bn n = from_hex(c.str("n")), n1 = from_hex(c.str("n"));
    ASSERT_TRUE(BN_increment_by_word(n1.get(), 1));
    // Shortest big-endian form: 256 bits give (256 + 7) / 8 = 32 bytes. Zero has bit length 0 and
    // would give no bytes, which is why the zero case below spells out its one byte.
    auto bytes_of = [](const BIGNUM* v) {
        Bytes b(static_cast<size_t>(BN_bit_length(v) + 7) / 8);
        BN_to_bytes_be(v, b.data());
        return b;
    };
    // Each case puts one unusable candidate before the published k, so the expected signature is
    // the same for all three.
    const struct {
        const char* name;
        std::vector<Bytes> draws;
    } cases[] = {
        {"n, then k", {bytes_of(n.get()), c.bytes("k")}},
        {"n + 1, then k", {bytes_of(n1.get()), c.bytes("k")}},
        {"0, then k", {Bytes{0}, c.bytes("k")}},
    };
    for (const auto& t : cases) {
        // A fresh source for each case, so an unused draw cannot leak into the next one.
        ChosenNonce nonce;
        for (const Bytes& d : t.draws) nonce.push(d);
        Bytes sig(80);
        unsigned int len = 0;
        ASSERT_EQ(varl_sm2_internal_sign(e.data(), static_cast<int>(e.size()), sig.data(), &len, key.get()), 1)
            << t.name;
        sig.resize(len);
        // Equality shows the first candidate was dropped and not reduced: n + 1 taken mod n would
        // be 1 and would sign with k = 1, giving another r.
        EXPECT_EQ(sig, der) << t.name;
        // Both draws are gone, so the unusable one really was offered to the signer.
        EXPECT_EQ(nonce.left(), 0u) << t.name;
    }
}

// The ladder's products (k G, and k P as decryption's d C1) equal the
// windowed sum's for k mod n, for scalars at and around 0 and n, wider
// than n, and negative.
TEST(Sm2Ladder, ProductsOfEdgeScalars) {
    const auto& c = example("C.2 Fp-256 encryption");
    Key key = example_key(c, "dB", "xB", "yB");
    const EC_GROUP* g = EC_KEY_peek_group(key.get());
    Ctx ctx(BN_CTX_create());
    Point c1 = point_xy(g, c.str("x1"), c.str("y1"), ctx.get());
    const std::string n = c.str("n");
    // These are hex strings, so appending "05" to n multiplies it by 256 and adds 5: the value
    // -(256 n + 5) is n - 5 mod n. The last one is 2^324 + 7, far wider than the order.
    const std::string scalars[] = {"0", "1", "2", c.str("dB"), n, "-1", "-" + n + "05",
                                   "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                   "1" + std::string(80, '0') + "7"};
    Bn m = make(), zero = make();
    for (const std::string& v : scalars) {
        Bn k = from_hex(v);
        // The windowed sum gets k already brought into [0, n), for example n - 1 for -1. The
        // ladder gets k as it is, so agreement also tests how it handles the unreduced scalar.
        ASSERT_TRUE(BN_mod_nonneg(m.get(), k.get(), EC_GROUP_peek_order(g), ctx.get()));
        // The cast gives both list elements the type const EC_POINT*; with two different pointer
        // types the braced list would not compile.
        for (const EC_POINT* p : {EC_GROUP_peek_generator(g), static_cast<const EC_POINT*>(c1.get())}) {
            Point ladder(EC_POINT_new(g)), windowed(EC_POINT_new(g));
            // A null generator scalar with a single point takes the ladder. The call after it
            // passes a scalar that is present but zero, which changes the route and not the sum.
            ASSERT_TRUE(EC_POINT_mul(g, ladder.get(), nullptr, p, k.get(), ctx.get())) << v;
            // g_scalar and one point: the windowed sum, here 0 G + m P.
            ASSERT_TRUE(EC_POINT_mul(g, windowed.get(), zero.get(), p, m.get(), ctx.get())) << v;
            EXPECT_EQ(EC_POINT_cmp(g, ladder.get(), windowed.get(), ctx.get()), 0) << v;
        }
        // Two routes could agree on a wrong point, so for the draft's own key the product is also
        // held against the published x2 and y2.
        if (v == c.str("dB")) {
            Point shared(EC_POINT_new(g));
            ASSERT_TRUE(EC_POINT_mul(g, shared.get(), nullptr, c1.get(), k.get(), ctx.get()));
            EXPECT_EQ(xy(g, shared.get(), ctx.get()), c.str("x2") + "," + c.str("y2"));
        }
    }
}

// d = n - 1 makes 1 + d zero mod n: no signature exists, and signing
// refuses the key instead of drawing nonces for ever.
TEST(Sm2Sign, KeyWithoutInverseRefused) {
    const auto& c = example("A.2 Fp-256 signature");
    Key key = example_key(c, "dA", "xA", "yA");
    Bn d = from_hex(c.str("n"));
    ASSERT_TRUE(BN_decrement_by_word(d.get(), 1));
    // Only the private scalar is replaced; the public point is still that of dA. Signing has s =
    // (k - r d) / (1 + d), and here 1 + d = n, which has no inverse.
    ASSERT_TRUE(EC_KEY_put_private_scalar(key.get(), d.get()));
    const Bytes e = c.bytes("e");
    Bytes sig(80);
    unsigned int len = 0;
    ERR_empty_queue();
    EXPECT_EQ(varl_sm2_internal_sign(e.data(), static_cast<int>(e.size()), sig.data(), &len, key.get()), -1);
    // Looks at the oldest entry, the first cause, so errors that outer layers add later do not
    // matter.
    EXPECT_EQ(ERR_LIBRARY_ID(ERR_peek_oldest_code()), ERR_LIB_SM2);
    EXPECT_EQ(static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_oldest_code())),
              static_cast<uint32_t>(SM2_R_INVALID_PRIVATE_KEY));
}

TEST(Sm2Sign, RoundTripOnSm2Curve) {
    Key key = sm2_key();
    Md md = sm3();
    const Bytes msg = str_bytes("message digest");
    for (const Bytes& id : {Bytes{}, str_bytes("1234567812345678")}) {
        // The nonce is random here and no fixed signature can be expected; verification is the
        // only check.
        Sig sig(varl_sm2_message_sign(key.get(), md.get(), id.data(), id.size(), msg.data(), msg.size()));
        ASSERT_TRUE(sig);
        EXPECT_EQ(varl_sm2_message_verify(key.get(), md.get(), sig.get(), id.data(), id.size(), msg.data(),
                                          msg.size()),
                  1);
        Bytes tampered = msg;
        // Flips one bit, turning the leading "m" into "M".
        tampered[0] ^= 0x20;
        EXPECT_EQ(varl_sm2_message_verify(key.get(), md.get(), sig.get(), id.data(), id.size(), tampered.data(),
                                          tampered.size()),
                  0);
    }
    // Digest form with the largest DER pair.
    Bytes e(32, 0x5A), sig(ECDSA_max_signature_size(key.get()));
    unsigned int len = 0;
    ASSERT_EQ(varl_sm2_internal_sign(e.data(), 32, sig.data(), &len, key.get()), 1);
    // Passes len and not the buffer size: the buffer may be longer than the signature, and extra
    // bytes after the DER are refused.
    EXPECT_EQ(varl_sm2_internal_verify(e.data(), 32, sig.data(), static_cast<int>(len), key.get()), 1);
}

TEST(Sm2Verify, MalformedAndOutOfRange) {
    const auto& c = example("A.2 Fp-256 signature");
    Key key = example_key(c, "dA", "xA", "yA");
    const Bytes e = c.bytes("e");
    const std::string n = c.str("n");
    // Clears the queue before each call, so last_reason belongs to that call. A result of -1 means
    // the bytes could not be decoded, 0 that a decoded pair is not a valid signature.
    auto verify = [&](const Bytes& der) {
        ERR_empty_queue();
        return varl_sm2_internal_verify(e.data(), static_cast<int>(e.size()), der.data(),
                                        static_cast<int>(der.size()), key.get());
    };
    const Bytes r = integer(c.str("r")), s = integer(c.str("s"));
    // r with a superfluous leading zero byte.
    Bytes padded_r = tamzel_test::hex("00" + c.str("r"));
    // With a second zero byte the encoding is never minimal, whatever the top bit of r: DER allows
    // a single 00, and only before a byte of 0x80 or more.
    padded_r.insert(padded_r.begin(), 0);
    EXPECT_EQ(verify(tlv(0x30, cat({tlv(0x02, padded_r), s}))), -1);
    EXPECT_EQ(verify(cat({tlv(0x30, cat({r, s})), Bytes{0x00}})), -1);  // trailing byte
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(SM2_R_INVALID_ENCODING));
    // Zero and n are the values just outside [1, n - 1]. Each pair is proper DER with one good
    // half, so the answer is 0 and not -1.
    struct {
        std::string r, s;
    } const bad[] = {{c.str("r"), "00"}, {c.str("r"), n}, {"00", c.str("s")}, {n, c.str("s")}};
    for (const auto& b : bad) {
        EXPECT_EQ(verify(tlv(0x30, cat({integer(b.r), integer(b.s)}))), 0) << b.r << " " << b.s;
        EXPECT_EQ(last_reason(), static_cast<uint32_t>(SM2_R_BAD_SIGNATURE));
    }
}

TEST(Sm2Encrypt, DraftExample) {
    const auto& c = example("C.2 Fp-256 encryption");
    Key key = example_key(c, "dB", "xB", "yB");
    const Bytes msg = c.bytes("M");
    const Bytes want = ciphertext(c.str("x1"), c.str("y1"), c.bytes("C3"), c.bytes("C2"));
    ChosenNonce nonce;
    nonce.push(c.bytes("k"));
    const Bytes ct = encrypt(key.get(), msg);
    EXPECT_EQ(nonce.left(), 0u);
    EXPECT_EQ(tamzel_test::to_hex(ct), tamzel_test::to_hex(want));
    size_t pt = 0;
    // Takes no key: the plaintext length can be read from the ciphertext, as C2 is as long as the
    // message.
    EXPECT_EQ(varl_sm2_plaintext_size(want.data(), want.size(), &pt), 1);
    EXPECT_EQ(pt, msg.size());
    // Decrypts the published ciphertext, not the one made above, so this half stands by itself.
    // The room is exactly the message length, the smallest that works.
    Decrypted d = decrypt(key.get(), want, msg.size());
    EXPECT_EQ(d.ok, 1);
    EXPECT_EQ(d.out, msg);
}

TEST(Sm2Encrypt, RoundTripOnSm2Curve) {
    Key key = sm2_key();
    // 31 and 32 sit at the edge of one SM3 output, and 200 needs seven mask blocks. With 0 the
    // mask is empty, which must not be taken for an all-zero mask that calls for another k.
    for (size_t n : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{200}}) {
        Bytes msg(n);
        for (size_t i = 0; i < n; ++i) msg[i] = static_cast<uint8_t>(i * 7 + 3);
        const Bytes ct = encrypt(key.get(), msg);
        // Five bytes more than needed, so comparing with msg also checks the length that
        // decryption reports.
        Decrypted d = decrypt(key.get(), ct, n + 5);
        EXPECT_EQ(d.ok, 1) << n;
        EXPECT_EQ(d.out, msg) << n;
    }
}

TEST(Sm2Decrypt, Refusals) {
    const auto& c = example("C.2 Fp-256 encryption");
    Key key = example_key(c, "dB", "xB", "yB");
    const Bytes c2 = c.bytes("C2"), c3 = c.bytes("C3");
    const std::string x1 = c.str("x1"), y1 = c.str("y1");
    Bytes flipped = c2;
    flipped[4] ^= 0x08;
    Bytes moved_y = tamzel_test::hex(y1);
    // For one x only y and p - y lie on the curve, so changing the lowest bit of y takes the point
    // off it.
    moved_y[31] ^= 1;
    // In the first case the ciphertext is good and only the room is short; the others have room
    // enough and fail on their bytes.
    struct Case {
        const char* name;
        Bytes ct;
        size_t room;
        int lib;
        uint32_t reason;
    } const cases[] = {
        {"output one byte short", ciphertext(x1, y1, c3, c2), c2.size() - 1, ERR_LIB_SM2, SM2_R_BUFFER_TOO_SMALL},
        {"C3 of 31 bytes", ciphertext(x1, y1, Bytes(c3.begin(), c3.end() - 1), c2), 64, ERR_LIB_SM2,
         SM2_R_INVALID_ENCODING},
        {"one bit of C2", ciphertext(x1, y1, c3, flipped), 64, ERR_LIB_SM2, SM2_R_INVALID_DIGEST},
        {"C1 off the curve", ciphertext(x1, tamzel_test::to_hex(moved_y), c3, c2), 64, ERR_LIB_SM2,
         static_cast<uint32_t>(ERR_REASON_ID(ERR_R_EC_LIB))},
        {"not DER", Bytes{0x30, 0x03, 0x02, 0x01}, 64, ERR_LIB_SM2, SM2_R_ASN1_ERROR},
        {"trailing byte", cat({ciphertext(x1, y1, c3, c2), Bytes{0}}), 64, ERR_LIB_SM2, SM2_R_ASN1_ERROR},
    };
    for (const Case& t : cases) {
        ERR_empty_queue();
        Decrypted d = decrypt(key.get(), t.ct, t.room);
        EXPECT_EQ(d.ok, 0) << t.name;
        EXPECT_TRUE(all_zero(d.out)) << t.name;
        // Looks at the newest entry, the one decryption itself puts on top. For C1 off the curve
        // that is the SM2 library's note that the EC library failed.
        EXPECT_EQ(ERR_LIBRARY_ID(ERR_peek_newest_code()), t.lib) << t.name;
        EXPECT_EQ(static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())), t.reason) << t.name;
    }
    size_t pt = 0;
    ERR_empty_queue();
    // Index 4 is the "not DER" case, whose sequence claims three bytes and has two; a row added
    // before it would shift the index. The size query names another reason than decryption does
    // for the same bytes.
    EXPECT_EQ(varl_sm2_plaintext_size(cases[4].ct.data(), cases[4].ct.size(), &pt), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(SM2_R_INVALID_ENCODING));
}

TEST(Sm2PrivateCheck, Range) {
    Key key = sm2_key();
    const BIGNUM* n = EC_GROUP_peek_order(EC_KEY_peek_group(key.get()));
    EXPECT_EQ(varl_sm2_key_private_check(key.get()), 1);
    // The valid range is [1, n - 2]: n - 1 is refused because 1 + d would be 0 mod n, n - 2 is the
    // largest accepted, and 1 the smallest.
    struct {
        long delta;  // d = n + delta, or 1 for delta 0
        int want;
    } const cases[] = {{-1, 0}, {-2, 1}, {0, 1}};
    for (const auto& t : cases) {
        Bn d(BN_duplicate(n));
        if (t.delta == 0)
            BN_assign_word(d.get(), 1);
        else
            BN_decrement_by_word(d.get(), static_cast<BN_ULONG>(-t.delta));
        // The new key is given no public point, so the check has to judge the scalar alone.
        Key k(EC_KEY_create_by_curve_name(kSm2CurveNid));
        ASSERT_TRUE(EC_KEY_put_private_scalar(k.get(), d.get()));
        ERR_empty_queue();
        EXPECT_EQ(varl_sm2_key_private_check(k.get()), t.want) << t.delta;
        if (t.want == 0) {
            EXPECT_EQ(last_reason(), static_cast<uint32_t>(SM2_R_INVALID_PRIVATE_KEY));
        }
    }
}

}  // namespace

namespace {

// A mask source that gives zeros for its first `zeros` calls, then the
// X9.63 mask of SM3 (the default path's), counting its calls.
struct ZeroMasks {
    // The counters are static because the hook takes a plain function pointer, which cannot carry
    // an object. Only one ZeroMasks should therefore live at a time.
    static int& zeros() {
        static int n = 0;
        return n;
    }
    static int& calls() {
        static int n = 0;
        return n;
    }
    static int source(unsigned char* out, size_t len, const unsigned char* z, size_t zlen) {
        ++calls();
        // Counts down as it goes: with ZeroMasks(1) the first call writes zeros and the second a
        // real mask.
        if (zeros() > 0) {
            --zeros();
            std::memset(out, 0, len);
            return 1;
        }
        sm2_test::Md md = sm2_test::sm3();
        return varl_ecdh_derive_x963_kdf(out, len, z, zlen, nullptr, 0, md.get(), nullptr, nullptr);
    }
    // Sets the counters before installing the hook, since they outlive each object and still hold
    // the previous one's values.
    explicit ZeroMasks(int n) {
        zeros() = n;
        calls() = 0;
        varl_sm2_test_only_install_mask(&source);
    }
    // Takes the hook out again; left in place, it would serve the masks of later tests as well.
    ~ZeroMasks() { varl_sm2_test_only_install_mask(nullptr); }
    // No copies: the destructor of a copy would remove the hook while the first object still
    // relies on it.
    ZeroMasks(const ZeroMasks&) = delete;
    ZeroMasks& operator=(const ZeroMasks&) = delete;
};

// A mask of all zeros would send the message in the clear: encryption
// draws k again, decryption refuses the ciphertext. The message is long
// enough that the second, real mask is never all zeros by chance (a one-byte
// mask is, once in 256 runs).
TEST(Sm2ZeroMask, EncryptionDrawsAgainAndDecryptionRefuses) {
    Key key = sm2_key();
    const Bytes msg = str_bytes("sixteen byte msg");
    Bytes ct;
    {
        // The block removes the hook before the decryption below, which thus runs on the default
        // mask and shows that the ciphertext was made with the real one.
        ZeroMasks zero(1);
        ct = encrypt(key.get(), msg);
        // One call for the k whose mask was zero and one for the k drawn after it.
        EXPECT_EQ(ZeroMasks::calls(), 2);
    }
    Decrypted good = decrypt(key.get(), ct, msg.size() + 4);
    EXPECT_EQ(good.ok, 1);
    EXPECT_EQ(good.out, msg);
    // An unmasked ciphertext with a correct C3 (C2 = M, C3 = H(x2 || M || y2)
    // from d C1) is refused when the mask is zero, as a bad C3 is.
    tamzel::sm2::Ciphertext parts;
    ASSERT_TRUE(tamzel::sm2::decode_ciphertext(ct.data(), ct.size(), &parts));
    const EC_GROUP* g = EC_KEY_peek_group(key.get());
    Ctx bn(BN_CTX_create());
    ec_test::Point c1(EC_POINT_new(g)), shared(EC_POINT_new(g));
    Bn x2 = bn_test::make(), y2 = bn_test::make();
    ASSERT_TRUE(EC_POINT_set_affine_coordinates(g, c1.get(), parts.x, parts.y, bn.get()));
    ASSERT_TRUE(EC_POINT_mul(g, shared.get(), nullptr, c1.get(), EC_KEY_peek_private_scalar(key.get()), bn.get()));
    ASSERT_TRUE(EC_POINT_get_affine_coordinates(g, shared.get(), x2.get(), y2.get(), bn.get()));
    // Layout x2 || M || y2: with the 16-byte message, x2 is at 0, M at 32 and y2 at 48, 80 bytes
    // in all.
    Bytes input(64 + msg.size());
    // Padded to the full 32 bytes: a coordinate with a leading zero byte would otherwise come out
    // shorter and no longer fill its place in the hash input.
    ASSERT_GE(BN_to_bytes_be_padded(x2.get(), input.data(), 32), 0);
    std::copy(msg.begin(), msg.end(), input.begin() + 32);
    ASSERT_GE(BN_to_bytes_be_padded(y2.get(), input.data() + 32 + msg.size(), 32), 0);
    unsigned char c3[32];
    size_t len = 0;
    ASSERT_TRUE(EVP_DigestQuick(nullptr, "SM3", nullptr, input.data(), input.size(), c3, &len));
    // C2 is the message itself, which is what a zero mask leaves. The hash matches, so only the
    // check for a zero mask can refuse it.
    const Bytes unmasked = ciphertext(bn_test::text(parts.x), bn_test::text(parts.y), Bytes(c3, c3 + 32), msg);
    ZeroMasks zero(1);
    ERR_empty_queue();
    Decrypted d = decrypt(key.get(), unmasked, msg.size() + 4);
    // One call and no second try: decryption cannot choose another k, so a zero mask ends it.
    EXPECT_EQ(ZeroMasks::calls(), 1);
    EXPECT_EQ(d.ok, 0);
    EXPECT_TRUE(all_zero(d.out));
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(SM2_R_INVALID_DIGEST));
}

}  // namespace
