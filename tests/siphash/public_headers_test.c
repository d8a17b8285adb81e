/* The public headers of ChaCha20, Poly1305 and SipHash compile as C. */
#include "varnel/chacha.h"
#include "varnel/poly1305.h"
#include "varnel/siphash.h"

size_t tamzel_c_header_sizes(void);

size_t tamzel_c_header_sizes(void) {
    SIPHASH_STATE s;
    POLY1305_STATE* p = 0;
    s.hash_size = 8;
    return sizeof s + (size_t)SipHash_output_size(&s) + (p ? Poly1305_state_size() : 0) +
           sizeof(&chacha20_keystream_xor);
}
