/* Certificate management protocol (RFC 4210, RFC 9480): the message types
 * as ASN.1 types, the context that holds a transaction's settings and
 * results, status texts and logging, headers, protection, and building,
 * reading and writing messages. */
#ifndef VARNEL_CMP_H
#define VARNEL_CMP_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/crmf.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/http.h"
#include "varnel/stack.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Body types: the alternative of VARL_CMP_PKIBODY. */
#define VARL_CMP_PKIBODY_IR 0
/* The numbers run from 0 without a gap and double as the explicit tag of the alternative in the
   encoding, so renumbering one changes what goes on the wire. A response is often the request plus
   one, as IR 0 and IP 1 or KUR 7 and KUP 8, but that is no rule: P10CR 4 is answered by CP 3. */
#define VARL_CMP_PKIBODY_IP 1
#define VARL_CMP_PKIBODY_CR 2
#define VARL_CMP_PKIBODY_CP 3
#define VARL_CMP_PKIBODY_P10CR 4
#define VARL_CMP_PKIBODY_POPDECC 5
#define VARL_CMP_PKIBODY_POPDECR 6
#define VARL_CMP_PKIBODY_KUR 7
#define VARL_CMP_PKIBODY_KUP 8
#define VARL_CMP_PKIBODY_KRR 9
#define VARL_CMP_PKIBODY_KRP 10
#define VARL_CMP_PKIBODY_RR 11
#define VARL_CMP_PKIBODY_RP 12
#define VARL_CMP_PKIBODY_CCR 13
#define VARL_CMP_PKIBODY_CCP 14
#define VARL_CMP_PKIBODY_CKUANN 15
#define VARL_CMP_PKIBODY_CANN 16
#define VARL_CMP_PKIBODY_RANN 17
#define VARL_CMP_PKIBODY_CRLANN 18
#define VARL_CMP_PKIBODY_PKICONF 19
#define VARL_CMP_PKIBODY_NESTED 20
#define VARL_CMP_PKIBODY_GENM 21
#define VARL_CMP_PKIBODY_GENP 22
#define VARL_CMP_PKIBODY_ERROR 23
#define VARL_CMP_PKIBODY_CERTCONF 24
#define VARL_CMP_PKIBODY_POLLREQ 25
#define VARL_CMP_PKIBODY_POLLREP 26
/* Alias of the last alternative, so valid types are 0 to 26; a new body type has to move it. */
#define VARL_CMP_PKIBODY_TYPE_MAX VARL_CMP_PKIBODY_POLLREP

/* PKIStatus values. */
#define VARL_CMP_PKISTATUS_trans (-2)
/* The protocol's own status codes start at 0, so the two negative values exist only locally and do
   not belong in an encoded status. */
#define VARL_CMP_PKISTATUS_unspecified (-1)
#define VARL_CMP_PKISTATUS_accepted 0
#define VARL_CMP_PKISTATUS_grantedWithMods 1
#define VARL_CMP_PKISTATUS_rejection 2
#define VARL_CMP_PKISTATUS_waiting 3
#define VARL_CMP_PKISTATUS_revocationWarning 4
#define VARL_CMP_PKISTATUS_revocationNotification 5
#define VARL_CMP_PKISTATUS_keyUpdateWarning 6

/* Failure-information bits (bit n of failInfo and of the int masks). */
#define VARL_CMP_PKIFAILUREINFO_badAlg 0
/* These are bit positions and not masks: badRequest is 2 and its mask is 1 << 2 = 4. badAlg with
   badRequest gives 1 + 4 = 5, whereas combining the raw constants badAlg and badRequest with OR
   would give 2. */
#define VARL_CMP_PKIFAILUREINFO_badMessageCheck 1
#define VARL_CMP_PKIFAILUREINFO_badRequest 2
#define VARL_CMP_PKIFAILUREINFO_badTime 3
#define VARL_CMP_PKIFAILUREINFO_badCertId 4
#define VARL_CMP_PKIFAILUREINFO_badDataFormat 5
#define VARL_CMP_PKIFAILUREINFO_wrongAuthority 6
#define VARL_CMP_PKIFAILUREINFO_incorrectData 7
#define VARL_CMP_PKIFAILUREINFO_missingTimeStamp 8
#define VARL_CMP_PKIFAILUREINFO_badPOP 9
#define VARL_CMP_PKIFAILUREINFO_certRevoked 10
#define VARL_CMP_PKIFAILUREINFO_certConfirmed 11
#define VARL_CMP_PKIFAILUREINFO_wrongIntegrity 12
#define VARL_CMP_PKIFAILUREINFO_badRecipientNonce 13
#define VARL_CMP_PKIFAILUREINFO_timeNotAvailable 14
#define VARL_CMP_PKIFAILUREINFO_unacceptedPolicy 15
#define VARL_CMP_PKIFAILUREINFO_unacceptedExtension 16
#define VARL_CMP_PKIFAILUREINFO_addInfoNotAvailable 17
#define VARL_CMP_PKIFAILUREINFO_badSenderNonce 18
#define VARL_CMP_PKIFAILUREINFO_badCertTemplate 19
#define VARL_CMP_PKIFAILUREINFO_signerNotTrusted 20
#define VARL_CMP_PKIFAILUREINFO_transactionIdInUse 21
#define VARL_CMP_PKIFAILUREINFO_unsupportedVersion 22
#define VARL_CMP_PKIFAILUREINFO_notAuthorized 23
#define VARL_CMP_PKIFAILUREINFO_systemUnavail 24
#define VARL_CMP_PKIFAILUREINFO_systemFailure 25
#define VARL_CMP_PKIFAILUREINFO_duplicateCertReq 26
#define VARL_CMP_PKIFAILUREINFO_MAX 26
/* With 26 as the highest bit this is (1 << 27) - 1 = 0x7FFFFFF, a one in every defined position,
   so a mask with bits outside it holds an undefined failure. The shift is done in int, which with
   32 bits leaves room for a highest bit of 29 at most. */
#define VARL_CMP_PKIFAILUREINFO_MAX_BIT_PATTERN ((1 << (VARL_CMP_PKIFAILUREINFO_MAX + 1)) - 1)

/* Protocol version written into every header. */
#define VARL_CMP_PVNO 2

/* Log severities. */
#define VARL_CMP_LOG_EMERG 0
/* A larger number means a less severe message. Levels 0 to 7 follow the order of syslog, and TRACE
   comes after them as the most detailed. */
#define VARL_CMP_LOG_ALERT 1
#define VARL_CMP_LOG_CRIT 2
#define VARL_CMP_LOG_ERR 3
#define VARL_CMP_LOG_WARNING 4
#define VARL_CMP_LOG_NOTICE 5
#define VARL_CMP_LOG_INFO 6
#define VARL_CMP_LOG_DEBUG 7
#define VARL_CMP_LOG_TRACE 8
#define VARL_CMP_LOG_MAX VARL_CMP_LOG_TRACE

/* Options of VARL_CMP_CTX_set_option and VARL_CMP_CTX_get_option. */
#define VARL_CMP_CTX_OPTION_LOG_LEVEL 0
/* Switches, time limits, counts and object numbers all pass through the same int parameter, so the
   compiler cannot tell a value meant for one option from a value meant for another. The numbers
   leave gaps between groups and cannot serve as dense array indexes. */
#define VARL_CMP_CTX_OPTION_KEEP_ALIVE 10
#define VARL_CMP_CTX_OPTION_MESSAGE_TIMEOUT 11
#define VARL_CMP_CTX_OPTION_TRANSACTION_TIMEOUT 12
#define VARL_CMP_CTX_OPTION_VALIDITY_DAYS 20
#define VARL_CMP_CTX_OPTION_NO_DEFAULT_SANS 21
#define VARL_CMP_CTX_OPTION_SANS_CRITICAL 22
#define VARL_CMP_CTX_OPTION_POLICIES_CRITICAL 23
#define VARL_CMP_CTX_OPTION_POPO_METHOD 24
/* Implicit confirmation is negotiated: the request carries an implicitConfirm entry in the
   header's generalInfo and the peer grants it by returning one. Without that grant the certificate
   still has to be confirmed. */
#define VARL_CMP_CTX_OPTION_REQUEST_IMPLICIT_CONFIRM 25
#define VARL_CMP_CTX_OPTION_SKIP_CERT_CONFIRM 26
#define VARL_CMP_CTX_OPTION_REVOCATION_REASON 27
#define VARL_CMP_CTX_OPTION_SEND_UNPROTECTED 30
#define VARL_CMP_CTX_OPTION_ACCEPT_UNPROTECTED_ERRORS 31
/* A password-based MAC needs two algorithms, so there are two object numbers: the one-way function
   turns the shared secret into a key, and the MAC algorithm then uses that key over the protected
   part. */
#define VARL_CMP_CTX_OPTION_PBM_OWF_NID 32
#define VARL_CMP_CTX_OPTION_PBM_MAC_NID 33
#define VARL_CMP_CTX_OPTION_DIGEST_NID 34
#define VARL_CMP_CTX_OPTION_IGNORE_KEY_USAGE 35
#define VARL_CMP_CTX_OPTION_ALLOW_TA_IN_IP_EXTRACERTS 36

/* Object numbers of the general-information types. */
#define NID_id_it_caProtEncCert 298
/* The block from 298 to 312 is contiguous but NID_id_it_suppLangTags is 784, so a range test on
   the first block misses it. */
#define NID_id_it_signKeyPairTypes 299
#define NID_id_it_encKeyPairTypes 300
#define NID_id_it_preferredSymmAlg 301
#define NID_id_it_caKeyUpdateInfo 302
#define NID_id_it_currentCRL 303
#define NID_id_it_unsupportedOIDs 304
#define NID_id_it_subscriptionRequest 305
#define NID_id_it_subscriptionResponse 306
#define NID_id_it_keyPairParamReq 307
#define NID_id_it_keyPairParamRep 308
#define NID_id_it_revPassphrase 309
#define NID_id_it_implicitConfirm 310
#define NID_id_it_confirmWaitTime 311
#define NID_id_it_origPKIMessage 312
#define NID_id_it_suppLangTags 784

/* Reasons of library 58. */
#define CMP_R_INVALID_ARGS 100
/* Codes must stay unique within the library, and the sequence has holes, such as 101 and 104 to
   106, so a text table has to be searched by code and not indexed by offset. */
#define CMP_R_MULTIPLE_SAN_SOURCES 102
#define CMP_R_NULL_ARGUMENT 103
#define CMP_R_ERROR_PARSING_PKISTATUS 107
#define CMP_R_BAD_REQUEST_ID 108
#define CMP_R_CERTID_NOT_FOUND 109
#define CMP_R_FAILURE_OBTAINING_RANDOM 110
#define CMP_R_MISSING_SENDER_IDENTIFICATION 111
#define CMP_R_CERTIFICATE_NOT_FOUND 112
#define CMP_R_CERTRESPONSE_NOT_FOUND 113
#define CMP_R_CERT_AND_KEY_DO_NOT_MATCH 114
#define CMP_R_ERROR_CALCULATING_PROTECTION 115
#define CMP_R_ERROR_CREATING_CERTCONF 116
#define CMP_R_ERROR_CREATING_CERTREP 117
#define CMP_R_ERROR_CREATING_ERROR 118
#define CMP_R_ERROR_CREATING_GENM 119
#define CMP_R_ERROR_CREATING_GENP 120
#define CMP_R_MISSING_P10CSR 121
#define CMP_R_ERROR_CREATING_PKICONF 122
#define CMP_R_ERROR_CREATING_POLLREP 123
#define CMP_R_ERROR_CREATING_POLLREQ 124
#define CMP_R_ERROR_CREATING_RP 125
#define CMP_R_ERROR_CREATING_RR 126
#define CMP_R_ERROR_PROTECTING_MESSAGE 127
#define CMP_R_ERROR_SETTING_CERTHASH 128
#define CMP_R_FAIL_INFO_OUT_OF_RANGE 129
#define CMP_R_MISSING_KEY_INPUT_FOR_CREATING_PROTECTION 130
#define CMP_R_MISSING_PRIVATE_KEY 131
#define CMP_R_PKISTATUSINFO_NOT_FOUND 132
#define CMP_R_UNEXPECTED_PKIBODY 133
#define CMP_R_UNKNOWN_ALGORITHM_ID 134
#define CMP_R_UNKNOWN_CERT_TYPE 135
#define CMP_R_UNSUPPORTED_ALGORITHM 136
#define CMP_R_UNSUPPORTED_KEY_TYPE 137
#define CMP_R_WRONG_ALGORITHM_OID 138
#define CMP_R_ALGORITHM_NOT_SUPPORTED 139
#define CMP_R_ERROR_VALIDATING_PROTECTION 140
#define CMP_R_FAILED_EXTRACTING_PUBKEY 141
#define CMP_R_MISSING_KEY_USAGE_DIGITALSIGNATURE 142
#define CMP_R_MISSING_PROTECTION 143
#define CMP_R_MISSING_TRUST_STORE 144
#define CMP_R_NO_SUITABLE_SENDER_CERT 145
#define CMP_R_PKIBODY_ERROR 146
#define CMP_R_POTENTIALLY_INVALID_CERTIFICATE 147
#define CMP_R_RECIPNONCE_UNMATCHED 148
#define CMP_R_REQUEST_NOT_ACCEPTED 149
#define CMP_R_SENDER_GENERALNAME_TYPE_NOT_SUPPORTED 150
#define CMP_R_SRVCERT_DOES_NOT_VALIDATE_MSG 151
#define CMP_R_TRANSACTIONID_UNMATCHED 152
#define CMP_R_UNEXPECTED_PVNO 153
#define CMP_R_UNSUPPORTED_PROTECTION_ALG_DHBASEDMAC 154
#define CMP_R_WRONG_PBM_VALUE 155
#define CMP_R_CERTHASH_UNMATCHED 156
#define CMP_R_CERTREQMSG_NOT_FOUND 157
#define CMP_R_ERROR_PROCESSING_MESSAGE 158
#define CMP_R_TRANSFER_ERROR 159
#define CMP_R_ERROR_UNEXPECTED_CERTCONF 160
#define CMP_R_MULTIPLE_REQUESTS_NOT_SUPPORTED 161
#define CMP_R_ENCOUNTERED_WAITING 162
#define CMP_R_ERROR_CREATING_CERTREQ 163
#define CMP_R_FAILED_BUILDING_OWN_CHAIN 164
#define CMP_R_MISSING_CERTID 165
#define CMP_R_MISSING_PBM_SECRET 166
#define CMP_R_BAD_CHECKAFTER_IN_POLLREP 167
#define CMP_R_MISSING_REFERENCE_CERT 168
#define CMP_R_CERTIFICATE_NOT_ACCEPTED 169
#define CMP_R_MULTIPLE_RESPONSES_NOT_SUPPORTED 170
#define CMP_R_ERROR_VALIDATING_SIGNATURE 171
#define CMP_R_POLLING_FAILED 172
#define CMP_R_WRONG_SERIAL_IN_RP 173
#define CMP_R_INVALID_OPTION 174
#define CMP_R_VALUE_TOO_LARGE 175
#define CMP_R_ENCOUNTERED_KEYUPDATEWARNING 176
#define CMP_R_VALUE_TOO_SMALL 177
#define CMP_R_RECEIVED_ERROR 180
#define CMP_R_CHECKAFTER_OUT_OF_RANGE 181
#define CMP_R_REQUEST_REJECTED_BY_SERVER 182
#define CMP_R_TOTAL_TIMEOUT 184
#define CMP_R_UNEXPECTED_PKISTATUS 185
#define CMP_R_UNKNOWN_PKISTATUS 186
#define CMP_R_WRONG_CERTID_IN_RP 187
#define CMP_R_WRONG_RP_COMPONENT_COUNT 188
#define CMP_R_WRONG_CERTID 189
#define CMP_R_NO_STDIO 194

/* Every field is held by pointer and owned by the enclosing value; lists
 * are pointer stacks of the type named beside them. */
struct varl_cmp_cakeyupdanncontent_st;
/* Both types are completed further down. Message types are recursive: a header's generalInfo can
   hold an origPKIMessage entry, which again lists messages, and a NESTED body does the same. Code
   that walks or releases messages has to expect this. */
struct varl_cmp_msg_st;

/* InfoTypeAndValue: the value's type follows infoType (ASN1_TYPE for an
 * object without a row of its own). */
typedef struct varl_cmp_itav_st {
    /* Selects the live member of the union, so compare it before reading infoValue and change the
       two together. With NID_id_it_confirmWaitTime, for example, the value is an
       ASN1_GENERALIZEDTIME, and reading it as any other member misinterprets the pointer. */
    ASN1_OBJECT* infoType;
    union {
        /* Untyped view of the same storage, for code that passes the pointer on without knowing
           which member is live. */
        char* ptr;
        X509* caProtEncCert;
        VARNEL_PTR_STACK* signKeyPairTypes; /* X509_ALGOR */
        VARNEL_PTR_STACK* encKeyPairTypes;  /* X509_ALGOR */
        X509_ALGOR* preferredSymmAlg;
        struct varl_cmp_cakeyupdanncontent_st* caKeyUpdateInfo;
        X509_CRL* currentCRL;
        VARNEL_PTR_STACK* unsupportedOIDs; /* ASN1_OBJECT */
        ASN1_OBJECT* keyPairParamReq;
        X509_ALGOR* keyPairParamRep;
        VARL_CRMF_ENCRYPTEDVALUE* revPassphrase;
        ASN1_NULL* implicitConfirm;
        ASN1_GENERALIZEDTIME* confirmWaitTime;
        VARNEL_PTR_STACK* origPKIMessage;    /* VARL_CMP_MSG */
        VARNEL_PTR_STACK* suppLangTagsValue; /* ASN1_UTF8STRING */
        /* An ASN1_TYPE records the tag beside the value, which lets a type unknown here be kept.
           The subscriptionRequest and subscriptionResponse objects have numbers above but no typed
           member in this union. */
        ASN1_TYPE* other;
    } infoValue;
} VARL_CMP_ITAV;

typedef struct varl_cmp_pkisi_st {
    /* An ASN1_INTEGER can hold numbers of any size, so decoding alone does not ensure one of the
       codes 0 to 6; check the range before treating it as a status. */
    ASN1_INTEGER* status;           /* PKIStatus */
    VARNEL_PTR_STACK* statusString; /* optional, ASN1_UTF8STRING */
    /* ASN.1 numbers bits from the most significant end of the first byte, the int masks from the
       least significant end. badRequest, bit 2, is therefore 0x20 in the first byte here but 0x04
       in a mask, so converting goes bit by bit and never by copying bytes. */
    ASN1_BIT_STRING* failInfo;      /* optional */
} VARL_CMP_PKISI;

typedef struct varl_cmp_certorenccert_st {
    /* Also the explicit tag of the chosen member; only that member may be read or released. */
    int32_t type; /* 0 certificate, 1 encryptedCert */
    union {
        X509* certificate;                      /* [0] EXPLICIT */
        VARL_CRMF_ENCRYPTEDVALUE* encryptedCert; /* [1] EXPLICIT */
    } value;
} VARL_CMP_CERTORENCCERT;

typedef struct varl_cmp_certifiedkeypair_st {
    VARL_CMP_CERTORENCCERT* certOrEncCert;
    /* Present when the other side generated the key pair and delivers the private key in encrypted
       form; otherwise NULL. */
    VARL_CRMF_ENCRYPTEDVALUE* privateKey;          /* [0] EXPLICIT, optional */
    VARL_CRMF_PKIPUBLICATIONINFO* publicationInfo; /* [1] EXPLICIT, optional */
} VARL_CMP_CERTIFIEDKEYPAIR;

typedef struct varl_cmp_certresponse_st {
    /* Ties the response to the request with the same number, which is how a later confirmation or
       poll names it too. */
    ASN1_INTEGER* certReqId;
    VARL_CMP_PKISI* status;
    /* A rejected or waiting request brings no certificate, so look at status first and expect NULL
       here. */
    VARL_CMP_CERTIFIEDKEYPAIR* certifiedKeyPair; /* optional */
    ASN1_OCTET_STRING* rspInfo;                  /* optional */
} VARL_CMP_CERTRESPONSE;

typedef struct varl_cmp_certrepmessage_st {
    /* CA certificates sent along with the response. Their arrival in a message does not by itself
       make them trust anchors. */
    VARNEL_PTR_STACK* caPubs;   /* [1] EXPLICIT, optional, X509 */
    VARNEL_PTR_STACK* response; /* VARL_CMP_CERTRESPONSE */
} VARL_CMP_CERTREPMESSAGE;

typedef struct varl_cmp_certstatus_st {
    /* Hash of the encoded certificate being confirmed. It shows the issuer which certificate was
       received, and has to be compared with the one issued under certReqId. */
    ASN1_OCTET_STRING* certHash;
    ASN1_INTEGER* certReqId;
    /* Absence means acceptance, so NULL must be handled as a positive confirmation and not as
       missing data. */
    VARL_CMP_PKISI* statusInfo; /* optional */
} VARL_CMP_CERTSTATUS;

typedef struct varl_cmp_revdetails_st {
    VARL_CRMF_CERTTEMPLATE* certDetails;
    VARNEL_PTR_STACK* crlEntryDetails; /* optional, X509_EXTENSION */
} VARL_CMP_REVDETAILS;

typedef struct varl_cmp_revrepcontent_st {
    /* One entry for each revocation request, in the order of the requests, so results are matched
       by index. A response with a different count cannot be assigned to its requests. */
    VARNEL_PTR_STACK* status;   /* VARL_CMP_PKISI */
    VARNEL_PTR_STACK* revCerts; /* [0] EXPLICIT, optional, VARL_CRMF_CERTID */
    VARNEL_PTR_STACK* crls;     /* [1] EXPLICIT, optional, X509_CRL */
} VARL_CMP_REVREPCONTENT;

typedef struct varl_cmp_keyrecrepcontent_st {
    /* The only mandatory part: a failed key recovery can carry a status and nothing else. */
    VARL_CMP_PKISI* status;
    X509* newSigCert;              /* [0] EXPLICIT, optional */
    VARNEL_PTR_STACK* caCerts;     /* [1] EXPLICIT, optional, X509 */
    VARNEL_PTR_STACK* keyPairHist; /* [2] EXPLICIT, optional, VARL_CMP_CERTIFIEDKEYPAIR */
} VARL_CMP_KEYRECREPCONTENT;

typedef struct varl_cmp_pollreq_st {
    ASN1_INTEGER* certReqId;
} VARL_CMP_POLLREQ;

typedef struct varl_cmp_pollrep_st {
    ASN1_INTEGER* certReqId;
    /* Arbitrary-size integer, while VARL_CMP_try_certreq reports the delay through an int, so it
       needs a range check before it is narrowed. A negative number is no usable delay. */
    ASN1_INTEGER* checkAfter; /* seconds */
    VARNEL_PTR_STACK* reason; /* optional, ASN1_UTF8STRING */
} VARL_CMP_POLLREP;

typedef struct varl_cmp_errormsgcontent_st {
    /* Present even when errorCode is not, so the status and failure bits are the dependable part
       of an error message; the other two fields only add detail. */
    VARL_CMP_PKISI* pKIStatusInfo;
    ASN1_INTEGER* errorCode;        /* optional */
    VARNEL_PTR_STACK* errorDetails; /* optional, ASN1_UTF8STRING */
} VARL_CMP_ERRORMSGCONTENT;

typedef struct varl_cmp_challenge_st {
    /* The first challenge of a list has to name the one-way function. A later one may leave it
       out, and then the function of the challenge just before it applies, so the list must be
       processed in order. */
    X509_ALGOR* owf; /* optional */
    /* One-way hash of the random number that is encrypted in challenge. It lets the key holder
       check the decrypted number before sending it back. */
    ASN1_OCTET_STRING* witness;
    ASN1_OCTET_STRING* challenge;
} VARL_CMP_CHALLENGE;

/* Announces a new CA key. oldWithNew is the old public key certified by the new private key, and
   newWithOld the reverse, so parties that trust either key can reach the other; newWithNew is the
   new self-signed certificate. */
typedef struct varl_cmp_cakeyupdanncontent_st {
    X509* oldWithNew;
    X509* newWithOld;
    X509* newWithNew;
} VARL_CMP_CAKEYUPDANNCONTENT;

typedef struct varl_cmp_revanncontent_st {
    ASN1_INTEGER* status;
    VARL_CRMF_CERTID* certId;
    ASN1_GENERALIZEDTIME* willBeRevokedAt;
    ASN1_GENERALIZEDTIME* badSinceDate;
    VARNEL_PTR_STACK* crlDetails; /* optional, X509_EXTENSION */
} VARL_CMP_REVANNCONTENT;

/* The SEQUENCE OF types are pointer stacks. */
typedef VARNEL_PTR_STACK VARL_CMP_MSGS;                   /* VARL_CMP_MSG */
/* All these names alias one stack type, so the compiler accepts a list of one kind where another
   is expected. The element type has to be known from context, above all when elements are
   released. */
typedef VARNEL_PTR_STACK VARL_CMP_GENMSGCONTENT;          /* VARL_CMP_ITAV */
typedef VARNEL_PTR_STACK VARL_CMP_GENREPCONTENT;          /* VARL_CMP_ITAV */
typedef VARNEL_PTR_STACK VARL_CMP_CERTCONFIRMCONTENT;     /* VARL_CMP_CERTSTATUS */
typedef VARNEL_PTR_STACK VARL_CMP_REVREQCONTENT;          /* VARL_CMP_REVDETAILS */
typedef VARNEL_PTR_STACK VARL_CMP_POLLREQCONTENT;         /* VARL_CMP_POLLREQ */
typedef VARNEL_PTR_STACK VARL_CMP_POLLREPCONTENT;         /* VARL_CMP_POLLREP */
typedef VARNEL_PTR_STACK VARL_CMP_POPODECKEYCHALLCONTENT; /* VARL_CMP_CHALLENGE */
/* The integers answer the challenges by position: the first belongs to the first challenge. */
typedef VARNEL_PTR_STACK VARL_CMP_POPODECKEYRESPCONTENT;  /* ASN1_INTEGER */
typedef VARNEL_PTR_STACK VARL_CMP_CRLANNCONTENT;          /* X509_CRL */

typedef struct varl_cmp_pkiheader_st {
    /* Outgoing headers carry VARL_CMP_PVNO; a received header may hold another number and has to
       be checked. */
    ASN1_INTEGER* pvno;
    GENERAL_NAME* sender;
    GENERAL_NAME* recipient;
    ASN1_GENERALIZEDTIME* messageTime; /* [0] EXPLICIT, optional (and every field below) */
    /* Must be set before the protection is computed, because the header is part of the protected
       bytes. Changing this or any other header field afterwards makes the existing protection
       invalid. */
    X509_ALGOR* protectionAlg;         /* [1] */
    /* Identifies the sender's key to the recipient. With a shared secret it carries the reference
       value by which the right secret is found. */
    ASN1_OCTET_STRING* senderKID;      /* [2] */
    ASN1_OCTET_STRING* recipKID;       /* [3] */
    /* The same value in all messages of one transaction; a mismatch means that the message belongs
       to another exchange. Like the other optional fields it can be NULL, so test it before
       comparing. */
    ASN1_OCTET_STRING* transactionID;  /* [4] */
    ASN1_OCTET_STRING* senderNonce;    /* [5] */
    /* Echoes the senderNonce of the message being answered, which links a response to its request.
       Each new message carries a fresh senderNonce of its own. */
    ASN1_OCTET_STRING* recipNonce;     /* [6] */
    VARNEL_PTR_STACK* freeText;        /* [7], ASN1_UTF8STRING */
    VARNEL_PTR_STACK* generalInfo;     /* [8], VARL_CMP_ITAV */
} VARL_CMP_PKIHEADER;

/* The body: type is the VARL_CMP_PKIBODY_* alternative, each [type] EXPLICIT. */
typedef struct varl_cmp_pkibody_st {
    /* Read, replace or release only the member that this names; after a change of type the old
       pointer would be interpreted as the wrong structure. */
    int32_t type;
    union {
        /* Several alternatives share a representation: ir, cr, kur, krr and ccr are CRMF message
           lists, while ip, cp, kup and ccp are certificate responses. Common code can treat each
           group alike, but type is still needed to tell its members apart. */
        VARL_CRMF_MSGS* ir;
        VARL_CMP_CERTREPMESSAGE* ip;
        VARL_CRMF_MSGS* cr;
        VARL_CMP_CERTREPMESSAGE* cp;
        /* Holds a complete PKCS #10 request and not a CRMF list, so code that walks certificate
           request messages has to treat this alternative separately. */
        X509_REQ* p10cr;
        VARL_CMP_POPODECKEYCHALLCONTENT* popdecc;
        VARL_CMP_POPODECKEYRESPCONTENT* popdecr;
        VARL_CRMF_MSGS* kur;
        VARL_CMP_CERTREPMESSAGE* kup;
        VARL_CRMF_MSGS* krr;
        VARL_CMP_KEYRECREPCONTENT* krp;
        VARL_CMP_REVREQCONTENT* rr;
        VARL_CMP_REVREPCONTENT* rp;
        VARL_CRMF_MSGS* ccr;
        VARL_CMP_CERTREPMESSAGE* ccp;
        VARL_CMP_CAKEYUPDANNCONTENT* ckuann;
        X509* cann;
        VARL_CMP_REVANNCONTENT* rann;
        VARL_CMP_CRLANNCONTENT* crlann;
        /* The content is an ASN.1 NULL, which is a value of its own: a confirmation body has an
           ASN1_TYPE object here, and a C NULL pointer means that the content is missing. */
        ASN1_TYPE* pkiconf;
        VARL_CMP_MSGS* nested;
        VARL_CMP_GENMSGCONTENT* genm;
        VARL_CMP_GENREPCONTENT* genp;
        VARL_CMP_ERRORMSGCONTENT* error;
        VARL_CMP_CERTCONFIRMCONTENT* certConf;
        VARL_CMP_POLLREQCONTENT* pollReq;
        VARL_CMP_POLLREPCONTENT* pollRep;
    } value;
} VARL_CMP_PKIBODY;

/* PKIMessage, with the library context and property query (not encoded)
 * under which it was made or decoded. */
typedef struct varl_cmp_msg_st {
    VARL_CMP_PKIHEADER* header;
    VARL_CMP_PKIBODY* body;
    /* NULL for an unprotected message. It has to be computed last, once header and body have their
       final contents. */
    ASN1_BIT_STRING* protection;  /* [0] EXPLICIT, optional */
    /* Lies outside the protected part, so valid protection says nothing about these certificates.
       They can help to build a chain, but each one used has to be validated by itself. */
    VARNEL_PTR_STACK* extraCerts; /* [1] EXPLICIT, optional, X509 */
    /* Since the encoding leaves out the context and the property query, a message that is written
       and read back gets them from the reader and not from the sender. */
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq; /* owned copy, may be NULL */
} VARL_CMP_MSG;

/* The header and the body, as protected. */
typedef struct varl_cmp_protectedpart_st {
    /* Encoding this sequence gives the exact bytes over which the signature or MAC is computed.
       The whole message cannot serve, as it contains the protection value itself. */
    VARL_CMP_PKIHEADER* header;
    VARL_CMP_PKIBODY* body;
} VARL_CMP_PROTECTEDPART;

/* Opaque here: callers reach the settings and results only through the functions below. */
typedef struct varl_cmp_ctx_st VARL_CMP_CTX;

/* Callbacks. A log callback's result of 0 or less stops
 * VARL_CMP_report_errors. The transfer callback sends a request and gives
 * the response (NULL on failure). The certificate-confirmation callback
 * gets the new certificate and the failure bits so far, and gives the bits
 * to send (with a text through *text). */
typedef int (*VARL_CMP_log_cb_t)(const char* func, const char* file, int line, int level, const char* msg);
/* No user argument is passed; the callback gets its own through VARL_CMP_CTX_get_transfer_cb_arg
   on the context it receives. */
typedef VARL_CMP_MSG* (*VARL_CMP_transfer_cb_t)(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* req);
/* The result is a mask of 1 << bit values, so 0 accepts the certificate and any set bit reports a
   failure. Returning a bare constant is wrong: badRequest, 2, would be read as bit 1,
   badMessageCheck. */
typedef int (*VARL_CMP_certConf_cb_t)(VARL_CMP_CTX* ctx, X509* cert, int fail_info, const char** text);

/* Generated operations of the public types. */
const struct ASN1_ITEM_st* VARL_CMP_PKISI_item(void);
VARL_CMP_PKISI* VARL_CMP_PKISI_decode(VARL_CMP_PKISI** a, const unsigned char** in, long len);
int VARL_CMP_PKISI_encode(const VARL_CMP_PKISI* a, unsigned char** out);
VARL_CMP_PKISI* VARL_CMP_PKISI_create(void);
void VARL_CMP_PKISI_release(VARL_CMP_PKISI* a);
VARL_CMP_PKISI* VARL_CMP_PKISI_dup(const VARL_CMP_PKISI* a);
const struct ASN1_ITEM_st* VARL_CMP_PKIHEADER_item(void);
VARL_CMP_PKIHEADER* VARL_CMP_PKIHEADER_decode(VARL_CMP_PKIHEADER** a, const unsigned char** in, long len);
int VARL_CMP_PKIHEADER_encode(const VARL_CMP_PKIHEADER* a, unsigned char** out);
VARL_CMP_PKIHEADER* VARL_CMP_PKIHEADER_create(void);
void VARL_CMP_PKIHEADER_release(VARL_CMP_PKIHEADER* a);
const struct ASN1_ITEM_st* VARL_CMP_PKISTATUS_item(void);
void VARL_CMP_ITAV_release(VARL_CMP_ITAV* a);
VARL_CMP_ITAV* VARL_CMP_ITAV_dup(const VARL_CMP_ITAV* a);
const struct ASN1_ITEM_st* VARL_CMP_MSG_item(void);
/* Decoding into an existing message keeps its library context. */
VARL_CMP_MSG* VARL_CMP_MSG_decode(VARL_CMP_MSG** a, const unsigned char** in, long len);
int VARL_CMP_MSG_encode(const VARL_CMP_MSG* a, unsigned char** out);
void VARL_CMP_MSG_release(VARL_CMP_MSG* a);
VARL_CMP_MSG* VARL_CMP_MSG_dup(const VARL_CMP_MSG* a);
VARL_CMP_MSG* VARL_CMP_MSG_from_bio(BIO* bio, VARL_CMP_MSG** msg);
int VARL_CMP_MSG_to_bio(BIO* bio, const VARL_CMP_MSG* msg);

/* General information. */
VARL_CMP_ITAV* VARL_CMP_ITAV_build(ASN1_OBJECT* type, void* value);
/* The compiler cannot check value, so it must point to the type that the union gives for this
   object. For NID_id_it_implicitConfirm that is an ASN1_NULL. */
void VARL_CMP_ITAV_set0_content(VARL_CMP_ITAV* itav, ASN1_OBJECT* type, void* value);
ASN1_OBJECT* VARL_CMP_ITAV_get0_infoType(const VARL_CMP_ITAV* itav);
/* The pointer comes without its type; get the infoType first to know what to cast it to. */
void* VARL_CMP_ITAV_get0_infoValue(const VARL_CMP_ITAV* itav);
/* Takes the address of the list pointer, so the caller's own variable can be updated; use that
   variable and no earlier copy of the pointer afterwards. */
int VARL_CMP_ITAV_push0_stack_item(VARNEL_PTR_STACK** list, VARL_CMP_ITAV* itav);

/* The context: life cycle. */
VARL_CMP_CTX* VARL_CMP_CTX_new(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
void VARL_CMP_CTX_free(VARL_CMP_CTX* ctx);
int VARL_CMP_CTX_reinit(VARL_CMP_CTX* ctx);

/* Options (VARL_CMP_CTX_OPTION_*). */
int VARL_CMP_CTX_set_option(VARL_CMP_CTX* ctx, int opt, int val);
int VARL_CMP_CTX_get_option(const VARL_CMP_CTX* ctx, int opt);

/* Callbacks and where to send. */
int VARL_CMP_CTX_set_log_cb(VARL_CMP_CTX* ctx, VARL_CMP_log_cb_t cb);
int VARL_CMP_CTX_set_certConf_cb(VARL_CMP_CTX* ctx, VARL_CMP_certConf_cb_t cb);
/* Passed as void* and interpreted by whichever callback is in use. With VARL_CMP_certConf_cb it
   must be an X509_STORE or NULL, so change callback and argument together. */
int VARL_CMP_CTX_set_certConf_cb_arg(VARL_CMP_CTX* ctx, void* arg);
void* VARL_CMP_CTX_get_certConf_cb_arg(const VARL_CMP_CTX* ctx);
int VARL_CMP_CTX_set_http_cb(VARL_CMP_CTX* ctx, VARL_HTTP_bio_cb_t cb);
int VARL_CMP_CTX_set_http_cb_arg(VARL_CMP_CTX* ctx, void* arg);
void* VARL_CMP_CTX_get_http_cb_arg(const VARL_CMP_CTX* ctx);
int VARL_CMP_CTX_set_transfer_cb(VARL_CMP_CTX* ctx, VARL_CMP_transfer_cb_t cb);
/* With VARL_CMP_CTX_server_perform as the callback this must be a VARL_CMP_SRV_CTX, since that
   function reads it as one. */
int VARL_CMP_CTX_set_transfer_cb_arg(VARL_CMP_CTX* ctx, void* arg);
void* VARL_CMP_CTX_get_transfer_cb_arg(const VARL_CMP_CTX* ctx);
int VARL_CMP_CTX_set1_serverPath(VARL_CMP_CTX* ctx, const char* path);
int VARL_CMP_CTX_set1_server(VARL_CMP_CTX* ctx, const char* address);
int VARL_CMP_CTX_set_serverPort(VARL_CMP_CTX* ctx, int port);
int VARL_CMP_CTX_set1_proxy(VARL_CMP_CTX* ctx, const char* name);
int VARL_CMP_CTX_set1_no_proxy(VARL_CMP_CTX* ctx, const char* names);

/* Checking incoming messages. */
int VARL_CMP_CTX_set1_srvCert(VARL_CMP_CTX* ctx, X509* cert);
int VARL_CMP_CTX_set1_expected_sender(VARL_CMP_CTX* ctx, const X509_NAME* name);
int VARL_CMP_CTX_set0_trustedStore(VARL_CMP_CTX* ctx, X509_STORE* store);
X509_STORE* VARL_CMP_CTX_get0_trustedStore(const VARL_CMP_CTX* ctx);
int VARL_CMP_CTX_set1_untrusted(VARL_CMP_CTX* ctx, VARNEL_PTR_STACK* certs);
VARNEL_PTR_STACK* VARL_CMP_CTX_get0_untrusted(const VARL_CMP_CTX* ctx);

/* Protecting outgoing messages. */
int VARL_CMP_CTX_set1_cert(VARL_CMP_CTX* ctx, X509* cert);
int VARL_CMP_CTX_build_cert_chain(VARL_CMP_CTX* ctx, X509_STORE* own_trusted, VARNEL_PTR_STACK* candidates);
int VARL_CMP_CTX_set1_pkey(VARL_CMP_CTX* ctx, EVP_PKEY* pkey);
int VARL_CMP_CTX_set1_referenceValue(VARL_CMP_CTX* ctx, const unsigned char* ref, int len);
/* The length is explicit, as for the reference value, so a zero byte is data and does not end the
   secret. */
int VARL_CMP_CTX_set1_secretValue(VARL_CMP_CTX* ctx, const unsigned char* sec, int len);
int VARL_CMP_CTX_set1_recipient(VARL_CMP_CTX* ctx, const X509_NAME* name);
int VARL_CMP_CTX_push0_geninfo_ITAV(VARL_CMP_CTX* ctx, VARL_CMP_ITAV* itav);
int VARL_CMP_CTX_set1_extraCertsOut(VARL_CMP_CTX* ctx, VARNEL_PTR_STACK* certs);

/* What goes into requests. */
int VARL_CMP_CTX_set0_newPkey(VARL_CMP_CTX* ctx, int priv, EVP_PKEY* pkey);
/* The priv argument separates a key that comes with its private half from one known only by its
   public half; the latter cannot sign a proof of possession. */
EVP_PKEY* VARL_CMP_CTX_get0_newPkey(const VARL_CMP_CTX* ctx, int priv);
int VARL_CMP_CTX_set1_issuer(VARL_CMP_CTX* ctx, const X509_NAME* name);
int VARL_CMP_CTX_set1_subjectName(VARL_CMP_CTX* ctx, const X509_NAME* name);
int VARL_CMP_CTX_push1_subjectAltName(VARL_CMP_CTX* ctx, const GENERAL_NAME* name);
int VARL_CMP_CTX_set0_reqExtensions(VARL_CMP_CTX* ctx, VARNEL_PTR_STACK* exts);
/* Alternative names can come from pushed names or from the request extensions. Ask this before
   combining the two, as CMP_R_MULTIPLE_SAN_SOURCES exists for the conflict. */
int VARL_CMP_CTX_reqExtensions_have_SAN(VARL_CMP_CTX* ctx);
int VARL_CMP_CTX_push0_policy(VARL_CMP_CTX* ctx, POLICYINFO* pinfo);
int VARL_CMP_CTX_set1_oldCert(VARL_CMP_CTX* ctx, X509* cert);
int VARL_CMP_CTX_set1_p10CSR(VARL_CMP_CTX* ctx, const X509_REQ* csr);
int VARL_CMP_CTX_push0_genm_ITAV(VARL_CMP_CTX* ctx, VARL_CMP_ITAV* itav);

/* Transaction state and the results of the last response. */
int VARL_CMP_CTX_set1_transactionID(VARL_CMP_CTX* ctx, const ASN1_OCTET_STRING* id);
int VARL_CMP_CTX_set1_senderNonce(VARL_CMP_CTX* ctx, const ASN1_OCTET_STRING* nonce);
/* Not a truth value: accepted is 0, and grantedWithMods, 1, also means that the request was
   granted. Compare with the named codes, including the negative ones. */
int VARL_CMP_CTX_get_status(const VARL_CMP_CTX* ctx);
VARNEL_PTR_STACK* VARL_CMP_CTX_get0_statusString(const VARL_CMP_CTX* ctx);
/* A mask over the failure bits: badAlg together with badTime reads 1 + 8 = 9. */
int VARL_CMP_CTX_get_failInfoCode(const VARL_CMP_CTX* ctx);
X509* VARL_CMP_CTX_get0_newCert(const VARL_CMP_CTX* ctx);
VARNEL_PTR_STACK* VARL_CMP_CTX_get1_newChain(const VARL_CMP_CTX* ctx);
VARNEL_PTR_STACK* VARL_CMP_CTX_get1_caPubs(const VARL_CMP_CTX* ctx);
VARNEL_PTR_STACK* VARL_CMP_CTX_get1_extraCertsIn(const VARL_CMP_CTX* ctx);

/* Status and logging. */
VARL_CMP_PKISI* VARL_CMP_PKISI_make(int status, int fail_info, const char* text);
char* VARL_CMP_snprint_PKIStatusInfo(const VARL_CMP_PKISI* statusInfo, char* buf, size_t bufsize);
char* VARL_CMP_CTX_snprint_PKIStatus(const VARL_CMP_CTX* ctx, char* buf, size_t bufsize);
void VARL_CMP_CTX_report_errors(const VARL_CMP_CTX* ctx);
void VARL_CMP_report_errors(VARL_CMP_log_cb_t log_fn);
/* Its last five parameters match VARL_CMP_log_cb_t, but the leading BIO makes the signature
   different. To use it as a log callback, wrap it in a function that supplies the BIO. */
int VARL_CMP_log_to_bio(BIO* bio, const char* func, const char* file, int line, int level, const char* msg);
int VARL_CMP_log_start(void);
int VARL_CMP_log_stop(void);

/* Headers and messages. */
ASN1_OCTET_STRING* VARL_CMP_HDR_get0_transactionID(const VARL_CMP_PKIHEADER* hdr);
/* Both nonce and transaction ID are optional in the header, so a received message may have
   neither. */
ASN1_OCTET_STRING* VARL_CMP_HDR_get0_recipNonce(const VARL_CMP_PKIHEADER* hdr);
VARL_CMP_PKIHEADER* VARL_CMP_MSG_get0_header(const VARL_CMP_MSG* msg);
int VARL_CMP_MSG_body_type(const VARL_CMP_MSG* msg);
VARL_CRMF_MSG* VARL_CMP_CTX_setup_CRM(VARL_CMP_CTX* ctx, int for_KUR, int rid);
/* The ID is in the header and so under the protection: a value computed with the old ID no longer
   fits the changed message. */
int VARL_CMP_MSG_update_transactionID(VARL_CMP_CTX* ctx, VARL_CMP_MSG* msg);
VARL_CMP_MSG* VARL_CMP_MSG_read(const char* file, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* 1 written, 0 failed, -1 a NULL argument, -2 the file cannot be made. */
int VARL_CMP_MSG_write(const char* file, const VARL_CMP_MSG* msg);

/* Checking received messages: 1 when the protection is valid; 1 when the
 * certificate validates against the store through the untrusted ones. */
int VARL_CMP_validate_msg(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg);
/* Judges a certificate and no message. The store is a parameter, so the check can run against a
   store other than the one set in the context. */
int VARL_CMP_validate_cert_path(const VARL_CMP_CTX* ctx, X509_STORE* trusted_store, X509* cert);

/* The HTTP transfer the client uses without a transfer callback. */
VARL_CMP_MSG* VARL_CMP_MSG_http_perform(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* req);

/* Client transactions. The new certificate is borrowed from the context;
 * VARL_CMP_try_certreq gives 1 enrolled, 0 failed, -1 still waiting (with
 * *checkAfter set). */
X509* VARL_CMP_exec_certreq(VARL_CMP_CTX* ctx, int req_type, const VARL_CRMF_MSG* crm);
/* Test for 1 explicitly, since -1 is also true in C and would pass for success. On -1, wait for
   the time given in *checkAfter and call again; on 1, the certificate is available from
   VARL_CMP_CTX_get0_newCert. */
int VARL_CMP_try_certreq(VARL_CMP_CTX* ctx, int req_type, const VARL_CRMF_MSG* crm, int* checkAfter);
int VARL_CMP_exec_RR_ses(VARL_CMP_CTX* ctx);
VARNEL_PTR_STACK* VARL_CMP_exec_GENM_ses(VARL_CMP_CTX* ctx); /* VARL_CMP_ITAV, the caller's */
/* The default certificate-confirmation callback; its argument (the
 * context's) is an optional X509_STORE for the new certificate's chain. */
int VARL_CMP_certConf_cb(VARL_CMP_CTX* ctx, X509* cert, int fail_info, const char** text);

/* The server frame: the application decides through callbacks; the frame
 * checks requests, dispatches them and builds the responses. */
typedef struct varl_cmp_srv_ctx_st VARL_CMP_SRV_CTX;
/* There are two request parameters because a P10CR body holds a PKCS #10 request while the other
   certificate requests hold CRMF messages. The returned status carries the decision; the
   certificate, its chain and the CA certificates leave through the three output pointers. */
typedef VARL_CMP_PKISI* (*VARL_CMP_SRV_cert_request_cb_t)(VARL_CMP_SRV_CTX* srv_ctx, const VARL_CMP_MSG* req,
                                                          int certReqId, const VARL_CRMF_MSG* crm,
                                                          const X509_REQ* p10cr, X509** certOut,
                                                          VARNEL_PTR_STACK** chainOut, VARNEL_PTR_STACK** caPubs);
/* A serial number is unique only within one issuer, so the certificate to revoke must be looked up
   by both values. */
typedef VARL_CMP_PKISI* (*VARL_CMP_SRV_rr_cb_t)(VARL_CMP_SRV_CTX* srv_ctx, const VARL_CMP_MSG* req,
                                                const X509_NAME* issuer, const ASN1_INTEGER* serial);
typedef int (*VARL_CMP_SRV_genm_cb_t)(VARL_CMP_SRV_CTX* srv_ctx, const VARL_CMP_MSG* req,
                                      const VARNEL_PTR_STACK* in, VARNEL_PTR_STACK** out);
/* Returns nothing, so the application can record a client's error report but cannot change the
   outcome from here. */
typedef void (*VARL_CMP_SRV_error_cb_t)(VARL_CMP_SRV_CTX* srv_ctx, const VARL_CMP_MSG* req,
                                        const VARL_CMP_PKISI* statusInfo, const ASN1_INTEGER* errorCode,
                                        const VARNEL_PTR_STACK* errorDetails);
/* The message's status field is optional and its absence means acceptance, so si needs a NULL test
   before use. Compare certHash with the certificate issued for this certReqId. */
typedef int (*VARL_CMP_SRV_certConf_cb_t)(VARL_CMP_SRV_CTX* srv_ctx, const VARL_CMP_MSG* req, int certReqId,
                                          const ASN1_OCTET_STRING* certHash, const VARL_CMP_PKISI* si);
/* The delay is an int64_t here while the client side reports it as an int, so keep it within the
   int range. */
typedef int (*VARL_CMP_SRV_pollReq_cb_t)(VARL_CMP_SRV_CTX* srv_ctx, const VARL_CMP_MSG* req, int certReqId,
                                         VARL_CMP_MSG** certReq, int64_t* check_after);
VARL_CMP_SRV_CTX* VARL_CMP_SRV_CTX_create(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
void VARL_CMP_SRV_CTX_release(VARL_CMP_SRV_CTX* srv_ctx);
/* Installs the callbacks as a set, and has to come after creation and before the first request is
   processed. The callbacks take no user argument; they reach custom_ctx through
   VARL_CMP_SRV_CTX_get0_custom_ctx. */
int VARL_CMP_SRV_CTX_init(VARL_CMP_SRV_CTX* srv_ctx, void* custom_ctx, VARL_CMP_SRV_cert_request_cb_t process_cert_request,
                          VARL_CMP_SRV_rr_cb_t process_rr, VARL_CMP_SRV_genm_cb_t process_genm,
                          VARL_CMP_SRV_error_cb_t process_error, VARL_CMP_SRV_certConf_cb_t process_certConf,
                          VARL_CMP_SRV_pollReq_cb_t process_pollReq);
/* The server side keeps a CMP context of its own, through which its credentials, trust store and
   other message settings are made. It is separate from the context of any client in the same
   process. */
VARL_CMP_CTX* VARL_CMP_SRV_CTX_get0_cmp_ctx(const VARL_CMP_SRV_CTX* srv_ctx);
void* VARL_CMP_SRV_CTX_get0_custom_ctx(const VARL_CMP_SRV_CTX* srv_ctx);
int VARL_CMP_SRV_CTX_set_send_unprotected_errors(VARL_CMP_SRV_CTX* srv_ctx, int val);
int VARL_CMP_SRV_CTX_set_accept_unprotected(VARL_CMP_SRV_CTX* srv_ctx, int val);
/* With raVerified a registration authority states that it has checked possession of the private
   key, so the request has no proof that can be checked here. Accepting it relies on that
   statement. */
int VARL_CMP_SRV_CTX_set_accept_raverified(VARL_CMP_SRV_CTX* srv_ctx, int val);
/* Concerns clients that ask for implicit confirmation. Where it is granted, no separate
   certificate confirmation follows, and the process_certConf callback cannot be counted on to
   learn of acceptance. */
int VARL_CMP_SRV_CTX_set_grant_implicit_confirm(VARL_CMP_SRV_CTX* srv_ctx, int val);
VARL_CMP_MSG* VARL_CMP_SRV_process_request(VARL_CMP_SRV_CTX* srv_ctx, const VARL_CMP_MSG* req);
/* A transfer callback: the server context is the client context's
 * transfer-callback argument. */
VARL_CMP_MSG* VARL_CMP_CTX_server_perform(VARL_CMP_CTX* client_ctx, const VARL_CMP_MSG* req);

#ifdef __cplusplus
}
#endif

#endif
