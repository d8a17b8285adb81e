/* What other components and the tests use of the PKCS#12 code beyond its
 * public header: the MAC with a caller's key derivation. */
#ifndef TAMZEL_INTERNAL_PKCS12_H
#define TAMZEL_INTERNAL_PKCS12_H

#include "varnel/pkcs12.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Derives the MAC key (the arguments of PKCS12_key_gen_utf8_default);
 * 1 or 0. May be 68k code. */
typedef int PKCS12_MAC_KEYGEN(const char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter,
                              int n, unsigned char* out, const EVP_MD* md_type);

/* The MAC over the current safes with the stored salt, iterations and
 * digest; the key from keygen when given. mac holds EVP_MAX_MD_SIZE. */
int pkcs12_gen_mac(PKCS12* p12, const char* pass, int passlen, unsigned char* mac, unsigned int* maclen,
                   PKCS12_MAC_KEYGEN* keygen); /* CT: the lengths leak */

/* PKCS12_verify_mac with the key from keygen when given. */
int varl_pkcs12_verify_mac_with(PKCS12* p12, const char* pass, int passlen,
                                PKCS12_MAC_KEYGEN* keygen); /* CT: only the verdict and lengths leak */

#ifdef __cplusplus
}
#endif

#endif
