// What the key object asks of DH and X9.42 DH legacy keys: the
// SubjectPublicKeyInfo and PKCS#8 forms (RFC 3279 2.3.3), printing,
// parameters, checks, and export to and import from provider key data.
#include "dh_local.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/ffc_ameth.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/objects.h"
#include "varnel/param_build.h"
#include "varnel/params.h"
#include "varnel/pkcs5.h"
#include "varnel/x509.h"

namespace {

// Gives a key object its operations on legacy DH and X9.42 DH keys, with one set of functions for
// both. The numeric id from row_id picks the DER form and the algorithm identifier; the PKCS#8
// reader takes the id from the structure's own OID instead. Decoders build a new DH, fill it and
// hand it over with EVP_PKEY_attach_key; until that succeeds the function still owns the DH and
// must release it. Encoders likewise keep their parameter string and integer buffer until the
// X.509 or PKCS#8 structure has accepted them. Import and export carry the same numbers as
// VARL_PARAM arrays.
constexpr int kIdDh = 28;
constexpr int kIdDhx = 920;
constexpr int kCtrlSetEncodedPoint = 9;
constexpr int kCtrlGetEncodedPoint = 10;

// Borrowed pointer, cast without a type check; it is null while the key object holds no DH.
DH* dh_of(const EVP_PKEY* pk) { return static_cast<DH*>(pk->pkey); }
int row_id(const EVP_PKEY* pk) { return pk->ameth != nullptr ? pk->ameth->pkey_id : pk->type; }

// Any id other than kIdDhx takes the PKCS#3 form. The forms carry different data: X9.42 has q and
// optionally j and the validation values, PKCS#3 has the optional private length.
int encode_params(const DH* dh, int id, unsigned char** out) {
    return id == kIdDhx ? DH_x942_params_encode_der(dh, out) : DH_params_encode_der(dh, out);
}
DH* decode_params(int id, const unsigned char** in, long len) {
    return id == kIdDhx ? DH_x942_params_decode_der(nullptr, in, len) : DH_params_decode_der(nullptr, in, len);
}

// The parameters as the SEQUENCE value of an algorithm identifier.
ASN1_STRING* params_string(const DH* dh, int id) {
    unsigned char* der = nullptr;
    const int n = encode_params(dh, id, &der);
    return tamzel::ffc_ameth::sequence_string(der, n);
}

using tamzel::ffc_ameth::integer_der;
using tamzel::ffc_ameth::sequence_param;

// ptype 0 prints the parameters, 1 adds the public value, and 2 adds the private one as well.
int do_dh_print(BIO* bp, const DH* dh, int indent, int ptype) {
    const BIGNUM* priv = ptype == 2 ? dh->priv_key : nullptr;
    const BIGNUM* pub = ptype > 0 ? dh->pub_key : nullptr;
    // Checked before any output, so a key lacking a needed number prints nothing. A private print
    // needs the public value too, because ptype 2 also meets ptype > 0.
    if (dh->params.p == nullptr || (ptype == 2 && priv == nullptr) || (ptype > 0 && pub == nullptr)) {
        VARL_RAISE(ERR_LIB_DH, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const char* title = ptype == 2 ? "DH Private-Key" : ptype == 1 ? "DH Public-Key" : "DH Parameters";
    bool ok = BIO_pad_spaces(bp, indent, 128) &&
              BIO_format(bp, "%s: (%d bit)\n", title, BN_bit_length(dh->params.p)) > 0;
    indent += 4;
    // Numbers not asked for are null here (both for ptype 0, the private one for ptype 1), so the
    // chain relies on ASN1_print_bignum treating a null number as success.
    ok = ok && ASN1_print_bignum(bp, "private-key:", priv, nullptr, indent) &&
         ASN1_print_bignum(bp, "public-key:", pub, nullptr, indent) &&
         varl_ffc_params_print_bio(bp, &dh->params, indent);
    // Length 0 means that no private length is recommended, so the line is left out.
    if (ok && dh->length != 0)
        ok = BIO_pad_spaces(bp, indent, 128) &&
             BIO_format(bp, "recommended-private-length: %d bits\n", static_cast<int>(dh->length)) > 0;
    if (!ok) {
        VARL_RAISE(ERR_LIB_DH, ERR_R_BUF_LIB);
        return 0;
    }
    return 1;
}

int dh_pkey_import_from_type(const VARL_PARAM* params, void* key, int type) {
    auto* pk = static_cast<EVP_PKEY*>(key);
    DH* dh = varl_dh_create_in_context(nullptr);
    if (dh == nullptr) {
        VARL_RAISE(ERR_LIB_DH, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Clear the old type bits first, so that the DH carries only the type it is about to be
    // attached under.
    dh->flags = (dh->flags & ~DH_FLAG_TYPE_MASK) | (type == kIdDhx ? DH_FLAG_TYPE_DHX : DH_FLAG_TYPE_DH);
    // Attaching comes last in the chain. If ok is 0, pk has not taken dh, and the release below
    // cannot free an object that pk still uses.
    const int ok = varl_dh_params_import(dh, params) && varl_dh_key_import(dh, params, 1) &&
                   EVP_PKEY_attach_key(pk, type, dh);
    if (!ok) DH_release(dh);
    return ok;
}

}  // namespace

extern "C" {

// The group comes from the algorithm parameters and the private number from the key bytes. PKCS#8
// carries no public value here, so DH_make_key works it out at the end.
DH* varl_dh_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO* p8inf, VARL_LIBRARY_CONTEXT* libctx, const char*) {
    const ASN1_OBJECT* aobj = nullptr;
    const unsigned char* key = nullptr;
    int keylen = 0;
    const X509_ALGOR* alg = nullptr;
    const unsigned char* pp = nullptr;
    long plen = 0;
    DH* dh = nullptr;
    ASN1_INTEGER* ai = nullptr;
    if (PKCS8_PRIV_KEY_INFO_read(&aobj, &key, &keylen, &alg, p8inf) && sequence_param(alg, &pp, &plen) &&
        (ai = ASN1_INTEGER_from_der(nullptr, &key, keylen)) != nullptr) {
        const int nid = OBJ_object_to_nid(aobj);
        if (nid == kIdDh || nid == kIdDhx) dh = decode_params(nid, &pp, plen);
    }
    // One test covers each earlier failure, since dh stays null unless all steps passed. The
    // integer may already be decoded by then, for instance when the OID is neither DH form, so it
    // is released here.
    if (dh == nullptr) {
        ASN1_STRING_destroy_cleansed(ai);
        VARL_RAISE(ERR_LIB_DH, DH_R_INVALID_PARAMETER_NID);
        return nullptr;
    }
    // decode_params takes no library context, so it is bound here, ahead of the key computation.
    varl_dh_bind_context(dh, libctx);
    BIGNUM* priv = BN_new_in_secure_heap();
    // Until DH_attach_key_pair runs, priv belongs to this function, so the failure path wipes it
    // separately from dh.
    if (priv == nullptr || ASN1_INTEGER_to_bignum(ai, priv) == nullptr) {
        BN_wipe_and_destroy(priv);
        ASN1_STRING_destroy_cleansed(ai);
        DH_release(dh);
        VARL_RAISE(ERR_LIB_DH, DH_R_BN_ERROR);
        return nullptr;
    }
    ASN1_STRING_destroy_cleansed(ai);
    // Set before DH_make_key, which uses the private number as an exponent.
    BN_add_flags(priv, BN_FLAG_CONSTANT_TIME);
    // From here dh owns priv, and releasing dh is enough on failure. The public value is left null
    // for DH_make_key to fill in from the private one.
    DH_attach_key_pair(dh, nullptr, priv);
    if (DH_make_key(dh) <= 0) {
        DH_release(dh);
        return nullptr;
    }
    return dh;
}

// The title is indented by 4 and, as do_dh_print adds 4, the fields by 8.
int DH_print_params_bio(BIO* bp, const DH* dh) { return do_dh_print(bp, dh, 4, 0); }

}  // extern "C"

namespace tamzel::dh_ameth {

// The key bits of the SubjectPublicKeyInfo hold y as a DER INTEGER, and the algorithm parameters
// hold the group.
int dh_pub_decode(EVP_PKEY* pk, const X509_PUBKEY* pub) {
    const unsigned char* key = nullptr;
    int keylen = 0;
    X509_ALGOR* alg = nullptr;
    const unsigned char* pp = nullptr;
    long plen = 0;
    if (!X509_PUBKEY_get0_fields(nullptr, &key, &keylen, &alg, pub)) return 0;
    if (!sequence_param(alg, &pp, &plen)) {
        VARL_RAISE(ERR_LIB_DH, DH_R_PARAMETER_ENCODING_ERROR);
        return 0;
    }
    // The parameter form follows the id of pk, not the OID in the structure.
    const int id = row_id(pk);
    DH* dh = decode_params(id, &pp, plen);
    // Without a group the integer is not even parsed, so the null test on ai catches both
    // failures.
    ASN1_INTEGER* ai = dh != nullptr ? ASN1_INTEGER_from_der(nullptr, &key, keylen) : nullptr;
    if (ai == nullptr) {
        DH_release(dh);
        VARL_RAISE(ERR_LIB_DH, DH_R_DECODE_ERROR);
        return 0;
    }
    BIGNUM* y = ASN1_INTEGER_to_bignum(ai, nullptr);
    ASN1_STRING_destroy(ai);
    if (y == nullptr) {
        DH_release(dh);
        VARL_RAISE(ERR_LIB_DH, DH_R_BN_DECODE_ERROR);
        return 0;
    }
    // y now belongs to dh, so a failed attach releases only dh.
    DH_attach_key_pair(dh, y, nullptr);
    if (!EVP_PKEY_attach_key(pk, id, dh)) {
        DH_release(dh);
        return 0;
    }
    return 1;
}

int dh_pub_encode(X509_PUBKEY* pub, const EVP_PKEY* pk) {
    const DH* dh = dh_of(pk);
    const int id = row_id(pk);
    ASN1_STRING* params = dh != nullptr ? params_string(dh, id) : nullptr;
    unsigned char* penc = nullptr;
    // A missing group or public value gives -1 and joins the encoding errors in the one failure
    // path below.
    const int n = params != nullptr && dh->pub_key != nullptr ? integer_der(dh->pub_key, &penc) : -1;
    // On success pub owns params and penc. On failure it took neither, so both are released here.
    if (n <= 0 || !X509_PUBKEY_set0_fields(pub, OBJ_nid2obj(id), V_ASN1_SEQUENCE, params, penc, n)) {
        VARL_free(penc);
        ASN1_STRING_destroy(params);
        VARL_RAISE(ERR_LIB_DH, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

int dh_priv_encode(PKCS8_PRIV_KEY_INFO* p8, const EVP_PKEY* pk) {
    const DH* dh = dh_of(pk);
    const int id = row_id(pk);
    ASN1_STRING* params = dh != nullptr ? params_string(dh, id) : nullptr;
    if (params == nullptr) {
        VARL_RAISE(ERR_LIB_DH, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char* penc = nullptr;
    const int n = dh->priv_key != nullptr ? integer_der(dh->priv_key, &penc) : -1;
    if (n <= 0) {
        ASN1_STRING_destroy(params);
        VARL_RAISE(ERR_LIB_DH, DH_R_BN_ERROR);
        return 0;
    }
    if (!PKCS8_PRIV_KEY_INFO_assign(p8, OBJ_nid2obj(id), 0, V_ASN1_SEQUENCE, params, penc, n)) {
        // The buffer holds the private number, so it is wiped as well as freed; the size n is
        // known to be positive at this point.
        VARL_clear_free(penc, static_cast<size_t>(n));
        ASN1_STRING_destroy(params);
        return 0;
    }
    return 1;
}

// The group was decoded in the form named by the PKCS#8 OID, but the key is attached under the id
// of pk.
int priv_decode_ex(EVP_PKEY* pk, const PKCS8_PRIV_KEY_INFO* p8inf, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    DH* dh = varl_dh_key_from_pkcs8(p8inf, libctx, propq);
    if (dh == nullptr) return 0;
    if (!EVP_PKEY_attach_key(pk, row_id(pk), dh)) {
        DH_release(dh);
        return 0;
    }
    return 1;
}

int param_cmp(const EVP_PKEY* a, const EVP_PKEY* b) {
    const DH* x = dh_of(a);
    const DH* y = dh_of(b);
    if (x == nullptr || y == nullptr) return 0;
    // The last argument is true for PKCS#3 keys, whose encoding has no place for q, and false for
    // X9.42 keys. The id of a alone decides.
    return varl_ffc_params_same_group(&x->params, &y->params, row_id(a) != kIdDhx);
}

// Equal public values count only within the same group, hence the call to param_cmp. Keys lacking
// a DH or a public value compare as different, even with themselves.
int pub_cmp(const EVP_PKEY* a, const EVP_PKEY* b) {
    const DH* x = dh_of(a);
    const DH* y = dh_of(b);
    if (x == nullptr || y == nullptr || x->pub_key == nullptr || y->pub_key == nullptr) return 0;
    return param_cmp(a, b) && BN_compare(x->pub_key, y->pub_key) == 0 ? 1 : 0;
}

int pub_print(BIO* out, const EVP_PKEY* pk, int indent, ASN1_PCTX*) { return do_dh_print(out, dh_of(pk), indent, 1); }
int priv_print(BIO* out, const EVP_PKEY* pk, int indent, ASN1_PCTX*) { return do_dh_print(out, dh_of(pk), indent, 2); }
int param_print(BIO* out, const EVP_PKEY* pk, int indent, ASN1_PCTX*) {
    return do_dh_print(out, dh_of(pk), indent, 0);
}

int size(const EVP_PKEY* pk) { return dh_of(pk) != nullptr ? DH_query_size(dh_of(pk)) : 0; }
int bits(const EVP_PKEY* pk) { return dh_of(pk) != nullptr ? DH_query_bits(dh_of(pk)) : 0; }
int security_bits(const EVP_PKEY* pk) { return dh_of(pk) != nullptr ? DH_query_security_bits(dh_of(pk)) : 0; }

int param_decode(EVP_PKEY* pk, const unsigned char** pder, int derlen) {
    const int id = row_id(pk);
    DH* dh = decode_params(id, pder, derlen);
    if (dh == nullptr) return 0;
    // The PKCS#3 decoder already counts a change in its callback, while the X9.42 decoder does
    // not; this step makes sure that both forms end with a raised count.
    dh->dirty_cnt++;
    if (!EVP_PKEY_attach_key(pk, id, dh)) {
        DH_release(dh);
        return 0;
    }
    return 1;
}

// A key without a DH gives -1, which cannot be mistaken for a length.
int param_encode(const EVP_PKEY* pk, unsigned char** pder) {
    return dh_of(pk) != nullptr ? encode_params(dh_of(pk), row_id(pk), pder) : -1;
}

// Only p and g are required; a group without q is still complete.
int param_missing(const EVP_PKEY* pk) {
    const DH* dh = dh_of(pk);
    return dh == nullptr || dh->params.p == nullptr || dh->params.g == nullptr ? 1 : 0;
}

int param_copy(EVP_PKEY* to, const EVP_PKEY* from) {
    const DH* src = dh_of(from);
    if (src == nullptr) return 0;
    DH* dst = dh_of(to);
    if (dst == nullptr) {
        if ((dst = varl_dh_create_in_context(src->libctx)) == nullptr) return 0;
        // Attached before the numbers are copied, so to owns dst from here on. That is why a
        // failed copy below does not release it.
        if (!EVP_PKEY_attach_key(to, row_id(from), dst)) {
            DH_release(dst);
            return 0;
        }
    }
    if (!varl_ffc_params_duplicate_into(&dst->params, &src->params)) return 0;
    // The private length belongs to the PKCS#3 form only; DH_params_duplicate follows the same
    // rule.
    if (row_id(from) != kIdDhx) dst->length = src->length;
    dst->dirty_cnt++;
    return 1;
}

void free_key(EVP_PKEY* pk) { DH_release(dh_of(pk)); }

// Returns -2 for an unknown operation, as distinct from 0 for one that was refused or failed.
int ctrl(EVP_PKEY* pk, int op, long arg1, void* arg2) {
    switch (op) {
    case kCtrlSetEncodedPoint:
        // Only a legacy key of a known type takes an encoded value here.
        if (pk->type == 0 || pk->keymgmt != nullptr || dh_of(pk) == nullptr || arg1 < 0) return 0;
        // arg1 is the length of the encoded value. Negative lengths were turned away above, since
        // the cast would make them huge.
        return varl_dh_buf2key(dh_of(pk), static_cast<const unsigned char*>(arg2), static_cast<size_t>(arg1));
    case kCtrlGetEncodedPoint:
        return static_cast<int>(varl_dh_key2buf(dh_of(pk), static_cast<unsigned char**>(arg2), 0, 1));
    default:
        return -2;
    }
}

int ctrl_x942(EVP_PKEY*, int, long, void*) { return -2; }

int dh_pkey_public_check(const EVP_PKEY* pk) {
    const DH* dh = dh_of(pk);
    if (dh == nullptr || dh->pub_key == nullptr) {
        VARL_RAISE(ERR_LIB_DH, DH_R_MISSING_PUBKEY);
        return 0;
    }
    return DH_check_pub_key_ex(dh, dh->pub_key);
}

// This goes through DH_run_check, so a group with a nonzero nid passes without any arithmetic.
int param_check(const EVP_PKEY* pk) { return dh_of(pk) != nullptr && DH_check_ex(dh_of(pk)); }

size_t dirty_cnt(const EVP_PKEY* pk) { return dh_of(pk) != nullptr ? static_cast<size_t>(dh_of(pk)->dirty_cnt) : 0; }

int export_to(const EVP_PKEY* pk, void* to_keydata, void* importer, VARL_LIBRARY_CONTEXT*, const char*) {
    const DH* dh = dh_of(pk);
    if (dh == nullptr || dh->params.p == nullptr || dh->params.g == nullptr) return 0;
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    if (bld == nullptr) return 0;
    // selection grows with each part pushed, so that the importer knows what to expect. A key with
    // a public value but no private value or length ends as domain plus public.
    int selection = EVP_KEY_PARTS_DOMAIN;
    bool ok = VARL_PARAM_BLD_push_bignum(bld, "p", dh->params.p) && VARL_PARAM_BLD_push_bignum(bld, "g", dh->params.g) &&
              (dh->params.q == nullptr || VARL_PARAM_BLD_push_bignum(bld, "q", dh->params.q));
    if (ok && dh->length > 0) {
        ok = VARL_PARAM_BLD_queue_long(bld, "priv_len", dh->length);
        selection |= EVP_KEY_PARTS_OTHER;
    }
    if (ok && dh->pub_key != nullptr) {
        ok = VARL_PARAM_BLD_push_bignum(bld, "pub", dh->pub_key);
        selection |= EVP_KEY_PARTS_PUBLIC;
    }
    if (ok && dh->priv_key != nullptr) {
        ok = VARL_PARAM_BLD_push_bignum(bld, "priv", dh->priv_key);
        selection |= EVP_KEY_PARTS_PRIVATE;
    }
    // The builder is handed over even when ok is false, so its cleanup is left to this call.
    return tamzel::ffc_ameth::hand_to_importer(bld, ok, importer, to_keydata, selection);
}

int import_from_dh(const VARL_PARAM* params, void* key) { return dh_pkey_import_from_type(params, key, kIdDh); }
int import_from_dhx(const VARL_PARAM* params, void* key) { return dh_pkey_import_from_type(params, key, kIdDhx); }

// The result of the attach matters only when there is a duplicate that would otherwise leak.
int copy(EVP_PKEY* to, EVP_PKEY* from) {
    const DH* dh = dh_of(from);
    DH* dup = nullptr;
    if (dh != nullptr && (dup = varl_dh_duplicate(dh, EVP_KEY_PARTS_ALL)) == nullptr) return 0;
    // A key without a DH object is copied as one without.
    if (!EVP_PKEY_attach_key(to, from->type, dup) && dup != nullptr) {
        DH_release(dup);
        return 0;
    }
    return 1;
}

}  // namespace tamzel::dh_ameth

TAMZEL_SLOT(DH_print_params_bio, DH_print_params_bio);
