// The GOST key exchange: the ASN.1 type of its ClientKeyExchange message
// and the client's and the server's steps. The steps use only the key,
// digest and cipher front ends, so they run wherever a GOST key type is
// provided; without one no GOST suite is ever chosen.
#include <cstring>

#include "internal/asn1_decl.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/statem_client.h"
#include "internal/statem_server.h"
#include "varnel/objects.h"
#include "varnel/rand.h"
#include "varnel/ssl.h"

namespace {

namespace a = tamzel::asn1;

constexpr auto kFields = a::fields<GOST_KX_MESSAGE>({
    TAMZEL_ASN1_ANY_FIELD(GOST_KX_MESSAGE, kxBlob, 0, 0, ASN1_ANY_item),
    TAMZEL_ASN1_ANY_FIELD(GOST_KX_MESSAGE, opaqueBlob, ASN1_FIELD_OPTIONAL, 0, ASN1_ANY_item),
});
constexpr ASN1_ITEM_DEF kItem = a::sequence<GOST_KX_MESSAGE>("GOST_KX_MESSAGE", kFields);

constexpr size_t kPmsLen = 32;        // both GOST pre-master secrets
constexpr size_t kMaxTransport = 255;  // the key-transport blob of 2001/2012
constexpr int kCtrlPeerKey = 2, kCtrlSetIv = 8, kCtrlCipher = 12;
constexpr int kNidGost94 = 809, kNidGost12_256 = 982, kNidMagmaCtr = 1188, kNidKuznyechikCtr = 1013;

const SSL_CIPHER* suite_of(const SSL* s) { return s->s3.new_cipher; }

// A digest over client random then server random.
bool randoms_digest(SSL* s, const EVP_MD* md, unsigned char* out, unsigned int* outlen) {
    EVP_MD_CTX* c = EVP_MD_CTX_alloc();
    const bool ok = c != nullptr && md != nullptr && EVP_DigestInitFresh(c, md) > 0 &&
                    EVP_DigestUpdate(c, s->s3.client_random, sizeof s->s3.client_random) > 0 &&
                    EVP_DigestUpdate(c, s->s3.server_random, sizeof s->s3.server_random) > 0 &&
                    EVP_DigestFinal_ex(c, out, outlen) > 0;
    EVP_MD_CTX_dispose(c);
    return ok;
}

// A fresh 32-byte pre-master secret, or NULL after the fatal alert.
unsigned char* new_pms(SSL* s) {
    auto* pms = static_cast<unsigned char*>(VARL_malloc(kPmsLen));
    if (pms == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (RAND_bytes_ex(s->ctx->libctx, pms, kPmsLen, 0) <= 0) {
        VARL_clear_free(pms, kPmsLen);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    return pms;
}

// An encryption context for the key of the server's certificate, or NULL
// after the fatal alert.
EVP_PKEY_CTX* peer_encryption(SSL* s) {
    X509* peer = s->session->peer;
    if (peer == nullptr) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_PEER_HAVENT_SENT_GOST_CERTIFICATE_REQUIRED_FOR_SELECTED_CIPHERSUITE);
        return nullptr;
    }
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(s->ctx->libctx, X509_get0_key(peer), s->ctx->propq);
    if (pctx == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (EVP_PKEY_encrypt_start(pctx) <= 0) {
        EVP_PKEY_CTX_release(pctx);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    return pctx;
}

// The server's GOST private key: 2012 authentication takes the 512-bit
// slot, else the 256-bit one, else the 2001 one; 2001 authentication the
// 2001 slot.
EVP_PKEY* server_gost_key(const SSL* s) {
    const SSL_CERT_SLOT* slots = s->cert->pkeys;
    if (suite_of(s)->auth_mask & SSL_aGOST12) {
        for (int i : {SSL_PKEY_GOST12_512, SSL_PKEY_GOST12_256, SSL_PKEY_GOST01})
            if (slots[i].privatekey != nullptr) return slots[i].privatekey;
        return nullptr;
    }
    return (suite_of(s)->auth_mask & SSL_aGOST01) ? slots[SSL_PKEY_GOST01].privatekey : nullptr;
}

}  // namespace

extern "C" {

const ASN1_ITEM_DEF* GOST_KX_MESSAGE_item(void) { return &kItem; }

GOST_KX_MESSAGE* GOST_KX_MESSAGE_decode(GOST_KX_MESSAGE** m, const unsigned char** in, long len) {
    return reinterpret_cast<GOST_KX_MESSAGE*>(ASN1_item_decode(reinterpret_cast<ASN1_VALUE**>(m), in, len, &kItem));
}

int GOST_KX_MESSAGE_encode(const GOST_KX_MESSAGE* m, unsigned char** out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(m), out, &kItem);
}

GOST_KX_MESSAGE* GOST_KX_MESSAGE_create(void) { return reinterpret_cast<GOST_KX_MESSAGE*>(ASN1_item_create(&kItem)); }

void GOST_KX_MESSAGE_release(GOST_KX_MESSAGE* m) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(m), &kItem); }

int gost18_cke_cipher_choice(const SSL* s) {
    const uint32_t enc = suite_of(s) != nullptr ? suite_of(s)->enc_mask : 0;
    if (enc & SSL_ENC_MAGMA) return kNidMagmaCtr;
    if (enc & SSL_ENC_KUZNYECHIK) return kNidKuznyechikCtr;
    return 0;
}

int gost_ukm_digest(SSL* s, unsigned char* dgst_buf) {
    const EVP_MD* md = ssl_digest_obtain(s->ctx->libctx, kNidGost12_256, s->ctx->propq);
    unsigned int len = 0;
    return randoms_digest(s, md, dgst_buf, &len) && len == kPmsLen;
}

// 2001/2012: the secret encrypted to the server's certificate key, with
// the first 8 bytes of the randoms' digest as user keying material, sent
// in a DER SEQUENCE header.
int tls_construct_cke_gost(SSL* s, WPACKET* pkt) {
    const int dgst_nid = (suite_of(s)->auth_mask & SSL_aGOST12) ? kNidGost12_256 : kNidGost94;
    EVP_PKEY_CTX* pctx = peer_encryption(s);
    if (pctx == nullptr) return 0;
    int ok = 0;
    unsigned char ukm[EVP_MAX_MD_SIZE];
    unsigned int ukm_len = 0;
    unsigned char out[kMaxTransport];
    size_t outlen = sizeof out;
    unsigned char* pms = new_pms(s);
    if (pms == nullptr) goto done;
    if (!randoms_digest(s, EVP_find_digest_by_name(OBJ_nid2sn(dgst_nid)), ukm, &ukm_len) || ukm_len < 8) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    if (EVP_PKEY_CTX_ctrl(pctx, -1, EVP_PKEY_OP_ENCRYPT, kCtrlSetIv, 8, ukm) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_LIBRARY_BUG);
        goto done;
    }
    if (EVP_PKEY_encrypt(pctx, out, &outlen, pms, kPmsLen) <= 0 || outlen > sizeof out) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_LIBRARY_BUG);
        goto done;
    }
    if (!WPACKET_put_bytes_u8(pkt, 0x30) || (outlen >= 0x80 && !WPACKET_put_bytes_u8(pkt, 0x81)) ||
        !WPACKET_sub_append_bytes(pkt, out, outlen, 1)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    s->s3.pms = pms;
    s->s3.pmslen = kPmsLen;
    pms = nullptr;
    ok = 1;
done:
    VARL_clear_free(pms, kPmsLen);
    VARNEL_wipe(ukm, sizeof ukm);
    EVP_PKEY_CTX_release(pctx);
    return ok;
}

// 2018: the secret encrypted with the suite's cipher and the randoms'
// Streebog digest as keying material; the message is the output alone.
int tls_construct_cke_gost18(SSL* s, WPACKET* pkt) {
    const int cipher_nid = gost18_cke_cipher_choice(s);
    if (cipher_nid == 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned char ukm[kPmsLen];
    if (!gost_ukm_digest(s, ukm)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned char* pms = new_pms(s);
    if (pms == nullptr) return 0;
    int ok = 0;
    size_t msglen = 0;
    unsigned char* msg = nullptr;
    EVP_PKEY_CTX* pctx = peer_encryption(s);
    if (pctx == nullptr) goto done;
    if (EVP_PKEY_CTX_ctrl(pctx, -1, EVP_PKEY_OP_ENCRYPT, kCtrlSetIv, sizeof ukm, ukm) <= 0 ||
        EVP_PKEY_CTX_ctrl(pctx, -1, EVP_PKEY_OP_ENCRYPT, kCtrlCipher, cipher_nid, nullptr) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_LIBRARY_BUG);
        goto done;
    }
    if (EVP_PKEY_encrypt(pctx, nullptr, &msglen, pms, kPmsLen) <= 0 || !WPACKET_reserve(pkt, msglen, &msg) ||
        EVP_PKEY_encrypt(pctx, msg, &msglen, pms, kPmsLen) <= 0 || !WPACKET_claim_bytes(pkt, msglen, &msg)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        goto done;
    }
    s->s3.pms = pms;
    s->s3.pmslen = kPmsLen;
    pms = nullptr;
    ok = 1;
done:
    VARL_clear_free(pms, kPmsLen);
    VARNEL_wipe(ukm, sizeof ukm);
    EVP_PKEY_CTX_release(pctx);
    return ok;
}

// 2001/2012 on the server: the DER message's kxBlob content decrypted
// with the GOST certificate key. When the client's certificate key took
// part (the key context says so), no CertificateVerify follows.
int tls_process_cke_gost(SSL* s, TLS_READ_CURSOR* pkt) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(s->ctx->libctx, server_gost_key(s), s->ctx->propq);
    if (pctx == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ok = 0;
    GOST_KX_MESSAGE* msg = nullptr;
    unsigned char pms[kPmsLen];
    size_t outlen = sizeof pms;
    const unsigned char* start = rpacket_data(pkt);
    const unsigned char* p = start;
    const long len = static_cast<long>(rpacket_remaining(pkt));
    if (EVP_PKEY_decrypt_start(pctx) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    // A client certificate may be for signing only: a refused peer key is
    // no error.
    if (s->session->peer != nullptr && EVP_PKEY_derive_attach_peer(pctx, X509_get0_key(s->session->peer)) <= 0)
        ERR_empty_queue();
    {
        // A message that claims more bytes than the body holds.
        const unsigned char* q = start;
        long clen = 0;
        int tag = 0, cls = 0;
        if ((ASN1_get_object(&q, &clen, &tag, &cls, len) & ASN1_HEADER_ERROR) && q != start) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_DECRYPTION_FAILED);
            goto done;
        }
    }
    msg = GOST_KX_MESSAGE_decode(nullptr, &p, len);
    if (msg == nullptr || msg->kxBlob == nullptr || msg->kxBlob->type != V_ASN1_SEQUENCE) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_DECRYPTION_FAILED);
        goto done;
    }
    if (p != start + len) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_DECRYPTION_FAILED);
        goto done;
    }
    if (EVP_PKEY_decrypt(pctx, pms, &outlen, ASN1_STRING_data_ptr(msg->kxBlob->value.sequence),
                         static_cast<size_t>(ASN1_STRING_get_length(msg->kxBlob->value.sequence))) <= 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_DECRYPTION_FAILED);
        goto done;
    }
    rpacket_skip(pkt, static_cast<size_t>(len));
    if (!ssl_compute_master_secret(s, pms, sizeof pms, 0)) goto done;
    if (EVP_PKEY_CTX_ctrl(pctx, -1, -1, kCtrlPeerKey, 2, nullptr) > 0) s->statem.no_cert_verify = 1;
    ok = 1;
done:
    VARNEL_wipe(pms, sizeof pms);
    GOST_KX_MESSAGE_release(msg);
    EVP_PKEY_CTX_release(pctx);
    return ok;
}

// 2018 on the server: the whole body decrypted with the 2012 key, the
// randoms' digest as keying material and the suite's cipher.
int tls_process_cke_gost18(SSL* s, TLS_READ_CURSOR* pkt) {
    const int cipher_nid = gost18_cke_cipher_choice(s);
    unsigned char ukm[kPmsLen];
    if (cipher_nid == 0 || !gost_ukm_digest(s, ukm)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_PKEY* key = s->cert->pkeys[SSL_PKEY_GOST12_512].privatekey;
    if (key == nullptr) key = s->cert->pkeys[SSL_PKEY_GOST12_256].privatekey;
    if (key == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_STATE);
        return 0;
    }
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(s->ctx->libctx, key, s->ctx->propq);
    if (pctx == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ok = 0;
    unsigned char pms[kPmsLen];
    size_t outlen = sizeof pms;
    if (EVP_PKEY_decrypt_start(pctx) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    if (EVP_PKEY_CTX_ctrl(pctx, -1, EVP_PKEY_OP_DECRYPT, kCtrlSetIv, sizeof ukm, ukm) <= 0 ||
        EVP_PKEY_CTX_ctrl(pctx, -1, EVP_PKEY_OP_DECRYPT, kCtrlCipher, cipher_nid, nullptr) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_LIBRARY_BUG);
        goto done;
    }
    if (EVP_PKEY_decrypt(pctx, pms, &outlen, rpacket_data(pkt), rpacket_remaining(pkt)) <= 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_DECRYPTION_FAILED);
        goto done;
    }
    rpacket_skip(pkt, rpacket_remaining(pkt));
    ok = ssl_compute_master_secret(s, pms, sizeof pms, 0);
done:
    VARNEL_wipe(pms, sizeof pms);
    VARNEL_wipe(ukm, sizeof ukm);
    EVP_PKEY_CTX_release(pctx);
    return ok;
}

}  // extern "C"
