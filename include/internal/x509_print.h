/* What the ASN.1 printers use of the X.509 code: distinguished names and
 * the integer-to-text routine. Until the X.509 certificate code provides
 * them, the name record below is a stand-in that tests fill in place
 * (crypto/seams/x509_print_seams.cc). */
#ifndef TAMZEL_INTERNAL_X509_PRINT_H
#define TAMZEL_INTERNAL_X509_PRINT_H

#include "varnel/asn1.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct X509_name_st X509_NAME;
typedef struct X509_name_entry_st X509_NAME_ENTRY;

/* Entries of a name (0 for NULL), in order; an entry's RDN set number,
 * object and value (NULL for a NULL entry). */
int X509_NAME_entry_count_of(const X509_NAME* name);
X509_NAME_ENTRY* X509_NAME_entry_at(const X509_NAME* name, int loc);
int X509_NAME_ENTRY_set_of(const X509_NAME_ENTRY* ne);
ASN1_OBJECT* X509_NAME_ENTRY_object_of(const X509_NAME_ENTRY* ne);
ASN1_STRING* X509_NAME_ENTRY_data_of(const X509_NAME_ENTRY* ne);
/* The one-line name printer. */
int X509_NAME_print(struct bio_st* bp, const X509_NAME* name, int indent);

/* A new text of the integer (the caller frees it), or NULL; the method is
 * NULL. */
struct v3_ext_method;
char* i2s_ASN1_INTEGER(struct v3_ext_method* method, const ASN1_INTEGER* a);

/* Stand-in records: an entry list a test lays out itself. */
struct X509_name_entry_st {
    ASN1_OBJECT* object;
    ASN1_STRING* value;
    int set;
};
struct X509_name_st {
    X509_NAME_ENTRY* entries;
    int count;
};

#ifdef __cplusplus
}
#endif

#endif
