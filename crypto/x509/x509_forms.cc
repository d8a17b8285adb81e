// The forms under which the store, extension and verification code reach
// certificates, names, key infos and parameter sets.
#include "internal/x509_impl.h"

extern "C" {

// Offers second names for accessors and setters of certificates, names, public keys and
// verification parameters. Each function forwards its arguments to one other function and returns
// that function's result, if it has one, so null handling, ownership and error reporting are those
// of the target. No state is kept here, and a change of behaviour belongs in the target.
long X509_version_of(const X509* x) { return X509_cert_version(x); }
const ASN1_TIME* X509_get0_not_before(const X509* x) { return X509_get0_validity_start(x); }
const ASN1_TIME* X509_get0_not_after(const X509* x) { return X509_get0_validity_end(x); }
// The argument order differs: here the outputs come first and the certificate last, while the
// target takes the certificate first.
void X509_get0_signature_fields(const ASN1_BIT_STRING** psig, const X509_ALGOR** palg, const X509* x) {
    X509_get0_signature_parts(x, psig, palg);
}
int X509_use_issuer_name(X509* x, const X509_NAME* name) { return X509_set1_issuer(x, name); }
int X509_use_subject_name(X509* x, const X509_NAME* name) { return X509_set1_subject(x, name); }
int X509_use_pubkey(X509* x, struct evp_pkey_st* pkey) { return X509_set1_key(x, pkey); }

int X509_NAME_index_by_NID(const X509_NAME* name, int nid, int lastpos) {
    return X509_NAME_find_by_NID(name, nid, lastpos);
}
ASN1_STRING* X509_NAME_ENTRY_get0_data(const X509_NAME_ENTRY* ne) { return X509_NAME_ENTRY_value(ne); }
int X509_NAME_add_entry_from_txt(X509_NAME* name, const char* field, int type, const unsigned char* bytes, int len,
                                 int loc, int set) {
    return X509_NAME_append_by_txt(name, field, type, bytes, len, loc, set);
}

int X509_PUBKEY_peek_libctx(VARL_LIBRARY_CONTEXT** plibctx, const char** ppropq, const X509_PUBKEY* key) {
    return varl_x509_pubkey_context(plibctx, ppropq, key);
}

X509_VERIFY_PARAM* X509_VERIFY_PARAM_create(void) { return X509_VERIFY_PARAM_new(); }
// Returns nothing, unlike the purpose and trust setters below, so a caller learns of no failure
// here.
void X509_VERIFY_PARAM_use_depth(X509_VERIFY_PARAM* param, int depth) { X509_VERIFY_PARAM_set_max_depth(param, depth); }
int X509_VERIFY_PARAM_use_purpose(X509_VERIFY_PARAM* param, int purpose) {
    return X509_VERIFY_PARAM_set_purpose_id(param, purpose);
}
int X509_VERIFY_PARAM_use_trust(X509_VERIFY_PARAM* param, int trust) {
    return X509_VERIFY_PARAM_set_trust_id(param, trust);
}
char* X509_VERIFY_PARAM_get0_email_addr(const X509_VERIFY_PARAM* param) { return X509_VERIFY_PARAM_email(param); }
char* X509_VERIFY_PARAM_host_at(const X509_VERIFY_PARAM* param, int idx) {
    return X509_VERIFY_PARAM_host_name(param, idx);
}

}  // extern "C"
