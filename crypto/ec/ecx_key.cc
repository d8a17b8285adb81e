// The X25519/X448/Ed25519/Ed448 key record: life cycle, building from raw
// bytes, PKCS#8 (RFC 8410) and parameter records, public from private.
#include <cstring>

#include "internal/curve25519.h"
#include "internal/curve448.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/objects.h"
#include "varnel/rand.h"

namespace tamzel::ec {
void declassify(const void* p, size_t n);
}

namespace {

// The buffer is cleansed over keylen bytes, so keylen must be the length it was allocated with.
// Nulling the pointer lets the same record be freed again or given a new buffer.
void free_private(ECX_KEY* key) {
    if (key->privkey != nullptr) VARL_clear_free(key->privkey, key->keylen);
    key->privkey = nullptr;
}

// RFC 5958: version 0, or version 1 (OneAsymmetricKey) with an optional
// public key; a public key that does not belong to the private key is
// refused.
bool version_and_public_ok(const PKCS8_PRIV_KEY_INFO* p8) {
    int64_t version = -1;
    if (!ASN1_INTEGER_read_int64(&version, p8->version) || (version != 0 && version != 1)) return false;
    return p8->public_key == nullptr || version == 1;
}

// The public key made from the private key is public, and so is the verdict.
bool public_matches(const PKCS8_PRIV_KEY_INFO* p8, const ECX_KEY* key) {
    const ASN1_BIT_STRING* pub = p8->public_key;
    if (pub == nullptr) return true;
    // The length test comes before the compare, which reads keylen bytes from both sides. A string
    // shorter than the curve's key would otherwise be read past its end.
    if ((pub->flags & 0x07) != 0 || static_cast<size_t>(pub->length) != key->keylen || !key->haspubkey) return false;
    // differ is computed from a public key that was itself derived from the private bytes, so it
    // is declassified before the result is branched on.
    const int differ = CRYPTO_compare_fixed_time(pub->data, key->pubkey, key->keylen) != 0;
    tamzel::ec::declassify(&differ, sizeof differ);
    return !differ;
}

}  // namespace

extern "C" {

// nid must already be known to be one of the four curves, because the default branch answers 57
// without checking it. varl_ecx_type_of_nid has the same rule, and the two must agree: the length
// here is checked against the input, while the type chosen there sets the size of the buffers.
size_t varl_ecx_keylen_of_nid(int nid) {
    switch (nid) {
        case VARL_NID_X25519:
        case VARL_NID_ED25519:
            return 32;
        case VARL_NID_X448:
            return 56;
        default:
            return 57;
    }
}

ECX_KEY_TYPE varl_ecx_type_of_nid(int nid) {
    switch (nid) {
        case VARL_NID_X25519:
            return ECX_KEY_TYPE_X25519;
        case VARL_NID_ED25519:
            return ECX_KEY_TYPE_ED25519;
        case VARL_NID_X448:
            return ECX_KEY_TYPE_X448;
        default:
            return ECX_KEY_TYPE_ED448;
    }
}

// The record starts with one reference, which belongs to the caller, and with no private buffer.
// haspubkey is only a flag here: no public bytes are filled in, so a caller passing 1 promises to
// write them.
ECX_KEY* varl_ecx_key_new(VARL_LIBRARY_CONTEXT* libctx, ECX_KEY_TYPE type, int haspubkey, const char* propq) {
    auto* key = static_cast<ECX_KEY*>(VARL_zalloc(sizeof(ECX_KEY)));
    if (key == nullptr) return nullptr;
    key->libctx = libctx;
    key->haspubkey = haspubkey != 0;
    key->keylen = type == ECX_KEY_TYPE_X448 ? 56 : type == ECX_KEY_TYPE_ED448 ? 57 : 32;
    key->type = type;
    key->references = 1;
    bool ok = true;
    if (propq != nullptr) {
        key->propq = VARL_strdup(propq);
        ok = key->propq != nullptr;
    }
    if (ok) {
        key->lock = CRYPTO_lock_create();
        ok = key->lock != nullptr;
    }
    // The lock is created last, so on this path there is none to destroy. propq is either null or
    // the copy made above.
    if (!ok) {
        VARL_RAISE(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
        VARL_free(key->propq);
        VARL_free(key);
        return nullptr;
    }
    return key;
}

// Succeeds only if the count after the increment is above 1, meaning that somebody already held
// the record. Each success must be paired with one varl_ecx_key_release.
int varl_ecx_key_retain(ECX_KEY* key) {
    int i = 0;
    if (key == nullptr || CRYPTO_locked_add(&key->references, 1, &i, key->lock) <= 0) return 0;
    return i > 1 ? 1 : 0;
}

void varl_ecx_key_release(ECX_KEY* key) {
    if (key == nullptr) return;
    int i = 0;
    CRYPTO_locked_add(&key->references, -1, &i, key->lock);
    // The count left after the decrement decides: going from 2 to 1 returns here, and going from 1
    // to 0 frees the record. The private buffer has to go before the record, since free_private
    // reads keylen and privkey from it.
    if (i > 0) return;
    VARL_free(key->propq);
    free_private(key);
    CRYPTO_lock_destroy(key->lock);
    VARL_free(key);
}

// Replaces any earlier private key with keylen zero bytes, so type and keylen must be set first.
// The key keeps ownership of the returned buffer, and the caller only fills it. On null the old
// private key is already gone.
unsigned char* varl_ecx_key_make_private_buffer(ECX_KEY* key) {
    free_private(key);
    key->privkey = static_cast<unsigned char*>(VARL_zalloc(key->keylen));
    return key->privkey;
}

void varl_ecx_key_attach_libctx(ECX_KEY* key, VARL_LIBRARY_CONTEXT* libctx) { key->libctx = libctx; }

// Makes an independent record with its own lock, its own count of 1 and its own copy of the
// private bytes, so releasing one leaves the other intact. selection decides which key halves are
// copied; a private half that is selected but absent is not an error.
ECX_KEY* varl_ecx_key_dup(const ECX_KEY* key, int selection) {
    auto* ret = static_cast<ECX_KEY*>(VARL_zalloc(sizeof(ECX_KEY)));
    if (ret == nullptr) {
        VARL_RAISE(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // The lock comes first because varl_ecx_key_release, used for cleanup further down, needs both
    // the lock and a reference count of 1.
    ret->lock = CRYPTO_lock_create();
    if (ret->lock == nullptr) {
        VARL_free(ret);
        return nullptr;
    }
    ret->libctx = key->libctx;
    ret->haspubkey = key->haspubkey;
    ret->keylen = key->keylen;
    ret->type = key->type;
    ret->references = 1;
    bool ok = true;
    if (key->propq != nullptr) {
        ret->propq = VARL_strdup(key->propq);
        ok = ret->propq != nullptr;
    }
    if (ok && (selection & ECX_SELECT_PUBLIC) != 0) std::memcpy(ret->pubkey, key->pubkey, sizeof ret->pubkey);
    if (ok && (selection & ECX_SELECT_PRIVATE) != 0 && key->privkey != nullptr) {
        // ret->keylen was copied above, so the new buffer is exactly as long as the source buffer.
        ok = varl_ecx_key_make_private_buffer(ret) != nullptr;
        if (ok) std::memcpy(ret->privkey, key->privkey, key->keylen);
    }
    if (!ok) {
        varl_ecx_key_release(ret);
        VARL_RAISE(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return ret;
}

// Overwrites pubkey from privkey, which must be present, as it is not checked here. haspubkey is
// left alone, so setting it is up to the caller. The two Ed curves can fail and also use the
// record's libctx and propq; the two X curves report no status.
int varl_ecx_public_from_private(ECX_KEY* key) {
    switch (key->type) {
        case ECX_KEY_TYPE_X25519:
            varl_x25519_derive_public(key->pubkey, key->privkey);
            break;
        case ECX_KEY_TYPE_X448:
            varl_x448_derive_public(key->pubkey, key->privkey);
            break;
        case ECX_KEY_TYPE_ED25519:
            if (!varl_ed25519_derive_public(key->libctx, key->pubkey, key->privkey, key->propq)) {
                VARL_RAISE(ERR_LIB_EC, EC_R_FAILED_MAKING_PUBLIC_KEY);
                return 0;
            }
            break;
        case ECX_KEY_TYPE_ED448:
            if (!varl_ed448_derive_public(key->libctx, key->pubkey, key->privkey, key->propq)) {
                VARL_RAISE(ERR_LIB_EC, EC_R_FAILED_MAKING_PUBLIC_KEY);
                return 0;
            }
            break;
    }
    return 1;
}

// Needs at least one of "pub" and "priv", and a "priv" counts only when include_private is set. On
// 0 the record may already have lost or changed its private key, so the caller should drop it, as
// import_from does.
int varl_ecx_key_load_params(ECX_KEY* key, const VARL_PARAM params[], int include_private) {
    if (key == nullptr) return 0;
    const VARL_PARAM* pub = VARL_PARAM_find_const(params, "pub");
    const VARL_PARAM* priv = include_private ? VARL_PARAM_find_const(params, "priv") : nullptr;
    if (pub == nullptr && priv == nullptr) return 0;
    if (priv != nullptr) {
        void* buf = nullptr;
        size_t used = 0;
        // A null buf makes the reader allocate, and the buffer then belongs to this function until
        // it is either cleansed or handed to the key.
        if (!VARL_PARAM_read_octets(priv, &buf, 0, &used)) return 0;
        if (used != key->keylen) {
            VARL_clear_free(buf, used);
            free_private(key);
            return 0;
        }
        free_private(key);
        key->privkey = static_cast<unsigned char*>(buf);
    }
    if (pub != nullptr) {
        // out points at the record's own array, so the bytes land in place, limited by the array's
        // size. The exact length is tested afterwards: an X25519 key accepts 32 bytes and nothing
        // else.
        void* out = key->pubkey;
        size_t used = 0;
        if (!VARL_PARAM_read_octets(pub, &out, sizeof key->pubkey, &used) || used != key->keylen) return 0;
    } else if (!varl_ecx_public_from_private(key)) {
        return 0;
    }
    key->haspubkey = 1;
    return 1;
}

// One builder for three operations: public bytes, private bytes and a fresh key. The first two
// take their input from p and plen, and id may be 0 if palg names the curve. Key generation skips
// all those checks and ignores palg, p and plen, so id must be valid. The caller owns the returned
// record.
ECX_KEY* varl_ecx_key_op(const X509_ALGOR* palg, const unsigned char* p, int plen, int id, int op,
                         VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (op != ECX_KEY_OP_KEYGEN) {
        if (palg != nullptr) {
            const ASN1_OBJECT* obj = nullptr;
            int ptype = 0;
            X509_ALGOR_read(&obj, &ptype, nullptr, palg);
            // RFC 8410 section 3: the parameters are absent.
            if (ptype != V_ASN1_UNDEF) {
                VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_ENCODING);
                return nullptr;
            }
            const int oid_nid = OBJ_object_to_nid(obj);
            // With id 0 the curve comes from the identifier; otherwise the two must agree, so an
            // X448 identifier is refused where X25519 is expected.
            if (id == 0) {
                id = oid_nid;
            } else if (id != oid_nid) {
                VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_ENCODING);
                return nullptr;
            }
        }
        // The length must match exactly, for example 56 for X448. This test is what makes the
        // copies below fit, since the record is sized from the same id.
        if (p == nullptr || id == 0 || plen < 0 || static_cast<size_t>(plen) != varl_ecx_keylen_of_nid(id)) {
            VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_ENCODING);
            return nullptr;
        }
    }
    ECX_KEY* key = varl_ecx_key_new(libctx, varl_ecx_type_of_nid(id), 1, propq);
    if (key == nullptr) {
        VARL_RAISE(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (op == ECX_KEY_OP_PUBLIC) {
        std::memcpy(key->pubkey, p, static_cast<size_t>(plen));
        return key;
    }
    unsigned char* priv = varl_ecx_key_make_private_buffer(key);
    if (priv == nullptr) {
        VARL_RAISE(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
        varl_ecx_key_release(key);
        return nullptr;
    }
    if (op == ECX_KEY_OP_PRIVATE) {
        std::memcpy(priv, p, key->keylen);
    } else {
        if (RAND_priv_bytes_ex(libctx, priv, key->keylen, 0) <= 0) {
            varl_ecx_key_release(key);
            return nullptr;
        }
        // RFC 7748 section 5.
        if (key->type == ECX_KEY_TYPE_X25519) {
            priv[0] &= 0xf8;
            priv[31] = static_cast<unsigned char>((priv[31] & 0x7f) | 0x40);
        } else if (key->type == ECX_KEY_TYPE_X448) {
            priv[0] &= 0xfc;
            priv[55] |= 0x80;
        }
    }
    if (!varl_ecx_public_from_private(key)) {
        VARL_RAISE(ERR_LIB_EC, EC_R_FAILED_MAKING_PUBLIC_KEY);
        varl_ecx_key_release(key);
        return nullptr;
    }
    return key;
}

ECX_KEY* varl_ecx_key_decode_pkcs8(const PKCS8_PRIV_KEY_INFO* p8inf, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    const unsigned char* p = nullptr;
    int plen = 0;
    const X509_ALGOR* palg = nullptr;
    if (!PKCS8_PRIV_KEY_INFO_read(nullptr, &p, &plen, &palg, p8inf) || !version_and_public_ok(p8inf)) return nullptr;
    // RFC 8410 section 7: CurvePrivateKey ::= OCTET STRING.
    ASN1_OCTET_STRING* oct = ASN1_OCTET_STRING_from_der(nullptr, &p, plen);
    const unsigned char* bytes = nullptr;
    int len = 0;
    if (oct != nullptr) {
        bytes = ASN1_STRING_data_ptr(oct);
        len = ASN1_STRING_get_length(oct);
    }
    // If the inner string did not parse, bytes is still null and varl_ecx_key_op refuses it with
    // an encoding error. Passing id 0 lets the identifier choose the curve.
    ECX_KEY* key = varl_ecx_key_op(palg, bytes, len, 0, ECX_KEY_OP_PRIVATE, libctx, propq);
    // bytes points into oct, so it can be destroyed only after the key has been copied out, and it
    // is cleansed because it holds the private key.
    ASN1_STRING_destroy_cleansed(oct);
    if (key != nullptr && !public_matches(p8inf, key)) {
        varl_ecx_key_release(key);
        key = nullptr;
    }
    return key;
}

}  // extern "C"
