// The MD5+SHA-1 pair of TLS 1.0/1.1 and SSL 3.0 handshake hashes.
#include <cstring>

#include "internal/md5.h"
#include "internal/mem.h"
#include "varnel/md5.h"
#include "varnel/sha.h"

extern "C" {

int varl_md5_sha1_begin(MD5_SHA1_STATE* s) {
    if (!MD5_begin(&s->md5)) return 0;
    return SHA1_begin(&s->sha1);
}

int varl_md5_sha1_absorb(MD5_SHA1_STATE* s, const void* data, size_t len) {
    if (!MD5_absorb(&s->md5, data, len)) return 0;
    return SHA1_absorb(&s->sha1, data, len);
}

int varl_md5_sha1_finish(unsigned char* out, MD5_SHA1_STATE* s) {
    if (!MD5_finish(out, &s->md5)) return 0;
    return SHA1_finish(out + 16, &s->sha1);
}

// SSL 3.0 handshake hash (RFC 6101 section 5.6.8): for each half,
// H(secret + pad2 + H(messages + secret + pad1)), with pads of 48 bytes for
// MD5 and 40 for SHA-1. The state stays open.
int varl_md5_sha1_ssl3_control(MD5_SHA1_STATE* s, int cmd, size_t len, const void* secret) {
    if (cmd != VARL_SHA_CTRL_SSL3_MS) return -2;
    if (!s || len != 48) return 0;
    uint8_t pad[48];
    uint8_t inner_md5[16];
    uint8_t inner_sha1[20];

    std::memset(pad, 0x36, sizeof pad);
    int ok = MD5_absorb(&s->md5, secret, len) && SHA1_absorb(&s->sha1, secret, len) &&
             MD5_absorb(&s->md5, pad, 48) && MD5_finish(inner_md5, &s->md5) &&
             SHA1_absorb(&s->sha1, pad, 40) && SHA1_finish(inner_sha1, &s->sha1) &&
             MD5_begin(&s->md5) && SHA1_begin(&s->sha1) && MD5_absorb(&s->md5, secret, len) &&
             SHA1_absorb(&s->sha1, secret, len);
    std::memset(pad, 0x5c, sizeof pad);
    ok = ok && MD5_absorb(&s->md5, pad, 48) && MD5_absorb(&s->md5, inner_md5, sizeof inner_md5) &&
         SHA1_absorb(&s->sha1, pad, 40) && SHA1_absorb(&s->sha1, inner_sha1, sizeof inner_sha1);
    VARNEL_wipe(inner_md5, sizeof inner_md5);
    VARNEL_wipe(inner_sha1, sizeof inner_sha1);
    return ok ? 1 : 0;
}

}  // extern "C"
