// What the key object asks of DSA legacy keys: the SubjectPublicKeyInfo
// and PKCS#8 forms (RFC 3279 2.3.2), the traditional private-key form,
// printing, parameters, and export to and import from provider key data.
#include "dsa_local.h"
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

// Connects a generic key object to the DSA object in its pkey field, converting between that
// object and its encoded, printed and provider forms. Decoding and import finish a DSA first and
// attach it last; from then on the key object owns it. Encoding, comparison, printing and export
// only read the DSA. Domain parameters may be absent, because a public key can be encoded without
// them; param_missing detects that gap and param_copy fills it from another key.
constexpr int kIdDsa = 116;
constexpr int kCtrlDefaultDigest = 3;
constexpr int kNidSha256 = 672;

DSA* dsa_of(const EVP_PKEY* pk) { return static_cast<DSA*>(pk->pkey); }

// Consumes the caller's reference in both outcomes: pk owns dsa on success, and it is released on
// failure. Callers must not release it again after a 0.
int attach(EVP_PKEY* pk, DSA* dsa) {
    if (!EVP_PKEY_attach_key(pk, kIdDsa, dsa)) {
        DSA_release(dsa);
        return 0;
    }
    return 1;
}

ASN1_STRING* params_string(const DSA* dsa) {
    unsigned char* der = nullptr;
    const int n = DSA_params_encode_der(dsa, &der);
    return tamzel::ffc_ameth::sequence_string(der, n);
}

using tamzel::ffc_ameth::integer_der;

// ptype selects how much is shown: 0 parameters, 1 also the public value, 2 also the private
// value. The heading follows the private value actually present, so ptype 2 on a key without one
// prints the public heading.
int do_dsa_print(BIO* bp, const DSA* dsa, int indent, int ptype) {
    const BIGNUM* priv = ptype == 2 ? dsa->priv_key : nullptr;
    const BIGNUM* pub = ptype > 0 ? dsa->pub_key : nullptr;
    const int bits = dsa->params.p != nullptr ? BN_bit_length(dsa->params.p) : 0;
    bool ok = priv != nullptr ? BIO_pad_spaces(bp, indent, 128) &&
                                    BIO_format(bp, "%s: (%d bit)\n", "Private-Key", bits) > 0
                              : BIO_format(bp, "Public-Key: (%d bit)\n", bits) > 0;
    ok = ok && ASN1_print_bignum(bp, "priv:", priv, nullptr, indent) &&
         ASN1_print_bignum(bp, "pub: ", pub, nullptr, indent) &&
         varl_ffc_params_print_bio(bp, &dsa->params, indent);
    return ok ? 1 : 0;
}

// Bytes that are no DSA signature: hex, 18 a line.
bool dump_signature(BIO* bp, const ASN1_STRING* sig, int indent) {
    for (int i = 0; i < sig->length; ++i) {
        // Each line starts before bytes 0, 18, 36 and so on, so 40 bytes give lines of 18, 18 and
        // 4. The empty string for byte 0 avoids a blank first line, and writing it may return 0,
        // hence the test for below 0.
        if (i % 18 == 0 && (BIO_puts(bp, i == 0 ? "" : "\n") < 0 || !BIO_pad_spaces(bp, indent, 128))) return false;
        if (BIO_format(bp, "%02x%s", sig->data[i], i + 1 == sig->length ? "" : ":") <= 0) return false;
    }
    return BIO_puts(bp, "\n") > 0;
}

}  // namespace

// Rebuilds a whole key pair from a PKCS#8 structure, which carries only the parameters and the
// private value x; the public value is computed again. The caller owns the returned DSA and gets
// null on failure, with an error raised.
extern "C" DSA* varl_dsa_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO* p8inf, VARL_LIBRARY_CONTEXT* libctx, const char*) {
    const unsigned char* key = nullptr;
    int keylen = 0;
    const X509_ALGOR* alg = nullptr;
    ASN1_INTEGER* ai = nullptr;
    DSA* dsa = nullptr;
    // A negative private value is refused here. dsa stays null if any step of this chain fails, so
    // the one test below covers them all.
    if (PKCS8_PRIV_KEY_INFO_read(nullptr, &key, &keylen, &alg, p8inf) &&
        (ai = ASN1_INTEGER_from_der(nullptr, &key, keylen)) != nullptr && ai->type != V_ASN1_NEG_INTEGER) {
        const unsigned char* pp = nullptr;
        long plen = 0;
        if (tamzel::ffc_ameth::sequence_param(alg, &pp, &plen)) dsa = DSA_params_decode_der(nullptr, &pp, plen);
    }
    if (dsa == nullptr) {
        // ai holds the private value, so it is cleansed on release, here and after the conversion
        // below.
        ASN1_STRING_destroy_cleansed(ai);
        VARL_RAISE(ERR_LIB_DSA, DSA_R_DECODE_ERROR);
        return nullptr;
    }
    varl_dsa_bind_context(dsa, libctx);
    // The private value goes into the secure heap, and every failure path from here on wipes it
    // before freeing.
    BIGNUM* priv = BN_new_in_secure_heap();
    bool ok = priv != nullptr && ASN1_INTEGER_to_bignum(ai, priv) != nullptr;
    ASN1_STRING_destroy_cleansed(ai);
    if (!ok) {
        BN_wipe_and_destroy(priv);
        DSA_release(dsa);
        VARL_RAISE(ERR_LIB_DSA, DSA_R_BN_ERROR);
        return nullptr;
    }
    // The flag has to be set before the exponentiation below, or the time taken could depend on
    // the bits of x.
    BN_add_flags(priv, BN_FLAG_CONSTANT_TIME);
    BIGNUM* pub = BN_new();
    BN_CTX* ctx = pub != nullptr ? BN_CTX_new_ex(libctx) : nullptr;
    if (ctx == nullptr) {
        BN_wipe_and_destroy(priv);
        BN_destroy(pub);
        DSA_release(dsa);
        VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // y = g^x mod p, x in constant time.
    ok = varl_dsa_make_public_value(ctx, dsa, priv, pub);
    BN_CTX_destroy(ctx);
    if (!ok) {
        BN_wipe_and_destroy(priv);
        BN_destroy(pub);
        DSA_release(dsa);
        VARL_RAISE(ERR_LIB_DSA, DSA_R_BN_ERROR);
        return nullptr;
    }
    // dsa takes over pub and priv, so neither is freed after this point.
    DSA_attach_key_pair(dsa, pub, priv);
    return dsa;
}

namespace tamzel::dsa_ameth {

int dsa_pub_decode(EVP_PKEY* pk, const X509_PUBKEY* pub) {
    const unsigned char* key = nullptr;
    int keylen = 0;
    X509_ALGOR* alg = nullptr;
    if (!X509_PUBKEY_get0_fields(nullptr, &key, &keylen, &alg, pub)) return 0;
    const ASN1_OBJECT* obj = nullptr;
    int ptype = 0;
    const void* pval = nullptr;
    X509_ALGOR_read(&obj, &ptype, &pval, alg);
    DSA* dsa = nullptr;
    // Parameters given as a sequence are decoded into the new DSA. NULL or absent parameters are
    // valid too and lead to an empty DSA that holds only the public value until param_copy
    // supplies the rest. Other parameter types are an error.
    if (ptype == V_ASN1_SEQUENCE && pval != nullptr) {
        const auto* s = static_cast<const ASN1_STRING*>(pval);
        const unsigned char* pp = s->data;
        if ((dsa = DSA_params_decode_der(nullptr, &pp, s->length)) == nullptr) {
            VARL_RAISE(ERR_LIB_DSA, DSA_R_DECODE_ERROR);
            return 0;
        }
    } else if (ptype == V_ASN1_NULL || ptype == V_ASN1_UNDEF) {
        if ((dsa = DSA_create()) == nullptr) {
            VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    } else {
        VARL_RAISE(ERR_LIB_DSA, DSA_R_PARAMETER_ENCODING_ERROR);
        return 0;
    }
    ASN1_INTEGER* ai = ASN1_INTEGER_from_der(nullptr, &key, keylen);
    if (ai == nullptr) {
        DSA_release(dsa);
        VARL_RAISE(ERR_LIB_DSA, DSA_R_DECODE_ERROR);
        return 0;
    }
    BIGNUM* y = ASN1_INTEGER_to_bignum(ai, nullptr);
    ASN1_STRING_destroy(ai);
    if (y == nullptr) {
        DSA_release(dsa);
        VARL_RAISE(ERR_LIB_DSA, DSA_R_BN_DECODE_ERROR);
        return 0;
    }
    // y now belongs to dsa, and the null marks the key as public only.
    DSA_attach_key_pair(dsa, y, nullptr);
    dsa->dirty_cnt++;
    return attach(pk, dsa);
}

int dsa_pub_encode(X509_PUBKEY* pub, const EVP_PKEY* pk) {
    const DSA* dsa = dsa_of(pk);
    if (dsa == nullptr) {
        VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    ASN1_STRING* params = nullptr;
    int ptype = V_ASN1_UNDEF;
    // Parameters are written only if the key asks for it and p, q and g are all set; otherwise the
    // type stays V_ASN1_UNDEF and the field is left out.
    if (pk->save_parameters && dsa->params.p != nullptr && dsa->params.q != nullptr && dsa->params.g != nullptr) {
        if ((params = params_string(dsa)) == nullptr) {
            VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        ptype = V_ASN1_SEQUENCE;
    }
    unsigned char* penc = nullptr;
    const int n = dsa->pub_key != nullptr ? integer_der(dsa->pub_key, &penc) : -1;
    // On success pub takes over params and penc. On failure both still belong to this function and
    // are freed below, which also covers a key without a public value, where n is -1.
    if (n <= 0 || !X509_PUBKEY_set0_fields(pub, OBJ_nid2obj(kIdDsa), ptype, params, penc, n)) {
        VARL_free(penc);
        ASN1_STRING_destroy(params);
        VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

int dsa_priv_encode(PKCS8_PRIV_KEY_INFO* p8, const EVP_PKEY* pk) {
    const DSA* dsa = dsa_of(pk);
    // A public-only key stops here, since there is nothing private to encode.
    if (dsa == nullptr || dsa->priv_key == nullptr) {
        VARL_RAISE(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return 0;
    }
    ASN1_STRING* params = params_string(dsa);
    if (params == nullptr) {
        VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char* penc = nullptr;
    const int n = integer_der(dsa->priv_key, &penc);
    if (n <= 0) {
        ASN1_STRING_destroy(params);
        VARL_RAISE(ERR_LIB_DSA, DSA_R_BN_ERROR);
        return 0;
    }
    // As with the public form, p8 owns params and penc once this succeeds. If it fails, penc is
    // wiped as well as freed, because it is the encoded private value.
    if (!PKCS8_PRIV_KEY_INFO_assign(p8, OBJ_nid2obj(kIdDsa), 0, V_ASN1_SEQUENCE, params, penc, n)) {
        VARL_clear_free(penc, static_cast<size_t>(n));
        ASN1_STRING_destroy(params);
        return 0;
    }
    return 1;
}

int priv_decode_ex(EVP_PKEY* pk, const PKCS8_PRIV_KEY_INFO* p8inf, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    DSA* dsa = varl_dsa_key_from_pkcs8(p8inf, libctx, propq);
    return dsa != nullptr && attach(pk, dsa);
}

int pub_cmp(const EVP_PKEY* a, const EVP_PKEY* b) {
    const DSA* x = dsa_of(a);
    const DSA* y = dsa_of(b);
    // A missing DSA or public value counts as different, even when it is missing on both sides.
    if (x == nullptr || y == nullptr || x->pub_key == nullptr || y->pub_key == nullptr) return 0;
    return BN_compare(x->pub_key, y->pub_key) == 0 ? 1 : 0;
}

int pub_print(BIO* out, const EVP_PKEY* pk, int indent, ASN1_PCTX*) { return do_dsa_print(out, dsa_of(pk), indent, 1); }
int priv_print(BIO* out, const EVP_PKEY* pk, int indent, ASN1_PCTX*) {
    return do_dsa_print(out, dsa_of(pk), indent, 2);
}
int param_print(BIO* out, const EVP_PKEY* pk, int indent, ASN1_PCTX*) {
    return do_dsa_print(out, dsa_of(pk), indent, 0);
}

int dsa_sig_print(BIO* out, const X509_ALGOR*, const ASN1_STRING* sig, int indent, ASN1_PCTX*) {
    if (sig == nullptr) return BIO_puts(out, "\n") > 0;
    DSA_SIG* s = DSA_SIG_new();
    const unsigned char* p = sig->data;
    // The signature is tried as DER first; bytes that do not parse are shown as raw hex, so a
    // malformed signature still prints and is not reported as a failure.
    if (s == nullptr || DSA_SIG_from_der(&s, &p, sig->length) == nullptr) {
        DSA_SIG_release(s);
        return BIO_puts(out, "\n") > 0 && dump_signature(out, sig, indent);
    }
    const bool ok = BIO_puts(out, "\n") > 0 && ASN1_print_bignum(out, "r:   ", s->r, nullptr, indent) &&
                    ASN1_print_bignum(out, "s:   ", s->s, nullptr, indent);
    DSA_SIG_release(s);
    return ok ? 1 : 0;
}

int size(const EVP_PKEY* pk) { return dsa_of(pk) != nullptr ? DSA_query_size(dsa_of(pk)) : 0; }
int bits(const EVP_PKEY* pk) { return dsa_of(pk) != nullptr ? DSA_query_bits(dsa_of(pk)) : 0; }
int security_bits(const EVP_PKEY* pk) { return dsa_of(pk) != nullptr ? DSA_query_security_bits(dsa_of(pk)) : 0; }

int param_decode(EVP_PKEY* pk, const unsigned char** pder, int derlen) {
    DSA* dsa = DSA_params_decode_der(nullptr, pder, derlen);
    return dsa != nullptr && attach(pk, dsa);
}

// A missing DSA gives -1 here, since the result is an encoded length and not a yes or no.
int param_encode(const EVP_PKEY* pk, unsigned char** pder) {
    return dsa_of(pk) != nullptr ? DSA_params_encode_der(dsa_of(pk), pder) : -1;
}

int param_missing(const EVP_PKEY* pk) {
    const DSA* dsa = dsa_of(pk);
    return dsa == nullptr || dsa->params.p == nullptr || dsa->params.q == nullptr || dsa->params.g == nullptr ? 1 : 0;
}

int param_copy(EVP_PKEY* to, const EVP_PKEY* from) {
    const DSA* src = dsa_of(from);
    if (src == nullptr) return 0;
    DSA* dst = dsa_of(to);
    if (dst == nullptr) {
        // A target without a DSA gets an empty one in the source's library context. It is attached
        // before the parameters are copied, so if the copy fails, the target still owns it and
        // nothing is released here.
        if ((dst = varl_dsa_create_in_context(src->libctx)) == nullptr || !attach(to, dst)) return 0;
    }
    if (!varl_ffc_params_duplicate_into(&dst->params, &src->params)) return 0;
    tamzel::dsa::forget_p(dst);
    // The counter records a change made in place, which dirty_cnt reports to callers that compare
    // it with an earlier value.
    dst->dirty_cnt++;
    return 1;
}

int param_cmp(const EVP_PKEY* a, const EVP_PKEY* b) {
    const DSA* x = dsa_of(a);
    const DSA* y = dsa_of(b);
    if (x == nullptr || y == nullptr) return 0;
    return varl_ffc_params_same_group(&x->params, &y->params, 1);
}

void free_key(EVP_PKEY* pk) { DSA_release(dsa_of(pk)); }

int ctrl(EVP_PKEY*, int op, long, void* arg2) {
    // Every other operation is answered with -2, for unsupported.
    if (op != kCtrlDefaultDigest) return -2;
    *static_cast<int*>(arg2) = kNidSha256;
    return 1;
}

int old_dsa_priv_decode(EVP_PKEY* pk, const unsigned char** pder, int derlen) {
    DSA* dsa = DSA_private_key_decode_der(nullptr, pder, derlen);
    if (dsa == nullptr) {
        VARL_RAISE(ERR_LIB_DSA, ERR_R_DSA_LIB);
        return 0;
    }
    return attach(pk, dsa);
}

int old_priv_encode(const EVP_PKEY* pk, unsigned char** pder) {
    return dsa_of(pk) != nullptr ? DSA_private_key_encode_der(dsa_of(pk), pder) : -1;
}

size_t dirty_cnt(const EVP_PKEY* pk) { return dsa_of(pk) != nullptr ? static_cast<size_t>(dsa_of(pk)->dirty_cnt) : 0; }

int export_to(const EVP_PKEY* pk, void* to_keydata, void* importer, VARL_LIBRARY_CONTEXT*, const char*) {
    const DSA* dsa = dsa_of(pk);
    // Export needs the full p, q and g; a key that lacks one of them is refused before anything is
    // built.
    if (dsa == nullptr || dsa->params.p == nullptr || dsa->params.q == nullptr || dsa->params.g == nullptr) return 0;
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    if (bld == nullptr) return 0;
    // selection grows with what the key holds: a public key exports domain and public parts, and a
    // full pair adds the private part.
    int selection = EVP_KEY_PARTS_DOMAIN;
    bool ok = VARL_PARAM_BLD_push_bignum(bld, "p", dsa->params.p) &&
              VARL_PARAM_BLD_push_bignum(bld, "q", dsa->params.q) && VARL_PARAM_BLD_push_bignum(bld, "g", dsa->params.g);
    if (ok && dsa->pub_key != nullptr) {
        ok = VARL_PARAM_BLD_push_bignum(bld, "pub", dsa->pub_key);
        selection |= EVP_KEY_PARTS_PUBLIC;
    }
    if (ok && dsa->priv_key != nullptr) {
        ok = VARL_PARAM_BLD_push_bignum(bld, "priv", dsa->priv_key);
        selection |= EVP_KEY_PARTS_PRIVATE;
    }
    // bld is handed over even if a push failed, with ok carrying that result, so nothing here
    // destroys it.
    return tamzel::ffc_ameth::hand_to_importer(bld, ok, importer, to_keydata, selection);
}

int dsa_pkey_import_from(const VARL_PARAM* params, void* key) {
    auto* pk = static_cast<EVP_PKEY*>(key);
    DSA* dsa = varl_dsa_create_in_context(nullptr);
    if (dsa == nullptr) {
        VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Parameters are read before the key values, and pk is left untouched unless both succeed.
    if (!varl_dsa_params_import(dsa, params) || !varl_dsa_key_import(dsa, params, 1)) {
        DSA_release(dsa);
        return 0;
    }
    return attach(pk, dsa);
}

int copy(EVP_PKEY* to, EVP_PKEY* from) {
    const DSA* dsa = dsa_of(from);
    DSA* dup = nullptr;
    // A null dup is a failure only if there was a DSA to duplicate; otherwise it goes on as the
    // empty key to attach.
    if (dsa != nullptr && (dup = varl_dsa_duplicate(dsa, EVP_KEY_PARTS_ALL)) == nullptr) return 0;
    // A key without a DSA object is copied as one without.
    if (!EVP_PKEY_attach_key(to, kIdDsa, dup) && dup != nullptr) {
        DSA_release(dup);
        return 0;
    }
    return 1;
}

}  // namespace tamzel::dsa_ameth

namespace {

// The key's text through a key object that holds it, as every key prints.
int print_through_key(BIO* bp, const DSA* dsa, int indent, bool private_view) {
    if (bp == nullptr || dsa == nullptr) return 0;
    EVP_PKEY* pk = EVP_PKEY_new();
    // The temporary key object drops a reference when it is released, so one is taken for it
    // first; without that, printing would use up the caller's own reference. The casts away from
    // const serve this counting and the attach call.
    if (pk == nullptr || !DSA_retain(const_cast<DSA*>(dsa))) {
        EVP_PKEY_release(pk);
        return 0;
    }
    if (!EVP_PKEY_attach_key(pk, kIdDsa, const_cast<DSA*>(dsa))) {
        // The attach failed, so pk does not own the extra reference and it has to be returned
        // separately.
        DSA_release(const_cast<DSA*>(dsa));
        EVP_PKEY_release(pk);
        return 0;
    }
    const int r = private_view ? EVP_PKEY_print_private_bio(bp, pk, indent, nullptr)
                               : EVP_PKEY_print_params_bio(bp, pk, indent, nullptr);
    // This also gives back the reference taken above, leaving the caller's DSA as it was.
    EVP_PKEY_release(pk);
    return r;
}

}  // namespace

extern "C" {
int DSA_print_params_bio(BIO* bp, const DSA* dsa) { return print_through_key(bp, dsa, 4, false); }
int DSA_print_bio(BIO* bp, const DSA* dsa, int indent) { return print_through_key(bp, dsa, indent, true); }
}  // extern "C"

TAMZEL_SLOT(DSA_print_params_bio, DSA_print_params_bio);
TAMZEL_SLOT(DSA_print_bio, DSA_print_bio);
