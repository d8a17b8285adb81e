// Stand-in for what the holder types and the public key infos use of the
// key code: keys cannot be printed.
#include "internal/pkey_seam.h"
#include "internal/x509_holders.h"

extern "C" {

int EVP_PKEY_print_public_bio(struct bio_st*, const struct evp_pkey_st*, int, struct asn1_pctx_st*) { return 0; }

}  // extern "C"
