// Hand-made ASN.1 types for the codec tests.
#include "tests/asn1/codec_types.h"

#include "varnel/objects.h"

namespace codec_types {

namespace a = tamzel::asn1;

// Describes each struct of the header to the codec through constant tables. A field row pairs
// flags and a tag with a member offset and an item accessor, an item definition wraps the rows
// with a kind, a size and a name, and a small accessor returns its address. Rows hold accessor
// functions rather than item addresses, so types can refer to each other or to themselves. The
// only state that changes at run time is refusing_events.
constexpr auto kEitherFields = a::alternatives<Either>({
    TAMZEL_ASN1_FIELD(Either, d.octets, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(Either, d.number, ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT, 1, ASN1_INTEGER_item),
});
// The selector holds the row number of the alternative present, 0 for d.octets and 1 for d.number.
// Reordering the rows changes what a stored selector means.
constexpr ASN1_ITEM_DEF kEither = a::choice<Either>("EITHER", offsetof(Either, selector), kEitherFields);
const ASN1_ITEM_DEF* Either_item() { return &kEither; }

// Row order is encoding order. Both label and the number alternative of choice start with 0x81,
// and the required SET between them keeps them apart.
constexpr auto kRecordFields = a::fields<Record>({
    TAMZEL_ASN1_FIELD(Record, version, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, 0,
                      ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(Record, serial, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(Record, ok, ASN1_FIELD_OPTIONAL, 0, ASN1_TBOOLEAN_item),
    TAMZEL_ASN1_FIELD(Record, label, ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, 1,
                      ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(Record, items, ASN1_FIELD_SET_OF, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(Record, choice, ASN1_FIELD_OPTIONAL, 0, Either_item),
    TAMZEL_ASN1_ANY_FIELD(Record, extra, 0, 0, ASN1_ANY_item),
});
constexpr ASN1_ITEM_DEF kRecord = a::sequence<Record>("RECORD", kRecordFields);
const ASN1_ITEM_DEF* Record_item() { return &kRecord; }

const ASN1_SELECTOR_DEF* typed_selector();
// Both rows name the same offset, so the object in type decides how the one value pointer is read.
constexpr ASN1_SELECTOR_ROW kTypedRows[] = {
    {64, {0, 0, offsetof(Typed, value), "value.sha1", {&ASN1_INTEGER_item}}},
    {6, {ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT, 0, offsetof(Typed, value), "value.rsa", {&ASN1_OCTET_STRING_item}}},
};
// There is no default row, so an object other than these two has no field for value. The count 2
// must follow kTypedRows.
constexpr ASN1_SELECTOR_DEF kTypedSelector = {0, offsetof(Typed, type), nullptr, kTypedRows, 2, nullptr, nullptr};
const ASN1_SELECTOR_DEF* typed_selector() { return &kTypedSelector; }
// type has to come before value, which cannot be chosen until type is filled in.
constexpr auto kTypedFields = a::fields<Typed>({
    TAMZEL_ASN1_FIELD(Typed, type, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_SELECT_FIELD(Typed, value, ASN1_FIELD_SELECT_BY_OBJECT, type, typed_selector),
});
constexpr ASN1_ITEM_DEF kTyped = a::sequence<Typed>("TYPED", kTypedFields);
const ASN1_ITEM_DEF* Typed_item() { return &kTyped; }

// OPTIONAL ends the recursion: three levels encode as 300430023000, the innermost being empty.
constexpr auto kNestFields = a::fields<Nest>({TAMZEL_ASN1_FIELD(Nest, next, ASN1_FIELD_OPTIONAL, 0, Nest_item)});
constexpr ASN1_ITEM_DEF kNest = a::sequence<Nest>("NEST", kNestFields);
const ASN1_ITEM_DEF* Nest_item() { return &kNest; }

constexpr auto kPairFields = a::fields<Pair>({
    TAMZEL_ASN1_FIELD(Pair, a, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(Pair, b, 0, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kPair = a::sequence<Pair>("PAIR", kPairFields);
const ASN1_ITEM_DEF* Pair_item() { return &kPair; }

constexpr auto kKeptFields = a::fields<Kept>({TAMZEL_ASN1_FIELD(Kept, n, 0, 0, ASN1_INTEGER_item)});
// The offsets go in the order count, lock, saved encoding.
constexpr ASN1_SEQ_HOOKS kKeptHooks = a::seq_hooks<Kept>(ASN1_HOOK_REFCOUNT | ASN1_HOOK_KEEP_ENCODING, nullptr,
                                                         offsetof(Kept, refs), offsetof(Kept, lock),
                                                         offsetof(Kept, enc));
constexpr ASN1_ITEM_DEF kKept = a::sequence<Kept>("KEPT", kKeptFields, &kKeptHooks);
const ASN1_ITEM_DEF* Kept_item() { return &kKept; }

constexpr auto kStreamedFields = a::fields<Streamed>({
    TAMZEL_ASN1_FIELD(Streamed, body, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_STREAMED | 0x1, 0,
                      ASN1_OCTET_STRING_NDEF_item),
});
// Written out by hand because a::sequence gives the plain SEQUENCE kind. The count 1 must match
// the rows.
constexpr ASN1_ITEM_DEF kStreamed = {ASN1_KIND_NDEF_SEQUENCE, V_ASN1_SEQUENCE, kStreamedFields.data(), 1, nullptr,
                                     sizeof(Streamed), "STREAMED"};
const ASN1_ITEM_DEF* Streamed_item() { return &kStreamed; }

int refusing_events = 0;
// Returns 0 to refuse. With refusing_events at 5, events 0 and 2 are refused and event 1 passes.
int refusing_cb(int event, ASN1_VALUE**, const ASN1_ITEM_DEF*, void*) {
    return (refusing_events >> event) & 1 ? 0 : 1;
}
constexpr ASN1_SEQ_HOOKS kRefusingHooks = a::seq_hooks<Pair>(0, refusing_cb);
// Shares kPairFields, so a value has the layout and encoding of a Pair.
constexpr ASN1_ITEM_DEF kRefusing = a::sequence<Pair>("REFUSING", kPairFields, &kRefusingHooks);
const ASN1_ITEM_DEF* Refusing_item() { return &kRefusing; }

// ANY matches every tag, so a tag cannot show whether this optional field is absent.
constexpr ASN1_FIELD_DEF kOptionalAnyFirst[] = {
    {ASN1_FIELD_OPTIONAL, 0, offsetof(Pair, a), "a", {&ASN1_ANY_item}},
    {0, 0, offsetof(Pair, b), "b", {&ASN1_INTEGER_item}},
};
constexpr ASN1_ITEM_DEF kOptionalAnyFirstItem = {
    ASN1_KIND_SEQUENCE, V_ASN1_SEQUENCE, kOptionalAnyFirst, 2, nullptr, sizeof(Pair), "OPTIONAL_ANY_FIRST"};
const ASN1_ITEM_DEF* OptionalAnyFirst_item() { return &kOptionalAnyFirstItem; }

// An implicit tag would replace the only octets that tell which type the ANY holds.
constexpr ASN1_FIELD_DEF kTaggedAny[] = {
    {ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT, 0, offsetof(Pair, a), "a", {&ASN1_ANY_item}},
};
constexpr ASN1_ITEM_DEF kTaggedAnyItem = {ASN1_KIND_SEQUENCE, V_ASN1_SEQUENCE, kTaggedAny, 1, nullptr, sizeof(Pair),
                                          "TAGGED_ANY"};
const ASN1_ITEM_DEF* TaggedAny_item() { return &kTaggedAnyItem; }

}  // namespace codec_types
