#ifndef TAMZEL_CRYPTO_CAMELLIA_LOCAL_H
#define TAMZEL_CRYPTO_CAMELLIA_LOCAL_H

#include <cstdint>

/* Fills the subkey table; returns the grand-round count (3 or 4). */
int camellia_expand_key(uint32_t bits, const unsigned char* key,
                        uint32_t* subkeys);  // CT: table lookups by key bytes
void camellia_encrypt_rounds(int grand_rounds, const unsigned char* in, const uint32_t* subkeys,
                             unsigned char* out);  // CT: table lookups by state bytes
void camellia_decrypt_rounds(int grand_rounds, const unsigned char* in, const uint32_t* subkeys,
                             unsigned char* out);  // CT: table lookups by state bytes

#endif
