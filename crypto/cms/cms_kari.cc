// Key-agreement recipients: the content key is wrapped under a key that
// originator and recipient each derive from a Diffie-Hellman or
// elliptic-curve agreement. Set-up makes one encrypted key for the
// recipient's certificate and the derivation context (an ephemeral key of
// the recipient's parameters, or the originator's own key); encryption
// chooses the wrap cipher, lets the key type write the originator key and
// the algorithm, and wraps; unwrapping lets the key type read them back.
// The key types' own steps are in cms_env_hooks.cc.
#include <climits>
#include <cstring>

#include "cms_local.h"
#include "internal/call.h"
#include "internal/evp_impl.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "varnel/evp.h"
#include "varnel/pkey_ops.h"
#include "varnel/x509.h"
#include "varnel/x509v3.h"

namespace {

using namespace tamzel::cms;

// A cipher of any other mode is refused as key-wrap cipher, both when the caller preset it and
// when the content cipher named it.
constexpr unsigned long kWrapMode = 0x10002;
// This flag on a content cipher means it can be asked for its wrap cipher, through the control
// number below.
constexpr unsigned long kCipherNamesWrap = 0x4000000;
constexpr int kCtrlGetWrapCipher = 41;
constexpr int kNidDesEde3Cbc = 44;
// The longest key-encryption key a derivation fills.
constexpr size_t kKekBuffer = 64;

// The gate to the kari member of the union: for another recipient type d holds a different body,
// so the type is tested first. NULL comes back with the error already raised.
CMS_KeyAgreeRecipientInfo* kari_of(CMS_RecipientInfo* ri) {
    if (ri->type != CMS_RECIPINFO_AGREE) {
        CMS_FAIL(CMS_R_NOT_KEY_AGREEMENT);
        return nullptr;
    }
    return ri->d.kari;
}

// Clearing the pointer makes a repeated call harmless and lets the encryption loop see that no
// derivation is left.
void drop_derivation(CMS_KeyAgreeRecipientInfo* kari) {
    EVP_PKEY_CTX_release(kari->pctx);
    kari->pctx = nullptr;
}

// A derivation context on the key, started; NULL on failure.
EVP_PKEY_CTX* derivation_for(EVP_PKEY* pk, const CMS_LIB_BINDING* ctx) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(varl_cms_ctx_libctx(ctx), pk, varl_cms_ctx_propq(ctx));
    // One release covers both failures; pctx is NULL when the context could not be created.
    if (pctx == nullptr || EVP_PKEY_derive_start(pctx) <= 0) {
        EVP_PKEY_CTX_release(pctx);
        return nullptr;
    }
    return pctx;
}

// Ephemeral-static: a fresh key with the recipient key's parameters, and
// the derivation context on it.
EVP_PKEY_CTX* ephemeral_derivation(EVP_PKEY* recip_key, const CMS_LIB_BINDING* ctx) {
    EVP_PKEY_CTX* gen = EVP_PKEY_CTX_create_for_key(varl_cms_ctx_libctx(ctx), recip_key, varl_cms_ctx_propq(ctx));
    EVP_PKEY* ekey = nullptr;
    EVP_PKEY_CTX* pctx = nullptr;
    // Each step runs only if the one before it succeeded, so ekey and pctx are still NULL after an
    // early failure and the releases below serve every path.
    if (gen != nullptr && EVP_PKEY_keygen_start(gen) > 0 && EVP_PKEY_generate(gen, &ekey) > 0)
        pctx = derivation_for(ekey, ctx);
    EVP_PKEY_release(ekey);  // the context holds its own reference
    EVP_PKEY_CTX_release(gen);
    return pctx;
}

// The type is written only after its body has been filled. A failure therefore leaves the previous
// type, and no type ever names a body that was not made.
int set_originator_id(CMS_OriginatorIdentifierOrKey* oik, X509* originator, unsigned int flags) {
    if (flags & CMS_OPT_USE_ORIGINATOR_KEYID) {
        if (!varl_cms_set1_keyid(&oik->d.subjectKeyIdentifier, originator))
            return 0;
        oik->type = CMS_OIK_KEYIDENTIFIER;
        return 1;
    }
    if (!varl_cms_set1_ias(&oik->d.issuerAndSerialNumber, originator))
        return 0;
    oik->type = CMS_OIK_ISSUER_SERIAL;
    return 1;
}

int set_recipient_id(CMS_KeyAgreeRecipientIdentifier* rid, X509* recip, unsigned int flags) {
    if (flags & CMS_OPT_USE_KEYID) {
        auto* rkid = reinterpret_cast<CMS_RecipientKeyIdentifier*>(ASN1_item_create(CMS_RecipientKeyIdentifier_item()));
        if (rkid == nullptr) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // The new identifier is attached before it is filled, so when setting the key identifier
        // fails it already belongs to rid and is not lost.
        rid->type = CMS_REK_KEYIDENTIFIER;
        rid->d.rKeyId = rkid;
        return varl_cms_set1_keyid(&rkid->subjectKeyIdentifier, recip);
    }
    rid->type = CMS_REK_ISSUER_SERIAL;
    return varl_cms_set1_ias(&rid->d.issuerAndSerialNumber, recip);
}

// The wrap cipher for the content cipher when the caller set none: one the
// cipher names itself, else triple-DES wrap for triple-DES content and the
// AES wrap of the content key's size.
int choose_wrap_cipher(CMS_KeyAgreeRecipientInfo* kari, const EVP_CIPHER* content, const CMS_LIB_BINDING* ctx) {
    if (content == nullptr)
        return 0;
    const char* name = nullptr;
    if (EVP_CIPHER_flags_of(content) & kCipherNamesWrap) {
        const EVP_CIPHER* named = nullptr;
        // The control is called without a cipher context, since only the cipher is known here. A
        // refusal is an error, but success with named still NULL falls through to the choice by
        // key size.
        auto ctrl = EVP_CIPHER_app_get_ctrl(content);
        if (ctrl == nullptr || tamzel::call(ctrl, static_cast<EVP_CIPHER_CTX*>(nullptr), kCtrlGetWrapCipher, 0,
                                            static_cast<void*>(&named)) <= 0)
            return 0;
        if (named != nullptr) {
            if (EVP_CIPHER_mode_of(named) != kWrapMode)
                return 0;
            name = EVP_CIPHER_name_of(named);
        }
    }
    if (name == nullptr) {
        const int keylen = EVP_CIPHER_key_length_of(content);
        // Triple-DES is tested before the sizes because its 24-byte key would otherwise select the
        // 192-bit AES wrap. For the rest the size decides: 16 bytes give id-aes128-wrap, 24 give
        // id-aes192-wrap and 32 give id-aes256-wrap.
        if (EVP_CIPHER_base_nid_of(content) == kNidDesEde3Cbc)
            name = "id-smime-alg-CMS3DESwrap";
        else if (keylen <= 16)
            name = "id-aes128-wrap";
        else if (keylen <= 24)
            name = "id-aes192-wrap";
        else
            name = "id-aes256-wrap";
    }
    EVP_CIPHER* wrap = EVP_CIPHER_obtain(varl_cms_ctx_libctx(ctx), name, varl_cms_ctx_propq(ctx));
    if (wrap == nullptr)
        return 0;
    // Only the cipher is set here; the key follows in cms_kari_kek_cipher once it is derived. The
    // release below gives up this function's own reference.
    const int ok = EVP_EncryptInitEngine(kari->ctx, wrap, nullptr, nullptr, nullptr);
    EVP_CIPHER_release(wrap);
    return ok > 0 ? 1 : 0;
}

// Derives the key-encryption key and wraps (encrypt 1) or unwraps the
// input with it. The derivation context is used up and the wrap context
// reset whatever the outcome, also when the wrap key is too long to derive.
int cms_kari_kek_cipher(unsigned char** pout, size_t* poutlen, const unsigned char* in, size_t inlen,
               CMS_KeyAgreeRecipientInfo* kari, int encrypt) {
    tamzel::SecretBuffer<kKekBuffer> kek;  // wiped when it goes
    const int klen = EVP_CIPHER_CTX_key_length_of(kari->ctx);
    size_t kek_len = klen > 0 ? static_cast<size_t>(klen) : 0;
    // These are declared ahead of the first goto because C++ does not allow a jump past an
    // initialisation, and the clean-up at done reads out and room on every path.
    unsigned char* out = nullptr;
    int outlen = 0;
    size_t room = 0, written = 0;
    int ok = 0;
    // Without a cipher key length there is nothing to derive, and a longer one would overrun kek.
    // The bound on inlen keeps its cast to int and the additions of 16 below in range.
    if (klen <= 0 || kek_len > kKekBuffer || inlen > INT_MAX - 32) {
        kek_len = 0;
        goto done;
    }
    // kek_len goes in as the size wanted, which is the key length of the wrap cipher.
    if (EVP_PKEY_derive(kari->pctx, kek, &kek_len) <= 0)
        goto done;
    // The cipher was set earlier, so only the key and the direction are supplied.
    if (EVP_CipherInitEngine(kari->ctx, nullptr, nullptr, kek, nullptr, encrypt) <= 0)
        goto done;
    // With no output buffer this call only asks for the output size. Wrapping a 32-byte key with
    // AES asks for 40 bytes; since 32 + 16 is 48, room becomes 48 and written ends as 40.
    if (EVP_CipherProcess(kari->ctx, nullptr, &outlen, in, static_cast<int>(inlen)) <= 0 || outlen <= 0)
        goto done;
    // Room for what the size query asks (the triple-DES wrap writes two
    // blocks more than its input, more than the public update promises a
    // cipher) and for what an update may write (the input and a block).
    room = static_cast<size_t>(outlen) > inlen + 16 ? static_cast<size_t>(outlen) : inlen + 16;
    if ((out = static_cast<unsigned char*>(VARL_malloc(room))) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    if (varl_evp_cipher_update_room(kari->ctx, out, &written, room, in, inlen) != 1 || written > room)
        goto done;
    *pout = out;
    *poutlen = written;
    // The buffer now belongs to the caller; clearing out keeps the clean-up below from releasing
    // it.
    out = nullptr;
    ok = 1;
done:
    // On a failed unwrap the buffer may already hold bytes of the content key, so it is wiped over
    // its full room and not merely released.
    VARL_clear_free(out, out != nullptr ? room : 0);
    EVP_CIPHER_CTX_wipe(kari->ctx);
    drop_derivation(kari);
    return ok;
}

}  // namespace

extern "C" {

// Builds the recipient body with a single encrypted key entry. The body is attached to ri at once,
// so after a failure what was built so far stays there and goes with ri. The originator's
// certificate and key come together or not at all: neither selects an ephemeral key, and just one
// of them is refused.
int varl_cms_RecipientInfo_kari_setup(CMS_RecipientInfo* ri, X509* recip, EVP_PKEY* recip_key, X509* originator,
                                      EVP_PKEY* originator_key, unsigned int flags, const CMS_LIB_BINDING* ctx) {
    auto* kari = reinterpret_cast<CMS_KeyAgreeRecipientInfo*>(ASN1_item_create(CMS_KeyAgreeRecipientInfo_item()));
    if (kari == nullptr)
        return 0;
    ri->d.kari = kari;
    ri->type = CMS_RECIPINFO_AGREE;
    // Only the pointer is kept, and CMS_RecipientInfo_kari_attach_keys uses it later, so the
    // binding must live as long as the recipient.
    kari->cms_ctx = ctx;
    kari->version = 3;
    auto* rek = reinterpret_cast<CMS_RecipientEncryptedKey*>(ASN1_item_create(CMS_RecipientEncryptedKey_item()));
    if (rek == nullptr)
        return 0;
    if (VARNEL_sk_append(kari->recipientEncryptedKeys, rek) <= 0) {
        // The list did not take the entry, so it is released by hand; after a successful append it
        // belongs to the list.
        ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(rek), CMS_RecipientEncryptedKey_item());
        return 0;
    }
    if (!set_recipient_id(rek->rid, recip, flags))
        return 0;
    if (originator == nullptr && originator_key == nullptr) {
        // The originator's type is left unset on this path, which is how encryption later knows
        // that it has to add a public key.
        if ((kari->pctx = ephemeral_derivation(recip_key, ctx)) == nullptr)
            return 0;
    } else if (originator != nullptr && originator_key != nullptr) {
        if (!set_originator_id(kari->originator, originator, flags) ||
            (kari->pctx = derivation_for(originator_key, ctx)) == nullptr)
            return 0;
    } else {
        return 0;
    }
    // The entry keeps its own reference, because the key is needed again as the peer when
    // encrypting.
    EVP_PKEY_add_ref(recip_key);
    rek->pkey = recip_key;
    return 1;
}

// The order matters: the wrap cipher is settled first, then the key type writes its parameters,
// and the wrapping comes last because it uses up the derivation context. ec->key must therefore
// already hold the content key.
int varl_cms_RecipientInfo_kari_encrypt(CMS_ContentInfo* cms, CMS_RecipientInfo* ri) {
    CMS_KeyAgreeRecipientInfo* kari = kari_of(ri);
    if (kari == nullptr)
        return 0;
    CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms);
    if (ec == nullptr)
        return 0;
    // A cipher the caller placed in the context, reached through
    // CMS_RecipientInfo_kari_cipher_ctx_of, is kept if it is a wrap cipher.
    if (const EVP_CIPHER* preset = EVP_CIPHER_CTX_cipher_of(kari->ctx)) {
        if (EVP_CIPHER_mode_of(preset) != kWrapMode)
            return 0;
    } else if (!choose_wrap_cipher(kari, ec->cipher, varl_cms_ctx_of(cms))) {
        return 0;
    }
    CMS_OriginatorIdentifierOrKey* oik = kari->originator;
    // An unset type means the ephemeral case: the message must then carry the originator's public
    // key, so an empty one is made for the key type to fill.
    if (oik->type == -1) {
        oik->d.originatorKey =
            reinterpret_cast<CMS_OriginatorPublicKey*>(ASN1_item_create(CMS_OriginatorPublicKey_item()));
        if (oik->d.originatorKey == nullptr)
            return 0;
        oik->type = CMS_OIK_PUBKEY;
    }
    // The second argument gives the direction: 0 here for encryption, 1 in
    // CMS_RecipientInfo_kari_unwrap.
    if (varl_cms_env_asn1_ctrl(ri, 0) <= 0)
        return 0;
    for (int i = 0; i < count(kari->recipientEncryptedKeys); i++) {
        auto* rek = at<CMS_RecipientEncryptedKey>(kari->recipientEncryptedKeys, i);
        unsigned char* ek = nullptr;
        size_t eklen = 0;
        // Each wrap drops kari->pctx, so a second entry would fail the NULL test here; set-up
        // creates just one. The final 1 asks for the recipient's public key to be validated when
        // it is set as peer.
        if (kari->pctx == nullptr || EVP_PKEY_derive_set_peer_ex(kari->pctx, rek->pkey, 1) <= 0 ||
            !cms_kari_kek_cipher(&ek, &eklen, ec->key, ec->keylen, kari, 1))
            return 0;
        // The encrypted key takes over the buffer, so ek is not released here.
        ASN1_STRING_adopt(rek->encryptedKey, ek, static_cast<int>(eklen));
    }
    return 1;
}

// Hands out pointers into the recipient, which keeps ownership. Either output may be NULL if it is
// not wanted.
int CMS_RecipientInfo_kari_get0_alg(CMS_RecipientInfo* ri, X509_ALGOR** palg, ASN1_OCTET_STRING** pukm) {
    CMS_KeyAgreeRecipientInfo* kari = kari_of(ri);
    if (kari == nullptr)
        return 0;
    if (palg != nullptr)
        *palg = kari->keyEncryptionAlgorithm;
    if (pukm != nullptr)
        *pukm = kari->ukm;
    return 1;
}

VARNEL_PTR_STACK* CMS_RecipientInfo_kari_get0_reks(CMS_RecipientInfo* ri) {
    CMS_KeyAgreeRecipientInfo* kari = kari_of(ri);
    return kari != nullptr ? kari->recipientEncryptedKeys : nullptr;
}

// All requested outputs are cleared first, so those that do not belong to the originator's form
// read as NULL, also when an unset type gives 0. What is returned remains part of ri.
int CMS_RecipientInfo_kari_get0_orig_id(CMS_RecipientInfo* ri, X509_ALGOR** pubalg, ASN1_BIT_STRING** pubkey,
                                        ASN1_OCTET_STRING** keyid, X509_NAME** issuer, ASN1_INTEGER** sno) {
    CMS_KeyAgreeRecipientInfo* kari = kari_of(ri);
    if (kari == nullptr)
        return 0;
    if (pubalg != nullptr)
        *pubalg = nullptr;
    if (pubkey != nullptr)
        *pubkey = nullptr;
    if (keyid != nullptr)
        *keyid = nullptr;
    if (issuer != nullptr)
        *issuer = nullptr;
    if (sno != nullptr)
        *sno = nullptr;
    const CMS_OriginatorIdentifierOrKey* oik = kari->originator;
    switch (oik->type) {
    case CMS_OIK_ISSUER_SERIAL:
        if (issuer != nullptr)
            *issuer = oik->d.issuerAndSerialNumber->issuer;
        if (sno != nullptr)
            *sno = oik->d.issuerAndSerialNumber->serialNumber;
        return 1;
    case CMS_OIK_KEYIDENTIFIER:
        if (keyid != nullptr)
            *keyid = oik->d.subjectKeyIdentifier;
        return 1;
    case CMS_OIK_PUBKEY:
        if (pubalg != nullptr)
            *pubalg = oik->d.originatorKey->algorithm;
        if (pubkey != nullptr)
            *pubkey = oik->d.originatorKey->publicKey;
        return 1;
    default:
        return 0;
    }
}

// Returns -2 for a recipient that is not key agreement. A public key or an unset originator has no
// certificate identifier to compare and gives -1 without looking at cert.
int CMS_RecipientInfo_kari_orig_id_cmp(CMS_RecipientInfo* ri, X509* cert) {
    CMS_KeyAgreeRecipientInfo* kari = kari_of(ri);
    if (kari == nullptr)
        return -2;
    const CMS_OriginatorIdentifierOrKey* oik = kari->originator;
    if (oik->type == CMS_OIK_ISSUER_SERIAL)
        return varl_cms_ias_cert_compare(oik->d.issuerAndSerialNumber, cert);
    if (oik->type == CMS_OIK_KEYIDENTIFIER)
        return varl_cms_keyid_cert_compare(oik->d.subjectKeyIdentifier, cert);
    return -1;
}

// Fills the outputs of the identifier form in use and sets the others to NULL. For an unknown form
// it returns 0 and leaves the outputs untouched, unlike CMS_RecipientInfo_kari_get0_orig_id, which
// clears them first. The pointers remain part of rek.
int CMS_RecipientEncryptedKey_ident_of(CMS_RecipientEncryptedKey* rek, ASN1_OCTET_STRING** keyid,
                                       ASN1_GENERALIZEDTIME** tm, CMS_OtherKeyAttribute** other,
                                       X509_NAME** issuer, ASN1_INTEGER** sno) {
    const CMS_KeyAgreeRecipientIdentifier* rid = rek->rid;
    if (rid->type == CMS_REK_ISSUER_SERIAL) {
        if (issuer != nullptr)
            *issuer = rid->d.issuerAndSerialNumber->issuer;
        if (sno != nullptr)
            *sno = rid->d.issuerAndSerialNumber->serialNumber;
        if (keyid != nullptr)
            *keyid = nullptr;
        if (tm != nullptr)
            *tm = nullptr;
        if (other != nullptr)
            *other = nullptr;
        return 1;
    }
    if (rid->type == CMS_REK_KEYIDENTIFIER) {
        if (keyid != nullptr)
            *keyid = rid->d.rKeyId->subjectKeyIdentifier;
        if (tm != nullptr)
            *tm = rid->d.rKeyId->date;
        if (other != nullptr)
            *other = rid->d.rKeyId->other;
        if (issuer != nullptr)
            *issuer = nullptr;
        if (sno != nullptr)
            *sno = nullptr;
        return 1;
    }
    return 0;
}

int CMS_RecipientEncryptedKey_cert_compare(CMS_RecipientEncryptedKey* rek, X509* cert) {
    const CMS_KeyAgreeRecipientIdentifier* rid = rek->rid;
    if (rid->type == CMS_REK_ISSUER_SERIAL)
        return varl_cms_ias_cert_compare(rid->d.issuerAndSerialNumber, cert);
    if (rid->type == CMS_REK_KEYIDENTIFIER)
        return varl_cms_keyid_cert_compare(rid->d.rKeyId->subjectKeyIdentifier, cert);
    return -1;
}

// Prepares the derivation for an unwrap. Any earlier context is dropped first, so a failure leaves
// none behind, and a NULL pk simply clears it and succeeds. The peer certificate is optional; its
// public key is set as the other side of the agreement.
int CMS_RecipientInfo_kari_attach_keys(CMS_RecipientInfo* ri, EVP_PKEY* pk, X509* peer) {
    // Another kind's body is not a key-agreement one: refused, not read as one.
    CMS_KeyAgreeRecipientInfo* kari = kari_of(ri);
    if (kari == nullptr)
        return 0;
    drop_derivation(kari);
    if (pk == nullptr)
        return 1;
    EVP_PKEY_CTX* pctx = derivation_for(pk, kari->cms_ctx);
    if (pctx == nullptr)
        return 0;
    if (peer != nullptr) {
        // The key still belongs to the certificate, so it is not released here.
        EVP_PKEY* pub = X509_get0_key(peer);
        if (pub == nullptr || EVP_PKEY_derive_set_peer_ex(pctx, pub, 1) <= 0) {
            EVP_PKEY_CTX_release(pctx);
            return 0;
        }
    }
    // Stored only once the peer has been accepted, so a half-prepared context never reaches the
    // recipient.
    kari->pctx = pctx;
    return 1;
}

int CMS_RecipientInfo_kari_attach_key(CMS_RecipientInfo* ri, EVP_PKEY* pk) {
    return CMS_RecipientInfo_kari_attach_keys(ri, pk, nullptr);
}

// Returns NULL for another recipient type without raising an error. The context remains part of
// ri, and each wrap or unwrap resets it.
EVP_CIPHER_CTX* CMS_RecipientInfo_kari_cipher_ctx_of(CMS_RecipientInfo* ri) {
    return ri->type == CMS_RECIPINFO_AGREE ? ri->d.kari->ctx : nullptr;
}

// A key has to be attached before each call, since the unwrap uses up the derivation context. The
// key type first reads the algorithm and originator key back from the message, then the encrypted
// key is unwrapped and becomes the content key of cms.
int CMS_RecipientInfo_kari_unwrap(CMS_ContentInfo* cms, CMS_RecipientInfo* ri, CMS_RecipientEncryptedKey* rek) {
    CMS_KeyAgreeRecipientInfo* kari = kari_of(ri);
    if (kari == nullptr)
        return 0;
    if (varl_cms_env_asn1_ctrl(ri, 1) <= 0)
        return 0;
    unsigned char* key = nullptr;
    size_t keylen = 0;
    if (!cms_kari_kek_cipher(&key, &keylen, rek->encryptedKey->data, static_cast<size_t>(rek->encryptedKey->length), kari, 0))
        return 0;
    CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms);
    if (ec == nullptr) {
        // No one has taken the unwrapped key yet, so it is wiped and released here.
        VARL_clear_free(key, keylen);
        return 0;
    }
    // The earlier content key is dropped only after a successful unwrap, so a failed attempt
    // leaves it in place. ec then owns the new buffer.
    drop_key(ec->key, ec->keylen);
    ec->key = key;
    ec->keylen = keylen;
    return 1;
}

}  // extern "C"
