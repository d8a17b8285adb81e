// Certificate requests are not built yet: a request has no public key info,
// so "hash" key identifiers cannot be taken from one.
#include "internal/x509v3.h"

extern "C" X509_PUBKEY* X509_REQ_get0_pubkey_info(const struct X509_req_st*) { return nullptr; }
