// Time-stamp responses, requests and token infos, and the responder over a
// request it is sent: what decodes encodes to DER that decodes again and
// encodes to the same bytes; a decoded response holds a token exactly when
// its status grants one, and then the token's info; the printers, the
// checks of a verification context and the signature check finish, and a
// token no root is trusted for never verifies; the responder answers every
// input with a response that decodes again. The first byte picks the case.
#include "fuzz/der_round_trip.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/ts.h"
#include "varnel/x509_vfy.h"

namespace {

using tamzel_fuzz::Codec;
using tamzel_fuzz::round_trip;

int print(int (*write)(BIO*, const void*), const void* v) {
    BIO* sink = BIO_create(BIO_sink_memory());
    const int r = write(sink, v);
    BIO_release(sink);
    return r;
}
template <class T>
int print_of(int (*write)(BIO*, const T*), const T* v) {
    return print(reinterpret_cast<int (*)(BIO*, const void*)>(write), v);
}

// A relying party's checks of everything but the signature, against an
// expectation of its own: they run to the end and fail or pass.
void check_fields(TS_RESP* resp) {
    TS_VERIFY_CTX* v = TS_VERIFY_CTX_new();
    if (v == nullptr) return;
    ASN1_INTEGER* nonce = ASN1_INTEGER_create();
    ASN1_INTEGER_assign_long(nonce, 0x1234567);
    v->nonce = nonce;
    v->policy = OBJ_txt2obj("1.3.6.1.4.1.55555.1", 1);
    auto* imprint = static_cast<unsigned char*>(VARL_zalloc(32));
    TS_VERIFY_CTX_use_imprint(v, imprint, 32);
    TS_VERIFY_CTX_assign_flags(v, TS_CHECK_VERSION | TS_CHECK_POLICY | TS_CHECK_IMPRINT | TS_CHECK_NONCE);
    const long status = ASN1_INTEGER_value(resp->status_info->status);
    const int r = TS_RESP_check_response(v, resp);
    FUZZ_CHECK(r == 0 || r == 1);
    FUZZ_CHECK(r == 0 || status == TS_STATUS_GRANTED || status == TS_STATUS_GRANTED_WITH_MODS);
    TS_VERIFY_CTX_destroy(v);
}

void read_response(TS_RESP* resp) {
    const long status = ASN1_INTEGER_value(resp->status_info->status);
    const bool grants = status == TS_STATUS_GRANTED || status == TS_STATUS_GRANTED_WITH_MODS;
    PKCS7* token = TS_RESP_token_of(resp);
    FUZZ_CHECK((token != nullptr) == grants);
    FUZZ_CHECK((TS_RESP_tst_info_of(resp) != nullptr) == grants);
    FUZZ_CHECK(print_of(TS_RESP_write_text, static_cast<const TS_RESP*>(resp)) == 1);
    TS_RESP* copy = TS_RESP_clone(resp);
    FUZZ_CHECK(copy != nullptr && (TS_RESP_tst_info_of(copy) != nullptr) == grants);
    TS_RESP_destroy(copy);
    check_fields(resp);
    if (token != nullptr) {
        X509_STORE* store = X509_STORE_new();
        X509* signer = nullptr;
        FUZZ_CHECK(TS_RESP_verify_signature(token, nullptr, store, &signer) == 0);
        FUZZ_CHECK(signer == nullptr);
        X509_STORE_release(store);
        TS_TST_INFO* info = PKCS7_to_TS_TST_INFO(token);
        FUZZ_CHECK(info != nullptr);
        TS_TST_INFO_destroy(info);
    }
}

void read_request(TS_REQ* req) {
    FUZZ_CHECK(print_of(TS_REQ_write_text, static_cast<const TS_REQ*>(req)) == 1);
    const int n = TS_REQ_extension_count(req);
    for (int i = 0; i < n; i++) FUZZ_CHECK(TS_REQ_extension_at(req, i) != nullptr);
    TS_VERIFY_CTX* v = TS_REQ_make_verify_ctx(req, nullptr);
    if (v != nullptr) {
        FUZZ_CHECK((v->flags & ~0x6E) == 0);
        FUZZ_CHECK(v->imprint != nullptr && v->imprint_len > 0);
        FUZZ_CHECK(((v->flags & TS_CHECK_NONCE) != 0) == (TS_REQ_nonce_of(req) != nullptr));
        FUZZ_CHECK(((v->flags & TS_CHECK_POLICY) != 0) == (TS_REQ_policy_id_of(req) != nullptr));
    }
    TS_VERIFY_CTX_destroy(v);
}

void read_tst_info(TS_TST_INFO* info) {
    FUZZ_CHECK(print_of(TS_TST_INFO_write_text, static_cast<const TS_TST_INFO*>(info)) == 1);
    const int n = TS_TST_INFO_extension_count(info);
    for (int i = 0; i < n; i++) FUZZ_CHECK(TS_TST_INFO_extension_at(info, i) != nullptr);
}

ASN1_INTEGER* serial_of_call(TS_RESP_CTX*, void*) {
    ASN1_INTEGER* s = ASN1_INTEGER_create();
    if (s != nullptr) ASN1_INTEGER_assign_long(s, 7);
    return s;
}
int fixed_clock(TS_RESP_CTX*, void*, int64_t* sec, int32_t* usec) {
    *sec = 1700000000;
    *usec = 123456;
    return 1;
}
int accept_extension(TS_RESP_CTX*, X509_EXTENSION*, void*) { return 1; }

// A responder without a signer: every request it accepts goes through
// screening, the policy, the token info and the extensions, and is then
// refused at signing, so that no answer is granted.
void respond(const unsigned char* in, size_t len, bool extensions) {
    TS_RESP_CTX* ctx = TS_RESP_CTX_create();
    if (ctx == nullptr) return;
    ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.55555.1", 1);
    ASN1_OBJECT* other = OBJ_txt2obj("1.3.6.1.4.1.55555.2", 1);
    TS_RESP_CTX_set_def_policy(ctx, policy);
    TS_RESP_CTX_add_policy(ctx, other);
    ASN1_OBJECT_destroy(policy);
    ASN1_OBJECT_destroy(other);
    TS_RESP_CTX_add_md(ctx, EVP_builtin_sha256());
    TS_RESP_CTX_add_md(ctx, EVP_builtin_sha1());
    TS_RESP_CTX_set_accuracy(ctx, 1, 500, 0);
    TS_RESP_CTX_use_clock_precision_digits(ctx, 3);
    TS_RESP_CTX_or_flags(ctx, TS_RESP_FLAG_ORDERING | TS_RESP_FLAG_TSA_NAME);
    TS_RESP_CTX_install_serial_cb(ctx, serial_of_call, nullptr);
    TS_RESP_CTX_install_time_cb(ctx, fixed_clock, nullptr);
    if (extensions) TS_RESP_CTX_install_extension_cb(ctx, accept_extension, nullptr);
    BIO* req = BIO_new_mem_buf(in, static_cast<int>(len));
    TS_RESP* resp = TS_RESP_create_response(ctx, req);
    FUZZ_CHECK(resp != nullptr);
    if (resp != nullptr) {
        FUZZ_CHECK(ASN1_INTEGER_value(resp->status_info->status) == TS_STATUS_REJECTION);
        FUZZ_CHECK(TS_RESP_token_of(resp) == nullptr);
        FUZZ_CHECK(VARNEL_sk_count(resp->status_info->text) == 1);
        unsigned char* der = nullptr;
        const int n = TS_RESP_to_der(resp, &der);
        FUZZ_CHECK(n > 0);
        const unsigned char* p = der;
        TS_RESP* again = n > 0 ? TS_RESP_from_der(nullptr, &p, n) : nullptr;
        FUZZ_CHECK(again != nullptr);
        TS_RESP_destroy(again);
        VARL_free(der);
    }
    TS_RESP_destroy(resp);
    BIO_release(req);
    TS_RESP_CTX_destroy(ctx);
}

}  // namespace

TAMZEL_FUZZ_TARGET(ts_der) {
    if (size < 1 || size > 70000) return 0;
    const unsigned char* in = data + 1;
    const size_t len = size - 1;
    switch (data[0] & 3) {
        case 0:
            round_trip(Codec<TS_RESP>{TS_RESP_from_der, TS_RESP_to_der, TS_RESP_destroy}, in, len, read_response);
            break;
        case 1:
            round_trip(Codec<TS_REQ>{TS_REQ_from_der, TS_REQ_to_der, TS_REQ_destroy}, in, len, read_request);
            break;
        case 2:
            round_trip(Codec<TS_TST_INFO>{TS_TST_INFO_from_der, TS_TST_INFO_to_der, TS_TST_INFO_destroy}, in, len,
                       read_tst_info);
            break;
        default:
            respond(in, len, (data[0] & 4) != 0);
            break;
    }
    ERR_empty_queue();
    return 0;
}
