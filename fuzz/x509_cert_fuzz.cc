// Certificate decoding. What decodes re-encodes to exactly the bytes it was
// read from (anything else is refused), its copy too; each name holds its
// received bytes, equals itself and its copy, and prints; the key reads
// alike from the certificate and its copy; nothing leaks.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/x509.h"
#include "varnel/x509v3.h"

namespace {

bool encodes_to(const X509* x, const uint8_t* want, size_t len) {
    unsigned char* der = nullptr;
    int n = X509_to_der(x, &der);
    bool same = n >= 0 && static_cast<size_t>(n) == len && memcmp(der, want, len) == 0;
    VARL_free(der);
    return same;
}

void check_name(const X509_NAME* name, const uint8_t* data, size_t size) {
    const unsigned char* der = nullptr;
    size_t len = 0;
    FUZZ_CHECK(X509_NAME_get0_encoding(name, &der, &len) == 1);
    FUZZ_CHECK(std::search(data, data + size, der, der + len) != data + size);
    FUZZ_CHECK(X509_NAME_compare(name, name) == 0);
    X509_NAME* copy = X509_NAME_clone(name);
    FUZZ_CHECK(copy != nullptr);
    FUZZ_CHECK(X509_NAME_compare(name, copy) == 0);
    int ok = 0;
    unsigned long h = X509_NAME_dir_hash(name, nullptr, nullptr, &ok);
    FUZZ_CHECK(ok == 1 && h == X509_NAME_dir_hash(copy, nullptr, nullptr, nullptr));
    X509_NAME_release(copy);
    char* text = X509_NAME_oneline(name, nullptr, 0);
    VARL_free(text);
    BIO* out = BIO_create(BIO_sink_memory());
    X509_NAME_print(out, name, 0);
    X509_NAME_print_flags(out, name, 2, NAME_PRINT_SEP_MULTILINE);
    BIO_release(out);
}

}  // namespace

TAMZEL_FUZZ_TARGET(x509_cert) {
    const unsigned char* p = data;
    X509* x = X509_from_der(nullptr, &p, static_cast<long>(size));
    if (x == nullptr) {
        FUZZ_CHECK(p == data);
        ERR_empty_queue();
        return 0;
    }
    const size_t used = static_cast<size_t>(p - data);
    FUZZ_CHECK(used > 0 && used <= size);
    FUZZ_CHECK(encodes_to(x, data, used));
    X509* copy = X509_clone(x);
    FUZZ_CHECK(copy != nullptr);
    FUZZ_CHECK(encodes_to(copy, data, used));
    // Copied before either key was asked for: both read, or neither.
    FUZZ_CHECK((X509_get0_key(copy) == nullptr) == (X509_get0_key(x) == nullptr));
    X509_release(copy);
    check_name(X509_get0_issuer(x), data, used);
    check_name(X509_get0_subject(x), data, used);
    X509_fill_signature_info(x);
    X509_get0_key(x);
    unsigned char* tbs = nullptr;
    FUZZ_CHECK(X509_encode_tbs(x, &tbs) > 0);
    VARL_free(tbs);
    BIO* text = BIO_create(BIO_sink_memory());
    X509_print_flags(text, x, 0, X509_PRINT_NO_PUBKEY);
    X509_print_flags(text, x, 0x40000UL, X509_PRINT_NO_PUBKEY | X509V3_UNKNOWN_PARSE);
    X509_print_ocsp_hashes(text, x);
    BIO_release(text);
    X509_release(x);
    ERR_empty_queue();
    return 0;
}
