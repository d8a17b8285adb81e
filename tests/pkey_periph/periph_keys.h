// Fixed provider keys for the key periphery tests (RSA from the RSA
// fixtures, X25519 of RFC 7748 section 6.1, P-256 of RFC 6979 A.2.5, and
// toy DSA and DH numbers), a memory BIO and owning handles.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/evp_pkey.h"
#include "support/hex.h"
#include "varnel/bio.h"
#include "varnel/bn.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"
#include "varnel/params.h"

namespace periph_test {

// Supplies fixed keys and owning handles to the tests that include it. The key functions feed hex
// constants into a KeyBuilder, whose chained calls collect named parameters until make imports
// them into a new key owned by a Pkey. The builder keeps its numbers and byte strings alive until
// it is destroyed, so the parameter array can be built from them at any time before that.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_release(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Owns one memory BIO from construction to destruction. Copying is deleted because two objects
// would release the same BIO.
class MemBio {
public:
    MemBio() : b_(BIO_create(BIO_sink_memory())) {}
    ~MemBio() { BIO_release(b_); }
    MemBio(const MemBio&) = delete;
    MemBio& operator=(const MemBio&) = delete;
    BIO* get() const { return b_; }
    // The control call reports the length and points p at the BIO's own buffer. The text is copied
    // out, so the result outlives later writes and the BIO itself; an empty BIO or an error gives
    // an empty string.
    std::string text() const {
        char* p = nullptr;
        const long n = BIO_ctrl(b_, BIO_CTRL_INFO, 0, &p);
        return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
    }

private:
    BIO* b_;
};

// Numbers are big-endian hex. The modulus is 512 bits, so fixed-width fields and RSA outputs for
// this key are 64 bytes.
inline const char* const kRsaN =
    "e2481138fe48065bf761f202a8e73562769fe8e4a6c34c27d33cd6b050d351d422652f8065d71b46f93b2a9b0566e647b4c368645a560afe"
    "da2ac34b8869358b";
inline const char* const kRsaD =
    "42c0dadfd2d7e19460dad29fa93f27f707a2adfc421bec0bf59b8584171bf80fcc02b9e6ee6b45d1b807077e685e80709d18bf81036d64d9"
    "7a541ee6a0ac37f9";
inline const char* const kRsaP = "e6d86d3948a1b84d55c8504d2fd64a9d356163ec461169f65bf9f6b4bd2c0213";
inline const char* const kRsaQ = "faf053e7340f6d68cd09428f5a94c9c8a772378109ad21ce619ba8e689d7ada9";
inline const char* const kRsaDp = "e022a36a4b2b3a575c42f234ff8d8144c2df9cb57c12cc5f774e6c4b70a19a21";
// 63 digits: the leading zero is not written, so code that needs whole bytes has to pad it in
// front.
inline const char* const kRsaDq = "29b86b3ab55d1b43a15338cdbcb1a01acc3c211e430d95e14a39270bad3f3e9";
inline const char* const kRsaQinv = "2cd37ffadf05893a3d0505c5ccb34940d4c6ab653475f5969d1d85b958ce63a1";

inline const char* const kX25519Priv = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
inline const char* const kX25519Pub = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
inline const char* const kEcPriv = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
// An uncompressed point: the prefix 04, then x and y of 32 bytes each, 130 digits in all.
inline const char* const kEcPub =
    "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb67903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f"
    "5177a3c294d4462299";

// Builds a key of the type from a parameter builder's array.
class KeyBuilder {
public:
    // Keeps the type pointer without copying the string, so it must outlive the builder; the
    // callers here pass literals.
    explicit KeyBuilder(const char* type) : type_(type), bld_(VARL_PARAM_BLD_create()) {}
    ~KeyBuilder() {
        VARL_PARAM_BLD_destroy(bld_);
        for (BIGNUM* b : bns_) BN_destroy(b);
    }
    KeyBuilder(const KeyBuilder&) = delete;
    KeyBuilder& operator=(const KeyBuilder&) = delete;
    KeyBuilder& bn(const char* name, const char* hexval) {
        BIGNUM* b = nullptr;
        EXPECT_GT(BN_hex2bn(&b, hexval), 0) << name;
        // The builder owns the number from here on. It is kept rather than destroyed at once
        // because the parameter array is not made until make runs.
        bns_.push_back(b);
        EXPECT_EQ(VARL_PARAM_BLD_push_bignum(bld_, name, b), 1) << name;
        return *this;
    }
    KeyBuilder& octets(const char* name, const char* hexval) {
        // The pushed pointer leads into the stored bytes. When bytes_ grows, its inner vectors are
        // moved and keep their heap storage, so pointers pushed earlier stay good.
        bytes_.push_back(tamzel_test::hex(hexval));
        EXPECT_EQ(VARL_PARAM_BLD_push_octet_string(bld_, name, bytes_.back().data(), bytes_.back().size()), 1);
        return *this;
    }
    KeyBuilder& text(const char* name, const char* value) {
        EXPECT_EQ(VARL_PARAM_BLD_push_utf8_string(bld_, name, value, 0), 1) << name;
        return *this;
    }
    KeyBuilder& integer(const char* name, long v) {
        EXPECT_EQ(VARL_PARAM_BLD_queue_long(bld_, name, v), 1) << name;
        return *this;
    }
    // Failures are recorded by EXPECT and do not stop the function, so the handle can come back
    // empty; callers check it with ASSERT_TRUE. The selection has to match the parts that were
    // pushed.
    Pkey make(int selection = EVP_KEY_PARTS_ALL) {
        VARL_PARAM* params = VARL_PARAM_BLD_to_param(bld_);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_name(nullptr, type_, nullptr);
        EVP_PKEY* key = nullptr;
        EXPECT_EQ(EVP_PKEY_fromdata_start(ctx), 1) << type_;
        EXPECT_EQ(EVP_PKEY_fromdata(ctx, &key, selection, params), 1) << type_;
        EVP_PKEY_CTX_release(ctx);
        // The key is already imported at this point, so the array can go before the key is
        // returned.
        VARL_PARAM_destroy(params);
        return Pkey(key);
    }

private:
    const char* type_;
    VARL_PARAM_BLD* bld_;
    std::vector<BIGNUM*> bns_;
    std::vector<tamzel_test::Bytes> bytes_;
};

inline Pkey rsa_key() {
    // The temporary builder lives until the end of the whole return expression, so make runs
    // before its destructor frees the numbers. The exponent "10001" is hex for 65537.
    return KeyBuilder("RSA")
        .bn("n", kRsaN)
        .bn("e", "10001")
        .bn("d", kRsaD)
        .bn("rsa-factor1", kRsaP)
        .bn("rsa-factor2", kRsaQ)
        .bn("rsa-exponent1", kRsaDp)
        .bn("rsa-exponent2", kRsaDq)
        .bn("rsa-coefficient1", kRsaQinv)
        .make();
}

inline Pkey x25519_key(bool with_private) {
    KeyBuilder b("X25519");
    if (with_private) b.octets("priv", kX25519Priv);
    b.octets("pub", kX25519Pub);
    // Without the private part the selection narrows to the public key, in step with what was
    // pushed above.
    return b.make(with_private ? EVP_KEY_PARTS_ALL : EVP_KEY_PARTS_PUBLIC_KEY);
}

inline Pkey ec_key() {
    return KeyBuilder("EC").text("group", "prime256v1").bn("priv", kEcPriv).octets("pub", kEcPub).make();
}

// p = 23, q = 11, g = 4, x = 3, y = 4^3 mod 23 = 18.
inline Pkey dsa_key() { return KeyBuilder("DSA").bn("p", "17").bn("q", "b").bn("g", "4").bn("priv", "3").bn("pub", "12").make(); }

// p = 23, g = 5, y = 8, recommended private length 224.
inline Pkey dh_key() {
    // The strings are hex, so "17" is 23. The public value fits the group, as 5^6 mod 23 = 8, but
    // no private value is pushed, hence the public selection.
    return KeyBuilder("DH").bn("p", "17").bn("g", "5").bn("pub", "8").integer("priv_len", 224).make(
        EVP_KEY_PARTS_PUBLIC_KEY);
}

}  // namespace periph_test
