// Type descriptors: declarations checked at compile time, CHOICE selectors,
// reference counts, saved encodings and fields chosen by another field.
#include <gtest/gtest.h>

#include <cstddef>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/err.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1t.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

// Tests type descriptors and the low-level helpers that act on them, without running a full
// decode. The descriptors are constexpr, so a mistake that the declaration checks catch stops the
// build, and the tests cover what is left for run time. Each test puts a struct on the stack and
// hands a helper either the struct or the address of a pointer to it. kTagged and kPlainSequence
// describe the same struct with and without hooks, so a helper can be tried both ways.
const ASN1_ITEM_DEF* octet_item();
const ASN1_ITEM_DEF* integer_item();
constexpr ASN1_ITEM_DEF kOctet = tamzel::asn1::primitive("OCTET", V_ASN1_OCTET_STRING);
constexpr ASN1_ITEM_DEF kInteger = tamzel::asn1::primitive("INT", V_ASN1_INTEGER);
const ASN1_ITEM_DEF* octet_item() { return &kOctet; }
const ASN1_ITEM_DEF* integer_item() { return &kInteger; }

// A SEQUENCE { version INTEGER, type OBJECT, value ANY DEFINED BY type }.
struct Tagged {
    ASN1_INTEGER* version;
    ASN1_OBJECT* type;
    ASN1_STRING* value;
    int32_t refs;
    CRYPTO_SHARED_LOCK* lock;
    ASN1_SAVED_ENCODING enc;
};

const ASN1_SELECTOR_DEF* tagged_selector();
// Both rows fill the same member and differ in type and tagging. They are not in ascending order,
// 64 before 6, and a lookup must find either one.
constexpr ASN1_SELECTOR_ROW kRows[] = {
    {64, {0, 0, offsetof(Tagged, value), "value.sha1", {&octet_item}}},
    {6, {ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT, 0, offsetof(Tagged, value), "value.rsa", {&integer_item}}},
};
// Used when type holds an object that no row lists, such as 65 in the tests.
constexpr ASN1_FIELD_DEF kDefault = {ASN1_FIELD_OPTIONAL, 0, offsetof(Tagged, value), "value.other", {&octet_item}};
constexpr ASN1_SELECTOR_DEF kSelector = {0, offsetof(Tagged, type), nullptr, kRows, 2, &kDefault, nullptr};
// Same rows as kSelector but no fallback, so an unlisted object finds no field.
constexpr ASN1_SELECTOR_DEF kNoDefault = {0, offsetof(Tagged, type), nullptr, kRows, 2, nullptr, nullptr};
const ASN1_SELECTOR_DEF* tagged_selector() { return &kSelector; }
const ASN1_SELECTOR_DEF* strict_selector() { return &kNoDefault; }

// The tests refer to these rows by position: 0 is version, 1 is type and 2 is value.
constexpr auto kTaggedFields = tamzel::asn1::fields<Tagged>({
    TAMZEL_ASN1_FIELD(Tagged, version, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, 0, integer_item),
    TAMZEL_ASN1_FIELD(Tagged, type, 0, 0, integer_item),
    TAMZEL_ASN1_SELECT_FIELD(Tagged, value, ASN1_FIELD_SELECT_BY_OBJECT, type, tagged_selector),
});
// The count and its lock serve ASN1_HOOK_REFCOUNT, and enc serves ASN1_HOOK_KEEP_ENCODING.
constexpr ASN1_SEQ_HOOKS kTaggedHooks = tamzel::asn1::seq_hooks<Tagged>(
    ASN1_HOOK_REFCOUNT | ASN1_HOOK_KEEP_ENCODING, nullptr, offsetof(Tagged, refs), offsetof(Tagged, lock),
    offsetof(Tagged, enc));
constexpr ASN1_ITEM_DEF kTagged = tamzel::asn1::sequence<Tagged>("TAGGED", kTaggedFields, &kTaggedHooks);
// No hooks here, so the reference count and saved encoding members of the struct go unused.
constexpr ASN1_ITEM_DEF kPlainSequence = tamzel::asn1::sequence<Tagged>("PLAIN", kTaggedFields);

struct Either {
    int32_t selector;
    union {
        ASN1_OCTET_STRING* octets;
        ASN1_INTEGER* number;
    } d;
};
constexpr auto kEitherFields = tamzel::asn1::alternatives<Either>({
    TAMZEL_ASN1_FIELD(Either, d.octets, 0, 0, octet_item),
    TAMZEL_ASN1_FIELD(Either, d.number, ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT, 1, integer_item),
});
// The selector member holds a row number of kEitherFields, or -1 while no alternative is chosen.
constexpr ASN1_ITEM_DEF kEither = tamzel::asn1::choice<Either>("EITHER", offsetof(Either, selector), kEitherFields);

TEST(Asn1Descriptor, DeclarationsKeepTheirLayout) {
    static_assert(kTagged.kind == ASN1_KIND_SEQUENCE && kTagged.field_count == 3);
    static_assert(kTagged.value_size == sizeof(Tagged));
    static_assert(kTaggedFields[2].offset == offsetof(Tagged, value));
    // A CHOICE has no tag of its own, as its alternatives bring theirs, so the tag stays 0.
    static_assert(kEither.tag == 0 && kEither.field_count == 2);
    EXPECT_STREQ(kTaggedFields[0].name, "version");
    EXPECT_STREQ(kEitherFields[0].name, "d.octets");
    // The row stores the accessor function itself, so function addresses are compared and nothing
    // is called.
    EXPECT_EQ(kTaggedFields[2].type.selector, &tagged_selector);
    EXPECT_EQ(kTaggedFields[1].type.item, &integer_item);
}

TEST(Asn1Descriptor, ChoiceSelectorAndFieldSlots) {
    Either e{};
    e.selector = -1;
    auto* pval = reinterpret_cast<ASN1_VALUE*>(&e);
    EXPECT_EQ(varl_asn1_choice_get(&pval, &kEither), -1);
    // Setting returns the selector that was there before, so -1 comes back here and 1 shows up
    // only in the next read.
    EXPECT_EQ(varl_asn1_choice_set(&pval, 1, &kEither), -1);
    EXPECT_EQ(varl_asn1_choice_get_const(const_cast<const ASN1_VALUE**>(&pval), &kEither), 1);
    EXPECT_EQ(reinterpret_cast<void*>(varl_asn1_field_address(&pval, &kEitherFields[1])),
              reinterpret_cast<void*>(&e.d.number));
}

TEST(Asn1Descriptor, ReferenceCounts) {
    Tagged t{};
    auto* pval = reinterpret_cast<ASN1_VALUE*>(&t);
    // Operation 0 starts the count at 1 and creates the lock. Operations 1 and -1 then return the
    // new count, so the sequence reads 1, 2, 1, 0.
    EXPECT_EQ(varl_asn1_do_lock(&pval, 0, &kTagged), 1);
    EXPECT_EQ(t.refs, 1);
    ASSERT_NE(t.lock, nullptr);
    EXPECT_EQ(varl_asn1_do_lock(&pval, 1, &kTagged), 2);
    EXPECT_EQ(varl_asn1_do_lock(&pval, -1, &kTagged), 1);
    // Reaching 0 also gives up the lock, which leaves the value unable to take new references.
    EXPECT_EQ(varl_asn1_do_lock(&pval, -1, &kTagged), 0);
    EXPECT_EQ(t.lock, nullptr);
    EXPECT_EQ(varl_asn1_do_lock(&pval, 1, &kTagged), -1);  // the lock is gone
    EXPECT_EQ(varl_asn1_do_lock(&pval, 2, &kTagged), -1);
    // Without the flag every operation answers 0.
    for (int op : {0, 1, -1})
        EXPECT_EQ(varl_asn1_do_lock(&pval, op, &kPlainSequence), 0);
    EXPECT_EQ(varl_asn1_do_lock(&pval, 0, &kEither), 0);
}

TEST(Asn1Descriptor, SavedEncoding) {
    Tagged t{};
    auto* pval = reinterpret_cast<ASN1_VALUE*>(&t);
    auto* cval = const_cast<const ASN1_VALUE**>(&pval);
    // A new value starts as modified, so nothing is reused before an encoding has been saved.
    varl_asn1_saved_encoding_init(&pval, &kTagged);
    EXPECT_EQ(t.enc.modified, 1);
    int len = -1;
    EXPECT_EQ(varl_asn1_saved_encoding_reuse(&len, nullptr, cval, &kTagged), 0);
    // A SEQUENCE holding the INTEGER 5. It does not describe t, whose members are null: saving
    // takes the bytes as they are and does not compare them with the fields.
    const unsigned char der[] = {0x30, 0x03, 0x02, 0x01, 0x05};
    ASSERT_EQ(varl_asn1_enc_save(&pval, der, 5, &kTagged), 1);
    EXPECT_EQ(t.enc.modified, 0);
    unsigned char out[8];
    unsigned char* p = out;
    // Given an output pointer, reuse copies the saved bytes and moves the pointer past them, here
    // by 5. The result 1 means that the saved bytes stood in for a fresh encoding.
    ASSERT_EQ(varl_asn1_saved_encoding_reuse(&len, &p, cval, &kTagged), 1);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(p, out + 5);
    EXPECT_EQ(out[4], 5);
    t.enc.modified = 1;  // changed after decoding: encode field by field
    EXPECT_EQ(varl_asn1_saved_encoding_reuse(&len, nullptr, cval, &kTagged), 0);
    // Saving zero bytes fails, and the encoding held until then is dropped as well.
    EXPECT_EQ(varl_asn1_enc_save(&pval, der, 0, &kTagged), 0);
    EXPECT_EQ(t.enc.enc, nullptr);
    ASSERT_EQ(varl_asn1_enc_save(&pval, der, 5, &kTagged), 1);
    // Dropping also sets modified again, which returns the value to its state after init. It has
    // to come last here, as t is on the stack and nothing else would free the saved bytes.
    varl_asn1_saved_encoding_drop(&pval, &kTagged);
    EXPECT_EQ(t.enc.enc, nullptr);
    EXPECT_EQ(t.enc.modified, 1);
    // Types without the flag keep nothing and report success.
    EXPECT_EQ(varl_asn1_enc_save(&pval, der, 5, &kPlainSequence), 1);
    EXPECT_EQ(varl_asn1_saved_encoding_reuse(&len, nullptr, cval, &kPlainSequence), 0);
}

TEST(Asn1Descriptor, FieldChosenByAnObject) {
    Tagged t{};
    const ASN1_FIELD_DEF* sel = &kTaggedFields[2];
    // An absent selector without an absent field fails, default or not.
    ERR_empty_queue();
    // The last argument asks for an error record when no field can be chosen.
    EXPECT_EQ(varl_asn1_do_adb(reinterpret_cast<ASN1_VALUE*>(&t), sel, 1), nullptr);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE);
    // The rows are matched by the number of the object in type: 64 gives the first row, 6 the
    // second and 65 the default.
    t.type = OBJ_nid2obj(64);
    EXPECT_EQ(varl_asn1_do_adb(reinterpret_cast<ASN1_VALUE*>(&t), sel, 1), &kRows[0].field);
    t.type = OBJ_nid2obj(6);
    EXPECT_EQ(varl_asn1_do_adb(reinterpret_cast<ASN1_VALUE*>(&t), sel, 1), &kRows[1].field);
    t.type = OBJ_nid2obj(65);
    EXPECT_EQ(varl_asn1_do_adb(reinterpret_cast<ASN1_VALUE*>(&t), sel, 1), &kDefault);

    // Without a default: an error only when asked for.
    ASN1_FIELD_DEF strict = *sel;
    strict.type.selector = &strict_selector;
    ERR_empty_queue();
    EXPECT_EQ(varl_asn1_do_adb(reinterpret_cast<ASN1_VALUE*>(&t), &strict, 0), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    EXPECT_EQ(varl_asn1_do_adb(reinterpret_cast<ASN1_VALUE*>(&t), &strict, 1), nullptr);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE);
    t.type = nullptr;
    // An absent selector finds no field with reporting turned off either.
    EXPECT_EQ(varl_asn1_do_adb(reinterpret_cast<ASN1_VALUE*>(&t), &strict, 0), nullptr);
    // A plain field is its own choice.
    EXPECT_EQ(varl_asn1_do_adb(reinterpret_cast<ASN1_VALUE*>(&t), &kTaggedFields[0], 1), &kTaggedFields[0]);
}

const ASN1_SELECTOR_DEF* by_integer();
// Gets a pointer to the selector value and returns 0 to refuse it, here only for 7.
int refuse_seven(long* v) { return *v != 7; }
struct Numbered {
    ASN1_INTEGER* kind;
    ASN1_STRING* body;
};
// 7 has a row of its own, so when it fails below the callback is the cause and not a missing row.
constexpr ASN1_SELECTOR_ROW kNumberedRows[] = {{3, {0, 0, offsetof(Numbered, body), "body.three", {&octet_item}}},
                                               {7, {0, 0, offsetof(Numbered, body), "body.seven", {&octet_item}}}};
constexpr ASN1_SELECTOR_DEF kByInteger = {0, offsetof(Numbered, kind), refuse_seven, kNumberedRows, 2, nullptr,
                                          nullptr};
const ASN1_SELECTOR_DEF* by_integer() { return &kByInteger; }

TEST(Asn1Descriptor, FieldChosenByAnInteger) {
    // This field is built by hand, and its flag makes the helper read kind as a number instead of
    // an object.
    const ASN1_FIELD_DEF body = {ASN1_FIELD_SELECT_BY_INTEGER, 0, offsetof(Numbered, body), "body",
                                 {.selector = &by_integer}};
    Numbered n{};
    // kind has to exist before a number can be assigned to it. The test owns it and destroys it at
    // the end.
    n.kind = ASN1_STRING_type_new(V_ASN1_INTEGER);
    ASN1_INTEGER_assign_long(n.kind, 3);
    EXPECT_EQ(varl_asn1_do_adb(reinterpret_cast<ASN1_VALUE*>(&n), &body, 1), &kNumberedRows[0].field);
    // The callback refuses 7 with an error even without reporting.
    ASN1_INTEGER_assign_long(n.kind, 7);
    ERR_empty_queue();
    // Unlike a value without a row, a refused value leaves a record even when the last argument is
    // 0.
    EXPECT_EQ(varl_asn1_do_adb(reinterpret_cast<ASN1_VALUE*>(&n), &body, 0), nullptr);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE);
    ASN1_STRING_destroy(n.kind);
}

// Tags 7 and 29 share the bit 0x1000, while 2, 17, 31 and numbers outside the universal range give
// 0 and so match no mask.
TEST(Asn1Descriptor, TagToBit) {
    const struct {
        int tag;
        unsigned long bit;
    } cases[] = {{3, 0x400},   {4, 0x200},   {12, 0x2000}, {16, 0x10000}, {18, 0x1},  {19, 0x2},
                 {22, 0x10},   {23, 0x4000}, {24, 0x8000}, {28, 0x100},   {30, 0x800}, {7, 0x1000},
                 {29, 0x1000}, {2, 0},       {17, 0},      {31, 0},       {-1, 0},     {1000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ASN1_tag_to_bit(c.tag), c.bit) << c.tag;
    // The multi-string masks of the time and directory-string types.
    EXPECT_EQ(ASN1_tag_to_bit(V_ASN1_UTCTIME) | ASN1_tag_to_bit(V_ASN1_GENERALIZEDTIME), 0xc000u);
    // The bits are 0x2, 0x4, 0x100, 0x2000 and 0x800, which add up to 0x2906. Tag 20 is checked
    // only here, as the table above leaves it out.
    EXPECT_EQ(ASN1_tag_to_bit(19) | ASN1_tag_to_bit(20) | ASN1_tag_to_bit(28) | ASN1_tag_to_bit(12) |
                  ASN1_tag_to_bit(30),
              0x2906u);
}

TEST(Asn1Descriptor, ReasonTextsLoad) {
    // The texts are registered first, because the lookups below work from the registered table.
    varl_asn1_error_texts_load();
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_ASN1, ASN1_R_HEADER_TOO_LONG)), "header too long");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_ASN1, ASN1_R_NESTED_TOO_DEEP)), "nested too deep");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_ASN1, ASN1_R_ILLEGAL_PADDING)), "illegal padding");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_ASN1, ASN1_R_ADDING_OBJECT)), "adding object");
}

}  // namespace
