// The ASN.1 type of the GOST key-exchange message and its five entries,
// each one call of the generic codec with the item.
#include "internal/asn1_decl.h"
#include "varnel/ssl.h"

namespace {

namespace a = tamzel::asn1;

constexpr auto kFields = a::fields<GOST_KX_MESSAGE>({
    TAMZEL_ASN1_ANY_FIELD(GOST_KX_MESSAGE, kxBlob, 0, 0, ASN1_ANY_item),
    TAMZEL_ASN1_ANY_FIELD(GOST_KX_MESSAGE, opaqueBlob, ASN1_FIELD_OPTIONAL, 0, ASN1_ANY_item),
});
constexpr ASN1_ITEM_DEF kItem = a::sequence<GOST_KX_MESSAGE>("GOST_KX_MESSAGE", kFields);

}  // namespace

extern "C" {

const ASN1_ITEM_DEF* GOST_KX_MESSAGE_item(void) { return &kItem; }

GOST_KX_MESSAGE* GOST_KX_MESSAGE_decode(GOST_KX_MESSAGE** m, const unsigned char** in, long len) {
    return reinterpret_cast<GOST_KX_MESSAGE*>(ASN1_item_decode(reinterpret_cast<ASN1_VALUE**>(m), in, len, &kItem));
}

int GOST_KX_MESSAGE_encode(const GOST_KX_MESSAGE* m, unsigned char** out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(m), out, &kItem);
}

GOST_KX_MESSAGE* GOST_KX_MESSAGE_create(void) { return reinterpret_cast<GOST_KX_MESSAGE*>(ASN1_item_create(&kItem)); }

void GOST_KX_MESSAGE_release(GOST_KX_MESSAGE* m) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(m), &kItem); }

}  // extern "C"
