// RC4: key scheduling and the keystream XOR.
#include "internal/slots.h"
#include "varnel/rc4.h"

namespace {

// One keystream byte; i and j live in registers across a call.
inline uint8_t step(uint8_t* s, unsigned& i, unsigned& j) {  // CT: table-driven by design
    i = (i + 1) & 0xff;
    uint8_t a = s[i];
    j = (j + a) & 0xff;
    uint8_t b = s[j];
    s[i] = b;
    s[j] = a;
    return s[(a + b) & 0xff];
}

}  // namespace

void RC4_prepare_key(RC4_STATE* st, int32_t length, const unsigned char* key) {  // CT: table-driven by design
    uint8_t* s = st->S;
    st->x = st->y = 0;
    for (unsigned i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    const unsigned n = length < 1 ? 1 : static_cast<unsigned>(length);
    const unsigned char zero = 0;
    const unsigned char* k = length < 1 ? &zero : key;  // no key bytes: one zero byte stands in
    unsigned j = 0, at = 0;
    for (unsigned i = 0; i < 256; i += 4) {
#pragma GCC unroll 4
        for (unsigned u = 0; u < 4; ++u) {
            uint8_t a = s[i + u];
            j = (j + a + k[at]) & 0xff;
            s[i + u] = s[j];
            s[j] = a;
            if (++at == n) at = 0;
        }
    }
}

void RC4_stream_xor(RC4_STATE* st, uint32_t length, const unsigned char* in, unsigned char* out) {
    unsigned i = st->x, j = st->y;
    uint8_t* s = st->S;
    for (uint32_t g = length / 8; g > 0; --g, in += 8, out += 8) {
#pragma GCC unroll 8
        for (int u = 0; u < 8; ++u) out[u] = static_cast<unsigned char>(in[u] ^ step(s, i, j));
    }
    for (uint32_t r = length % 8; r > 0; --r) *out++ = static_cast<unsigned char>(*in++ ^ step(s, i, j));
    st->x = static_cast<uint8_t>(i);
    st->y = static_cast<uint8_t>(j);
}

const char* RC4_options_text(void) { return "rc4(char)"; }

TAMZEL_SLOT(RC4_options_text, RC4_options_text);
TAMZEL_SLOT(RC4_prepare_key, RC4_prepare_key);
TAMZEL_SLOT(RC4_stream_xor, RC4_stream_xor);
