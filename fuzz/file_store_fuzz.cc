// The "file" store loader over a memory BIO, through the URI store: every
// object it hands out is of a known kind, a certificate or CRL encodes and
// decodes again to the same object, and the loads end (one object at least
// per load: never more loads than input bytes).
#include <cstdint>
#include <cstring>

#include "internal/mem.h"
#include "fuzz/fuzz_target.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/store.h"
#include "varnel/x509.h"

TAMZEL_FUZZ_TARGET(file_store) {
    if (size > 16384) return 0;
    BIO* mem = BIO_new_mem_buf(data, static_cast<int>(size));
    if (mem == nullptr) return 0;
    VARL_STORE_HANDLE* s = VARL_STORE_attach(mem, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    FUZZ_CHECK(s != nullptr);
    size_t loads = 0;
    while (s != nullptr && !VARL_STORE_at_end(s)) {
        FUZZ_CHECK(++loads <= size + 1);
        VARL_STORE_INFO* info = VARL_STORE_load_next(s);
        if (info == nullptr) break;
        const int kind = VARL_STORE_INFO_get_kind(info);
        FUZZ_CHECK(kind >= VARL_STORE_INFO_NAME && kind <= VARL_STORE_INFO_CRL);
        if (X509* x = VARL_STORE_INFO_view_CERT(info)) {
            unsigned char* der = nullptr;
            const int n = X509_to_der(x, &der);
            FUZZ_CHECK(n > 0);
            const unsigned char* p = der;
            X509* again = X509_from_der(nullptr, &p, n);
            FUZZ_CHECK(again != nullptr && X509_compare(again, x) == 0);
            X509_release(again);
            VARL_free(der);
        }
        if (X509_CRL* c = VARL_STORE_INFO_view_CRL(info)) {
            unsigned char* der = nullptr;
            const int n = X509_CRL_to_der(c, &der);
            FUZZ_CHECK(n > 0);
            const unsigned char* p = der;
            X509_CRL* again = X509_CRL_from_der(nullptr, &p, n);
            FUZZ_CHECK(again != nullptr);
            unsigned char* der2 = nullptr;
            FUZZ_CHECK(X509_CRL_to_der(again, &der2) == n && memcmp(der, der2, static_cast<size_t>(n)) == 0);
            X509_CRL_release(again);
            VARL_free(der2);
            VARL_free(der);
        }
        VARL_STORE_INFO_release(info);
    }
    VARL_STORE_dispose(s);
    BIO_release(mem);
    ERR_empty_queue();
    return 0;
}
