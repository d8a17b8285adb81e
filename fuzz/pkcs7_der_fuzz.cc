// PKCS#7 messages in DER: what decodes re-encodes to DER that decodes to a
// value with the same encoding; the accessors of a decoded message hold.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/err.h"
#include "varnel/pkcs7.h"

namespace {

std::vector<unsigned char> der_of(const PKCS7* p7) {
    unsigned char* der = nullptr;
    const int n = PKCS7_to_der(p7, &der);
    if (n <= 0) return {};
    std::vector<unsigned char> out(der, der + n);
    VARL_free(der);
    return out;
}

}  // namespace

TAMZEL_FUZZ_TARGET(pkcs7_der) {
    if (size > 65536) return 0;
    const unsigned char* p = data;
    PKCS7* p7 = PKCS7_from_der(nullptr, &p, static_cast<long>(size));
    if (p7 == nullptr) {
        FUZZ_CHECK(p == data);
        ERR_empty_queue();
        return 0;
    }
    FUZZ_CHECK(p > data && p <= data + size);
    (void)PKCS7_is_other_type(p7);
    (void)PKCS7_inner_octets(p7);
    PKCS7_resolve_libctx(p7);
    const std::vector<unsigned char> der = der_of(p7);
    // Only a value the encoder writes is decoded again.
    if (!der.empty()) {
        const unsigned char* q = der.data();
        PKCS7* again = PKCS7_from_der(nullptr, &q, static_cast<long>(der.size()));
        FUZZ_CHECK(again != nullptr && q == der.data() + der.size());
        if (again != nullptr) FUZZ_CHECK(der_of(again) == der);
        PKCS7_destroy(again);
    }
    PKCS7_destroy(p7);
    ERR_empty_queue();
    return 0;
}
