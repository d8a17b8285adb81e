// Enveloped and authenticated-enveloped data: the body for a content
// cipher, recipients by key transport and by a pre-shared key-encryption
// key, the content key wrapped for every recipient when the content is
// encrypted and recovered from one recipient when it is decrypted, the
// body's version, and the unprotected attributes and tag when finishing.
// Key-agreement and password recipients have files of their own; this one
// dispatches to them.
#include <climits>
#include <cstring>

#include "cms_local.h"
#include "internal/call.h"
#include "internal/mem.h"
#include "internal/pkey_asn1.h"
#include "varnel/bio.h"
#include "varnel/evp_filters.h"
#include "varnel/pkey_ops.h"
#include "varnel/x509.h"

namespace {

using namespace tamzel::cms;

// Builds enveloped bodies, adds recipients to them, and moves the content key between the
// encrypted-content record and each recipient. When encrypting, the cipher filter is built first
// because that creates the content key; every recipient then wraps the key, and it is dropped from
// the record. When decrypting, a recipient must first put the recovered key into the record, and
// the filter built afterwards consumes it. The finishing steps run after the content has passed,
// when the cipher can supply its tag or unprotected attributes. Recipient functions branch on
// ri->type, which says which member of the union is valid.
constexpr int kNidAes128Wrap = 788;
constexpr int kNidAes192Wrap = 789;
constexpr int kNidAes256Wrap = 790;
constexpr int kCipherCtxWrapAllow = 1;
constexpr unsigned long kCipherCustomAsn1Attrs = 0x2000000;
constexpr int kCtrlProcessUnprotected = 40;
constexpr int kCtrlAeadGetTag = 16;
constexpr int kCtrlCmsEnvelope = 7;
constexpr int kCtrlCmsRiKind = 8;
constexpr int kCtrlCmsAcceptsRiKind = 11;

// Inverse of length_for_wrap_nid: 16, 24 and 32 bytes map to the three wrap algorithms, and any
// other length to NID_undef.
int wrap_nid_for_length(size_t keylen) {
    switch (keylen) {
    case 16:
        return kNidAes128Wrap;
    case 24:
        return kNidAes192Wrap;
    case 32:
        return kNidAes256Wrap;
    default:
        return NID_undef;
    }
}

// Returns 0 for an algorithm that is not one of the three, which callers use both as a test for
// support and as a length no usable key has.
size_t length_for_wrap_nid(int nid) {
    switch (nid) {
    case kNidAes128Wrap:
        return 16;
    case kNidAes192Wrap:
        return 24;
    case kNidAes256Wrap:
        return 32;
    default:
        return 0;
    }
}

// The wrap cipher for a key-encryption key of this length, fetched.
EVP_CIPHER* fetch_wrap_cipher(size_t keylen, const CMS_LIB_BINDING* ctx) {
    // Any other key length gives a null name and so a null cipher, which callers report as an
    // invalid key length. The caller releases the cipher it gets.
    const char* name = keylen == 16 ? "AES-128-WRAP" : keylen == 24 ? "AES-192-WRAP" : keylen == 32 ? "AES-256-WRAP"
                                                                                                  : nullptr;
    return name != nullptr ? EVP_CIPHER_obtain(varl_cms_ctx_libctx(ctx), name, varl_cms_ctx_propq(ctx)) : nullptr;
}

// Null has two meanings here: another content type, which raises an error, and an enveloped type
// whose body or list is absent, which raises none.
VARNEL_PTR_STACK* recipients_of(CMS_ContentInfo* cms) {
    switch (type_nid(cms)) {
    case kNidEnvelopedData:
        return cms->d.envelopedData != nullptr ? cms->d.envelopedData->recipientInfos : nullptr;
    case kNidAuthEnvelopedData:
        return cms->d.authEnvelopedData != nullptr ? cms->d.authEnvelopedData->recipientInfos : nullptr;
    default:
        CMS_FAIL(CMS_R_CONTENT_TYPE_NOT_ENVELOPED_DATA);
        return nullptr;
    }
}

// The key a recipient's key-type control works on.
EVP_PKEY* control_key(CMS_RecipientInfo* ri) {
    if (ri->type == CMS_RECIPINFO_TRANS)
        return ri->d.ktri->pkey;
    // A key-agreement recipient keeps its key inside its context, so without a context there is
    // nothing to control. The other recipient types have no such key and give null.
    if (ri->type == CMS_RECIPINFO_AGREE) {
        EVP_PKEY_CTX* pctx = ri->d.kari->pctx;
        return pctx != nullptr ? EVP_PKEY_CTX_key_of(pctx) : nullptr;
    }
    return nullptr;
}

// The ASN.1 control of a key type the library has no hook for; -3 when it
// has none.
int other_key_ctrl(EVP_PKEY* pk, int op, long arg, void* p) {
    const EVP_PKEY_ASN1_OPS* ameth = EVP_PKEY_query_asn1(pk);
    if (ameth == nullptr || ameth->pkey_ctrl == nullptr)
        return -3;
    return tamzel::call(ameth->pkey_ctrl, pk, op, arg, p);
}

// Key transport: the recipient's certificate and public key held, the
// identifier written, and the key-encryption algorithm (or, asked for, the
// context the caller sets parameters on).
int ktri_setup(CMS_RecipientInfo* ri, X509* recip, EVP_PKEY* pk, unsigned int flags, const CMS_LIB_BINDING* ctx) {
    ri->d.ktri = reinterpret_cast<CMS_KeyTransRecipientInfo*>(ASN1_item_create(CMS_KeyTransRecipientInfo_item()));
    if (ri->d.ktri == nullptr)
        return 0;
    // The type is set only once the structure exists, so releasing a recipient whose setup failed
    // never follows a union member that was not created.
    ri->type = CMS_RECIPINFO_TRANS;
    CMS_KeyTransRecipientInfo* ktri = ri->d.ktri;
    ktri->cms_ctx = ctx;
    int idtype = CMS_SIGNERINFO_ISSUER_SERIAL;
    // The flag selects how the recipient's certificate is named: by key identifier with version 2,
    // or by issuer and serial number with version 0. The version later feeds into that of the
    // whole body.
    if (flags & CMS_OPT_USE_KEYID) {
        ktri->version = 2;
        idtype = CMS_SIGNERINFO_KEYIDENTIFIER;
    } else {
        ktri->version = 0;
    }
    if (!varl_cms_set1_SignerIdentifier(ktri->rid, recip, idtype, ctx))
        return 0;
    // The recipient holds references of its own, and the caller keeps the ones it passed. They are
    // taken right before being stored, so no failure path can lose one.
    X509_add_ref(recip);
    EVP_PKEY_add_ref(pk);
    ktri->recip = recip;
    ktri->pkey = pk;
    // The started context is left for the caller to set parameters on, and the algorithm is
    // written only at encryption, when those parameters are known. Without the flag it is written
    // at once.
    if (flags & CMS_OPT_KEY_PARAM) {
        ktri->pctx = EVP_PKEY_CTX_create_for_key(varl_cms_ctx_libctx(ctx), pk, varl_cms_ctx_propq(ctx));
        return ktri->pctx != nullptr && EVP_PKEY_encrypt_start(ktri->pctx) > 0 ? 1 : 0;
    }
    return varl_cms_env_asn1_ctrl(ri, 0);
}

// Encrypts the content key to the recipient's public key. The context is released and cleared on
// every path, so parameters set by the caller serve for one attempt only.
int cms_RecipientInfo_ktri_encrypt(CMS_ContentInfo* cms, CMS_RecipientInfo* ri) {
    CMS_KeyTransRecipientInfo* ktri = ri->d.ktri;
    CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms);
    if (ec == nullptr)
        return 0;
    const CMS_LIB_BINDING* ctx = varl_cms_ctx_of(cms);
    EVP_PKEY_CTX* pctx = ktri->pctx;
    unsigned char* ek = nullptr;
    size_t eklen = 0;
    int ok = 0;
    // A context is already present when the recipient was added with CMS_OPT_KEY_PARAM; the
    // algorithm identifier is now written to match what the caller set on it.
    if (pctx != nullptr) {
        if (!varl_cms_env_asn1_ctrl(ri, 0))
            goto done;
    } else {
        pctx = EVP_PKEY_CTX_create_for_key(varl_cms_ctx_libctx(ctx), ktri->pkey, varl_cms_ctx_propq(ctx));
        if (pctx == nullptr || EVP_PKEY_encrypt_start(pctx) <= 0)
            goto done;
    }
    // The first call asks only for the output size, the second writes the output. The size must
    // fit an int because ASN.1 strings store their length as one.
    if (EVP_PKEY_encrypt(pctx, nullptr, &eklen, ec->key, ec->keylen) <= 0 || eklen > INT_MAX)
        goto done;
    if ((ek = static_cast<unsigned char*>(VARL_malloc(eklen))) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    if (EVP_PKEY_encrypt(pctx, ek, &eklen, ec->key, ec->keylen) <= 0)
        goto done;
    // The string takes over the buffer, so ek is cleared to keep the cleanup below from freeing it
    // too.
    ASN1_STRING_adopt(ktri->encryptedKey, ek, static_cast<int>(eklen));
    ek = nullptr;
    ok = 1;
done:
    EVP_PKEY_CTX_release(pctx);
    ktri->pctx = nullptr;
    VARL_free(ek);
    return ok;
}

// The content cipher's key length when decryption runs without a recipient
// certificate and without debugging (a key of another length then counts
// as a failure), else 0; -1 when the cipher is unknown.
long expected_key_length(CMS_EncryptedContentInfo* ec, const CMS_LIB_BINDING* ctx) {
    // With a certificate given, or when debugging, no length is demanded here and a misfit is left
    // to the filter setup.
    if (!ec->havenocert || ec->debug)
        return 0;
    char name[kNameBuffer];
    if (OBJ_object_to_text(name, sizeof name, ec->contentEncryptionAlgorithm->algorithm, 0) <= 0)
        name[0] = '\0';
    // Lookup by the object's text comes first and the built-in table second. Errors from the first
    // are discarded if the second succeeds.
    ERR_place_mark();
    EVP_CIPHER* fetched = EVP_CIPHER_obtain(varl_cms_ctx_libctx(ctx), name, varl_cms_ctx_propq(ctx));
    const EVP_CIPHER* cipher = fetched;
    if (cipher == nullptr)
        cipher = EVP_find_cipher_by_name(OBJ_nid2sn(OBJ_object_to_nid(ec->contentEncryptionAlgorithm->algorithm)));
    if (cipher == nullptr) {
        ERR_drop_last_mark();
        CMS_FAIL(CMS_R_UNKNOWN_CIPHER);
        return -1;
    }
    ERR_unwind_to_mark();
    // The length is read before the release because cipher may be the fetched object itself.
    // AES-128 gives 16, for instance.
    const long len = EVP_CIPHER_key_length_of(cipher);
    EVP_CIPHER_release(fetched);
    return len;
}

// Recovers the content key with the recipient's private key and puts it into the encrypted-content
// record, where the filter setup looks for it. The private key must have been set on the recipient
// beforehand. A failure leaves the record's existing key untouched.
int cms_RecipientInfo_ktri_decrypt(CMS_ContentInfo* cms, CMS_RecipientInfo* ri) {
    CMS_KeyTransRecipientInfo* ktri = ri->d.ktri;
    CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms);
    if (ec == nullptr)
        return 0;
    if (ktri->pkey == nullptr) {
        CMS_FAIL(CMS_R_NO_PRIVATE_KEY);
        return 0;
    }
    const CMS_LIB_BINDING* ctx = varl_cms_ctx_of(cms);
    const long fixed = expected_key_length(ec, ctx);
    if (fixed < 0)
        return 0;
    unsigned char* ek = nullptr;
    size_t eklen = 0;
    int ok = 0;
    const unsigned char* in = ktri->encryptedKey->data;
    const size_t inlen = static_cast<size_t>(ktri->encryptedKey->length);
    ktri->pctx = EVP_PKEY_CTX_create_for_key(varl_cms_ctx_libctx(ctx), ktri->pkey, varl_cms_ctx_propq(ctx));
    // The algorithm parameters stored in the recipient are applied to the context after decryption
    // is started and before the size is asked for, because they can affect both calls.
    if (ktri->pctx == nullptr || EVP_PKEY_decrypt_start(ktri->pctx) <= 0 || varl_cms_env_asn1_ctrl(ri, 1) <= 0 ||
        EVP_PKEY_decrypt(ktri->pctx, nullptr, &eklen, in, inlen) <= 0)
        goto done;
    if ((ek = static_cast<unsigned char*>(VARL_malloc(eklen))) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    // The size query gave only an upper bound, so eklen now holds the true length. An expected
    // length of 16 rejects a 24-byte result; an expected length of 0 accepts any result that is
    // not empty.
    if (EVP_PKEY_decrypt(ktri->pctx, ek, &eklen, in, inlen) <= 0 || eklen == 0 ||
        (fixed > 0 && eklen != static_cast<size_t>(fixed))) {
        CMS_FAIL(CMS_R_CMS_LIB);
        goto done;
    }
    // The old key goes only after the new one is known to be good. The record then owns ek, which
    // is cleared so that the cleanup does not wipe the key just handed over.
    drop_key(ec->key, ec->keylen);
    ec->key = ek;
    ec->keylen = eklen;
    ek = nullptr;
    ok = 1;
done:
    EVP_PKEY_CTX_release(ktri->pctx);
    ktri->pctx = nullptr;
    VARL_clear_free(ek, eklen);
    return ok;
}

// Wraps the content key under the pre-shared key. The wrap cipher follows from that key's length
// alone.
int cms_RecipientInfo_kekri_encrypt(CMS_ContentInfo* cms, CMS_RecipientInfo* ri) {
    CMS_KEKRecipientInfo* kekri = ri->d.kekri;
    CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms);
    if (ec == nullptr)
        return 0;
    if (kekri->key == nullptr) {
        CMS_FAIL(CMS_R_NO_KEY);
        return 0;
    }
    EVP_CIPHER* cipher = fetch_wrap_cipher(kekri->keylen, varl_cms_ctx_of(cms));
    if (cipher == nullptr) {
        CMS_FAIL(CMS_R_INVALID_KEY_LENGTH);
        return 0;
    }
    int ok = 0;
    int outlen = 0;
    int finlen = 0;
    EVP_CIPHER_CTX* cctx = nullptr;
    // Key wrapping adds 8 bytes, so a 16-byte content key needs 24. The bound keeps the sum, and
    // the cast of the length further down, within an int.
    auto* wrapped = ec->keylen <= INT_MAX - 8 ? static_cast<unsigned char*>(VARL_malloc(ec->keylen + 8)) : nullptr;
    if (wrapped == nullptr || (cctx = EVP_CIPHER_CTX_alloc()) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    // The cipher layer refuses wrap ciphers on a context without this flag, so it has to be raised
    // before initialisation.
    EVP_CIPHER_CTX_raise_flags(cctx, kCipherCtxWrapAllow);
    // The final call writes behind what the update produced, and the sum must be exactly 8 bytes
    // more than the content key. Anything else counts as a wrapping error.
    if (EVP_EncryptInitEngine(cctx, cipher, nullptr, kekri->key, nullptr) <= 0 ||
        EVP_EncryptUpdate(cctx, wrapped, &outlen, ec->key, static_cast<int>(ec->keylen)) <= 0 ||
        EVP_EncryptFinal_ex(cctx, wrapped + outlen, &finlen) <= 0 ||
        static_cast<size_t>(outlen + finlen) != ec->keylen + 8) {
        CMS_FAIL(CMS_R_WRAP_ERROR);
        goto done;
    }
    ASN1_STRING_adopt(kekri->encryptedKey, wrapped, outlen + finlen);
    wrapped = nullptr;
    ok = 1;
done:
    EVP_CIPHER_release(cipher);
    EVP_CIPHER_CTX_dispose(cctx);
    VARL_free(wrapped);
    return ok;
}

int cms_RecipientInfo_kekri_decrypt(CMS_ContentInfo* cms, CMS_RecipientInfo* ri) {
    CMS_KEKRecipientInfo* kekri = ri->d.kekri;
    CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms);
    if (ec == nullptr)
        return 0;
    if (kekri->key == nullptr) {
        CMS_FAIL(CMS_R_NO_KEY);
        return 0;
    }
    // The algorithm named in the message must fit the key the caller gave: AES-192 wrap demands 24
    // bytes and rejects a 32-byte key. An unknown algorithm counts as length 0 and fails against
    // any usable key.
    if (length_for_wrap_nid(OBJ_object_to_nid(kekri->keyEncryptionAlgorithm->algorithm)) != kekri->keylen) {
        CMS_FAIL(CMS_R_INVALID_KEY_LENGTH);
        return 0;
    }
    const int inlen = kekri->encryptedKey->length;
    // Below 16 bytes there is no room for the 8 bytes of wrapping overhead and at least 8 bytes of
    // key. The test also keeps the subtraction for the buffer size positive.
    if (inlen < 16) {
        CMS_FAIL(CMS_R_INVALID_ENCRYPTED_KEY_LENGTH);
        return 0;
    }
    EVP_CIPHER* cipher = fetch_wrap_cipher(kekri->keylen, varl_cms_ctx_of(cms));
    if (cipher == nullptr) {
        CMS_FAIL(CMS_R_INVALID_KEY_LENGTH);
        return 0;
    }
    int ok = 0;
    int outlen = 0;
    int finlen = 0;
    // Unwrapping removes the 8 bytes again, so 24 bytes of input yield a 16-byte key. The capacity
    // is kept apart from outlen so that the cleanup wipes the whole buffer even after a partial
    // result.
    const size_t cap = static_cast<size_t>(inlen - 8);
    EVP_CIPHER_CTX* cctx = nullptr;
    auto* key = static_cast<unsigned char*>(VARL_malloc(cap));
    if (key == nullptr || (cctx = EVP_CIPHER_CTX_alloc()) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    if (EVP_DecryptInitEngine(cctx, cipher, nullptr, kekri->key, nullptr) <= 0 ||
        EVP_DecryptUpdate(cctx, key, &outlen, kekri->encryptedKey->data, inlen) <= 0 ||
        EVP_DecryptFinal_ex(cctx, key + outlen, &finlen) <= 0) {
        CMS_FAIL(CMS_R_UNWRAP_ERROR);
        goto done;
    }
    // The record's former key is replaced only after the unwrap, including its integrity check,
    // has succeeded.
    drop_key(ec->key, ec->keylen);
    ec->key = key;
    ec->keylen = static_cast<size_t>(outlen + finlen);
    key = nullptr;
    ok = 1;
done:
    EVP_CIPHER_release(cipher);
    EVP_CIPHER_CTX_dispose(cctx);
    VARL_clear_free(key, cap);
    return ok;
}

// Reads the leading int32_t of each element as its type, so it works only for structures whose
// first member is that type.
bool other_choice(const VARNEL_PTR_STACK* sk, int other) {
    for (int i = 0; i < count(sk); i++) {
        if (*static_cast<const int32_t*>(VARNEL_sk_value(sk, i)) == other)
            return true;
    }
    return false;
}

// Finds the lowest version that covers what the body contains, testing the highest demands first.
// A version already at 2 or more is never lowered. A lone version 0 key-transport recipient gives
// 0, a pre-shared key recipient gives 2, and a password recipient gives 3.
void cms_env_compute_version(CMS_EnvelopedData* env) {
    if (env->version > 3)
        return;
    if (CMS_OriginatorInfo* oi = env->originatorInfo) {
        for (int i = 0; i < count(oi->certificates); i++) {
            const auto* ch = at<CMS_CertificateChoices>(oi->certificates, i);
            if (ch->type == CMS_CERTCHOICE_OTHER) {
                env->version = 4;
                return;
            }
            // The scan goes on after this, since a later certificate or revocation entry of the
            // other kind still raises the version to 4.
            if (ch->type == CMS_CERTCHOICE_V2ACERT && env->version <= 2)
                env->version = 3;
        }
        if (other_choice(oi->crls, CMS_REVCHOICE_OTHER)) {
            env->version = 4;
            return;
        }
    }
    if (env->version > 2)
        return;
    for (int i = 0; i < count(env->recipientInfos); i++) {
        const auto* ri = at<CMS_RecipientInfo>(env->recipientInfos, i);
        if (ri->type == CMS_RECIPINFO_PASS || ri->type == CMS_RECIPINFO_OTHER) {
            env->version = 3;
            return;
        }
        // No return here, because a password recipient further down the list can still demand 3.
        if (ri->type != CMS_RECIPINFO_TRANS || ri->d.ktri->version != 0)
            env->version = 2;
    }
    if (env->originatorInfo != nullptr || env->unprotectedAttrs != nullptr)
        env->version = 2;
    // Nothing asked for a higher version, so whatever stood there before, such as 1, becomes 0.
    if (env->version != 2)
        env->version = 0;
}

// Every recipient gets its copy of the content key; the key and the cipher
// are dropped from the body whatever the outcome.
bool encrypt_recipients(CMS_ContentInfo* cms, VARNEL_PTR_STACK* ris, CMS_EncryptedContentInfo* ec) {
    // Stops at the first recipient that fails; those before it keep their wrapped keys. An empty
    // list counts as success.
    bool ok = true;
    for (int i = 0; i < count(ris); i++) {
        if (CMS_RecipientInfo_encrypt(cms, at<CMS_RecipientInfo>(ris, i)) <= 0) {
            CMS_FAIL(CMS_R_ERROR_SETTING_RECIPIENTINFO);
            ok = false;
            break;
        }
    }
    // With the cipher gone, the next attempt to build a filter for this body decrypts instead of
    // encrypting.
    ec->cipher = nullptr;
    drop_key(ec->key, ec->keylen);
    return ok;
}

// An empty body of the content type, its encrypted content typed as data,
// installed in cms; fn names the step on a failure.
template <class Body>
bool install_body(CMS_ContentInfo* cms, const char* fn, int nid, const ASN1_ITEM_DEF* item,
                  CMS_EncryptedContentInfo* Body::*eci) {
    auto* body = reinterpret_cast<Body*>(ASN1_item_create(item));
    if (body == nullptr) {
        VARL_RAISE_AS(fn, ERR_LIB_CMS, ERR_R_MALLOC_FAILURE);
        return false;
    }
    body->version = 0;
    // The pointer to member lets one template serve both body types, which name their encrypted
    // content differently.
    CMS_EncryptedContentInfo* ec = body->*eci;
    ASN1_OBJECT_destroy(ec->contentType);
    ec->contentType = OBJ_nid2obj(kNidData);
    set_body(cms, nid, body);
    return true;
}

bool cms_enveloped_data_init(CMS_ContentInfo* cms) {
    // The name is passed in because __func__ inside the template would report the helper instead
    // of this function.
    return install_body<CMS_EnvelopedData>(cms, __func__, kNidEnvelopedData, CMS_EnvelopedData_item(),
                                           &CMS_EnvelopedData::encryptedContentInfo);
}

bool cms_auth_enveloped_data_init(CMS_ContentInfo* cms) {
    return install_body<CMS_AuthEnvelopedData>(cms, __func__, kNidAuthEnvelopedData, CMS_AuthEnvelopedData_item(),
                                               &CMS_AuthEnvelopedData::authEncryptedContentInfo);
}

// A new object with an empty body (made by init) for the cipher.
CMS_ContentInfo* create_body(const EVP_CIPHER* cipher, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                             bool (*init)(CMS_ContentInfo*)) {
    CMS_ContentInfo* cms = CMS_ContentInfo_new_ex(libctx, propq);
    if (cms == nullptr)
        return nullptr;
    // On failure init has installed nothing that needs separate care, and releasing the object is
    // enough.
    if (!init(cms)) {
        CMS_ContentInfo_release(cms);
        return nullptr;
    }
    // No key is given, so the filter setup will generate a random content key and keep it for the
    // recipients.
    if (!varl_cms_EncryptedContent_init(varl_cms_enc_content_of(cms), cipher, nullptr, 0, varl_cms_ctx_of(cms))) {
        CMS_ContentInfo_release(cms);
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return cms;
}

}  // namespace

extern "C" {

CMS_EnvelopedData* varl_cms_get0_enveloped(CMS_ContentInfo* cms) {
    if (type_nid(cms) != kNidEnvelopedData) {
        CMS_FAIL(CMS_R_CONTENT_TYPE_NOT_ENVELOPED_DATA);
        return nullptr;
    }
    return cms->d.envelopedData;
}

CMS_AuthEnvelopedData* varl_cms_get0_auth_enveloped(CMS_ContentInfo* cms) {
    if (type_nid(cms) != kNidAuthEnvelopedData) {
        CMS_FAIL(CMS_R_CONTENT_TYPE_NOT_ENVELOPED_DATA);
        return nullptr;
    }
    return cms->d.authEnvelopedData;
}

// Gives the recipient functions one way to the key and cipher for both enveloped types. A missing
// body yields null without an error, another content type yields null with one.
CMS_EncryptedContentInfo* varl_cms_enc_content_of(CMS_ContentInfo* cms) {
    switch (type_nid(cms)) {
    case kNidEnvelopedData:
        return cms->d.envelopedData != nullptr ? cms->d.envelopedData->encryptedContentInfo : nullptr;
    case kNidAuthEnvelopedData:
        return cms->d.authEnvelopedData != nullptr ? cms->d.authEnvelopedData->authEncryptedContentInfo : nullptr;
    default:
        CMS_FAIL(CMS_R_CONTENT_TYPE_NOT_ENVELOPED_DATA);
        return nullptr;
    }
}

int varl_cms_pkey_ri_kind(EVP_PKEY* pk) {
    if (EVP_PKEY_has_type_name(pk, "DH") || EVP_PKEY_has_type_name(pk, "DHX"))
        return CMS_RECIPINFO_AGREE;
    // DSA keys can only sign. The -1 matches no recipient kind, so adding such a recipient ends in
    // the unsupported key type error.
    if (EVP_PKEY_has_type_name(pk, "DSA"))
        return -1;
    if (EVP_PKEY_has_type_name(pk, "EC"))
        return CMS_RECIPINFO_AGREE;
    if (EVP_PKEY_has_type_name(pk, "RSA"))
        return CMS_RECIPINFO_TRANS;
    // For other key types the hook may overwrite this default. Without a hook, or when it
    // declines, key transport is assumed.
    int kind = CMS_RECIPINFO_TRANS;
    if (other_key_ctrl(pk, kCtrlCmsRiKind, 0, &kind) > 0)
        return kind;
    return CMS_RECIPINFO_TRANS;
}

// The key type's own hook answers first, since a type may accept more than its preferred kind.
// Otherwise only the preferred kind is accepted.
int varl_cms_pkey_accepts_ri_kind(EVP_PKEY* pk, int kind) {
    int answer = 0;
    if (other_key_ctrl(pk, kCtrlCmsAcceptsRiKind, kind, &answer) > 0)
        return answer;
    return varl_cms_pkey_ri_kind(pk) == kind ? 1 : 0;
}

// Lets the key type write its algorithm identifier into the recipient (cmd 0, encrypting) or read
// it back into the context (cmd 1, decrypting). Recipients without a public or private key, such
// as pre-shared key ones, give 0.
int varl_cms_env_asn1_ctrl(CMS_RecipientInfo* ri, int cmd) {
    EVP_PKEY* pk = control_key(ri);
    if (pk == nullptr)
        return 0;
    if (EVP_PKEY_has_type_name(pk, "DHX") || EVP_PKEY_has_type_name(pk, "DH"))
        return varl_cms_dh_envelope(ri, cmd);
    if (EVP_PKEY_has_type_name(pk, "EC"))
        return varl_cms_ecdh_envelope(ri, cmd);
    if (EVP_PKEY_has_type_name(pk, "RSA"))
        return varl_cms_rsa_envelope(ri, cmd);
    const int r = other_key_ctrl(pk, kCtrlCmsEnvelope, cmd, ri);
    // A key type without a hook has nothing to adjust, so -3 counts as success.
    return r == -3 ? 1 : key_ctrl_verdict(r);
}

CMS_ContentInfo* CMS_EnvelopedData_create_ex(const EVP_CIPHER* cipher, VARL_LIBRARY_CONTEXT* libctx,
                                             const char* propq) {
    CMS_ContentInfo* cms = create_body(cipher, libctx, propq, cms_enveloped_data_init);
    if (cms == nullptr)
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
    return cms;
}

CMS_ContentInfo* CMS_EnvelopedData_create_noctx(const EVP_CIPHER* cipher) {
    return CMS_EnvelopedData_create_ex(cipher, nullptr, nullptr);
}

CMS_ContentInfo* CMS_AuthEnvelopedData_create_ex(const EVP_CIPHER* cipher, VARL_LIBRARY_CONTEXT* libctx,
                                                 const char* propq) {
    CMS_ContentInfo* cms = create_body(cipher, libctx, propq, cms_auth_enveloped_data_init);
    if (cms == nullptr)
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
    return cms;
}

CMS_ContentInfo* CMS_AuthEnvelopedData_create_noctx(const EVP_CIPHER* cipher) {
    return CMS_AuthEnvelopedData_create_ex(cipher, nullptr, nullptr);
}

VARNEL_PTR_STACK* CMS_get0_recipient_list(CMS_ContentInfo* cms) { return recipients_of(cms); }

int CMS_RecipientInfo_kind(CMS_RecipientInfo* ri) { return ri->type; }

// The context is borrowed. For key transport it is null unless the recipient was added with
// CMS_OPT_KEY_PARAM, and null again once the key has been encrypted.
EVP_PKEY_CTX* CMS_RecipientInfo_key_ctx_of(CMS_RecipientInfo* ri) {
    if (ri->type == CMS_RECIPINFO_TRANS)
        return ri->d.ktri->pctx;
    if (ri->type == CMS_RECIPINFO_AGREE)
        return ri->d.kari->pctx;
    return nullptr;
}

// Adds a recipient for a certificate, by the kind its public key calls for. The originator
// arguments matter only to key agreement. The returned recipient belongs to the object's list and
// must not be released by the caller.
CMS_RecipientInfo* CMS_add1_recipient(CMS_ContentInfo* cms, X509* recip, EVP_PKEY* originator_key,
                                      X509* originator, unsigned int flags) {
    VARNEL_PTR_STACK* ris = recipients_of(cms);
    if (ris == nullptr)
        return nullptr;
    const CMS_LIB_BINDING* ctx = varl_cms_ctx_of(cms);
    auto* ri = reinterpret_cast<CMS_RecipientInfo*>(ASN1_item_create(CMS_RecipientInfo_item()));
    if (ri == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    EVP_PKEY* pk = X509_get0_key(recip);
    bool ok = false;
    if (pk == nullptr) {
        CMS_FAIL(CMS_R_ERROR_GETTING_PUBLIC_KEY);
    } else {
        switch (varl_cms_pkey_ri_kind(pk)) {
        case CMS_RECIPINFO_TRANS:
            ok = ktri_setup(ri, recip, pk, flags, ctx) > 0;
            break;
        case CMS_RECIPINFO_AGREE:
            ok = varl_cms_RecipientInfo_kari_setup(ri, recip, pk, originator, originator_key, flags, ctx) > 0;
            break;
        default:
            CMS_FAIL(CMS_R_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
            break;
        }
    }
    // Appending comes last, so a recipient whose setup failed never enters the list and can be
    // released here on its own.
    if (ok && VARNEL_sk_append(ris, ri) <= 0) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        ok = false;
    }
    if (!ok) {
        ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(ri), CMS_RecipientInfo_item());
        return nullptr;
    }
    return ri;
}

CMS_RecipientInfo* CMS_add1_recipient_for_cert(CMS_ContentInfo* cms, X509* recip, unsigned int flags) {
    return CMS_add1_recipient(cms, recip, nullptr, nullptr, flags);
}

// Adds a recipient that shares a symmetric key with the sender. On success the object takes over
// the key, identifier, date and other attribute; on failure all of them remain the caller's.
CMS_RecipientInfo* CMS_add0_recipient_key(CMS_ContentInfo* cms, int nid, unsigned char* key, size_t keylen,
                                          unsigned char* id, size_t idlen, ASN1_GENERALIZEDTIME* date,
                                          ASN1_OBJECT* other_id, ASN1_TYPE* other) {
    VARNEL_PTR_STACK* ris = recipients_of(cms);
    if (ris == nullptr)
        return nullptr;
    // Without an algorithm, the key length picks one: 32 bytes select AES-256 wrap. A named
    // algorithm must be one of the three and agree with the length.
    if (nid == NID_undef) {
        if ((nid = wrap_nid_for_length(keylen)) == NID_undef) {
            CMS_FAIL(CMS_R_INVALID_KEY_LENGTH);
            return nullptr;
        }
    } else if (length_for_wrap_nid(nid) == 0) {
        CMS_FAIL(CMS_R_UNSUPPORTED_KEK_ALGORITHM);
        return nullptr;
    } else if (length_for_wrap_nid(nid) != keylen) {
        CMS_FAIL(CMS_R_INVALID_KEY_LENGTH);
        return nullptr;
    }
    auto* ri = reinterpret_cast<CMS_RecipientInfo*>(ASN1_item_create(CMS_RecipientInfo_item()));
    CMS_KEKRecipientInfo* kekri = nullptr;
    if (ri != nullptr) {
        ri->d.kekri = reinterpret_cast<CMS_KEKRecipientInfo*>(ASN1_item_create(CMS_KEKRecipientInfo_item()));
        if ((kekri = ri->d.kekri) != nullptr)
            ri->type = CMS_RECIPINFO_KEK;
    }
    // Clearing kekri only signals the failure to the test below. The structure still hangs from ri
    // and is released with it.
    if (kekri != nullptr && other_id != nullptr &&
        (kekri->kekid->other = reinterpret_cast<CMS_OtherKeyAttribute*>(
             ASN1_item_create(CMS_OtherKeyAttribute_item()))) == nullptr)
        kekri = nullptr;
    if (kekri == nullptr || VARNEL_sk_append(ris, ri) <= 0) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(ri), CMS_RecipientInfo_item());
        return nullptr;
    }
    // The caller's pointers are stored only from here on, after the last step that can fail.
    // Storing them earlier would make the release above free what the caller still owns.
    kekri->version = 4;
    kekri->cms_ctx = varl_cms_ctx_of(cms);
    kekri->key = key;
    kekri->keylen = keylen;
    ASN1_STRING_adopt(kekri->kekid->keyIdentifier, id, static_cast<int>(idlen));
    kekri->kekid->date = date;
    if (kekri->kekid->other != nullptr) {
        // A freshly created attribute already holds an object in this field, which has to go
        // before the caller's is put in its place.
        ASN1_OBJECT_destroy(kekri->kekid->other->keyAttrId);
        kekri->kekid->other->keyAttrId = other_id;
        kekri->kekid->other->keyAttr = other;
    }
    X509_ALGOR_assign(kekri->keyEncryptionAlgorithm, OBJ_nid2obj(nid), V_ASN1_UNDEF, nullptr);
    return ri;
}

// The results are borrowed from the recipient, and a null pointer skips the value it stands for.
int CMS_RecipientInfo_ktri_get0_algs(CMS_RecipientInfo* ri, EVP_PKEY** pk, X509** recip, X509_ALGOR** palg) {
    if (ri->type != CMS_RECIPINFO_TRANS) {
        CMS_FAIL(CMS_R_NOT_KEY_TRANSPORT);
        return 0;
    }
    CMS_KeyTransRecipientInfo* ktri = ri->d.ktri;
    if (pk != nullptr)
        *pk = ktri->pkey;
    if (recip != nullptr)
        *recip = ktri->recip;
    if (palg != nullptr)
        *palg = ktri->keyEncryptionAlgorithm;
    return 1;
}

int CMS_RecipientInfo_ktri_get0_signer_id(CMS_RecipientInfo* ri, ASN1_OCTET_STRING** keyid, X509_NAME** issuer,
                                          ASN1_INTEGER** sno) {
    if (ri->type != CMS_RECIPINFO_TRANS) {
        CMS_FAIL(CMS_R_NOT_KEY_TRANSPORT);
        return 0;
    }
    return varl_cms_sid_values_of(ri->d.ktri->rid, keyid, issuer, sno);
}

int CMS_RecipientInfo_ktri_cert_cmp(CMS_RecipientInfo* ri, X509* cert) {
    if (ri->type != CMS_RECIPINFO_TRANS) {
        CMS_FAIL(CMS_R_NOT_KEY_TRANSPORT);
        // Kept apart from the comparison results, where 0 means a match, so a wrong recipient type
        // is not taken for one.
        return -2;
    }
    return varl_cms_sid_cert_compare(ri->d.ktri->rid, cert);
}

int CMS_RecipientInfo_set0_pkey(CMS_RecipientInfo* ri, EVP_PKEY* pk) {
    if (ri->type != CMS_RECIPINFO_TRANS) {
        CMS_FAIL(CMS_R_NOT_KEY_TRANSPORT);
        return 0;
    }
    // The recipient takes over the caller's reference to pk and gives up the one it held, which
    // for an added recipient is the certificate's public key.
    EVP_PKEY_release(ri->d.ktri->pkey);
    ri->d.ktri->pkey = pk;
    return 1;
}

int CMS_RecipientInfo_kekri_id_cmp(CMS_RecipientInfo* ri, const unsigned char* id, size_t idlen) {
    if (ri->type != CMS_RECIPINFO_KEK) {
        CMS_FAIL(CMS_R_NOT_KEK);
        return -2;
    }
    // ASN.1 lengths are ints, so a longer identifier cannot equal a stored one and counts as
    // different.
    if (idlen > INT_MAX)
        return -1;
    // A temporary string on the stack borrows the caller's bytes for the comparison. The
    // const_cast is there only because the field is not const; nothing is written, and the string
    // must not be released.
    ASN1_OCTET_STRING given{};
    given.type = V_ASN1_OCTET_STRING;
    given.length = static_cast<int>(idlen);
    given.data = const_cast<unsigned char*>(id);
    return ASN1_OCTET_STRING_compare(&given, ri->d.kekri->kekid->keyIdentifier);
}

int CMS_RecipientInfo_kekri_get0_id(CMS_RecipientInfo* ri, X509_ALGOR** palg, ASN1_OCTET_STRING** pid,
                                    ASN1_GENERALIZEDTIME** pdate, ASN1_OBJECT** potherid, ASN1_TYPE** pothertype) {
    if (ri->type != CMS_RECIPINFO_KEK) {
        CMS_FAIL(CMS_R_NOT_KEK);
        return 0;
    }
    CMS_KEKIdentifier* id = ri->d.kekri->kekid;
    if (palg != nullptr)
        *palg = ri->d.kekri->keyEncryptionAlgorithm;
    if (pid != nullptr)
        *pid = id->keyIdentifier;
    if (pdate != nullptr)
        *pdate = id->date;
    if (potherid != nullptr)
        *potherid = id->other != nullptr ? id->other->keyAttrId : nullptr;
    if (pothertype != nullptr)
        *pothertype = id->other != nullptr ? id->other->keyAttr : nullptr;
    return 1;
}

int CMS_RecipientInfo_set0_key(CMS_RecipientInfo* ri, unsigned char* key, size_t keylen) {
    if (ri->type != CMS_RECIPINFO_KEK) {
        CMS_FAIL(CMS_R_NOT_KEK);
        return 0;
    }
    // The recipient owns its key: one it held before is wiped and released.
    CMS_KEKRecipientInfo* kekri = ri->d.kekri;
    // Setting the same buffer again must not wipe it, so the old key is dropped only when the
    // pointers differ.
    if (kekri->key != key)
        drop_key(kekri->key, kekri->keylen);
    kekri->key = key;
    kekri->keylen = keylen;
    return 1;
}

int CMS_RecipientInfo_encrypt(CMS_ContentInfo* cms, CMS_RecipientInfo* ri) {
    switch (ri->type) {
    case CMS_RECIPINFO_TRANS:
        return cms_RecipientInfo_ktri_encrypt(cms, ri);
    case CMS_RECIPINFO_AGREE:
        return varl_cms_RecipientInfo_kari_encrypt(cms, ri);
    case CMS_RECIPINFO_KEK:
        return cms_RecipientInfo_kekri_encrypt(cms, ri);
    case CMS_RECIPINFO_PASS:
        return varl_cms_RecipientInfo_pwri_crypt(cms, ri, 1);
    default:
        CMS_FAIL(CMS_R_UNSUPPORTED_RECIPIENT_TYPE);
        return 0;
    }
}

// Key-agreement recipients are not handled here, unlike in encryption, and end in the unsupported
// type error.
int CMS_RecipientInfo_decrypt(CMS_ContentInfo* cms, CMS_RecipientInfo* ri) {
    switch (ri->type) {
    case CMS_RECIPINFO_TRANS:
        return cms_RecipientInfo_ktri_decrypt(cms, ri);
    case CMS_RECIPINFO_KEK:
        return cms_RecipientInfo_kekri_decrypt(cms, ri);
    case CMS_RECIPINFO_PASS:
        return varl_cms_RecipientInfo_pwri_crypt(cms, ri, 0);
    default:
        CMS_FAIL(CMS_R_UNSUPPORTED_RECIPIENTINFO_TYPE);
        return 0;
    }
}

BIO* varl_cms_enveloped_data_bio(CMS_ContentInfo* cms) {
    CMS_EnvelopedData* env = cms->d.envelopedData;
    CMS_EncryptedContentInfo* ec = env->encryptedContentInfo;
    // Noted before the calls below, because encrypt_recipients clears the cipher that tells the
    // direction.
    const bool encrypting = ec->cipher != nullptr;
    BIO* b = varl_cms_EncryptedContent_init_bio(ec, varl_cms_ctx_of(cms));
    if (b == nullptr)
        return nullptr;
    if (encrypting) {
        // Must follow the filter setup, which generates the content key that is wrapped here. The
        // filter has its own copy of the key schedule by then, so dropping the key does not
        // disturb it.
        if (!encrypt_recipients(cms, env->recipientInfos, ec)) {
            BIO_release(b);
            return nullptr;
        }
        cms_env_compute_version(env);
        return b;
    }
    EVP_CIPHER_CTX* cctx = nullptr;
    BIO_ctrl(b, BIO_CTRL_GET_CIPHER_CTX, 0, &cctx);
    if (cctx == nullptr) {
        BIO_release(b);
        return nullptr;
    }
    // Ciphers with this flag take part in the unprotected attributes. When decrypting they are
    // handed over before any content flows, with argument 0; the final step of encryption uses 1.
    if ((EVP_CIPHER_flags_of(EVP_CIPHER_CTX_cipher_of(cctx)) & kCipherCustomAsn1Attrs) &&
        EVP_CIPHER_CTX_ctrl(cctx, kCtrlProcessUnprotected, 0, env->unprotectedAttrs) <= 0) {
        BIO_release(b);
        return nullptr;
    }
    return b;
}

BIO* varl_cms_AuthEnvelopedData_init_bio(CMS_ContentInfo* cms) {
    CMS_AuthEnvelopedData* aenv = cms->d.authEnvelopedData;
    CMS_EncryptedContentInfo* ec = aenv->authEncryptedContentInfo;
    const bool encrypting = ec->cipher != nullptr;
    // The tag has to be in place before the filter is built, since the setup checks its length and
    // gives it to the cipher. The record only borrows the bytes, so mac must stay unchanged until
    // then.
    if (!encrypting && aenv->mac != nullptr) {
        ec->tag = aenv->mac->data;
        ec->taglen = static_cast<size_t>(aenv->mac->length);
    }
    BIO* b = varl_cms_EncryptedContent_init_bio(ec, varl_cms_ctx_of(cms));
    if (b == nullptr || !encrypting)
        return b;
    if (!encrypt_recipients(cms, aenv->recipientInfos, ec)) {
        BIO_release(b);
        return nullptr;
    }
    aenv->version = 0;
    return b;
}

// Runs once the content has gone through the chain, so that a cipher with attributes of its own
// can add them to the body.
int varl_cms_EnvelopedData_final(CMS_ContentInfo* cms, BIO* chain) {
    CMS_EnvelopedData* env = varl_cms_get0_enveloped(cms);
    if (env == nullptr)
        return 0;
    BIO* mbio = BIO_find_type(chain, BIO_TYPE_CIPHER);
    if (mbio == nullptr) {
        CMS_FAIL(CMS_R_CONTENT_NOT_FOUND);
        return 0;
    }
    EVP_CIPHER_CTX* cctx = nullptr;
    BIO_ctrl(mbio, BIO_CTRL_GET_CIPHER_CTX, 0, &cctx);
    if (cctx != nullptr && (EVP_CIPHER_flags_of(EVP_CIPHER_CTX_cipher_of(cctx)) & kCipherCustomAsn1Attrs)) {
        // The cipher needs a list to append to, so an empty one is created when the body has none.
        if (env->unprotectedAttrs == nullptr && (env->unprotectedAttrs = VARNEL_sk_create_empty()) == nullptr) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (EVP_CIPHER_CTX_ctrl(cctx, kCtrlProcessUnprotected, 1, env->unprotectedAttrs) <= 0) {
            CMS_FAIL(CMS_R_CTRL_FAILURE);
            return 0;
        }
    }
    // Computed again although building the filter already did so, because attributes added just
    // now raise a version of 0 to 2.
    cms_env_compute_version(env);
    return 1;
}

// Stores the authentication tag when encrypting. The chain must have been flushed first, since the
// cipher has no tag until it has finished the content.
int varl_cms_AuthEnvelopedData_final(CMS_ContentInfo* cms, BIO* chain) {
    CMS_AuthEnvelopedData* aenv = varl_cms_get0_auth_enveloped(cms);
    if (aenv == nullptr)
        return 0;
    EVP_CIPHER_CTX* cctx = nullptr;
    BIO_ctrl(chain, BIO_CTRL_GET_CIPHER_CTX, 0, &cctx);
    if (cctx == nullptr) {
        CMS_FAIL(CMS_R_CIPHER_GET_TAG);
        return 0;
    }
    if (EVP_CIPHER_CTX_direction_of(cctx) == 0)
        return 1;  // the cipher has checked the tag
    // A length below 1 leaves tag null and so fails in the same branch as a failed allocation. The
    // string copies the bytes, so the buffer is freed on both paths.
    const int taglen = EVP_CIPHER_CTX_tag_length_of(cctx);
    unsigned char* tag = taglen >= 1 ? static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(taglen))) : nullptr;
    if (tag == nullptr || EVP_CIPHER_CTX_ctrl(cctx, kCtrlAeadGetTag, taglen, tag) <= 0 ||
        ASN1_STRING_set(aenv->mac, tag, taglen) <= 0) {
        VARL_free(tag);
        CMS_FAIL(CMS_R_CIPHER_GET_TAG);
        return 0;
    }
    VARL_free(tag);
    return 1;
}

void varl_cms_recipients_bind(CMS_ContentInfo* cms) {
    // Every decoded object comes here: one without recipients is left as it is.
    ERR_place_mark();
    // For other content types this call raises an error. The mark around it removes that error,
    // and the loop then has no recipients to visit.
    VARNEL_PTR_STACK* ris = recipients_of(cms);
    ERR_unwind_to_mark();
    const CMS_LIB_BINDING* ctx = varl_cms_ctx_of(cms);
    for (int i = 0; i < count(ris); i++) {
        auto* ri = at<CMS_RecipientInfo>(ris, i);
        switch (ri->type) {
        case CMS_RECIPINFO_TRANS:
            ri->d.ktri->cms_ctx = ctx;
            // The certificate does its own algorithm lookups, so it needs the library context and
            // properties as well. It is absent from a recipient that was merely decoded.
            if (ri->d.ktri->recip != nullptr)
                varl_x509_attach_libctx(ri->d.ktri->recip, varl_cms_ctx_libctx(ctx), varl_cms_ctx_propq(ctx));
            break;
        case CMS_RECIPINFO_AGREE:
            ri->d.kari->cms_ctx = ctx;
            break;
        case CMS_RECIPINFO_KEK:
            ri->d.kekri->cms_ctx = ctx;
            break;
        case CMS_RECIPINFO_PASS:
            ri->d.pwri->cms_ctx = ctx;
            break;
        default:
            break;
        }
    }
}

}  // extern "C"
