// Certificate requests and trusted certificates. A request that decodes
// re-encodes to exactly its bytes and its extension list reads or is
// refused cleanly; a trusted certificate without a block re-encodes to
// the bytes it consumed; nothing leaks.
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/x509.h"
#include "varnel/x509v3.h"

namespace {

void check_request(const uint8_t* data, size_t size) {
    const unsigned char* p = data;
    X509_REQ* req = X509_REQ_from_der(nullptr, &p, static_cast<long>(size));
    if (req == nullptr) {
        FUZZ_CHECK(p == data);
        return;
    }
    const size_t used = static_cast<size_t>(p - data);
    unsigned char* der = nullptr;
    const int n = X509_REQ_to_der(req, &der);
    FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) == used && memcmp(der, data, used) == 0);
    VARL_free(der);
    VARNEL_PTR_STACK* exts = X509_REQ_get1_extension_list(req);
    VARNEL_sk_release_all(exts, reinterpret_cast<VARNEL_sk_freefunc>(X509_EXTENSION_release));
    for (int i = 0; i < X509_REQ_attr_count(req); i++)
        FUZZ_CHECK(X509_REQ_attr_at(req, i) != nullptr);
    unsigned char* tbs = nullptr;
    FUZZ_CHECK(i2d_re_X509_REQ_tbs(req, &tbs) > 0);
    VARL_free(tbs);
    BIO* text = BIO_create(BIO_sink_memory());
    X509_REQ_print_ex(text, req, 0, X509_PRINT_NO_PUBKEY);
    BIO_release(text);
    X509_REQ_release(req);
}

void check_trusted(const uint8_t* data, size_t size) {
    const unsigned char* p = data;
    X509* x = X509_AUX_from_der(nullptr, &p, static_cast<long>(size));
    if (x == nullptr) {
        FUZZ_CHECK(p == data);
        return;
    }
    const size_t used = static_cast<size_t>(p - data);
    unsigned char* der = nullptr;
    const int n = i2d_X509_AUX(x, &der);
    // Without a block the form is the certificate's DER as read.
    FUZZ_CHECK(n > 0);
    if (!X509_has_aux(x))
        FUZZ_CHECK(static_cast<size_t>(n) == used && memcmp(der, data, used) == 0);
    VARL_free(der);
    X509_alias_text(x, nullptr);
    X509_keyid_bytes(x, nullptr);
    X509_release(x);
}

}  // namespace

TAMZEL_FUZZ_TARGET(x509_req_aux) {
    check_request(data, size);
    check_trusted(data, size);
    ERR_empty_queue();
    return 0;
}
