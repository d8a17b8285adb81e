// EC private-key DER, ECDSA signature DER and ECPKParameters DER. The
// first byte picks the form. A private key that decodes (into a key holding P-256, or with its
// own parameters) has d in range and Q = d G, and encodes to DER that
// decodes to the same scalar; parameters that give a group encode to DER
// that gives the same group and encodes the same again; a signature that decodes re-encodes to canonical DER
// that decodes to the same pair, and only that form verifies as DER.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/ec.h"
#include "internal/mem.h"
#include "varnel/err.h"

namespace {

BIGNUM* num(const char* hex) {
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    return b;
}

// P-256 (FIPS 186-4 D.1.2.3).
EC_GROUP* p256() {
    BIGNUM* p = num("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    BIGNUM* a = num("ffffffff00000001000000000000000000000000fffffffffffffffffffffffc");
    BIGNUM* b = num("5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b");
    BIGNUM* x = num("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
    BIGNUM* y = num("4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    BIGNUM* n = num("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    EC_GROUP* g = EC_GROUP_create(EC_ARITH_prime_mont());
    EC_POINT* G = g != nullptr ? EC_POINT_new(g) : nullptr;
    const bool ok = G != nullptr && EC_GROUP_set_curve(g, p, a, b, nullptr) &&
                    EC_POINT_set_affine_coordinates(g, G, x, y, nullptr) &&
                    EC_GROUP_set_generator(g, G, n, BN_const_one());
    EC_POINT_release(G);
    for (BIGNUM* v : {p, a, b, x, y, n}) BN_destroy(v);
    if (!ok) {
        EC_GROUP_release(g);
        return nullptr;
    }
    return g;
}

void private_key(const uint8_t* data, size_t size, bool into_p256) {
    EC_KEY* key = nullptr;
    if (into_p256) {
        key = EC_KEY_create();
        EC_GROUP* g = p256();
        FUZZ_CHECK(key != nullptr && g != nullptr && EC_KEY_put_group(key, g));
        EC_GROUP_release(g);
    }
    const unsigned char* p = data;
    EC_KEY* got = d2i_ECPrivateKey(into_p256 ? &key : nullptr, &p, static_cast<long>(size));
    if (!into_p256) key = got;
    if (got != nullptr) {
        FUZZ_CHECK(p > data && p <= data + size);
        // d is in range and Q = d G; explicit parameters themselves are not
        // validated here (those in the text replace the key's group), so
        // only a key still on P-256 must pass the whole check.
        FUZZ_CHECK(varl_ec_key_private_check(got) == 1 && varl_ec_key_pairwise_check(got, nullptr) == 1);
        if (into_p256) {
            EC_GROUP* g = p256();
            if (g != nullptr && EC_GROUP_compare(EC_KEY_peek_group(got), g, nullptr) == 0)
                FUZZ_CHECK(EC_KEY_check_key(got) == 1);
            EC_GROUP_release(g);
        }
        unsigned char* der = nullptr;
        const int len = i2d_ECPrivateKey(got, &der);
        FUZZ_CHECK(len > 0);
        if (len > 0) {
            const unsigned char* q = der;
            EC_KEY* again = EC_KEY_create();
            if (EC_KEY_peek_group(got) != nullptr) EC_KEY_put_group(again, EC_KEY_peek_group(got));
            FUZZ_CHECK(d2i_ECPrivateKey(&again, &q, len) == again);
            FUZZ_CHECK(BN_compare(EC_KEY_peek_private_scalar(again), EC_KEY_peek_private_scalar(got)) == 0);
            EC_KEY_release(again);
            VARL_free(der);
        }
    }
    EC_KEY_release(key);
}

void signature(const uint8_t* data, size_t size) {
    const unsigned char* p = data;
    ECDSA_SIG* sig = ECDSA_SIG_from_der(nullptr, &p, static_cast<long>(size));
    if (sig == nullptr) {
        FUZZ_CHECK(p == data);
        return;
    }
    FUZZ_CHECK(p > data && p <= data + size);
    unsigned char* der = nullptr;
    const int len = ECDSA_SIG_to_der(sig, &der);
    FUZZ_CHECK(len > 0);
    if (len > 0) {
        const unsigned char* q = der;
        ECDSA_SIG* back = ECDSA_SIG_from_der(nullptr, &q, len);
        FUZZ_CHECK(back != nullptr && q == der + len);
        if (back != nullptr) {
            FUZZ_CHECK(BN_compare(ECDSA_SIG_peek_r(back), ECDSA_SIG_peek_r(sig)) == 0);
            FUZZ_CHECK(BN_compare(ECDSA_SIG_peek_s(back), ECDSA_SIG_peek_s(sig)) == 0);
        }
        ECDSA_SIG_release(back);
        // Input that is not exactly the canonical form is refused as -1.
        EC_KEY* key = EC_KEY_create();
        EC_GROUP* g = p256();
        if (key != nullptr && g != nullptr && EC_KEY_put_group(key, g)) {
            EC_KEY_put_public_point(key, EC_GROUP_peek_generator(g));
            const unsigned char dgst[32] = {1};
            const bool canonical = static_cast<size_t>(len) == size && std::memcmp(der, data, size) == 0;
            const int v = ECDSA_verify(0, dgst, 32, data, static_cast<int>(size), key);
            if (!canonical) FUZZ_CHECK(v == -1);
        }
        EC_GROUP_release(g);
        EC_KEY_release(key);
        VARL_free(der);
    }
    ECDSA_SIG_release(sig);
}

void parameters(const uint8_t* data, size_t size) {
    const unsigned char* p = data;
    EC_GROUP* g = EC_GROUP_decode_ecpkparameters(nullptr, &p, static_cast<long>(size));
    if (g == nullptr) {
        FUZZ_CHECK(p == data);
        return;
    }
    FUZZ_CHECK(p > data && p <= data + size);
    unsigned char* der = nullptr;
    const int len = i2d_ECPKParameters(g, &der);
    FUZZ_CHECK(len > 0);
    if (len > 0) {
        const unsigned char* q = der;
        EC_GROUP* back = EC_GROUP_decode_ecpkparameters(nullptr, &q, len);
        FUZZ_CHECK(back != nullptr && q == der + len);
        if (back != nullptr) {
            FUZZ_CHECK(EC_GROUP_compare(back, g, nullptr) == 0);
            unsigned char* again = nullptr;
            FUZZ_CHECK(i2d_ECPKParameters(back, &again) == len && std::memcmp(again, der, static_cast<size_t>(len)) == 0);
            VARL_free(again);
        }
        EC_GROUP_release(back);
        VARL_free(der);
    }
    EC_GROUP_release(g);
}

}  // namespace

TAMZEL_FUZZ_TARGET(ec_der) {
    if (size == 0) return 0;
    switch (data[0] % 4) {
        case 0: private_key(data + 1, size - 1, true); break;
        case 1: private_key(data + 1, size - 1, false); break;
        case 2: signature(data + 1, size - 1); break;
        default: parameters(data + 1, size - 1); break;
    }
    ERR_empty_queue();
    return 0;
}
