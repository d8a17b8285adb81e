/* MIME headers as the S/MIME reader parses them: each header with its
 * lower-cased name and value and its parameters. */
#ifndef TAMZEL_INTERNAL_ASN1_MIME_H
#define TAMZEL_INTERNAL_ASN1_MIME_H

#include "varnel/bio.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mime_param_st {
    char* param_name;  /* lower-cased, or NULL */
    char* param_value; /* as given, or NULL */
} MIME_PARAM;

typedef struct mime_header_st {
    char* name;                 /* lower-cased, or NULL */
    char* value;                /* lower-cased, or NULL */
    VARNEL_PTR_STACK* params;   /* MIME_PARAM, in order of appearance */
} MIME_HEADER;

/* Reads header lines up to the first empty one; NULL when a header cannot
 * be stored. Lines of any length are read whole. */
VARNEL_PTR_STACK* mime_read_headers(BIO* in);
void mime_headers_free(VARNEL_PTR_STACK* headers);
/* The first header or parameter of that (lower-case) name, or NULL. */
const MIME_HEADER* mime_header_find(const VARNEL_PTR_STACK* headers, const char* name);
const MIME_PARAM* mime_param_find(const MIME_HEADER* header, const char* name);

#ifdef __cplusplus
}
#endif

#endif
