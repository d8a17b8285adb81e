// The MD5+SHA-1 pair of TLS 1.0/1.1 and SSL 3.0 handshake hashes.
#include <cstring>

#include "internal/md5.h"
#include "internal/md_family.h"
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

// SSL 3.0 handshake hash with pads of 48 bytes for MD5 and 40 for SHA-1;
// the state stays open.
int varl_md5_sha1_ssl3_control(MD5_SHA1_STATE* s, int cmd, size_t len, const void* secret) {
    if (cmd != VARL_SHA_CTRL_SSL3_MS) return -2;
    if (!s || len != 48) return 0;
    using tamzel::md::ssl3_hash;
    bool ok = ssl3_hash<MD5_STATE, MD5_begin, MD5_absorb, MD5_finish, 48, 16>(&s->md5, secret, len) &&
              ssl3_hash<SHA1_STATE, SHA1_begin, SHA1_absorb, SHA1_finish, 40, 20>(&s->sha1, secret, len);
    return ok ? 1 : 0;
}

}  // extern "C"
