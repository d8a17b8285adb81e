// Proof of possession of a request's private key (RFC 4211 4), and the
// decryption of a certificate a CA returned encrypted (RFC 4211 2.1).
#include <cstring>

#include "internal/constant_time.h"
#include "internal/crmf_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pkey_der.h"
#include "internal/stack.h"
#include "varnel/asn1t.h"
#include "varnel/objects.h"
#include "varnel/pkey_ops.h"

namespace {

// Builds and checks the proof of possession in a request message, and recovers a certificate that
// came back encrypted. VARL_CRMF_MSG_create_popo makes the proof for one of four methods, going
// through sign_request for a signature, and swaps it into the message once it is complete.
// VARL_CRMF_MSGS_verify_popo picks a request by position and hands signatures to verify_signature.
// VARL_CRMF_ENCRYPTEDVALUE_get1_encCert works apart from these: it unwraps a symmetric key with
// the private key, decrypts the value with the cipher from find_cipher and decodes the result.
// Failures found here are put on the error queue through raise.
void raise(int reason) { VARL_RAISE(ERR_LIB_CRMF, reason); }

// A signature over the DER of the request, into a new signing key.
VARL_CRMF_POPOSIGNINGKEY* sign_request(const VARL_CRMF_MSG* crm, EVP_PKEY* pkey, const EVP_MD* digest,
                                       VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // The caller owns the result. On every failure path the half-built object is released and null
    // comes back.
    VARL_CRMF_POPOSIGNINGKEY* ps = VARL_CRMF_POPOSIGNINGKEY_create();
    if (ps == nullptr)
        return nullptr;
    if (crm->certReq == nullptr) {
        raise(CRMF_R_NULL_ARGUMENT);
    } else if (ps->poposkInput != nullptr) {
        raise(CRMF_R_POPOSKINPUT_NOT_SUPPORTED);
    } else {
        // A key type without a digest of its own signs with none.
        char name[80];
        // Ed25519 is such a key type: its default digest name is "UNDEF", so a digest passed by
        // the caller is dropped, since signing with one would fail.
        if (EVP_PKEY_query_default_digest_name(pkey, name, sizeof name) > 0 && std::strcmp(name, "UNDEF") == 0)
            digest = nullptr;
        // The signature covers the DER of certReq as it stands now, so the request must be
        // complete beforehand: changing any field later makes verification fail. The call also
        // fills in algorithmIdentifier.
        if (ASN1_item_sign_ex(VARL_CRMF_CERTREQUEST_item(), ps->algorithmIdentifier, nullptr, ps->signature,
                              crm->certReq, nullptr, pkey, digest, libctx, propq) > 0)
            return ps;
    }
    VARL_CRMF_POPOSIGNINGKEY_release(ps);
    return nullptr;
}

// Checks the signature with the public key from the certificate template, so it proves possession
// of the very key to be certified. What was signed depends on the sender: the separate poposkInput
// if there is one, otherwise the whole certReq.
bool verify_signature(const VARL_CRMF_MSG* req, const VARL_CRMF_POPOSIGNINGKEY* sig, VARL_LIBRARY_CONTEXT* libctx,
                      const char* propq) {
    const VARL_CRMF_CERTTEMPLATE* tmpl = req->certReq != nullptr ? req->certReq->certTemplate : nullptr;
    if (tmpl == nullptr || tmpl->publicKey == nullptr) {
        raise(CRMF_R_POPO_MISSING_PUBLIC_KEY);
        return false;
    }
    const ASN1_ITEM_DEF* it;
    const void* data;
    if (sig->poposkInput != nullptr) {
        if (sig->poposkInput->publicKey == nullptr) {
            raise(CRMF_R_POPO_MISSING_PUBLIC_KEY);
            return false;
        }
        // The input carries its own copy of the key. It must equal the template's, or the
        // signature would speak for a different key than the one requested.
        if (X509_PUBKEY_equal(tmpl->publicKey, sig->poposkInput->publicKey) != 1) {
            raise(CRMF_R_POPO_INCONSISTENT_PUBLIC_KEY);
            return false;
        }
        it = VARL_CRMF_POPOSIGNINGKEYINPUT_item();
        data = sig->poposkInput;
    } else {
        // With no poposkInput the signed data is the request itself, which must then name a
        // subject besides the public key.
        if (tmpl->subject == nullptr) {
            raise(CRMF_R_POPO_MISSING_SUBJECT);
            return false;
        }
        it = VARL_CRMF_CERTREQUEST_item();
        data = req->certReq;
    }
    // Both a mismatch (0) and an error (negative) become false through the comparison with 0.
    return ASN1_item_verify_pkey_ex(it, sig->algorithmIdentifier, sig->signature, data, nullptr,
                                    X509_PUBKEY_get0(tmpl->publicKey), libctx, propq) > 0;
}

// The cipher named by the symmetric algorithm: fetched, else built in. The
// errors of a successful search are dropped. *fetched is what to release.
const EVP_CIPHER* find_cipher(const X509_ALGOR* alg, EVP_CIPHER** fetched) {
    // An object whose name cannot be written leaves an empty name, so the lookups below run on
    // that instead of on uninitialised bytes.
    char name[50];
    *fetched = nullptr;
    if (OBJ_object_to_text(name, sizeof name, alg->algorithm, 0) <= 0)
        name[0] = '\0';
    // The mark lets a failed fetch followed by a successful built-in lookup leave no stale errors.
    // If both fail, the mark is dropped but the errors under it stay, and the unsupported-cipher
    // reason is added on top.
    ERR_place_mark();
    const EVP_CIPHER* cipher = *fetched = EVP_CIPHER_obtain(nullptr, name, nullptr);
    if (cipher == nullptr)
        cipher = EVP_find_cipher_by_name(name);
    if (cipher == nullptr) {
        ERR_drop_last_mark();
        raise(CRMF_R_UNSUPPORTED_CIPHER);
        return nullptr;
    }
    ERR_unwind_to_mark();
    return cipher;
}

}  // namespace

extern "C" {

// Returns 1 on success and 0 on failure, and a failure leaves the message's present proof
// untouched. The key is required for the signature method alone; pkey, digest and the contexts go
// unused in the others.
int VARL_CRMF_MSG_create_popo(int meth, VARL_CRMF_MSG* crm, EVP_PKEY* pkey, const EVP_MD* digest,
                              VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (crm == nullptr || (meth == VARL_CRMF_POPO_SIGNATURE && pkey == nullptr)) {
        raise(CRMF_R_NULL_ARGUMENT);
        return 0;
    }
    // No proof at all is a valid outcome: the old one is removed and the field stays null, which
    // VARL_CRMF_MSGS_verify_popo reports as a missing proof.
    if (meth == VARL_CRMF_POPO_NONE) {
        VARL_CRMF_POPO_release(crm->popo);
        crm->popo = nullptr;
        return 1;
    }
    // Unknown methods are turned away before anything is allocated, which lets the default case of
    // the switch below stand for KEYENC.
    if (meth != VARL_CRMF_POPO_RAVERIFIED && meth != VARL_CRMF_POPO_SIGNATURE && meth != VARL_CRMF_POPO_KEYENC) {
        raise(CRMF_R_UNSUPPORTED_METHOD_FOR_CREATING_POPO);
        return 0;
    }
    VARL_CRMF_POPO* popo = VARL_CRMF_POPO_create();
    if (popo == nullptr)
        return 0;
    bool ok = false;
    switch (meth) {
    case VARL_CRMF_POPO_RAVERIFIED:
        ok = (popo->value.raVerified = ASN1_NULL_create()) != nullptr;
        break;
    case VARL_CRMF_POPO_SIGNATURE:
        ok = (popo->value.signature = sign_request(crm, pkey, digest, libctx, propq)) != nullptr;
        break;
    default: {
        // The certificate comes back encrypted for the key (encrCert).
        VARL_CRMF_POPOPRIVKEY* pk = VARL_CRMF_POPOPRIVKEY_create();
        ASN1_INTEGER* n = pk != nullptr ? ASN1_INTEGER_create() : nullptr;
        // The integer is attached to pk, and pk to popo, after both allocations and the assignment
        // have succeeded. Until then each is owned here, so the failure branch releases the two
        // separately and popo holds no pointer to either.
        if (n != nullptr && ASN1_INTEGER_assign_long(n, VARL_CRMF_SUBSEQUENTMESSAGE_ENCRCERT) == 1) {
            pk->type = VARL_CRMF_POPOPRIVKEY_SUBSEQUENTMESSAGE;
            pk->value.subsequentMessage = n;
            popo->value.keyEncipherment = pk;
            ok = true;
        } else {
            ASN1_INTEGER_destroy(n);
            VARL_CRMF_POPOPRIVKEY_release(pk);
        }
        break;
    }
    }
    if (!ok) {
        VARL_CRMF_POPO_release(popo);
        return 0;
    }
    // The type selects the member of the value union, so it is set once that member is filled. The
    // old proof is released last, when nothing can fail any more.
    popo->type = meth;
    VARL_CRMF_POPO_release(crm->popo);
    crm->popo = popo;
    return 1;
}

// Returns 1 if the proof is accepted. rid is the position in the stack, not the certReqId inside a
// request.
int VARL_CRMF_MSGS_verify_popo(const VARL_CRMF_MSGS* reqs, int rid, int accept_raverified,
                               VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    const VARL_CRMF_MSG* req = reqs != nullptr ? tamzel::Stack<VARL_CRMF_MSG>::value(reqs, rid) : nullptr;
    if (req == nullptr) {
        raise(CRMF_R_NULL_ARGUMENT);
        return 0;
    }
    if (req->popo == nullptr) {
        raise(CRMF_R_POPO_MISSING);
        return 0;
    }
    switch (req->popo->type) {
    case VARL_CRMF_POPO_RAVERIFIED:
        // This form carries no evidence by itself, just the statement that an RA has checked
        // possession. The caller has to opt in to believing it.
        if (!accept_raverified) {
            raise(CRMF_R_POPO_RAVERIFIED_NOT_ACCEPTED);
            return 0;
        }
        return 1;
    case VARL_CRMF_POPO_SIGNATURE:
        return verify_signature(req, req->popo->value.signature, libctx, propq) ? 1 : 0;
    // Key encipherment proofs land here too: this file can create them, but a single message is
    // not enough to verify them.
    default:
        raise(CRMF_R_UNSUPPORTED_POPO_METHOD);
        return 0;
    }
}

// Returns a new certificate that the caller must release, or null. All working buffers are
// declared ahead of the do block, so each break reaches the one cleanup sequence after it.
X509* VARL_CRMF_ENCRYPTEDVALUE_get1_encCert(const VARL_CRMF_ENCRYPTEDVALUE* ecert, VARL_LIBRARY_CONTEXT* libctx,
                                           const char* propq, EVP_PKEY* pkey) {
    if (ecert == nullptr || ecert->symmAlg == nullptr || ecert->encSymmKey == nullptr || ecert->encValue == nullptr ||
        pkey == nullptr) {
        raise(CRMF_R_NULL_ARGUMENT);
        return nullptr;
    }
    EVP_CIPHER* fetched = nullptr;
    const EVP_CIPHER* cipher = find_cipher(ecert->symmAlg, &fetched);
    if (cipher == nullptr)
        return nullptr;
    X509* cert = nullptr;
    EVP_PKEY_CTX* pkctx = EVP_PKEY_CTX_create_for_key(libctx, pkey, propq);
    EVP_CIPHER_CTX* evpctx = nullptr;
    unsigned char* iv = nullptr;
    unsigned char* out = nullptr;
    unsigned char* ek = nullptr;
    size_t eksize = 0;
    // The second decrypt call overwrites eksize with the real key length, so the allocated size is
    // kept apart for the final wipe.
    size_t eksize_made = 0;
    const int keylen = EVP_CIPHER_key_length_of(cipher);
    const int ivlen = EVP_CIPHER_iv_length_of(cipher);
    const auto* enckey = ASN1_STRING_data_ptr(ecert->encSymmKey);
    const auto enckeylen = static_cast<size_t>(ASN1_STRING_get_length(ecert->encSymmKey));
    do {
        // The first decrypt call has no output buffer and just reports how much room is needed,
        // which may exceed the actual key length.
        if (pkctx == nullptr || EVP_PKEY_decrypt_start(pkctx) <= 0 ||
            EVP_PKEY_decrypt(pkctx, nullptr, &eksize, enckey, enckeylen) <= 0)
            break;
        eksize_made = eksize == 0 ? 1 : eksize;
        if ((ek = static_cast<unsigned char*>(VARL_zalloc(eksize_made))) == nullptr)
            break;
        const int r = EVP_PKEY_decrypt(pkctx, ek, &eksize, enckey, enckeylen);
        // Whatever went wrong in the key decryption is not told apart.
        ERR_empty_queue();
        namespace ct = tamzel::ct;
        const auto ur = static_cast<uint32_t>(r);
        // All ones if decryption succeeded and gave a key of the cipher's length, else 0, computed
        // without branching on the parts. With r = 1 and eksize = keylen = 16 each term is
        // 0xffffffff. r = -1 sets the top bit, r = 0 trips is_zero, and a 24-byte key fails eq;
        // each gives 0, so the three cases look alike.
        const uint32_t good = ~ct::msb_mask(ur) & ~ct::is_zero(ur) &
                              ct::eq(static_cast<uint32_t>(eksize), static_cast<uint32_t>(keylen));
        if (good == 0) {  // public: the verdict alone
            raise(CRMF_R_ERROR_DECRYPTING_SYMMETRIC_KEY);
            break;
        }
        if (ivlen < 0 || (iv = static_cast<unsigned char*>(VARL_zalloc(ivlen == 0 ? 1 : ivlen))) == nullptr)
            break;
        const ASN1_TYPE* param = ecert->symmAlg->parameter;
        // The IV is the algorithm's parameter, an octet string of exactly ivlen bytes. The call
        // reports the full length of the string, so one that is too long is refused, not cut. The
        // parameter is required even if ivlen is 0.
        if (param == nullptr || ASN1_TYPE_get_octetstring(param, iv, ivlen) != ivlen) {
            raise(CRMF_R_MALFORMED_IV);
            break;
        }
        const int inlen = ASN1_STRING_get_length(ecert->encValue);
        const int block = EVP_CIPHER_block_size_of(cipher);
        int n = 0, m = 0;
        // One block beyond the input length is the most that decryption may write. Padding is
        // switched off, so for a block cipher encValue must be a whole number of blocks, and any
        // filler after the certificate stays in the output.
        if ((out = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(inlen) + block))) == nullptr ||
            (evpctx = EVP_CIPHER_CTX_alloc()) == nullptr ||
            EVP_DecryptInitEngine(evpctx, cipher, nullptr, ek, iv) != 1 ||
            EVP_CIPHER_CTX_choose_padding(evpctx, 0) != 1 ||
            EVP_DecryptUpdate(evpctx, out, &n, ASN1_STRING_data_ptr(ecert->encValue), inlen) != 1 ||
            EVP_DecryptFinish(evpctx, out + n, &m) != 1) {
            raise(CRMF_R_ERROR_DECRYPTING_CERTIFICATE);
            break;
        }
        const unsigned char* p = out;
        if ((cert = X509_create_ex(libctx, propq)) == nullptr)
            break;
        if (X509_from_der(&cert, &p, n + m) == nullptr) {
            // A failed decode leaves the object given to it as it was.
            X509_release(cert);
            cert = nullptr;
            raise(CRMF_R_ERROR_DECODING_CERTIFICATE);
        }
    } while (false);
    EVP_PKEY_CTX_release(pkctx);
    EVP_CIPHER_CTX_dispose(evpctx);
    EVP_CIPHER_release(fetched);
    VARL_free(out);
    VARL_free(iv);
    // The buffer held the symmetric key, so the whole allocation is wiped before it is freed.
    if (ek != nullptr)
        VARL_clear_free(ek, eksize_made);
    return cert;
}

}  // extern "C"
