// The item list, values packed into strings, and ANY values carrying an
// octet string alone or with an integer.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/x509_attribute.h"
#include "varnel/ec_asn1.h"
#include "varnel/ocsp.h"
#include "varnel/pkcs12.h"
#include "varnel/pkcs5.h"
#include "varnel/rsa_asn1.h"
#include "varnel/x509.h"
#include "varnel/x509v3.h"

namespace {

// Gives access to a fixed list of ASN.1 item descriptions, packs values into strings and back, and
// stores an octet string, alone or beside an integer, in an ANY value. Each list row pairs a name
// with an accessor that is called when the item is wanted, and a row may lack one. The integer
// pairs go through two small records whose item descriptions fix the field order; shared templates
// fill or read such a record and leave the DER work to the sequence encoder and decoder. The
// getters report the full string length even when they copy less.
struct ItemRow {
    const char* name;
    ASN1_ITEM_ACCESSOR item;  // NULL while the type's subsystem is not built
};

// The list's order is part of the interface: indexes stay stable.
constexpr ItemRow kItems[] = {
    {"ACCESS_DESCRIPTION", &ACCESS_DESCRIPTION_item},
    {"ASIdOrRange", &ASIdOrRange_item},
    {"ASIdentifierChoice", &ASIdentifierChoice_item},
    {"ASIdentifiers", &ASIdentifiers_item},
    {"ASN1_ANY", &ASN1_ANY_item},
    {"ASN1_BIT_STRING", &ASN1_BIT_STRING_item},
    {"ASN1_BMPSTRING", &ASN1_BMPSTRING_item},
    {"ASN1_BOOLEAN", &ASN1_BOOLEAN_item},
    {"ASN1_ENUMERATED", &ASN1_ENUMERATED_item},
    {"ASN1_FBOOLEAN", &ASN1_FBOOLEAN_item},
    {"ASN1_GENERALIZEDTIME", &ASN1_GENERALIZEDTIME_item},
    {"ASN1_GENERALSTRING", &ASN1_GENERALSTRING_item},
    {"ASN1_IA5STRING", &ASN1_IA5STRING_item},
    {"ASN1_INTEGER", &ASN1_INTEGER_item},
    {"ASN1_NULL", &ASN1_NULL_item},
    {"ASN1_OBJECT", &ASN1_OBJECT_item},
    {"ASN1_OCTET_STRING_NDEF", &ASN1_OCTET_STRING_NDEF_item},
    {"ASN1_OCTET_STRING", &ASN1_OCTET_STRING_item},
    {"ASN1_PRINTABLESTRING", &ASN1_PRINTABLESTRING_item},
    {"ASN1_PRINTABLE", &ASN1_PRINTABLE_item},
    {"ASN1_SEQUENCE_ANY", &ASN1_SEQUENCE_ANY_item},
    {"ASN1_SEQUENCE", &ASN1_SEQUENCE_item},
    {"ASN1_SET_ANY", &ASN1_SET_ANY_item},
    {"ASN1_T61STRING", &ASN1_T61STRING_item},
    {"ASN1_TBOOLEAN", &ASN1_TBOOLEAN_item},
    {"ASN1_TIME", &ASN1_TIME_item},
    {"ASN1_UNIVERSALSTRING", &ASN1_UNIVERSALSTRING_item},
    {"ASN1_UTCTIME", &ASN1_UTCTIME_item},
    {"ASN1_UTF8STRING", &ASN1_UTF8STRING_item},
    {"ASN1_VISIBLESTRING", &ASN1_VISIBLESTRING_item},
    {"ASRange", &ASRange_item},
    {"AUTHORITY_INFO_ACCESS", &AUTHORITY_INFO_ACCESS_item},
    {"AUTHORITY_KEYID", &AUTHORITY_KEYID_item},
    {"BASIC_CONSTRAINTS", &BASIC_CONSTRAINTS_item},
    {"BIGNUM", &BIGNUM_item},
    {"CBIGNUM", &CBIGNUM_item},
    {"CERTIFICATEPOLICIES", &CERTIFICATEPOLICIES_item},
    {"CMS_ContentInfo", nullptr},
    {"CMS_ReceiptRequest", nullptr},
    {"CRL_DIST_POINTS", &CRL_DIST_POINTS_item},
    {"DHparams", nullptr},
    {"DIRECTORYSTRING", &DIRECTORYSTRING_item},
    {"DISPLAYTEXT", &DISPLAYTEXT_item},
    {"DIST_POINT_NAME", &DIST_POINT_NAME_item},
    {"DIST_POINT", &DIST_POINT_item},
    {"ECPARAMETERS", &ECPARAMETERS_item},
    {"ECPKPARAMETERS", &ECPKPARAMETERS_item},
    {"EDIPARTYNAME", &EDIPARTYNAME_item},
    {"EXTENDED_KEY_USAGE", &EXTENDED_KEY_USAGE_item},
    {"GENERAL_NAMES", &GENERAL_NAMES_item},
    {"GENERAL_NAME", &GENERAL_NAME_item},
    {"GENERAL_SUBTREE", &GENERAL_SUBTREE_item},
    {"IPAddressChoice", &IPAddressChoice_item},
    {"IPAddressFamily", &IPAddressFamily_item},
    {"IPAddressOrRange", &IPAddressOrRange_item},
    {"IPAddressRange", &IPAddressRange_item},
    {"ISSUING_DIST_POINT", &ISSUING_DIST_POINT_item},
    {"LONG", &LONG_item},
    {"NAME_CONSTRAINTS", &NAME_CONSTRAINTS_item},
    {"NETSCAPE_CERT_SEQUENCE", &NETSCAPE_CERT_SEQUENCE_item},
    {"NETSCAPE_SPKAC", &NETSCAPE_SPKAC_item},
    {"NETSCAPE_SPKI", &NETSCAPE_SPKI_item},
    {"NOTICEREF", &NOTICEREF_item},
    {"OCSP_BASICRESP", &OCSP_BASICRESP_item},
    {"OCSP_CERTID", &OCSP_CERTID_item},
    {"OCSP_CERTSTATUS", &OCSP_CERTSTATUS_item},
    {"OCSP_CRLID", &OCSP_CRLID_item},
    {"OCSP_ONEREQ", &OCSP_ONEREQ_item},
    {"OCSP_REQINFO", &OCSP_REQINFO_item},
    {"OCSP_REQUEST", &OCSP_REQUEST_item},
    {"OCSP_RESPBYTES", &OCSP_RESPBYTES_item},
    {"OCSP_RESPDATA", &OCSP_RESPDATA_item},
    {"OCSP_RESPID", &OCSP_RESPID_item},
    {"OCSP_RESPONSE", &OCSP_RESPONSE_item},
    {"OCSP_REVOKEDINFO", &OCSP_REVOKEDINFO_item},
    {"OCSP_SERVICELOC", &OCSP_SERVICELOC_item},
    {"OCSP_SIGNATURE", &OCSP_SIGNATURE_item},
    {"OCSP_SINGLERESP", &OCSP_SINGLERESP_item},
    {"OTHERNAME", &OTHERNAME_item},
    {"PBE2PARAM", &PBE2PARAM_item},
    {"PBEPARAM", &PBEPARAM_item},
    {"PBKDF2PARAM", &PBKDF2PARAM_item},
    {"PKCS12_AUTHSAFES", &PKCS12_AUTHSAFES_item},
    {"PKCS12_BAGS", &PKCS12_BAGS_item},
    {"PKCS12_MAC_DATA", &PKCS12_MAC_DATA_item},
    {"PKCS12_SAFEBAGS", &PKCS12_SAFEBAGS_item},
    {"PKCS12_SAFEBAG", &PKCS12_SAFEBAG_item},
    {"PKCS12", &PKCS12_item},
    {"PKCS7_ATTR_SIGN", nullptr},
    {"PKCS7_ATTR_VERIFY", nullptr},
    {"PKCS7_DIGEST", nullptr},
    {"PKCS7_ENCRYPT", nullptr},
    {"PKCS7_ENC_CONTENT", nullptr},
    {"PKCS7_ENVELOPE", nullptr},
    {"PKCS7_ISSUER_AND_SERIAL", nullptr},
    {"PKCS7_RECIP_INFO", nullptr},
    {"PKCS7_SIGNED", nullptr},
    {"PKCS7_SIGNER_INFO", nullptr},
    {"PKCS7_SIGN_ENVELOPE", nullptr},
    {"PKCS7", nullptr},
    {"PKCS8_PRIV_KEY_INFO", &PKCS8_PRIV_KEY_INFO_item},
    {"PKEY_USAGE_PERIOD", &PKEY_USAGE_PERIOD_item},
    {"POLICYINFO", &POLICYINFO_item},
    {"POLICYQUALINFO", &POLICYQUALINFO_item},
    {"POLICY_CONSTRAINTS", &POLICY_CONSTRAINTS_item},
    {"POLICY_MAPPINGS", &POLICY_MAPPINGS_item},
    {"POLICY_MAPPING", &POLICY_MAPPING_item},
    {"PROXY_CERT_INFO_EXTENSION", &PROXY_CERT_INFO_EXTENSION_item},
    {"PROXY_POLICY", &PROXY_POLICY_item},
    {"RSAPrivateKey", &RSAPrivateKey_item},
    {"RSAPublicKey", &RSAPublicKey_item},
    {"RSA_OAEP_PARAMS", &RSA_OAEP_PARAMS_item},
    {"RSA_PSS_PARAMS", &RSA_PSS_PARAMS_item},
    {"SCRYPT_PARAMS", &SCRYPT_PARAMS_item},
    {"SXNETID", &SXNETID_item},
    {"SXNET", &SXNET_item},
    {"ISSUER_SIGN_TOOL", &ISSUER_SIGN_TOOL_item},
    {"USERNOTICE", &USERNOTICE_item},
    {"X509_ALGORS", &X509_ALGORS_item},
    {"X509_ALGOR", &X509_ALGOR_item},
    {"X509_ATTRIBUTE", &X509_ATTRIBUTE_item},
    {"X509_CERT_AUX", &X509_CERT_AUX_item},
    {"X509_CINF", &X509_CINF_item},
    {"X509_CRL_INFO", &X509_CRL_INFO_item},
    {"X509_CRL", &X509_CRL_item},
    {"X509_EXTENSIONS", &X509_EXTENSIONS_item},
    {"X509_EXTENSION", &X509_EXTENSION_item},
    {"X509_NAME_ENTRY", &X509_NAME_ENTRY_item},
    {"X509_NAME", &X509_NAME_item},
    {"X509_PUBKEY", &X509_PUBKEY_item},
    {"X509_REQ_INFO", &X509_REQ_INFO_item},
    {"X509_REQ", &X509_REQ_item},
    {"X509_REVOKED", &X509_REVOKED_item},
    {"X509_SIG", &X509_SIG_item},
    {"X509_VAL", &X509_VAL_item},
    {"X509", &X509_item},
    {"ZLONG", &ZLONG_item},
    {"INT32", &INT32_item},
    {"UINT32", &UINT32_item},
    {"ZINT32", &ZINT32_item},
    {"ZUINT32", &ZUINT32_item},
    {"INT64", &INT64_item},
    {"UINT64", &UINT64_item},
    {"ZINT64", &ZINT64_item},
    {"ZUINT64", &ZUINT64_item},
};
constexpr int kItemCount = sizeof kItems / sizeof kItems[0];
// Ties the build to the list length, so adding or dropping a row has to be acknowledged here. A
// new row belongs at the end, after index 144, to leave the existing indexes alone.
static_assert(kItemCount == 145);

// An integer with an octet string, in either order.
struct OctInt {
    // The string is held by pointer and the number by value, which is why the field tables below
    // mark num as embedded. The members follow the encoded order, but it is the field table that
    // decides that order.
    ASN1_OCTET_STRING* oct;
    int32_t num;
};
struct IntOct {
    int32_t num;
    ASN1_OCTET_STRING* oct;
};

namespace a = tamzel::asn1;
// The order of these entries is the order on the wire. For the number 5 and the single byte AB
// this record encodes as 30 06 04 01 AB 02 01 05.
constexpr auto kOctIntFields = a::fields<OctInt>({
    TAMZEL_ASN1_FIELD(OctInt, oct, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(OctInt, num, ASN1_FIELD_EMBEDDED, 0, INT32_item),
});
constexpr ASN1_ITEM_DEF kOctInt = a::sequence<OctInt>("asn1_oct_int", kOctIntFields);
// The same two fields swapped: 5 and AB encode as 30 06 02 01 05 04 01 AB. The tags then come in
// the other order, so a value written with one record does not decode with the other.
constexpr auto kIntOctFields = a::fields<IntOct>({
    TAMZEL_ASN1_FIELD(IntOct, num, ASN1_FIELD_EMBEDDED, 0, INT32_item),
    TAMZEL_ASN1_FIELD(IntOct, oct, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kIntOct = a::sequence<IntOct>("asn1_int_oct", kIntOctFields);

// Builds the record and its string header on the stack and encodes from there. Rec must be the
// type that the item describes, because the encoder finds the fields through the item's offsets.
// The result is 1 or 0.
template <class Rec>
int put_pair(ASN1_TYPE* at, const ASN1_ITEM_DEF* it, long num, const unsigned char* data, int len) {
    Rec rec{};
    rec.num = static_cast<int32_t>(num);
    ASN1_OCTET_STRING oct{};
    oct.type = V_ASN1_OCTET_STRING;
    oct.length = len;
    // The bytes are borrowed for the length of the encoding, not copied first. The const is cast
    // away just to fit the string type.
    oct.data = const_cast<unsigned char*>(data);
    rec.oct = &oct;
    // Passing the address of the local pointer makes the encoder fill the caller's existing ANY
    // value. The returned pointer serves merely as the success test.
    return ASN1_TYPE_encode_sequence(it, &rec, &at) != nullptr;
}

// Decodes the sequence into a temporary record, copies out what the caller asked for and releases
// the record. Returns the stored string's length, or -1 when the value is no sequence or does not
// decode as this record.
template <class Rec>
int get_pair(const ASN1_TYPE* at, const ASN1_ITEM_DEF* it, const char* func, long* num, unsigned char* data,
             int max_len) {
    Rec* rec = nullptr;
    // The type is checked before the union is read, since value.sequence has meaning just for that
    // type. A wrong type and a failed decoding both leave rec null and share one error.
    if (at->type == V_ASN1_SEQUENCE && at->value.sequence != nullptr)
        rec = static_cast<Rec*>(ASN1_TYPE_decode_sequence(it, at));
    if (rec == nullptr) {
        ASN1_RAISE_AS(func, ASN1_R_DATA_IS_WRONG);
        return -1;
    }
    if (num != nullptr)
        *num = rec->num;
    // Saved now because the record is gone by the time of the return.
    const int ret = rec->oct->length;
    // With 16 stored bytes and a max_len of 8, 8 bytes are copied and 16 is returned, so a result
    // above max_len tells the caller of the cut. A null buffer or a max_len of 0 just asks for the
    // length.
    if (data != nullptr && max_len > 0)
        std::memcpy(data, rec->oct->data, static_cast<size_t>(ret < max_len ? ret : max_len));
    // Must follow the copy, as the string's bytes belong to the record.
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(rec), it);
    return ret;
}

}  // namespace

extern "C" {

// Null has two meanings here: an index past the end, or a row without an accessor. Index 37,
// "CMS_ContentInfo", gives null while index 39 gives an item, so a walk over the list should not
// stop at the first null. varl_asn1_item_list_name still returns a name for such a row.
const ASN1_ITEM_DEF* ASN1_item_by_index(size_t i) {
    if (i >= static_cast<size_t>(kItemCount) || kItems[i].item == nullptr)
        return nullptr;
    return tamzel::call(kItems[i].item);
}

// A linear, case-sensitive search that returns the first match.
const ASN1_ITEM_DEF* ASN1_item_find_by_name(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (const ItemRow& r : kItems)
        if (r.item != nullptr) {
            // The comparison uses the name inside the item description, not the row's own name, so
            // the accessor has to be called for each row tried.
            const ASN1_ITEM_DEF* it = tamzel::call(r.item);
            if (std::strcmp(it->name, name) == 0)
                return it;
        }
    return nullptr;
}

const char* varl_asn1_item_list_name(size_t i) { return i < static_cast<size_t>(kItemCount) ? kItems[i].name : nullptr; }

// Encodes obj into a string. With a non-null *oct that string is reused and returned; otherwise a
// new one is created and, if oct is given, also stored there. In that case the result and *oct are
// the same object and must be released once.
ASN1_STRING* ASN1_item_pack(void* obj, const ASN1_ITEM_DEF* it, ASN1_STRING** oct) {
    ASN1_STRING* octmp = (oct != nullptr && *oct != nullptr) ? *oct : nullptr;
    if (octmp == nullptr && (octmp = ASN1_STRING_create()) == nullptr) {
        ASN1_RAISE_AS("ASN1_item_pack", ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Empties a reused string before the encoding starts, so its former contents are lost even if
    // the encoding then fails.
    ASN1_STRING_adopt(octmp, nullptr, 0);
    unsigned char* der = nullptr;
    int n = ASN1_item_encode(static_cast<const ASN1_VALUE*>(obj), &der, it);
    if (n <= 0 || der == nullptr) {
        // An encoder result of 0 is reported as an encoding error; a negative one, or a missing
        // buffer, as an allocation failure. A string passed in by the caller survives this path,
        // while one created here is destroyed.
        ASN1_RAISE_AS("ASN1_item_pack", n == 0 ? ASN1_R_ENCODE_ERROR : ERR_R_MALLOC_FAILURE);
        VARL_free(der);
        if (octmp != (oct != nullptr ? *oct : nullptr))
            ASN1_STRING_destroy(octmp);
        return nullptr;
    }
    // The string takes over the encoder's buffer, so der must not be freed after this.
    ASN1_STRING_adopt(octmp, der, n);
    // The caller's pointer is set after everything has succeeded, so a failure leaves it null.
    if (oct != nullptr && *oct == nullptr)
        *oct = octmp;
    return octmp;
}

void* ASN1_item_unpack(const ASN1_STRING* oct, const ASN1_ITEM_DEF* it) {
    // A local cursor, because the decoder advances the pointer it is given and oct must keep its
    // own.
    const unsigned char* p = oct->data;
    // Passing no existing value makes the decoder create one, which then belongs to the caller.
    ASN1_VALUE* ret = ASN1_item_decode(nullptr, &p, oct->length, it);
    if (ret == nullptr)
        ASN1_RAISE_AS("ASN1_item_unpack", ASN1_R_DECODE_ERROR);
    return ret;
}

// The new string is completed before the ANY value is touched, so a failure returns 0 and leaves
// the old value in place.
int ASN1_TYPE_put_octetstring(ASN1_TYPE* a, const unsigned char* data, int len) {
    ASN1_STRING* os = ASN1_STRING_type_new(V_ASN1_OCTET_STRING);
    if (os == nullptr)
        return 0;
    if (!ASN1_STRING_set(os, data, len)) {
        ASN1_STRING_destroy(os);
        return 0;
    }
    // Ownership of the string moves to the ANY value here, which is why it is not destroyed
    // afterwards.
    ASN1_TYPE_assign(a, V_ASN1_OCTET_STRING, os);
    return 1;
}

// Follows the same length convention as get_pair: 20 stored bytes and a max_len of 12 give 12
// copied bytes and a result of 20. A wrong type or a null string gives -1.
int ASN1_TYPE_get_octetstring(const ASN1_TYPE* a, unsigned char* data, int max_len) {
    if (a->type != V_ASN1_OCTET_STRING || a->value.octet_string == nullptr) {
        ASN1_RAISE_AS("ASN1_TYPE_get_octetstring", ASN1_R_DATA_IS_WRONG);
        return -1;
    }
    const ASN1_STRING* s = a->value.octet_string;
    const int ret = s->length;
    if (data != nullptr && max_len > 0)
        std::memcpy(data, s->data, static_cast<size_t>(ret < max_len ? ret : max_len));
    return ret;
}

// The template argument and the item must name the same record here and in the three wrappers
// below.
int varl_asn1_type_put_octetstring_int(ASN1_TYPE* a, long num, const unsigned char* data, int len) {
    return put_pair<OctInt>(a, &kOctInt, num, data, len);
}

int varl_asn1_type_get_octetstring_int(const ASN1_TYPE* a, long* num, unsigned char* data, int max_len) {
    return get_pair<OctInt>(a, &kOctInt, "varl_asn1_type_get_octetstring_int", num, data, max_len);
}

int ASN1_TYPE_put_int_octetstring(ASN1_TYPE* a, long num, const unsigned char* data, int len) {
    return put_pair<IntOct>(a, &kIntOct, num, data, len);
}

int ASN1_TYPE_get_int_octetstring(const ASN1_TYPE* a, long* num, unsigned char* data, int max_len) {
    return get_pair<IntOct>(a, &kIntOct, "ASN1_TYPE_get_int_octetstring", num, data, max_len);
}

}  // extern "C"

TAMZEL_SLOT(ASN1_TYPE_put_octetstring, ASN1_TYPE_put_octetstring);
TAMZEL_SLOT(ASN1_TYPE_get_octetstring, ASN1_TYPE_get_octetstring);
TAMZEL_SLOT(ASN1_TYPE_put_int_octetstring, ASN1_TYPE_put_int_octetstring);
TAMZEL_SLOT(ASN1_TYPE_get_int_octetstring, ASN1_TYPE_get_int_octetstring);
TAMZEL_SLOT(ASN1_item_unpack, ASN1_item_unpack);
TAMZEL_SLOT(ASN1_item_pack, ASN1_item_pack);
TAMZEL_SLOT(ASN1_item_find_by_name, ASN1_item_find_by_name);
TAMZEL_SLOT(ASN1_item_by_index, ASN1_item_by_index);
