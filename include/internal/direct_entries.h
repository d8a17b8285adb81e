/* Typed entries the built-in providers add to their dispatch tables beside
 * the parameter ones, so the front end's per-message steps need neither a
 * parameter list nor a new context. Their ids are private to this library;
 * a provider without them takes the parameter path. */
#ifndef TAMZEL_INTERNAL_DIRECT_ENTRIES_H
#define TAMZEL_INTERNAL_DIRECT_ENTRIES_H

#include <stddef.h>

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
};

}  // namespace tamzel::direct

#endif
