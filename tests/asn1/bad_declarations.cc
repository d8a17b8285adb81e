// Declarations the compiler must refuse, one per value of TAMZEL_BAD_DECL;
// 0 is the control that must build. Compiled only by the declaration checks.
#include <cstddef>

#include "internal/asn1_decl.h"

namespace {

const ASN1_ITEM_DEF* any_item();
const ASN1_SELECTOR_DEF* rows();
struct Rec {
    ASN1_OBJECT* type;
    ASN1_STRING* value;
    ASN1_STRING* extra;
    int32_t refs;
};

#if TAMZEL_BAD_DECL == 0
constexpr auto kFields = tamzel::asn1::fields<Rec>({
    TAMZEL_ASN1_FIELD(Rec, type, 0, 0, any_item),
    TAMZEL_ASN1_SELECT_FIELD(Rec, value, ASN1_FIELD_SELECT_BY_OBJECT, type, rows),
    TAMZEL_ASN1_ANY_FIELD(Rec, extra, ASN1_FIELD_OPTIONAL, 0, any_item),
});
#elif TAMZEL_BAD_DECL == 1  // the selected field before its selector
constexpr auto kFields = tamzel::asn1::fields<Rec>({
    TAMZEL_ASN1_SELECT_FIELD(Rec, value, ASN1_FIELD_SELECT_BY_OBJECT, type, rows),
    TAMZEL_ASN1_FIELD(Rec, type, 0, 0, any_item),
});
#elif TAMZEL_BAD_DECL == 2  // IMPLICIT with EXPLICIT
constexpr auto kFields = tamzel::asn1::fields<Rec>({
    TAMZEL_ASN1_FIELD(Rec, type, ASN1_FIELD_IMPLICIT | ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT, 0, any_item),
});
#elif TAMZEL_BAD_DECL == 3  // a flag combination no type uses
constexpr auto kFields = tamzel::asn1::fields<Rec>({
    TAMZEL_ASN1_FIELD(Rec, type, ASN1_FIELD_IMPLICIT | ASN1_FIELD_APPLICATION, 0, any_item),
});
#elif TAMZEL_BAD_DECL == 4  // an OPTIONAL ANY before another field
constexpr auto kFields = tamzel::asn1::fields<Rec>({
    TAMZEL_ASN1_ANY_FIELD(Rec, extra, ASN1_FIELD_OPTIONAL, 0, any_item),
    TAMZEL_ASN1_FIELD(Rec, type, 0, 0, any_item),
});
#elif TAMZEL_BAD_DECL == 5  // a reference count outside the record
constexpr ASN1_SEQ_HOOKS kHooks =
    tamzel::asn1::seq_hooks<Rec>(ASN1_HOOK_REFCOUNT, nullptr, sizeof(Rec), offsetof(Rec, extra));
#elif TAMZEL_BAD_DECL == 6  // CHOICE alternatives in two slots
constexpr auto kFields = tamzel::asn1::alternatives<Rec>({
    TAMZEL_ASN1_FIELD(Rec, value, 0, 0, any_item),
    TAMZEL_ASN1_FIELD(Rec, extra, 0, 0, any_item),
});
#elif TAMZEL_BAD_DECL == 7  // a saved encoding that does not fit
constexpr ASN1_SEQ_HOOKS kHooks = tamzel::asn1::seq_hooks<Rec>(ASN1_HOOK_KEEP_ENCODING, nullptr, 0, 0,
                                                               offsetof(Rec, refs));
#endif

}  // namespace
