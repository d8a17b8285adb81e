// The universal items and their entry points.
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "varnel/stack.h"

namespace {

namespace a = tamzel::asn1;

// Each item pairs a tag with a name. The tag picks the case in the printer's primitive_print, and
// the name is the type name shown in printed output, so renaming an item changes that text.
constexpr ASN1_ITEM_DEF kOctetString = a::primitive("ASN1_OCTET_STRING", V_ASN1_OCTET_STRING);
// INTEGER and ENUMERATED share one printing routine but keep separate items, so each is created
// and coded under its own tag.
constexpr ASN1_ITEM_DEF kInteger = a::primitive("ASN1_INTEGER", V_ASN1_INTEGER);
constexpr ASN1_ITEM_DEF kEnumerated = a::primitive("ASN1_ENUMERATED", V_ASN1_ENUMERATED);
constexpr ASN1_ITEM_DEF kBitString = a::primitive("ASN1_BIT_STRING", V_ASN1_BIT_STRING);
constexpr ASN1_ITEM_DEF kUtf8String = a::primitive("ASN1_UTF8STRING", V_ASN1_UTF8STRING);
constexpr ASN1_ITEM_DEF kPrintableString = a::primitive("ASN1_PRINTABLESTRING", V_ASN1_PRINTABLESTRING);
constexpr ASN1_ITEM_DEF kT61String = a::primitive("ASN1_T61STRING", V_ASN1_T61STRING);
constexpr ASN1_ITEM_DEF kIa5String = a::primitive("ASN1_IA5STRING", V_ASN1_IA5STRING);
constexpr ASN1_ITEM_DEF kGeneralString = a::primitive("ASN1_GENERALSTRING", V_ASN1_GENERALSTRING);
constexpr ASN1_ITEM_DEF kUtcTime = a::primitive("ASN1_UTCTIME", V_ASN1_UTCTIME);
constexpr ASN1_ITEM_DEF kGeneralizedTime = a::primitive("ASN1_GENERALIZEDTIME", V_ASN1_GENERALIZEDTIME);
constexpr ASN1_ITEM_DEF kVisibleString = a::primitive("ASN1_VISIBLESTRING", V_ASN1_VISIBLESTRING);
constexpr ASN1_ITEM_DEF kUniversalString = a::primitive("ASN1_UNIVERSALSTRING", V_ASN1_UNIVERSALSTRING);
constexpr ASN1_ITEM_DEF kBmpString = a::primitive("ASN1_BMPSTRING", V_ASN1_BMPSTRING);
constexpr ASN1_ITEM_DEF kNull = a::primitive("ASN1_NULL", V_ASN1_NULL);
constexpr ASN1_ITEM_DEF kObject = a::primitive("ASN1_OBJECT", V_ASN1_OBJECT);
// The tag here is only a marker: the real type is stored in the ASN1_TYPE value, and the printer
// switches to that type before it reads the content.
constexpr ASN1_ITEM_DEF kAny = a::primitive("ASN1_ANY", V_ASN1_ANY);
constexpr ASN1_ITEM_DEF kSequence = a::primitive("ASN1_SEQUENCE", V_ASN1_SEQUENCE);
// The multistrings take a number in place of a single tag, because the value may be one of several
// string types. Code that needs the type must read it from the stored string, as primitive_print
// does.
constexpr ASN1_ITEM_DEF kPrintable = a::multistring("ASN1_PRINTABLE", 0x13d17);
constexpr ASN1_ITEM_DEF kDisplayText = a::multistring("DISPLAYTEXT", 0x2850);
constexpr ASN1_ITEM_DEF kDirectoryString = a::multistring("DIRECTORYSTRING", 0x2906);
// The three booleans share one tag and differ in name and in the default given last. The item
// therefore matters as well as the tag: an unset value of -1 is printed according to the item it
// is printed with.
constexpr ASN1_ITEM_DEF kBoolean = a::primitive("ASN1_BOOLEAN", V_ASN1_BOOLEAN, ASN1_BOOLEAN_NO_DEFAULT);
constexpr ASN1_ITEM_DEF kTBoolean = a::primitive("ASN1_TBOOLEAN", V_ASN1_BOOLEAN, ASN1_BOOLEAN_DEFAULT_TRUE);
constexpr ASN1_ITEM_DEF kFBoolean = a::primitive("ASN1_FBOOLEAN", V_ASN1_BOOLEAN, ASN1_BOOLEAN_DEFAULT_FALSE);
// Same tag as kOctetString, with a streamable marker as the extra argument. Keep the two apart,
// since only this one carries the marker.
constexpr ASN1_ITEM_DEF kOctetStringNdef =
    a::primitive("ASN1_OCTET_STRING_NDEF", V_ASN1_OCTET_STRING, ASN1_OCTET_STRING_STREAMABLE);

// The offset is 0 because the list is the whole value and not a member of a record. Elements are
// ANY values, so one list can mix types, and the flag alone separates SEQUENCE OF from SET OF.
constexpr ASN1_FIELD_DEF kSequenceAnyField[] = {{ASN1_FIELD_SEQUENCE_OF, 0, 0, "ASN1_SEQUENCE_ANY", {&ASN1_ANY_item}}};
constexpr ASN1_FIELD_DEF kSetAnyField[] = {{ASN1_FIELD_SET_OF, 0, 0, "ASN1_SET_ANY", {&ASN1_ANY_item}}};
// The kind is primitive although a field is present, and field_count stays 0. The printer
// therefore tests the fields pointer and not the count; a null pointer here would make it treat
// the list as a simple value with tag -1.
constexpr ASN1_ITEM_DEF kSequenceAny = {ASN1_KIND_PRIMITIVE, -1, kSequenceAnyField, 0, nullptr, 0, "ASN1_SEQUENCE_ANY"};
constexpr ASN1_ITEM_DEF kSetAny = {ASN1_KIND_PRIMITIVE, -1, kSetAnyField, 0, nullptr, 0, "ASN1_SET_ANY"};

}  // namespace

using tamzel::asn1::decode_as;
using tamzel::asn1::encode_as;

// The string items are created and destroyed as plain strings of their tag.
#define TAMZEL_ASN1_STRING_ITEM(name, type, item)                                                          \
    extern "C" const ASN1_ITEM_DEF* name##_item(void) { return &item; }                                   \
    extern "C" type* name##_create(void) { return ASN1_STRING_type_new(item.tag); }                       \
    extern "C" void name##_destroy(type* a) { ASN1_STRING_destroy(a); }                                    \
    extern "C" type* name##_from_der(type** a, const unsigned char** in, long len) {                      \
        return decode_as(a, in, len, &item);                                                              \
    }                                                                                                     \
    extern "C" int name##_to_der(const type* a, unsigned char** out) { return encode_as(a, out, &item); }

// Each of these lines defines five C functions: item, create, destroy, from_der and to_der. The
// create function passes the item's own tag, so a new ASN1_INTEGER is typed V_ASN1_INTEGER from
// the start. NULL is no string and the multistrings have no single tag to pass, so the last four
// use TAMZEL_ASN1_ITEM instead.
TAMZEL_ASN1_STRING_ITEM(ASN1_OCTET_STRING, ASN1_OCTET_STRING, kOctetString)
TAMZEL_ASN1_STRING_ITEM(ASN1_INTEGER, ASN1_INTEGER, kInteger)
TAMZEL_ASN1_STRING_ITEM(ASN1_ENUMERATED, ASN1_ENUMERATED, kEnumerated)
TAMZEL_ASN1_STRING_ITEM(ASN1_BIT_STRING, ASN1_BIT_STRING, kBitString)
TAMZEL_ASN1_STRING_ITEM(ASN1_UTF8STRING, ASN1_UTF8STRING, kUtf8String)
TAMZEL_ASN1_STRING_ITEM(ASN1_PRINTABLESTRING, ASN1_PRINTABLESTRING, kPrintableString)
TAMZEL_ASN1_STRING_ITEM(ASN1_T61STRING, ASN1_T61STRING, kT61String)
TAMZEL_ASN1_STRING_ITEM(ASN1_IA5STRING, ASN1_IA5STRING, kIa5String)
TAMZEL_ASN1_STRING_ITEM(ASN1_GENERALSTRING, ASN1_GENERALSTRING, kGeneralString)
TAMZEL_ASN1_STRING_ITEM(ASN1_UTCTIME, ASN1_UTCTIME, kUtcTime)
TAMZEL_ASN1_STRING_ITEM(ASN1_GENERALIZEDTIME, ASN1_GENERALIZEDTIME, kGeneralizedTime)
TAMZEL_ASN1_STRING_ITEM(ASN1_VISIBLESTRING, ASN1_VISIBLESTRING, kVisibleString)
TAMZEL_ASN1_STRING_ITEM(ASN1_UNIVERSALSTRING, ASN1_UNIVERSALSTRING, kUniversalString)
TAMZEL_ASN1_STRING_ITEM(ASN1_BMPSTRING, ASN1_BMPSTRING, kBmpString)
TAMZEL_ASN1_ITEM(ASN1_NULL, ASN1_NULL, kNull)
TAMZEL_ASN1_ITEM(ASN1_PRINTABLE, ASN1_STRING, kPrintable)
TAMZEL_ASN1_ITEM(DISPLAYTEXT, ASN1_STRING, kDisplayText)
TAMZEL_ASN1_ITEM(DIRECTORYSTRING, ASN1_STRING, kDirectoryString)

extern "C" {

// The items have internal linkage, so other sources reach them through getters like this one. The
// result points to static constant data: it stays valid for the whole run and must not be freed.
const ASN1_ITEM_DEF* ASN1_ANY_item(void) { return &kAny; }
// An ASN1_TYPE is a record and not a plain string, so it is built by the generic item code.
// ASN1_TYPE_destroy has to name the same item so that the value is released by the description it
// was created from.
ASN1_TYPE* ASN1_TYPE_create(void) { return reinterpret_cast<ASN1_TYPE*>(ASN1_item_create(&kAny)); }
void ASN1_TYPE_destroy(ASN1_TYPE* a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(a), &kAny); }
ASN1_TYPE* ASN1_TYPE_from_der(ASN1_TYPE** a, const unsigned char** in, long len) {
    return decode_as(a, in, len, &kAny);
}
int ASN1_TYPE_to_der(const ASN1_TYPE* a, unsigned char** out) { return encode_as(a, out, &kAny); }

const ASN1_ITEM_DEF* ASN1_SEQUENCE_ANY_item(void) { return &kSequenceAny; }
const ASN1_ITEM_DEF* ASN1_SET_ANY_item(void) { return &kSetAny; }
// The decoded value is a bare pointer stack whose elements are described by the ANY item. The
// optional target, input position and length go to decode_as unchanged, and only the item tells
// this call from the SET form.
VARNEL_PTR_STACK* ASN1_SEQUENCE_ANY_from_der(VARNEL_PTR_STACK** a, const unsigned char** in, long len) {
    return decode_as(a, in, len, &kSequenceAny);
}
int ASN1_SEQUENCE_ANY_to_der(const VARNEL_PTR_STACK* a, unsigned char** out) { return encode_as(a, out, &kSequenceAny); }
VARNEL_PTR_STACK* ASN1_SET_ANY_from_der(VARNEL_PTR_STACK** a, const unsigned char** in, long len) {
    return decode_as(a, in, len, &kSetAny);
}
// Must be paired with the SET item: the stack has the same C type in both forms and does not
// itself record which one it came from.
int ASN1_SET_ANY_to_der(const VARNEL_PTR_STACK* a, unsigned char** out) { return encode_as(a, out, &kSetAny); }

// From here on only the descriptor is exported, for use inside other declarations or with the
// generic item functions.
const ASN1_ITEM_DEF* ASN1_OBJECT_item(void) { return &kObject; }
const ASN1_ITEM_DEF* ASN1_SEQUENCE_item(void) { return &kSequence; }
const ASN1_ITEM_DEF* ASN1_BOOLEAN_item(void) { return &kBoolean; }
const ASN1_ITEM_DEF* ASN1_TBOOLEAN_item(void) { return &kTBoolean; }
const ASN1_ITEM_DEF* ASN1_FBOOLEAN_item(void) { return &kFBoolean; }
const ASN1_ITEM_DEF* ASN1_OCTET_STRING_NDEF_item(void) { return &kOctetStringNdef; }

}  // extern "C"
