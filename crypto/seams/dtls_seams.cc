// What DTLS uses of layers not built yet: the HelloVerifyRequest body of the
// server messages.
#include "ssl/dtls_local.h"

extern "C" {

int dtls_write_hello_verify_body(WPACKET* pkt, const unsigned char* cookie, size_t cookie_len) {
    // RFC 6347 4.2.1: the DTLS 1.0 version whatever is negotiated later.
    return WPACKET_put_bytes_u16(pkt, DTLS1_VERSION) && WPACKET_sub_append_bytes(pkt, cookie, cookie_len, 1);
}

}  // extern "C"
