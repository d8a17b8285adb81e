// Extension methods of the OCSP extensions (RFC 6960 4.4) and of the CRL
// entry extensions invalidityDate and holdInstructionCode (RFC 5280
// 5.3.2, RFC 3280 5.3.2): their codecs and their printed forms.
#include <cstring>

#include "internal/err.h"
#include "internal/x509v3.h"
#include "varnel/bio.h"
#include "varnel/ocsp.h"

namespace {

// The one-line name form of the service locator's issuer.
constexpr unsigned long kOneLine = 0x82031FUL;

// Pads an empty string to the given width: indent 4 writes four spaces, indent 0 writes nothing.
// Zero bytes is therefore a success, and only a negative result counts as failure.
bool indent_to(BIO* out, int indent) { return BIO_format(out, "%*s", indent, "") >= 0; }

int i2r_time(const X509V3_EXT_METHOD*, const void* value, BIO* out, int indent) {
    if (!indent_to(out, indent)) return 0;
    return varl_asn1_time_print_flags(out, static_cast<const ASN1_GENERALIZEDTIME*>(value), 0) != 0 ? 1 : 0;
}

int i2r_object(const X509V3_EXT_METHOD*, const void* value, BIO* out, int indent) {
    if (!indent_to(out, indent)) return 0;
    return i2a_ASN1_OBJECT(out, static_cast<const ASN1_OBJECT*>(value)) > 0 ? 1 : 0;
}

// Each of the three fields is optional and, when present, gets its own indented line ending in a
// newline. With none set, nothing is written and the result is still 1. The labels make every
// successful format call write something, so here a count of 0 is a failure, unlike in indent_to.
int i2r_crlid(const X509V3_EXT_METHOD*, const void* value, BIO* out, int indent) {
    const auto* id = static_cast<const OCSP_CRLID*>(value);
    if (id->crlUrl != nullptr &&
        (BIO_format(out, "%*scrlUrl: ", indent, "") <= 0 || !ASN1_STRING_print_bio(out, id->crlUrl) ||
         BIO_write_bytes(out, "\n", 1) != 1))
        return 0;
    if (id->crlNum != nullptr &&
        (BIO_format(out, "%*scrlNum: ", indent, "") <= 0 || ASN1_INTEGER_print_hex(out, id->crlNum) <= 0 ||
         BIO_write_bytes(out, "\n", 1) != 1))
        return 0;
    if (id->crlTime != nullptr &&
        (BIO_format(out, "%*scrlTime: ", indent, "") <= 0 ||
         varl_asn1_time_print_flags(out, id->crlTime, 0) == 0 || BIO_write_bytes(out, "\n", 1) != 1))
        return 0;
    return 1;
}

int i2r_serviceloc(const X509V3_EXT_METHOD*, const void* value, BIO* out, int indent) {
    const auto* loc = static_cast<const OCSP_SERVICELOC*>(value);
    if (BIO_format(out, "%*sIssuer: ", indent, "") <= 0 || X509_NAME_print_flags(out, loc->issuer, 0, kOneLine) <= 0)
        return 0;
    for (int i = 0; i < VARNEL_sk_count(loc->locator); i++) {
        const auto* ad = static_cast<const ACCESS_DESCRIPTION*>(VARNEL_sk_value(loc->locator, i));
        // The newline comes before each entry, so the output does not end in one. Entries are
        // indented twice as far as the issuer: with indent 4 they start after eight spaces.
        if (BIO_format(out, "\n%*s", 2 * indent, "") <= 0 || i2a_ASN1_OBJECT(out, ad->method) <= 0 ||
            BIO_puts(out, " - ") <= 0 || GENERAL_NAME_print_bio(out, ad->location) <= 0)
            return 0;
    }
    return 1;
}

// noCheck's value is a NULL whatever the text says.
void* s2i_nocheck(const X509V3_EXT_METHOD*, X509V3_CTX*, const char*) { return ASN1_NULL_create(); }
// There is nothing to show for a NULL value, so this writes nothing and reports success.
int i2r_nocheck(const X509V3_EXT_METHOD*, const void*, BIO*, int) { return 1; }

// The nonce's value is the extension value's bytes as they are.
void* nonce_new() { return ASN1_OCTET_STRING_create(); }
void nonce_free(void* value) { ASN1_OCTET_STRING_destroy(static_cast<ASN1_OCTET_STRING*>(value)); }

// Takes len bytes from *in as the nonce, with no tag or length parsed. It follows the usual d2i
// contract: an object already in *out is reused, otherwise a new one is created and stored there
// if out is given, and *in advances only on success.
void* d2i_nonce(void* out, const unsigned char** in, long len) {
    auto** slot = static_cast<ASN1_OCTET_STRING**>(out);
    ASN1_OCTET_STRING* os = slot != nullptr && *slot != nullptr ? *slot : ASN1_OCTET_STRING_create();
    // The upper bound is the largest 32-bit int, so the cast of len cannot change its value.
    if (os == nullptr || len < 0 || len > 0x7fffffff || !ASN1_OCTET_STRING_assign(os, *in, static_cast<int>(len))) {
        VARL_RAISE(ERR_LIB_OCSP, ERR_R_MALLOC_FAILURE);
        // Frees only an object created here. One that came in through the slot still belongs to
        // the caller.
        if (slot == nullptr || os != *slot) ASN1_OCTET_STRING_destroy(os);
        return nullptr;
    }
    *in += len;
    if (slot != nullptr) *slot = os;
    return os;
}

// With out null only the length is returned, so a caller can size its buffer first. Otherwise the
// bytes are written at *out, which then moves past them: a 16-byte nonce advances it by 16.
int i2d_nonce(const void* value, unsigned char** out) {
    const auto* os = static_cast<const ASN1_OCTET_STRING*>(value);
    if (out != nullptr) {
        // An empty nonce may have no data pointer, so the copy is skipped for length 0.
        if (os->length > 0) std::memcpy(*out, os->data, static_cast<size_t>(os->length));
        *out += os->length;
    }
    return os->length;
}

int i2r_nonce(const X509V3_EXT_METHOD*, const void* value, BIO* out, int indent) {
    if (!indent_to(out, indent)) return 0;
    return ASN1_STRING_print_hex(out, static_cast<const ASN1_OCTET_STRING*>(value), V_ASN1_OCTET_STRING) > 0 ? 1
                                                                                                            : 0;
}

// Fills the method table by position, so the order must match the fields of X509V3_EXT_METHOD. The
// new, free, d2i and i2d slots stay null because the ASN.1 item supplies the codec.
constexpr X509V3_EXT_METHOD item_method(int nid, const struct ASN1_ITEM_st* (*it)(void), X509V3_EXT_S2I s2i,
                                        X509V3_EXT_I2R i2r) {
    return X509V3_EXT_METHOD{nid, 0, it, nullptr, nullptr, nullptr, nullptr, nullptr, s2i, nullptr, nullptr, i2r,
                             nullptr, nullptr};
}

}  // namespace

extern "C" {

// This entry and the next give their NIDs as plain numbers, which must agree with the object
// table.
const X509V3_EXT_METHOD varl_v3_invalidityDate = item_method(142, ASN1_GENERALIZEDTIME_item, nullptr, i2r_time);
const X509V3_EXT_METHOD varl_v3_holdInstructionCode = item_method(430, ASN1_OBJECT_item, nullptr, i2r_object);
const X509V3_EXT_METHOD varl_v3_archiveCutoff =
    item_method(NID_id_pkix_OCSP_archiveCutoff, ASN1_GENERALIZEDTIME_item, nullptr, i2r_time);
const X509V3_EXT_METHOD varl_v3_CrlID = item_method(NID_id_pkix_OCSP_CrlID, OCSP_CRLID_item, nullptr, i2r_crlid);
const X509V3_EXT_METHOD varl_v3_serviceLocator =
    item_method(NID_id_pkix_OCSP_serviceLocator, OCSP_SERVICELOC_item, nullptr, i2r_serviceloc);
// The only entry here with a converter from text, so it is the only one that can be built from a
// configuration string.
const X509V3_EXT_METHOD varl_v3_noCheck =
    item_method(NID_id_pkix_OCSP_noCheck, ASN1_NULL_item, s2i_nocheck, i2r_nocheck);
// The reverse of item_method: the item is null and the four codec functions are given instead,
// because the nonce is handled as raw bytes.
const X509V3_EXT_METHOD varl_v3_Nonce = {
    NID_id_pkix_OCSP_Nonce, 0, nullptr, nonce_new, nonce_free, d2i_nonce, i2d_nonce, nullptr, nullptr, nullptr,
    nullptr, i2r_nonce, nullptr, nullptr};

}  // extern "C"
