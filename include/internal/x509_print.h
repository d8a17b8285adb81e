/* What the ASN.1 printers use of the X.509 code: the entries of a
 * distinguished name and the integer-to-text routine of the extension code. */
#ifndef TAMZEL_INTERNAL_X509_PRINT_H
#define TAMZEL_INTERNAL_X509_PRINT_H

#include "varnel/asn1.h"
#include "varnel/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entries of a name (0 for NULL), in order; an entry's RDN index, object
 * and value (-1 or NULL for a NULL entry). */
int X509_NAME_entry_count_of(const X509_NAME* name);
int X509_NAME_ENTRY_set_of(const X509_NAME_ENTRY* ne);
ASN1_OBJECT* X509_NAME_ENTRY_object_of(const X509_NAME_ENTRY* ne);
ASN1_STRING* X509_NAME_ENTRY_data_of(const X509_NAME_ENTRY* ne);

/* A new text of the integer (the caller frees it), or NULL; the method is
 * NULL. */
struct v3_ext_method;
char* i2s_ASN1_INTEGER(struct v3_ext_method* method, const ASN1_INTEGER* a);

#ifdef __cplusplus
}
#endif

#endif
