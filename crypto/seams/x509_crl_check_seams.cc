// Stand-ins for what the CRL issuer's path check uses of the verifier: no
// child context can be set up yet, so a CRL issuer off the chain never has
// a valid path.
#include "internal/x509_crl.h"
#include "internal/x509_store.h"

extern "C" {

int X509_STORE_CTX_init(X509_STORE_CTX*, X509_STORE*, X509*, VARNEL_PTR_STACK*) { return 0; }

int X509_verify_cert(X509_STORE_CTX*) { return -1; }

void X509_STORE_CTX_reset(X509_STORE_CTX*) {}

}  // extern "C"
