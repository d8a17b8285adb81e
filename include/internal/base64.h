/* What the library's own users of the base64 codec reach beyond its
 * public operations. */
#ifndef TAMZEL_INTERNAL_BASE64_H
#define TAMZEL_INTERNAL_BASE64_H

#include "varnel/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the context's flags (EVP_BASE64_NO_NEWLINES, EVP_BASE64_DIGIT_FIRST). */
void EVP_BASE64_CTX_set_flags(EVP_BASE64_CTX* ctx, unsigned int flags);
/* Decodes whole groups of four characters: 3 bytes a group, padding counted;
 * -1 for a bad character or a count that is not a multiple of 4. */
int evp_base64_decode_groups(const EVP_BASE64_CTX* ctx, unsigned char* out, const unsigned char* in, int n);

#ifdef __cplusplus
}
#endif

#endif
