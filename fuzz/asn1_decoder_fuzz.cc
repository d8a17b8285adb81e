// The template decoder over every universal item, the GOST key-exchange
// message and the hand-made types of the codec tests; the first byte picks
// the item. A value that decodes encodes, decodes again and encodes to the
// same bytes; every value is freed.
#include <cstring>
#include <vector>

#include "fuzz/der_round_trip.h"
#include "fuzz/fuzz_target.h"
// The hand-made types are defined once, with the codec tests.
#include "tests/asn1/codec_types_test.cc"
#include "internal/err.h"
#include "varnel/err.h"
#include "varnel/ssl.h"

namespace {

using ItemFn = const ASN1_ITEM_DEF* (*)();

const ItemFn kItems[] = {
    ASN1_OCTET_STRING_item,   ASN1_INTEGER_item,         ASN1_ENUMERATED_item,   ASN1_BIT_STRING_item,
    ASN1_UTF8STRING_item,     ASN1_PRINTABLESTRING_item, ASN1_T61STRING_item,    ASN1_IA5STRING_item,
    ASN1_GENERALSTRING_item,  ASN1_UTCTIME_item,         ASN1_GENERALIZEDTIME_item, ASN1_VISIBLESTRING_item,
    ASN1_UNIVERSALSTRING_item, ASN1_BMPSTRING_item,      ASN1_NULL_item,         ASN1_OBJECT_item,
    ASN1_ANY_item,            ASN1_SEQUENCE_item,        ASN1_PRINTABLE_item,    DISPLAYTEXT_item,
    DIRECTORYSTRING_item,     ASN1_SEQUENCE_ANY_item,    ASN1_SET_ANY_item,      ASN1_OCTET_STRING_NDEF_item,
    codec_types::Record_item, codec_types::Typed_item,   codec_types::Nest_item, codec_types::Pair_item,
    codec_types::Kept_item,   codec_types::Either_item,  codec_types::Streamed_item, GOST_KX_MESSAGE_item,
};

// BOOLEAN items hold an int in the slot, not a pointer; the generic entry
// points take pointers, so they are left to the fields that carry them.
std::vector<unsigned char> encode(const ASN1_VALUE* v, const ASN1_ITEM_DEF* it) {
    unsigned char* out = nullptr;
    int n = ASN1_item_encode(v, &out, it);
    if (n <= 0)
        return {};
    std::vector<unsigned char> bytes(out, out + n);
    ASN1_STRING holder{};
    ASN1_STRING_adopt(&holder, out, n);
    ASN1_STRING_release_embedded(&holder, 1);
    return bytes;
}

}  // namespace

TAMZEL_FUZZ_TARGET(asn1_decoder) {
    if (size < 1)
        return 0;
    const ASN1_ITEM_DEF* it = kItems[data[0] % (sizeof kItems / sizeof kItems[0])]();
    const unsigned char* p = data + 1;
    ASN1_VALUE* v = ASN1_item_decode(nullptr, &p, static_cast<long>(size - 1), it);
    if (v == nullptr) {
        FUZZ_CHECK(p == data + 1);
        ERR_empty_queue();
        return 0;
    }
    FUZZ_CHECK(p > data + 1 && p <= data + size);
    std::vector<unsigned char> first = encode(v, it);
    ASN1_item_release(v, it);
    if (!first.empty()) {
        // One byte past the element: a long-form header needs a byte after
        // its length octets within the input even when the length is 0, and a
        // value kept whole (an ANY of another class) keeps such a header.
        std::vector<unsigned char> input = first;
        input.push_back(0);
        p = input.data();
        ASN1_VALUE* again = ASN1_item_decode(nullptr, &p, static_cast<long>(input.size()), it);
        // The same rule inside an element: a value kept whole (ANY, SEQUENCE
        // held as bytes) writes back the header it received, and a long-form
        // zero length at the end of its enclosing contents reads as "header
        // too long" there. Any other refusal breaks the round trip.
        FUZZ_CHECK(again != nullptr || tamzel_fuzz::refused_header());
        if (again != nullptr) {
            FUZZ_CHECK(p == input.data() + first.size());
            std::vector<unsigned char> second = encode(again, it);
            FUZZ_CHECK(second == first);
            ASN1_item_release(again, it);
        }
    }
    ERR_empty_queue();
    return 0;
}
