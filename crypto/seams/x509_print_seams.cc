// Stand-in for what the printers use of the extension code: integers are
// written in decimal.
#include "internal/x509_print.h"
#include "varnel/bn.h"

extern "C" {

char* i2s_ASN1_INTEGER(struct v3_ext_method*, const ASN1_INTEGER* a) {
    if (a == nullptr)
        return nullptr;
    BIGNUM* bn = ASN1_INTEGER_to_bignum(a, nullptr);
    if (bn == nullptr)
        return nullptr;
    char* text = BN_bn2dec(bn);
    BN_destroy(bn);
    return text;
}

}  // extern "C"
