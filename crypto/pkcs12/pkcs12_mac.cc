// The integrity MAC of password integrity mode (RFC 7292 section 5): an
// HMAC over the DER of the authenticated safes, keyed by the derivation of
// appendix B.2 with purpose 3; computed, checked in fixed time and
// installed.
#include "crypto/pkcs12/pkcs12_local.h"
#include "internal/call.h"
#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/wiped.h"
#include "varnel/err.h"
#include "varnel/hmac.h"
#include "varnel/rand.h"

namespace {

using tamzel::pkcs12::nid_of;

// GOST digests key the MAC by PBKDF2: bytes 64 to 95 of 96 derived.
constexpr int kGostDerived = 96, kGostKeyAt = 64, kGostKeyLen = 32;

// Picks the digests whose MAC key pkcs12_gen_mac takes from PBKDF2 output, unless
// LEGACY_GOST_PKCS12 is set in the environment.
bool is_gost(int nid) {
    return nid == tamzel::pkcs12::kNidMdGost94 || nid == tamzel::pkcs12::kNidGost12_256 ||
           nid == tamzel::pkcs12::kNidGost12_512;
}

// An absent count stands for 1, which is why PKCS12_setup_mac stores none unless it is above 1.
long mac_iterations(const PKCS12_MAC_DATA* mac) { return mac->iter != nullptr ? ASN1_INTEGER_value(mac->iter) : 1; }

// The digest the MAC data names: fetched by its name through the
// container's binding, else the built-in one of its short name.
const EVP_MD* mac_digest(const PKCS12* p12, const ASN1_OBJECT* obj, EVP_MD** fetched) {
    *fetched = nullptr;
    char name[80];
    if (OBJ_object_to_text(name, sizeof name, obj, 0) <= 0)
        return nullptr;
    // The mark lets a failed fetch fall back to the built-in digest without leaving errors behind.
    // When both fail, the unknown digest error raised after the unwind is the one the caller sees.
    ERR_place_mark();
    *fetched = EVP_MD_obtain(tamzel::pkcs12::libctx_of(p12), name, tamzel::pkcs12::propq_of(p12));
    const char* sn = OBJ_nid2sn(nid_of(obj));
    const EVP_MD* md = *fetched != nullptr ? *fetched : sn != nullptr ? EVP_find_digest_by_name(sn) : nullptr;
    ERR_unwind_to_mark();
    if (md == nullptr)
        PKCS12_FAIL(PKCS12_R_UNKNOWN_DIGEST_ALGORITHM);
    // The result may be the same object as *fetched, so the caller releases *fetched only once it
    // has finished with the digest.
    return md;
}

// Owns an HMAC state for one scope. s is null when the allocation failed, so it is checked before
// use; copying is deleted because two owners would dispose of the same state twice.
struct HmacState {
    HMAC_STATE* s = HMAC_STATE_alloc();
    ~HmacState() { HMAC_STATE_dispose(s); }
    HmacState() = default;
    HmacState(const HmacState&) = delete;
    HmacState& operator=(const HmacState&) = delete;
};

}  // namespace

extern "C" {

int PKCS12_has_mac(const PKCS12* p12) { return p12 != nullptr && p12->mac != nullptr ? 1 : 0; }

// Lends out the parts of the MAC data: the pointers belong to p12 and must not be freed. Without a
// MAC each requested output becomes null. With one, *piter may still be null, meaning a count of
// 1.
void PKCS12_view_mac(const ASN1_OCTET_STRING** pmac, const X509_ALGOR** pmacalg, const ASN1_OCTET_STRING** psalt,
                     const ASN1_INTEGER** piter, const PKCS12* p12) {
    const PKCS12_MAC_DATA* mac = p12 != nullptr ? p12->mac : nullptr;
    if (mac == nullptr) {
        if (pmac != nullptr)
            *pmac = nullptr;
        if (pmacalg != nullptr)
            *pmacalg = nullptr;
        if (psalt != nullptr)
            *psalt = nullptr;
        if (piter != nullptr)
            *piter = nullptr;
        return;
    }
    X509_SIG_read(mac->dinfo, pmacalg, pmac);
    if (psalt != nullptr)
        *psalt = mac->salt;
    if (piter != nullptr)
        *piter = mac->iter;
}

// Computes the MAC in three steps: find the digest named in the MAC data, derive a key from
// password, salt and count, then run HMAC over the content of the authenticated safes. Salt, count
// and digest are read from p12->mac, so that must be set up first. mac needs room for the digest's
// full output; keygen, when given, replaces the PKCS#12 derivation except on the GOST path.
int pkcs12_gen_mac(PKCS12* p12, const char* pass, int passlen, unsigned char* mac, unsigned int* maclen,
                   PKCS12_MAC_KEYGEN* keygen) {
    if (p12 == nullptr || tamzel::pkcs12::nid_of(p12->authsafes) != NID_pkcs7_data ||
        p12->authsafes->d.data == nullptr) {
        PKCS12_FAIL(PKCS12_R_CONTENT_TYPE_NOT_DATA);
        return 0;
    }
    if (p12->mac == nullptr || p12->mac->dinfo == nullptr || p12->mac->dinfo->algor == nullptr) {
        PKCS12_FAIL(PKCS12_R_MAC_ABSENT);
        return 0;
    }
    unsigned char* salt = ASN1_STRING_data_mutable(p12->mac->salt);
    const int saltlen = ASN1_STRING_get_length(p12->mac->salt);
    const long iter = mac_iterations(p12->mac);
    const ASN1_OBJECT* obj = p12->mac->dinfo->algor->algorithm;
    EVP_MD* fetched = nullptr;
    const EVP_MD* md = mac_digest(p12, obj, &fetched);
    if (md == nullptr)
        return 0;
    // The key is as long as the digest's output, for example 32 bytes for SHA-256.
    int keylen = EVP_MD_get_size(md);
    const int md_nid = nid_of(obj);
    // The key and the MAC are held for digests of up to EVP_MAX_MD_SIZE.
    tamzel::SecretBuffer<EVP_MAX_MD_SIZE> key;
    int ok = 0;
    // The derivations take the count as an int, so a value beyond 0x7fffffff is refused here
    // before the casts below could change it. ok stays 0 and the common failure path reports it.
    if (keylen < 0 || iter > 0x7fffffffL || iter < 0) {
        // nothing to derive
    } else if (keylen > static_cast<int>(sizeof key)) {
        VARL_RAISE_DATA(ERR_LIB_PKCS12, PKCS12_R_KEY_GEN_ERROR, "digest of %d bytes", keylen);
    } else if (is_gost(md_nid) && tamzel::rt::getenv("LEGACY_GOST_PKCS12") == nullptr) {
        tamzel::SecretBuffer<kGostDerived> out;
        ok = PKCS5_PBKDF2_derive_ex(pass, passlen, salt, saltlen, static_cast<int>(iter), md, kGostDerived,
                                    out.get(), tamzel::pkcs12::libctx_of(p12), tamzel::pkcs12::propq_of(p12));
        // Only the last 32 of the 96 derived bytes become the key (64 + 32 = 96), and keylen is
        // reset so that HMAC reads just those.
        if (ok) {
            __builtin_memcpy(key.get(), out.get() + kGostKeyAt, kGostKeyLen);
            keylen = kGostKeyLen;
        }
    } else if (keygen != nullptr) {
        ok = tamzel::call(keygen, pass, passlen, salt, saltlen, static_cast<int>(PKCS12_KDF_ID_MAC),
                          static_cast<int>(iter), keylen, key.get(), md) == 1;
    } else {
        ok = PKCS12_key_gen_utf8_ex(pass, passlen, salt, saltlen, PKCS12_KDF_ID_MAC, static_cast<int>(iter), keylen,
                                    key.get(), md, tamzel::pkcs12::libctx_of(p12), tamzel::pkcs12::propq_of(p12));
    }
    if (!ok) {
        // Adds the key generation error only when it is not already the newest one, as it is after
        // the oversized digest case above.
        if (ERR_LIBRARY_ID(ERR_peek_newest_code()) != ERR_LIB_PKCS12 ||
            ERR_REASON_ID(ERR_peek_newest_code()) != PKCS12_R_KEY_GEN_ERROR)
            PKCS12_FAIL(PKCS12_R_KEY_GEN_ERROR);
        EVP_MD_release(fetched);
        return 0;
    }
    {
        // The inner scope disposes of the HMAC state before the fetched digest it was started with
        // is released.
        HmacState h;
        const ASN1_OCTET_STRING* data = p12->authsafes->d.data;
        ok = h.s != nullptr && HMAC_begin_fresh(h.s, key.get(), keylen, md) &&
             HMAC_feed(h.s, data->data, static_cast<size_t>(data->length)) && HMAC_finish(h.s, mac, maclen);
    }
    EVP_MD_release(fetched);
    return ok ? 1 : 0;
}

int PKCS12_compute_mac(PKCS12* p12, const char* pass, int passlen, unsigned char* mac, unsigned int* maclen) {
    return pkcs12_gen_mac(p12, pass, passlen, mac, maclen, nullptr);
}

// Recomputes the MAC and compares it with the stored one. keygen is passed through to
// pkcs12_gen_mac; null selects the standard derivation. Errors carry the name PKCS12_verify_mac,
// the public entry point.
int varl_pkcs12_verify_mac_with(PKCS12* p12, const char* pass, int passlen, PKCS12_MAC_KEYGEN* keygen) {
    if (p12 == nullptr || p12->mac == nullptr) {
        PKCS12_FAIL(PKCS12_R_MAC_ABSENT);
        return 0;
    }
    // The count comes from the file: held to the limit before deriving.
    if (!tamzel::pkcs12::iterations_acceptable(mac_iterations(p12->mac), "PKCS12_verify_mac"))
        return 0;
    tamzel::SecretBuffer<EVP_MAX_MD_SIZE> mac;
    unsigned int maclen = 0;
    if (!pkcs12_gen_mac(p12, pass, passlen, mac.get(), &maclen, keygen)) {
        VARL_RAISE_AS("PKCS12_verify_mac", ERR_LIB_PKCS12, PKCS12_R_MAC_GENERATION_ERROR);
        return 0;
    }
    const ASN1_OCTET_STRING* stored = nullptr;
    X509_SIG_read(p12->mac->dinfo, nullptr, &stored);
    // The lengths must agree first, because the comparison reads maclen bytes from both sides. A
    // wrong length or value returns 0 without recording an error; choose_password, for one, adds
    // its own.
    if (stored == nullptr || static_cast<unsigned int>(ASN1_STRING_get_length(stored)) != maclen)
        return 0;
    // The comparison's result is cut to its lowest bit, so callers get exactly 0 or 1.
    return tamzel::ct::bytes_eq(mac.get(), ASN1_STRING_data_ptr(stored), maclen) & 1u;
}

int PKCS12_verify_mac(PKCS12* p12, const char* pass, int passlen) {
    return varl_pkcs12_verify_mac_with(p12, pass, passlen, nullptr);
}

// Replaces the container's MAC data with a fresh salt, count and digest name, but does not compute
// the MAC value. The old data is destroyed first, so it is gone even if a later step fails.
int PKCS12_setup_mac(PKCS12* p12, int iter, unsigned char* salt, int saltlen, const EVP_MD* md_type) {
    if (p12 == nullptr || md_type == nullptr)
        return 0;
    PKCS12_MAC_DATA_destroy(p12->mac);
    if ((p12->mac = PKCS12_MAC_DATA_create()) == nullptr)
        return 0;
    PKCS12_MAC_DATA* mac = p12->mac;
    if (iter > 1) {
        if ((mac->iter = ASN1_INTEGER_create()) == nullptr || !ASN1_INTEGER_assign_long(mac->iter, iter)) {
            PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    // Length 0 selects the default length. A caller who passes its own salt with length 0 must
    // therefore supply that many bytes, since the copy below uses the adjusted length.
    if (saltlen == 0)
        saltlen = PKCS12_SALT_LENGTH_DEFAULT;
    if (saltlen < 0)
        return 0;
    // Passing no data only reserves saltlen bytes; they are filled just below, from the caller's
    // salt or the random generator.
    if (!ASN1_STRING_set(mac->salt, nullptr, saltlen)) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char* dst = ASN1_STRING_data_mutable(mac->salt);
    if (salt != nullptr)
        __builtin_memcpy(dst, salt, static_cast<size_t>(saltlen));
    else if (RAND_bytes_ex(tamzel::pkcs12::libctx_of(p12), dst, static_cast<size_t>(saltlen), 0) != 1)
        return 0;
    X509_ALGOR* alg = nullptr;
    X509_SIG_read_mutable(mac->dinfo, &alg, nullptr);
    if (alg == nullptr || !X509_ALGOR_assign(alg, OBJ_nid2obj(EVP_MD_nid_of(md_type)), V_ASN1_NULL, nullptr)) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

// Sets up the MAC data, computes the MAC and stores it, in that order, since pkcs12_gen_mac reads
// its parameters back from p12. The authenticated safes must be final by then: changing them later
// makes the stored MAC wrong. A null md_type means SHA-256 and a count of 0 the default.
int PKCS12_set_mac(PKCS12* p12, const char* pass, int passlen, unsigned char* salt, int saltlen, int iter,
                   const EVP_MD* md_type) {
    if (md_type == nullptr)
        md_type = EVP_builtin_sha256();
    if (iter == 0)
        iter = PKCS12_ITERATIONS_DEFAULT;
    if (!PKCS12_setup_mac(p12, iter, salt, saltlen, md_type)) {
        PKCS12_FAIL(PKCS12_R_MAC_SETUP_ERROR);
        return 0;
    }
    tamzel::SecretBuffer<EVP_MAX_MD_SIZE> mac;
    unsigned int maclen = 0;
    if (!pkcs12_gen_mac(p12, pass, passlen, mac.get(), &maclen, nullptr)) {
        PKCS12_FAIL(PKCS12_R_MAC_GENERATION_ERROR);
        return 0;
    }
    ASN1_OCTET_STRING* value = nullptr;
    X509_SIG_read_mutable(p12->mac->dinfo, nullptr, &value);
    if (value == nullptr || !ASN1_OCTET_STRING_assign(value, mac.get(), static_cast<int>(maclen))) {
        PKCS12_FAIL(PKCS12_R_MAC_STRING_SET_ERROR);
        return 0;
    }
    return 1;
}

}  // extern "C"
