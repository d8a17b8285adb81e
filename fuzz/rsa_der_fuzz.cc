// RSA keys and parameters in DER: what reads as RSAPublicKey, RSAPrivateKey
// or PSS/OAEP parameters writes out in DER that reads back to the same
// encoding.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/err.h"
#include "varnel/rsa.h"
#include "varnel/rsa_asn1.h"

namespace {

// Each key or parameter type goes through the same template, round_trip(), which decodes the
// input, encodes the result with der_of(), then decodes and encodes again. The two encodings must
// match; the input itself is not compared with them.
template <class T>
using Decoder = T* (*)(T**, const unsigned char**, long);
template <class T>
using Encoder = int (*)(const T*, unsigned char**);

// Passing a null pointer makes the encoder allocate the buffer, which is copied and freed here.
template <class T>
std::vector<unsigned char> der_of(Encoder<T> enc, const T* v) {
    unsigned char* der = nullptr;
    const int n = enc(v, &der);
    FUZZ_CHECK(n > 0);
    if (n <= 0) return {};
    std::vector<unsigned char> out(der, der + n);
    VARL_free(der);
    return out;
}

template <class T>
void round_trip(const unsigned char* data, size_t size, Decoder<T> dec, Encoder<T> enc, void (*release)(T*)) {
    const unsigned char* p = data;
    T* v = dec(nullptr, &p, static_cast<long>(size));
    if (v == nullptr) {
        // A refused input must leave the read pointer where it was.
        FUZZ_CHECK(p == data);
        return;
    }
    // Bytes may remain after the structure here, but the second decode must use up its whole
    // buffer.
    FUZZ_CHECK(p > data && p <= data + size);
    const std::vector<unsigned char> der = der_of(enc, static_cast<const T*>(v));
    const unsigned char* q = der.data();
    T* again = dec(nullptr, &q, static_cast<long>(der.size()));
    FUZZ_CHECK(again != nullptr && q == der.data() + der.size());
    if (again != nullptr) FUZZ_CHECK(der_of(enc, static_cast<const T*>(again)) == der);
    release(again);
    release(v);
}

}  // namespace

TAMZEL_FUZZ_TARGET(rsa_der) {
    if (size > 8192) return 0;
    // Every call starts from the first byte again, because round_trip() advances only its own copy
    // of the pointer.
    round_trip<RSA>(data, size, &RSAPublicKey_from_der, &RSAPublicKey_to_der, &RSA_release);
    round_trip<RSA>(data, size, &RSAPrivateKey_from_der, &RSAPrivateKey_to_der, &RSA_release);
    round_trip<RSA_PSS_PARAMS>(data, size, &RSA_PSS_PARAMS_from_der, &RSA_PSS_PARAMS_to_der, &RSA_PSS_PARAMS_destroy);
    round_trip<RSA_OAEP_PARAMS>(data, size, &RSA_OAEP_PARAMS_from_der, &RSA_OAEP_PARAMS_to_der,
                                &RSA_OAEP_PARAMS_destroy);
    ERR_empty_queue();
    return 0;
}
