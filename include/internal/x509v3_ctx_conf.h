/* The configuration database behind an extension context (crypto/x509v3/), as the
 * text-to-DER generator reads its sections. */
#ifndef TAMZEL_INTERNAL_X509V3_CTX_CONF_H
#define TAMZEL_INTERNAL_X509V3_CTX_CONF_H

#include "varnel/asn1.h"
#include "varnel/conf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The context's configuration, or NULL when it has none. */
const CONF* x509v3_ctx_conf(const X509V3_CTX* ctx);

#ifdef __cplusplus
}
#endif

#endif
