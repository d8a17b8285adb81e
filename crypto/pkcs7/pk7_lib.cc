// Building PKCS#7 messages: the content type and its empty body, inner
// content and the detached state, certificates and CRLs, signer infos with
// their algorithms, recipient infos, the content cipher and the digest of
// digested data.
#include "internal/call.h"
#include "internal/err.h"
#include "crypto/pkcs7/pk7_local.h"
#include "internal/pkcs7.h"
#include "internal/pkey_asn1.h"
#include "varnel/objects.h"
#include "varnel/pkcs7.h"

namespace {

// Fills PKCS#7 structures in memory; hashing, signing and encrypting happen elsewhere. The type
// has to be set first, because the functions that add to a message find its body through the type
// and raise a reason when it doesn't fit. Signer and recipient infos are filled from a
// certificate, then appended, and belong to the message from then on; certificates and keys are
// shared by reference count. RSA is handled here, EC and DSA for signing only, and other keys go
// to their key type's control. Signers, recipients and encrypted content get the library binding
// of their message.
constexpr int kNidRsaEncryption = 6;

// Operations of the key types' control for PKCS#7 infos.
constexpr int kCtrlPrepareSigner = 1;
// With this operation the info pointer is a PKCS7_RECIP_INFO; with the one above it is a
// PKCS7_SIGNER_INFO.
constexpr int kCtrlPrepareRecipient = 2;

using tamzel::pkcs7::nid_of;


// The lists of a signed or signed-and-enveloped body.
struct SignedLists {
    // Each member is the address of the body's list pointer, not the list itself, so that a caller
    // can store a newly created list in the body.
    VARNEL_PTR_STACK** md_algs;
    VARNEL_PTR_STACK** cert;
    VARNEL_PTR_STACK** crl;
    VARNEL_PTR_STACK** signer_info;
};

// False for other types and for a message whose body is still null; the output is then left unset
// and must not be read.
bool signed_lists(PKCS7* p7, SignedLists* out) {
    const int nid = nid_of(p7);
    if (nid == NID_pkcs7_signed && p7->d.sign != nullptr) {
        PKCS7_SIGNED* s = p7->d.sign;
        *out = {&s->md_algs, &s->cert, &s->crl, &s->signer_info};
        return true;
    }
    if (nid == NID_pkcs7_signedAndEnveloped && p7->d.signed_and_enveloped != nullptr) {
        PKCS7_SIGN_ENVELOPE* s = p7->d.signed_and_enveloped;
        *out = {&s->md_algs, &s->cert, &s->crl, &s->signer_info};
        return true;
    }
    return false;
}

// Finds content for the enveloped and signed-and-enveloped types only. A message of type
// NID_pkcs7_encrypted gives null, although its body has an enc_data as well.
PKCS7_ENC_CONTENT* enc_content_of(PKCS7* p7) {
    tamzel::pkcs7::Envelope env;
    return tamzel::pkcs7::envelope_of(p7, &env) ? env.ec : nullptr;
}

// Releases the body a message holds, whatever its type.
void release_body(PKCS7* p7) {
    // The type picks the destructor, so this has to run while the old type is still set. Clearing
    // the pointer at the end makes a second call do nothing.
    if (p7->d.ptr == nullptr)
        return;
    switch (nid_of(p7)) {
    case NID_pkcs7_data:
        ASN1_STRING_destroy(p7->d.data);
        break;
    case NID_pkcs7_signed:
        PKCS7_SIGNED_destroy(p7->d.sign);
        break;
    case NID_pkcs7_enveloped:
        PKCS7_ENVELOPE_destroy(p7->d.enveloped);
        break;
    case NID_pkcs7_signedAndEnveloped:
        PKCS7_SIGN_ENVELOPE_destroy(p7->d.signed_and_enveloped);
        break;
    case NID_pkcs7_digest:
        PKCS7_DIGEST_destroy(p7->d.digest);
        break;
    case NID_pkcs7_encrypted:
        PKCS7_ENCRYPT_destroy(p7->d.encrypted);
        break;
    default:
        ASN1_TYPE_destroy(p7->d.other);
        break;
    }
    p7->d.ptr = nullptr;
}

bool set_version(ASN1_INTEGER* v, long n) { return v != nullptr && ASN1_INTEGER_assign_long(v, n); }

// Encrypted content is data unless a caller says otherwise.
bool data_content(PKCS7_ENC_CONTENT* ec) {
    if (ec == nullptr)
        return false;
    ASN1_OBJECT_destroy(ec->content_type);
    ec->content_type = OBJ_nid2obj(NID_pkcs7_data);
    return true;
}

// issuer_and_serial from the certificate: copies of its issuer and serial.
bool set_issuer_and_serial(PKCS7_ISSUER_AND_SERIAL* ias, const X509* cert) {
    // The serial is cloned before the old one is destroyed, so a failed clone leaves a valid
    // serial, though the issuer is already the new one. PKCS7_add_signature and
    // PKCS7_add_recipient_cert discard the whole info in that case.
    if (!X509_NAME_replace(&ias->issuer, X509_get0_issuer(cert)))
        return false;
    ASN1_INTEGER* serial = ASN1_INTEGER_clone(X509_get0_serial(cert));
    if (serial == nullptr)
        return false;
    ASN1_STRING_destroy(ias->serial);
    ias->serial = serial;
    return true;
}

// The key type's own control, for key types this code does not know.
// -2 when the key type has none.
int key_type_ctrl(EVP_PKEY* pkey, int op, void* info) {
    const EVP_PKEY_ASN1_OPS* ameth = EVP_PKEY_query_asn1(pkey);
    if (ameth == nullptr || ameth->pkey_ctrl == nullptr)
        return -2;
    return tamzel::call(ameth->pkey_ctrl, pkey, op, 0L, info);
}

}  // namespace

extern "C" {

// The new body is built completely before the old one is released, so a failure leaves the message
// as it was. The version depends on the type: 1 for signed and signed-and-enveloped, 0 for
// enveloped, digested and encrypted; plain data has none.
int PKCS7_set_type(PKCS7* p7, int nid) {
    ASN1_OBJECT* type = OBJ_nid2obj(nid);
    void* body = nullptr;
    bool ok = true;
    switch (nid) {
    case NID_pkcs7_data:
        ok = (body = ASN1_STRING_type_new(V_ASN1_OCTET_STRING)) != nullptr;
        break;
    case NID_pkcs7_signed: {
        PKCS7_SIGNED* s = PKCS7_SIGNED_create();
        body = s;
        ok = s != nullptr && set_version(s->version, 1);
        if (!ok)
            PKCS7_SIGNED_destroy(s);
        break;
    }
    case NID_pkcs7_enveloped: {
        PKCS7_ENVELOPE* e = PKCS7_ENVELOPE_create();
        body = e;
        ok = e != nullptr && set_version(e->version, 0);
        ok = ok && data_content(e->enc_data);
        if (!ok)
            PKCS7_ENVELOPE_destroy(e);
        break;
    }
    case NID_pkcs7_signedAndEnveloped: {
        PKCS7_SIGN_ENVELOPE* e = PKCS7_SIGN_ENVELOPE_create();
        body = e;
        ok = e != nullptr && set_version(e->version, 1);
        ok = ok && data_content(e->enc_data);
        if (!ok)
            PKCS7_SIGN_ENVELOPE_destroy(e);
        break;
    }
    case NID_pkcs7_digest: {
        PKCS7_DIGEST* d = PKCS7_DIGEST_create();
        body = d;
        ok = d != nullptr && set_version(d->version, 0);
        if (!ok)
            PKCS7_DIGEST_destroy(d);
        break;
    }
    case NID_pkcs7_encrypted: {
        PKCS7_ENCRYPT* e = PKCS7_ENCRYPT_create();
        body = e;
        ok = e != nullptr && set_version(e->version, 0);
        ok = ok && data_content(e->enc_data);
        if (!ok)
            PKCS7_ENCRYPT_destroy(e);
        break;
    }
    default:
        PKCS7_FAIL(PKCS7_R_UNSUPPORTED_CONTENT_TYPE);
        return 0;
    }
    // After a failed case body may still hold the address of a destroyed structure, so it must not
    // get past this point.
    if (!ok)
        return 0;
    release_body(p7);
    p7->type = type;
    p7->d.ptr = body;
    varl_pkcs7_bind_libctx(p7);
    return 1;
}

// Takes ownership of value. The nid has to be outside the six types that release_body names,
// because value is later freed by its default branch as an ASN1_TYPE.
int PKCS7_set_other_type(PKCS7* p7, int nid, ASN1_TYPE* value) {
    release_body(p7);
    p7->type = OBJ_nid2obj(nid);
    p7->d.other = value;
    return 1;
}

// On success the message owns inner and its former content is gone; on failure inner still belongs
// to the caller. The message needs its body already, since the slot lies inside it.
int PKCS7_set_content(PKCS7* p7, PKCS7* inner) {
    PKCS7** slot = nullptr;
    switch (nid_of(p7)) {
    case NID_pkcs7_signed:
        slot = &p7->d.sign->contents;
        break;
    case NID_pkcs7_digest:
        slot = &p7->d.digest->contents;
        break;
    default:
        PKCS7_FAIL(PKCS7_R_UNSUPPORTED_CONTENT_TYPE);
        return 0;
    }
    PKCS7_destroy(*slot);
    *slot = inner;
    return 1;
}

int PKCS7_make_inner_content(PKCS7* p7, int nid) {
    PKCS7* inner = PKCS7_create();
    if (inner == nullptr)
        return 0;
    // The inner message gets its type before it is attached, so a failure at either step leaves it
    // unowned and it can be destroyed here.
    if (!PKCS7_set_type(inner, nid) || !PKCS7_set_content(p7, inner)) {
        PKCS7_destroy(inner);
        return 0;
    }
    return 1;
}

// Failure returns 0, which is also a valid answer: setting 0 returns 0, and so does asking about
// attached content. PKCS7_verify therefore checks the type before it asks.
int PKCS7_ctrl(PKCS7* p7, int cmd, long arg) {
    const bool is_signed = nid_of(p7) == NID_pkcs7_signed;
    switch (cmd) {
    case PKCS7_OP_SET_DETACHED:
        if (!is_signed)
            break;
        p7->detached = static_cast<int>(arg);
        // Detaching drops the content octets but keeps the inner message, so its type still says
        // data. Content of another type stays where it is.
        if (arg != 0 && p7->d.sign != nullptr && p7->d.sign->contents != nullptr &&
            nid_of(p7->d.sign->contents) == NID_pkcs7_data) {
            ASN1_STRING_destroy(p7->d.sign->contents->d.data);
            p7->d.sign->contents->d.data = nullptr;
        }
        return static_cast<int>(arg);
    case PKCS7_OP_GET_DETACHED:
        if (!is_signed)
            break;
        // The answer comes from the content, not from the stored flag, which is overwritten. After
        // setting 0 on a message whose content was dropped, this still gives 1.
        p7->detached =
            p7->d.sign == nullptr || p7->d.sign->contents == nullptr || p7->d.sign->contents->d.ptr == nullptr;
        return p7->detached;
    default:
        PKCS7_FAIL(PKCS7_R_UNKNOWN_OPERATION);
        return 0;
    }
    PKCS7_FAIL(PKCS7_R_OPERATION_NOT_SUPPORTED_ON_THIS_TYPE);
    return 0;
}

int PKCS7_add_certificate(PKCS7* p7, X509* cert) {
    SignedLists l;
    if (!signed_lists(p7, &l)) {
        PKCS7_FAIL(PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    // A message without certificates has a null list, so the first one added creates it.
    if (*l.cert == nullptr && (*l.cert = VARNEL_sk_create_empty()) == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The list needs a reference of its own; the caller keeps theirs. If the append fails, that
    // extra reference is given back. Nothing looks for duplicates, so a certificate added twice is
    // listed twice.
    if (!X509_add_ref(cert))
        return 0;
    if (!VARNEL_sk_append(*l.cert, cert)) {
        X509_release(cert);
        return 0;
    }
    return 1;
}

int PKCS7_add_crl(PKCS7* p7, X509_CRL* crl) {
    SignedLists l;
    if (!signed_lists(p7, &l)) {
        PKCS7_FAIL(PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    if (*l.crl == nullptr && (*l.crl = VARNEL_sk_create_empty()) == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Same scheme as for certificates: one reference for the list, returned when the append fails.
    // PKCS7_verify offers this list to path validation unless PKCS7_FLAG_NOCRL is set.
    if (!X509_CRL_add_ref(crl))
        return 0;
    if (!VARNEL_sk_append(*l.crl, crl)) {
        X509_CRL_release(crl);
        return 0;
    }
    return 1;
}

// The list stays the property of the message. Null stands for a null message, a type without
// signers and a missing body alike.
VARNEL_PTR_STACK* PKCS7_signer_infos_of(PKCS7* p7) {
    SignedLists l;
    return p7 != nullptr && signed_lists(p7, &l) ? *l.signer_info : nullptr;
}

// Looks only among the certificates carried in a signed message; signed-and-enveloped ones give
// null, as does a signer without issuer and serial.
X509* PKCS7_find_signer_cert(PKCS7* p7, const PKCS7_SIGNER_INFO* si) {
    if (nid_of(p7) != NID_pkcs7_signed || p7->d.sign == nullptr || si == nullptr || si->issuer_and_serial == nullptr)
        return nullptr;
    return X509_find_by_issuer_serial(p7->d.sign->cert, si->issuer_and_serial->issuer,
                                      si->issuer_and_serial->serial);
}

// Hands out the info's own pointers without taking references; outputs passed as null are skipped.
void PKCS7_SIGNER_INFO_algs_of(PKCS7_SIGNER_INFO* si, EVP_PKEY** pkey, X509_ALGOR** digest, X509_ALGOR** sig) {
    if (pkey != nullptr)
        *pkey = si->pkey;
    if (digest != nullptr)
        *digest = si->digest_alg;
    if (sig != nullptr)
        *sig = si->digest_enc_alg;
}

void PKCS7_RECIP_INFO_alg_of(PKCS7_RECIP_INFO* ri, X509_ALGOR** alg) {
    if (alg != nullptr)
        *alg = ri->key_enc_algor;
}

int PKCS7_set_digest(PKCS7* p7, const EVP_MD* md) {
    if (nid_of(p7) != NID_pkcs7_digest) {
        PKCS7_FAIL(PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    if (!X509_ALGOR_assign(p7->d.digest->md, OBJ_nid2obj(EVP_MD_nid_of(md)), V_ASN1_NULL, nullptr)) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

int PKCS7_set_cipher(PKCS7* p7, const EVP_CIPHER* cipher) {
    PKCS7_ENC_CONTENT* ec = enc_content_of(p7);
    if (ec == nullptr) {
        PKCS7_FAIL(PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    // The algorithm is named in the message by its object identifier, so a cipher without one
    // can't be used. Only the pointer is kept, so the cipher has to outlive its use by the
    // message.
    if (EVP_CIPHER_base_nid_of(cipher) == NID_undef) {
        PKCS7_FAIL(PKCS7_R_CIPHER_HAS_NO_OBJECT_IDENTIFIER);
        return 0;
    }
    ec->cipher = cipher;
    ec->ctx = varl_pkcs7_ctx_of(p7);
    return 1;
}

// On success the message owns ri; on failure it stays with the caller, which is why
// PKCS7_add_recipient_cert destroys it then.
int PKCS7_add_recipient_info(PKCS7* p7, PKCS7_RECIP_INFO* ri) {
    tamzel::pkcs7::Envelope env;
    if (!tamzel::pkcs7::envelope_of(p7, &env)) {
        PKCS7_FAIL(PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    return VARNEL_sk_append(env.recipients, ri) ? 1 : 0;
}

// Returns 1, 0 or -2, so callers must test for a result above 0: a plain truth test would take -2
// for success.
int PKCS7_RECIP_INFO_set(PKCS7_RECIP_INFO* ri, X509* cert) {
    if (!set_version(ri->version, 0) || !set_issuer_and_serial(ri->issuer_and_serial, cert))
        return 0;
    EVP_PKEY* pkey = X509_get0_key(cert);
    if (pkey == nullptr)
        return 0;
    // RSA-PSS keys are for signatures only and can't transport a content key.
    if (EVP_PKEY_has_type_name(pkey, "RSA-PSS"))
        return -2;
    if (EVP_PKEY_has_type_name(pkey, "RSA")) {
        if (ri->key_enc_algor != nullptr &&
            !X509_ALGOR_assign(ri->key_enc_algor, OBJ_nid2obj(kNidRsaEncryption), V_ASN1_NULL, nullptr))
            return 0;
    } else {
        const int r = key_type_ctrl(pkey, kCtrlPrepareRecipient, ri);
        if (r == -2) {
            PKCS7_FAIL(PKCS7_R_ENCRYPTION_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
            return 0;
        }
        if (r <= 0) {
            PKCS7_FAIL(PKCS7_R_ENCRYPTION_CTRL_FAILURE);
            return 0;
        }
    }
    // The new reference is taken before the old certificate is released, so setting the same
    // certificate again can't free it in between.
    if (!X509_add_ref(cert))
        return 0;
    X509_release(ri->cert);
    ri->cert = cert;
    return 1;
}

PKCS7_RECIP_INFO* PKCS7_add_recipient_cert(PKCS7* p7, X509* cert) {
    PKCS7_RECIP_INFO* ri = PKCS7_RECIP_INFO_create();
    if (ri == nullptr)
        return nullptr;
    if (PKCS7_RECIP_INFO_set(ri, cert) <= 0 || !PKCS7_add_recipient_info(p7, ri)) {
        PKCS7_RECIP_INFO_destroy(ri);
        return nullptr;
    }
    ri->ctx = varl_pkcs7_ctx_of(p7);
    return ri;
}

// The message lists each digest algorithm once, however many signers use it: two SHA-256 signers
// and one SHA-512 signer give two entries. This lets a reader set up its digests before it reaches
// the signers.
int PKCS7_add_signer(PKCS7* p7, PKCS7_SIGNER_INFO* si) {
    SignedLists l;
    if (!signed_lists(p7, &l)) {
        PKCS7_FAIL(PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    const ASN1_OBJECT* want = si->digest_alg->algorithm;
    bool listed = false;
    for (int i = 0; i < VARNEL_sk_count(*l.md_algs) && !listed; i++) {
        const auto* alg = static_cast<const X509_ALGOR*>(VARNEL_sk_value(*l.md_algs, i));
        listed = OBJ_compare(alg->algorithm, want) == 0;
    }
    if (!listed) {
        X509_ALGOR* alg = X509_ALGOR_create();
        if (alg == nullptr) {
            PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        const int nid = OBJ_object_to_nid(want);
        // The assignment takes over the object. A known algorithm uses the table's shared object;
        // an unknown one is duplicated, since want still belongs to the signer info. Until the
        // assignment succeeds, obj has to be destroyed here.
        ASN1_OBJECT* obj = nid != NID_undef ? OBJ_nid2obj(nid) : OBJ_dup(want);
        if (obj == nullptr || !X509_ALGOR_assign(alg, obj, V_ASN1_NULL, nullptr)) {
            ASN1_OBJECT_destroy(obj);
            X509_ALGOR_destroy(alg);
            PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (!VARNEL_sk_append(*l.md_algs, alg)) {
            X509_ALGOR_destroy(alg);
            return 0;
        }
    }
    si->ctx = varl_pkcs7_ctx_of(p7);
    return VARNEL_sk_append(*l.signer_info, si) ? 1 : 0;
}

// Returns 1 on success and 0 or -1 on failure, so callers test for a result above 0. The info
// holds its own reference to the key, taken before the old key is released.
int PKCS7_SIGNER_INFO_set(PKCS7_SIGNER_INFO* si, X509* cert, EVP_PKEY* pkey, const EVP_MD* md) {
    if (!set_version(si->version, 1) || !set_issuer_and_serial(si->issuer_and_serial, cert))
        return 0;
    if (!EVP_PKEY_add_ref(pkey))
        return 0;
    EVP_PKEY_release(si->pkey);
    si->pkey = pkey;
    const int md_nid = EVP_MD_nid_of(md);
    if (!X509_ALGOR_assign(si->digest_alg, OBJ_nid2obj(md_nid), V_ASN1_NULL, nullptr))
        return 0;
    // For EC and DSA the signature algorithm names the digest too: SHA-256 with an EC key becomes
    // ecdsa-with-SHA256, with its parameters left out. A pair without a combined identifier ends
    // in -1. RSA below names just rsaEncryption with a NULL parameter, whatever the digest.
    if (EVP_PKEY_has_type_name(pkey, "EC") || EVP_PKEY_has_type_name(pkey, "DSA")) {
        const int dig = OBJ_object_to_nid(si->digest_alg->algorithm);
        int sign_nid = NID_undef;
        if (si->digest_alg->algorithm == nullptr || dig == NID_undef ||
            !OBJ_signature_for_pair(&sign_nid, dig, EVP_PKEY_query_id(pkey)))
            return -1;
        return X509_ALGOR_assign(si->digest_enc_alg, OBJ_nid2obj(sign_nid), V_ASN1_UNDEF, nullptr) ? 1 : 0;
    }
    if (EVP_PKEY_has_type_name(pkey, "RSA")) {
        if (si->digest_enc_alg != nullptr &&
            !X509_ALGOR_assign(si->digest_enc_alg, OBJ_nid2obj(kNidRsaEncryption), V_ASN1_NULL, nullptr))
            return 0;
        return 1;
    }
    const int r = key_type_ctrl(pkey, kCtrlPrepareSigner, si);
    if (r > 0)
        return 1;
    PKCS7_FAIL(r == -2 ? PKCS7_R_SIGNING_NOT_SUPPORTED_FOR_THIS_KEY_TYPE : PKCS7_R_SIGNING_CTRL_FAILURE);
    return 0;
}

PKCS7_SIGNER_INFO* PKCS7_add_signature(PKCS7* p7, X509* cert, EVP_PKEY* pkey, const EVP_MD* md) {
    // Without a digest from the caller, the key's default is taken: its nid is turned into a short
    // name and the digest is looked up by that name.
    if (md == nullptr) {
        int nid = NID_undef;
        if (EVP_PKEY_query_default_digest_nid(pkey, &nid) <= 0)
            return nullptr;
        if ((md = EVP_find_digest_by_name(OBJ_nid2sn(nid))) == nullptr) {
            PKCS7_FAIL(PKCS7_R_NO_DEFAULT_DIGEST);
            return nullptr;
        }
    }
    PKCS7_SIGNER_INFO* si = PKCS7_SIGNER_INFO_create();
    if (si == nullptr)
        return nullptr;
    // A failed PKCS7_add_signer has not stored the info, so destroying it here can't leave a stale
    // entry in the message. After success the returned pointer is borrowed from p7.
    if (PKCS7_SIGNER_INFO_set(si, cert, pkey, md) <= 0 || !PKCS7_add_signer(p7, si)) {
        PKCS7_SIGNER_INFO_destroy(si);
        return nullptr;
    }
    return si;
}

}  // extern "C"
