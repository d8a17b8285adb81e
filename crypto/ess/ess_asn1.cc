// The signing-certificate types for the ASN.1 codec, with the typed decode,
// encode, create, release and copy operations of each.
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "varnel/ess.h"
#include "varnel/x509v3.h"

namespace {

namespace a = tamzel::asn1;

// For lists that may be absent altogether, as opposed to a plain sequence-of field, which must be
// present.
constexpr uint32_t kSeqOpt = ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL;

// The order of the rows is the order of the fields in the encoding, so rows must not be
// rearranged. The issuer is a list of general names; ess_lib.cc puts exactly one directory name in
// it.
constexpr auto kIssuerSerialFields = a::fields<ESS_ISSUER_SERIAL>({
    TAMZEL_ASN1_FIELD(ESS_ISSUER_SERIAL, issuer, ASN1_FIELD_SEQUENCE_OF, 0, GENERAL_NAME_item),
    TAMZEL_ASN1_FIELD(ESS_ISSUER_SERIAL, serial, 0, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kIssuerSerial = a::sequence<ESS_ISSUER_SERIAL>("ESS_ISSUER_SERIAL", kIssuerSerialFields);

// This form has no field for a digest name, which is why ess_lib.cc always hashes with SHA-1 for
// it.
constexpr auto kCertIdFields = a::fields<ESS_CERT_ID>({
    TAMZEL_ASN1_FIELD(ESS_CERT_ID, hash, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(ESS_CERT_ID, issuer_serial, ASN1_FIELD_OPTIONAL, 0, ESS_ISSUER_SERIAL_item),
});
constexpr ASN1_ITEM_DEF kCertId = a::sequence<ESS_CERT_ID>("ESS_CERT_ID", kCertIdFields);

constexpr auto kSigningCertFields = a::fields<ESS_SIGNING_CERT>({
    TAMZEL_ASN1_FIELD(ESS_SIGNING_CERT, cert_ids, ASN1_FIELD_SEQUENCE_OF, 0, ESS_CERT_ID_item),
    TAMZEL_ASN1_FIELD(ESS_SIGNING_CERT, policy_info, kSeqOpt, 0, POLICYINFO_item),
});
constexpr ASN1_ITEM_DEF kSigningCert = a::sequence<ESS_SIGNING_CERT>("ESS_SIGNING_CERT", kSigningCertFields);

// An absent hash_alg means SHA-256, and both the builder and the check in ess_lib.cc rely on that.
// The issuer and serial type is shared with the first version.
constexpr auto kCertIdV2Fields = a::fields<ESS_CERT_ID_V2>({
    TAMZEL_ASN1_FIELD(ESS_CERT_ID_V2, hash_alg, ASN1_FIELD_OPTIONAL, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(ESS_CERT_ID_V2, hash, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(ESS_CERT_ID_V2, issuer_serial, ASN1_FIELD_OPTIONAL, 0, ESS_ISSUER_SERIAL_item),
});
constexpr ASN1_ITEM_DEF kCertIdV2 = a::sequence<ESS_CERT_ID_V2>("ESS_CERT_ID_V2", kCertIdV2Fields);

// Differs from the first version only in the type of the identifiers.
constexpr auto kSigningCertV2Fields = a::fields<ESS_SIGNING_CERT_V2>({
    TAMZEL_ASN1_FIELD(ESS_SIGNING_CERT_V2, cert_ids, ASN1_FIELD_SEQUENCE_OF, 0, ESS_CERT_ID_V2_item),
    TAMZEL_ASN1_FIELD(ESS_SIGNING_CERT_V2, policy_info, kSeqOpt, 0, POLICYINFO_item),
});
constexpr ASN1_ITEM_DEF kSigningCertV2 =
    a::sequence<ESS_SIGNING_CERT_V2>("ESS_SIGNING_CERT_V2", kSigningCertV2Fields);

}  // namespace

// The typed entries, and a copy through the encoding.
#define TAMZEL_ESS_ITEM(name, item)   \
    TAMZEL_ASN1_TYPED_ITEM(name, item) \
    extern "C" name* name##_copy(const name* a) { return static_cast<name*>(ASN1_item_dup(&item, a)); }

// The copy is a separate value that the caller releases with the type's own release function.
TAMZEL_ESS_ITEM(ESS_ISSUER_SERIAL, kIssuerSerial)
TAMZEL_ESS_ITEM(ESS_CERT_ID, kCertId)
TAMZEL_ESS_ITEM(ESS_SIGNING_CERT, kSigningCert)
TAMZEL_ESS_ITEM(ESS_CERT_ID_V2, kCertIdV2)
TAMZEL_ESS_ITEM(ESS_SIGNING_CERT_V2, kSigningCertV2)
