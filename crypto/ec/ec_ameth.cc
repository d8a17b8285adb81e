// The key-type ASN.1 method of EC keys: SubjectPublicKeyInfo (RFC 5480),
// PKCS#8 (RFC 5958) over SEC 1 ECPrivateKey (RFC 5915), the parameter DER,
// comparisons, the text dumps, size figures, controls, checks, and the
// move of a legacy key to and from a provider's key manager.
#include <cstring>

#include "internal/call.h"
#include "internal/ec_ameth.h"
#include "internal/ec_backend.h"
#include "internal/ec_key_impl.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/pkey_der.h"
#include "internal/x509_holders.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"
#include "varnel/x509.h"

namespace tamzel::ec::ameth {

namespace {

// Connects EC keys to the generic key object: encodes and decodes them, compares, prints and
// checks them, and moves them between legacy and provider form. Functions that read a key usually
// borrow it through ec_of, while the decoders and the importer build a new one and pass it to
// attach, which stores it or releases it. eckey_param2type makes the algorithm parameters for the
// public and the PKCS#8 encoder, and its result belongs to the caller until a setter has
// succeeded. print_key does the work for all the text dumps.
constexpr int kNidEcPublicKey = 408;
constexpr int kNidSm3 = 1143;
constexpr int kNidSha256 = 672;
constexpr int kMaxIndent = 128;

// Lends the key without passing ownership, and gives null for a null object.
EC_KEY* ec_of(const EVP_PKEY* pk) { return pk != nullptr ? EVP_PKEY_borrow_EC_KEY(pk) : nullptr; }

// Stores the key in the object, or releases it.
int attach(EVP_PKEY* pk, EC_KEY* key) {
    // Null is accepted quietly, so callers can pass a decoder's result straight in without a check
    // of their own.
    if (key == nullptr) return 0;
    if (!EVP_PKEY_attach_key(pk, kNidEcPublicKey, key)) {
        EC_KEY_release(key);
        return 0;
    }
    return 1;
}

// The tag decides which type stands behind the untyped pointer, so both must come from the same
// eckey_param2type call.
void release_param(int ptype, void* pval) {
    if (ptype == V_ASN1_OBJECT)
        ASN1_OBJECT_destroy(static_cast<ASN1_OBJECT*>(pval));
    else
        ASN1_STRING_destroy(static_cast<ASN1_STRING*>(pval));
}

// The algorithm identifier's parameters: the curve's OID for a named
// curve encoded by name, else the explicit ECParameters (RFC 5480 2.1.1).
bool eckey_param2type(int* ptype, void** pval, const EC_KEY* key) {
    const EC_GROUP* group = key != nullptr ? EC_KEY_peek_group(key) : nullptr;
    if (group == nullptr) {
        EC_RAISE_AS("eckey_param2type", EC_R_MISSING_PARAMETERS);
        return false;
    }
    const int nid = EC_GROUP_query_curve_nid(group);
    // The short form needs both: a group set to be encoded by name, and a NID to name it with.
    if (EC_GROUP_query_encoding_kind(group) != 0 && nid != 0) {
        ASN1_OBJECT* obj = OBJ_nid2obj(nid);
        // A NID can exist without an OID, and an empty identifier could not name the curve to a
        // reader.
        if (obj == nullptr || OBJ_content_length(obj) <= 0) {
            ASN1_OBJECT_destroy(obj);
            EC_RAISE_AS("eckey_param2type", EC_R_MISSING_OID);
            return false;
        }
        *ptype = V_ASN1_OBJECT;
        *pval = obj;
        return true;
    }
    ASN1_STRING* str = ASN1_STRING_create();
    if (str == nullptr) {
        EC_RAISE_AS("eckey_param2type", ERR_R_MALLOC_FAILURE);
        return false;
    }
    unsigned char* der = nullptr;
    int len = 0;
    if (EC_GROUP_query_encoding_kind(group) == EC_ENCODING_EXPLICIT) {
        len = i2d_ECParameters(key, &der);
    } else if (EC_GROUP* copy = EC_GROUP_duplicate(group)) {
        // Named encoding but no curve NID: explicit all the same.
        EC_GROUP_assign_encoding_kind(copy, EC_ENCODING_EXPLICIT);
        // The duplicate is what gets encoded, since changing the kind on the key's own group would
        // alter its later encodings.
        len = i2d_ECPKParameters(copy, &der);
        EC_GROUP_release(copy);
    }
    // Also taken when the duplicate could not be made, as len is then still 0.
    if (len <= 0) {
        ASN1_STRING_destroy(str);
        EC_RAISE_AS("eckey_param2type", ERR_R_EC_LIB);
        return false;
    }
    // From here the string owns der, so releasing the string is enough.
    ASN1_STRING_adopt(str, der, len);
    *ptype = V_ASN1_SEQUENCE;
    *pval = str;
    return true;
}

// Thresholds on the order's bit length: 521 gives 256, 384 gives 192, 255 drops to 112, and below
// 160 the result is half the size, so 113 gives 56.
int bits_to_strength(int bits) {
    if (bits >= 512) return 256;
    if (bits >= 384) return 192;
    if (bits >= 256) return 128;
    if (bits >= 224) return 112;
    if (bits >= 160) return 80;
    return bits / 2;
}

enum Kind { kPrivate = 0, kPublic = 1, kParameters = 2 };

int print_key(BIO* bp, const EC_KEY* key, int indent, Kind kind) {
    const EC_GROUP* group = key != nullptr ? EC_KEY_peek_group(key) : nullptr;
    if (group == nullptr) {
        EC_RAISE_AS("do_EC_KEY_print", ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    unsigned char* pub = nullptr;
    unsigned char* priv = nullptr;
    size_t pub_len = 0;
    size_t priv_len = 0;
    int ok = 0;
    // A missing public or private part is no error: its buffer stays null and its section is left
    // out below. A part that is present but fails to encode ends the dump before anything is
    // printed.
    if (kind != kParameters && EC_KEY_peek_public_point(key) != nullptr &&
        (pub_len = EC_KEY_public_to_buf(key, EC_KEY_query_point_form(key), &pub, nullptr)) == 0)
        goto done;
    if (kind == kPrivate && EC_KEY_peek_private_scalar(key) != nullptr && (priv_len = EC_KEY_priv2buf(key, &priv)) == 0)
        goto done;
    {
        // The braces around these variables are needed, because C++ forbids a goto that jumps past
        // an initialisation into the same scope.
        const char* label = kind == kPrivate ? "Private-Key" : kind == kPublic ? "Public-Key" : "ECDSA-Parameters";
        const int pad = indent < kMaxIndent ? indent : kMaxIndent;
        // Hex lines sit four columns deeper than their headings, up to the limit: indent 4 gives
        // 8, indent 126 gives 128.
        const int inner = indent + 4 < kMaxIndent ? indent + 4 : kMaxIndent;
        ok = (pad <= 0 || BIO_pad_spaces(bp, pad, kMaxIndent) > 0) &&
             BIO_format(bp, "%s: (%d bit)\n", label, EC_GROUP_query_order_bits(group)) > 0 &&
             (priv == nullptr || (BIO_format(bp, "%*spriv:\n", indent, "") > 0 &&
                                  ASN1_print_hex_block(bp, priv, priv_len, inner))) &&
             (pub == nullptr ||
              (BIO_format(bp, "%*spub:\n", indent, "") > 0 && ASN1_print_hex_block(bp, pub, pub_len, inner))) &&
             ECPKParameters_print(bp, group, indent);
        if (!ok) EC_RAISE_AS("do_EC_KEY_print", ERR_R_EC_LIB);
    }
done:
    if (priv != nullptr) VARL_clear_free(priv, priv_len);
    VARL_free(pub);
    return ok;
}

}  // namespace

int eckey_pub_encode(X509_PUBKEY* pub, const EVP_PKEY* pk) {
    const EC_KEY* key = ec_of(pk);
    int ptype = 0;
    void* pval = nullptr;
    if (!eckey_param2type(&ptype, &pval, key)) {
        EC_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    unsigned char* penc = nullptr;
    // The call without a buffer only measures; the next one allocates, and its length must agree
    // before the octets are used.
    const int len = i2o_ECPublicKey(key, nullptr);
    if (len > 0 && i2o_ECPublicKey(key, &penc) == len &&
        X509_PUBKEY_set0_fields(pub, OBJ_nid2obj(kNidEcPublicKey), ptype, pval, penc, len))
        return 1;
    // Reached only on failure, when pval and penc still belong to this function; a successful
    // setter has taken both over.
    release_param(ptype, pval);
    VARL_free(penc);
    return 0;
}

int eckey_pub_decode(EVP_PKEY* pk, const X509_PUBKEY* pub) {
    VARL_LIBRARY_CONTEXT* libctx = nullptr;
    const char* propq = nullptr;
    const unsigned char* p = nullptr;
    int len = 0;
    X509_ALGOR* alg = nullptr;
    if (!varl_x509_pubkey_context(&libctx, &propq, pub) || !X509_PUBKEY_get0_fields(nullptr, &p, &len, &alg, pub))
        return 0;
    // The curve comes from the algorithm identifier and has to be in place first, because the key
    // bits are a bare point that cannot be parsed without a group.
    EC_KEY* key = varl_ec_key_param_from_x509_algor(alg, libctx, propq);
    if (key == nullptr) return 0;
    if (o2i_ECPublicKey(&key, &p, len) == nullptr) {
        EC_RAISE(EC_R_DECODE_ERROR);
        EC_KEY_release(key);
        return 0;
    }
    return attach(pk, key);
}

int eckey_public_equal(const EVP_PKEY* a, const EVP_PKEY* b) {
    const EC_KEY* ka = ec_of(a);
    const EC_KEY* kb = ec_of(b);
    const EC_GROUP* group = kb != nullptr ? EC_KEY_peek_group(kb) : nullptr;
    const EC_POINT* pa = ka != nullptr ? EC_KEY_peek_public_point(ka) : nullptr;
    const EC_POINT* pb = kb != nullptr ? EC_KEY_peek_public_point(kb) : nullptr;
    // -2 means that no comparison was possible, unlike 0 for different keys. The points are
    // compared in b's group; eckey_group_equal is the separate test for the curves.
    if (group == nullptr || pa == nullptr || pb == nullptr) return -2;
    const int r = EC_POINT_cmp(group, pa, pb, nullptr);
    return r == 0 ? 1 : r == 1 ? 0 : -2;
}

int eckey_private_decode_in_context(EVP_PKEY* pk, const PKCS8_PRIV_KEY_INFO* p8, VARL_LIBRARY_CONTEXT* libctx,
                                    const char* propq) {
    return attach(pk, varl_ec_key_from_pkcs8(p8, libctx, propq));
}

int eckey_priv_encode(PKCS8_PRIV_KEY_INFO* p8, const EVP_PKEY* pk) {
    const EC_KEY* key = ec_of(pk);
    if (key == nullptr) {
        EC_RAISE(EC_R_MISSING_PARAMETERS);
        return 0;
    }
    // A copy, so that the caller's flags stay as they are; RFC 5915 section
    // 3: inside PKCS#8 the parameters go in the algorithm identifier.
    EC_KEY* copy = varl_ec_key_dup(key, 0x87);
    if (copy == nullptr) return 0;
    int ptype = 0;
    void* pval = nullptr;
    if (!eckey_param2type(&ptype, &pval, copy)) {
        EC_KEY_release(copy);
        EC_RAISE(EC_R_DECODE_ERROR);
        return 0;
    }
    EC_KEY_put_enc_flags(copy, EC_KEY_query_enc_flags(copy) | EC_KEY_ENC_NO_PARAMETERS);
    unsigned char* der = nullptr;
    const int len = i2d_ECPrivateKey(copy, &der);
    EC_KEY_release(copy);
    if (len < 1) {
        release_param(ptype, pval);
        EC_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    // Success hands pval and der to p8. On failure both are still held here, and der contains the
    // private key, so it is cleared as it is freed.
    if (!PKCS8_PRIV_KEY_INFO_assign(p8, OBJ_nid2obj(kNidEcPublicKey), 0, ptype, pval, der, len)) {
        release_param(ptype, pval);
        VARL_clear_free(der, static_cast<size_t>(len));
        EC_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    return 1;
}

int eckey_signature_size(const EVP_PKEY* pk) { return ECDSA_max_signature_size(ec_of(pk)); }
// The bit length is that of the group order, not of the field, and the strength figure below is
// derived from it.
int eckey_order_bits(const EVP_PKEY* pk) { return EC_GROUP_query_order_bits(EC_KEY_peek_group(ec_of(pk))); }
int eckey_security_strength(const EVP_PKEY* pk) { return bits_to_strength(eckey_order_bits(pk)); }

int eckey_group_decode(EVP_PKEY* pk, const unsigned char** pder, int derlen) {
    return attach(pk, d2i_ECParameters(nullptr, pder, derlen));
}
int eckey_group_encode(const EVP_PKEY* pk, unsigned char** pder) { return i2d_ECParameters(ec_of(pk), pder); }

int eckey_lacks_group(const EVP_PKEY* pk) {
    const EC_KEY* key = ec_of(pk);
    return key == nullptr || EC_KEY_peek_group(key) == nullptr ? 1 : 0;
}

int eckey_group_copy(EVP_PKEY* to, const EVP_PKEY* from) {
    const EC_KEY* src = ec_of(from);
    // The group is duplicated before the target is touched, so a failure here leaves the target as
    // it was.
    EC_GROUP* group = src != nullptr && EC_KEY_peek_group(src) != nullptr ? EC_GROUP_duplicate(EC_KEY_peek_group(src))
                                                                          : nullptr;
    if (group == nullptr) return 0;
    EC_KEY* dst = ec_of(to);
    if (dst == nullptr) {
        if ((dst = EC_KEY_create()) == nullptr) {
            EC_GROUP_release(group);
            return 0;
        }
        // The target owns the new key from here on, even if setting the group fails below.
        to->pkey = dst;
    }
    const int ok = EC_KEY_put_group(dst, group);
    EC_GROUP_release(group);
    return ok;
}

int eckey_group_equal(const EVP_PKEY* a, const EVP_PKEY* b) {
    const EC_KEY* ka = ec_of(a);
    const EC_KEY* kb = ec_of(b);
    const EC_GROUP* ga = ka != nullptr ? EC_KEY_peek_group(ka) : nullptr;
    const EC_GROUP* gb = kb != nullptr ? EC_KEY_peek_group(kb) : nullptr;
    if (ga == nullptr || gb == nullptr) return -2;
    // A comparison that fails counts as not equal; -2 is kept for a missing group.
    return EC_GROUP_compare(ga, gb, nullptr) == 0 ? 1 : 0;
}

int eckey_public_print(BIO* out, const EVP_PKEY* pk, int indent, ASN1_PCTX*) {
    return print_key(out, ec_of(pk), indent, kPublic);
}
int eckey_private_print(BIO* out, const EVP_PKEY* pk, int indent, ASN1_PCTX*) {
    return print_key(out, ec_of(pk), indent, kPrivate);
}
int eckey_group_print(BIO* out, const EVP_PKEY* pk, int indent, ASN1_PCTX*) {
    return print_key(out, ec_of(pk), indent, kParameters);
}

void eckey_drop(EVP_PKEY* pk) { EC_KEY_release(static_cast<EC_KEY*>(pk->pkey)); }

int eckey_control(EVP_PKEY* pk, int op, long arg1, void* arg2) {
    switch (op) {
        case 3:  // default digest
            if (pk->type == tamzel::ec::kSm2CurveNid) {
                *static_cast<int*>(arg2) = kNidSm3;
                // 2 tells the caller that the digest is mandatory, 1 that it is just the default.
                return 2;
            }
            *static_cast<int*>(arg2) = kNidSha256;
            return 1;
        case 9: {  // set the encoded public key
            // Only a legacy key can be written here; an object with a key manager is refused with
            // 0.
            EC_KEY* key = pk->keymgmt == nullptr ? static_cast<EC_KEY*>(pk->pkey) : nullptr;
            if (key == nullptr || pk->type == 0) return 0;
            return EC_KEY_public_from_octets(key, static_cast<const unsigned char*>(arg2), static_cast<size_t>(arg1),
                                             nullptr);
        }
        case 10:  // get the encoded public key
            // Returns the length, with a newly allocated buffer in arg2 for the caller to free, or
            // 0 on failure.
            return static_cast<int>(
                EC_KEY_public_to_buf(ec_of(pk), EC_POINT_FORM_UNCOMPRESSED, static_cast<unsigned char**>(arg2), nullptr));
        default:
            return -2;
    }
}

int eckey_sec1_decode(EVP_PKEY* pk, const unsigned char** pder, int derlen) {
    return attach(pk, d2i_ECPrivateKey(nullptr, pder, derlen));
}
int eckey_sec1_encode(const EVP_PKEY* pk, unsigned char** pder) { return i2d_ECPrivateKey(ec_of(pk), pder); }

int ec_pkey_check(const EVP_PKEY* pk) {
    const EC_KEY* key = ec_of(pk);
    // eckey_public_check uses the same EC_KEY_check_key, so the demand for a private scalar has to
    // be made here.
    if (key == nullptr || EC_KEY_peek_private_scalar(key) == nullptr) {
        EC_RAISE(EC_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    return EC_KEY_check_key(key);
}

int eckey_public_check(const EVP_PKEY* pk) { return EC_KEY_check_key(ec_of(pk)); }

int ec_pkey_param_check(const EVP_PKEY* pk) {
    const EC_KEY* key = ec_of(pk);
    if (key == nullptr || EC_KEY_peek_group(key) == nullptr) {
        EC_RAISE(EC_R_MISSING_PARAMETERS);
        return 0;
    }
    return EC_GROUP_check(EC_KEY_peek_group(key), nullptr);
}

size_t eckey_change_count(const EVP_PKEY* pk) {
    const EC_KEY* key = ec_of(pk);
    return key != nullptr ? key->change_count : 0;
}

int eckey_export_to_provider(const EVP_PKEY* pk, void* to_keydata, void* importer, VARL_LIBRARY_CONTEXT* libctx,
                             const char*) {
    using Importer = int (*)(void* keydata, int selection, const VARL_PARAM* params);
    const EC_KEY* key = pk != nullptr ? static_cast<const EC_KEY*>(pk->pkey) : nullptr;
    if (key == nullptr || EC_KEY_peek_group(key) == nullptr) return 0;
    // The selection names just the parts the key has: a key without a private scalar gives domain
    // and public at most. The private part brings the other parameters along, because the cofactor
    // flag below travels with them.
    int selection = EVP_KEY_PARTS_DOMAIN;
    if (EC_KEY_peek_public_point(key) != nullptr) selection |= EVP_KEY_PARTS_PUBLIC;
    if (EC_KEY_peek_private_scalar(key) != nullptr) selection |= EVP_KEY_PARTS_PRIVATE | EVP_KEY_PARTS_OTHER;
    return tamzel::ec::export_through_builder(
        libctx,
        [&](VARL_PARAM_BLD* bld, BN_CTX* ctx, unsigned char** gen, unsigned char** pub) {
            if (!varl_ec_key_parts_todata(key, bld, ctx, selection, gen, pub)) return false;
            // The cofactor setting matters when the private key is used for ECDH, so it is sent
            // only with a private part. The flag bit is turned into a plain 1 or 0.
            return (selection & EVP_KEY_PARTS_PRIVATE) == 0 ||
                   VARL_PARAM_BLD_queue_int(bld, "use-cofactor-flag",
                                            (EC_KEY_query_flags(key) & EC_KEY_COFACTOR_ECDH) != 0 ? 1 : 0);
        },
        [&](const VARL_PARAM* params) {
            // The importer arrives as an untyped pointer, so the real function must have exactly
            // the Importer signature.
            return tamzel::call(reinterpret_cast<Importer>(importer), to_keydata, selection, params);
        });
}

int ec_pkey_import_from(const VARL_PARAM* params, void* target) {
    auto* pk = static_cast<EVP_PKEY*>(target);
    EC_KEY* key = EC_KEY_create_ex(nullptr, nullptr);
    if (key == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The group has to be set first, since a public point can only be decoded on a known curve.
    // The first step to fail ends the chain, and the unfinished key is released.
    if (!varl_ec_group_from_params(key, params) || !ec_key_point_format_fromdata(key, params) ||
        !varl_ec_key_from_params(key, params, 1)) {
        EC_KEY_release(key);
        return 0;
    }
    return attach(pk, key);
}

int eckey_duplicate_into(EVP_PKEY* to, EVP_PKEY* from) {
    const EC_KEY* key = ec_of(from);
    // An empty source still has a type, which is passed on, so the copy becomes an empty object of
    // the same kind.
    if (key == nullptr) return EVP_PKEY_assign_type(to, from->type);
    EC_KEY* dup = EC_KEY_duplicate(key);
    if (dup == nullptr) return 0;
    return attach(to, dup);
}

}  // namespace tamzel::ec::ameth

extern "C" {

int EC_KEY_print_text(BIO* bp, const EC_KEY* key, int indent) {
    using namespace tamzel::ec::ameth;
    // A null key is not caught here; print_key finds no group and raises the error.
    const bool priv = key != nullptr && EC_KEY_peek_private_scalar(key) != nullptr;
    return print_key(bp, key, indent, priv ? kPrivate : kPublic);
}

int ECParameters_print_text(BIO* bp, const EC_KEY* key) {
    using namespace tamzel::ec::ameth;
    // The heading is indented by 4 as well, and key octets are left out even when the key has
    // them.
    return print_key(bp, key, 4, kParameters);
}

}  // extern "C"
