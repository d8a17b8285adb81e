// Safe bags one by one: certificate, CRL, secret and key bags made from
// their objects, what a bag holds (only from the member its kind uses), and
// the attributes bags and PKCS#8 keys carry.
#include "crypto/pkcs12/pkcs12_local.h"
#include "internal/x509_attribute.h"
#include "varnel/asn1t.h"

namespace {

using tamzel::pkcs12::nid_of;

// Builds PKCS#12 safe bags and reads them back. The NID of a bag's type gives its kind, which
// decides the valid member of its value; certificate, CRL and secret bags hold an inner bag with a
// type and value of its own. Readers of the value therefore check the type first and answer null,
// or -1 for the inner NID, on a mismatch. Constructors for those three kinds make the inner value
// first and wrap it last, freeing what they made when a step fails. Attributes sit in a list on
// the bag and are looked up by NID.
bool holds_bags(const PKCS12_SAFEBAG* bag) {
    const int nid = bag != nullptr ? nid_of(bag->type) : 0;
    return (nid == PKCS12_NID_CERT_BAG || nid == PKCS12_NID_CRL_BAG || nid == PKCS12_NID_SECRET_BAG) &&
           bag->value.bag != nullptr;
}

bool is_kind(const PKCS12_SAFEBAG* bag, int nid) { return bag != nullptr && nid_of(bag->type) == nid; }

// The inner value of a certificate, CRL or secret bag lives in the member
// its inner type chooses: an OCTET STRING for certificates and CRLs, an
// IA5String for SDSI certificates, ANY for everything else.
bool inner_is_octets(int nid) { return nid == PKCS12_NID_X509_CERT || nid == PKCS12_NID_X509_CRL; }
// SDSI certificates are left out because their string sits in a member that must not be read as an
// ANY.
bool inner_is_any(int nid) { return !inner_is_octets(nid) && nid != PKCS12_NID_SDSI_CERT; }

// A safe bag of the kind around an inner bag (taken over); NULL after
// recording why.
PKCS12_SAFEBAG* wrap_bags(PKCS12_BAGS* inner, int bag_nid) {
    PKCS12_SAFEBAG* bag = PKCS12_SAFEBAG_create();
    if (bag == nullptr) {
        // Freed here, so callers can return the result of this function as it is.
        PKCS12_BAGS_destroy(inner);
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    bag->type = OBJ_nid2obj(bag_nid);
    bag->value.bag = inner;
    return bag;
}

// An empty safe bag of the kind.
PKCS12_SAFEBAG* new_bag_of(int bag_nid) {
    PKCS12_SAFEBAG* bag = PKCS12_SAFEBAG_create();
    if (bag == nullptr) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // The value is still unset; the caller fills the member that belongs to this kind.
    bag->type = OBJ_nid2obj(bag_nid);
    return bag;
}

// The address of the list is passed, so the helper can set the pointer itself. Depending on the
// caller, type is an ASN.1 type or a constant for the encoding of text. A null bag gives 0.
int add_attr(PKCS12_SAFEBAG* bag, int nid, int type, const void* bytes, int len) {
    return bag != nullptr &&
                   X509at_add1_attr_from_NID(&bag->attrib, nid, type, static_cast<const unsigned char*>(bytes), len) !=
                       nullptr
               ? 1
               : 0;
}

// Puts the octets into the inner bag, as an OCTET STRING or wrapped in an
// ANY by the kind of value; on failure both go and the failure is
// reported for func.
bool put_octets(PKCS12_BAGS* inner, ASN1_OCTET_STRING* oct, int nid, const char* func) {
    if (inner_is_octets(nid)) {
        inner->value.octet = oct;
        return true;
    }
    // An SDSI type would land here too, which is why both callers refuse it beforehand.
    if ((inner->value.other = ASN1_TYPE_create()) != nullptr) {
        ASN1_TYPE_assign(inner->value.other, V_ASN1_OCTET_STRING, oct);
        return true;
    }
    // The octets are not yet part of the inner bag, so each has to be destroyed separately.
    ASN1_STRING_destroy(oct);
    PKCS12_BAGS_destroy(inner);
    VARL_RAISE_AS(func, ERR_LIB_PKCS12, ERR_R_MALLOC_FAILURE);
    return false;
}

}  // namespace

extern "C" {

// nid2 picks the outer kind and nid1 the inner type. The object is encoded as the item definition
// says, and the encoding becomes the inner value.
PKCS12_SAFEBAG* PKCS12_item_pack_safebag(void* obj, const ASN1_ITEM_DEF* it, int nid1, int nid2) {
    // Only these three kinds hold an inner bag.
    if (nid2 != PKCS12_NID_CERT_BAG && nid2 != PKCS12_NID_CRL_BAG && nid2 != PKCS12_NID_SECRET_BAG) {
        PKCS12_FAIL(PKCS12_R_INVALID_TYPE);
        return nullptr;
    }
    // An SDSI certificate needs an IA5String, while the packing below yields octets.
    if (nid1 == PKCS12_NID_SDSI_CERT) {
        PKCS12_FAIL(PKCS12_R_INVALID_TYPE);
        return nullptr;
    }
    PKCS12_BAGS* inner = PKCS12_BAGS_create();
    ASN1_OCTET_STRING* oct = nullptr;
    // Packing is tried only once the inner bag exists, so oct is null on either failure and has
    // nothing to free.
    if (inner == nullptr || (oct = ASN1_item_pack(obj, it, nullptr)) == nullptr) {
        PKCS12_BAGS_destroy(inner);
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    inner->type = OBJ_nid2obj(nid1);
    if (!put_octets(inner, oct, nid1, __func__))
        return nullptr;
    return wrap_bags(inner, nid2);
}

// With this pair of NIDs the encoding is stored directly as an OCTET STRING, without an ANY around
// it.
PKCS12_SAFEBAG* PKCS12_SAFEBAG_make_cert(X509* x509) {
    return PKCS12_item_pack_safebag(x509, X509_item(), PKCS12_NID_X509_CERT, PKCS12_NID_CERT_BAG);
}

PKCS12_SAFEBAG* PKCS12_SAFEBAG_make_crl(X509_CRL* crl) {
    return PKCS12_item_pack_safebag(crl, X509_CRL_item(), PKCS12_NID_X509_CRL, PKCS12_NID_CRL_BAG);
}

// type is the inner type, and vtype the ASN.1 type of the value, for which only OCTET STRING is
// accepted. Unless type is the certificate or CRL type, the octets end up in an ANY that
// PKCS12_SAFEBAG_view_bag_value can return.
PKCS12_SAFEBAG* PKCS12_SAFEBAG_create_secret(int type, int vtype, const unsigned char* value, int len) {
    if (vtype != V_ASN1_OCTET_STRING || type == PKCS12_NID_SDSI_CERT) {
        PKCS12_FAIL(PKCS12_R_INVALID_TYPE);
        return nullptr;
    }
    PKCS12_BAGS* inner = PKCS12_BAGS_create();
    ASN1_OCTET_STRING* oct = inner != nullptr ? ASN1_OCTET_STRING_create() : nullptr;
    if (oct == nullptr) {
        PKCS12_BAGS_destroy(inner);
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    inner->type = OBJ_nid2obj(type);
    if (!ASN1_OCTET_STRING_assign(oct, value, len)) {
        ASN1_STRING_destroy(oct);
        PKCS12_BAGS_destroy(inner);
        PKCS12_FAIL(PKCS12_R_ENCODE_ERROR);
        return nullptr;
    }
    if (!put_octets(inner, oct, type, __func__))
        return nullptr;
    return wrap_bags(inner, PKCS12_NID_SECRET_BAG);
}

// On success the bag holds p8 itself, not a copy; on a null return p8 still belongs to the caller.
PKCS12_SAFEBAG* PKCS12_SAFEBAG_create0_p8inf(PKCS8_PRIV_KEY_INFO* p8) {
    PKCS12_SAFEBAG* bag = new_bag_of(PKCS12_NID_KEY_BAG);
    if (bag != nullptr)
        bag->value.keybag = p8;
    return bag;
}

// Ownership passes as for the plain key: only when a bag could be made.
PKCS12_SAFEBAG* PKCS12_SAFEBAG_create0_pkcs8(X509_SIG* p8) {
    PKCS12_SAFEBAG* bag = new_bag_of(PKCS12_NID_SHROUDED_KEY_BAG);
    if (bag != nullptr)
        bag->value.shkeybag = p8;
    return bag;
}

int PKCS12_SAFEBAG_type_nid(const PKCS12_SAFEBAG* bag) { return bag != nullptr ? nid_of(bag->type) : 0; }

const ASN1_OBJECT* PKCS12_SAFEBAG_view_type(const PKCS12_SAFEBAG* bag) {
    return bag != nullptr ? bag->type : nullptr;
}

// The -1 means there is no inner bag to ask, whereas PKCS12_SAFEBAG_type_nid answers 0 for a null
// bag.
int PKCS12_SAFEBAG_bag_nid(const PKCS12_SAFEBAG* bag) {
    return holds_bags(bag) ? nid_of(bag->value.bag->type) : -1;
}

const ASN1_OBJECT* PKCS12_SAFEBAG_view_bag_type(const PKCS12_SAFEBAG* bag) {
    return holds_bags(bag) ? bag->value.bag->type : nullptr;
}

// Null for inner types stored as plain octets or as an SDSI string, since their value is not an
// ANY.
const ASN1_TYPE* PKCS12_SAFEBAG_view_bag_value(const PKCS12_SAFEBAG* bag) {
    if (!holds_bags(bag) || !inner_is_any(nid_of(bag->value.bag->type)))
        return nullptr;
    return bag->value.bag->value.other;
}

const PKCS8_PRIV_KEY_INFO* PKCS12_SAFEBAG_view_key_info(const PKCS12_SAFEBAG* bag) {
    return is_kind(bag, PKCS12_NID_KEY_BAG) ? bag->value.keybag : nullptr;
}

const X509_SIG* PKCS12_SAFEBAG_view_shrouded_key(const PKCS12_SAFEBAG* bag) {
    return is_kind(bag, PKCS12_NID_SHROUDED_KEY_BAG) ? bag->value.shkeybag : nullptr;
}

// The list is still part of the bag, so it must not be used after the bag is freed.
const VARNEL_PTR_STACK* PKCS12_SAFEBAG_view_safes(const PKCS12_SAFEBAG* bag) {
    return is_kind(bag, PKCS12_NID_SAFE_CONTENTS_BAG) ? bag->value.safes : nullptr;
}

const VARNEL_PTR_STACK* PKCS12_SAFEBAG_view_attrs(const PKCS12_SAFEBAG* bag) {
    return bag != nullptr ? bag->attrib : nullptr;
}

X509* PKCS12_SAFEBAG_extract_cert(const PKCS12_SAFEBAG* bag) {
    // The order matters: the inner NID is -1 when the inner bag is missing, so value.bag is
    // followed only after that test. A certificate type inside a CRL or secret bag is refused.
    if (!is_kind(bag, PKCS12_NID_CERT_BAG) || PKCS12_SAFEBAG_bag_nid(bag) != PKCS12_NID_X509_CERT ||
        bag->value.bag->value.x509cert == nullptr)
        return nullptr;
    // Decodes into a new object that the caller has to free.
    return static_cast<X509*>(ASN1_item_unpack(bag->value.bag->value.x509cert, X509_item()));
}

X509_CRL* PKCS12_SAFEBAG_extract_crl(const PKCS12_SAFEBAG* bag) {
    // Both levels have to say CRL before the inner value is read.
    if (!is_kind(bag, PKCS12_NID_CRL_BAG) || PKCS12_SAFEBAG_bag_nid(bag) != PKCS12_NID_X509_CRL ||
        bag->value.bag->value.x509crl == nullptr)
        return nullptr;
    return static_cast<X509_CRL*>(ASN1_item_unpack(bag->value.bag->value.x509crl, X509_CRL_item()));
}

int PKCS12_SAFEBAG_add_local_key_id(PKCS12_SAFEBAG* bag, const unsigned char* name, int namelen) {
    return add_attr(bag, PKCS12_NID_LOCAL_KEY_ID, V_ASN1_OCTET_STRING, name, namelen);
}

// The constant describes the input, here one byte for each character; the next two functions take
// UTF-8 and BMP text for the same attribute.
int PKCS12_SAFEBAG_add_friendly_name_ascii(PKCS12_SAFEBAG* bag, const char* name, int namelen) {
    return add_attr(bag, PKCS12_NID_FRIENDLY_NAME, ASN1_CHARS_BYTE, name, namelen);
}

int PKCS12_SAFEBAG_add_friendly_name_utf8(PKCS12_SAFEBAG* bag, const char* name, int namelen) {
    return add_attr(bag, PKCS12_NID_FRIENDLY_NAME, ASN1_CHARS_UTF8, name, namelen);
}

int PKCS12_SAFEBAG_add_friendly_name_bmp(PKCS12_SAFEBAG* bag, const unsigned char* name, int namelen) {
    return add_attr(bag, PKCS12_NID_FRIENDLY_NAME, ASN1_CHARS_BMP, name, namelen);
}

int PKCS12_SAFEBAG_add_csp_name_ascii(PKCS12_SAFEBAG* bag, const char* name, int namelen) {
    return add_attr(bag, PKCS12_NID_CSP_NAME, ASN1_CHARS_BYTE, name, namelen);
}

int PKCS12_SAFEBAG_add_attr_nid(PKCS12_SAFEBAG* bag, int nid, int type, const unsigned char* bytes, int len) {
    return add_attr(bag, nid, type, bytes, len);
}

// The attribute is named by text instead of a NID, so this call bypasses add_attr and needs its
// own null test.
int PKCS12_SAFEBAG_add_attr_text(PKCS12_SAFEBAG* bag, const char* attrname, int type, const unsigned char* bytes,
                                 int len) {
    return bag != nullptr && X509at_add1_attr_from_txt(&bag->attrib, attrname, type, bytes, len) != nullptr ? 1 : 0;
}

// The bit string is one byte long and holds usage as given.
int PKCS8_add_key_usage_attr(PKCS8_PRIV_KEY_INFO* p8, unsigned char usage) {
    return PKCS8_PRIV_KEY_INFO_add_attr_nid(p8, tamzel::pkcs12::kNidKeyUsage, V_ASN1_BIT_STRING, &usage, 1);
}

ASN1_TYPE* PKCS12_attr_list_find_value(const VARNEL_PTR_STACK* attrs, int nid) {
    // Starting at -1 searches from the first entry. Only the first match counts, and of that only
    // its first value; a negative index means the attribute is absent.
    const int i = X509at_find_by_NID(attrs, nid, -1);
    return i >= 0 ? X509_ATTRIBUTE_value_at(X509at_entry_at(attrs, i), 0) : nullptr;
}

const ASN1_TYPE* PKCS12_SAFEBAG_find_attr(const PKCS12_SAFEBAG* bag, int nid) {
    return bag != nullptr ? PKCS12_attr_list_find_value(bag->attrib, nid) : nullptr;
}

const ASN1_TYPE* PKCS12_bag_find_attr(const PKCS12_SAFEBAG* bag, int nid) { return PKCS12_SAFEBAG_find_attr(bag, nid); }

const ASN1_TYPE* PKCS8_find_attr(const PKCS8_PRIV_KEY_INFO* p8, int nid) {
    return p8 != nullptr ? PKCS12_attr_list_find_value(PKCS8_PRIV_KEY_INFO_attributes(p8), nid) : nullptr;
}

char* PKCS12_SAFEBAG_friendly_name_utf8(const PKCS12_SAFEBAG* bag) {
    const ASN1_TYPE* v = PKCS12_SAFEBAG_find_attr(bag, PKCS12_NID_FRIENDLY_NAME);
    // A friendly name stored as another string type gives null, just like a missing one.
    if (v == nullptr || v->type != V_ASN1_BMPSTRING || v->value.asn1_string == nullptr)
        return nullptr;
    // The length counts bytes, two for each BMP character: AB is stored as 00 41 00 42, length 4.
    return VARNEL_uni2utf8(v->value.asn1_string->data, v->value.asn1_string->length);
}

}  // extern "C"
