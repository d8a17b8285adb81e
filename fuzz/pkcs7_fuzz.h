// What the PKCS#7 fuzz targets share: a message's DER as bytes.
#ifndef TAMZEL_FUZZ_PKCS7_FUZZ_H
#define TAMZEL_FUZZ_PKCS7_FUZZ_H

#include <vector>

#include "internal/mem.h"
#include "varnel/pkcs7.h"

namespace pkcs7_fuzz {

inline std::vector<unsigned char> der_of(const PKCS7* p7) {
    unsigned char* der = nullptr;
    const int n = PKCS7_to_der(p7, &der);
    if (n <= 0) return {};
    std::vector<unsigned char> out(der, der + n);
    VARL_free(der);
    return out;
}

}  // namespace pkcs7_fuzz

#endif
