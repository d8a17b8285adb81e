// The key-type ASN.1 methods of X25519, X448, Ed25519 and Ed448: the
// SubjectPublicKeyInfo and PKCS#8 forms of RFC 8410, printing, sizes, raw
// key access, copying, the hand-over to and from key managers and the
// EdDSA signature identifier check.
#include <cstring>

// The builder record first: internal/ffc_ameth.h only names it.
#include "varnel/param_build.h"

#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/ffc_ameth.h"
#include "internal/mem.h"
#include "internal/pkey_der.h"
#include "internal/x509.h"
#include "internal/x509_holders.h"
#include "varnel/bio.h"
#include "varnel/objects.h"
#include "varnel/signature.h"

namespace tamzel::ecx {

namespace {

// Accepts a null pk and may return null for a pk with no key, so callers test the result. id_of
// has no such guard: it needs a pk whose method is already set.
const ECX_KEY* key_of(const EVP_PKEY* pk) { return pk != nullptr ? static_cast<const ECX_KEY*>(pk->pkey) : nullptr; }

int id_of(const EVP_PKEY* pk) { return pk->ameth->pkey_id; }

// Whole-byte hex rows of at most 15 bytes at indent + 4.
int print(BIO* out, const EVP_PKEY* pk, int indent, bool priv) {
    const ECX_KEY* key = key_of(pk);
    const char* name = OBJ_nid2ln(id_of(pk));
    if (priv) {
        if (key == nullptr || key->privkey == nullptr)
            return BIO_format(out, "%*s<INVALID PRIVATE KEY>\n", indent, "") > 0 ? 1 : 0;
        if (BIO_format(out, "%*s%s Private-Key:\n", indent, "", name) <= 0) return 0;
        if (BIO_format(out, "%*spriv:\n", indent, "") <= 0) return 0;
        if (!ASN1_print_hex_block(out, key->privkey, key->keylen, indent + 4)) return 0;
    } else {
        if (key == nullptr) return BIO_format(out, "%*s<INVALID PUBLIC KEY>\n", indent, "") > 0 ? 1 : 0;
        if (BIO_format(out, "%*s%s Public-Key:\n", indent, "", name) <= 0) return 0;
    }
    if (BIO_format(out, "%*spub:\n", indent, "") <= 0) return 0;
    return ASN1_print_hex_block(out, key->pubkey, key->keylen, indent + 4) ? 1 : 0;
}

// Takes over the caller's reference in every case: pk owns it on success, and it is released on
// failure. A null key passes through as 0, which lets callers nest the call that builds the key
// without testing it first.
int attach(EVP_PKEY* pk, int id, ECX_KEY* key) {
    if (key == nullptr) return 0;
    if (!EVP_PKEY_attach_key(pk, id, key)) {
        varl_ecx_key_release(key);
        return 0;
    }
    return 1;
}

}  // namespace

// pk must already have its method set, since the expected curve comes from there. varl_ecx_key_op
// then refuses an identifier that names a different one.
int pub_decode(EVP_PKEY* pk, const X509_PUBKEY* pub) {
    const unsigned char* p = nullptr;
    int pklen = 0;
    X509_ALGOR* palg = nullptr;
    if (!X509_PUBKEY_get0_fields(nullptr, &p, &pklen, &palg, pub)) return 0;
    const int id = id_of(pk);
    return attach(pk, id, varl_ecx_key_op(palg, p, pklen, id, ECX_KEY_OP_PUBLIC, nullptr, nullptr));
}

int pub_encode(X509_PUBKEY* pub, const EVP_PKEY* pk) {
    const ECX_KEY* key = key_of(pk);
    if (key == nullptr) {
        VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_KEY);
        return 0;
    }
    // The copy is handed over to pub if the call below succeeds, so it is freed here only on
    // failure. The key itself keeps its own bytes.
    auto* penc = static_cast<unsigned char*>(VARL_memdup(key->pubkey, key->keylen));
    if (penc == nullptr ||
        !X509_PUBKEY_set0_fields(pub, OBJ_nid2obj(id_of(pk)), V_ASN1_UNDEF, nullptr, penc,
                                 static_cast<int>(key->keylen))) {
        VARL_free(penc);
        VARL_RAISE(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

// Returns 1 for equal, 0 for different and -2 if either side has no key. The length is taken from
// a alone, so both keys should be of the same type.
int pub_cmp(const EVP_PKEY* a, const EVP_PKEY* b) {
    const ECX_KEY* ka = key_of(a);
    const ECX_KEY* kb = key_of(b);
    if (ka == nullptr || kb == nullptr) return -2;
    return CRYPTO_compare_fixed_time(ka->pubkey, kb->pubkey, ka->keylen) == 0 ? 1 : 0;
}

int pub_print(BIO* out, const EVP_PKEY* pk, int indent, ASN1_PCTX*) { return print(out, pk, indent, false); }
int priv_print(BIO* out, const EVP_PKEY* pk, int indent, ASN1_PCTX*) { return print(out, pk, indent, true); }

int priv_encode(PKCS8_PRIV_KEY_INFO* p8, const EVP_PKEY* pk) {
    const ECX_KEY* key = key_of(pk);
    if (key == nullptr || key->privkey == nullptr) {
        VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
        return 0;
    }
    // RFC 8410 section 7: CurvePrivateKey ::= OCTET STRING.
    ASN1_OCTET_STRING* oct = ASN1_OCTET_STRING_create();
    unsigned char* penc = nullptr;
    // Staying at -1 covers both a failed allocation and a failed assignment, so the single test
    // below catches these together with an encoding error.
    int penclen = -1;
    if (oct != nullptr && ASN1_OCTET_STRING_assign(oct, key->privkey, static_cast<int>(key->keylen)))
        penclen = ASN1_OCTET_STRING_to_der(oct, &penc);
    // oct holds its own copy of the private key and is cleansed whether or not the encoding
    // worked.
    ASN1_STRING_destroy_cleansed(oct);
    if (penclen < 0) {
        VARL_RAISE(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // On success p8 owns penc. On failure it is still ours and is cleansed before being freed,
    // because it contains the private key: 34 bytes for Ed25519, two of them header.
    if (!PKCS8_PRIV_KEY_INFO_assign(p8, OBJ_nid2obj(id_of(pk)), 0, V_ASN1_UNDEF, nullptr, penc, penclen)) {
        VARL_clear_free(penc, static_cast<size_t>(penclen));
        VARL_RAISE(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

// The largest output of an operation with the key. For X25519 and X448 that is the shared secret,
// as long as the key; for the Ed curves it is the signature, twice the key length: 2 * 32 = 64 and
// 2 * 57 = 114.
int size(const EVP_PKEY* pk) {
    switch (id_of(pk)) {
        case VARL_NID_X25519:
            return 32;
        case VARL_NID_X448:
            return 56;
        case VARL_NID_ED25519:
            return 64;
        default:
            return 114;
    }
}

// Not always the stored length in bits: 448 is 56 * 8 and 456 is 57 * 8, but the two 25519 curves
// report 253 although their keys take 256 bits of storage.
int bits(const EVP_PKEY* pk) {
    switch (id_of(pk)) {
        case VARL_NID_X25519:
        case VARL_NID_ED25519:
            return 253;
        case VARL_NID_X448:
            return 448;
        default:
            return 456;
    }
}

// The same strengths are written as literals in siginf_set_ed25519 and siginf_set_ed448, so a
// change here has to be made there too.
int security_bits(const EVP_PKEY* pk) {
    const int id = id_of(pk);
    return id == VARL_NID_X25519 || id == VARL_NID_ED25519 ? 128 : 224;
}

// These curves have no domain parameters, so there is nothing that could differ.
int param_cmp(const EVP_PKEY*, const EVP_PKEY*) { return 1; }

// A certificate signed with EdDSA: no separate digest, the curve's
// strength (RFC 8032 section 8.5), usable in TLS.
int siginf_set_ed25519(void* siginf, const X509_ALGOR*, const ASN1_STRING*) {
    X509_SIGNATURE_INFO_set(static_cast<X509_SIG_INFO*>(siginf), 0, VARL_NID_ED25519, 128, X509_SIG_INFO_TLS);
    return 1;
}
int siginf_set_ed448(void* siginf, const X509_ALGOR*, const ASN1_STRING*) {
    X509_SIGNATURE_INFO_set(static_cast<X509_SIG_INFO*>(siginf), 0, VARL_NID_ED448, 224, X509_SIG_INFO_TLS);
    return 1;
}

// Drops one reference only; the record lives on if someone else has retained it. A pk without a
// key is fine, as the release ignores null.
void free_key(EVP_PKEY* pk) { varl_ecx_key_release(static_cast<ECX_KEY*>(pk->pkey)); }

// arg1 and arg2 change meaning with op: for 9 they are the length and address of the input bytes,
// while for 10 arg2 is where the output pointer is stored. Any other op gives -2, which is
// distinct from the 0 of a failed operation.
int ctrl_x(EVP_PKEY* pk, int op, long arg1, void* arg2) {
    switch (op) {
        case 9: {  // set the encoded public key
            const int id = id_of(pk);
            return attach(pk, id,
                          varl_ecx_key_op(nullptr, static_cast<const unsigned char*>(arg2), static_cast<int>(arg1),
                                          id, ECX_KEY_OP_PUBLIC, nullptr, nullptr));
        }
        case 10: {  // get the encoded public key
            const ECX_KEY* key = key_of(pk);
            if (key == nullptr) return 0;
            // The caller receives a separate allocation to free, and the return value is its
            // length. If the copy fails, the output pointer is set to null and 0 is returned.
            auto* copy = static_cast<unsigned char*>(VARL_memdup(key->pubkey, key->keylen));
            *static_cast<unsigned char**>(arg2) = copy;
            return copy != nullptr ? static_cast<int>(key->keylen) : 0;
        }
        default:
            return -2;
    }
}

int ctrl_ed(EVP_PKEY*, int op, long, void* arg2) {
    if (op == 3) {  // default digest: none, the message is signed whole
        *static_cast<int*>(arg2) = 0;
        return 2;
    }
    return -2;
}

// Fills in the algorithm identifiers and produces no signature itself. The curve comes from the
// key in ctx, and alg2 may be null when there is only one identifier to fill. 3 reports success
// and 0 any failure.
int item_sign(EVP_MD_CTX* ctx, const struct ASN1_ITEM_st*, const void*, X509_ALGOR* alg1, X509_ALGOR* alg2, ASN1_STRING*) {
    EVP_PKEY_CTX* pctx = ctx != nullptr ? EVP_MD_CTX_pkey_ctx_of(ctx) : nullptr;
    const EVP_PKEY* pk = pctx != nullptr ? EVP_PKEY_CTX_key_of(pctx) : nullptr;
    if (pk == nullptr) return 0;
    const int id = id_of(pk);
    // RFC 8410 section 6: the signature identifiers carry no parameters.
    if (!X509_ALGOR_assign(alg1, OBJ_nid2obj(id), V_ASN1_UNDEF, nullptr)) return 0;
    if (alg2 != nullptr && !X509_ALGOR_assign(alg2, OBJ_nid2obj(id), V_ASN1_UNDEF, nullptr)) return 0;
    return 3;
}

// RFC 8410 section 6: an EdDSA signature identifier names the curve and
// carries no parameter; the caller then verifies the whole message.
int ecd_item_verify(EVP_MD_CTX* ctx, const ASN1_ITEM_DEF*, const void*, const X509_ALGOR* alg, const ASN1_STRING*,
                    EVP_PKEY* pk) {
    const ASN1_OBJECT* obj = nullptr;
    int ptype = 0;
    X509_ALGOR_read(&obj, &ptype, nullptr, alg);
    const int nid = OBJ_object_to_nid(obj);
    // Both conditions must hold: an X25519 identifier is refused, and so is an Ed25519 one with an
    // explicit NULL parameter, because that is not the same as an absent one.
    if ((nid != VARL_NID_ED25519 && nid != VARL_NID_ED448) || ptype != V_ASN1_UNDEF) {
        VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        return 0;
    }
    // No digest is passed, and 2 means only that ctx is ready. The signature has not been looked
    // at yet.
    return EVP_DigestVerifyStart(ctx, nullptr, nullptr, nullptr, pk) ? 2 : 0;
}

// With no algorithm identifier, only the length can reject the input. The public half is derived
// while the key is built, so the attached key is complete.
int set_priv_key(EVP_PKEY* pk, const unsigned char* priv, size_t len) {
    const int id = id_of(pk);
    return attach(pk, id, varl_ecx_key_op(nullptr, priv, static_cast<int>(len), id, ECX_KEY_OP_PRIVATE, nullptr,
                                          nullptr));
}

int set_pub_key(EVP_PKEY* pk, const unsigned char* pub, size_t len) {
    const int id = id_of(pk);
    return attach(pk, id,
                  varl_ecx_key_op(nullptr, pub, static_cast<int>(len), id, ECX_KEY_OP_PUBLIC, nullptr, nullptr));
}

// A null priv asks for the length, which comes from the key type and is answered even if no key is
// held. Otherwise *len is the buffer size on entry and the bytes written on return: 64 becomes 32
// for X25519. If the buffer is too small, 0 is returned and *len keeps its value.
int get_priv_key(const EVP_PKEY* pk, unsigned char* priv, size_t* len) {
    const ECX_KEY* key = key_of(pk);
    if (priv == nullptr) {
        *len = varl_ecx_keylen_of_nid(id_of(pk));
        return 1;
    }
    if (key == nullptr || key->privkey == nullptr || *len < key->keylen) return 0;
    *len = key->keylen;
    std::memcpy(priv, key->privkey, key->keylen);
    return 1;
}

// Follows the same two-step length protocol as get_priv_key, but needs only a key record, not a
// private half.
int get_pub_key(const EVP_PKEY* pk, unsigned char* pub, size_t* len) {
    const ECX_KEY* key = key_of(pk);
    if (pub == nullptr) {
        *len = varl_ecx_keylen_of_nid(id_of(pk));
        return 1;
    }
    if (key == nullptr || *len < key->keylen) return 0;
    *len = key->keylen;
    std::memcpy(pub, key->pubkey, key->keylen);
    return 1;
}

// A constant, so it gives no signal when the key behind pk is replaced.
size_t dirty_cnt(const EVP_PKEY*) { return 1; }

// "pub", and "priv" when the key has one, to a key manager's import.
int export_to(const EVP_PKEY* pk, void* to_keydata, void* importer, VARL_LIBRARY_CONTEXT*, const char*) {
    const ECX_KEY* key = key_of(pk);
    if (key == nullptr) return 0;
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    if (bld == nullptr) return 0;
    // selection must describe exactly what was pushed: the private bit is added only along with
    // "priv".
    int selection = EVP_KEY_PARTS_PUBLIC;
    bool ok = VARL_PARAM_BLD_push_octet_string(bld, "pub", key->pubkey, key->keylen);
    if (ok && key->privkey != nullptr) {
        ok = VARL_PARAM_BLD_push_octet_string(bld, "priv", key->privkey, key->keylen);
        selection |= EVP_KEY_PARTS_PRIVATE;
    }
    // bld is passed on even when a push failed, with ok carrying that result, and it is not
    // touched here afterwards.
    return tamzel::ffc_ameth::hand_to_importer(bld, ok, importer, to_keydata, selection);
}

int import_from(const VARL_PARAM* params, void* target, int nid) {
    auto* pk = static_cast<EVP_PKEY*>(target);
    // The record starts without a public key; varl_ecx_key_load_params sets the flag once "pub"
    // has been read or derived from "priv". Until attach is called, this function owns the record
    // and must release it on failure.
    ECX_KEY* key = varl_ecx_key_new(nullptr, varl_ecx_type_of_nid(nid), 0, nullptr);
    if (key == nullptr) {
        VARL_RAISE(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (!varl_ecx_key_load_params(key, params, 1)) {
        varl_ecx_key_release(key);
        return 0;
    }
    return attach(pk, nid, key);
}

// The callback signature has no room for a curve, so each type needs its own wrapper to supply the
// nid.
int import_from_x25519(const VARL_PARAM* params, void* target) { return import_from(params, target, VARL_NID_X25519); }
int import_from_x448(const VARL_PARAM* params, void* target) { return import_from(params, target, VARL_NID_X448); }
int import_from_ed25519(const VARL_PARAM* params, void* target) {
    return import_from(params, target, VARL_NID_ED25519);
}
int import_from_ed448(const VARL_PARAM* params, void* target) { return import_from(params, target, VARL_NID_ED448); }

int copy(EVP_PKEY* to, EVP_PKEY* from) {
    const ECX_KEY* key = key_of(from);
    if (key == nullptr) {
        // With no key to copy, the target still takes over the type, with a null key, and the
        // result is 0.
        EVP_PKEY_attach_key(to, from->type, nullptr);
        return 0;
    }
    // A deep copy rather than a shared reference, so later changes to one key do not show up in
    // the other.
    ECX_KEY* dup = varl_ecx_key_dup(key, ECX_SELECT_ALL);
    if (dup == nullptr) return 0;
    return attach(to, from->type, dup);
}

// libctx and propq are stored in the new record, where deriving an Ed25519 or Ed448 public key
// uses them. A failed decode arrives as null and attach turns it into 0.
int priv_decode_ex(EVP_PKEY* pk, const PKCS8_PRIV_KEY_INFO* p8inf, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    return attach(pk, id_of(pk), varl_ecx_key_decode_pkcs8(p8inf, libctx, propq));
}

}  // namespace tamzel::ecx
