// Stand-ins for the ASN.1 codec's item encoding and decoding until the codec
// provides them: both refuse, so DER bodies cannot be made or decoded yet.
#include "internal/err.h"
#include "internal/http.h"

extern "C" BIO* ASN1_item_i2d_mem_bio(const ASN1_ITEM* it, const ASN1_VALUE* val) {
    VARL_RAISE(ERR_LIB_ASN1, it == nullptr || val == nullptr ? ERR_R_PASSED_NULL_PARAMETER : ERR_R_UNSUPPORTED);
    return nullptr;
}

extern "C" ASN1_VALUE* ASN1_item_decode(ASN1_VALUE** val, const unsigned char** in, long len,
                                        const ASN1_ITEM* it) {
    (void)val;
    (void)in;
    (void)len;
    (void)it;
    VARL_RAISE(ERR_LIB_ASN1, ERR_R_UNSUPPORTED);
    return nullptr;
}
