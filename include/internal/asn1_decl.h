/* Declaring ASN.1 types: field tables, items and hooks are built by
 * consteval functions that refuse a wrong declaration at compile time.
 *
 *   struct Pair { ASN1_OBJECT* type; ASN1_INTEGER* value; };
 *   constexpr auto kPairFields = tamzel::asn1::fields<Pair>({
 *       TAMZEL_ASN1_FIELD(Pair, type, 0, 0, ASN1_OBJECT_item),
 *       TAMZEL_ASN1_FIELD(Pair, value, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT, 0, ASN1_INTEGER_item),
 *   });
 *   constexpr ASN1_ITEM_DEF kPairItem = tamzel::asn1::sequence<Pair>("PAIR", kPairFields);
 *
 * A check that fails calls one of the non-constexpr functions below, so the
 * compiler names the rule that was broken. */
#ifndef TAMZEL_INTERNAL_ASN1_DECL_H
#define TAMZEL_INTERNAL_ASN1_DECL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "varnel/asn1t.h"

namespace tamzel::asn1 {

// Never defined: reaching one in a constant evaluation fails the build.
void flag_combination_not_allowed();
// An implicit tag replaces the type's own tag while an explicit one wraps around it, so one field
// cannot carry both.
void implicit_and_explicit_together();
void field_outside_record();
void selector_not_an_earlier_field();
void optional_any_not_last();
void choice_alternatives_in_different_slots();
void hook_offset_outside_record();
void hook_flag_not_allowed();
void wrapper_needs_one_field();

// What the field macros fill in. fields() checks it and copies the flags, tag, offset, name and
// either the item or the selector into the table; any, selector_offset and slot_size serve the
// checks alone and do not reach the finished table.
struct FieldSpec {
    uint32_t flags;
    int32_t tag;
    int32_t offset;
    const char* name;
    ASN1_ITEM_ACCESSOR item;
    ASN1_SELECTOR_ACCESSOR selector;
    bool any;                 // the field's type is ANY
    int32_t selector_offset;  // the slot of the selecting field, or -1
    uint32_t slot_size;       // bytes of the slot in the record
};

// The field flag values the library's types use.
constexpr uint32_t kAllowedFlags[] = {0,     0x1,   0x2,   0x3,   0x4,   0x5,    0x6,    0xc,
                                      0x88,  0x89,  0x8a,  0x8b,  0x8c,  0x8d,   0x90,   0x91,
                                      0x95,  0x100, 0x891, 0x1000, 0x1001, 0x1088, 0x1091};

// Compares the whole value, not bit by bit: 0x1088 and 0x1001 are listed, yet 0x1089 is refused. A
// type that needs a new combination has to add that exact value to the list.
consteval bool flags_allowed(uint32_t f) {
    for (uint32_t a : kAllowedFlags)
        if (a == f)
            return true;
    return false;
}

consteval void check_field(const FieldSpec& f, size_t record_size) {
    // Tested before the list, so that a field with both bits is reported under this more telling
    // rule.
    if ((f.flags & ASN1_FIELD_IMPLICIT) && (f.flags & ASN1_FIELD_EXPLICIT))
        implicit_and_explicit_together();
    if (!flags_allowed(f.flags))
        flag_combination_not_allowed();
    // A negative offset is caught first because the cast would turn it into a huge unsigned
    // number. In a 16-byte record an 8-byte slot passes at offset 8 (8 + 8 = 16) and fails at 12
    // (20 > 16).
    if (f.offset < 0 || static_cast<size_t>(f.offset) + f.slot_size > record_size)
        field_outside_record();
}

// N comes from the braced list, but Record has to be named by the caller, since it appears only in
// the size check.
template <class Record, size_t N>
consteval std::array<ASN1_FIELD_DEF, N> fields(const FieldSpec (&spec)[N]) {
    std::array<ASN1_FIELD_DEF, N> out{};
    for (size_t i = 0; i < N; i++) {
        const FieldSpec& f = spec[i];
        check_field(f, sizeof(Record));
        // The selecting field is recognised by its offset in the record, and a row that is itself
        // selected does not count. The first row therefore cannot be a selected one. A select flag
        // given through the plain field macro is refused too, because its selector_offset of -1
        // matches no offset that passed check_field.
        if (f.flags & ASN1_FIELD_SELECT_MASK) {
            bool earlier = false;
            for (size_t j = 0; j < i; j++)
                if (spec[j].offset == f.selector_offset && !(spec[j].flags & ASN1_FIELD_SELECT_MASK))
                    earlier = true;
            if (!earlier)
                selector_not_an_earlier_field();
        }
        // ANY accepts whatever tag comes next, so an absent optional ANY could not be told from
        // the field after it. It is accepted only at i + 1 == N.
        if (f.any && (f.flags & ASN1_FIELD_OPTIONAL) && i + 1 != N)
            optional_any_not_last();
        out[i].flags = f.flags;
        out[i].tag = f.tag;
        out[i].offset = f.offset;
        out[i].name = f.name;
        if (f.flags & ASN1_FIELD_SELECT_MASK)
            out[i].type.selector = f.selector;
        else
            out[i].type.item = f.item;
    }
    return out;
}

// A CHOICE: every alternative shares the slot after the selector.
template <class Record, size_t N>
consteval std::array<ASN1_FIELD_DEF, N> alternatives(const FieldSpec (&spec)[N]) {
    // Comparing with the first row is enough to prove all offsets equal; a single alternative
    // passes without a comparison.
    for (size_t i = 1; i < N; i++)
        if (spec[i].offset != spec[0].offset)
            choice_alternatives_in_different_slots();
    return fields<Record>(spec);
}

// An offset is checked only when its flag is set, so callers that pass no flags can leave the
// offsets at 0.
template <class Record>
consteval ASN1_SEQ_HOOKS seq_hooks(uint32_t flags, ASN1_EVENT_CB callback, int32_t refcount_offset = 0,
                                   int32_t lock_offset = 0, int32_t enc_offset = 0) {
    if (flags & ~static_cast<uint32_t>(ASN1_HOOK_REFCOUNT | ASN1_HOOK_KEEP_ENCODING))
        hook_flag_not_allowed();
    auto inside = [](int32_t off, size_t size) {
        return off >= 0 && static_cast<size_t>(off) + size <= sizeof(Record);
    };
    // Reference counting needs two places in the record, a 4-byte counter and a lock pointer, and
    // both must fit.
    if ((flags & ASN1_HOOK_REFCOUNT) &&
        (!inside(refcount_offset, sizeof(int32_t)) || !inside(lock_offset, sizeof(void*))))
        hook_offset_outside_record();
    if ((flags & ASN1_HOOK_KEEP_ENCODING) && !inside(enc_offset, sizeof(ASN1_SAVED_ENCODING)))
        hook_offset_outside_record();
    // Filled by position, so the order here has to follow the member order of ASN1_SEQ_HOOKS.
    return ASN1_SEQ_HOOKS{nullptr, flags, refcount_offset, lock_offset, callback, enc_offset, nullptr};
}

// The item keeps pointers to the table and the hooks rather than copies, so both must have static
// storage for the result to be a constant. The table's type does not carry Record, so name the
// same Record here as in fields(): its size is stored in the item.
template <class Record, size_t N>
consteval ASN1_ITEM_DEF sequence(const char* name, const std::array<ASN1_FIELD_DEF, N>& table,
                                 const ASN1_SEQ_HOOKS* hooks = nullptr) {
    return ASN1_ITEM_DEF{ASN1_KIND_SEQUENCE, V_ASN1_SEQUENCE, table.data(), static_cast<int32_t>(N), hooks,
                         static_cast<int32_t>(sizeof(Record)), name};
}

template <class Record, size_t N>
consteval ASN1_ITEM_DEF choice(const char* name, int32_t selector_offset, const std::array<ASN1_FIELD_DEF, N>& table,
                               const ASN1_SEQ_HOOKS* hooks = nullptr) {
    // The selector is a 4-byte integer: in a 16-byte record offset 12 is the last that fits. The
    // item then stores this offset in the position where sequence() puts its tag.
    if (selector_offset < 0 || static_cast<size_t>(selector_offset) + sizeof(int32_t) > sizeof(Record))
        field_outside_record();
    return ASN1_ITEM_DEF{ASN1_KIND_CHOICE, selector_offset, table.data(), static_cast<int32_t>(N), hooks,
                         static_cast<int32_t>(sizeof(Record)), name};
}

// SEQUENCE OF X and the like: a primitive item with one field.
template <size_t N>
consteval ASN1_ITEM_DEF wrapper(const char* name, const std::array<ASN1_FIELD_DEF, N>& table) {
    // The single field must sit at offset 0 because the value is the field itself, with no record
    // around it; the item accordingly gets a size of 0.
    if (N != 1 || table[0].offset != 0)
        wrapper_needs_one_field();
    // The field count stays 0 although the table has one row; the non-null table pointer is what
    // sets this item apart from one made by primitive().
    return ASN1_ITEM_DEF{ASN1_KIND_PRIMITIVE, -1, table.data(), 0, nullptr, 0, name};
}

consteval ASN1_ITEM_DEF primitive(const char* name, int32_t utag, int32_t value_size = 0,
                                  const ASN1_PRIM_HOOKS* hooks = nullptr) {
    return ASN1_ITEM_DEF{ASN1_KIND_PRIMITIVE, utag, nullptr, 0, hooks, value_size, name};
}

// The second member holds the mask of accepted string types here, not a single tag.
consteval ASN1_ITEM_DEF multistring(const char* name, int32_t mask) {
    return ASN1_ITEM_DEF{ASN1_KIND_MULTISTRING, mask, nullptr, 0, nullptr, 16, name};
}

}  // namespace tamzel::asn1

// offsetof and the member's name are all the macros add.
#define TAMZEL_ASN1_FIELD(rec, member, flags, tag, item)                                                   \
    ::tamzel::asn1::FieldSpec {                                                                          \
        (flags), (tag), static_cast<int32_t>(offsetof(rec, member)), #member, &item, nullptr, false, -1, \
            static_cast<uint32_t>(sizeof(::std::declval<rec&>().member))                                                   \
    }
// Differs from the plain field macro only in setting any, which turns on the optional-must-be-last
// check.
#define TAMZEL_ASN1_ANY_FIELD(rec, member, flags, tag, item)                                              \
    ::tamzel::asn1::FieldSpec {                                                                         \
        (flags), (tag), static_cast<int32_t>(offsetof(rec, member)), #member, &item, nullptr, true, -1, \
            static_cast<uint32_t>(sizeof(::std::declval<rec&>().member))                                                  \
    }
// Takes a selector accessor instead of an item, and records the offset of selector_member so that
// fields() can look for it among the earlier rows.
#define TAMZEL_ASN1_SELECT_FIELD(rec, member, flags, selector_member, table)                           \
    ::tamzel::asn1::FieldSpec {                                                                       \
        (flags), 0, static_cast<int32_t>(offsetof(rec, member)), #member, nullptr, &table, false,     \
            static_cast<int32_t>(offsetof(rec, selector_member)), static_cast<uint32_t>(sizeof(::std::declval<rec&>().member)) \
    }

#endif
