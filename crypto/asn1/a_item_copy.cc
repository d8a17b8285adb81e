// A copy of any value through its item's encoder and decoder.
#include "crypto/asn1/asn1_local.h"
#include "internal/mem.h"

extern "C" void* varl_asn1_item_copy(const ASN1_ITEM_DEF* it, const void* value) {
    if (value == nullptr)
        return nullptr;
    unsigned char* der = nullptr;
    int n = ASN1_item_encode(static_cast<const ASN1_VALUE*>(value), &der, it);
    if (n <= 0)
        return nullptr;
    const unsigned char* p = der;
    ASN1_VALUE* copy = ASN1_item_decode(nullptr, &p, n, it);
    VARL_free(der);
    return copy;
}
