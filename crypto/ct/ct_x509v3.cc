// Extension methods of the CT certificate and OCSP extensions: the SCT lists
// (RFC 6962 3.3) and the precertificate poison.
#include "internal/ct_log.h"
#include "internal/mem.h"
#include "internal/stack.h"
#include "internal/x509v3.h"
#include "varnel/asn1.h"

namespace {

// Decodes the DER list, then marks its SCTs with the place they came from, which the encoding
// itself does not say. `out` is really a pointer to a list pointer, passed untyped to fit the
// method table.
void* decode_with_source(void* out, const unsigned char** in, long len, sct_source_t source) {
    auto** slot = static_cast<VARNEL_PTR_STACK**>(out);
    VARNEL_PTR_STACK* list = SCT_LIST_from_der(slot, in, len);
    const int n = tamzel::Stack<SCT>::count(list);
    // A count of zero or below skips the loop, and the list is returned as the decoder gave it.
    for (int i = 0; i < n; i++) SCT_assign_source(tamzel::Stack<SCT>::value(list, i), source);
    return list;
}

// Restores the list type behind the table's untyped pointer.
void sct_list_free(void* value) { SCT_LIST_destroy(static_cast<VARNEL_PTR_STACK*>(value)); }

int sct_list_encode(const void* value, unsigned char** out) {
    return SCT_LIST_to_der(static_cast<const VARNEL_PTR_STACK*>(value), out);
}

}  // namespace

extern "C" {

void* ct_cert_sct_list_decode(void* out, const unsigned char** in, long len) {
    return decode_with_source(out, in, len, SCT_SOURCE_X509V3_EXTENSION);
}

void* ct_ocsp_sct_list_decode(void* out, const unsigned char** in, long len) {
    return decode_with_source(out, in, len, SCT_SOURCE_OCSP_STAPLED_RESPONSE);
}

// The text is a fresh allocation, not the literal, so the receiver has to release it.
char* ct_poison_to_text(const X509V3_EXT_METHOD*, const void*) { return VARL_strdup("NULL"); }

// The value has no content, so the text argument is ignored: whatever it says, the result is an
// ASN.1 NULL.
void* ct_poison_from_text(const X509V3_EXT_METHOD*, X509V3_CTX*, const char*) { return ASN1_NULL_create(); }

// Reports success whatever happens while writing, since the writer's outcome is not looked at.
int ct_sct_list_ext_print(const X509V3_EXT_METHOD*, const void* value, BIO* out, int indent) {
    SCT_LIST_write_text(static_cast<const VARNEL_PTR_STACK*>(value), out, indent, "\n", nullptr);
    return 1;
}

// The list methods have no ASN.1 item; they work through the free, decode and encode functions
// instead.
const X509V3_EXT_METHOD varl_v3_ct_precert_scts = {
    kNidCtPrecertScts, 0,       nullptr, nullptr, &sct_list_free,          &ct_cert_sct_list_decode, &sct_list_encode,
    nullptr,           nullptr, nullptr, nullptr, &ct_sct_list_ext_print, nullptr,                  nullptr};
// The poison is a plain ASN.1 NULL, so the item takes the place of those functions and only the
// text conversions are supplied.
const X509V3_EXT_METHOD varl_v3_ct_precert_poison = {
    kNidCtPrecertPoison, 0, &ASN1_NULL_item, nullptr, nullptr, nullptr, nullptr, &ct_poison_to_text, &ct_poison_from_text,
    nullptr, nullptr, nullptr, nullptr, nullptr};
// Differs from varl_v3_ct_precert_scts only in its NID and its decoder, which marks the SCTs as
// coming from an OCSP response.
const X509V3_EXT_METHOD varl_v3_ct_cert_scts = {
    kNidCtCertScts, 0,       nullptr, nullptr, &sct_list_free,          &ct_ocsp_sct_list_decode, &sct_list_encode,
    nullptr,        nullptr, nullptr, nullptr, &ct_sct_list_ext_print, nullptr,                  nullptr};

}  // extern "C"
