// Stand-in for what the holder types and the public key infos use of the
// key code: keys cannot be printed, copied or compared.
#include "internal/pkey_seam.h"
#include "internal/x509_holders.h"

extern "C" {

int EVP_PKEY_print_public_bio(struct bio_st*, const struct evp_pkey_st*, int, struct asn1_pctx_st*) { return 0; }

int EVP_PKEY_add_ref(EVP_PKEY* pkey) {
    pkey->references++;
    return 1;
}

EVP_PKEY* EVP_PKEY_dup(const EVP_PKEY*) { return nullptr; }

int EVP_PKEY_compare_keys(const EVP_PKEY*, const EVP_PKEY*) { return -2; }

}  // extern "C"
