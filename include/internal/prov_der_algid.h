// AlgorithmIdentifier writers of the signature and key families, and the
// key and digest checks the public-key implementations run before they
// accept a key or a digest. The writers work back to front on a packet in
// DER mode; tag -1 means none, 0 to 30 wraps the output in an explicit [tag].
#ifndef TAMZEL_INTERNAL_PROV_DER_ALGID_H
#define TAMZEL_INTERNAL_PROV_DER_ALGID_H

#include "internal/packet.h"
#include "internal/rsa.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

extern "C" {

// 1 written, 0 write failure; -1 for a digest without an RSA signature OID.
int varl_DER_w_rsa_sig_algid(WPACKET* pkt, int tag, int md_nid);
int varl_DER_w_dsa_sig_algid(WPACKET* pkt, int tag, const void* key, int md_nid);
int varl_DER_w_ecdsa_sig_algid(WPACKET* pkt, int tag, const void* key, int md_nid);
int varl_DER_w_sm2_sig_algid(WPACKET* pkt, int tag, const void* key, int md_nid);
int varl_DER_w_x25519_algid(WPACKET* pkt, int tag);
int varl_DER_w_x448_algid(WPACKET* pkt, int tag);
int varl_DER_w_ed25519_algid(WPACKET* pkt, int tag);
int varl_DER_w_ed448_algid(WPACKET* pkt, int tag);
// RSASSA-PSS-params (RFC 4055 section 3.1); fields at their defaults are left out.
int varl_DER_w_RSASSA_PSS_params(WPACKET* pkt, int tag, const RSA_PSS_SETTINGS* pss);
// rsaEncryption (type 0) or RSASSA-PSS (type 0x1000) with its restrictions.
int varl_DER_w_rsa_type_algid(WPACKET* pkt, int tag, int rsa_type, const RSA_PSS_SETTINGS* pss);
int varl_DER_w_rsa_key_algid(WPACKET* pkt, int tag, RSA* rsa);

// 1 when the key may serve the operation (EVP_PKEY_OP_* bits), else 0.
int varl_rsa_check_key(VARL_LIBRARY_CONTEXT* libctx, const RSA* rsa, int operation);
int varl_ec_key_security_ok(VARL_LIBRARY_CONTEXT* libctx, const void* key, int signing);
int varl_dsa_key_security_ok(VARL_LIBRARY_CONTEXT* libctx, const void* key, int signing);
int varl_dh_key_security_ok(VARL_LIBRARY_CONTEXT* libctx, const void* key);
int varl_digest_security_ok(VARL_LIBRARY_CONTEXT* libctx, const EVP_MD* md);
// The NID of an approved digest (SHA-1, SHA-2, SHA-3), else 0.
int varl_digest_approved_nid_for(VARL_LIBRARY_CONTEXT* libctx, const EVP_MD* md, int sha1_allowed);
// As above, then the older digests RSA signatures also take; else 0.
int varl_rsa_sig_digest_nid(VARL_LIBRARY_CONTEXT* libctx, const EVP_MD* md);

}  // extern "C"

#endif
