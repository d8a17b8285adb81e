// Stand-in for writing an item's DER into a memory BIO until the codec's BIO
// services exist: it refuses, so DER request bodies cannot be made yet.
#include "internal/err.h"
#include "internal/http.h"

extern "C" BIO* ASN1_item_i2d_mem_bio(const ASN1_ITEM* it, const ASN1_VALUE* val) {
    VARL_RAISE(ERR_LIB_ASN1, it == nullptr || val == nullptr ? ERR_R_PASSED_NULL_PARAMETER : ERR_R_UNSUPPORTED);
    return nullptr;
}
