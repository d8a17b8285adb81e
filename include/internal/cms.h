/* The records behind the CMS types and the routines the CMS files share
 * (content core, signed data, attributes and receipts, and the recipient
 * kinds built on them). */
#ifndef TAMZEL_INTERNAL_CMS_H
#define TAMZEL_INTERNAL_CMS_H

#include <stddef.h>
#include <stdint.h>

#include "internal/x509_attribute.h"
#include "varnel/cms.h"
#include "varnel/x509v3.h"

#ifdef __cplusplus
extern "C" {
#endif

// Lays out the memory records for Cryptographic Message Syntax objects and declares the routines
// working on them. A CMS_ContentInfo is the root: its content type picks one union member, and
// that record owns the nested signers, recipients, certificates or encrypted content. Many records
// mix fields that are encoded with run-time state such as keys and contexts, which the item
// callbacks and bind routines look after. Content is processed as a stream: a bio routine builds a
// filter chain for the content type, the bytes pass through it, and a finishing routine then takes
// digests, signatures or tags from that chain.
struct bio_st;
struct evp_pkey_ctx_st;
struct evp_cipher_ctx_st;

/* The library context (borrowed) and property query (owned copy) every
 * fetch made for an object uses. */
struct cms_lib_binding_st {
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
};

/* Flag of a content string whose bytes the processing chain still has to
 * produce. */
#define CMS_CONTENT_PLACEHOLDER 0x20

// Names a certificate by its issuer and the serial number that issuer gave it; the serial alone is
// not unique. Signer, originator and key-agreement recipient identifiers share this form.
typedef struct cms_issuer_and_serial_st {
    X509_NAME* issuer;
    ASN1_INTEGER* serialNumber;
} CMS_IssuerAndSerialNumber;

/* Signer and key-transport recipient identifiers. */
#define CMS_SIGNERINFO_ISSUER_SERIAL 0
#define CMS_SIGNERINFO_KEYIDENTIFIER 1
// The type says which pointer in the union is live, so set both together; reading the other member
// would treat one record as another. The form also drives the version of the enclosing record: in
// CMS a signer named by issuer and serial has version 1, one named by key identifier version 3.
struct cms_signer_identifier_st {
    int32_t type;
    union {
        CMS_IssuerAndSerialNumber* issuerAndSerialNumber;
        ASN1_OCTET_STRING* subjectKeyIdentifier;
    } d;
};

// Content with the type it claims to have. A NULL eContent means the content is detached and must
// be supplied separately, which differs from a present but empty string.
typedef struct cms_encapsulated_content_info_st {
    ASN1_OBJECT* eContentType;
    ASN1_OCTET_STRING* eContent;
    int32_t partial; /* 1 while a body made here is still being built */
} CMS_EncapsulatedContentInfo;

// One signer's entry. The fields from version to unsignedAttrs mirror the encoded SignerInfo;
// those from signer on exist in memory alone, so a freshly decoded record has to be given them
// before it can be used.
struct cms_signer_info_st {
    int32_t version;
    CMS_SignerIdentifier* sid;
    X509_ALGOR* digestAlgorithm;
    // When signed attributes are present, the signature covers their encoding, and the content is
    // tied in through the message-digest attribute among them. Without them the signature covers
    // the content directly. Changing an attribute after signing therefore breaks the signature.
    VARNEL_PTR_STACK* signedAttrs; /* of X509_ATTRIBUTE */
    X509_ALGOR* signatureAlgorithm;
    ASN1_OCTET_STRING* signature;
    // Outside the signature, so these can be added after signing, as countersignatures are.
    VARNEL_PTR_STACK* unsignedAttrs; /* of X509_ATTRIBUTE */
    X509* signer;                    /* one reference */
    EVP_PKEY* pkey;                  /* one reference */
    EVP_MD_CTX* mctx;
    struct evp_pkey_ctx_st* pctx; /* valid only within one signing or verification */
    // Points at the ctx member inside the owning CMS_ContentInfo, so this record must not be used
    // with it after that object is gone.
    const CMS_LIB_BINDING* cms_ctx;
    // Settles who frees pctx: when 0, this record must not release it. Any code that replaces pctx
    // has to keep this flag in step, or the context is leaked or freed twice.
    int32_t pctx_raw;   /* pctx is a raw-signature context this record releases */
    int32_t pctx_ready; /* pctx was set up at signer addition and is not used yet */
};

// The object identifier decides how the value is to be read, hence the open ASN1_TYPE.
typedef struct cms_other_certificate_format_st {
    ASN1_OBJECT* otherCertFormat;
    ASN1_TYPE* otherCert;
} CMS_OtherCertificateFormat;

// These values number the union members and are not the tags of the encoding. The plain
// certificate is untagged there and the rest start at [0], so CMS_CERTCHOICE_OTHER is 4 here but
// carries tag [3].
#define CMS_CERTCHOICE_CERT 0
#define CMS_CERTCHOICE_EXCERT 1
#define CMS_CERTCHOICE_V1ACERT 2
#define CMS_CERTCHOICE_V2ACERT 3
#define CMS_CERTCHOICE_OTHER 4
// Just the plain certificate is held as a parsed X509. The extended and attribute certificates
// stay as strings, so code looking for an X509 must test the type first and skip the other forms.
struct cms_certificate_choices_st {
    int32_t type;
    union {
        X509* certificate;
        ASN1_STRING* extendedCertificate;
        ASN1_STRING* v1AttrCert;
        ASN1_STRING* v2AttrCert;
        CMS_OtherCertificateFormat* other;
    } d;
};

typedef struct cms_other_revocation_info_format_st {
    ASN1_OBJECT* otherRevInfoFormat;
    ASN1_TYPE* otherRevInfo;
} CMS_OtherRevocationInfoFormat;

#define CMS_REVCHOICE_CRL 0
#define CMS_REVCHOICE_OTHER 1
// As with certificates, check the type before taking crl: the other form carries revocation data
// of a different format, such as an OCSP response.
struct cms_revocation_info_choice_st {
    int32_t type;
    union {
        X509_CRL* crl;
        CMS_OtherRevocationInfoFormat* other;
    } d;
};

// The digest algorithms stand ahead of the content so that a reader can start the needed digests
// before the bytes arrive and verify in one pass. A signer whose digest is not listed would find
// no running digest for it. The signer list may be empty, which is how a bare bundle of
// certificates and CRLs is carried.
typedef struct cms_signed_data_st {
    int32_t version;
    VARNEL_PTR_STACK* digestAlgorithms; /* of X509_ALGOR */
    CMS_EncapsulatedContentInfo* encapContentInfo;
    VARNEL_PTR_STACK* certificates; /* of CMS_CertificateChoices */
    VARNEL_PTR_STACK* crls;         /* of CMS_RevocationInfoChoice */
    VARNEL_PTR_STACK* signerInfos;  /* of CMS_SignerInfo */
} CMS_SignedData;

// The lists hold the same choice records as those of CMS_SignedData. They help recipients find the
// originator's certificates and are optional.
typedef struct cms_originator_info_st {
    VARNEL_PTR_STACK* certificates;
    VARNEL_PTR_STACK* crls;
} CMS_OriginatorInfo;

// Shared by the enveloped, authenticated-enveloped and encrypted types. The first three fields are
// encoded; the rest is working state for one encryption or decryption, and the content key in it
// must never reach the output.
typedef struct cms_encrypted_content_info_st {
    ASN1_OBJECT* contentType;
    X509_ALGOR* contentEncryptionAlgorithm;
    ASN1_OCTET_STRING* encryptedContent;
    // When decrypting, this stays unset and the cipher has to come from
    // contentEncryptionAlgorithm.
    const EVP_CIPHER* cipher; /* set only for encryption */
    // Keep keylen in step with the buffer, because the wipe before release depends on it.
    unsigned char* key;       /* wiped before release */
    size_t keylen;
    // Authentication tag of an AEAD cipher; in authenticated-enveloped data it travels in the
    // outer record's mac field, not next to the ciphertext.
    unsigned char* tag;
    size_t taglen;
    // With 0, a success result does not prove that the recipient's key was the right one, so
    // callers must not read it that way.
    int32_t debug;      /* 1: decryption failures are reported, not hidden */
    int32_t havenocert; /* 1: decryption runs without a recipient certificate */
} CMS_EncryptedContentInfo;

// Carries the content key encrypted directly to one recipient's public key. The recipient
// identifier reuses the signer's type, but the versions differ: 0 for issuer and serial, 2 for a
// key identifier.
typedef struct cms_key_trans_recipient_info_st {
    int32_t version;
    CMS_SignerIdentifier* rid;
    X509_ALGOR* keyEncryptionAlgorithm;
    ASN1_OCTET_STRING* encryptedKey;
    X509* recip;
    EVP_PKEY* pkey;
    struct evp_pkey_ctx_st* pctx;
    const CMS_LIB_BINDING* cms_ctx;
} CMS_KeyTransRecipientInfo;

typedef struct cms_originator_public_key_st {
    X509_ALGOR* algorithm;
    ASN1_BIT_STRING* publicKey;
} CMS_OriginatorPublicKey;

#define CMS_OIK_ISSUER_SERIAL 0
#define CMS_OIK_KEYIDENTIFIER 1
#define CMS_OIK_PUBKEY 2
// The public-key form suits an ephemeral originator key, which has no certificate to refer to and
// so must travel in the message itself.
typedef struct cms_originator_identifier_or_key_st {
    int32_t type;
    union {
        CMS_IssuerAndSerialNumber* issuerAndSerialNumber;
        ASN1_OCTET_STRING* subjectKeyIdentifier;
        CMS_OriginatorPublicKey* originatorKey;
    } d;
} CMS_OriginatorIdentifierOrKey;

struct cms_other_key_attribute_st {
    ASN1_OBJECT* keyAttrId;
    ASN1_TYPE* keyAttr;
};

typedef struct cms_recipient_key_identifier_st {
    ASN1_OCTET_STRING* subjectKeyIdentifier;
    ASN1_GENERALIZEDTIME* date;
    CMS_OtherKeyAttribute* other;
} CMS_RecipientKeyIdentifier;

#define CMS_REK_ISSUER_SERIAL 0
#define CMS_REK_KEYIDENTIFIER 1
// The values match the signer identifier's 0 and 1, but member 1 is a CMS_RecipientKeyIdentifier
// here and a bare octet string there, so the two unions cannot be handled by common code.
typedef struct cms_key_agree_recipient_identifier_st {
    int32_t type;
    union {
        CMS_IssuerAndSerialNumber* issuerAndSerialNumber;
        CMS_RecipientKeyIdentifier* rKeyId;
    } d;
} CMS_KeyAgreeRecipientIdentifier;

// The content key wrapped for one recipient of a key-agreement entry; the algorithm and the
// originator are kept once in the enclosing record.
struct cms_recipient_encrypted_key_st {
    CMS_KeyAgreeRecipientIdentifier* rid;
    ASN1_OCTET_STRING* encryptedKey;
    EVP_PKEY* pkey; /* the recipient's public key, one reference */
};

// One originator key can serve several recipients. Since pctx and ctx sit here and not in the
// per-recipient entries, recipients have to be handled one after another, with the state set up
// afresh for each.
typedef struct cms_key_agree_recipient_info_st {
    int32_t version;
    CMS_OriginatorIdentifierOrKey* originator;
    // Optional extra input to key derivation, NULL when absent. Both sides must use the same
    // bytes, or they derive different wrapping keys.
    ASN1_OCTET_STRING* ukm;
    X509_ALGOR* keyEncryptionAlgorithm;
    VARNEL_PTR_STACK* recipientEncryptedKeys; /* of CMS_RecipientEncryptedKey */
    struct evp_pkey_ctx_st* pctx;
    struct evp_cipher_ctx_st* ctx;
    const CMS_LIB_BINDING* cms_ctx;
} CMS_KeyAgreeRecipientInfo;

typedef struct cms_kek_identifier_st {
    ASN1_OCTET_STRING* keyIdentifier;
    ASN1_GENERALIZEDTIME* date;
    CMS_OtherKeyAttribute* other;
} CMS_KEKIdentifier;

// Wraps the content key under a symmetric key both parties already hold; kekid tells the recipient
// which one.
typedef struct cms_kek_recipient_info_st {
    int32_t version;
    CMS_KEKIdentifier* kekid;
    X509_ALGOR* keyEncryptionAlgorithm;
    ASN1_OCTET_STRING* encryptedKey;
    unsigned char* key; /* wiped before release */
    size_t keylen;
    const CMS_LIB_BINDING* cms_ctx;
} CMS_KEKRecipientInfo;

// Derives the wrapping key from a password. keyDerivationAlgorithm describes that derivation,
// keyEncryptionAlgorithm the wrapping done with its result.
typedef struct cms_password_recipient_info_st {
    int32_t version;
    X509_ALGOR* keyDerivationAlgorithm;
    X509_ALGOR* keyEncryptionAlgorithm;
    ASN1_OCTET_STRING* encryptedKey;
    unsigned char* pass; /* wiped before release */
    size_t passlen;
    const CMS_LIB_BINDING* cms_ctx;
} CMS_PasswordRecipientInfo;

typedef struct cms_other_recipient_info_st {
    ASN1_OBJECT* oriType;
    ASN1_TYPE* oriValue;
} CMS_OtherRecipientInfo;

// The type must agree with the live union member; the kind numbers are the ones
// varl_cms_pkey_ri_kind returns, where -1 is no kind and must not be stored here.
struct cms_recipient_info_st {
    int32_t type;
    union {
        CMS_KeyTransRecipientInfo* ktri;
        CMS_KeyAgreeRecipientInfo* kari;
        CMS_KEKRecipientInfo* kekri;
        CMS_PasswordRecipientInfo* pwri;
        CMS_OtherRecipientInfo* ori;
    } d;
};

// Every recipient entry protects the same content key, so opening any one of them is enough to
// decrypt the single encryptedContentInfo.
typedef struct cms_enveloped_data_st {
    int32_t version;
    CMS_OriginatorInfo* originatorInfo;
    VARNEL_PTR_STACK* recipientInfos; /* of CMS_RecipientInfo */
    CMS_EncryptedContentInfo* encryptedContentInfo;
    VARNEL_PTR_STACK* unprotectedAttrs;
} CMS_EnvelopedData;

typedef struct cms_digested_data_st {
    int32_t version;
    X509_ALGOR* digestAlgorithm;
    CMS_EncapsulatedContentInfo* encapContentInfo;
    ASN1_OCTET_STRING* digest;
} CMS_DigestedData;

// Has no recipient list: the content key must reach the reader by some means outside the message.
typedef struct cms_encrypted_data_st {
    int32_t version;
    CMS_EncryptedContentInfo* encryptedContentInfo;
    VARNEL_PTR_STACK* unprotectedAttrs;
} CMS_EncryptedData;

// Unlike plain enveloped data, the content is covered by a tag, kept in mac. The authAttrs are
// authenticated but not encrypted, so altering them makes the final tag check fail.
typedef struct cms_auth_enveloped_data_st {
    int32_t version;
    CMS_OriginatorInfo* originatorInfo;
    VARNEL_PTR_STACK* recipientInfos;
    CMS_EncryptedContentInfo* authEncryptedContentInfo;
    VARNEL_PTR_STACK* authAttrs;
    ASN1_OCTET_STRING* mac;
    VARNEL_PTR_STACK* unauthAttrs;
} CMS_AuthEnvelopedData;

// The content is authenticated but stays readable. With authAttrs present, the MAC covers those
// attributes and digestAlgorithm gives the content digest placed among them; without them the MAC
// covers the content itself.
typedef struct cms_authenticated_data_st {
    int32_t version;
    CMS_OriginatorInfo* originatorInfo;
    VARNEL_PTR_STACK* recipientInfos;
    X509_ALGOR* macAlgorithm;
    X509_ALGOR* digestAlgorithm;
    CMS_EncapsulatedContentInfo* encapContentInfo;
    VARNEL_PTR_STACK* authAttrs;
    ASN1_OCTET_STRING* mac;
    VARNEL_PTR_STACK* unauthAttrs;
} CMS_AuthenticatedData;

typedef struct cms_compressed_data_st {
    int32_t version;
    X509_ALGOR* compressionAlgorithm;
    CMS_EncapsulatedContentInfo* encapContentInfo;
} CMS_CompressedData;

// There is no numeric selector: contentType itself decides which union member is live. Replace the
// identifier and the pointer together, or later code will read and free the wrong record.
struct cms_content_info_st {
    ASN1_OBJECT* contentType;
    union {
        ASN1_OCTET_STRING* data;
        CMS_SignedData* signedData;
        CMS_EnvelopedData* envelopedData;
        CMS_DigestedData* digestedData;
        CMS_EncryptedData* encryptedData;
        CMS_AuthEnvelopedData* authEnvelopedData;
        CMS_AuthenticatedData* authenticatedData;
        CMS_CompressedData* compressedData;
        ASN1_TYPE* other;
        // Gives access to whichever pointer is live, for instance to test it for NULL without
        // first working out the type.
        void* ptr;
    } d;
    // Held by value, and signer and recipient records keep its address. The object must therefore
    // not be copied or moved as plain memory, since varl_cms_object_of would then lead back to the
    // old one.
    CMS_LIB_BINDING ctx;
};

/* Receipts. */
#define CMS_RECEIPTS_FROM_ALL_OR_FIRST_TIER 0
#define CMS_RECEIPTS_FROM_LIST 1
// Member 0 is a number stored in the union, not a pointer. Reading receiptList without checking
// the type would treat that number as an address.
typedef struct cms_receipts_from_st {
    int32_t type;
    union {
        int32_t allOrFirstTier;
        VARNEL_PTR_STACK* receiptList; /* of GENERAL_NAMES */
    } d;
} CMS_ReceiptsFrom;

// Asks recipients for a signed receipt: receiptsFrom limits who should answer and receiptsTo says
// where answers go. The identifier comes back in CMS_Receipt, which lets an answer be matched to
// its request.
struct cms_receipt_request_st {
    ASN1_OCTET_STRING* signedContentIdentifier;
    CMS_ReceiptsFrom* receiptsFrom;
    VARNEL_PTR_STACK* receiptsTo; /* of GENERAL_NAMES */
};

// Repeats the content identifier and the signature value of the original message, tying the
// receipt to that one signer and message.
typedef struct cms_receipt_st {
    int32_t version;
    ASN1_OBJECT* contentType;
    ASN1_OCTET_STRING* signedContentIdentifier;
    ASN1_OCTET_STRING* originatorSignatureValue;
} CMS_Receipt;

/* Key-derivation input of key-agreement recipients. */
typedef struct cms_shared_info_st {
    // Both parties must build identical bytes, since the encoding feeds the key derivation. The
    // standard puts the key length into suppPubInfo in bits as four big-endian bytes: a 32-byte
    // key gives 256, or 00 00 01 00.
    X509_ALGOR* keyInfo;
    ASN1_OCTET_STRING* entityUInfo;
    ASN1_OCTET_STRING* suppPubInfo;
} CMS_SharedInfo;

/* Items of the types above. */
const struct ASN1_ITEM_st* CMS_SignedData_item(void);
const struct ASN1_ITEM_st* CMS_EncapsulatedContentInfo_item(void);
const struct ASN1_ITEM_st* CMS_SignerInfo_item(void);
const struct ASN1_ITEM_st* CMS_SignerIdentifier_item(void);
const struct ASN1_ITEM_st* CMS_IssuerAndSerialNumber_item(void);
const struct ASN1_ITEM_st* CMS_CertificateChoices_item(void);
const struct ASN1_ITEM_st* CMS_OtherCertificateFormat_item(void);
const struct ASN1_ITEM_st* CMS_RevocationInfoChoice_item(void);
const struct ASN1_ITEM_st* CMS_OtherRevocationInfoFormat_item(void);
const struct ASN1_ITEM_st* CMS_EnvelopedData_item(void);
const struct ASN1_ITEM_st* CMS_OriginatorInfo_item(void);
const struct ASN1_ITEM_st* CMS_EncryptedContentInfo_item(void);
const struct ASN1_ITEM_st* CMS_RecipientInfo_item(void);
const struct ASN1_ITEM_st* CMS_KeyTransRecipientInfo_item(void);
const struct ASN1_ITEM_st* CMS_KeyAgreeRecipientInfo_item(void);
const struct ASN1_ITEM_st* CMS_OriginatorIdentifierOrKey_item(void);
const struct ASN1_ITEM_st* CMS_OriginatorPublicKey_item(void);
const struct ASN1_ITEM_st* CMS_RecipientEncryptedKey_item(void);
const struct ASN1_ITEM_st* CMS_KeyAgreeRecipientIdentifier_item(void);
const struct ASN1_ITEM_st* CMS_RecipientKeyIdentifier_item(void);
const struct ASN1_ITEM_st* CMS_OtherKeyAttribute_item(void);
const struct ASN1_ITEM_st* CMS_KEKRecipientInfo_item(void);
const struct ASN1_ITEM_st* CMS_KEKIdentifier_item(void);
const struct ASN1_ITEM_st* CMS_PasswordRecipientInfo_item(void);
const struct ASN1_ITEM_st* CMS_OtherRecipientInfo_item(void);
const struct ASN1_ITEM_st* CMS_DigestedData_item(void);
const struct ASN1_ITEM_st* CMS_EncryptedData_item(void);
const struct ASN1_ITEM_st* CMS_AuthEnvelopedData_item(void);
const struct ASN1_ITEM_st* CMS_AuthenticatedData_item(void);
const struct ASN1_ITEM_st* CMS_CompressedData_item(void);
// The signature covers the attributes encoded under the ordinary SET OF tag, not the [0] tag they
// carry in the message, so the message bytes cannot be digested as they stand.
const struct ASN1_ITEM_st* CMS_Attributes_Sign_item(void);
const struct ASN1_ITEM_st* CMS_Attributes_Verify_item(void);
const struct ASN1_ITEM_st* CMS_ReceiptsFrom_item(void);
const struct ASN1_ITEM_st* CMS_Receipt_item(void);
const struct ASN1_ITEM_st* CMS_SharedInfo_item(void);

/* The DER of the shared info for a key-encryption algorithm, user keying
 * material (or NULL) and a key length in bytes, in a new buffer at *pder:
 * its length, or 0 or below. */
int varl_cms_SharedInfo_to_der(unsigned char** pder, X509_ALGOR* kekalg, ASN1_OCTET_STRING* ukm, int keylen);

/* Item callbacks. */
int varl_cms_content_info_cb(int event, struct ASN1_VALUE_st** pval, const struct ASN1_ITEM_st* it, void* arg);
// The callbacks cover records whose run-time members, such as keys and contexts, are not part of
// the encoding and so are not handled by the item's field list.
int varl_cms_signer_info_cb(int event, struct ASN1_VALUE_st** pval, const struct ASN1_ITEM_st* it, void* arg);
int varl_cms_rek_cb(int event, struct ASN1_VALUE_st** pval, const struct ASN1_ITEM_st* it, void* arg);
int varl_cms_kari_cb(int event, struct ASN1_VALUE_st** pval, const struct ASN1_ITEM_st* it, void* arg);
int varl_cms_recipient_info_cb(int event, struct ASN1_VALUE_st** pval, const struct ASN1_ITEM_st* it, void* arg);

/* Library binding. */
const CMS_LIB_BINDING* varl_cms_ctx_of(const CMS_ContentInfo* cms);
/* The object a binding belongs to (every binding is a member of one). */
CMS_ContentInfo* varl_cms_object_of(const CMS_LIB_BINDING* ctx);
VARL_LIBRARY_CONTEXT* varl_cms_ctx_libctx(const CMS_LIB_BINDING* ctx);
const char* varl_cms_ctx_propq(const CMS_LIB_BINDING* ctx);
void varl_cms_bind_libctx(CMS_ContentInfo* cms);
CMS_ContentInfo* varl_cms_data_create(VARL_LIBRARY_CONTEXT* libctx, const char* propq);

/* Identifiers. */
int varl_cms_set1_ias(CMS_IssuerAndSerialNumber** pias, X509* cert);
int varl_cms_set1_keyid(ASN1_OCTET_STRING** pkeyid, X509* cert);
int varl_cms_ias_cert_compare(const CMS_IssuerAndSerialNumber* ias, X509* cert);
int varl_cms_keyid_cert_compare(const ASN1_OCTET_STRING* keyid, X509* cert);

/* Digest and cipher filters. */
struct bio_st* varl_cms_DigestAlgorithm_init_bio(const X509_ALGOR* alg, const CMS_LIB_BINDING* ctx);
// The lookup goes by digest algorithm, so signers sharing a digest can share one filter in the
// chain.
int varl_cms_DigestAlgorithm_find_ctx(EVP_MD_CTX* target, struct bio_st* chain, const X509_ALGOR* alg);
struct bio_st* varl_cms_content_bio(CMS_ContentInfo* cms);
CMS_ContentInfo* varl_cms_digested_data_create(const EVP_MD* md, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
struct bio_st* varl_cms_digested_data_bio(CMS_ContentInfo* cms);
// Run this after the whole content has passed through the chain; verify chooses between checking
// the stored digest and filling it in.
int varl_cms_DigestedData_do_final(CMS_ContentInfo* cms, struct bio_st* chain, int verify);
int varl_cms_EncryptedContent_init(CMS_EncryptedContentInfo* ec, const EVP_CIPHER* cipher, const unsigned char* key,
                                   size_t keylen, const CMS_LIB_BINDING* ctx);
struct bio_st* varl_cms_EncryptedContent_init_bio(CMS_EncryptedContentInfo* ec,
                                                  const CMS_LIB_BINDING* ctx); // CT: the key length check's verdict
struct bio_st* varl_cms_encrypted_data_bio(CMS_ContentInfo* cms);

/* Enveloped and authenticated-enveloped data. */
CMS_EnvelopedData* varl_cms_get0_enveloped(CMS_ContentInfo* cms);
CMS_AuthEnvelopedData* varl_cms_get0_auth_enveloped(CMS_ContentInfo* cms);
// Spares callers the differing member names, encryptedContentInfo in one type and
// authEncryptedContentInfo in another.
CMS_EncryptedContentInfo* varl_cms_enc_content_of(CMS_ContentInfo* cms);
/* The recipient kind a key calls for (-1 none), and whether it serves one. */
int varl_cms_pkey_ri_kind(EVP_PKEY* pk);
int varl_cms_pkey_accepts_ri_kind(EVP_PKEY* pk, int kind);
/* The key type's part of a recipient: cmd 0 before encrypting, 1 before
 * decrypting; 1 done, 0 or below failure. */
int varl_cms_env_asn1_ctrl(CMS_RecipientInfo* ri, int cmd);
int varl_cms_rsa_envelope(CMS_RecipientInfo* ri, int decrypt);
int varl_cms_dh_envelope(CMS_RecipientInfo* ri, int decrypt);
int varl_cms_ecdh_envelope(CMS_RecipientInfo* ri, int decrypt);
/* Key-agreement and password recipients. */
int varl_cms_RecipientInfo_kari_setup(CMS_RecipientInfo* ri, X509* recip, EVP_PKEY* recip_key, X509* originator,
                                      EVP_PKEY* originator_key, unsigned int flags, const CMS_LIB_BINDING* ctx);
int varl_cms_RecipientInfo_kari_encrypt(CMS_ContentInfo* cms,
                                        CMS_RecipientInfo* ri); // CT: nothing of the content key
int varl_cms_RecipientInfo_pwri_crypt(CMS_ContentInfo* cms, CMS_RecipientInfo* ri,
                                      int encrypt); // CT: whether the unwrapped key checks out
struct bio_st* varl_cms_enveloped_data_bio(CMS_ContentInfo* cms);
struct bio_st* varl_cms_AuthEnvelopedData_init_bio(CMS_ContentInfo* cms);
int varl_cms_EnvelopedData_final(CMS_ContentInfo* cms, struct bio_st* chain);
int varl_cms_AuthEnvelopedData_final(CMS_ContentInfo* cms, struct bio_st* chain);
// Decoding builds recipient records without knowing the object around them, so their cms_ctx must
// be set before any operation that fetches algorithms.
void varl_cms_recipients_bind(CMS_ContentInfo* cms);

/* Signed data. */
CMS_SignedData* cms_signed_data_init(CMS_ContentInfo* cms);
// The same step for signer records; it is needed again when signers enter the object by decoding.
void varl_cms_signer_infos_bind(CMS_ContentInfo* cms);
int varl_cms_set1_SignerIdentifier(CMS_SignerIdentifier* sid, X509* cert, int type, const CMS_LIB_BINDING* ctx);
int varl_cms_sid_values_of(CMS_SignerIdentifier* sid, ASN1_OCTET_STRING** keyid, X509_NAME** issuer,
                           ASN1_INTEGER** sno);
int varl_cms_sid_cert_compare(CMS_SignerIdentifier* sid, X509* cert);
struct bio_st* varl_cms_signed_data_bio(CMS_ContentInfo* cms);
// The digests are complete only once all content has gone through the chain, so signing earlier
// would cover a part of it.
int varl_cms_signed_data_finish(CMS_ContentInfo* cms, struct bio_st* chain);
int cms_sd_asn1_ctrl(CMS_SignerInfo* si, int cmd);

/* Key-type hooks of signer infos: 1 done, 0 or below failure. */
int varl_cms_rsa_sign(CMS_SignerInfo* si, int verify);
int varl_cms_ec_dsa_sign_params(CMS_SignerInfo* si, int verify);

/* Attributes and receipts. */
int varl_cms_si_check_attributes(const CMS_SignerInfo* si);
int varl_cms_signing_certs_check(const CMS_SignerInfo* si, const VARNEL_PTR_STACK* chain);
// No buffer size is passed, so dig must have room for the largest digest the library supports; the
// length used comes back in diglen.
int cms_msg_sig_digest_compute(CMS_SignerInfo* si, unsigned char* dig, unsigned int* diglen);
int varl_cms_msgSigDigest_add1(CMS_SignerInfo* dest, CMS_SignerInfo* src);
ASN1_OCTET_STRING* varl_cms_encode_Receipt(CMS_SignerInfo* si);
// Takes two messages: the receipt in cms and the original that asked for it in req_cms. Swapping
// them compares the wrong way round.
int varl_cms_Receipt_verify(CMS_ContentInfo* cms, CMS_ContentInfo* req_cms);

#ifdef __cplusplus
}
#endif

#endif
