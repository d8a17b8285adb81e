// What DTLS uses of layers not built yet: the record overheads of a suite
// (AEAD suites are answered; suites with a MAC and a CBC or stream cipher,
// which need the digest and cipher by NID, give 0), and the HelloVerifyRequest
// body of the server messages.
#include "ssl/dtls_local.h"

extern "C" {

int ssl_suite_record_overhead(const SSL_CIPHER* c, size_t* mac_size, size_t* padding, size_t* block_size,
                              size_t* external) {
    *mac_size = *padding = *block_size = *external = 0;
    if ((c->enc_mask & (SSL_ENC_AESGCM128 | SSL_ENC_AESGCM256 | SSL_ENC_ARIAGCM128 | SSL_ENC_ARIAGCM256 |
                        SSL_ENC_AESCCM128 | SSL_ENC_AESCCM256)) != 0) {
        *external = 8 + 16;  // explicit nonce and tag
        return 1;
    }
    if ((c->enc_mask & (SSL_ENC_AESCCM8_128 | SSL_ENC_AESCCM8_256 | SSL_ENC_CHACHA20)) != 0) {
        *external = 16;
        return 1;
    }
    return 0;
}

int dtls_write_hello_verify_body(WPACKET* pkt, const unsigned char* cookie, size_t cookie_len) {
    // RFC 6347 4.2.1: the DTLS 1.0 version whatever is negotiated later.
    return WPACKET_put_bytes_u16(pkt, DTLS1_VERSION) && WPACKET_sub_append_bytes(pkt, cookie, cookie_len, 1);
}

}  // extern "C"
