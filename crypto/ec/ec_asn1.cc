// ASN.1 forms of EC data: the ECDSA signature value and its DER, the octet
// form of a public key and the SEC 1 ECPrivateKey (RFC 5915).
#include <cstring>

#include "crypto/ec/ec_key_local.h"
#include "internal/der.h"
#include "internal/mem.h"

using namespace tamzel::ec;

extern "C" {

ECDSA_SIG* ECDSA_SIG_new(void) {
    auto* sig = static_cast<ECDSA_SIG*>(VARL_zalloc(sizeof(ECDSA_SIG)));
    if (sig == nullptr) EC_RAISE(ERR_R_MALLOC_FAILURE);
    return sig;
}

void ECDSA_SIG_release(ECDSA_SIG* sig) {
    if (sig == nullptr) return;
    BN_wipe_and_destroy(sig->r);
    BN_wipe_and_destroy(sig->s);
    VARL_free(sig);
}

int ECDSA_SIG_to_der(const ECDSA_SIG* sig, unsigned char** out) {
    WPACKET pkt{};
    size_t len = 0;
    if (!WPACKET_init_measure(&pkt, 0)) return -1;
    const bool measured = varl_der_write_sig_pair(&pkt, sig->r, sig->s) && WPACKET_bytes_written(&pkt, &len);
    WPACKET_release(&pkt);
    if (!measured || len > 0x7FFFFFFF) return -1;
    if (out == nullptr) return static_cast<int>(len);
    unsigned char* buf = *out;
    const bool own = buf == nullptr;
    if (own && (buf = static_cast<unsigned char*>(VARL_malloc(len))) == nullptr) return -1;
    size_t written = 0;
    if (!WPACKET_init_fixed_len(&pkt, buf, len, 0) || !varl_der_write_sig_pair(&pkt, sig->r, sig->s) ||
        !WPACKET_bytes_written(&pkt, &written) || !WPACKET_complete(&pkt) || written != len) {
        WPACKET_release(&pkt);
        if (own) VARL_free(buf);
        return -1;
    }
    *out = own ? buf : buf + len;
    return static_cast<int>(len);
}

ECDSA_SIG* ECDSA_SIG_from_der(ECDSA_SIG** psig, const unsigned char** in, long len) {
    if (len < 0) return nullptr;
    ECDSA_SIG* sig = psig != nullptr ? *psig : nullptr;
    const bool made = sig == nullptr;
    if (made && (sig = ECDSA_SIG_new()) == nullptr) return nullptr;
    if ((sig->r == nullptr && (sig->r = BN_new()) == nullptr) ||
        (sig->s == nullptr && (sig->s = BN_new()) == nullptr) ||
        varl_der_read_sig_pair(sig->r, sig->s, in, static_cast<size_t>(len)) == 0) {
        if (made) ECDSA_SIG_release(sig);
        return nullptr;
    }
    if (psig != nullptr && *psig == nullptr) *psig = sig;
    return sig;
}

void ECDSA_SIG_peek_pair(const ECDSA_SIG* sig, const BIGNUM** r, const BIGNUM** s) {
    if (r != nullptr) *r = sig->r;
    if (s != nullptr) *s = sig->s;
}
const BIGNUM* ECDSA_SIG_peek_r(const ECDSA_SIG* sig) { return sig->r; }
const BIGNUM* ECDSA_SIG_peek_s(const ECDSA_SIG* sig) { return sig->s; }

int ECDSA_SIG_adopt_pair(ECDSA_SIG* sig, BIGNUM* r, BIGNUM* s) {
    if (r == nullptr || s == nullptr) return 0;
    BN_wipe_and_destroy(sig->r);
    BN_wipe_and_destroy(sig->s);
    sig->r = r;
    sig->s = s;
    return 1;
}

int ECDSA_max_signature_size(const EC_KEY* key) {
    if (key == nullptr || key->key_group == nullptr || key->key_group->group_order == nullptr) return 0;
    const BIGNUM* n = key->key_group->group_order;
    ECDSA_SIG sig{const_cast<BIGNUM*>(n), const_cast<BIGNUM*>(n)};
    const int len = ECDSA_SIG_to_der(&sig, nullptr);
    return len < 0 ? 0 : len;
}

EC_KEY* o2i_ECPublicKey(EC_KEY** key, const unsigned char** in, long len) {
    if (key == nullptr || *key == nullptr || (*key)->key_group == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (len < 0 || !EC_KEY_public_from_octets(*key, *in, static_cast<size_t>(len), nullptr)) {
        EC_RAISE(ERR_R_EC_LIB);
        return nullptr;
    }
    *in += len;
    return *key;
}

int i2o_ECPublicKey(const EC_KEY* key, unsigned char** out) {
    if (key == nullptr || key->key_group == nullptr || key->public_point == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const EC_GROUP* g = key->key_group;
    const size_t len = EC_POINT_point2oct(g, key->public_point, key->point_form, nullptr, 0, nullptr);
    if (out == nullptr || len == 0) return static_cast<int>(len);
    const bool own = *out == nullptr;
    if (own && (*out = static_cast<unsigned char*>(VARL_malloc(len))) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (EC_POINT_point2oct(g, key->public_point, key->point_form, *out, len, nullptr) == 0) {
        EC_RAISE(ERR_R_EC_LIB);
        if (own) {
            VARL_free(*out);
            *out = nullptr;
        }
        return 0;
    }
    if (!own) *out += len;
    return static_cast<int>(len);
}

}  // extern "C"
