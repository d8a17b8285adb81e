// The extension record {extnID, critical DEFAULT FALSE, extnValue} (RFC 5280
// 4.1) and extension lists, as certificates carry them.
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_impl.h"

namespace {

namespace a = tamzel::asn1;

// Exists only so the field macro has a member to describe; the stack pointer is its sole member
// and so sits at offset zero.
struct ExtensionList {
    VARNEL_PTR_STACK* extensions;
};

// Fields are listed in their DER order, so reordering them changes the encoding. The value is
// embedded in the record rather than pointed to, while critical may be absent from the input.
constexpr auto kExtFields = a::fields<X509_EXTENSION>({
    TAMZEL_ASN1_FIELD(X509_EXTENSION, object, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(X509_EXTENSION, critical, ASN1_FIELD_OPTIONAL, 0, ASN1_FBOOLEAN_item),
    TAMZEL_ASN1_FIELD(X509_EXTENSION, value, ASN1_FIELD_EMBEDDED, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kExt = a::sequence<X509_EXTENSION>("X509_EXTENSION", kExtFields);

constexpr auto kExtsFields = a::fields<ExtensionList>(
    {TAMZEL_ASN1_FIELD(ExtensionList, extensions, ASN1_FIELD_SEQUENCE_OF, 0, X509_EXTENSION_item)});
// A wrapper adds no SEQUENCE of its own around the list.
constexpr ASN1_ITEM_DEF kExts = a::wrapper("X509_EXTENSIONS", kExtsFields);

}  // namespace

X509_ASN1_ITEM(X509_EXTENSION, X509_EXTENSION, kExt)

extern "C" const ASN1_ITEM_DEF* X509_EXTENSIONS_item(void) { return &kExts; }
