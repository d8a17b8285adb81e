// ECDSA signing entries and the built-in key method's signing slots.
#include <cstring>

#include "internal/ec_key_impl.h"
#include "internal/mem.h"

namespace {

// The group method's ECDSA slot, or "curve does not support ecdsa".
template <class Slot>
Slot ecdsa_slot(const EC_KEY* key, Slot EC_ARITH_METHOD::*member) {
    // A key without a group and a group whose method leaves the slot empty both end as null, with
    // the error already raised. Callers test the slot once and return their own failure value: 0
    // or null for signing, -1 for verification.
    Slot s = key->key_group != nullptr ? key->key_group->method->*member : nullptr;
    if (s == nullptr) EC_RAISE(EC_R_CURVE_DOES_NOT_SUPPORT_ECDSA);
    return s;
}

}  // namespace

extern "C" {

ECDSA_SIG* ECDSA_do_sign_ex(const unsigned char* dgst, int dlen, const BIGNUM* kinv, const BIGNUM* r, EC_KEY* key) {
    if (key->key_method->sign_digest_to_sig == nullptr) {
        EC_RAISE(EC_R_OPERATION_NOT_SUPPORTED);
        return nullptr;
    }
    return tamzel::call(key->key_method->sign_digest_to_sig, dgst, dlen, kinv, r, key);
}

ECDSA_SIG* ECDSA_sign_to_record(const unsigned char* dgst, int dlen, EC_KEY* key) {
    // With kinv and r null, the signer behind varl_ecdsa_simple_sign_sig draws a fresh nonce
    // itself, mixing in the digest.
    return ECDSA_do_sign_ex(dgst, dlen, nullptr, nullptr, key);
}

int ECDSA_sign_ex(int type, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen,
                  const BIGNUM* kinv, const BIGNUM* r, EC_KEY* key) {
    if (key->key_method->sign_digest == nullptr) {
        EC_RAISE(EC_R_OPERATION_NOT_SUPPORTED);
        return 0;
    }
    return tamzel::call(key->key_method->sign_digest, type, dgst, dlen, sig, siglen, kinv, r, key);
}

int ECDSA_sign_to_der(int type, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen,
                      EC_KEY* key) {
    return ECDSA_sign_ex(type, dgst, dlen, sig, siglen, nullptr, nullptr, key);
}

int ECDSA_sign_setup(EC_KEY* key, BN_CTX* ctx, BIGNUM** kinv, BIGNUM** r) {
    if (key->key_method->prepare_signing == nullptr) {
        EC_RAISE(EC_R_OPERATION_NOT_SUPPORTED);
        return 0;
    }
    return tamzel::call(key->key_method->prepare_signing, key, ctx, kinv, r);
}

int varl_ecdsa_sign_setup(EC_KEY* key, BN_CTX* ctx, BIGNUM** kinv, BIGNUM** r) {
    auto slot = ecdsa_slot(key, &EC_ARITH_METHOD::ecdsa_prepare);
    return slot != nullptr ? tamzel::call(slot, key, ctx, kinv, r) : 0;
}

ECDSA_SIG* varl_ecdsa_sign_sig(const unsigned char* dgst, int dlen, const BIGNUM* kinv, const BIGNUM* r,
                               EC_KEY* key) {
    auto slot = ecdsa_slot(key, &EC_ARITH_METHOD::ecdsa_sign);
    return slot != nullptr ? tamzel::call(slot, dgst, dlen, kinv, r, key) : nullptr;
}

int varl_ecdsa_sign_der(int, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen,
                        const BIGNUM* kinv, const BIGNUM* r, EC_KEY* key) {
    // This goes back through the key method instead of straight to varl_ecdsa_sign_sig, so a
    // method that replaces only sign_digest_to_sig also decides what the DER form contains.
    ECDSA_SIG* s = ECDSA_do_sign_ex(dgst, dlen, kinv, r, key);
    if (s == nullptr) {
        *siglen = 0;
        return 0;
    }
    // The caller's buffer holds the largest signature of the group.
    const int len = ECDSA_SIG_to_der(s, &sig);
    // The record is released before len is tested, so both outcomes free it. sig is this
    // function's own copy of the pointer, so nothing done to it by the encoder reaches the caller.
    ECDSA_SIG_release(s);
    if (len < 0) {
        *siglen = 0;
        return 0;
    }
    *siglen = static_cast<unsigned int>(len);
    return 1;
}

// The result has three values: 1 for a match, 0 for a signature that does not match, and -1 when
// no verdict was reached. Compare with 1, since -1 also counts as true in a condition.
int ECDSA_do_verify(const unsigned char* dgst, int dlen, const ECDSA_SIG* sig, EC_KEY* key) {
    if (key->key_method->verify_sig_record == nullptr) {
        EC_RAISE(EC_R_OPERATION_NOT_SUPPORTED);
        return -1;
    }
    return tamzel::call(key->key_method->verify_sig_record, dgst, dlen, sig, key);
}

int ECDSA_verify(int type, const unsigned char* dgst, int dlen, const unsigned char* sig, int siglen, EC_KEY* key) {
    if (key->key_method->verify_digest == nullptr) {
        EC_RAISE(EC_R_OPERATION_NOT_SUPPORTED);
        return -1;
    }
    return tamzel::call(key->key_method->verify_digest, type, dgst, dlen, sig, siglen, key);
}

int varl_ecdsa_verify_sig(const unsigned char* dgst, int dlen, const ECDSA_SIG* sig, EC_KEY* key) {
    auto slot = ecdsa_slot(key, &EC_ARITH_METHOD::ecdsa_verify);
    return slot != nullptr ? tamzel::call(slot, dgst, dlen, sig, key) : -1;
}

int varl_ecdsa_verify_der(int, const unsigned char* dgst, int dlen, const unsigned char* sig, int siglen,
                          EC_KEY* key) {
    ECDSA_SIG* s = ECDSA_SIG_new();
    if (s == nullptr) return -1;
    const unsigned char* p = sig;
    // The value stays -1 unless ECDSA_do_verify runs, so bytes that do not parse or do not
    // re-encode identically give -1 and not 0.
    int result = -1;
    unsigned char* der = nullptr;
    // The lengths are compared before memcmp, so it reads no further than either buffer. For
    // example, a 70-byte signature followed by two stray bytes has siglen 72 but re-encodes to 70,
    // and is turned down on length alone.
    int derlen = -1;
    // Only canonical DER with nothing after it is accepted.
    if (ECDSA_SIG_from_der(&s, &p, siglen) != nullptr && (derlen = ECDSA_SIG_to_der(s, &der)) == siglen &&
        std::memcmp(sig, der, static_cast<size_t>(derlen)) == 0)
        result = ECDSA_do_verify(dgst, dlen, s, key);
    // der starts null and is set only if the encoder ran, so there may be nothing to free after a
    // failed parse.
    if (der != nullptr) VARL_free(der);
    ECDSA_SIG_release(s);
    return result;
}

}  // extern "C"
