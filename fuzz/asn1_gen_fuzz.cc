// The text-to-DER generator: any text either fails or gives a value whose
// DER decodes and encodes again to the same bytes.
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/asn1.h"
#include "varnel/err.h"

TAMZEL_FUZZ_TARGET(asn1_gen) {
    if (size > 2048) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ASN1_TYPE* t = ASN1_generate_v3(text.c_str(), nullptr);
    if (t) {
        unsigned char* der = nullptr;
        const int n = ASN1_TYPE_to_der(t, &der);
        if (n > 0) {
            const unsigned char* p = der;
            ASN1_TYPE* back = ASN1_TYPE_from_der(nullptr, &p, n);
            FUZZ_CHECK(back != nullptr);
            unsigned char* again = nullptr;
            FUZZ_CHECK(back && ASN1_TYPE_to_der(back, &again) == n && std::string(reinterpret_cast<char*>(der), n) ==
                                                                         std::string(reinterpret_cast<char*>(again), n));
            VARL_free(again);
            ASN1_TYPE_destroy(back);
        }
        VARL_free(der);
        ASN1_TYPE_destroy(t);
    }
    ERR_empty_queue();
    return 0;
}
