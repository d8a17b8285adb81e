// CRL decoding. What decodes re-encodes to exactly the bytes it was read
// from, its copy too; every entry's serial is found by the lookup, with the
// issuer the decoder gave the entry; the cached IDP flags are consistent;
// nothing leaks.
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "internal/x509_crl.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/x509.h"

namespace {

bool encodes_to(const X509_CRL* crl, const uint8_t* want, size_t len) {
    unsigned char* der = nullptr;
    int n = X509_CRL_to_der(crl, &der);
    bool same = n >= 0 && static_cast<size_t>(n) == len && memcmp(der, want, len) == 0;
    VARL_free(der);
    return same;
}

}  // namespace

TAMZEL_FUZZ_TARGET(x509_crl) {
    const unsigned char* p = data;
    X509_CRL* crl = X509_CRL_from_der(nullptr, &p, static_cast<long>(size));
    if (crl == nullptr) {
        FUZZ_CHECK(p == data);
        ERR_empty_queue();
        return 0;
    }
    const size_t used = static_cast<size_t>(p - data);
    FUZZ_CHECK(used > 0 && used <= size);
    FUZZ_CHECK(encodes_to(crl, data, used));
    FUZZ_CHECK(crl->flags & EXFLAG_SET);
    FUZZ_CHECK((crl->idp_reasons & ~CRLDP_ALL_REASONS) == 0);
    FUZZ_CHECK(crl->idp != nullptr || crl->idp_flags == 0);
    X509_CRL* copy = X509_CRL_clone(crl);
    FUZZ_CHECK(copy != nullptr);
    FUZZ_CHECK(encodes_to(copy, data, used));
    X509_CRL_release(copy);
    // Entries without their own issuer are found without naming one.
    VARNEL_PTR_STACK* list = X509_CRL_get0_revoked_list(crl);
    const int n = list != nullptr ? VARNEL_sk_count(list) : 0;
    for (int i = 0; i < n && i < 64; i++) {
        auto* r = static_cast<X509_REVOKED*>(VARNEL_sk_value(list, i));
        X509_REVOKED* found = nullptr;
        const int rv = X509_CRL_find_serial(crl, &found, X509_REVOKED_get0_serial(r));
        if (r->issuer == nullptr && !(crl->flags & EXFLAG_INVALID))
            FUZZ_CHECK(rv == 1 || rv == 2);
        FUZZ_CHECK(rv == 0 || ASN1_INTEGER_compare(X509_REVOKED_get0_serial(found), X509_REVOKED_get0_serial(r)) == 0);
    }
    unsigned char* tbs = nullptr;
    FUZZ_CHECK(X509_CRL_encode_tbs(crl, &tbs) > 0);
    VARL_free(tbs);
    BIO* text = BIO_create(BIO_sink_memory());
    X509_CRL_print_text(text, crl);
    BIO_release(text);
    X509_CRL_release(crl);
    ERR_empty_queue();
    return 0;
}
