// Extension records and lists, and attributes and attribute lists.
#include <gtest/gtest.h>

#include <string>

#include "internal/x509_attribute.h"
#include "support/hex.h"
#include "tests/x509v3/v3_fixtures.h"

namespace {

using namespace v3_test;
using tamzel_test::to_hex;

// Frees the records together with the stack, so a list held in Exts must own its entries.
struct ExtsFree {
    void operator()(VARNEL_PTR_STACK* l) const {
        VARNEL_sk_release_all(l, [](void* e) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(e)); });
    }
};
using Exts = std::unique_ptr<VARNEL_PTR_STACK, ExtsFree>;

// Makes a string from hex, which the caller must destroy. The extensions built from it keep their
// own copy, so it can be destroyed while they are in use.
ASN1_OCTET_STRING* octets(const std::string& hex) {
    const tamzel_test::Bytes b = tamzel_test::hex(hex);
    ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_create();
    ASN1_OCTET_STRING_assign(s, b.data(), static_cast<int>(b.size()));
    return s;
}

// The null pointer makes the encoder allocate the buffer, which is freed here after the hex is
// taken. A failed encoding gives an empty string.
std::string der_hex(const X509_EXTENSION* e) {
    unsigned char* p = nullptr;
    const int n = X509_EXTENSION_to_der(e, &p);
    std::string h = n > 0 ? to_hex(p, static_cast<size_t>(n)) : "";
    VARL_free(p);
    return h;
}

TEST(X509ExtensionRecord, CreateMarkAndEncode) {
    ASN1_OCTET_STRING* value = octets("3000");
    Ext e(X509_EXTENSION_create_by_NID(nullptr, 87, 1, value));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(X509_EXTENSION_is_critical(e.get()), 1);
    // The OID takes 5 bytes, the critical flag 3 and the value 4, together 12, or 0c hex. Without
    // the flag the length drops to 09.
    EXPECT_EQ(der_hex(e.get()), "300c0603551d130101ff04023000");
    // Clearing the flag leaves the DEFAULT FALSE field out.
    ASSERT_EQ(X509_EXTENSION_mark_critical(e.get(), 0), 1);
    // -1 marks the field as absent, which is what keeps it out of the encoding. Code that reads
    // critical directly must not take any non-zero value for true.
    EXPECT_EQ(e->critical, -1);
    EXPECT_EQ(X509_EXTENSION_is_critical(e.get()), 0);
    EXPECT_EQ(der_hex(e.get()), "30090603551d1304023000");
    EXPECT_EQ(OBJ_object_to_nid(X509_EXTENSION_object(e.get())), 87);
    EXPECT_EQ(X509_EXTENSION_value(e.get())->length, 2);

    // Reusing a record in the slot replaces its parts.
    X509_EXTENSION* slot = e.get();
    ASN1_OCTET_STRING* other = octets("0500");
    EXPECT_EQ(X509_EXTENSION_create_by_NID(&slot, 83, 0, other), e.get());
    EXPECT_EQ(der_hex(e.get()), "30090603551d0f04020500");
    Ext copy(X509_EXTENSION_clone(e.get()));
    EXPECT_EQ(der_hex(copy.get()), der_hex(e.get()));

    // A NID without an object and a null object both give null instead of a record.
    EXPECT_EQ(X509_EXTENSION_create_by_NID(nullptr, 99999, 0, value), nullptr);
    EXPECT_EQ(newest_reason(), X509_R_UNKNOWN_NID);
    EXPECT_EQ(X509_EXTENSION_create_by_OBJ(nullptr, nullptr, 0, value), nullptr);
    // The accessors accept a null record: marking reports failure, the flag reads as not critical,
    // and the object is null.
    EXPECT_EQ(X509_EXTENSION_mark_critical(nullptr, 1), 0);
    EXPECT_EQ(X509_EXTENSION_is_critical(nullptr), 0);
    EXPECT_EQ(X509_EXTENSION_object(nullptr), nullptr);
    // Both strings are still the test's to destroy, because creating or refilling a record does
    // not take them over.
    ASN1_OCTET_STRING_destroy(value);
    ASN1_OCTET_STRING_destroy(other);

    // An absent critical field decodes as not critical.
    const tamzel_test::Bytes der = tamzel_test::hex("30090603551d1304023000");
    const unsigned char* p = der.data();
    Ext decoded(X509_EXTENSION_from_der(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(X509_EXTENSION_is_critical(decoded.get()), 0);
}

TEST(X509ExtensionList, FindAddRemove) {
    VARNEL_PTR_STACK* raw = nullptr;
    ASN1_OCTET_STRING* v = octets("0500");
    // Three records are built from one string, which is destroyed before the list is used. This
    // works because each record holds a copy.
    Ext bc(X509_EXTENSION_create_by_NID(nullptr, 87, 1, v));
    Ext ku(X509_EXTENSION_create_by_NID(nullptr, 83, 0, v));
    Ext san(X509_EXTENSION_create_by_NID(nullptr, 85, 1, v));
    ASN1_OCTET_STRING_destroy(v);
    // A null pointer to the list is refused, whereas a pointer to a null list, as in the next
    // call, creates the list.
    EXPECT_EQ(X509v3_add_ext(nullptr, bc.get(), 0), nullptr);
    ASSERT_NE(X509v3_add_ext(&raw, bc.get(), -1), nullptr);
    // The list is owned as soon as it exists, so an early return still frees it. Later adds go
    // through raw and extend the same stack.
    Exts list(raw);
    // Positions outside 0..count append.
    ASSERT_NE(X509v3_add_ext(&raw, ku.get(), 7), nullptr);
    // Position 0 inserts in front: bc, ku becomes san, bc, ku, and the last add puts a second bc
    // at the end.
    ASSERT_NE(X509v3_add_ext(&raw, san.get(), 0), nullptr);
    ASSERT_NE(X509v3_add_ext(&raw, bc.get(), -1), nullptr);
    ASSERT_EQ(X509v3_ext_count(list.get()), 4);  // san, bc, ku, bc
    EXPECT_EQ(X509v3_ext_count(nullptr), 0);
    // The search starts after the given position, so passing the last hit back finds the next one:
    // -1 gives 1, 1 gives 3, and 3 gives -1. A lower start such as -5 acts like -1.
    EXPECT_EQ(X509v3_find_ext_by_NID(list.get(), 87, -1), 1);
    EXPECT_EQ(X509v3_find_ext_by_NID(list.get(), 87, 1), 3);
    EXPECT_EQ(X509v3_find_ext_by_NID(list.get(), 87, 3), -1);
    EXPECT_EQ(X509v3_find_ext_by_NID(list.get(), 87, -5), 1);
    // -2 means that the NID itself is unknown, and -1 that it is known but not in the list.
    // Callers that test only for -1 miss the first case.
    EXPECT_EQ(X509v3_find_ext_by_NID(list.get(), 99999, -1), -2);
    EXPECT_EQ(X509v3_find_ext_by_NID(list.get(), 82, -1), -1);
    // san at 0 and bc at 1 are critical and ku at 2 is not, so the first non-critical hit is 2.
    EXPECT_EQ(X509v3_find_ext_by_crit(list.get(), 1, -1), 0);
    EXPECT_EQ(X509v3_find_ext_by_crit(list.get(), 1, 0), 1);
    EXPECT_EQ(X509v3_find_ext_by_crit(list.get(), 0, -1), 2);
    EXPECT_EQ(X509v3_ext_at(list.get(), 4), nullptr);
    EXPECT_EQ(X509v3_ext_at(list.get(), -1), nullptr);
    // Copies went in.
    EXPECT_NE(X509v3_ext_at(list.get(), 1), bc.get());
    // Removal hands the record to the caller, so an Ext takes it. The later entries move down,
    // leaving bc, ku, bc, and position 3 is then out of range.
    Ext removed(X509v3_remove_ext_at(list.get(), 0));
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(removed->object), 85);
    EXPECT_EQ(X509v3_ext_count(list.get()), 3);
    EXPECT_EQ(X509v3_remove_ext_at(list.get(), 3), nullptr);

    // The list's own DER form round-trips.
    unsigned char* der = nullptr;
    const int n = X509_EXTENSIONS_to_der(list.get(), &der);
    ASSERT_GT(n, 0);
    // The decoder advances the pointer it is given, so a copy is passed and der keeps the start of
    // the buffer for freeing.
    const unsigned char* p = der;
    Exts back(X509_EXTENSIONS_from_der(nullptr, &p, n));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(X509v3_ext_count(back.get()), 3);
    VARL_free(der);
}

struct AttrFree {
    void operator()(X509_ATTRIBUTE* a) const { X509_ATTRIBUTE_release(a); }
};
using Attr = std::unique_ptr<X509_ATTRIBUTE, AttrFree>;

// Same pattern as der_hex, for attributes: the encoder allocates, the buffer is freed here, and
// failure gives an empty string.
std::string attr_hex(const X509_ATTRIBUTE* a) {
    unsigned char* p = nullptr;
    const int n = X509_ATTRIBUTE_to_der(a, &p);
    std::string h = n > 0 ? to_hex(p, static_cast<size_t>(n)) : "";
    VARL_free(p);
    return h;
}

TEST(X509Attribute, BuildAndRead) {
    // emailAddress (NID 48) "pw" as a PrintableString.
    Attr a(X509_ATTRIBUTE_create_by_NID(nullptr, 48, V_ASN1_PRINTABLESTRING, "pw", 2));
    ASSERT_NE(a, nullptr);
    // The OID takes 11 bytes and the set of values 6 (31 04 around 13 02 70 77), together 17, or
    // 11 hex.
    EXPECT_EQ(attr_hex(a.get()), "301106092a864886f70d010901310413027077");
    EXPECT_EQ(X509_ATTRIBUTE_value_count(a.get()), 1);
    // The string is borrowed from the attribute and must not be destroyed. The requested type has
    // to equal the stored one: asking for UTF8String below gives null and a wrong-type error.
    auto* s = static_cast<ASN1_STRING*>(X509_ATTRIBUTE_get0_data(a.get(), 0, V_ASN1_PRINTABLESTRING, nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, 2);
    EXPECT_EQ(X509_ATTRIBUTE_get0_data(a.get(), 0, V_ASN1_UTF8STRING, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), X509_R_WRONG_TYPE);
    // The attribute has a single value, so index 1 is past the end and gives null.
    EXPECT_EQ(X509_ATTRIBUTE_get0_data(a.get(), 1, V_ASN1_PRINTABLESTRING, nullptr), nullptr);

    // A multi-byte input takes the type the NID's string table gives.
    Attr m(X509_ATTRIBUTE_create_by_txt(nullptr, "emailAddress", 0x1001,
                                        reinterpret_cast<const unsigned char*>("pw"), 2));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(X509_ATTRIBUTE_value_at(m.get(), 0)->type, V_ASN1_IA5STRING);
    // The name is looked up before any value is made, and an unknown name is reported as an
    // invalid field name.
    EXPECT_EQ(X509_ATTRIBUTE_create_by_txt(nullptr, "noSuchAttribute", V_ASN1_UTF8STRING, nullptr, 0), nullptr);
    EXPECT_EQ(newest_reason(), X509_R_INVALID_FIELD_NAME);

    // Type 0 adds no value; length -1 copies a value of the type.
    Attr empty(X509_ATTRIBUTE_create_by_NID(nullptr, 48, 0, nullptr, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(X509_ATTRIBUTE_value_count(empty.get()), 0);
    ASN1_STRING* str = ASN1_STRING_type_new(V_ASN1_UTF8STRING);
    ASN1_STRING_set(str, "x", 1);
    // The value is copied, so str remains the test's and is destroyed right after. The attribute
    // goes from no values to one.
    ASSERT_EQ(X509_ATTRIBUTE_set1_data(empty.get(), V_ASN1_UTF8STRING, str, -1), 1);
    EXPECT_EQ(X509_ATTRIBUTE_value_count(empty.get()), 1);
    ASN1_STRING_destroy(str);

    // Unlike the call above, this one takes over the string it is given, so nothing here destroys
    // it.
    Attr built(X509_ATTRIBUTE_build(48, V_ASN1_UTF8STRING, ASN1_STRING_type_new(V_ASN1_UTF8STRING)));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(X509_ATTRIBUTE_object(built.get())), 48);
    // A NID without an object gives null. The value is null too, so there is nothing to clean up.
    EXPECT_EQ(X509_ATTRIBUTE_build(99999, V_ASN1_NULL, nullptr), nullptr);
    Attr copy(X509_ATTRIBUTE_clone(a.get()));
    EXPECT_EQ(attr_hex(copy.get()), attr_hex(a.get()));
}

TEST(X509Attribute, Lists) {
    VARNEL_PTR_STACK* list = nullptr;
    // A null attribute list counts as -1, while X509v3_ext_count gives 0 for a null extension
    // list.
    EXPECT_EQ(X509at_count(list), -1);
    ASSERT_NE(X509at_add1_attr_from_NID(&list, 48, V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("a"), 1),
              nullptr);
    ASSERT_NE(X509at_add1_attr_from_txt(&list, "1.2.3.4", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("b"),
                                        1),
              nullptr);
    ASSERT_NE(X509at_add1_attr_from_OBJ(&list, OBJ_nid2obj(48), V_ASN1_UTF8STRING,
                                        reinterpret_cast<const unsigned char*>("c"), 1),
              nullptr);
    EXPECT_EQ(X509at_count(list), 3);
    // As with extensions, the search starts after the given position: -1 finds 0, 0 finds 2, and 2
    // finds nothing.
    EXPECT_EQ(X509at_find_by_NID(list, 48, -1), 0);
    EXPECT_EQ(X509at_find_by_NID(list, 48, 0), 2);
    EXPECT_EQ(X509at_find_by_NID(list, 48, 2), -1);
    // An unknown NID gives -2, but a known NID looked up in a null list is simply not found, -1.
    EXPECT_EQ(X509at_find_by_NID(list, 99999, -1), -2);
    EXPECT_EQ(X509at_find_by_NID(nullptr, 48, -1), -1);
    EXPECT_EQ(X509at_entry_at(list, 3), nullptr);
    // The removed attribute now belongs to the caller, so it is released separately from the list.
    X509_ATTRIBUTE* second = X509at_remove_at(list, 1);
    ASSERT_NE(second, nullptr);
    X509_ATTRIBUTE_release(second);
    EXPECT_EQ(X509at_count(list), 2);
    // Here the pointer to the list is null, not the list itself, so there is nowhere to store a
    // new list and the call fails.
    EXPECT_EQ(X509at_add1_attr(nullptr, X509at_entry_at(list, 0)), nullptr);
    EXPECT_EQ(newest_reason(), ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER));
    VARNEL_sk_release_all(list, [](void* a) { X509_ATTRIBUTE_release(static_cast<X509_ATTRIBUTE*>(a)); });
}

// The data of the attribute with an object: after a position, the only
// such attribute (-2), or the only value of the only such attribute (-3).
TEST(X509Attribute, DataByObject) {
    // Turns a null result into "(none)", so a missing value can be compared and shown like a found
    // one.
    auto text = [](void* v) {
        auto* str = static_cast<ASN1_STRING*>(v);
        return str == nullptr ? std::string("(none)")
                              : std::string(reinterpret_cast<const char*>(ASN1_STRING_data_ptr(str)),
                                            static_cast<size_t>(ASN1_STRING_get_length(str)));
    };
    VARNEL_PTR_STACK* list = nullptr;
    ASSERT_NE(X509at_add1_attr_from_NID(&list, 48, V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("a"), 1),
              nullptr);
    ASSERT_NE(X509at_add1_attr_from_txt(&list, "1.2.3.4", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("b"),
                                        1),
              nullptr);
    ASSERT_NE(X509at_add1_attr_from_NID(&list, 48, V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("c"), 1),
              nullptr);
    ASN1_OBJECT* email = OBJ_nid2obj(48);
    // The 1 restricts the text to dotted numbers, so no name lookup takes place.
    ASN1_OBJECT* other = OBJ_txt2obj("1.2.3.4", 1);
    ASN1_OBJECT* absent = OBJ_txt2obj("1.2.3.5", 1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(text(X509at_data_by_OBJ(list, email, -1, V_ASN1_UTF8STRING)), "a");
    EXPECT_EQ(text(X509at_data_by_OBJ(list, email, 0, V_ASN1_UTF8STRING)), "c");
    EXPECT_EQ(text(X509at_data_by_OBJ(list, email, 2, V_ASN1_UTF8STRING)), "(none)");
    EXPECT_EQ(text(X509at_data_by_OBJ(list, email, -2, V_ASN1_UTF8STRING)), "(none)");  // a second follows
    EXPECT_EQ(text(X509at_data_by_OBJ(list, other, -2, V_ASN1_UTF8STRING)), "b");
    EXPECT_EQ(text(X509at_data_by_OBJ(list, other, -3, V_ASN1_UTF8STRING)), "b");
    EXPECT_EQ(text(X509at_data_by_OBJ(list, absent, -1, V_ASN1_UTF8STRING)), "(none)");
    EXPECT_EQ(text(X509at_data_by_OBJ(nullptr, other, -1, V_ASN1_UTF8STRING)), "(none)");
    // Emptied so that the reason read below comes from this lookup. The attribute is found, but
    // its value is a UTF8String and not the requested octet string, so the result is null with a
    // wrong-type error.
    ERR_empty_queue();
    EXPECT_EQ(text(X509at_data_by_OBJ(list, other, -1, V_ASN1_OCTET_STRING)), "(none)");
    EXPECT_EQ(newest_reason(), X509_R_WRONG_TYPE);
    // A second value: the attribute is still the only one, but -3 asks for one value.
    ASSERT_EQ(X509_ATTRIBUTE_set1_data(X509at_entry_at(list, 1), V_ASN1_UTF8STRING, "d", 1), 1);
    EXPECT_EQ(text(X509at_data_by_OBJ(list, other, -2, V_ASN1_UTF8STRING)), "b");
    EXPECT_EQ(text(X509at_data_by_OBJ(list, other, -3, V_ASN1_UTF8STRING)), "(none)");
    ASN1_OBJECT_destroy(email);
    ASN1_OBJECT_destroy(other);
    ASN1_OBJECT_destroy(absent);
    VARNEL_sk_release_all(list, [](void* a) { X509_ATTRIBUTE_release(static_cast<X509_ATTRIBUTE*>(a)); });
}

}  // namespace
