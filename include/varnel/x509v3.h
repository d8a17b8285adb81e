/* Certificate extensions: value utilities, host, e-mail and IP matching,
 * general names and name constraints. */
#ifndef VARNEL_X509V3_H
#define VARNEL_X509V3_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/stack.h"
#include "varnel/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reasons of library 34 (X509V3). */
#define X509V3_R_BN_DEC2BN_ERROR 100
#define X509V3_R_BN_TO_ASN1_INTEGER_ERROR 101
#define X509V3_R_EXTENSION_NOT_FOUND 102
#define X509V3_R_EXTENSION_SETTING_NOT_SUPPORTED 103
#define X509V3_R_INVALID_BOOLEAN_STRING 104
#define X509V3_R_INVALID_EXTENSION_STRING 105
#define X509V3_R_INVALID_NAME 106
#define X509V3_R_INVALID_NULL_ARGUMENT 107
#define X509V3_R_INVALID_EMPTY_NAME 108
#define X509V3_R_INVALID_NULL_VALUE 109
#define X509V3_R_INVALID_OBJECT_IDENTIFIER 110
#define X509V3_R_UNKNOWN_BIT_STRING_ARGUMENT 111
/* The numbers jump from 111 to 114, so 112 and 113 have no name here. Look a reason up by its
   value, not by its place in the list. */
#define X509V3_R_NO_PUBLIC_KEY 114
#define X509V3_R_EXTENSION_NAME_ERROR 115
#define X509V3_R_EXTENSION_VALUE_ERROR 116
#define X509V3_R_UNSUPPORTED_OPTION 117
#define X509V3_R_BAD_IP_ADDRESS 118
#define X509V3_R_BAD_OBJECT 119
#define X509V3_R_UNKNOWN_OPTION 120
#define X509V3_R_NO_ISSUER_CERTIFICATE 121
#define X509V3_R_UNABLE_TO_GET_ISSUER_DETAILS 122
#define X509V3_R_UNABLE_TO_GET_ISSUER_KEYID 123
#define X509V3_R_MISSING_VALUE 124
#define X509V3_R_NO_SUBJECT_DETAILS 125
#define X509V3_R_ISSUER_DECODE_ERROR 126
#define X509V3_R_NO_ISSUER_DETAILS 127
#define X509V3_R_ERROR_IN_EXTENSION 128
#define X509V3_R_UNKNOWN_EXTENSION 129
#define X509V3_R_UNKNOWN_EXTENSION_NAME 130
#define X509V3_R_ERROR_CONVERTING_ZONE 131
#define X509V3_R_USER_TOO_LONG 132
#define X509V3_R_DUPLICATE_ZONE_ID 133
#define X509V3_R_INVALID_POLICY_IDENTIFIER 134
#define X509V3_R_INVALID_SECTION 135
#define X509V3_R_NO_CONFIG_DATABASE 136
#define X509V3_R_EXPECTED_A_SECTION_NAME 137
#define X509V3_R_INVALID_OPTION 138
#define X509V3_R_NO_POLICY_IDENTIFIER 139
#define X509V3_R_INVALID_NUMBER 140
#define X509V3_R_INVALID_NUMBERS 141
#define X509V3_R_NEED_ORGANIZATION_AND_NUMBERS 142
#define X509V3_R_INVALID_SYNTAX 143
#define X509V3_R_ERROR_CREATING_EXTENSION 144
#define X509V3_R_EXTENSION_EXISTS 145
#define X509V3_R_INVALID_PURPOSE 146
#define X509V3_R_OTHERNAME_ERROR 147
#define X509V3_R_OPERATION_NOT_DEFINED 148
#define X509V3_R_DIRNAME_ERROR 149
#define X509V3_R_SECTION_NOT_FOUND 150
#define X509V3_R_ILLEGAL_EMPTY_EXTENSION 151
#define X509V3_R_INCORRECT_POLICY_SYNTAX_TAG 152
#define X509V3_R_INVALID_PROXY_POLICY_SETTING 153
#define X509V3_R_NO_PROXY_CERT_POLICY_LANGUAGE_DEFINED 154
#define X509V3_R_POLICY_LANGUAGE_ALREADY_DEFINED 155
#define X509V3_R_POLICY_PATH_LENGTH 156
#define X509V3_R_POLICY_PATH_LENGTH_ALREADY_DEFINED 157
#define X509V3_R_INVALID_CERTIFICATE 158
#define X509V3_R_POLICY_WHEN_PROXY_LANGUAGE_REQUIRES_NO_POLICY 159
#define X509V3_R_DISTPOINT_ALREADY_SET 160
#define X509V3_R_INVALID_MULTIPLE_RDNS 161
#define X509V3_R_INVALID_ASNUMBER 162
#define X509V3_R_INVALID_ASRANGE 163
#define X509V3_R_INVALID_SAFI 164
#define X509V3_R_INVALID_INHERITANCE 165
#define X509V3_R_INVALID_IPADDRESS 166
#define X509V3_R_UNSUPPORTED_TYPE 167
#define X509V3_R_NEGATIVE_PATHLEN 168
#define X509V3_R_EMPTY_KEY_USAGE 169
/* Highest reason number in this list. A new reason should continue at 171; renumbering an old one
   would change the meaning of codes that callers already compare against or print. */
#define X509V3_R_POLICY_TREE_TOO_LARGE 170

/* Name-match flags. */
#define X509_HOSTCHECK_ALWAYS_SUBJECT 0x1u
/* The name-match flags are single bits and are meant to be ORed: X509_HOSTCHECK_NO_WILDCARDS |
   X509_HOSTCHECK_SINGLE_LABEL_SUBDOMAINS is 0x2 | 0x10 = 0x12. A new caller flag can take 0x40,
   but not 0x8000, which is set aside for internal use below. */
#define X509_HOSTCHECK_NO_WILDCARDS 0x2u
#define X509_HOSTCHECK_NO_PARTIAL_WILDCARDS 0x4u
#define X509_HOSTCHECK_MULTI_LABEL_WILDCARDS 0x8u
#define X509_HOSTCHECK_SINGLE_LABEL_SUBDOMAINS 0x10u
/* The counterpart of X509_HOSTCHECK_ALWAYS_SUBJECT, yet a bit of its own rather than the absence
   of 0x1. Leaving both bits clear is therefore a third setting, distinct from asking for either
   one. */
#define X509_HOSTCHECK_NEVER_SUBJECT 0x20u
/* Internal: the wanted host starts with "."; cleared from callers' flags. */
#define X509_HOSTCHECK_DOT_SUBDOMAINS 0x8000u

/* General-name types. */
#define GEN_OTHERNAME 0
/* The values 0 to 8 equal the context tag numbers of the GeneralName CHOICE in RFC 5280, for
   instance [2] for dNSName and [7] for iPAddress. They are fixed by the encoding and cannot be
   reordered. Note that 0 is a real type, GEN_OTHERNAME, so a zeroed type field does not mean
   "unset". */
#define GEN_EMAIL 1
#define GEN_DNS 2
#define GEN_X400 3
#define GEN_DIRNAME 4
#define GEN_EDIPARTY 5
#define GEN_URI 6
#define GEN_IPADD 7
#define GEN_RID 8

/* A name form identified by an object identifier. type_id says how value is to be read, so compare
   type_id first; value is an ASN.1 ANY and carries its own type tag besides. */
typedef struct otherName_st {
    ASN1_OBJECT* type_id;
    ASN1_TYPE* value;
} OTHERNAME;

/* In the standard's definition nameAssigner is optional and partyName is required, so a reader
   must be ready for an absent nameAssigner. Both are choices of string type, hence the general
   ASN1_STRING rather than one fixed kind. */
typedef struct EDIPartyName_st {
    ASN1_STRING* nameAssigner;
    ASN1_STRING* partyName;
} EDIPARTYNAME;

/* A tagged union: type holds one of the GEN_ values and decides which member below may be read.
   The two must change together, because a type of GEN_DNS over an X509_NAME pointer would have the
   name read as a string, and released as one. */
typedef struct GENERAL_NAME_st {
    int32_t type;
    union {
        /* An untyped view of the pointer that the other members share, handy for testing or moving
           it without knowing the type. Dereferencing it as text is wrong, since the members point
           to structures and not to characters. */
        char* ptr;
        OTHERNAME* otherName;
        ASN1_IA5STRING* rfc822Name;
        ASN1_IA5STRING* dNSName;
        ASN1_STRING* x400Address;
        X509_NAME* directoryName;
        EDIPARTYNAME* ediPartyName;
        ASN1_IA5STRING* uniformResourceIdentifier;
        /* Raw bytes in network order, not text. In a subject alternative name they are 4 for IPv4
           or 16 for IPv6. As the base of a name constraint the same member holds address followed
           by mask, so 8 or 32 bytes. The length is what tells these cases apart. */
        ASN1_OCTET_STRING* iPAddress;
        ASN1_OBJECT* registeredID;
    } d;
} GENERAL_NAME;

/* One subtree of a name constraint. RFC 5280 fixes minimum at 0 and leaves maximum out, and DER
   omits a default value, so a conforming subtree carries just its base. X509_V_ERR_SUBTREE_MINMAX
   below is the code that belongs to these two fields. */
typedef struct GENERAL_SUBTREE_st {
    GENERAL_NAME* base;
    ASN1_INTEGER* minimum;
    ASN1_INTEGER* maximum;
} GENERAL_SUBTREE;

/* Both lists are optional in the encoding, and an absent permitted list differs from one that a
   name fails to match: without a list there is no restriction for that name type. Under RFC 5280
   an excluded match rules a name out even when a permitted subtree also matches it. */
typedef struct NAME_CONSTRAINTS_st {
    VARNEL_PTR_STACK* permittedSubtrees; /* of GENERAL_SUBTREE */
    VARNEL_PTR_STACK* excludedSubtrees;
} NAME_CONSTRAINTS;

/* A list of GENERAL_NAME. */
typedef VARNEL_PTR_STACK GENERAL_NAMES;

/* Declared ahead of its definition because the dependency is circular: the operation types below
   take a pointer to a method, while the method structure holds pointers of those operation types.
   An incomplete type is enough for the pointers. */
struct v3_ext_method;
typedef struct v3_ext_method X509V3_EXT_METHOD;
struct v3_ext_ctx;

/* The operations of an extension method; values are untyped. */
typedef void* (*X509V3_EXT_NEW)(void);
/* Takes the value as void*, so nothing checks that it came from the same method. Pair a value with
   the method that created or decoded it: a BASIC_CONSTRAINTS handed to the release function of an
   AUTHORITY_KEYID would be walked with the wrong layout. */
typedef void (*X509V3_EXT_FREE)(void* value);
/* out stands for a pointer to a pointer of the extension's own type, but is written void* because
   that type differs from one extension to the next. in is the address of the caller's read
   pointer, so pass a copy of the pointer if the start of the buffer is needed later. */
typedef void* (*X509V3_EXT_D2I)(void* out, const unsigned char** in, long len);
typedef int (*X509V3_EXT_I2D)(const void* value, unsigned char** out);
/* The method is handed to the converter along with the value so that one function can serve
   several extensions and find its own data through usr_data. ENUMERATED_to_text_by_table works
   this way with its table of names. */
typedef char* (*X509V3_EXT_I2S)(const X509V3_EXT_METHOD* method, const void* value);
typedef void* (*X509V3_EXT_S2I)(const X509V3_EXT_METHOD* method, struct v3_ext_ctx* ctx, const char* text);
/* Takes a list and also returns one, which lets several converters add to the same list in turn.
   Carry on with the returned pointer and not the argument, since the list may have been created by
   the call. */
typedef VARNEL_PTR_STACK* (*X509V3_EXT_I2V)(const X509V3_EXT_METHOD* method, const void* value,
                                            VARNEL_PTR_STACK* list);
typedef void* (*X509V3_EXT_V2I)(const X509V3_EXT_METHOD* method, struct v3_ext_ctx* ctx,
                                const VARNEL_PTR_STACK* list);
typedef int (*X509V3_EXT_I2R)(const X509V3_EXT_METHOD* method, const void* value, BIO* out, int indent);
typedef void* (*X509V3_EXT_R2I)(const X509V3_EXT_METHOD* method, struct v3_ext_ctx* ctx, const char* text);

/* Bits for ext_flags, to be ORed and tested one by one: 0x1 | 0x4 = 0x5 sets both. Comparing
   ext_flags for equality with one of them would miss a method that has the other bit too. */
#define X509V3_EXT_DYNAMIC 0x1
#define X509V3_EXT_MULTILINE 0x4

/* One extension type: its codec and its text forms. */
struct v3_ext_method {
    /* The key of a method: X509V3_EXT_find_by_NID takes this number. The fields are laid out in a
       fixed order, so a table that initializes rows by position breaks without a word from the
       compiler if two function pointers of like type trade places. */
    int32_t ext_nid;
    uint32_t ext_flags;
    const struct ASN1_ITEM_st* (*it)(void);
    X509V3_EXT_NEW ext_new;
    X509V3_EXT_FREE ext_free;
    X509V3_EXT_D2I d2i;
    X509V3_EXT_I2D i2d;
    /* The text forms come in pairs, one to print and one to parse: a single string (i2s, s2i), a
       name/value list (i2v, v2i), and raw (i2r, r2i). Their inputs differ, so a parser of one pair
       cannot stand in for another: s2i gets text, v2i gets a list. */
    X509V3_EXT_I2S i2s;
    X509V3_EXT_S2I s2i;
    X509V3_EXT_I2V i2v;
    X509V3_EXT_V2I v2i;
    X509V3_EXT_I2R i2r;
    X509V3_EXT_R2I r2i;
    /* Data for shared converters. What it points to depends on the functions in the row:
       BIT_STRING_to_values expects a BIT_NAME_ROW table here, ENUMERATED_to_text_by_table an
       ENUM_NAME_ROW table. Pairing a converter with the other table would make it read rows of the
       wrong shape. */
    void* usr_data;
};
typedef struct v3_ext_method X509V3_EXT_METH;

/* The registry. */
int X509V3_EXT_add(X509V3_EXT_METHOD* method);
/* Takes no count, so the end of the array has to be marked within the rows themselves. An array
   without its end row would be read past its last element. */
int X509V3_EXT_add_array(X509V3_EXT_METHOD* methods);
/* Both arguments are plain ints, so swapped ones compile. The NID that gains the behaviour comes
   first and the one that already has a method comes second. */
int X509V3_EXT_add_alias(int nid_to, int nid_from);
const X509V3_EXT_METHOD* X509V3_EXT_find_by_NID(int nid);
const X509V3_EXT_METHOD* X509V3_EXT_find_for(const X509_EXTENSION* ext);
int X509V3_EXT_add_builtin(void);
void X509V3_EXT_release_all(void);
/* The result is untyped: the caller must know from the extension's NID which structure to cast to,
   such as BASIC_CONSTRAINTS for basic constraints or GENERAL_NAMES for a subject alternative name,
   and release it with the function of that type. */
void* X509V3_EXT_decode(const X509_EXTENSION* ext);
void* X509V3_get_decoded(const VARNEL_PTR_STACK* list, int nid, int* crit, int* idx);
/* list is the address of the caller's list pointer, so a list can be created and stored back when
   there is none yet. value must be the decoded structure that belongs to nid, not DER bytes. flags
   holds one operation number, to which X509V3_ADD_SILENT may be ORed. */
int X509V3_add1_i2d(VARNEL_PTR_STACK** list, int nid, void* value, int crit, unsigned long flags);
X509_EXTENSION* X509V3_EXT_i2d(int nid, int crit, void* value);

/* X509V3_add1_i2d operations. */
#define X509V3_ADD_OP_MASK 0xfUL
#define X509V3_ADD_DEFAULT 0UL
#define X509V3_ADD_APPEND 1UL
#define X509V3_ADD_REPLACE 2UL
#define X509V3_ADD_REPLACE_EXISTING 3UL
#define X509V3_ADD_KEEP_EXISTING 4UL
#define X509V3_ADD_DELETE 5UL
/* Lies above the 4-bit operation mask and so combines with an operation: 0x12 & 0xf = 2 still
   selects X509V3_ADD_REPLACE. The operations themselves are numbers and not bits. ORing
   X509V3_ADD_APPEND (1) with X509V3_ADD_REPLACE (2) gives 3, which is X509V3_ADD_REPLACE_EXISTING. */
#define X509V3_ADD_SILENT 0x10UL

/* Configuration callbacks of an extension-building context. */
typedef struct X509V3_DB_OPS_st {
    /* Lookups and releases form pairs: what get_string returns goes to free_string, and what
       get_section returns goes to free_section. This leaves each database free to return either
       fresh copies or pointers into its own storage, so callers must not free a result directly. */
    char* (*get_string)(void* db, const char* section, const char* name);
    VARNEL_PTR_STACK* (*get_section)(void* db, const char* section);
    void (*free_string)(void* db, char* text);
    void (*free_section)(void* db, VARNEL_PTR_STACK* section);
} X509V3_DB_OPS;

/* Context flags. */
#define X509V3_CTX_TEST 0x1
/* A bit of its own beside X509V3_CTX_TEST; the two can be set together as 0x3, so test them with &
   and not with ==. */
#define X509V3_CTX_REPLACE 0x2

struct X509_req_st;
struct X509_crl_st;
struct evp_pkey_st;

/* What extensions are built from; every pointer is borrowed. */
struct v3_ext_ctx {
    uint32_t flags;
    X509* issuer_cert;
    X509* subject_cert;
    struct X509_req_st* subject_req;
    struct X509_crl_st* crl;
    /* db_meth and db belong together: db is what goes into the first, untyped argument of the
       callbacks. Changing one without the other would make callbacks written for one kind of
       database read a handle of another kind. */
    const X509V3_DB_OPS* db_meth;
    void* db;
    struct evp_pkey_st* issuer_pkey;
};
typedef struct v3_ext_ctx X509V3_BUILD_CTX;

/* Covers the certificates, the request, the CRL and the flags. The configuration database and the
   issuer key are not among its parameters and have setters of their own below. issuer and subject
   have the same type, so check their order. Because the context borrows its pointers, the objects
   must outlive its use. */
void X509V3_set_ctx(X509V3_CTX* ctx, X509* issuer, X509* subject, struct X509_req_st* req,
                    struct X509_crl_st* crl, int flags);
void X509V3_set_nconf(X509V3_CTX* ctx, CONF* conf);
/* The counterpart of X509V3_set_nconf for callers who hold a bare hash table instead of a CONF.
   Both supply the database of the same context, so use the one that fits the handle at hand. */
void X509V3_set_conf_lhash(X509V3_CTX* ctx, LHASH_TABLE* hash);
int X509V3_set_issuer_pkey(X509V3_CTX* ctx, struct evp_pkey_st* pkey);
X509_EXTENSION* X509V3_EXT_nconf_int(CONF* conf, X509V3_CTX* ctx, const char* section, const char* name,
                                     const char* value);
X509_EXTENSION* X509V3_EXT_from_conf(CONF* conf, X509V3_CTX* ctx, const char* name, const char* value);
X509_EXTENSION* X509V3_EXT_from_conf_nid(CONF* conf, X509V3_CTX* ctx, int nid, const char* value);
int X509V3_EXT_section_to_list(CONF* conf, X509V3_CTX* ctx, const char* section, VARNEL_PTR_STACK** list);
int X509V3_EXT_section_to_cert(CONF* conf, X509V3_CTX* ctx, const char* section, X509* cert);
/* Into the CRL's extensions; into the request's extension request. */
int X509V3_EXT_section_to_crl(CONF* conf, X509V3_CTX* ctx, const char* section, struct X509_crl_st* crl);
int X509V3_EXT_section_to_req(CONF* conf, X509V3_CTX* ctx, const char* section, struct X509_req_st* req);
/* This and the next four functions mirror the CONF functions above for a bare hash table. The
   remaining arguments and result types are the same, so a change to one set usually has to be made
   in the other. */
X509_EXTENSION* X509V3_EXT_from_hash(LHASH_TABLE* hash, X509V3_CTX* ctx, const char* name, const char* value);
X509_EXTENSION* X509V3_EXT_from_hash_nid(LHASH_TABLE* hash, X509V3_CTX* ctx, int nid, const char* value);
int X509V3_EXT_hash_section_to_cert(LHASH_TABLE* hash, X509V3_CTX* ctx, const char* section, X509* cert);
int X509V3_EXT_hash_section_to_crl(LHASH_TABLE* hash, X509V3_CTX* ctx, const char* section, struct X509_crl_st* crl);
int X509V3_EXT_hash_section_to_req(LHASH_TABLE* hash, X509V3_CTX* ctx, const char* section, struct X509_req_st* req);
char* X509V3_get_string(X509V3_CTX* ctx, const char* section, const char* name);
VARNEL_PTR_STACK* X509V3_get_section(X509V3_CTX* ctx, const char* section);
/* Takes the same context as X509V3_get_string because the release goes with the database that
   produced the text. Release strings and sections before the context is pointed at another
   database. */
void X509V3_release_string(X509V3_CTX* ctx, char* text);
void X509V3_release_section(X509V3_CTX* ctx, VARNEL_PTR_STACK* section);

/* Name/value lists (entries have section NULL). */
int X509V3_append_value(const char* name, const char* value, VARNEL_PTR_STACK** list);
int X509V3_add_value_text(const char* name, const unsigned char* value, VARNEL_PTR_STACK** list);
/* Takes an explicit length because a string from a certificate may have no ending NUL, or may
   contain one in the middle. strlen would then run too far or stop early. */
int x509v3_add_len_value(const char* name, const char* value, size_t vallen, VARNEL_PTR_STACK** list);
int x509v3_add_len_value_text(const char* name, const unsigned char* value, size_t vallen,
                              VARNEL_PTR_STACK** list);
int X509V3_append_bool(const char* name, int flag, VARNEL_PTR_STACK** list);
int X509V3_append_bool_if_true(const char* name, int flag, VARNEL_PTR_STACK** list);
int X509V3_append_int(const char* name, const ASN1_INTEGER* a, VARNEL_PTR_STACK** list);
void X509V3_conf_value_release(CONF_ENTRY* entry);
/* For a whole list, where X509V3_conf_value_release above handles one entry. After this call
   neither the list nor an entry taken from it may be used. */
void X509V3_conf_values_release(VARNEL_PTR_STACK* list);
int X509V3_get_value_bool(const CONF_ENTRY* entry, int* out);
/* The result goes through out, which leaves the return value for success or failure. Test that
   before reading *out, because zero is a valid integer and cannot double as an error sign. */
int X509V3_value_to_integer(const CONF_ENTRY* entry, ASN1_INTEGER** out);
int v3_name_compare(const char* name, const char* prefix);
VARNEL_PTR_STACK* X509V3_parse_list(const char* text);

/* Numbers as text. */
char* bignum_to_string(const struct bignum_st* bn);
char* i2s_ASN1_INTEGER(X509V3_EXT_METHOD* method, const ASN1_INTEGER* a);
char* i2s_ASN1_ENUMERATED(X509V3_EXT_METHOD* method, const ASN1_ENUMERATED* a);
ASN1_INTEGER* s2i_ASN1_INTEGER(X509V3_EXT_METHOD* method, const char* text);

/* IP addresses. */
int ip_text_to_bytes(unsigned char out[16], const char* text);
/* A plain address has 4 bytes for IPv4 and 16 for IPv6. A network, as used in a name constraint,
   is address plus mask: 4 + 4 = 8 or 16 + 16 = 32 bytes. The results of this function and the next
   have the same C type but are not interchangeable. */
ASN1_OCTET_STRING* IP_address_from_text(const char* text);
ASN1_OCTET_STRING* IP_net_from_text(const char* text);
char* varl_ip_bytes_to_text(const unsigned char* bytes, int length);

/* Matching: 1 match, 0 none, -1 internal failure, -2 malformed input. */
int X509_match_host(X509* x, const char* name, size_t length, unsigned int flags, char** matched);
/* The result has four values, two of them negative, and in C a negative number counts as true.
   Writing if (X509_match_email(...)) would accept -1 and -2 as matches, so compare with 1. */
int X509_match_email(X509* x, const char* address, size_t length, unsigned int flags);
/* Wants binary bytes with their count, 4 or 16, whereas X509_match_ip_text takes the written form.
   Passing text here would compare its characters: a text of sixteen characters even has the length
   of an IPv6 address. */
int X509_match_ip(X509* x, const unsigned char* address, size_t length, unsigned int flags);
int X509_match_ip_text(X509* x, const char* address, unsigned int flags);

/* Mailboxes. */
VARNEL_PTR_STACK* X509_mailboxes(X509* x);
VARNEL_PTR_STACK* X509_REQ_mailboxes(struct X509_req_st* req);
/* The OCSP responder URIs of the authority information access; release
 * with X509_mailboxes_release. */
VARNEL_PTR_STACK* X509_ocsp_urls(X509* x);
void X509_mailboxes_release(VARNEL_PTR_STACK* list);

/* Adds configuration entries to a name. */
int X509V3_NAME_add_section(X509_NAME* name, const VARNEL_PTR_STACK* entries, unsigned long chtype);

/* General names. */
const struct ASN1_ITEM_st* GENERAL_NAME_item(void);
/* Creation and release come in pairs throughout this header. A structure made by a _create or
   _from_der function goes back to the _release function of the same type, which knows the members
   it has to go through. */
GENERAL_NAME* GENERAL_NAME_create(void);
void GENERAL_NAME_release(GENERAL_NAME* a);
/* The shape shared by the _from_der functions. in is the address of the caller's read pointer and
   len the number of bytes available there. Keep a separate copy of the start pointer, because the
   double pointer lets the decoder move the one it is given. */
GENERAL_NAME* GENERAL_NAME_from_der(GENERAL_NAME** a, const unsigned char** in, long len);
int GENERAL_NAME_to_der(const GENERAL_NAME* a, unsigned char** out);
const struct ASN1_ITEM_st* GENERAL_NAMES_item(void);
GENERAL_NAMES* GENERAL_NAMES_create(void);
/* GENERAL_NAMES is the same C type as the other list typedefs, such as EXTENDED_KEY_USAGE or
   CRL_DIST_POINTS. The compiler therefore accepts one of those lists here without a warning, and
   picking the release function that fits the elements is up to the caller. */
void GENERAL_NAMES_release(GENERAL_NAMES* a);
GENERAL_NAMES* GENERAL_NAMES_from_der(GENERAL_NAMES** a, const unsigned char** in, long len);
int GENERAL_NAMES_to_der(const GENERAL_NAMES* a, unsigned char** out);
const struct ASN1_ITEM_st* OTHERNAME_item(void);
OTHERNAME* OTHERNAME_create(void);
void OTHERNAME_release(OTHERNAME* a);
OTHERNAME* OTHERNAME_from_der(OTHERNAME** a, const unsigned char** in, long len);
int OTHERNAME_to_der(const OTHERNAME* a, unsigned char** out);
const struct ASN1_ITEM_st* EDIPARTYNAME_item(void);
EDIPARTYNAME* EDIPARTYNAME_create(void);
void EDIPARTYNAME_release(EDIPARTYNAME* a);
EDIPARTYNAME* EDIPARTYNAME_from_der(EDIPARTYNAME** a, const unsigned char** in, long len);
int EDIPARTYNAME_to_der(const EDIPARTYNAME* a, unsigned char** out);
const struct ASN1_ITEM_st* GENERAL_SUBTREE_item(void);
GENERAL_SUBTREE* GENERAL_SUBTREE_create(void);
void GENERAL_SUBTREE_release(GENERAL_SUBTREE* a);
/* Returns a description of the type instead of a value. Generic ASN.1 code works from such an
   item, while the typed functions below spare ordinary callers the casts. */
const struct ASN1_ITEM_st* NAME_CONSTRAINTS_item(void);
NAME_CONSTRAINTS* NAME_CONSTRAINTS_create(void);
void NAME_CONSTRAINTS_release(NAME_CONSTRAINTS* a);
NAME_CONSTRAINTS* NAME_CONSTRAINTS_from_der(NAME_CONSTRAINTS** a, const unsigned char** in, long len);
int NAME_CONSTRAINTS_to_der(const NAME_CONSTRAINTS* a, unsigned char** out);

GENERAL_NAME* GENERAL_NAME_clone(const GENERAL_NAME* a);
/* value is untyped and must be what type selects: an ASN1_IA5STRING for GEN_DNS, an X509_NAME for
   GEN_DIRNAME, an ASN1_OCTET_STRING for GEN_IPADD. A mismatch compiles and shows up later, when
   the name is compared, encoded or released. */
void GENERAL_NAME_set0_content(GENERAL_NAME* a, int type, void* value);
/* The returned pointer cannot be used without its type, which comes back through ptype as a GEN_
   value. Switch on that before casting; the object still belongs to the name. */
void* GENERAL_NAME_get0_content(const GENERAL_NAME* a, int* ptype);
int GENERAL_NAME_set0_othername_parts(GENERAL_NAME* gen, ASN1_OBJECT* oid, ASN1_TYPE* value);
int GENERAL_NAME_get0_othername_parts(const GENERAL_NAME* gen, ASN1_OBJECT** poid, ASN1_TYPE** pvalue);
int OTHERNAME_compare(const OTHERNAME* a, const OTHERNAME* b);
int GENERAL_NAME_compare(const GENERAL_NAME* a, const GENERAL_NAME* b);
VARNEL_PTR_STACK* GENERAL_NAME_to_values(X509V3_EXT_METHOD* method, const GENERAL_NAME* gen,
                                         VARNEL_PTR_STACK* list);
VARNEL_PTR_STACK* GENERAL_NAMES_to_values(X509V3_EXT_METHOD* method, const GENERAL_NAMES* gens,
                                          VARNEL_PTR_STACK* list);
int GENERAL_NAME_print_bio(BIO* out, const GENERAL_NAME* gen);

/* General names from configuration. */
GENERAL_NAME* a2i_GENERAL_NAME(GENERAL_NAME* out, const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, int type,
                               const char* value, int is_nc);
GENERAL_NAME* v2i_GENERAL_NAME_ex(GENERAL_NAME* out, const X509V3_EXT_METHOD* method, X509V3_CTX* ctx,
                                  const CONF_ENTRY* entry, int is_nc);
GENERAL_NAME* GENERAL_NAME_from_value(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const CONF_ENTRY* entry);
GENERAL_NAMES* v2i_GENERAL_NAMES(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const VARNEL_PTR_STACK* list);
/* Separate from v2i_GENERAL_NAMES because alternative names can draw on the context's certificates
   as well as on the listed text. The subject variant concerns the certificate being built, the
   issuer variant the one that signs it. */
GENERAL_NAMES* v2i_subject_alt(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const VARNEL_PTR_STACK* list);
GENERAL_NAMES* v2i_issuer_alt(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const VARNEL_PTR_STACK* list);
NAME_CONSTRAINTS* v2i_NAME_CONSTRAINTS(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx,
                                       const VARNEL_PTR_STACK* list);

/* Name constraints: verification codes, 0 when allowed. */
#define X509_V_OK 0
/* These codes are the results of the name-constraint checks, where 0 is success. A result is
   tested the other way round from the matching functions: nonzero means that the name was refused
   or the check failed. */
#define X509_V_ERR_UNSPECIFIED 1
#define X509_V_ERR_OUT_OF_MEM 17
#define X509_V_ERR_PERMITTED_VIOLATION 47
#define X509_V_ERR_EXCLUDED_VIOLATION 48
#define X509_V_ERR_SUBTREE_MINMAX 49
#define X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE 51
#define X509_V_ERR_UNSUPPORTED_NAME_SYNTAX 53
int NAME_CONSTRAINTS_check_cert(X509* x, const NAME_CONSTRAINTS* nc);
/* Separate from NAME_CONSTRAINTS_check_cert because a host name may also be written in the
   subject's common name. Common names are no general names, so DNS constraints reach them just
   through a check of their own. */
int NAME_CONSTRAINTS_check_common_names(X509* x, const NAME_CONSTRAINTS* nc);
int name_constraints_print(const X509V3_EXT_METHOD* method, const NAME_CONSTRAINTS* nc, BIO* bp, int indent);

/* ---- Extension records and lists ---- */

X509_EXTENSION* X509_EXTENSION_clone(const X509_EXTENSION* ex);
VARNEL_PTR_STACK* X509_EXTENSIONS_from_der(VARNEL_PTR_STACK** a, const unsigned char** in, long len);
int X509_EXTENSIONS_to_der(const VARNEL_PTR_STACK* a, unsigned char** out);
ASN1_OBJECT* X509_EXTENSION_object(X509_EXTENSION* ex);
/* The octet string holds the DER encoding of the extension's own value, so there are two layers.
   Decoding the record yields these bytes, and X509V3_EXT_decode is needed to turn them into a
   structure. */
ASN1_OCTET_STRING* X509_EXTENSION_value(X509_EXTENSION* ex);
int X509_EXTENSION_is_critical(const X509_EXTENSION* ex);
/* A zero flag leaves the field out of the encoding. */
int X509_EXTENSION_mark_critical(X509_EXTENSION* ex, int crit);
int X509_EXTENSION_replace_object(X509_EXTENSION* ex, const ASN1_OBJECT* obj);
int X509_EXTENSION_replace_data(X509_EXTENSION* ex, const ASN1_OCTET_STRING* data);
X509_EXTENSION* X509_EXTENSION_create_by_OBJ(X509_EXTENSION** slot, const ASN1_OBJECT* obj, int crit,
                                             const ASN1_OCTET_STRING* data);
/* The nid and crit arguments are both ints and stand next to each other, so a swapped pair
   compiles. The data are the encoded bytes of the value, not its decoded structure. */
X509_EXTENSION* X509_EXTENSION_create_by_NID(X509_EXTENSION** slot, int nid, int crit,
                                             const ASN1_OCTET_STRING* data);
/* Searches start after lastpos (below -1: at 0); -1 when none, -2 for an
 * unknown NID. */
int X509v3_ext_count(const VARNEL_PTR_STACK* list);
int X509v3_find_ext_by_OBJ(const VARNEL_PTR_STACK* list, const ASN1_OBJECT* obj, int lastpos);
/* To visit repeats, start with lastpos -1 and feed each result back. With matches at 2 and 5 the
   calls give 2, then 5, then -1. End the loop on a negative result rather than on -1 alone, since
   an unknown NID gives -2 and would loop without end. */
int X509v3_find_ext_by_NID(const VARNEL_PTR_STACK* list, int nid, int lastpos);
int X509v3_find_ext_by_crit(const VARNEL_PTR_STACK* list, int crit, int lastpos);
X509_EXTENSION* X509v3_ext_at(const VARNEL_PTR_STACK* list, int loc);
/* Later entries move down by one when an entry goes. After removing index 2, the former entry 3 is
   at 2, so a search that is to miss nothing continues with lastpos 1 and not 2. The returned
   extension is no longer held by the list. */
X509_EXTENSION* X509v3_remove_ext_at(VARNEL_PTR_STACK* list, int loc);
/* Inserts a copy at loc (outside 0..count: appended). */
VARNEL_PTR_STACK* X509v3_add_ext(VARNEL_PTR_STACK** slot, const X509_EXTENSION* ex, int loc);

/* ---- Simple extensions ---- */

typedef struct BASIC_CONSTRAINTS_st {
    int32_t ca; /* BOOLEAN DEFAULT FALSE */
    /* A missing pathlen and a pathlen of 0 mean opposite things: NULL sets no limit, while 0
       allows no further intermediate CA below this one. A pathlen of 1 allows one, not counting
       self-issued certificates. The field has meaning only when ca is set. */
    ASN1_INTEGER* pathlen;
} BASIC_CONSTRAINTS;

/* The issuer can be identified by key (keyid), by name and serial number, or by both. RFC 5280
   wants issuer and serial together or not at all, and issuer here names the issuer of the issuer's
   certificate, as serial is the number of that certificate. */
typedef struct AUTHORITY_KEYID_st {
    ASN1_OCTET_STRING* keyid;
    GENERAL_NAMES* issuer;
    ASN1_INTEGER* serial;
} AUTHORITY_KEYID;

/* A list of ASN1_OBJECT. */
typedef VARNEL_PTR_STACK EXTENDED_KEY_USAGE;

const struct ASN1_ITEM_st* BASIC_CONSTRAINTS_item(void);
BASIC_CONSTRAINTS* BASIC_CONSTRAINTS_create(void);
void BASIC_CONSTRAINTS_release(BASIC_CONSTRAINTS* a);
BASIC_CONSTRAINTS* BASIC_CONSTRAINTS_from_der(BASIC_CONSTRAINTS** a, const unsigned char** in, long len);
int BASIC_CONSTRAINTS_to_der(const BASIC_CONSTRAINTS* a, unsigned char** out);
const struct ASN1_ITEM_st* AUTHORITY_KEYID_item(void);
AUTHORITY_KEYID* AUTHORITY_KEYID_create(void);
void AUTHORITY_KEYID_release(AUTHORITY_KEYID* a);
AUTHORITY_KEYID* AUTHORITY_KEYID_from_der(AUTHORITY_KEYID** a, const unsigned char** in, long len);
int AUTHORITY_KEYID_to_der(const AUTHORITY_KEYID* a, unsigned char** out);
const struct ASN1_ITEM_st* EXTENDED_KEY_USAGE_item(void);
EXTENDED_KEY_USAGE* EXTENDED_KEY_USAGE_create(void);
void EXTENDED_KEY_USAGE_release(EXTENDED_KEY_USAGE* a);
EXTENDED_KEY_USAGE* EXTENDED_KEY_USAGE_from_der(EXTENDED_KEY_USAGE** a, const unsigned char** in, long len);
int EXTENDED_KEY_USAGE_to_der(const EXTENDED_KEY_USAGE* a, unsigned char** out);

VARNEL_PTR_STACK* BASIC_CONSTRAINTS_to_values(const X509V3_EXT_METHOD* method, const BASIC_CONSTRAINTS* bcons,
                                              VARNEL_PTR_STACK* list);
BASIC_CONSTRAINTS* v2i_BASIC_CONSTRAINTS(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx,
                                         const VARNEL_PTR_STACK* list);
/* The method's user data is a BIT_NAME_ROW table ended by bit -1. */
VARNEL_PTR_STACK* BIT_STRING_to_values(const X509V3_EXT_METHOD* method, const ASN1_BIT_STRING* bits,
                                       VARNEL_PTR_STACK* list);
/* Parses against the same kind of table that BIT_STRING_to_values prints from, found through the
   method's user data. Sharing the table keeps the names accepted here in step with the names
   printed. */
ASN1_BIT_STRING* v2i_ASN1_BIT_STRING(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const VARNEL_PTR_STACK* list);
VARNEL_PTR_STACK* EXTENDED_KEY_USAGE_to_values(const X509V3_EXT_METHOD* method, const EXTENDED_KEY_USAGE* eku,
                                               VARNEL_PTR_STACK* list);
EXTENDED_KEY_USAGE* v2i_EXTENDED_KEY_USAGE(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx,
                                           const VARNEL_PTR_STACK* list);
/* The method's user data is an ENUM_NAME_ROW table ended by value -1. */
typedef struct ENUM_NAME_ROW_st {
    /* The end of the table is marked by -1 in this field, so -1 cannot be used for a real row. A
       table without that row would be searched beyond its end when a value has no match. */
    int32_t value;
    const char* lname;
    const char* sname;
} ENUM_NAME_ROW;
char* ENUMERATED_to_text_by_table(const X509V3_EXT_METHOD* method, const ASN1_ENUMERATED* e);
char* OCTET_STRING_to_hex_text(const X509V3_EXT_METHOD* method, const ASN1_OCTET_STRING* oct);
ASN1_OCTET_STRING* s2i_ASN1_OCTET_STRING(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const char* text);
ASN1_OCTET_STRING* s2i_skey_id(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const char* text);
/* SHA-1 of the public key's bit-string contents (RFC 5280 4.2.1.2 (1)). */
ASN1_OCTET_STRING* varl_x509_pubkey_hash(const X509_PUBKEY* pubkey);
char* i2s_ASN1_IA5STRING(const X509V3_EXT_METHOD* method, const ASN1_IA5STRING* s);
/* IA5String holds 7-bit characters, so text with accents or other letters outside ASCII does not
   belong in it. The UTF8STRING pair below is the one for such text. */
ASN1_IA5STRING* s2i_ASN1_IA5STRING(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const char* text);
char* i2s_ASN1_UTF8STRING(const X509V3_EXT_METHOD* method, const ASN1_UTF8STRING* s);
ASN1_UTF8STRING* s2i_ASN1_UTF8STRING(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const char* text);

/* Authority key identifier and the integer extensions. */
VARNEL_PTR_STACK* i2v_AUTHORITY_KEYID(const X509V3_EXT_METHOD* method, const AUTHORITY_KEYID* akid,
                                      VARNEL_PTR_STACK* list);
AUTHORITY_KEYID* v2i_AUTHORITY_KEYID(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx,
                                     const VARNEL_PTR_STACK* list);
ASN1_INTEGER* s2i_integer_extension(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const char* text);

/* ---- CRL distribution points (RFC 5280 4.2.1.13, 5.2.5) ---- */

typedef struct DIST_POINT_NAME_st {
    int32_t type; /* 0 full name, 1 name relative to the CRL issuer */
    union {
        /* The union member is chosen by type: 0 for a complete list of general names, 1 for the
           entries of one relative name. The two lists share a C type but not an element type, so
           reading the wrong member would treat name entries as general names. */
        GENERAL_NAMES* fullname;
        VARNEL_PTR_STACK* relativename; /* of X509_NAME_ENTRY */
    } name;
    /* Matters for a relative name, which is a fragment and cannot be compared with a directory
       name until it is joined to the CRL issuer's name. DIST_POINT_complete_name fills it, so call
       that before matching. Because it is not encoded, a decoded structure starts without it. */
    X509_NAME* dpname; /* completed name, never encoded */
} DIST_POINT_NAME;

/* distpoint and CRLissuer are each optional, but RFC 5280 requires one of them, as reasons alone
   would not say where to find a CRL. When the CRL comes from another authority, CRLissuer names
   it. */
typedef struct DIST_POINT_st {
    DIST_POINT_NAME* distpoint;
    ASN1_BIT_STRING* reasons;
    GENERAL_NAMES* CRLissuer;
    /* A working value beside the encoded reasons bit string. It has no use until the extension
       cache has been built, so code that gets a DIST_POINT straight from the decoder must read
       reasons instead. */
    int32_t dp_reasons; /* filled by the extension cache */
} DIST_POINT;

/* A list of DIST_POINT. */
typedef VARNEL_PTR_STACK CRL_DIST_POINTS;

/* States which certificates a CRL covers. The four integers are BOOLEAN DEFAULT FALSE and are left
   out of the encoding when zero. At most one of onlyuser, onlyCA and onlyattr may be set, for each
   excludes the others; indirectCRL says that the CRL may list certificates of other issuers. */
typedef struct ISSUING_DIST_POINT_st {
    DIST_POINT_NAME* distpoint;
    int32_t onlyuser;
    int32_t onlyCA;
    ASN1_BIT_STRING* onlysomereasons;
    int32_t indirectCRL;
    int32_t onlyattr;
} ISSUING_DIST_POINT;

const struct ASN1_ITEM_st* DIST_POINT_NAME_item(void);
DIST_POINT_NAME* DIST_POINT_NAME_create(void);
void DIST_POINT_NAME_release(DIST_POINT_NAME* a);
DIST_POINT_NAME* DIST_POINT_NAME_from_der(DIST_POINT_NAME** a, const unsigned char** in, long len);
int DIST_POINT_NAME_to_der(const DIST_POINT_NAME* a, unsigned char** out);
const struct ASN1_ITEM_st* DIST_POINT_item(void);
DIST_POINT* DIST_POINT_create(void);
void DIST_POINT_release(DIST_POINT* a);
DIST_POINT* DIST_POINT_from_der(DIST_POINT** a, const unsigned char** in, long len);
int DIST_POINT_to_der(const DIST_POINT* a, unsigned char** out);
const struct ASN1_ITEM_st* CRL_DIST_POINTS_item(void);
CRL_DIST_POINTS* CRL_DIST_POINTS_create(void);
void CRL_DIST_POINTS_release(CRL_DIST_POINTS* a);
CRL_DIST_POINTS* CRL_DIST_POINTS_from_der(CRL_DIST_POINTS** a, const unsigned char** in, long len);
int CRL_DIST_POINTS_to_der(const CRL_DIST_POINTS* a, unsigned char** out);
const struct ASN1_ITEM_st* ISSUING_DIST_POINT_item(void);
ISSUING_DIST_POINT* ISSUING_DIST_POINT_create(void);
void ISSUING_DIST_POINT_release(ISSUING_DIST_POINT* a);
ISSUING_DIST_POINT* ISSUING_DIST_POINT_from_der(ISSUING_DIST_POINT** a, const unsigned char** in, long len);
int ISSUING_DIST_POINT_to_der(const ISSUING_DIST_POINT* a, unsigned char** out);

/* Completes a relative name against the CRL issuer's name; 1/0. */
int DIST_POINT_complete_name(DIST_POINT_NAME* dpn, const X509_NAME* iname);
CRL_DIST_POINTS* v2i_crld(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const VARNEL_PTR_STACK* list);
ISSUING_DIST_POINT* v2i_idp(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const VARNEL_PTR_STACK* list);
int crldp_print(const X509V3_EXT_METHOD* method, const CRL_DIST_POINTS* crld, BIO* out, int indent);
int idp_print(const X509V3_EXT_METHOD* method, const ISSUING_DIST_POINT* idp, BIO* out, int indent);

/* ---- Purposes and the extension cache ---- */

#define XFLAG_BASIC_CONSTRAINTS 0x1u
/* Bits of the word returned by X509_cached_ext_flags. The values run from 0x1 to 0x2000 and then
   resume at 0x10000, so 0x4000 and 0x8000 have no name here. */
#define XFLAG_KEY_USAGE 0x2u
#define XFLAG_EXT_KEY_USAGE 0x4u
#define XFLAG_NETSCAPE_CERT_TYPE 0x8u
#define XFLAG_CA 0x10u
/* Self-issued means that subject and issuer names are equal, as in a CA's key rollover
   certificate. Self-signed, a separate bit below, is the narrower case in which the certificate's
   own key made the signature. A test for one must not be used for the other. */
#define XFLAG_SELF_ISSUED 0x20u
#define XFLAG_VERSION1 0x40u
#define XFLAG_INVALID 0x80u
#define XFLAG_CACHED 0x100u
#define XFLAG_UNHANDLED_CRITICAL 0x200u
#define XFLAG_PROXY 0x400u
#define XFLAG_INVALID_POLICY 0x800u
#define XFLAG_FRESHEST_CRL 0x1000u
#define XFLAG_SELF_SIGNED 0x2000u
#define XFLAG_BCONS_CRITICAL 0x10000u
#define XFLAG_AKID_CRITICAL 0x20000u
#define XFLAG_SKID_CRITICAL 0x40000u
#define XFLAG_SAN_CRITICAL 0x80000u
#define XFLAG_NO_FINGERPRINT 0x100000u

#define KEYUSE_DIGITAL_SIGNATURE 0x80u
/* The bits follow the KeyUsage BIT STRING, whose bit 0 is the top bit of the first byte. Bit 5,
   keyCertSign, is 0x80 >> 5 = 0x04, and bit 6, cRLSign, is 0x02; a CA holding both gives 0x06. */
#define KEYUSE_NON_REPUDIATION 0x40u
#define KEYUSE_KEY_ENCIPHERMENT 0x20u
#define KEYUSE_DATA_ENCIPHERMENT 0x10u
#define KEYUSE_KEY_AGREEMENT 0x08u
#define KEYUSE_KEY_CERT_SIGN 0x04u
#define KEYUSE_CRL_SIGN 0x02u
#define KEYUSE_ENCIPHER_ONLY 0x01u
/* Bit 8 of the bit string, the first one of the second byte. With that byte placed above the first
   one, its top bit becomes 0x80 << 8 = 0x8000, which is why the value does not continue the
   downward series. */
#define KEYUSE_DECIPHER_ONLY 0x8000u

#define EXTUSE_SSL_SERVER 0x1u
/* These bits are numbered by this header and are not positions in an encoding, because the
   extension itself is a list of object identifiers. They are therefore no KEYUSE_ values, although
   0x20 is defined in both groups. */
#define EXTUSE_SSL_CLIENT 0x2u
#define EXTUSE_SMIME 0x4u
#define EXTUSE_CODE_SIGN 0x8u
#define EXTUSE_SGC 0x10u
#define EXTUSE_OCSP_SIGN 0x20u
#define EXTUSE_TIMESTAMP 0x40u
#define EXTUSE_DVCS 0x80u
#define EXTUSE_ANY 0x100u

#define NSTYPE_SSL_CLIENT 0x80u
#define NSTYPE_SSL_SERVER 0x40u
#define NSTYPE_SMIME 0x20u
#define NSTYPE_OBJSIGN 0x10u
#define NSTYPE_SSL_CA 0x04u
#define NSTYPE_SMIME_CA 0x02u
/* The three CA bits are 0x04, 0x02 and 0x01, so a mask of 0x07 finds a certificate marked as some
   kind of CA. The value 0x08 between the user bits and the CA bits has no name. */
#define NSTYPE_OBJSIGN_CA 0x01u

/* Purpose identifiers. */
#define X509_PURPOSE_SSL_CLIENT 1
/* Purposes are numbers and not bits, so they cannot be ORed. They also differ from the EXTUSE_
   bits: purpose 1 is the SSL client, while the bit 0x1 is the SSL server. */
#define X509_PURPOSE_SSL_SERVER 2
#define X509_PURPOSE_NS_SSL_SERVER 3
#define X509_PURPOSE_SMIME_SIGN 4
#define X509_PURPOSE_SMIME_ENCRYPT 5
#define X509_PURPOSE_CRL_SIGN 6
#define X509_PURPOSE_ANY 7
#define X509_PURPOSE_OCSP_HELPER 8
#define X509_PURPOSE_TIMESTAMP_SIGN 9

/* Row flags. */
#define X509_PURPOSE_DYNAMIC 0x1
#define X509_PURPOSE_DYNAMIC_NAME 0x2

typedef struct x509_purpose_st X509_PURPOSE;
struct x509_purpose_st {
    int32_t purpose;
    int32_t trust;
    int32_t flags;
    /* Receives its own row, so one function can serve several purposes and tell them apart by
       purpose or usr_data. The result keeps three outcomes apart: -1 when no judgement is
       possible, 0 for not allowed, other values for allowed. */
    int (*check_purpose)(const X509_PURPOSE* row, const X509* x, int require_ca);
    char* name;
    char* sname;
    void* usr_data;
};

/* Verification codes of the issuer tests. */
#ifndef X509_V_ERR_NO_ISSUER_PUBLIC_KEY
#define X509_V_ERR_NO_ISSUER_PUBLIC_KEY 24
#endif
#ifndef X509_V_ERR_SUBJECT_ISSUER_MISMATCH
/* The guard lets an earlier definition stand, so this number must agree with that of other
   headers: were they to differ, files would disagree on the code depending on what they include.
   The same holds for the guarded codes that follow. */
#define X509_V_ERR_SUBJECT_ISSUER_MISMATCH 29
#endif
#ifndef X509_V_ERR_AKID_SKID_MISMATCH
#define X509_V_ERR_AKID_SKID_MISMATCH 30
#endif
#ifndef X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH
#define X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH 31
#endif
#ifndef X509_V_ERR_KEYUSAGE_NO_CERTSIGN
#define X509_V_ERR_KEYUSAGE_NO_CERTSIGN 32
#endif
#ifndef X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE
/* Distinct from code 32 because a proxy certificate is signed with an end-entity key and not by a
   CA. For such a signer digitalSignature is the key-usage bit that counts, not keyCertSign. */
#define X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE 39
#endif
#ifndef X509_V_ERR_UNSUPPORTED_SIGNATURE_ALGORITHM
#define X509_V_ERR_UNSUPPORTED_SIGNATURE_ALGORITHM 76
#endif
#ifndef X509_V_ERR_SIGNATURE_ALGORITHM_MISMATCH
#define X509_V_ERR_SIGNATURE_ALGORITHM_MISMATCH 77
#endif

/* The extension cache: 1 when it holds a valid result. */
int varl_x509v3_cache_extensions(X509* x);
uint32_t X509_cached_ext_flags(X509* x);
/* Compare the result with the KEYUSE_ bits. Under RFC 5280 a certificate without the extension has
   no key-usage restriction, which is a different case from one that has the extension but lacks
   the bit in question. */
uint32_t X509_key_usage_bits(X509* x);
uint32_t X509_ext_key_usage_bits(X509* x);
/* The result is const and stays with the certificate. The caller must not release or change it,
   nor use it after the certificate is gone. Test it for NULL, because a certificate need not carry
   a subject key identifier. */
const ASN1_OCTET_STRING* X509_get0_skid(X509* x);
const ASN1_OCTET_STRING* X509_get0_akid_keyid(X509* x);
const GENERAL_NAMES* X509_get0_akid_issuer(X509* x);
const ASN1_INTEGER* X509_get0_akid_serial(X509* x);
long X509_path_limit(X509* x);
/* Counts proxy certificates, while X509_path_limit concerns intermediate CAs. The two limits come
   from different extensions and apply to different parts of a chain, so one cannot replace the
   other. */
long X509_proxy_path_limit(X509* x);
int X509_mark_proxy(X509* x);
void X509_set_proxy_path_limit(X509* x, long limit);
int X509_is_supported_extension(const X509_EXTENSION* ext);
int X509_ca_kind(X509* x);
/* Extension lists of certificates, CRLs and revoked entries. Indexes are
 * -1 when none is found (-2 for an unknown NID); insert adds a copy (-1 the
 * end); the decoded value is that of the only extension with the NID (NULL
 * with *crit -1 absent, -2 repeated, else its critical flag); add-encoded
 * takes the X509V3_ADD_* operations. */
#define TAMZEL_EXT_FAMILY_DECL(prefix, T)                                                          \
    int prefix##_ext_count(const T* h);                                                            \
    int prefix##_ext_index_by_NID(const T* h, int nid, int lastpos);                               \
    int prefix##_ext_index_by_OBJ(const T* h, const ASN1_OBJECT* obj, int lastpos);                \
    int prefix##_ext_index_by_crit(const T* h, int crit, int lastpos);                             \
    X509_EXTENSION* prefix##_ext_at(const T* h, int loc);                                          \
    X509_EXTENSION* prefix##_remove_ext_at(T* h, int loc);                                         \
    int prefix##_insert_ext(T* h, const X509_EXTENSION* ex, int loc);                              \
    void* prefix##_get_decoded_ext(const T* h, int nid, int* crit, int* idx);                      \
    int prefix##_add_encoded_ext(T* h, int nid, void* value, int crit, unsigned long flags);
/* Expands to nine prototypes, from X509_ext_count to X509_add_encoded_ext, so a text search for
   those names does not find them here. There is no semicolon because the macro body ends with one.
   A function added to the macro has to be defined for X509, X509_CRL and X509_REVOKED alike. */
TAMZEL_EXT_FAMILY_DECL(X509, X509)
TAMZEL_EXT_FAMILY_DECL(X509_CRL, X509_CRL)
TAMZEL_EXT_FAMILY_DECL(X509_REVOKED, X509_REVOKED)
#undef TAMZEL_EXT_FAMILY_DECL

/* Purposes: -1 cannot judge, 0 not allowed, else allowed. */
int X509_test_purpose(X509* x, int id, int require_ca);
int X509_PURPOSE_count(void);
/* An index is a place in the table and an id is a X509_PURPOSE_ number; both are ints. Convert
   with this function before calling X509_PURPOSE_row_at, which takes the index. */
int X509_PURPOSE_index_of_id(int id);
int X509_PURPOSE_index_of_short_name(const char* sname);
X509_PURPOSE* X509_PURPOSE_row_at(int idx);
int X509_PURPOSE_id_of(const X509_PURPOSE* row);
const char* X509_PURPOSE_name_of(const X509_PURPOSE* row);
const char* X509_PURPOSE_short_name_of(const X509_PURPOSE* row);
int X509_PURPOSE_trust_of(const X509_PURPOSE* row);
int X509_PURPOSE_set(int* p, int id);
/* arg is the user data of the new row, where check can find it through the row pointer it gets.
   id, trust and flags are three ints in a row, so look at their order when calling. */
int X509_PURPOSE_add(int id, int trust, int flags, int (*check)(const X509_PURPOSE*, const X509*, int),
                     const char* name, const char* sname, void* arg);
void X509_PURPOSE_release_all(void);

/* Issuer tests: verification codes, 0 when the test passes. */
int varl_x509_issuer_matches(X509* issuer, X509* subject);
/* Zero means that the issuer fits, the reverse of the purpose and matching functions. In if
   (X509_issued_by(a, b)) the branch is the failure case, and the value says why, such as 29 for
   names that do not match. */
int X509_issued_by(X509* issuer, X509* subject);
int varl_x509_issuer_may_sign(X509* issuer, X509* subject);
int X509_akid_check(X509* issuer, const AUTHORITY_KEYID* akid);
int check_signature_key_type(struct evp_pkey_st* pkey, const X509* subject);

/* Signature information after caching the extensions; flags & 1. */
int X509_signature_info(X509* x, int* mdnid, int* pknid, int* secbits, uint32_t* flags);


/* ---- Certificate policies, policy mappings, policy constraints (RFC 5280
 * 4.2.1.4, 4.2.1.5, 4.2.1.11) ---- */

typedef struct NOTICEREF_st {
    /* The organization and the numbers work together: the numbers point to notice texts that the
       named organization has prepared, so they say nothing without it. */
    ASN1_STRING* organization;     /* DisplayText */
    VARNEL_PTR_STACK* noticenos;   /* of ASN1_INTEGER */
} NOTICEREF;

typedef struct USERNOTICE_st {
    NOTICEREF* noticeref;
    ASN1_STRING* exptext; /* DisplayText */
} USERNOTICE;

/* There is no type field: pqualid itself selects the union member. Compare it with the CPS and
   user-notice identifiers before reading, and take other when neither fits. Changing pqualid
   without replacing the member would make later code read it as the wrong type. */
typedef struct POLICYQUALINFO_st {
    ASN1_OBJECT* pqualid;
    union {
        ASN1_IA5STRING* cpsuri;   /* id-qt-cps */
        USERNOTICE* usernotice;   /* id-qt-unotice */
        ASN1_TYPE* other;
    } d;
} POLICYQUALINFO;

/* qualifiers is optional in the encoding, so a policy may consist of its identifier alone. A loop
   over the qualifiers has to allow for an absent list. */
typedef struct POLICYINFO_st {
    ASN1_OBJECT* policyid;
    VARNEL_PTR_STACK* qualifiers; /* of POLICYQUALINFO */
} POLICYINFO;

/* A list of POLICYINFO. */
typedef VARNEL_PTR_STACK CERTIFICATEPOLICIES;

/* One direction of equivalence: the issuer's policy comes first and the subject's counterpart
   second. Both are object identifiers, so a swapped pair compiles and encodes well but maps the
   wrong way. RFC 5280 forbids anyPolicy on either side. */
typedef struct POLICY_MAPPING_st {
    ASN1_OBJECT* issuerDomainPolicy;
    ASN1_OBJECT* subjectDomainPolicy;
} POLICY_MAPPING;

/* A list of POLICY_MAPPING. */
typedef VARNEL_PTR_STACK POLICY_MAPPINGS;

typedef struct POLICY_CONSTRAINTS_st {
    /* NULL and 0 are opposites here as well. An absent field sets no constraint, while 0 makes it
       take effect at once; 2 lets two more certificates pass before it applies. */
    ASN1_INTEGER* requireExplicitPolicy;
    ASN1_INTEGER* inhibitPolicyMapping;
} POLICY_CONSTRAINTS;

const struct ASN1_ITEM_st* CERTIFICATEPOLICIES_item(void);
CERTIFICATEPOLICIES* CERTIFICATEPOLICIES_create(void);
void CERTIFICATEPOLICIES_release(CERTIFICATEPOLICIES* a);
CERTIFICATEPOLICIES* CERTIFICATEPOLICIES_from_der(CERTIFICATEPOLICIES** a, const unsigned char** in, long len);
int CERTIFICATEPOLICIES_to_der(const CERTIFICATEPOLICIES* a, unsigned char** out);
const struct ASN1_ITEM_st* POLICYINFO_item(void);
POLICYINFO* POLICYINFO_create(void);
void POLICYINFO_release(POLICYINFO* a);
POLICYINFO* POLICYINFO_from_der(POLICYINFO** a, const unsigned char** in, long len);
int POLICYINFO_to_der(const POLICYINFO* a, unsigned char** out);
const struct ASN1_ITEM_st* POLICYQUALINFO_item(void);
POLICYQUALINFO* POLICYQUALINFO_create(void);
void POLICYQUALINFO_release(POLICYQUALINFO* a);
POLICYQUALINFO* POLICYQUALINFO_from_der(POLICYQUALINFO** a, const unsigned char** in, long len);
int POLICYQUALINFO_to_der(const POLICYQUALINFO* a, unsigned char** out);
const struct ASN1_ITEM_st* USERNOTICE_item(void);
USERNOTICE* USERNOTICE_create(void);
void USERNOTICE_release(USERNOTICE* a);
USERNOTICE* USERNOTICE_from_der(USERNOTICE** a, const unsigned char** in, long len);
int USERNOTICE_to_der(const USERNOTICE* a, unsigned char** out);
const struct ASN1_ITEM_st* NOTICEREF_item(void);
NOTICEREF* NOTICEREF_create(void);
void NOTICEREF_release(NOTICEREF* a);
NOTICEREF* NOTICEREF_from_der(NOTICEREF** a, const unsigned char** in, long len);
int NOTICEREF_to_der(const NOTICEREF* a, unsigned char** out);
const struct ASN1_ITEM_st* POLICY_MAPPINGS_item(void);
POLICY_MAPPINGS* POLICY_MAPPINGS_create(void);
void POLICY_MAPPINGS_release(POLICY_MAPPINGS* a);
POLICY_MAPPINGS* POLICY_MAPPINGS_from_der(POLICY_MAPPINGS** a, const unsigned char** in, long len);
int POLICY_MAPPINGS_to_der(const POLICY_MAPPINGS* a, unsigned char** out);
const struct ASN1_ITEM_st* POLICY_MAPPING_item(void);
POLICY_MAPPING* POLICY_MAPPING_create(void);
void POLICY_MAPPING_release(POLICY_MAPPING* a);
POLICY_MAPPING* POLICY_MAPPING_from_der(POLICY_MAPPING** a, const unsigned char** in, long len);
int POLICY_MAPPING_to_der(const POLICY_MAPPING* a, unsigned char** out);
const struct ASN1_ITEM_st* POLICY_CONSTRAINTS_item(void);
POLICY_CONSTRAINTS* POLICY_CONSTRAINTS_create(void);
void POLICY_CONSTRAINTS_release(POLICY_CONSTRAINTS* a);
POLICY_CONSTRAINTS* POLICY_CONSTRAINTS_from_der(POLICY_CONSTRAINTS** a, const unsigned char** in, long len);
int POLICY_CONSTRAINTS_to_der(const POLICY_CONSTRAINTS* a, unsigned char** out);

CERTIFICATEPOLICIES* r2i_certpol(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const char* value);
POLICY_MAPPINGS* v2i_POLICY_MAPPINGS(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx,
                                     const VARNEL_PTR_STACK* list);
POLICY_CONSTRAINTS* v2i_POLICY_CONSTRAINTS(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx,
                                           const VARNEL_PTR_STACK* list);

/* ---- The policy tree (RFC 5280 6.1) ---- */

typedef struct pcy_tree_st PCY_TREE;
typedef struct pcy_level_st PCY_LEVEL;
/* The node count can grow by a factor at each level, since a policy may map to several others. If
   each node had two children, levels 0 to 12 would hold 8191 nodes and level 13 would bring the
   total to 16383, past PCY_TREE_MAX_NODES. */
typedef struct pcy_node_st PCY_NODE;
/* The X509_POLICY_ names are aliases and not separate types, so a tree from either family of
   functions can be passed to the other without a cast. */
typedef PCY_TREE X509_POLICY_TREE;
typedef PCY_LEVEL X509_POLICY_LEVEL;
typedef PCY_NODE X509_POLICY_NODE;

/* Most nodes one tree may hold; a larger tree fails the check. */
#define PCY_TREE_MAX_NODES 10000

/* chain: X509 list, end entity first, trust anchor last; policies: list of
 * ASN1_OBJECT or NULL. 1 acceptable, 0 internal failure or too large a tree,
 * -1 an invalid policy extension, -2 no explicit policy. */
int PCY_check_chain(PCY_TREE** tree, int* explicit_policy, VARNEL_PTR_STACK* chain,
                    const VARNEL_PTR_STACK* policies, unsigned int flags);
/* Same parameters as PCY_check_chain. That function's codes include two negative ones, so
   acceptance is a comparison with 1; a plain truth test would also take -1 and -2. */
int X509_policy_check(PCY_TREE** tree, int* explicit_policy, VARNEL_PTR_STACK* chain,
                      const VARNEL_PTR_STACK* policies, unsigned int flags);
int X509_policy_evaluate(PCY_TREE** tree, int* explicit_policy, VARNEL_PTR_STACK* chain,
                         const VARNEL_PTR_STACK* policies, unsigned int flags);
void PCY_tree_release(PCY_TREE* tree);
void X509_policy_tree_release(PCY_TREE* tree);
int PCY_tree_level_total(const PCY_TREE* tree);
PCY_LEVEL* PCY_tree_level_at(const PCY_TREE* tree, int i);
VARNEL_PTR_STACK* PCY_tree_authority_set(const PCY_TREE* tree);
/* The policies that remain after the authority set is narrowed to those the caller asked for, so
   the two sets can differ. Of the two, this one answers whether the caller's own policies are met. */
VARNEL_PTR_STACK* PCY_tree_user_set(const PCY_TREE* tree);
int PCY_level_node_total(const PCY_LEVEL* level);
PCY_NODE* PCY_level_node_at(const PCY_LEVEL* level, int i);
const ASN1_OBJECT* PCY_node_policy(const PCY_NODE* node);
VARNEL_PTR_STACK* PCY_node_qualifiers(const PCY_NODE* node);
const PCY_NODE* PCY_node_parent(const PCY_NODE* node);
void PCY_node_print(BIO* out, const PCY_NODE* node, int indent);
void PCY_tree_dump(BIO* out, const char* label, const PCY_TREE* tree, const PCY_LEVEL* current);

/* RFC 3779 IP address delegation (sbgp-ipAddrBlock). A BIT STRING carries the
 * bits-left flag and its unused-bit count in its flags. */
struct x509_store_ctx_st;
#define IANA_AFI_IPV4 1
/* Address family numbers as used in the encoding: two bytes, high byte first, so IPv6 is 00 02. A
   third byte, if present, gives the subsequent family identifier. */
#define IANA_AFI_IPV6 2
#define IPAddressOrRange_addressPrefix 0
#define IPAddressOrRange_addressRange 1
#define IPAddressChoice_inherit 0
#define IPAddressChoice_addressesOrRanges 1

/* Both ends are stored shortened: min without its trailing zero bits, max without its trailing one
   bits. From 0A 10 00 00 to 0A 2F FF FF both shrink to 12 bits, 0A 10 and 0A 20 with 4 unused
   bits. To expand them, fill min with zeros and max with ones. */
typedef struct IPAddressRange_st {
    ASN1_BIT_STRING* min;
    ASN1_BIT_STRING* max;
} IPAddressRange;

/* type selects between a prefix (0) and a range (1). A 12-bit prefix 0A 10 stands for 0A 10 00 00
   to 0A 1F FF FF. RFC 3779 requires the prefix form where a block can be written as one, so equal
   sets of addresses have equal encodings. */
typedef struct IPAddressOrRange_st {
    int32_t type;
    union {
        ASN1_BIT_STRING* addressPrefix;
        IPAddressRange* addressRange;
    } u;
} IPAddressOrRange;

/* A list of IPAddressOrRange. */
typedef VARNEL_PTR_STACK IPAddressOrRanges;

typedef struct IPAddressChoice_st {
    int32_t type;
    union {
        /* Carries no addresses: it says that the set is taken from the issuer's certificate. The
           actual set is then unknown without the chain, so code that lists or compares addresses
           must handle this case apart. */
        ASN1_NULL* inherit;
        IPAddressOrRanges* addressesOrRanges;
    } u;
} IPAddressChoice;

typedef struct IPAddressFamily_st {
    ASN1_OCTET_STRING* addressFamily;
    IPAddressChoice* ipAddressChoice;
} IPAddressFamily;

/* A list of IPAddressFamily. */
typedef VARNEL_PTR_STACK IPAddrBlocks;

const struct ASN1_ITEM_st* IPAddressRange_item(void);
IPAddressRange* IPAddressRange_create(void);
void IPAddressRange_release(IPAddressRange* a);
IPAddressRange* IPAddressRange_from_der(IPAddressRange** a, const unsigned char** in, long len);
int IPAddressRange_to_der(const IPAddressRange* a, unsigned char** out);
const struct ASN1_ITEM_st* IPAddressOrRange_item(void);
IPAddressOrRange* IPAddressOrRange_create(void);
void IPAddressOrRange_release(IPAddressOrRange* a);
IPAddressOrRange* IPAddressOrRange_from_der(IPAddressOrRange** a, const unsigned char** in, long len);
int IPAddressOrRange_to_der(const IPAddressOrRange* a, unsigned char** out);
const struct ASN1_ITEM_st* IPAddressChoice_item(void);
IPAddressChoice* IPAddressChoice_create(void);
void IPAddressChoice_release(IPAddressChoice* a);
IPAddressChoice* IPAddressChoice_from_der(IPAddressChoice** a, const unsigned char** in, long len);
int IPAddressChoice_to_der(const IPAddressChoice* a, unsigned char** out);
const struct ASN1_ITEM_st* IPAddressFamily_item(void);
IPAddressFamily* IPAddressFamily_create(void);
void IPAddressFamily_release(IPAddressFamily* a);
IPAddressFamily* IPAddressFamily_from_der(IPAddressFamily** a, const unsigned char** in, long len);
int IPAddressFamily_to_der(const IPAddressFamily* a, unsigned char** out);

unsigned int IPAddrBlocks_family_afi(const IPAddressFamily* f);
int IPAddrBlocks_has_inherit(IPAddrBlocks* addr);
int IPAddrBlocks_set_inherit(IPAddrBlocks* addr, unsigned int afi, const unsigned int* safi);
/* prefixlen counts bits, while a points to bytes. safi is a pointer so that a missing identifier,
   NULL, can be told from the number 0. Appended entries need not be in order, so call
   IPAddrBlocks_make_canonical before encoding. */
int IPAddrBlocks_append_prefix(IPAddrBlocks* addr, unsigned int afi, const unsigned int* safi,
                               const unsigned char* a, int prefixlen);
int IPAddrBlocks_append_range(IPAddrBlocks* addr, unsigned int afi, const unsigned int* safi,
                              const unsigned char* min, const unsigned char* max);
/* Brings both forms of an entry to full-length lowest and highest addresses, so that callers can
   compare them bytewise. length is the size of the output buffers, and an address takes 4 bytes
   for IPv4 and 16 for IPv6. */
int IPAddrBlocks_entry_bounds(const IPAddressOrRange* aor, unsigned int afi, unsigned char* min,
                              unsigned char* max, int length);
int IPAddrBlocks_check_canonical(IPAddrBlocks* addr);
int IPAddrBlocks_make_canonical(IPAddrBlocks* addr);
/* Containment goes one way, so swapping the arguments asks a different question. Both lists should
   be canonical, since a sorted list without overlaps is what allows them to be walked side by
   side. */
int IPAddrBlocks_within(IPAddrBlocks* a, IPAddrBlocks* b);
int IPAddrBlocks_check_chain(struct x509_store_ctx_st* ctx);
int IPAddrBlocks_check_resource_set(VARNEL_PTR_STACK* chain, IPAddrBlocks* ext, int allow_inheritance);

/* RFC 3779 AS identifier delegation (sbgp-autonomousSysNum). */
#define ASIdOrRange_id 0
#define ASIdOrRange_range 1
#define ASIdentifierChoice_inherit 0
#define ASIdentifierChoice_asIdsOrRanges 1

/* Holds both ends in full, unlike an IP range, because AS numbers are integers. The ends are
   inclusive, and min must be below max; a single number takes the id form of ASIdOrRange instead. */
typedef struct ASRange_st {
    ASN1_INTEGER* min;
    ASN1_INTEGER* max;
} ASRange;

typedef struct ASIdOrRange_st {
    int32_t type;
    union {
        ASN1_INTEGER* id;
        ASRange* range;
    } u;
} ASIdOrRange;

/* A list of ASIdOrRange. */
typedef VARNEL_PTR_STACK ASIdOrRanges;

typedef struct ASIdentifierChoice_st {
    int32_t type;
    union {
        ASN1_NULL* inherit;
        ASIdOrRanges* asIdsOrRanges;
    } u;
} ASIdentifierChoice;

/* Two independent sets, AS numbers and routing domain identifiers, each optional. Functions with a
   which argument pick one of them by V3_ASID_ASNUM or V3_ASID_RDI. */
typedef struct ASIdentifiers_st {
    ASIdentifierChoice* asnum;
    ASIdentifierChoice* rdi;
} ASIdentifiers;

#define V3_ASID_ASNUM 0
#define V3_ASID_RDI 1

const struct ASN1_ITEM_st* ASRange_item(void);
ASRange* ASRange_create(void);
void ASRange_release(ASRange* a);
ASRange* ASRange_from_der(ASRange** a, const unsigned char** in, long len);
int ASRange_to_der(const ASRange* a, unsigned char** out);
const struct ASN1_ITEM_st* ASIdOrRange_item(void);
ASIdOrRange* ASIdOrRange_create(void);
void ASIdOrRange_release(ASIdOrRange* a);
ASIdOrRange* ASIdOrRange_from_der(ASIdOrRange** a, const unsigned char** in, long len);
int ASIdOrRange_to_der(const ASIdOrRange* a, unsigned char** out);
const struct ASN1_ITEM_st* ASIdentifierChoice_item(void);
ASIdentifierChoice* ASIdentifierChoice_create(void);
void ASIdentifierChoice_release(ASIdentifierChoice* a);
ASIdentifierChoice* ASIdentifierChoice_from_der(ASIdentifierChoice** a, const unsigned char** in, long len);
int ASIdentifierChoice_to_der(const ASIdentifierChoice* a, unsigned char** out);
const struct ASN1_ITEM_st* ASIdentifiers_item(void);
ASIdentifiers* ASIdentifiers_create(void);
void ASIdentifiers_release(ASIdentifiers* a);
ASIdentifiers* ASIdentifiers_from_der(ASIdentifiers** a, const unsigned char** in, long len);
int ASIdentifiers_to_der(const ASIdentifiers* a, unsigned char** out);

int ASIdentifiers_has_inherit(const ASIdentifiers* asid);
int ASIdentifiers_set_inherit(ASIdentifiers* asid, int which);
/* Takes min and max (max NULL for a single id). */
int ASIdentifiers_append_id_or_range(ASIdentifiers* asid, int which, ASN1_INTEGER* min, ASN1_INTEGER* max);
int ASIdentifiers_check_canonical(const ASIdentifiers* asid);
/* Canonical means sorted, without overlaps and with neighbours joined: the id 5 next to the range
   6 to 9 becomes the range 5 to 9. Run it after the last append, as entries may have been added in
   some other order. */
int ASIdentifiers_make_canonical(ASIdentifiers* asid);
int ASIdentifiers_within(ASIdentifiers* a, ASIdentifiers* b);
int ASIdentifiers_check_chain(struct x509_store_ctx_st* ctx);
int ASIdentifiers_check_resource_set(VARNEL_PTR_STACK* chain, ASIdentifiers* ext, int allow_inheritance);

/* Printing extensions. Bits 0xF0000 of the flags say what an extension
 * without a usable method shows. */
#define X509V3_UNKNOWN_DEFAULT 0x0UL
#define X509V3_UNKNOWN_ERROR 0x10000UL
/* A number in a four-bit field and not a bit: 0x30000 equals 0x10000 | 0x20000. Mask the flags
   with 0xF0000 and compare for equality, because testing with & 0x20000 would also be true for
   X509V3_UNKNOWN_DUMP. */
#define X509V3_UNKNOWN_PARSE 0x20000UL
#define X509V3_UNKNOWN_DUMP 0x30000UL
void X509V3_print_value_list(BIO* out, const VARNEL_PTR_STACK* list, int indent, int multiline);
/* 1 printed, 0 nothing printed. */
int X509V3_print_extension(BIO* out, const X509_EXTENSION* ext, unsigned long flags, int indent);
int X509V3_print_extensions(BIO* out, const char* title, const VARNEL_PTR_STACK* exts, unsigned long flags,
                            int indent);

/* Information access (RFC 5280 4.2.2.1, 4.2.2.2). */
typedef struct ACCESS_DESCRIPTION_st {
    /* An object identifier that says what is found at location, for instance an OCSP responder or
       the issuer's certificate. It has nothing to do with X509V3_EXT_METHOD. location is a general
       name and often, but not necessarily, a URI, so test its type. */
    ASN1_OBJECT* method;
    GENERAL_NAME* location;
} ACCESS_DESCRIPTION;

/* A list of ACCESS_DESCRIPTION. */
typedef VARNEL_PTR_STACK AUTHORITY_INFO_ACCESS;

const struct ASN1_ITEM_st* ACCESS_DESCRIPTION_item(void);
ACCESS_DESCRIPTION* ACCESS_DESCRIPTION_create(void);
void ACCESS_DESCRIPTION_release(ACCESS_DESCRIPTION* a);
ACCESS_DESCRIPTION* ACCESS_DESCRIPTION_from_der(ACCESS_DESCRIPTION** a, const unsigned char** in, long len);
int ACCESS_DESCRIPTION_to_der(const ACCESS_DESCRIPTION* a, unsigned char** out);
const struct ASN1_ITEM_st* AUTHORITY_INFO_ACCESS_item(void);
AUTHORITY_INFO_ACCESS* AUTHORITY_INFO_ACCESS_create(void);
void AUTHORITY_INFO_ACCESS_release(AUTHORITY_INFO_ACCESS* a);
AUTHORITY_INFO_ACCESS* AUTHORITY_INFO_ACCESS_from_der(AUTHORITY_INFO_ACCESS** a, const unsigned char** in, long len);
int AUTHORITY_INFO_ACCESS_to_der(const AUTHORITY_INFO_ACCESS* a, unsigned char** out);
int ACCESS_DESCRIPTION_print_method(BIO* out, const ACCESS_DESCRIPTION* a);
VARNEL_PTR_STACK* i2v_AUTHORITY_INFO_ACCESS(const X509V3_EXT_METHOD* method, const AUTHORITY_INFO_ACCESS* ainfo,
                                           VARNEL_PTR_STACK* list);
AUTHORITY_INFO_ACCESS* v2i_AUTHORITY_INFO_ACCESS(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx,
                                                 const VARNEL_PTR_STACK* values);

/* The signing tools of the issuer and their certificates. */
typedef struct ISSUER_SIGN_TOOL_st {
    /* The Tool fields describe software and the ToolCert fields the certificates of that software.
       All four have the same type and similar names, so a value put in the wrong field is not
       noticed by the compiler. */
    ASN1_UTF8STRING* signTool;
    ASN1_UTF8STRING* cATool;
    ASN1_UTF8STRING* signToolCert;
    ASN1_UTF8STRING* cAToolCert;
} ISSUER_SIGN_TOOL;

const struct ASN1_ITEM_st* ISSUER_SIGN_TOOL_item(void);
ISSUER_SIGN_TOOL* ISSUER_SIGN_TOOL_create(void);
void ISSUER_SIGN_TOOL_release(ISSUER_SIGN_TOOL* a);
ISSUER_SIGN_TOOL* ISSUER_SIGN_TOOL_from_der(ISSUER_SIGN_TOOL** a, const unsigned char** in, long len);
int ISSUER_SIGN_TOOL_to_der(const ISSUER_SIGN_TOOL* a, unsigned char** out);

/* Proxy certificate information (RFC 3820). */
typedef struct PROXY_POLICY_st {
    ASN1_OBJECT* policyLanguage;
    /* Optional, and read according to policyLanguage. RFC 3820 requires it to be absent for the
       languages that inherit all rights or none, since these already say everything. */
    ASN1_OCTET_STRING* policy;
} PROXY_POLICY;

typedef struct PROXY_CERT_INFO_EXTENSION_st {
    /* NULL sets no limit on further proxies, whereas 0 forbids them, so the two must not be
       treated alike. */
    ASN1_INTEGER* pcPathLengthConstraint;
    PROXY_POLICY* proxyPolicy;
} PROXY_CERT_INFO_EXTENSION;

const struct ASN1_ITEM_st* PROXY_POLICY_item(void);
PROXY_POLICY* PROXY_POLICY_create(void);
void PROXY_POLICY_release(PROXY_POLICY* a);
PROXY_POLICY* PROXY_POLICY_from_der(PROXY_POLICY** a, const unsigned char** in, long len);
int PROXY_POLICY_to_der(const PROXY_POLICY* a, unsigned char** out);
const struct ASN1_ITEM_st* PROXY_CERT_INFO_EXTENSION_item(void);
PROXY_CERT_INFO_EXTENSION* PROXY_CERT_INFO_EXTENSION_create(void);
void PROXY_CERT_INFO_EXTENSION_release(PROXY_CERT_INFO_EXTENSION* a);
PROXY_CERT_INFO_EXTENSION* PROXY_CERT_INFO_EXTENSION_from_der(PROXY_CERT_INFO_EXTENSION** a,
                                                              const unsigned char** in, long len);
int PROXY_CERT_INFO_EXTENSION_to_der(const PROXY_CERT_INFO_EXTENSION* a, unsigned char** out);

/* The private key usage period. */
typedef struct PKEY_USAGE_PERIOD_st {
    /* Either end may be absent, so test each pointer before comparing times. The period limits
       when the private key signs and can be shorter than the certificate's validity, during which
       signatures may still be checked. */
    ASN1_GENERALIZEDTIME* notBefore;
    ASN1_GENERALIZEDTIME* notAfter;
} PKEY_USAGE_PERIOD;

const struct ASN1_ITEM_st* PKEY_USAGE_PERIOD_item(void);
PKEY_USAGE_PERIOD* PKEY_USAGE_PERIOD_create(void);
void PKEY_USAGE_PERIOD_release(PKEY_USAGE_PERIOD* a);
PKEY_USAGE_PERIOD* PKEY_USAGE_PERIOD_from_der(PKEY_USAGE_PERIOD** a, const unsigned char** in, long len);
int PKEY_USAGE_PERIOD_to_der(const PKEY_USAGE_PERIOD* a, unsigned char** out);

/* Strong extranet ids. */
typedef struct SXNETID_st {
    /* Acts as the key of an entry: lookups go by zone, so a zone should occur once in a list.
       X509V3_R_DUPLICATE_ZONE_ID is the reason for a repeat. */
    ASN1_INTEGER* zone;
    ASN1_OCTET_STRING* user;
} SXNETID;

typedef struct SXNET_st {
    ASN1_INTEGER* version;
    VARNEL_PTR_STACK* ids; /* of SXNETID */
} SXNET;

const struct ASN1_ITEM_st* SXNETID_item(void);
SXNETID* SXNETID_create(void);
void SXNETID_release(SXNETID* a);
SXNETID* SXNETID_from_der(SXNETID** a, const unsigned char** in, long len);
int SXNETID_to_der(const SXNETID* a, unsigned char** out);
const struct ASN1_ITEM_st* SXNET_item(void);
SXNET* SXNET_create(void);
void SXNET_release(SXNET* a);
SXNET* SXNET_from_der(SXNET** a, const unsigned char** in, long len);
int SXNET_to_der(const SXNET* a, unsigned char** out);
/* psx is the address of the caller's pointer, which lets the first addition create the structure.
   This variant and the next two differ just in how the zone is given: as an ASN.1 integer, an
   unsigned long or text. */
int SXNET_add_id_INTEGER(SXNET** psx, ASN1_INTEGER* zone, const char* user, int userlen);
int SXNET_add_id_ulong(SXNET** psx, unsigned long lzone, const char* user, int userlen);
int SXNET_add_id_asc(SXNET** psx, const char* zone, const char* user, int userlen);
ASN1_OCTET_STRING* SXNET_find_user_by_zone(const SXNET* sx, const ASN1_INTEGER* zone);
ASN1_OCTET_STRING* SXNET_get_id_asc(const SXNET* sx, const char* zone);
ASN1_OCTET_STRING* SXNET_get_id_ulong(const SXNET* sx, unsigned long lzone);

/* The TLS feature extension (RFC 7633): a list of INTEGER. */
typedef VARNEL_PTR_STACK TLS_FEATURE;
/* There are no typed DER functions for this list, so encoding goes through the item. A list with
   the single feature 5, status_request, is encoded as 30 03 02 01 05. */
const struct ASN1_ITEM_st* TLS_FEATURE_item(void);
TLS_FEATURE* TLS_FEATURE_create(void);
void TLS_FEATURE_release(TLS_FEATURE* a);

/* Admissions (ISIS-MTT / Common PKI). */
typedef struct NAMING_AUTHORITY_st {
    ASN1_OBJECT* namingAuthorityId;
    ASN1_IA5STRING* namingAuthorityUrl;
    ASN1_STRING* namingAuthorityText;
} NAMING_AUTHORITY;

/* professionItems holds the professions as text and professionOIDs as identifiers. They are
   separate lists with different element types, so neither can be passed where the other is
   expected. */
typedef struct PROFESSION_INFO_st {
    NAMING_AUTHORITY* namingAuthority;
    VARNEL_PTR_STACK* professionItems; /* of DIRECTORYSTRING */
    VARNEL_PTR_STACK* professionOIDs;  /* of ASN1_OBJECT */
    ASN1_PRINTABLESTRING* registrationNumber;
    ASN1_OCTET_STRING* addProfessionInfo;
} PROFESSION_INFO;

typedef struct ADMISSIONS_st {
    GENERAL_NAME* admissionAuthority;
    NAMING_AUTHORITY* namingAuthority;
    VARNEL_PTR_STACK* professionInfos; /* of PROFESSION_INFO */
} ADMISSIONS;

/* The outermost level. An admissionAuthority occurs here and again in the ADMISSIONS entries, so a
   reader looking for the authority of one entry has two places to consult. */
typedef struct ADMISSION_SYNTAX_st {
    GENERAL_NAME* admissionAuthority;
    VARNEL_PTR_STACK* contentsOfAdmissions; /* of ADMISSIONS */
} ADMISSION_SYNTAX;

const struct ASN1_ITEM_st* NAMING_AUTHORITY_item(void);
NAMING_AUTHORITY* NAMING_AUTHORITY_create(void);
void NAMING_AUTHORITY_release(NAMING_AUTHORITY* a);
NAMING_AUTHORITY* NAMING_AUTHORITY_from_der(NAMING_AUTHORITY** a, const unsigned char** in, long len);
int NAMING_AUTHORITY_to_der(const NAMING_AUTHORITY* a, unsigned char** out);
const struct ASN1_ITEM_st* PROFESSION_INFO_item(void);
PROFESSION_INFO* PROFESSION_INFO_create(void);
void PROFESSION_INFO_release(PROFESSION_INFO* a);
PROFESSION_INFO* PROFESSION_INFO_from_der(PROFESSION_INFO** a, const unsigned char** in, long len);
int PROFESSION_INFO_to_der(const PROFESSION_INFO* a, unsigned char** out);
const struct ASN1_ITEM_st* ADMISSIONS_item(void);
ADMISSIONS* ADMISSIONS_create(void);
void ADMISSIONS_release(ADMISSIONS* a);
ADMISSIONS* ADMISSIONS_from_der(ADMISSIONS** a, const unsigned char** in, long len);
int ADMISSIONS_to_der(const ADMISSIONS* a, unsigned char** out);
const struct ASN1_ITEM_st* ADMISSION_SYNTAX_item(void);
ADMISSION_SYNTAX* ADMISSION_SYNTAX_create(void);
void ADMISSION_SYNTAX_release(ADMISSION_SYNTAX* a);
ADMISSION_SYNTAX* ADMISSION_SYNTAX_from_der(ADMISSION_SYNTAX** a, const unsigned char** in, long len);
int ADMISSION_SYNTAX_to_der(const ADMISSION_SYNTAX* a, unsigned char** out);

/* Field accessors: getters borrow, setters take ownership and release the old value. */
const ASN1_OBJECT* NAMING_AUTHORITY_get0_authorityId(const NAMING_AUTHORITY* n);
/* Releasing the old value ends the life of a pointer fetched earlier with the getter. Do not pass
   that same pointer back in, since the structure already owns it, and do not release id after the
   call. */
void NAMING_AUTHORITY_set0_authorityId(NAMING_AUTHORITY* n, ASN1_OBJECT* id);
const ASN1_IA5STRING* NAMING_AUTHORITY_get0_authorityURL(const NAMING_AUTHORITY* n);
void NAMING_AUTHORITY_set0_authorityURL(NAMING_AUTHORITY* n, ASN1_IA5STRING* url);
const ASN1_STRING* NAMING_AUTHORITY_get0_authorityText(const NAMING_AUTHORITY* n);
void NAMING_AUTHORITY_set0_authorityText(NAMING_AUTHORITY* n, ASN1_STRING* text);
const GENERAL_NAME* ADMISSION_SYNTAX_get0_admissionAuthority(const ADMISSION_SYNTAX* as);
void ADMISSION_SYNTAX_set0_admissionAuthority(ADMISSION_SYNTAX* as, GENERAL_NAME* aa);
const VARNEL_PTR_STACK* ADMISSION_SYNTAX_get0_contentsOfAdmissions(const ADMISSION_SYNTAX* as);
/* Takes over the list together with its elements, which must be ADMISSIONS. The compiler sees just
   VARNEL_PTR_STACK and would equally accept a list of PROFESSION_INFO, which belongs in
   ADMISSIONS_set0_professionInfos. */
void ADMISSION_SYNTAX_set0_contentsOfAdmissions(ADMISSION_SYNTAX* as, VARNEL_PTR_STACK* a);
const GENERAL_NAME* ADMISSIONS_get0_admissionAuthority(const ADMISSIONS* a);
void ADMISSIONS_set0_admissionAuthority(ADMISSIONS* a, GENERAL_NAME* aa);
const NAMING_AUTHORITY* ADMISSIONS_get0_namingAuthority(const ADMISSIONS* a);
void ADMISSIONS_set0_namingAuthority(ADMISSIONS* a, NAMING_AUTHORITY* na);
const VARNEL_PTR_STACK* ADMISSIONS_get0_professionInfos(const ADMISSIONS* a);
void ADMISSIONS_set0_professionInfos(ADMISSIONS* a, VARNEL_PTR_STACK* pi);
const NAMING_AUTHORITY* PROFESSION_INFO_get0_namingAuthority(const PROFESSION_INFO* pi);
void PROFESSION_INFO_set0_namingAuthority(PROFESSION_INFO* pi, NAMING_AUTHORITY* na);
const VARNEL_PTR_STACK* PROFESSION_INFO_get0_professionItems(const PROFESSION_INFO* pi);
void PROFESSION_INFO_set0_professionItems(PROFESSION_INFO* pi, VARNEL_PTR_STACK* items);
const VARNEL_PTR_STACK* PROFESSION_INFO_get0_professionOIDs(const PROFESSION_INFO* pi);
/* Same list type as the setter for professionItems, but the elements here are ASN1_OBJECT. Mixing
   them up would surface when the list is encoded or released and not at the call. */
void PROFESSION_INFO_set0_professionOIDs(PROFESSION_INFO* pi, VARNEL_PTR_STACK* oids);
const ASN1_PRINTABLESTRING* PROFESSION_INFO_get0_registrationNumber(const PROFESSION_INFO* pi);
void PROFESSION_INFO_set0_registrationNumber(PROFESSION_INFO* pi, ASN1_PRINTABLESTRING* rn);
const ASN1_OCTET_STRING* PROFESSION_INFO_get0_addProfessionInfo(const PROFESSION_INFO* pi);
void PROFESSION_INFO_set0_addProfessionInfo(PROFESSION_INFO* pi, ASN1_OCTET_STRING* info);

#ifdef __cplusplus
}
#endif

#endif
