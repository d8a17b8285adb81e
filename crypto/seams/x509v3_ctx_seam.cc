// Extension contexts do not exist yet: none carries a configuration.
#include "internal/x509v3_ctx_seam.h"

extern "C" {

const CONF* x509v3_ctx_conf(const X509V3_CTX*) { return nullptr; }

}  // extern "C"
