// CMS types for the ASN.1 codec (RFC 5652 with authenticated-enveloped and
// compressed data, ESS receipts and key-agreement shared info), and the
// item callbacks that release what the records hold beyond their encoding.
#include "cms_local.h"
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/mem.h"
#include "varnel/evp_filters.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::cms;

// A SEQUENCE the encoder writes with indefinite length when streaming.
template <class Record, size_t N>
consteval ASN1_ITEM_DEF ndef_sequence(const char* name, const std::array<ASN1_FIELD_DEF, N>& table,
                                      const ASN1_SEQ_HOOKS* hooks = nullptr) {
    // The item keeps a raw pointer into the table, so the table has to be a constant of static
    // lifetime, as the namespace-scope field arrays here are. The field count comes from the array
    // type and the record size from Record, so adding a field needs no second edit. Records
    // without extra state leave hooks null.
    return ASN1_ITEM_DEF{ASN1_KIND_NDEF_SEQUENCE, V_ASN1_SEQUENCE, table.data(), static_cast<int32_t>(N), hooks,
                         static_cast<int32_t>(sizeof(Record)), name};
}

// Lets a cipher context take key-wrap ciphers.
constexpr int kCipherCtxWrapAllow = 1;

// Shorthand for the field flags. An EXPLICIT tag wraps the complete inner encoding, while an
// IMPLICIT one replaces its outer tag: an OCTET STRING under [0] starts A0 .. 04 when explicit and
// 80 when implicit. Both tagging forms also carry the context class bit, since the same number in
// another class would be a different tag on the wire. kInt marks an integer held inside the record
// itself rather than behind a pointer.
constexpr uint32_t kInt = ASN1_FIELD_EMBEDDED;
constexpr uint32_t kOpt = ASN1_FIELD_OPTIONAL;
constexpr uint32_t kExp = ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT;
constexpr uint32_t kExpOpt = kExp | kOpt;
constexpr uint32_t kImp = ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT;
constexpr uint32_t kImpOpt = kImp | kOpt;
constexpr uint32_t kImpSetOpt = kImpOpt | ASN1_FIELD_SET_OF;
constexpr uint32_t kSetOf = ASN1_FIELD_SET_OF;
constexpr uint32_t kSeqOf = ASN1_FIELD_SEQUENCE_OF;

// Record must have a member named type, because its offset tells the codec where to store and read
// the chosen alternative. The optional tail is the hooks pointer, and __VA_OPT__ adds the comma
// only when one is passed.
#define CMS_CHOICE(Record, name, alts, ...) \
    a::choice<Record>(name, static_cast<int32_t>(offsetof(Record, type)), alts __VA_OPT__(, ) __VA_ARGS__)

// One definition serves the signer, key-agreement recipient and originator identifiers, so a
// change here alters all of those encodings. Neither field is optional.
constexpr auto kIasFields = a::fields<CMS_IssuerAndSerialNumber>({
    TAMZEL_ASN1_FIELD(CMS_IssuerAndSerialNumber, issuer, 0, 0, X509_NAME_item),
    TAMZEL_ASN1_FIELD(CMS_IssuerAndSerialNumber, serialNumber, 0, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kIas = a::sequence<CMS_IssuerAndSerialNumber>("CMS_IssuerAndSerialNumber", kIasFields);

// The object identifier says how to read the value that follows, which is kept as ANY because its
// type is open. The same pair of identifier and optional ANY recurs for other revocation formats,
// other key attributes and other recipient types.
constexpr auto kOtherCertFields = a::fields<CMS_OtherCertificateFormat>({
    TAMZEL_ASN1_FIELD(CMS_OtherCertificateFormat, otherCertFormat, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_ANY_FIELD(CMS_OtherCertificateFormat, otherCert, kOpt, 0, ASN1_ANY_item),
});
constexpr ASN1_ITEM_DEF kOtherCert =
    a::sequence<CMS_OtherCertificateFormat>("CMS_OtherCertificateFormat", kOtherCertFields);

// The decoder picks an alternative by its leading tag, so the tags must stay distinct. A plain
// certificate keeps the SEQUENCE tag 30, and the others become A0, A1, A2 and A3. The extended and
// attribute certificates are handled as generic SEQUENCE values, so their inner fields are not
// broken out by this table.
constexpr auto kCertChoiceAlts = a::alternatives<CMS_CertificateChoices>({
    TAMZEL_ASN1_FIELD(CMS_CertificateChoices, d.certificate, 0, 0, X509_item),
    TAMZEL_ASN1_FIELD(CMS_CertificateChoices, d.extendedCertificate, kImp, 0, ASN1_SEQUENCE_item),
    TAMZEL_ASN1_FIELD(CMS_CertificateChoices, d.v1AttrCert, kImp, 1, ASN1_SEQUENCE_item),
    TAMZEL_ASN1_FIELD(CMS_CertificateChoices, d.v2AttrCert, kImp, 2, ASN1_SEQUENCE_item),
    TAMZEL_ASN1_FIELD(CMS_CertificateChoices, d.other, kImp, 3, CMS_OtherCertificateFormat_item),
});
constexpr ASN1_ITEM_DEF kCertChoice = CMS_CHOICE(CMS_CertificateChoices, "CMS_CertificateChoices", kCertChoiceAlts);

constexpr auto kOtherRevFields = a::fields<CMS_OtherRevocationInfoFormat>({
    TAMZEL_ASN1_FIELD(CMS_OtherRevocationInfoFormat, otherRevInfoFormat, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_ANY_FIELD(CMS_OtherRevocationInfoFormat, otherRevInfo, kOpt, 0, ASN1_ANY_item),
});
constexpr ASN1_ITEM_DEF kOtherRev =
    a::sequence<CMS_OtherRevocationInfoFormat>("CMS_OtherRevocationInfoFormat", kOtherRevFields);

// A CRL keeps its own tag 30 and the other format is marked A1. The number here is 1, not 0, and
// has to stay so for messages to interoperate.
constexpr auto kRevChoiceAlts = a::alternatives<CMS_RevocationInfoChoice>({
    TAMZEL_ASN1_FIELD(CMS_RevocationInfoChoice, d.crl, 0, 0, X509_CRL_item),
    TAMZEL_ASN1_FIELD(CMS_RevocationInfoChoice, d.other, kImp, 1, CMS_OtherRevocationInfoFormat_item),
});
constexpr ASN1_ITEM_DEF kRevChoice =
    CMS_CHOICE(CMS_RevocationInfoChoice, "CMS_RevocationInfoChoice", kRevChoiceAlts);

// A leading 30 selects issuer and serial number, and 80 selects the key identifier. Key-transport
// recipients use this same choice for their rid, so it is not limited to signers.
constexpr auto kSidAlts = a::alternatives<CMS_SignerIdentifier>({
    TAMZEL_ASN1_FIELD(CMS_SignerIdentifier, d.issuerAndSerialNumber, 0, 0, CMS_IssuerAndSerialNumber_item),
    TAMZEL_ASN1_FIELD(CMS_SignerIdentifier, d.subjectKeyIdentifier, kImp, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kSid = CMS_CHOICE(CMS_SignerIdentifier, "CMS_SignerIdentifier", kSidAlts);

// eContent is optional, which is how a detached message leaves its content out. The [0] tag is
// explicit and so has a length of its own; the streamed flag lets that wrapper be indefinite too,
// along with the octet string inside. Streamed output then opens with A0 80 24 80, and the chunks
// follow as ordinary 04 strings before the end markers.
constexpr auto kEciFields = a::fields<CMS_EncapsulatedContentInfo>({
    TAMZEL_ASN1_FIELD(CMS_EncapsulatedContentInfo, eContentType, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(CMS_EncapsulatedContentInfo, eContent, kExpOpt | ASN1_FIELD_STREAMED, 0,
                      ASN1_OCTET_STRING_NDEF_item),
});
constexpr ASN1_ITEM_DEF kEci =
    ndef_sequence<CMS_EncapsulatedContentInfo>("CMS_EncapsulatedContentInfo", kEciFields);

// Hook tables are defined ahead of their items because the item stores their address. The
// callbacks they name are defined in the extern "C" block at the end.
constexpr ASN1_SEQ_HOOKS kSignerHooks = a::seq_hooks<CMS_SignerInfo>(0, &varl_cms_signer_info_cb);
// Both attribute sets are optional and are told apart by tag, A0 for signed and A1 for unsigned.
// The A0 form is what travels in the message, but the signature is computed over the attributes
// under a SET tag, which is why the separate CMS_Attributes items exist further down.
constexpr auto kSignerFields = a::fields<CMS_SignerInfo>({
    TAMZEL_ASN1_FIELD(CMS_SignerInfo, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_SignerInfo, sid, 0, 0, CMS_SignerIdentifier_item),
    TAMZEL_ASN1_FIELD(CMS_SignerInfo, digestAlgorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_SignerInfo, signedAttrs, kImpSetOpt, 0, X509_ATTRIBUTE_item),
    TAMZEL_ASN1_FIELD(CMS_SignerInfo, signatureAlgorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_SignerInfo, signature, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(CMS_SignerInfo, unsignedAttrs, kImpSetOpt, 1, X509_ATTRIBUTE_item),
});
constexpr ASN1_ITEM_DEF kSigner = a::sequence<CMS_SignerInfo>("CMS_SignerInfo", kSignerFields, &kSignerHooks);

// Field order supports one-pass work: the digest algorithms come before the content, so a reader
// knows what to hash, and the signer infos come after it, so a writer can fill in signatures once
// the content has gone by. Missing certificates or CRLs are recognised by tag, since A0, A1 and
// the 31 of signerInfos all differ.
constexpr auto kSignedFields = a::fields<CMS_SignedData>({
    TAMZEL_ASN1_FIELD(CMS_SignedData, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_SignedData, digestAlgorithms, kSetOf, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_SignedData, encapContentInfo, 0, 0, CMS_EncapsulatedContentInfo_item),
    TAMZEL_ASN1_FIELD(CMS_SignedData, certificates, kImpSetOpt, 0, CMS_CertificateChoices_item),
    TAMZEL_ASN1_FIELD(CMS_SignedData, crls, kImpSetOpt, 1, CMS_RevocationInfoChoice_item),
    TAMZEL_ASN1_FIELD(CMS_SignedData, signerInfos, kSetOf, 0, CMS_SignerInfo_item),
});
constexpr ASN1_ITEM_DEF kSigned = ndef_sequence<CMS_SignedData>("CMS_SignedData", kSignedFields);

// Both sets may be absent, in which case the record is a valid empty SEQUENCE. Under the implicit
// [0] used by the enveloped types that encodes as A0 00, which is different from leaving
// originatorInfo out.
constexpr auto kOriginatorFields = a::fields<CMS_OriginatorInfo>({
    TAMZEL_ASN1_FIELD(CMS_OriginatorInfo, certificates, kImpSetOpt, 0, CMS_CertificateChoices_item),
    TAMZEL_ASN1_FIELD(CMS_OriginatorInfo, crls, kImpSetOpt, 1, CMS_RevocationInfoChoice_item),
});
constexpr ASN1_ITEM_DEF kOriginator = a::sequence<CMS_OriginatorInfo>("CMS_OriginatorInfo", kOriginatorFields);

// The [0] tag here is implicit, unlike the one on eContent, so it takes the place of the octet
// string's own tag and there is no outer wrapper to stream. Definite-length primitive content
// starts with 80 and streamed content with A0 80. The field is optional so that ciphertext can be
// carried elsewhere.
constexpr auto kEncInfoFields = a::fields<CMS_EncryptedContentInfo>({
    TAMZEL_ASN1_FIELD(CMS_EncryptedContentInfo, contentType, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(CMS_EncryptedContentInfo, contentEncryptionAlgorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_EncryptedContentInfo, encryptedContent, kImpOpt, 0, ASN1_OCTET_STRING_NDEF_item),
});
constexpr ASN1_ITEM_DEF kEncInfo = ndef_sequence<CMS_EncryptedContentInfo>("CMS_EncryptedContentInfo", kEncInfoFields);

// This record also owns a key, a certificate and a key context that are not listed here because
// they are not encoded. varl_cms_recipient_info_cb releases them through the enclosing choice, so
// this item needs no hooks of its own.
constexpr auto kKtriFields = a::fields<CMS_KeyTransRecipientInfo>({
    TAMZEL_ASN1_FIELD(CMS_KeyTransRecipientInfo, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_KeyTransRecipientInfo, rid, 0, 0, CMS_SignerIdentifier_item),
    TAMZEL_ASN1_FIELD(CMS_KeyTransRecipientInfo, keyEncryptionAlgorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_KeyTransRecipientInfo, encryptedKey, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kKtri = a::sequence<CMS_KeyTransRecipientInfo>("CMS_KeyTransRecipientInfo", kKtriFields);

constexpr auto kOtherKeyFields = a::fields<CMS_OtherKeyAttribute>({
    TAMZEL_ASN1_FIELD(CMS_OtherKeyAttribute, keyAttrId, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_ANY_FIELD(CMS_OtherKeyAttribute, keyAttr, kOpt, 0, ASN1_ANY_item),
});
constexpr ASN1_ITEM_DEF kOtherKey = a::sequence<CMS_OtherKeyAttribute>("CMS_OtherKeyAttribute", kOtherKeyFields);

// The optional fields need no context tags because their universal tags differ: GeneralizedTime is
// 18 and the key attribute is a SEQUENCE, 30. A decoder that meets 30 straight after the
// identifier knows the date was left out.
constexpr auto kRKeyIdFields = a::fields<CMS_RecipientKeyIdentifier>({
    TAMZEL_ASN1_FIELD(CMS_RecipientKeyIdentifier, subjectKeyIdentifier, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(CMS_RecipientKeyIdentifier, date, kOpt, 0, ASN1_GENERALIZEDTIME_item),
    TAMZEL_ASN1_FIELD(CMS_RecipientKeyIdentifier, other, kOpt, 0, CMS_OtherKeyAttribute_item),
});
constexpr ASN1_ITEM_DEF kRKeyId =
    a::sequence<CMS_RecipientKeyIdentifier>("CMS_RecipientKeyIdentifier", kRKeyIdFields);

// Both alternatives are SEQUENCEs, so the implicit [0] is what separates them: 30 means issuer and
// serial number, A0 means a recipient key identifier.
constexpr auto kKariIdAlts = a::alternatives<CMS_KeyAgreeRecipientIdentifier>({
    TAMZEL_ASN1_FIELD(CMS_KeyAgreeRecipientIdentifier, d.issuerAndSerialNumber, 0, 0, CMS_IssuerAndSerialNumber_item),
    TAMZEL_ASN1_FIELD(CMS_KeyAgreeRecipientIdentifier, d.rKeyId, kImp, 0, CMS_RecipientKeyIdentifier_item),
});
constexpr ASN1_ITEM_DEF kKariId =
    CMS_CHOICE(CMS_KeyAgreeRecipientIdentifier, "CMS_KeyAgreeRecipientIdentifier", kKariIdAlts);

// The hook releases the private state of a single recipient entry, its pkey, which the field table
// does not mention.
constexpr ASN1_SEQ_HOOKS kRekHooks = a::seq_hooks<CMS_RecipientEncryptedKey>(0, &varl_cms_rek_cb);
constexpr auto kRekFields = a::fields<CMS_RecipientEncryptedKey>({
    TAMZEL_ASN1_FIELD(CMS_RecipientEncryptedKey, rid, 0, 0, CMS_KeyAgreeRecipientIdentifier_item),
    TAMZEL_ASN1_FIELD(CMS_RecipientEncryptedKey, encryptedKey, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kRek =
    a::sequence<CMS_RecipientEncryptedKey>("CMS_RecipientEncryptedKey", kRekFields, &kRekHooks);

constexpr auto kOpkFields = a::fields<CMS_OriginatorPublicKey>({
    TAMZEL_ASN1_FIELD(CMS_OriginatorPublicKey, algorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_OriginatorPublicKey, publicKey, 0, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_ITEM_DEF kOpk = a::sequence<CMS_OriginatorPublicKey>("CMS_OriginatorPublicKey", kOpkFields);

// Three leading tags separate the forms: 30 for issuer and serial number, 80 for a key identifier,
// and A1 for a public key carried in the message itself.
constexpr auto kOikAlts = a::alternatives<CMS_OriginatorIdentifierOrKey>({
    TAMZEL_ASN1_FIELD(CMS_OriginatorIdentifierOrKey, d.issuerAndSerialNumber, 0, 0, CMS_IssuerAndSerialNumber_item),
    TAMZEL_ASN1_FIELD(CMS_OriginatorIdentifierOrKey, d.subjectKeyIdentifier, kImp, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(CMS_OriginatorIdentifierOrKey, d.originatorKey, kImp, 1, CMS_OriginatorPublicKey_item),
});
constexpr ASN1_ITEM_DEF kOik = CMS_CHOICE(CMS_OriginatorIdentifierOrKey, "CMS_OriginatorIdentifierOrKey", kOikAlts);

constexpr ASN1_SEQ_HOOKS kKariHooks = a::seq_hooks<CMS_KeyAgreeRecipientInfo>(0, &varl_cms_kari_cb);
// The originator is a CHOICE, and a CHOICE has no single tag that an implicit one could replace,
// so [0] has to be explicit. A key identifier therefore appears as A0 around 80. The recipient
// keys form a SEQUENCE OF, so one originator, ukm and key-encryption algorithm serve several
// recipients and the list keeps its order.
constexpr auto kKariFields = a::fields<CMS_KeyAgreeRecipientInfo>({
    TAMZEL_ASN1_FIELD(CMS_KeyAgreeRecipientInfo, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_KeyAgreeRecipientInfo, originator, kExp, 0, CMS_OriginatorIdentifierOrKey_item),
    TAMZEL_ASN1_FIELD(CMS_KeyAgreeRecipientInfo, ukm, kExpOpt, 1, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(CMS_KeyAgreeRecipientInfo, keyEncryptionAlgorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_KeyAgreeRecipientInfo, recipientEncryptedKeys, kSeqOf, 0, CMS_RecipientEncryptedKey_item),
});
constexpr ASN1_ITEM_DEF kKari =
    a::sequence<CMS_KeyAgreeRecipientInfo>("CMS_KeyAgreeRecipientInfo", kKariFields, &kKariHooks);

// As in the recipient key identifier, date and other are separated by their universal tags. The
// two records have the same layout but are distinct types, so a change to one does not carry over
// to the other.
constexpr auto kKekIdFields = a::fields<CMS_KEKIdentifier>({
    TAMZEL_ASN1_FIELD(CMS_KEKIdentifier, keyIdentifier, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(CMS_KEKIdentifier, date, kOpt, 0, ASN1_GENERALIZEDTIME_item),
    TAMZEL_ASN1_FIELD(CMS_KEKIdentifier, other, kOpt, 0, CMS_OtherKeyAttribute_item),
});
constexpr ASN1_ITEM_DEF kKekId = a::sequence<CMS_KEKIdentifier>("CMS_KEKIdentifier", kKekIdFields);

// The raw key-encryption key kept in the record is deliberately absent from this table, which
// lists only what goes on the wire. It is wiped and freed by varl_cms_recipient_info_cb.
constexpr auto kKekriFields = a::fields<CMS_KEKRecipientInfo>({
    TAMZEL_ASN1_FIELD(CMS_KEKRecipientInfo, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_KEKRecipientInfo, kekid, 0, 0, CMS_KEKIdentifier_item),
    TAMZEL_ASN1_FIELD(CMS_KEKRecipientInfo, keyEncryptionAlgorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_KEKRecipientInfo, encryptedKey, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kKekri = a::sequence<CMS_KEKRecipientInfo>("CMS_KEKRecipientInfo", kKekriFields);

// Two AlgorithmIdentifiers stand next to each other and the first is optional, so it needs the
// implicit [0]. With A0 present it is the derivation algorithm; if 30 comes directly after the
// version, derivation was omitted and that value is the key-encryption algorithm.
constexpr auto kPwriFields = a::fields<CMS_PasswordRecipientInfo>({
    TAMZEL_ASN1_FIELD(CMS_PasswordRecipientInfo, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_PasswordRecipientInfo, keyDerivationAlgorithm, kImpOpt, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_PasswordRecipientInfo, keyEncryptionAlgorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_PasswordRecipientInfo, encryptedKey, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kPwri = a::sequence<CMS_PasswordRecipientInfo>("CMS_PasswordRecipientInfo", kPwriFields);

constexpr auto kOriFields = a::fields<CMS_OtherRecipientInfo>({
    TAMZEL_ASN1_FIELD(CMS_OtherRecipientInfo, oriType, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_ANY_FIELD(CMS_OtherRecipientInfo, oriValue, kOpt, 0, ASN1_ANY_item),
});
constexpr ASN1_ITEM_DEF kOri = a::sequence<CMS_OtherRecipientInfo>("CMS_OtherRecipientInfo", kOriFields);

constexpr ASN1_SEQ_HOOKS kRecipHooks = a::seq_hooks<CMS_RecipientInfo>(0, &varl_cms_recipient_info_cb);
// The leading tags are 30, A1, A2, A3 and A4 in this order. The position of an alternative matters
// as well: the free callback switches on type and expects CMS_RECIPINFO_TRANS to go with d.ktri,
// CMS_RECIPINFO_KEK with d.kekri and CMS_RECIPINFO_PASS with d.pwri. Reordering the list without
// the constants would make it release through the wrong member.
constexpr auto kRecipAlts = a::alternatives<CMS_RecipientInfo>({
    TAMZEL_ASN1_FIELD(CMS_RecipientInfo, d.ktri, 0, 0, CMS_KeyTransRecipientInfo_item),
    TAMZEL_ASN1_FIELD(CMS_RecipientInfo, d.kari, kImp, 1, CMS_KeyAgreeRecipientInfo_item),
    TAMZEL_ASN1_FIELD(CMS_RecipientInfo, d.kekri, kImp, 2, CMS_KEKRecipientInfo_item),
    TAMZEL_ASN1_FIELD(CMS_RecipientInfo, d.pwri, kImp, 3, CMS_PasswordRecipientInfo_item),
    TAMZEL_ASN1_FIELD(CMS_RecipientInfo, d.ori, kImp, 4, CMS_OtherRecipientInfo_item),
});
constexpr ASN1_ITEM_DEF kRecip = CMS_CHOICE(CMS_RecipientInfo, "CMS_RecipientInfo", kRecipAlts, &kRecipHooks);

// An absent originatorInfo is noticed because recipientInfos begins with 31 rather than A0.
// Recipients precede the ciphertext, so a one-pass reader can recover the content key before the
// encrypted bytes arrive.
constexpr auto kEnvFields = a::fields<CMS_EnvelopedData>({
    TAMZEL_ASN1_FIELD(CMS_EnvelopedData, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_EnvelopedData, originatorInfo, kImpOpt, 0, CMS_OriginatorInfo_item),
    TAMZEL_ASN1_FIELD(CMS_EnvelopedData, recipientInfos, kSetOf, 0, CMS_RecipientInfo_item),
    TAMZEL_ASN1_FIELD(CMS_EnvelopedData, encryptedContentInfo, 0, 0, CMS_EncryptedContentInfo_item),
    TAMZEL_ASN1_FIELD(CMS_EnvelopedData, unprotectedAttrs, kImpSetOpt, 1, X509_ATTRIBUTE_item),
});
constexpr ASN1_ITEM_DEF kEnv = ndef_sequence<CMS_EnvelopedData>("CMS_EnvelopedData", kEnvFields);

// The digest follows the content, so a streaming writer can compute it while the content passes
// and store it before this last field is written.
constexpr auto kDigestedFields = a::fields<CMS_DigestedData>({
    TAMZEL_ASN1_FIELD(CMS_DigestedData, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_DigestedData, digestAlgorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_DigestedData, encapContentInfo, 0, 0, CMS_EncapsulatedContentInfo_item),
    TAMZEL_ASN1_FIELD(CMS_DigestedData, digest, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kDigested = ndef_sequence<CMS_DigestedData>("CMS_DigestedData", kDigestedFields);

// There are no recipient infos, so the key has to be agreed by other means. The attributes keep
// the number [1] that they have in EnvelopedData, although no [0] field is used here.
constexpr auto kEncryptedFields = a::fields<CMS_EncryptedData>({
    TAMZEL_ASN1_FIELD(CMS_EncryptedData, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_EncryptedData, encryptedContentInfo, 0, 0, CMS_EncryptedContentInfo_item),
    TAMZEL_ASN1_FIELD(CMS_EncryptedData, unprotectedAttrs, kImpSetOpt, 1, X509_ATTRIBUTE_item),
});
constexpr ASN1_ITEM_DEF kEncrypted = ndef_sequence<CMS_EncryptedData>("CMS_EncryptedData", kEncryptedFields);

// The mac comes after the encrypted content because the authentication tag is known only once all
// of the content has been processed.
constexpr auto kAuthEnvFields = a::fields<CMS_AuthEnvelopedData>({
    TAMZEL_ASN1_FIELD(CMS_AuthEnvelopedData, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_AuthEnvelopedData, originatorInfo, kImpOpt, 0, CMS_OriginatorInfo_item),
    TAMZEL_ASN1_FIELD(CMS_AuthEnvelopedData, recipientInfos, kSetOf, 0, CMS_RecipientInfo_item),
    TAMZEL_ASN1_FIELD(CMS_AuthEnvelopedData, authEncryptedContentInfo, 0, 0, CMS_EncryptedContentInfo_item),
    TAMZEL_ASN1_FIELD(CMS_AuthEnvelopedData, authAttrs, kImpSetOpt, 2, X509_ATTRIBUTE_item),
    TAMZEL_ASN1_FIELD(CMS_AuthEnvelopedData, mac, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(CMS_AuthEnvelopedData, unauthAttrs, kImpSetOpt, 3, X509_ATTRIBUTE_item),
});
constexpr ASN1_ITEM_DEF kAuthEnv = ndef_sequence<CMS_AuthEnvelopedData>("CMS_AuthEnvelopedData", kAuthEnvFields);

// The content sits in EncapsulatedContentInfo, not in the encrypted form, because this type
// authenticates data without hiding it. The recipient infos deliver the MAC key instead of a
// content-encryption key.
constexpr auto kAuthFields = a::fields<CMS_AuthenticatedData>({
    TAMZEL_ASN1_FIELD(CMS_AuthenticatedData, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_AuthenticatedData, originatorInfo, kImpOpt, 0, CMS_OriginatorInfo_item),
    TAMZEL_ASN1_FIELD(CMS_AuthenticatedData, recipientInfos, kSetOf, 0, CMS_RecipientInfo_item),
    TAMZEL_ASN1_FIELD(CMS_AuthenticatedData, macAlgorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_AuthenticatedData, digestAlgorithm, kImp, 1, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_AuthenticatedData, encapContentInfo, 0, 0, CMS_EncapsulatedContentInfo_item),
    TAMZEL_ASN1_FIELD(CMS_AuthenticatedData, authAttrs, kImpSetOpt, 2, X509_ATTRIBUTE_item),
    TAMZEL_ASN1_FIELD(CMS_AuthenticatedData, mac, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(CMS_AuthenticatedData, unauthAttrs, kImpSetOpt, 3, X509_ATTRIBUTE_item),
});
constexpr ASN1_ITEM_DEF kAuth = ndef_sequence<CMS_AuthenticatedData>("CMS_AuthenticatedData", kAuthFields);

// Reusing EncapsulatedContentInfo gives this type the same streamed eContent as SignedData and
// DigestedData. The algorithm is written ahead of the content, so a reader can set up
// decompression before the first byte.
constexpr auto kCompressedFields = a::fields<CMS_CompressedData>({
    TAMZEL_ASN1_FIELD(CMS_CompressedData, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_CompressedData, compressionAlgorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_CompressedData, encapContentInfo, 0, 0, CMS_EncapsulatedContentInfo_item),
});
constexpr ASN1_ITEM_DEF kCompressed = ndef_sequence<CMS_CompressedData>("CMS_CompressedData", kCompressedFields);

// ContentInfo: the [0] content chosen by the content type, required.
constexpr uint32_t kBody = kExp | ASN1_FIELD_STREAMED;
const ASN1_SELECTOR_DEF* content_selector();
// Each row ties a content type to the member that holds its body. The body field carries no
// optional flag, so a ContentInfo of a listed type must have its [0] content, and the streamed
// flag lets the explicit wrapper use indefinite length. Plain data goes straight to an octet
// string, with no record in between.
constexpr ASN1_SELECTOR_ROW kContentRows[] = {
    {kNidData, {kBody, 0, offsetof(CMS_ContentInfo, d.data), "d.data", {&ASN1_OCTET_STRING_NDEF_item}}},
    {kNidSignedData,
     {kBody, 0, offsetof(CMS_ContentInfo, d.signedData), "d.signedData", {&CMS_SignedData_item}}},
    {kNidEnvelopedData,
     {kBody, 0, offsetof(CMS_ContentInfo, d.envelopedData), "d.envelopedData", {&CMS_EnvelopedData_item}}},
    {kNidDigestedData,
     {kBody, 0, offsetof(CMS_ContentInfo, d.digestedData), "d.digestedData", {&CMS_DigestedData_item}}},
    {kNidEncryptedData,
     {kBody, 0, offsetof(CMS_ContentInfo, d.encryptedData), "d.encryptedData", {&CMS_EncryptedData_item}}},
    {kNidAuthEnvelopedData,
     {kBody, 0, offsetof(CMS_ContentInfo, d.authEnvelopedData), "d.authEnvelopedData",
      {&CMS_AuthEnvelopedData_item}}},
    {kNidAuthData,
     {kBody, 0, offsetof(CMS_ContentInfo, d.authenticatedData), "d.authenticatedData",
      {&CMS_AuthenticatedData_item}}},
    {kNidCompressedData,
     {kBody, 0, offsetof(CMS_ContentInfo, d.compressedData), "d.compressedData", {&CMS_CompressedData_item}}},
};
// Content types outside the table fall back to this field, so an unknown type is held as ANY under
// the same [0] tag and does not fail for lack of a row. It lacks the streamed flag that the known
// bodies have.
constexpr ASN1_FIELD_DEF kContentOther = {kExp, 0, offsetof(CMS_ContentInfo, d.other), "d.other", {&ASN1_ANY_item}};
// The literal 8 is the number of rows in kContentRows and must be changed along with it, or a new
// row at the end would not be consulted. The contentType offset tells the codec which object
// identifier to match against the rows.
constexpr ASN1_SELECTOR_DEF kContentSelector = {
    0, offsetof(CMS_ContentInfo, contentType), nullptr, kContentRows, 8, &kContentOther, nullptr};
const ASN1_SELECTOR_DEF* content_selector() { return &kContentSelector; }

constexpr ASN1_SEQ_HOOKS kContentHooks = a::seq_hooks<CMS_ContentInfo>(0, &varl_cms_content_info_cb);
// contentType must stay first: the layout of d is looked up from it, so it has to be decoded
// before d is reached.
constexpr auto kContentFields = a::fields<CMS_ContentInfo>({
    TAMZEL_ASN1_FIELD(CMS_ContentInfo, contentType, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_SELECT_FIELD(CMS_ContentInfo, d, ASN1_FIELD_SELECT_BY_OBJECT, contentType, content_selector),
});
constexpr ASN1_ITEM_DEF kContent = ndef_sequence<CMS_ContentInfo>("CMS_ContentInfo", kContentFields, &kContentHooks);

// Signed attributes: sorted for signing (the list takes the sorted order),
// and in received order under a SET tag for verifying.
constexpr ASN1_FIELD_DEF kAttrSignField[] = {
    {ASN1_FIELD_SET_ORDER, 0, 0, "CMS_ATTRIBUTES", {&X509_ATTRIBUTE_item}}};
// Verification must hash the bytes as the signer ordered them, so this treats the list as a
// SEQUENCE OF, which does not sort, and then overrides the tag with universal SET. The attributes
// arrive in the message under A0 but are hashed beginning with 31. Using the sorting item here
// would break signatures from senders whose attributes were not in DER order.
constexpr ASN1_FIELD_DEF kAttrVerifyField[] = {
    {ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_IMPLICIT | ASN1_FIELD_UNIVERSAL, V_ASN1_SET, 0, "CMS_ATTRIBUTES",
     {&X509_ATTRIBUTE_item}}};
// These two items describe a bare list and not a record, so there is no structure size, and the
// single field sits at offset 0: the value passed in is the attribute list itself.
constexpr ASN1_ITEM_DEF kAttrSign = {ASN1_KIND_PRIMITIVE, -1, kAttrSignField, 0, nullptr, 0, "CMS_Attributes_Sign"};
constexpr ASN1_ITEM_DEF kAttrVerify = {ASN1_KIND_PRIMITIVE, -1, kAttrVerifyField, 0, nullptr, 0,
                                       "CMS_Attributes_Verify"};

// The integer is embedded and implicitly tagged, so a value of 0 encodes as 80 01 00. The list
// alternative starts with A1 and is a SEQUENCE OF GeneralNames, that is, a list whose entries are
// themselves lists of names.
constexpr auto kReceiptsFromAlts = a::alternatives<CMS_ReceiptsFrom>({
    TAMZEL_ASN1_FIELD(CMS_ReceiptsFrom, d.allOrFirstTier, kImp | kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_ReceiptsFrom, d.receiptList, kImp | kSeqOf, 1, GENERAL_NAMES_item),
});
constexpr ASN1_ITEM_DEF kReceiptsFrom = CMS_CHOICE(CMS_ReceiptsFrom, "CMS_ReceiptsFrom", kReceiptsFromAlts);

// receiptsFrom needs no tag here, because both alternatives of that choice already bring their
// own, 80 or A1. These cannot be confused with the 30 that opens receiptsTo.
constexpr auto kReceiptRequestFields = a::fields<CMS_ReceiptRequest>({
    TAMZEL_ASN1_FIELD(CMS_ReceiptRequest, signedContentIdentifier, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(CMS_ReceiptRequest, receiptsFrom, 0, 0, CMS_ReceiptsFrom_item),
    TAMZEL_ASN1_FIELD(CMS_ReceiptRequest, receiptsTo, kSeqOf, 0, GENERAL_NAMES_item),
});
constexpr ASN1_ITEM_DEF kReceiptRequest = a::sequence<CMS_ReceiptRequest>("CMS_ReceiptRequest", kReceiptRequestFields);

constexpr auto kReceiptFields = a::fields<CMS_Receipt>({
    TAMZEL_ASN1_FIELD(CMS_Receipt, version, kInt, 0, INT32_item),
    TAMZEL_ASN1_FIELD(CMS_Receipt, contentType, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(CMS_Receipt, signedContentIdentifier, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(CMS_Receipt, originatorSignatureValue, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kReceipt = a::sequence<CMS_Receipt>("CMS_Receipt", kReceiptFields);

// The tag numbers go from 0 to 2 with no [1], and that gap must be kept. The encoding is input to
// key derivation, so both parties have to produce identical bytes; any change of tag or order
// would give a different key, not a parse error.
constexpr auto kSharedInfoFields = a::fields<CMS_SharedInfo>({
    TAMZEL_ASN1_FIELD(CMS_SharedInfo, keyInfo, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(CMS_SharedInfo, entityUInfo, kExpOpt, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(CMS_SharedInfo, suppPubInfo, kExpOpt, 2, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kSharedInfo = a::sequence<CMS_SharedInfo>("CMS_SharedInfo", kSharedInfoFields);

// Codec callbacks receive a pointer to the slot that holds the value. This returns null both for a
// missing slot and for an empty one, so the callbacks need just one check. The cast is unchecked:
// T must be the record type of the item whose hook is running.
template <class T>
T* value_of(ASN1_VALUE** pval) {
    return pval != nullptr ? reinterpret_cast<T*>(*pval) : nullptr;
}

}  // namespace

// This type is registered through the typed macro and therefore does not appear in the CMS_ITEM
// list below.
TAMZEL_ASN1_TYPED_ITEM(CMS_ReceiptRequest, kReceiptRequest)

extern "C" {

// Items are reached through accessor functions, and the field tables refer to those functions, not
// to the item objects. That lets a table name an item defined later in the file. A new record
// needs a line in this list as well as its table.
#define CMS_ITEM(name, def) \
    const ASN1_ITEM_DEF* name##_item(void) { return &def; }
CMS_ITEM(CMS_ContentInfo, kContent)
CMS_ITEM(CMS_SignedData, kSigned)
CMS_ITEM(CMS_EncapsulatedContentInfo, kEci)
CMS_ITEM(CMS_SignerInfo, kSigner)
CMS_ITEM(CMS_SignerIdentifier, kSid)
CMS_ITEM(CMS_IssuerAndSerialNumber, kIas)
CMS_ITEM(CMS_CertificateChoices, kCertChoice)
CMS_ITEM(CMS_OtherCertificateFormat, kOtherCert)
CMS_ITEM(CMS_RevocationInfoChoice, kRevChoice)
CMS_ITEM(CMS_OtherRevocationInfoFormat, kOtherRev)
CMS_ITEM(CMS_EnvelopedData, kEnv)
CMS_ITEM(CMS_OriginatorInfo, kOriginator)
CMS_ITEM(CMS_EncryptedContentInfo, kEncInfo)
CMS_ITEM(CMS_RecipientInfo, kRecip)
CMS_ITEM(CMS_KeyTransRecipientInfo, kKtri)
CMS_ITEM(CMS_KeyAgreeRecipientInfo, kKari)
CMS_ITEM(CMS_OriginatorIdentifierOrKey, kOik)
CMS_ITEM(CMS_OriginatorPublicKey, kOpk)
CMS_ITEM(CMS_RecipientEncryptedKey, kRek)
CMS_ITEM(CMS_KeyAgreeRecipientIdentifier, kKariId)
CMS_ITEM(CMS_RecipientKeyIdentifier, kRKeyId)
CMS_ITEM(CMS_OtherKeyAttribute, kOtherKey)
CMS_ITEM(CMS_KEKRecipientInfo, kKekri)
CMS_ITEM(CMS_KEKIdentifier, kKekId)
CMS_ITEM(CMS_PasswordRecipientInfo, kPwri)
CMS_ITEM(CMS_OtherRecipientInfo, kOri)
CMS_ITEM(CMS_DigestedData, kDigested)
CMS_ITEM(CMS_EncryptedData, kEncrypted)
CMS_ITEM(CMS_AuthEnvelopedData, kAuthEnv)
CMS_ITEM(CMS_AuthenticatedData, kAuth)
CMS_ITEM(CMS_CompressedData, kCompressed)
CMS_ITEM(CMS_Attributes_Sign, kAttrSign)
CMS_ITEM(CMS_Attributes_Verify, kAttrVerify)
CMS_ITEM(CMS_ReceiptsFrom, kReceiptsFrom)
CMS_ITEM(CMS_Receipt, kReceipt)
CMS_ITEM(CMS_SharedInfo, kSharedInfo)
#undef CMS_ITEM

int varl_cms_SharedInfo_to_der(unsigned char** pder, X509_ALGOR* kekalg, ASN1_OCTET_STRING* ukm, int keylen) {
    // suppPubInfo carries the key length in bits as a four-byte big-endian number. For keylen 32,
    // bits is 256 and kl becomes 00 00 01 00; for keylen 16 it is 128, giving 00 00 00 80. Writing
    // the bytes by shifting keeps the result independent of the host's byte order.
    unsigned char kl[4];
    const uint32_t bits = static_cast<uint32_t>(keylen) * 8u;
    kl[0] = static_cast<unsigned char>(bits >> 24);
    kl[1] = static_cast<unsigned char>(bits >> 16);
    kl[2] = static_cast<unsigned char>(bits >> 8);
    kl[3] = static_cast<unsigned char>(bits);
    // The octet string and the shared info live on the stack and borrow kl, kekalg and ukm. They
    // are only encoded and must not be passed to an item free function, which would try to release
    // memory they do not own.
    ASN1_OCTET_STRING oklen{};
    oklen.type = V_ASN1_OCTET_STRING;
    oklen.length = 4;
    oklen.data = kl;
    // The initialisers are positional, so they depend on the member order of CMS_SharedInfo. A
    // null ukm is acceptable because entityUInfo is optional, and it is then left out of the
    // encoding.
    CMS_SharedInfo info{kekalg, ukm, &oklen};
    *pder = nullptr;
    // Clearing *pder first asks the encoder to allocate the output buffer, which the caller must
    // free afterwards. The encoder's result is returned unchanged, so callers have to check it
    // before using *pder.
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(&info), pder, &kSharedInfo);
}

// Handles ContentInfo events for both freeing and output. For output, the BEFORE events build the
// BIO chain that the content is written through, and the AFTER events finalise the message with
// that same chain. Returning 0 makes the operation fail.
int varl_cms_content_info_cb(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void* arg) {
    auto* cms = value_of<CMS_ContentInfo>(pval);
    if (cms == nullptr)
        return 1;
    // The meaning of arg depends on the event. This cast is used only by the stream and detached
    // cases; the two GET cases treat the same pointer as a place to store their result.
    auto* sarg = static_cast<ASN1_STREAMING_CTX*>(arg);
    switch (event) {
    // propq is owned by the record and is freed while the record is still intact. libctx is only
    // handed out and is not released here.
    case ASN1_EVENT_FREE_BEFORE:
        VARL_free(cms->ctx.propq);
        cms->ctx.propq = nullptr;
        return 1;
    case ASN1_EVENT_GET_LIBCTX:
        *static_cast<VARL_LIBRARY_CONTEXT**>(arg) = cms->ctx.libctx;
        return 1;
    case ASN1_EVENT_GET_PROPQ:
        *static_cast<const char**>(arg) = cms->ctx.propq;
        return 1;
    case ASN1_EVENT_STREAM_BEFORE:
        // CMS_stream prepares the content for streaming and records in boundary where it belongs
        // in the output. This has to happen before CMS_dataInit builds the chain. Detached output
        // has no embedded content and so enters one case lower, skipping this step.
        if (CMS_stream(&sarg->boundary, cms) <= 0)
            return 0;
        [[fallthrough]];
    case ASN1_EVENT_DETACHED_BEFORE:
        sarg->ndef_bio = CMS_dataInit(cms, sarg->out);
        return sarg->ndef_bio != nullptr;
    case ASN1_EVENT_STREAM_AFTER:
    case ASN1_EVENT_DETACHED_AFTER:
        // Finalising waits until the content has passed through the chain, since digests,
        // signatures and MACs depend on all of it. The fields computed here come after the content
        // in the encoding, so they can still be written.
        return CMS_dataFinal(cms, sarg->ndef_bio) > 0;
    default:
        return 1;
    }
}

int varl_cms_signer_info_cb(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    auto* si = value_of<CMS_SignerInfo>(pval);
    // The work is done after the encoded fields have been freed, while the record's own memory can
    // still be read.
    if (event == ASN1_EVENT_FREE_AFTER && si != nullptr) {
        // pctx_raw records whether this signer info owns pctx by itself. When it is not set, the
        // pointer is merely cleared, because releasing it here would take a reference that the
        // record does not hold.
        if (si->pctx_raw)
            EVP_PKEY_CTX_release(si->pctx);
        si->pctx = nullptr;
        EVP_PKEY_release(si->pkey);
        X509_release(si->signer);
        EVP_MD_CTX_dispose(si->mctx);
        si->pkey = nullptr;
        si->signer = nullptr;
        si->mctx = nullptr;
    }
    return 1;
}

int varl_cms_rek_cb(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    auto* rek = value_of<CMS_RecipientEncryptedKey>(pval);
    // The pkey is set for one recipient entry at a time, so it is released per entry and not in
    // varl_cms_kari_cb, which handles the state shared by the whole list.
    if (event == ASN1_EVENT_FREE_AFTER && rek != nullptr) {
        EVP_PKEY_release(rek->pkey);
        rek->pkey = nullptr;
    }
    return 1;
}

int varl_cms_kari_cb(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    auto* kari = value_of<CMS_KeyAgreeRecipientInfo>(pval);
    if (kari == nullptr)
        return 1;
    // Creating the record also creates its cipher context, so code that receives a
    // CMS_KeyAgreeRecipientInfo from the codec can count on ctx being set. If allocation fails,
    // returning 0 makes construction fail.
    if (event == ASN1_EVENT_NEW_AFTER) {
        if ((kari->ctx = EVP_CIPHER_CTX_alloc()) == nullptr)
            return 0;
        // EVP refuses key-wrap ciphers on a context without this flag, and wrapping the content
        // key for the recipients needs such a cipher.
        EVP_CIPHER_CTX_raise_flags(kari->ctx, kCipherCtxWrapAllow);
        kari->pctx = nullptr;
    } else if (event == ASN1_EVENT_FREE_AFTER) {
        EVP_PKEY_CTX_release(kari->pctx);
        EVP_CIPHER_CTX_dispose(kari->ctx);
        kari->pctx = nullptr;
        kari->ctx = nullptr;
    }
    return 1;
}

int varl_cms_recipient_info_cb(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    auto* ri = value_of<CMS_RecipientInfo>(pval);
    // The release must come before the codec frees the value: type and the pointer it selects are
    // needed to find the recipient's extra state, and neither is usable once the chosen
    // alternative is gone.
    if (event != ASN1_EVENT_FREE_BEFORE || ri == nullptr)
        return 1;
    switch (ri->type) {
    case CMS_RECIPINFO_TRANS:
        // The alternative may be null in a record that was only partly built, so it is tested
        // before use. The fields that belong to the encoding are left for the codec to free.
        if (CMS_KeyTransRecipientInfo* k = ri->d.ktri) {
            EVP_PKEY_release(k->pkey);
            X509_release(k->recip);
            EVP_PKEY_CTX_release(k->pctx);
            k->pkey = nullptr;
            k->recip = nullptr;
            k->pctx = nullptr;
        }
        break;
    case CMS_RECIPINFO_KEK:
        if (CMS_KEKRecipientInfo* k = ri->d.kekri) {
            // The key is secret, so it is overwritten before being freed. keylen gives the number
            // of bytes to wipe and must match the allocation, which is why it is reset only
            // afterwards.
            VARL_clear_free(k->key, k->keylen);
            k->key = nullptr;
            k->keylen = 0;
        }
        break;
    case CMS_RECIPINFO_PASS:
        if (CMS_PasswordRecipientInfo* p = ri->d.pwri) {
            // The password is wiped in the same way, using passlen as the size, so code that sets
            // pass must set a matching passlen with it.
            VARL_clear_free(p->pass, p->passlen);
            p->pass = nullptr;
            p->passlen = 0;
        }
        break;
    // Key-agreement recipients arrive here too and need nothing, because their item has its own
    // hook, varl_cms_kari_cb.
    default:
        break;
    }
    return 1;
}

}  // extern "C"
