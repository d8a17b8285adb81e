/* Typed entries the built-in providers add to their dispatch tables beside
 * the parameter ones, so the front end's per-message steps need neither a
 * parameter list nor a new context. Their ids are private to this library;
 * a provider without them takes the parameter path. */
#ifndef TAMZEL_INTERNAL_DIRECT_ENTRIES_H
#define TAMZEL_INTERNAL_DIRECT_ENTRIES_H

#include <stddef.h>

struct evp_md_st;

namespace tamzel::direct {

enum : int {
    /* Digest: void (*)(void* to, const void* from), the state of one
     * context copied into another context of the same method. A digest
     * offering it restarts a context in place through its init. */
    kDigestCopyInto = 0x7F01,
    /* Cipher: const CipherEntries* (*)(void). */
    kCipherEntries = 0x7F02,
    /* MAC: size_t (*)(void* ctx), what "size" reads from the context. */
    kMacOutputSize = 0x7F03,
    /* Digest: int (*)(void* work, const void* outer, unsigned char* out),
     * HMAC's outer step: work finished into the inner digest, set to a copy
     * of outer, fed that digest and finished into out (the digest's size). */
    kDigestHmacTail = 0x7F04,
    /* KDF: const Tls13KdfEntries* (*)(void), the two steps of the TLS 1.3
     * key schedule. */
    kKdfTls13Entries = 0x7F05,
    /* Random generator: unsigned int (*)(void* ctx), what "reseed_counter"
     * reads from the context; the caller holds the context's lock as the
     * parameter read would. */
    kRandReseedCounter = 0x7F06,
};

/* What the parameter path reads and writes per message, each with the
 * answer the matching parameter would give. */
struct CipherEntries {
    /* The context back to the state of a new one, keeping its storage. */
    void (*reset)(void* ctx);
    /* "ivlen" */
    size_t (*iv_length)(void* ctx);
    /* "tag" read (get_tag) or written (set_tag), len bytes. */
    int (*get_tag)(void* ctx, unsigned char* out, size_t len);
    int (*set_tag)(void* ctx, const unsigned char* in, size_t len);
    /* "keylen": the length the context's next key takes. */
    size_t (*key_length)(void* ctx);
};

/* The inputs of one step of "TLS13-KDF", named as its parameters are;
 * a NULL pointer is a parameter not given. */
struct Tls13KdfInputs {
    const ::evp_md_st* digest;
    const unsigned char* key;
    size_t keylen;
    const unsigned char* salt;
    size_t saltlen;
    const unsigned char* prefix;
    size_t prefixlen;
    const unsigned char* label;
    size_t labellen;
    const unsigned char* data;
    size_t datalen;
};

/* The steps of "TLS13-KDF" on one of its contexts, each giving what derive
 * gives in its mode for the same inputs on a new context, and leaving the
 * context's parameters as they were: only the keyed states it keeps for
 * later steps change. 1 on success. */
struct Tls13KdfEntries {
    /* Expand mode: HKDF-Expand-Label(key, prefix || label, data). */
    int (*expand_label)(void* ctx, const Tls13KdfInputs* in, unsigned char* out, size_t outlen);
    /* Extract mode: HKDF-Extract(salt, key), where a salt given is first
     * expanded under prefix || label with the digest of the empty message;
     * no key stands for zeros of the digest's size. */
    int (*extract)(void* ctx, const Tls13KdfInputs* in, unsigned char* out, size_t outlen);
};

}  // namespace tamzel::direct

#endif
