// PKCS#12 containers in DER read with a fixed password ("fuzz"), the
// iteration limit held at 4096 so that counts from the input stay cheap:
// what decodes re-encodes stably; a failed parse leaves no output; a key
// and certificate handed out match; and a re-key under a new password
// either succeeds, after which the new password reads the same key and
// certificates and the old one is refused, or leaves the container as it
// was.
#include <vector>

#include "fuzz/der_round_trip.h"
#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/pkcs12.h"
#include "varnel/provider.h"

namespace {

constexpr int kIterationLimit = 4096;

std::vector<unsigned char> der_of(const PKCS12* p12) {
    unsigned char* der = nullptr;
    const int n = PKCS12_to_der(p12, &der);
    if (n <= 0) return {};
    std::vector<unsigned char> out(der, der + n);
    VARL_free(der);
    return out;
}

std::vector<unsigned char> der_of(const X509* x) {
    unsigned char* der = nullptr;
    const int n = x != nullptr ? X509_to_der(x, &der) : 0;
    if (n <= 0) return {};
    std::vector<unsigned char> out(der, der + n);
    VARL_free(der);
    return out;
}

std::vector<unsigned char> der_of(const EVP_PKEY* k) {
    PKCS8_PRIV_KEY_INFO* p8 = k != nullptr ? EVP_PKEY2PKCS8(k) : nullptr;
    unsigned char* der = nullptr;
    const int n = p8 != nullptr ? PKCS8_PRIV_KEY_INFO_to_der(p8, &der) : 0;
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    if (n <= 0) return {};
    std::vector<unsigned char> out(der, der + n);
    VARL_free(der);
    return out;
}

struct Parsed {
    int ok = 0;
    std::vector<unsigned char> key, cert;
    std::vector<std::vector<unsigned char>> ca;
};

Parsed parse(PKCS12* p12, const char* pass) {
    Parsed r;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    VARNEL_PTR_STACK* ca = nullptr;
    r.ok = PKCS12_parse(p12, pass, &key, &cert, &ca);
    if (!r.ok) {
        FUZZ_CHECK(key == nullptr && cert == nullptr && ca == nullptr);
    } else {
        if (key != nullptr && cert != nullptr)
            FUZZ_CHECK(X509_check_private_key(cert, key) == 1);
        r.key = der_of(key);
        r.cert = der_of(cert);
        for (int i = 0; i < VARNEL_sk_count(ca); i++)
            r.ca.push_back(der_of(static_cast<X509*>(VARNEL_sk_value(ca, i))));
    }
    EVP_PKEY_release(key);
    X509_release(cert);
    VARNEL_sk_release_all(ca, [](void* x) { X509_release(static_cast<X509*>(x)); });
    ERR_empty_queue();
    return r;
}

}  // namespace

TAMZEL_FUZZ_TARGET(pkcs12_parse) {
    if (size > 65536) return 0;
    // RC2 and RC4 schemes live in the legacy provider, opened for each input
    // so that nothing outlives the library between runs.
    struct Legacy {
        VARL_PROVIDER* p = VARL_PROVIDER_open_ex(nullptr, "legacy", 1);
        ~Legacy() { VARL_PROVIDER_close(p); }
    } legacy;
    const unsigned char* p = data;
    PKCS12* p12 = PKCS12_from_der(nullptr, &p, static_cast<long>(size));
    if (p12 == nullptr) {
        ERR_empty_queue();
        return 0;
    }
    const std::vector<unsigned char> der = der_of(p12);
    if (!der.empty()) {
        const unsigned char* q = der.data();
        PKCS12* again = PKCS12_from_der(nullptr, &q, static_cast<long>(der.size()));
        FUZZ_CHECK(again != nullptr || tamzel_fuzz::refused_header());
        if (again != nullptr) {
            FUZZ_CHECK(q == der.data() + der.size());
            FUZZ_CHECK(der_of(again) == der);
        }
        PKCS12_destroy(again);
    }
    const int old_limit = PKCS12_set_max_iterations(kIterationLimit);
    const Parsed first = parse(p12, "fuzz");
    if (first.ok && PKCS12_has_mac(p12) && !der.empty()) {
        if (PKCS12_newpass(p12, "fuzz", "zzuf") == 1) {
            const Parsed renewed = parse(p12, "zzuf");
            FUZZ_CHECK(renewed.ok == 1);
            FUZZ_CHECK(renewed.key == first.key && renewed.cert == first.cert && renewed.ca == first.ca);
            FUZZ_CHECK(PKCS12_verify_mac(p12, "fuzz", -1) == 0);
        } else {
            FUZZ_CHECK(der_of(p12) == der);
        }
    }
    PKCS12_set_max_iterations(old_limit);
    PKCS12_destroy(p12);
    ERR_empty_queue();
    return 0;
}
