// Field accessors of requests, imprints, token infos, accuracies, status
// infos and responses, and the extension lists of requests and token infos.
#include "crypto/ts/ts_local.h"
#include "varnel/objects.h"

namespace {

// A copying setter: the very value already held is kept as it is; else the
// copy replaces the old value only once it exists.
template <class T, class Copy, class Release>
int put_copy(T** field, const T* value, Copy copy, Release release) {
    // Comparing pointers, not contents, makes setting a field to what it already holds a success
    // without a copy. It also makes NULL on an empty field succeed, because both sides are then
    // null.
    if (*field == value)
        return 1;
    // A null value leaves c null and so ends in the same failure as a copy that could not be made.
    // A field that is set therefore can't be cleared this way; put_optional_integer exists for
    // that.
    T* c = value != nullptr ? copy(value) : nullptr;
    if (c == nullptr) {
        TS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The old value goes only after the copy exists, so a failure leaves the field as it was, and
    // value may even point into the object being released. Pointers a getter returned earlier for
    // this field must not be used afterwards.
    release(*field);
    *field = c;
    return 1;
}

// The destroy function passed here must match the clone function, since put_copy releases the old
// value with it; the object and imprint helpers below pair theirs the same way.
int put_integer(ASN1_INTEGER** field, const ASN1_INTEGER* value) {
    return put_copy(field, value, ASN1_INTEGER_clone, ASN1_INTEGER_destroy);
}

int put_object(ASN1_OBJECT** field, const ASN1_OBJECT* value) {
    return put_copy(field, value, OBJ_dup, ASN1_OBJECT_destroy);
}

int put_imprint(TS_MSG_IMPRINT** field, const TS_MSG_IMPRINT* value) {
    return put_copy(field, value, TS_MSG_IMPRINT_clone, TS_MSG_IMPRINT_destroy);
}

// NULL clears an optional part of an accuracy.
int put_optional_integer(ASN1_INTEGER** field, const ASN1_INTEGER* value) {
    // This test has to come before put_integer, which would treat NULL over a set field as a
    // failed copy and return 0.
    if (value == nullptr) {
        ASN1_INTEGER_destroy(*field);
        *field = nullptr;
        return 1;
    }
    return put_integer(field, value);
}

// A BOOLEAN DEFAULT FALSE as the codec holds it.
int32_t flag_value(int flag) { return flag != 0 ? 0xff : 0; }

// The stack's release function takes a void pointer, so this adapter restores the element type for
// the generated drop_extensions functions.
void release_extension(void* ex) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(ex)); }

}  // namespace

extern "C" {

// Writes into the integer the request already holds instead of putting a copy in its place, so
// req->version must not be null.
int TS_REQ_assign_version(TS_REQ* req, long version) { return ASN1_INTEGER_assign_long(req->version, version); }
long TS_REQ_version_of(const TS_REQ* req) { return ASN1_INTEGER_value(req->version); }
// The request keeps a copy, so the caller still owns the imprint it passed in.
int TS_REQ_set_msg_imprint(TS_REQ* req, TS_MSG_IMPRINT* imprint) { return put_imprint(&req->msg_imprint, imprint); }
// Returns the request's own object, not a copy. It stays owned by the request and is gone once
// TS_REQ_set_msg_imprint puts another in its place.
TS_MSG_IMPRINT* TS_REQ_msg_imprint_of(TS_REQ* req) { return req->msg_imprint; }

int TS_MSG_IMPRINT_set_algo(TS_MSG_IMPRINT* imprint, X509_ALGOR* alg) {
    return put_copy(&imprint->hash_algo, static_cast<const X509_ALGOR*>(alg), X509_ALGOR_clone, X509_ALGOR_destroy);
}
X509_ALGOR* TS_MSG_IMPRINT_algo_of(TS_MSG_IMPRINT* imprint) { return imprint->hash_algo; }
// Changes the octet string inside the imprint in place. The length is not compared with the
// digest's size here; ts_RESP_screen_request does that when a request is answered.
int TS_MSG_IMPRINT_assign_msg(TS_MSG_IMPRINT* imprint, const unsigned char* data, int len) {
    return ASN1_OCTET_STRING_assign(imprint->hashed_msg, data, len);
}
ASN1_OCTET_STRING* TS_MSG_IMPRINT_msg_of(TS_MSG_IMPRINT* imprint) { return imprint->hashed_msg; }

int TS_REQ_set_policy_id(TS_REQ* req, const ASN1_OBJECT* policy) { return put_object(&req->policy_id, policy); }
ASN1_OBJECT* TS_REQ_policy_id_of(TS_REQ* req) { return req->policy_id; }
int TS_REQ_set_nonce(TS_REQ* req, const ASN1_INTEGER* nonce) { return put_integer(&req->nonce, nonce); }
const ASN1_INTEGER* TS_REQ_nonce_of(const TS_REQ* req) { return req->nonce; }
int TS_REQ_assign_cert_req(TS_REQ* req, int cert_req) {
    // A nonzero argument becomes 0xff: passing 5 stores 0xff, and TS_REQ_cert_req_of then reports
    // 1.
    req->cert_req = flag_value(cert_req);
    return 1;
}
int TS_REQ_cert_req_of(const TS_REQ* req) { return req->cert_req != 0 ? 1 : 0; }
VARNEL_PTR_STACK* TS_REQ_extensions_of(TS_REQ* req) { return req->extensions; }

// The status is copied, which is why TS_RESP_CTX_set_status_info can destroy its own record after
// this call. The copy replaces the whole former status, including failure bits collected in it.
int TS_RESP_set_status_info(TS_RESP* resp, TS_STATUS_INFO* status) {
    return put_copy(&resp->status_info, static_cast<const TS_STATUS_INFO*>(status), TS_STATUS_INFO_clone,
                    TS_STATUS_INFO_destroy);
}
TS_STATUS_INFO* TS_RESP_status_info_of(TS_RESP* resp) { return resp->status_info; }
// Unlike the copying setters, this takes over both pointers. The caller must give up its
// references afterwards, as ts_RESP_sign does by setting them to null, and must not pass the token
// or info the response already holds, because those are destroyed first.
void TS_RESP_attach_token(TS_RESP* resp, PKCS7* token, TS_TST_INFO* info) {
    PKCS7_destroy(resp->token);
    resp->token = token;
    TS_TST_INFO_destroy(resp->tst_info);
    resp->tst_info = info;
}
PKCS7* TS_RESP_token_of(TS_RESP* resp) { return resp->token; }
TS_TST_INFO* TS_RESP_tst_info_of(TS_RESP* resp) { return resp->tst_info; }

int TS_TST_INFO_assign_version(TS_TST_INFO* info, long version) {
    return ASN1_INTEGER_assign_long(info->version, version);
}
long TS_TST_INFO_version_of(const TS_TST_INFO* info) { return ASN1_INTEGER_value(info->version); }
// The policy is copied, so the token info does not depend on the responder context, which owns the
// object that fill_tst_info passes.
int TS_TST_INFO_set_policy_id(TS_TST_INFO* info, const ASN1_OBJECT* policy) {
    return put_object(&info->policy_id, policy);
}
ASN1_OBJECT* TS_TST_INFO_policy_id_of(TS_TST_INFO* info) { return info->policy_id; }
int TS_TST_INFO_set_msg_imprint(TS_TST_INFO* info, TS_MSG_IMPRINT* imprint) {
    return put_imprint(&info->msg_imprint, imprint);
}
TS_MSG_IMPRINT* TS_TST_INFO_msg_imprint_of(TS_TST_INFO* info) { return info->msg_imprint; }
// Copies the number, which lets fill_tst_info destroy the serial it got from the callback whether
// or not this succeeds.
int TS_TST_INFO_set_serial(TS_TST_INFO* info, const ASN1_INTEGER* serial) { return put_integer(&info->serial, serial); }
const ASN1_INTEGER* TS_TST_INFO_serial_of(const TS_TST_INFO* info) { return info->serial; }
int TS_TST_INFO_set_time(TS_TST_INFO* info, const ASN1_GENERALIZEDTIME* gtime) {
    return put_copy(&info->time, gtime, ASN1_GENERALIZEDTIME_clone, ASN1_GENERALIZEDTIME_destroy);
}
const ASN1_GENERALIZEDTIME* TS_TST_INFO_time_of(const TS_TST_INFO* info) { return info->time; }
int TS_TST_INFO_set_accuracy(TS_TST_INFO* info, TS_ACCURACY* accuracy) {
    return put_copy(&info->accuracy, static_cast<const TS_ACCURACY*>(accuracy), TS_ACCURACY_clone,
                    TS_ACCURACY_destroy);
}
TS_ACCURACY* TS_TST_INFO_accuracy_of(TS_TST_INFO* info) { return info->accuracy; }

// Goes through put_integer, so NULL fails when seconds are already set; NULL clears millis and
// micros but not this part.
int TS_ACCURACY_set_seconds(TS_ACCURACY* a, const ASN1_INTEGER* seconds) { return put_integer(&a->seconds, seconds); }
const ASN1_INTEGER* TS_ACCURACY_seconds_of(const TS_ACCURACY* a) { return a->seconds; }
// Because NULL is accepted here, fill_tst_info can pass the context's millis and micros without
// testing them first.
int TS_ACCURACY_set_millis(TS_ACCURACY* a, const ASN1_INTEGER* millis) {
    return put_optional_integer(&a->millis, millis);
}
const ASN1_INTEGER* TS_ACCURACY_millis_of(const TS_ACCURACY* a) { return a->millis; }
int TS_ACCURACY_set_micros(TS_ACCURACY* a, const ASN1_INTEGER* micros) {
    return put_optional_integer(&a->micros, micros);
}
const ASN1_INTEGER* TS_ACCURACY_micros_of(const TS_ACCURACY* a) { return a->micros; }

int TS_TST_INFO_assign_ordering(TS_TST_INFO* info, int ordering) {
    // Stored as 0xff or 0 like the certificate flag of a request, and read back as 1 or 0.
    info->ordering = flag_value(ordering);
    return 1;
}
int TS_TST_INFO_ordering_of(const TS_TST_INFO* info) { return info->ordering != 0 ? 1 : 0; }
int TS_TST_INFO_set_nonce(TS_TST_INFO* info, const ASN1_INTEGER* nonce) { return put_integer(&info->nonce, nonce); }
const ASN1_INTEGER* TS_TST_INFO_nonce_of(const TS_TST_INFO* info) { return info->nonce; }
// Keeps a copy of the name. fill_tst_info does not come through here: it builds a fresh name and
// moves it into the field directly.
int TS_TST_INFO_set_tsa(TS_TST_INFO* info, GENERAL_NAME* tsa) {
    return put_copy(&info->tsa, static_cast<const GENERAL_NAME*>(tsa), GENERAL_NAME_clone, GENERAL_NAME_release);
}
GENERAL_NAME* TS_TST_INFO_tsa_of(TS_TST_INFO* info) { return info->tsa; }
VARNEL_PTR_STACK* TS_TST_INFO_extensions_of(TS_TST_INFO* info) { return info->extensions; }

int TS_STATUS_INFO_assign_status(TS_STATUS_INFO* si, long status) {
    return ASN1_INTEGER_assign_long(si->status, status);
}
const ASN1_INTEGER* TS_STATUS_INFO_status_of(const TS_STATUS_INFO* si) { return si->status; }
const VARNEL_PTR_STACK* TS_STATUS_INFO_text_of(const TS_STATUS_INFO* si) { return si->text; }
// Null when no failure bit was recorded, so a caller has to test it before reading bits.
const ASN1_BIT_STRING* TS_STATUS_INFO_failure_info_of(const TS_STATUS_INFO* si) { return si->failure_info; }

}  // extern "C"

// One family of extension-list operations per type, over its extensions.
#define TAMZEL_TS_EXTENSIONS(T)                                                                            \
    extern "C" void T##_drop_extensions(T* a) {                                                           \
        if (a == nullptr)                                                                                  \
            return;                                                                                        \
        VARNEL_sk_release_all(a->extensions, release_extension);                                          \
        a->extensions = nullptr;                                                                           \
    }                                                                                                      \
    extern "C" int T##_extension_count(T* a) { return X509v3_ext_count(a->extensions); }                  \
    extern "C" int T##_find_extension_by_nid(T* a, int nid, int lastpos) {                                \
        return X509v3_find_ext_by_NID(a->extensions, nid, lastpos);                                        \
    }                                                                                                      \
    extern "C" int T##_find_extension_by_object(T* a, const ASN1_OBJECT* obj, int lastpos) {              \
        return X509v3_find_ext_by_OBJ(a->extensions, obj, lastpos);                                        \
    }                                                                                                      \
    extern "C" int T##_find_extension_by_critical(T* a, int crit, int lastpos) {                          \
        return X509v3_find_ext_by_crit(a->extensions, crit, lastpos);                                      \
    }                                                                                                      \
    extern "C" X509_EXTENSION* T##_extension_at(T* a, int loc) { return X509v3_ext_at(a->extensions, loc); } \
    extern "C" X509_EXTENSION* T##_remove_extension(T* a, int loc) {                                      \
        return X509v3_remove_ext_at(a->extensions, loc);                                                   \
    }                                                                                                      \
    extern "C" int T##_insert_extension(T* a, X509_EXTENSION* ex, int loc) {                              \
        return X509v3_add_ext(&a->extensions, ex, loc) != nullptr ? 1 : 0;                                 \
    }                                                                                                      \
    extern "C" void* T##_decoded_extension(T* a, int nid, int* crit, int* idx) {                          \
        return X509V3_get_decoded(a->extensions, nid, crit, idx);                                          \
    }

// Expands to the complete extension functions for one type, with the type's name as prefix.
// Insertion passes the address of the list pointer, so X509v3_add_ext can create the list for the
// first extension, while the lookups pass the list itself. Dropping the extensions also clears the
// pointer, so the object can take new ones afterwards. extension_at returns an item that stays in
// the list, whereas remove_extension takes it out and leaves it to the caller.
TAMZEL_TS_EXTENSIONS(TS_REQ)
TAMZEL_TS_EXTENSIONS(TS_TST_INFO)
