// DSA signatures in DER: what reads as a signature writes out in DER that
// reads back to the same encoding; the strict verifier takes an input only
// when it is that one encoding (anything else is -1 before the key is
// looked at).
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/dsa.h"
#include "varnel/err.h"

namespace {

std::vector<unsigned char> der_of(const DSA_SIG* sig) {
    unsigned char* der = nullptr;
    const int n = DSA_SIG_to_der(sig, &der);
    FUZZ_CHECK(n > 0);
    if (n <= 0) return {};
    std::vector<unsigned char> out(der, der + n);
    VARL_free(der);
    return out;
}

}  // namespace

TAMZEL_FUZZ_TARGET(dsa_sig_der) {
    if (size > 4096) return 0;
    const unsigned char* p = data;
    DSA_SIG* sig = DSA_SIG_from_der(nullptr, &p, static_cast<long>(size));
    bool canonical = false;
    if (sig != nullptr) {
        FUZZ_CHECK(p > data && p <= data + size);
        const std::vector<unsigned char> der = der_of(sig);
        const unsigned char* q = der.data();
        DSA_SIG* again = DSA_SIG_from_der(nullptr, &q, static_cast<long>(der.size()));
        FUZZ_CHECK(again != nullptr && q == der.data() + der.size());
        if (again != nullptr) FUZZ_CHECK(der_of(again) == der);
        DSA_SIG_release(again);
        canonical = der.size() == size && std::memcmp(der.data(), data, size) == 0;
        DSA_SIG_release(sig);
    } else {
        FUZZ_CHECK(p == data);
    }
    // An object without parameters: -1 either way, but only the one
    // encoding gets as far as the key.
    ERR_empty_queue();
    DSA* dsa = DSA_create();
    const unsigned char digest[20] = {};
    FUZZ_CHECK(DSA_verify_der(0, digest, 20, data, static_cast<int>(size), dsa) == -1);
    const uint32_t code = ERR_peek_oldest_code();
    FUZZ_CHECK(canonical == (code != 0 && ERR_LIBRARY_ID(code) == 10));
    DSA_release(dsa);
    ERR_empty_queue();
    return 0;
}
