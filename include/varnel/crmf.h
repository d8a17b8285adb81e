/* Certificate request messages (RFC 4211): the request types as ASN.1
 * types, their accessors, controls and registration information, the
 * proof of possession, encrypted certificates and the password-based MAC. */
#ifndef VARNEL_CRMF_H
#define VARNEL_CRMF_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/asn1.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/stack.h"
#include "varnel/x509.h"
#include "varnel/x509v3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Proof-of-possession methods: the alternative of VARL_CRMF_POPO, and -1
 * for none. */
#define VARL_CRMF_POPO_NONE (-1)
#define VARL_CRMF_POPO_RAVERIFIED 0
#define VARL_CRMF_POPO_SIGNATURE 1
#define VARL_CRMF_POPO_KEYENC 2
#define VARL_CRMF_POPO_KEYAGREE 3

/* Alternatives of VARL_CRMF_POPOPRIVKEY and the subsequentMessage values. */
#define VARL_CRMF_POPOPRIVKEY_THISMESSAGE 0
#define VARL_CRMF_POPOPRIVKEY_SUBSEQUENTMESSAGE 1
#define VARL_CRMF_POPOPRIVKEY_DHMAC 2
#define VARL_CRMF_POPOPRIVKEY_AGREEMAC 3
#define VARL_CRMF_POPOPRIVKEY_ENCRYPTEDKEY 4
#define VARL_CRMF_SUBSEQUENTMESSAGE_ENCRCERT 0
#define VARL_CRMF_SUBSEQUENTMESSAGE_CHALLENGERESP 1

/* Publication information: actions and methods. */
#define VARL_CRMF_PUB_ACTION_DONTPUBLISH 0
#define VARL_CRMF_PUB_ACTION_PLEASEPUBLISH 1
#define VARL_CRMF_PUB_METHOD_DONTCARE 0
#define VARL_CRMF_PUB_METHOD_X500 1
#define VARL_CRMF_PUB_METHOD_WEB 2
#define VARL_CRMF_PUB_METHOD_LDAP 3

/* Alternatives of the signing key input's authInfo and of the identifier
 * of an encrypted key. */
#define VARL_CRMF_POPOSIGNINGKEYINPUT_AUTHINFO_SENDER 0
#define VARL_CRMF_POPOSIGNINGKEYINPUT_AUTHINFO_PUBLICKEYMAC 1
#define VARL_CRMF_ENCKEYWITHID_IDENTIFIER_STRING 0
#define VARL_CRMF_ENCKEYWITHID_IDENTIFIER_GENERALNAME 1

/* Object numbers of the controls and the registration information. */
#define NID_id_regCtrl_regToken 315
#define NID_id_regCtrl_authenticator 316
#define NID_id_regCtrl_pkiPublicationInfo 317
#define NID_id_regCtrl_pkiArchiveOptions 318
#define NID_id_regCtrl_oldCertID 319
#define NID_id_regCtrl_protocolEncrKey 320
#define NID_id_regInfo_utf8Pairs 321
#define NID_id_regInfo_certReq 322
#define NID_id_PasswordBasedMAC 782

/* Bounds of the password-based MAC's iteration count, both inclusive. */
#define VARL_CRMF_PBM_MIN_ITERATIONS 100
#define VARL_CRMF_PBM_MAX_ITERATIONS 100000
/* Size of the buffer that receives a password-based MAC. */
#define VARL_CRMF_PBM_MAC_BUFFER 64

/* Reasons of library 56. */
#define CRMF_R_BAD_PBM_ITERATIONCOUNT 100
#define CRMF_R_MALFORMED_IV 101
#define CRMF_R_CRMFERROR 102
#define CRMF_R_ERROR 103
#define CRMF_R_ERROR_DECODING_CERTIFICATE 104
#define CRMF_R_ERROR_DECRYPTING_CERTIFICATE 105
#define CRMF_R_ERROR_DECRYPTING_SYMMETRIC_KEY 106
#define CRMF_R_FAILURE_OBTAINING_RANDOM 107
#define CRMF_R_ITERATIONCOUNT_BELOW_100 108
#define CRMF_R_NULL_ARGUMENT 109
#define CRMF_R_SETTING_MAC_ALGOR_FAILURE 110
#define CRMF_R_SETTING_OWF_ALGOR_FAILURE 111
#define CRMF_R_UNSUPPORTED_ALGORITHM 112
#define CRMF_R_POPOSKINPUT_NOT_SUPPORTED 113
#define CRMF_R_UNSUPPORTED_CIPHER 114
#define CRMF_R_UNSUPPORTED_METHOD_FOR_CREATING_POPO 115
#define CRMF_R_UNSUPPORTED_POPO_METHOD 116
#define CRMF_R_POPO_INCONSISTENT_PUBLIC_KEY 117
#define CRMF_R_POPO_MISSING_PUBLIC_KEY 118
#define CRMF_R_POPO_MISSING_SUBJECT 119
#define CRMF_R_POPO_RAVERIFIED_NOT_ACCEPTED 120
#define CRMF_R_POPO_MISSING 121

/* Every field is held by pointer and owned by the enclosing value; lists
 * are pointer stacks of the type named beside them. */
typedef struct varl_crmf_optionalvalidity_st {
    ASN1_TIME* notBefore; /* [0] EXPLICIT, optional */
    ASN1_TIME* notAfter;  /* [1] EXPLICIT, optional */
} VARL_CRMF_OPTIONALVALIDITY;

typedef struct varl_crmf_certtemplate_st {
    ASN1_INTEGER* version;                /* [0], optional (every field is) */
    ASN1_INTEGER* serialNumber;           /* [1] */
    X509_ALGOR* signingAlg;               /* [2] */
    X509_NAME* issuer;                    /* [3] EXPLICIT */
    VARL_CRMF_OPTIONALVALIDITY* validity; /* [4] */
    X509_NAME* subject;                   /* [5] EXPLICIT */
    X509_PUBKEY* publicKey;               /* [6] */
    ASN1_BIT_STRING* issuerUID;           /* [7] */
    ASN1_BIT_STRING* subjectUID;          /* [8] */
    VARNEL_PTR_STACK* extensions;         /* [9], X509_EXTENSION */
} VARL_CRMF_CERTTEMPLATE;

typedef struct varl_crmf_certid_st {
    GENERAL_NAME* issuer;
    ASN1_INTEGER* serialNumber;
} VARL_CRMF_CERTID;

typedef struct varl_crmf_singlepubinfo_st {
    ASN1_INTEGER* pubMethod;
    GENERAL_NAME* pubLocation;
} VARL_CRMF_SINGLEPUBINFO;

typedef struct varl_crmf_pkipublicationinfo_st {
    ASN1_INTEGER* action;
    VARNEL_PTR_STACK* pubInfos; /* optional, VARL_CRMF_SINGLEPUBINFO */
} VARL_CRMF_PKIPUBLICATIONINFO;

struct varl_crmf_certrequest_st;

/* A control or an entry of the registration information: the value's type
 * follows the object (ASN1_TYPE for an object without a row of its own). */
typedef struct varl_crmf_attributetypeandvalue_st {
    ASN1_OBJECT* type;
    union {
        ASN1_UTF8STRING* regToken;
        ASN1_UTF8STRING* authenticator;
        VARL_CRMF_PKIPUBLICATIONINFO* pkiPublicationInfo;
        VARL_CRMF_CERTID* oldCertID;
        X509_PUBKEY* protocolEncrKey;
        ASN1_UTF8STRING* utf8Pairs;
        struct varl_crmf_certrequest_st* certReq;
        ASN1_TYPE* other;
    } value;
} VARL_CRMF_ATTRIBUTETYPEANDVALUE;

typedef struct varl_crmf_certrequest_st {
    ASN1_INTEGER* certReqId;
    VARL_CRMF_CERTTEMPLATE* certTemplate;
    VARNEL_PTR_STACK* controls; /* optional, VARL_CRMF_ATTRIBUTETYPEANDVALUE */
} VARL_CRMF_CERTREQUEST;

typedef struct varl_crmf_pkmacvalue_st {
    X509_ALGOR* algId;
    ASN1_BIT_STRING* value;
} VARL_CRMF_PKMACVALUE;

typedef struct varl_crmf_poposigningkeyinput_authinfo_st {
    int32_t type;
    union {
        GENERAL_NAME* sender;               /* [0] EXPLICIT */
        VARL_CRMF_PKMACVALUE* publicKeyMAC; /* untagged */
    } value;
} VARL_CRMF_POPOSIGNINGKEYINPUT_AUTHINFO;

typedef struct varl_crmf_poposigningkeyinput_st {
    VARL_CRMF_POPOSIGNINGKEYINPUT_AUTHINFO* authInfo;
    X509_PUBKEY* publicKey;
} VARL_CRMF_POPOSIGNINGKEYINPUT;

typedef struct varl_crmf_poposigningkey_st {
    VARL_CRMF_POPOSIGNINGKEYINPUT* poposkInput; /* [0], optional */
    X509_ALGOR* algorithmIdentifier;
    ASN1_BIT_STRING* signature;
} VARL_CRMF_POPOSIGNINGKEY;

typedef struct varl_crmf_popoprivkey_st {
    int32_t type;
    union {
        ASN1_BIT_STRING* thisMessage;      /* [0] */
        ASN1_INTEGER* subsequentMessage;   /* [1] */
        ASN1_BIT_STRING* dhMAC;            /* [2] */
        VARL_CRMF_PKMACVALUE* agreeMAC;    /* [3] */
        ASN1_NULL* encryptedKey;           /* [4]: only a NULL is read and written */
    } value;
} VARL_CRMF_POPOPRIVKEY;

typedef struct varl_crmf_popo_st {
    int32_t type; /* VARL_CRMF_POPO_* */
    union {
        ASN1_NULL* raVerified;                 /* [0] */
        VARL_CRMF_POPOSIGNINGKEY* signature;   /* [1] */
        VARL_CRMF_POPOPRIVKEY* keyEncipherment; /* [2] EXPLICIT */
        VARL_CRMF_POPOPRIVKEY* keyAgreement;   /* [3] EXPLICIT */
    } value;
} VARL_CRMF_POPO;

typedef struct varl_crmf_msg_st {
    VARL_CRMF_CERTREQUEST* certReq;
    VARL_CRMF_POPO* popo;       /* optional */
    VARNEL_PTR_STACK* regInfo;  /* optional, VARL_CRMF_ATTRIBUTETYPEANDVALUE */
} VARL_CRMF_MSG;

/* CertReqMessages: a list of VARL_CRMF_MSG. */
typedef VARNEL_PTR_STACK VARL_CRMF_MSGS;

typedef struct varl_crmf_pbmparameter_st {
    ASN1_OCTET_STRING* salt;
    X509_ALGOR* owf;
    ASN1_INTEGER* iterationCount;
    X509_ALGOR* mac;
} VARL_CRMF_PBMPARAMETER;

typedef struct varl_crmf_encryptedvalue_st {
    X509_ALGOR* intendedAlg;      /* [0], optional */
    X509_ALGOR* symmAlg;          /* [1], optional */
    ASN1_BIT_STRING* encSymmKey;  /* [2], optional */
    X509_ALGOR* keyAlg;           /* [3], optional */
    ASN1_OCTET_STRING* valueHint; /* [4], optional */
    ASN1_BIT_STRING* encValue;
} VARL_CRMF_ENCRYPTEDVALUE;

typedef struct varl_crmf_privatekeyinfo_st {
    ASN1_INTEGER* version;
    X509_ALGOR* privateKeyAlgorithm;
    ASN1_OCTET_STRING* privateKey;
    VARNEL_PTR_STACK* attributes; /* [0], optional, X509_ATTRIBUTE */
} VARL_CRMF_PRIVATEKEYINFO;

typedef struct varl_crmf_enckeywithid_identifier_st {
    int32_t type;
    union {
        ASN1_UTF8STRING* string;
        GENERAL_NAME* generalName;
    } value;
} VARL_CRMF_ENCKEYWITHID_IDENTIFIER;

typedef struct varl_crmf_enckeywithid_st {
    VARL_CRMF_PRIVATEKEYINFO* privateKey;
    VARL_CRMF_ENCKEYWITHID_IDENTIFIER* identifier; /* optional */
} VARL_CRMF_ENCKEYWITHID;

/* The item, decode, encode, create and release of a type. */
#define VARL_CRMF_ASN1_OPS(name)                                                        \
    const struct ASN1_ITEM_st* name##_item(void);                                      \
    name* name##_decode(name** a, const unsigned char** in, long len);                 \
    int name##_encode(const name* a, unsigned char** out);                             \
    name* name##_create(void);                                                         \
    void name##_release(name* a);

VARL_CRMF_ASN1_OPS(VARL_CRMF_MSG)
VARL_CRMF_MSG* VARL_CRMF_MSG_dup(const VARL_CRMF_MSG* a);
VARL_CRMF_ASN1_OPS(VARL_CRMF_MSGS)
VARL_CRMF_ASN1_OPS(VARL_CRMF_CERTID)
VARL_CRMF_CERTID* VARL_CRMF_CERTID_dup(const VARL_CRMF_CERTID* a);
VARL_CRMF_ASN1_OPS(VARL_CRMF_PKIPUBLICATIONINFO)
VARL_CRMF_ASN1_OPS(VARL_CRMF_CERTTEMPLATE)
VARL_CRMF_ASN1_OPS(VARL_CRMF_PBMPARAMETER)
VARL_CRMF_ASN1_OPS(VARL_CRMF_ENCRYPTEDVALUE)
VARL_CRMF_ASN1_OPS(VARL_CRMF_SINGLEPUBINFO)

/* Template and request identifier. */
VARL_CRMF_CERTTEMPLATE* VARL_CRMF_MSG_get0_tmpl(const VARL_CRMF_MSG* crm);
int VARL_CRMF_MSG_set0_validity(VARL_CRMF_MSG* crm, ASN1_TIME* notBefore, ASN1_TIME* notAfter);
int VARL_CRMF_MSG_set0_extensions(VARL_CRMF_MSG* crm, VARNEL_PTR_STACK* exts);
int VARL_CRMF_MSG_push0_extension(VARL_CRMF_MSG* crm, X509_EXTENSION* ext);
int VARL_CRMF_MSG_set_certReqId(VARL_CRMF_MSG* crm, int rid);
/* The identifier, or -1 (also for a stored -1, without an error). */
int VARL_CRMF_MSG_get_certReqId(const VARL_CRMF_MSG* crm);
int VARL_CRMF_CERTTEMPLATE_fill(VARL_CRMF_CERTTEMPLATE* tmpl, EVP_PKEY* pubkey, const X509_NAME* subject,
                                const X509_NAME* issuer, const ASN1_INTEGER* serial);
const ASN1_INTEGER* VARL_CRMF_CERTTEMPLATE_get0_serial(const VARL_CRMF_CERTTEMPLATE* tmpl);
const X509_NAME* VARL_CRMF_CERTTEMPLATE_get0_subjectName(const VARL_CRMF_CERTTEMPLATE* tmpl);
const X509_NAME* VARL_CRMF_CERTTEMPLATE_get0_issuerName(const VARL_CRMF_CERTTEMPLATE* tmpl);
VARNEL_PTR_STACK* VARL_CRMF_CERTTEMPLATE_get0_exts(const VARL_CRMF_CERTTEMPLATE* tmpl);

/* Certificate identifiers and publication information. */
VARL_CRMF_CERTID* VARL_CRMF_CERTID_gen(const X509_NAME* issuer, const ASN1_INTEGER* serial);
const X509_NAME* VARL_CRMF_CERTID_get0_issuerName(const VARL_CRMF_CERTID* cid);
const ASN1_INTEGER* VARL_CRMF_CERTID_get0_serial(const VARL_CRMF_CERTID* cid);
int VARL_CRMF_MSG_set_PKIPublicationInfo_action(VARL_CRMF_PKIPUBLICATIONINFO* pi, int action);
int VARL_CRMF_MSG_set0_SinglePubInfo(VARL_CRMF_SINGLEPUBINFO* spi, int method, GENERAL_NAME* nm);
/* The new number of entries, 0 on failure. */
int VARL_CRMF_MSG_PKIPublicationInfo_push0_SinglePubInfo(VARL_CRMF_PKIPUBLICATIONINFO* pi,
                                                          VARL_CRMF_SINGLEPUBINFO* spi);

/* Controls and registration information: the adders append a copy of the
 * value, the finders return the first entry of their type (borrowed). */
int VARL_CRMF_MSG_add1_control_regToken(VARL_CRMF_MSG* crm, const ASN1_UTF8STRING* tok);
ASN1_UTF8STRING* VARL_CRMF_MSG_find0_control_regToken(const VARL_CRMF_MSG* crm);
int VARL_CRMF_MSG_add1_control_authenticator(VARL_CRMF_MSG* crm, const ASN1_UTF8STRING* auth);
ASN1_UTF8STRING* VARL_CRMF_MSG_find0_control_authenticator(const VARL_CRMF_MSG* crm);
int VARL_CRMF_MSG_add1_control_pkiPublicationInfo(VARL_CRMF_MSG* crm, const VARL_CRMF_PKIPUBLICATIONINFO* pi);
VARL_CRMF_PKIPUBLICATIONINFO* VARL_CRMF_MSG_find0_control_pkiPublicationInfo(const VARL_CRMF_MSG* crm);
int VARL_CRMF_MSG_add1_control_oldCertID(VARL_CRMF_MSG* crm, const VARL_CRMF_CERTID* cid);
VARL_CRMF_CERTID* VARL_CRMF_MSG_find0_control_oldCertID(const VARL_CRMF_MSG* crm);
int VARL_CRMF_MSG_add1_control_protocolEncrKey(VARL_CRMF_MSG* crm, const X509_PUBKEY* pubkey);
X509_PUBKEY* VARL_CRMF_MSG_find0_control_protocolEncrKey(const VARL_CRMF_MSG* crm);
int VARL_CRMF_MSG_add1_reginfo_utf8Pairs(VARL_CRMF_MSG* crm, const ASN1_UTF8STRING* pairs);
ASN1_UTF8STRING* VARL_CRMF_MSG_find0_reginfo_utf8Pairs(const VARL_CRMF_MSG* crm);
int VARL_CRMF_MSG_add1_reginfo_certReq(VARL_CRMF_MSG* crm, const VARL_CRMF_CERTREQUEST* cr);
VARL_CRMF_CERTREQUEST* VARL_CRMF_MSG_find0_reginfo_certReq(const VARL_CRMF_MSG* crm);

/* Proof of possession (VARL_CRMF_POPO_*) and encrypted certificates. */
int VARL_CRMF_MSG_create_popo(int meth, VARL_CRMF_MSG* crm, EVP_PKEY* pkey, const EVP_MD* digest,
                              VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int VARL_CRMF_MSGS_verify_popo(const VARL_CRMF_MSGS* reqs, int rid, int accept_raverified,
                               VARL_LIBRARY_CONTEXT* libctx, const char* propq);
X509* VARL_CRMF_ENCRYPTEDVALUE_get1_encCert(const VARL_CRMF_ENCRYPTEDVALUE* ecert, VARL_LIBRARY_CONTEXT* libctx,
                                           const char* propq, EVP_PKEY* pkey);

/* Password-based MAC: new parameters with a fresh salt, and the MAC of a
 * message under parameters and a secret (into a new 64-byte buffer). */
VARL_CRMF_PBMPARAMETER* VARL_CRMF_pbmp_new(VARL_LIBRARY_CONTEXT* libctx, size_t slen, int owfnid, size_t itercnt,
                                           int macnid);
int VARL_CRMF_pbm_new(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const VARL_CRMF_PBMPARAMETER* pbmp,
                      const unsigned char* msg, size_t msglen, const unsigned char* sec, size_t seclen,
                      unsigned char** mac, size_t* maclen); /* CT: lengths and the MAC itself leak */

#ifdef __cplusplus
}
#endif

#endif
