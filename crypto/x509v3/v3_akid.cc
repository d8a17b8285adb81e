// The authority key identifier (RFC 5280 4.2.1.1) and the extensions whose
// value is one INTEGER (crlNumber, deltaCRLIndicator, inhibitAnyPolicy).
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_holders.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"
#include "varnel/crypto.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// The context tags are IMPLICIT, so [0], [1] and [2] replace the universal tags of the three
// fields, and each field may be absent. A value with nothing set is therefore legal, and
// v2i_AUTHORITY_KEYID returns one for the option "none".
constexpr uint32_t kImpOpt = ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL;
constexpr auto kAkidFields = a::fields<AUTHORITY_KEYID>({
    TAMZEL_ASN1_FIELD(AUTHORITY_KEYID, keyid, kImpOpt, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(AUTHORITY_KEYID, issuer, kImpOpt | ASN1_FIELD_SEQUENCE_OF, 1, GENERAL_NAME_item),
    TAMZEL_ASN1_FIELD(AUTHORITY_KEYID, serial, kImpOpt, 2, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kAkid = a::sequence<AUTHORITY_KEYID>("AUTHORITY_KEYID", kAkidFields);

// The adapters from here to int_s2i give the typed functions the void pointer signatures that the
// method tables take. The static_cast is right only because each table pairs its hooks with the
// matching item.
VARNEL_PTR_STACK* akid_i2v(const X509V3_EXT_METHOD* m, const void* v, VARNEL_PTR_STACK* l) {
    return i2v_AUTHORITY_KEYID(m, static_cast<const AUTHORITY_KEYID*>(v), l);
}
void* akid_v2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const VARNEL_PTR_STACK* l) {
    return v2i_AUTHORITY_KEYID(m, c, l);
}
char* int_i2s(const X509V3_EXT_METHOD* m, const void* v) {
    return i2s_ASN1_INTEGER(const_cast<X509V3_EXT_METHOD*>(m), static_cast<const ASN1_INTEGER*>(v));
}
void* int_s2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const char* t) { return s2i_integer_extension(m, c, t); }

// Adds the bytes as colon-separated hex under name; false on failure.
bool add_hex(const char* name, const ASN1_STRING* s, VARNEL_PTR_STACK** list) {
    char* text = VARNEL_bytes_to_hex(s->data, s->length);
    if (text == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return false;
    }
    // The name may be null, which gives an entry without a label. The text is freed straight
    // afterwards, on success as well, so this relies on the list keeping its own copy.
    const int ok = X509V3_append_value(name, text, list);
    VARL_free(text);
    if (!ok)
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_X509_LIB);
    return ok != 0;
}

}  // namespace

X509_ASN1_ITEM(AUTHORITY_KEYID, AUTHORITY_KEYID, kAkid)

extern "C" {

const X509V3_EXT_METHOD varl_v3_authorityKeyIdentifier =
    item_method(90, X509V3_EXT_MULTILINE, AUTHORITY_KEYID_item, {.i2v = akid_i2v, .v2i = akid_v2i});
// This is the one INTEGER extension here with an s2i hook, so it can be built from configuration
// text. The two CRL tables below have i2s alone and can only be printed.
const X509V3_EXT_METHOD varl_v3_inhibitAnyPolicy =
    item_method(748, 0, ASN1_INTEGER_item, {.i2s = int_i2s, .s2i = int_s2i});
const X509V3_EXT_METHOD varl_v3_deltaCRL = item_method(140, 0, ASN1_INTEGER_item, {.i2s = int_i2s});
const X509V3_EXT_METHOD varl_v3_crlNumber = item_method(88, 0, ASN1_INTEGER_item, {.i2s = int_i2s});

// The context is ignored, since the text alone determines the number. The caller owns the result.
ASN1_INTEGER* s2i_integer_extension(const X509V3_EXT_METHOD* method, X509V3_CTX*, const char* text) {
    return s2i_ASN1_INTEGER(const_cast<X509V3_EXT_METHOD*>(method), text);
}

// Appends up to three groups of entries in the order keyid, issuer, serial, and returns the list,
// which may be a new one if the caller passed null. The key identifier is labelled "keyid" only
// when an issuer or serial is present too; alone it is added without a name.
VARNEL_PTR_STACK* i2v_AUTHORITY_KEYID(const X509V3_EXT_METHOD* method, const AUTHORITY_KEYID* akid,
                                      VARNEL_PTR_STACK* list) {
    VARNEL_PTR_STACK* orig = list;
    if (akid->keyid != nullptr &&
        !add_hex(akid->issuer != nullptr || akid->serial != nullptr ? "keyid" : nullptr, akid->keyid, &list))
        goto fail;
    if (akid->issuer != nullptr) {
        VARNEL_PTR_STACK* out =
            GENERAL_NAMES_to_values(const_cast<X509V3_EXT_METHOD*>(method), akid->issuer, list);
        // The result goes into a separate variable first, because overwriting list with null would
        // lose the entries gathered so far before the cleanup can release them.
        if (out == nullptr) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_X509_LIB);
            goto fail;
        }
        list = out;
    }
    if (akid->serial != nullptr && !add_hex("serial", akid->serial, &list))
        goto fail;
    return list;
fail:
    // Only a list started in this call is released. A list passed in stays the caller's even on
    // failure, though it may have gained entries by then.
    if (orig == nullptr)
        X509V3_conf_values_release(list);
    return nullptr;
}

// Works in three stages: read the options, fetch the issuer's data into local pointers, then move
// these into akid. Until that last move the locals own their objects, so the fail label can
// release each of them and the still empty akid without freeing anything twice.
AUTHORITY_KEYID* v2i_AUTHORITY_KEYID(const X509V3_EXT_METHOD*, X509V3_CTX* ctx, const VARNEL_PTR_STACK* values) {
    AUTHORITY_KEYID* akid = AUTHORITY_KEYID_create();
    if (akid == nullptr)
        return nullptr;
    int keyid = 0;
    int issuer = 0;
    const int n = VARNEL_sk_count(values);
    // "none" counts only as the sole entry and needs no context. Next to other options it reaches
    // the loop and is refused as unknown.
    if (n == 1) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(values, 0));
        if (e->name != nullptr && std::strcmp(e->name, "none") == 0)
            return akid;
    }
    for (int i = 0; i < n; i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(values, i));
        const char* name = e->name != nullptr ? e->name : "";
        // Each option becomes 0 for not requested, 1 for wanted and 2 for "always". Any other
        // value counts as 1, and a repeated name overwrites the earlier setting, so
        // "keyid:always,keyid" ends as 1.
        const bool always = e->value != nullptr && std::strcmp(e->value, "always") == 0;
        if (std::strcmp(name, "keyid") == 0) {
            keyid = always ? 2 : 1;
        } else if (std::strcmp(name, "issuer") == 0) {
            issuer = always ? 2 : 1;
        } else {
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_UNKNOWN_OPTION, "name=%s", name);
            AUTHORITY_KEYID_release(akid);
            return nullptr;
        }
    }
    // In test mode only the option syntax is checked. This has to come before the issuer lookup,
    // because such a context may have no certificate.
    if (ctx != nullptr && (ctx->flags & X509V3_CTX_TEST))
        return akid;
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        AUTHORITY_KEYID_release(akid);
        return nullptr;
    }
    X509* cert = ctx->issuer_cert;
    if (cert == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_NO_ISSUER_CERTIFICATE);
        AUTHORITY_KEYID_release(akid);
        return nullptr;
    }
    // This compares pointers, so it means the same X509 object, not merely equal contents. If the
    // signing key is known, the key comparison below decides self_signed instead.
    const bool same_issuer = cert == ctx->subject_cert;
    bool self_signed = same_issuer;
    if (ctx->issuer_pkey != nullptr) {
        // A key comparison may record errors that are no business of ours.
        ERR_place_mark();
        const X509* subject = ctx->subject_cert;
        const struct evp_pkey_st* subject_key = subject != nullptr ? X509_get0_key(subject) : nullptr;
        self_signed = subject_key != nullptr && EVP_PKEY_compare_keys(subject_key, ctx->issuer_pkey) == 1;
        ERR_unwind_to_mark();
    }
    ASN1_OCTET_STRING* ikeyid = nullptr;
    X509_NAME* isname = nullptr;
    ASN1_INTEGER* serial = nullptr;
    GENERAL_NAMES* gens = nullptr;
    if (keyid == 2 || (keyid == 1 && !self_signed)) {
        // When issuer and subject are one object but another key signs, the certificate's own
        // subject key identifier names the wrong key. It is skipped, and the hash of issuer_pkey
        // below takes its place.
        if (!(same_issuer && !self_signed)) {
            int crit = 0;
            ikeyid = static_cast<ASN1_OCTET_STRING*>(
                X509V3_get_decoded(X509_get0_ext_list(cert), kNidSubjectKeyIdentifier, &crit, nullptr));
        }
        if (ikeyid == nullptr && same_issuer && ctx->issuer_pkey != nullptr) {
            X509_PUBKEY* pub = nullptr;
            if (X509_PUBKEY_set(&pub, ctx->issuer_pkey))
                ikeyid = varl_x509_pubkey_hash(pub);
            X509_PUBKEY_release(pub);
        }
        // A missing identifier is an error only if it was demanded or no issuer option can stand
        // in. With "keyid,issuer" and no identifier, control goes on to the issuer and serial
        // branch.
        if ((keyid == 2 || issuer == 0) && (ikeyid == nullptr || ikeyid->length <= 2)) {
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_UNABLE_TO_GET_ISSUER_KEYID);
            goto fail;
        }
    }
    if (issuer == 2 || (issuer == 1 && ikeyid == nullptr)) {
        // The pair that identifies the issuing certificate is that certificate's own issuer name
        // and serial number, not its subject name.
        isname = X509_NAME_clone(X509_get0_issuer(cert));
        serial = ASN1_INTEGER_clone(X509_get0_serial(cert));
        if (isname == nullptr || serial == nullptr) {
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_UNABLE_TO_GET_ISSUER_DETAILS);
            goto fail;
        }
        GENERAL_NAME* gen = GENERAL_NAME_create();
        // gens is assigned first, so the fail label can release it whichever test fails. gen is
        // not yet owned by the list and must be released here.
        if ((gens = GENERAL_NAMES_create()) == nullptr || gen == nullptr || !VARNEL_sk_append(gens, gen)) {
            GENERAL_NAME_release(gen);
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            goto fail;
        }
        GENERAL_NAME_set0_content(gen, GEN_DIRNAME, isname);
        // gen owns the name now; clearing the local keeps the cleanup from releasing it a second
        // time.
        isname = nullptr;
    }
    akid->keyid = ikeyid;
    akid->issuer = gens;
    akid->serial = serial;
    return akid;
fail:
    ASN1_OCTET_STRING_destroy(ikeyid);
    X509_NAME_release(isname);
    ASN1_INTEGER_destroy(serial);
    GENERAL_NAMES_release(gens);
    AUTHORITY_KEYID_release(akid);
    return nullptr;
}

}  // extern "C"
