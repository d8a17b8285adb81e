// Protecting outgoing messages: a password-based MAC over a shared secret
// or a signature by the own key, the key identifier, and the certificates
// the peer needs in extraCerts.
#include "internal/cmp_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pkey_der.h"
#include "internal/stack.h"
#include "varnel/objects.h"

namespace {

using tamzel::Stack;

// Fills in the protection of a CMP message: the algorithm and key identifier in the header, the
// protection bits, and extraCerts. varl_cmp_msg_protect clears old protection and runs
// protect_steps, which picks one of three ways from the context: unprotected, a MAC when
// secretValue is set, otherwise a signature with cert and pkey. The header is completed first,
// because varl_cmp_calc_protection reads the algorithm back from it and the protection covers the
// header itself. The certificates can follow later, since they are not part of the protected data.
void raise(int reason) { VARL_RAISE(ERR_LIB_CMP, reason); }

// The DER of the header and body as protected; 0 length on failure.
int protected_part_der(const VARL_CMP_MSG* msg, unsigned char** der) {
    // Borrows the header and body pointers only for the encoding, so nothing in it is released
    // here.
    VARL_CMP_PROTECTEDPART part = {msg->header, msg->body};
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(&part), der, VARL_CMP_PROTECTEDPART_item());
}

// Works from the parameters stored in the header, not from the context's settings, so the MAC
// matches what the message tells its receiver. The caller owns the result.
ASN1_BIT_STRING* mac_protection(const VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg) {
    const ASN1_TYPE* param = msg->header->protectionAlg->parameter;
    if (ctx->secretValue == nullptr) {
        raise(CMP_R_MISSING_PBM_SECRET);
        return nullptr;
    }
    // The type has to be tested before value.sequence is read, because value is a union.
    if (param == nullptr || param->type != V_ASN1_SEQUENCE || param->value.sequence == nullptr) {
        raise(CMP_R_ERROR_CALCULATING_PROTECTION);
        return nullptr;
    }
    unsigned char* der = nullptr;
    const int der_len = protected_part_der(msg, &der);
    if (der_len <= 0) {
        raise(CMP_R_ERROR_CALCULATING_PROTECTION);
        return nullptr;
    }
    // Decoding advances the pointer it is given, so a local copy is passed.
    const unsigned char* p = ASN1_STRING_data_ptr(param->value.sequence);
    VARL_CRMF_PBMPARAMETER* pbm =
        VARL_CRMF_PBMPARAMETER_decode(nullptr, &p, ASN1_STRING_get_length(param->value.sequence));
    ASN1_BIT_STRING* prot = nullptr;
    unsigned char* mac = nullptr;
    size_t mac_len = 0;
    // From here on no branch returns early: der, mac and pbm are released below whichever step
    // failed, and prot is non-null only when it holds the complete MAC.
    if (pbm == nullptr) {
        raise(CMP_R_WRONG_ALGORITHM_OID);
    } else if (VARL_CRMF_pbm_new(ctx->libctx, ctx->propq, pbm, der, static_cast<size_t>(der_len),
                                 ASN1_STRING_data_ptr(ctx->secretValue),
                                 static_cast<size_t>(ASN1_STRING_get_length(ctx->secretValue)), &mac,
                                 &mac_len) == 1 &&
               (prot = ASN1_BIT_STRING_create()) != nullptr) {
        if (ASN1_STRING_set(prot, mac, static_cast<int>(mac_len)) == 1) {
            // Zero unused bits, so that trailing zero bytes are kept.
            prot->flags = (prot->flags & ~0x07) | ASN1_STRING_FLAG_BITS_LEFT;
        } else {
            ASN1_BIT_STRING_destroy(prot);
            prot = nullptr;
        }
    }
    VARL_free(der);
    VARL_free(mac);
    VARL_CRMF_PBMPARAMETER_release(pbm);
    return prot;
}

ASN1_BIT_STRING* signature_protection(const VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg) {
    if (ctx->pkey == nullptr) {
        raise(CMP_R_MISSING_KEY_INPUT_FOR_CREATING_PROTECTION);
        return nullptr;
    }
    int md_nid = 0;
    const EVP_MD* md = nullptr;
    // The digest is derived from the signature algorithm already in the header;
    // sha256WithRSAEncryption, for example, leads to SHA-256. The key type of the pair is not
    // asked for.
    if (OBJ_pair_for_signature(OBJ_object_to_nid(msg->header->protectionAlg->algorithm), &md_nid, nullptr) != 1 ||
        (md = EVP_find_digest_by_name(OBJ_nid2sn(md_nid))) == nullptr) {
        raise(CMP_R_UNKNOWN_ALGORITHM_ID);
        return nullptr;
    }
    ASN1_BIT_STRING* prot = ASN1_BIT_STRING_create();
    if (prot == nullptr)
        return nullptr;
    VARL_CMP_PROTECTEDPART part = {msg->header, msg->body};
    // The null algorithm arguments mean signing writes no identifier; set_sig_algor has put it in
    // the header before, where the signature covers it.
    if (ASN1_item_sign_ex(VARL_CMP_PROTECTEDPART_item(), nullptr, nullptr, prot, &part, nullptr, ctx->pkey, md,
                          ctx->libctx, ctx->propq) <= 0) {
        ASN1_BIT_STRING_destroy(prot);
        return nullptr;
    }
    return prot;
}

// The MAC parameters as protectionAlg.
bool set_pbm_algor(const VARL_CMP_CTX* ctx, VARL_CMP_PKIHEADER* hdr) {
    // These parameters end up as DER in protectionAlg, and mac_protection later decodes those same
    // bytes to compute the MAC.
    VARL_CRMF_PBMPARAMETER* pbm =
        VARL_CRMF_pbmp_new(ctx->libctx, static_cast<size_t>(ctx->pbm_slen), EVP_MD_nid_of(ctx->pbm_owf),
                           static_cast<size_t>(ctx->pbm_itercnt), ctx->pbm_mac);
    if (pbm == nullptr)
        return false;
    unsigned char* der = nullptr;
    const int len = VARL_CRMF_PBMPARAMETER_encode(pbm, &der);
    VARL_CRMF_PBMPARAMETER_release(pbm);
    // A failed encoding leaves seq null, which makes ok false and sends control to the common
    // cleanup.
    ASN1_STRING* seq = len > 0 ? ASN1_STRING_create() : nullptr;
    bool ok = seq != nullptr && ASN1_STRING_set(seq, der, len) == 1;
    VARL_free(der);
    if (ok && hdr->protectionAlg == nullptr)
        ok = (hdr->protectionAlg = X509_ALGOR_create()) != nullptr;
    // On success the algorithm takes over seq, hence the return before the destroy below; on
    // failure seq still belongs to this function.
    if (ok && X509_ALGOR_assign(hdr->protectionAlg, OBJ_nid2obj(NID_id_PasswordBasedMAC), V_ASN1_SEQUENCE, seq) == 1)
        return true;
    ASN1_STRING_destroy(seq);
    return false;
}

// Combines the context's digest with the type of its key into one signature identifier, for
// example SHA-256 and RSA. V_ASN1_UNDEF leaves the parameters absent. The key must be set, which
// protect_steps checks beforehand.
bool set_sig_algor(const VARL_CMP_CTX* ctx, VARL_CMP_PKIHEADER* hdr) {
    int sig_nid = 0;
    if (OBJ_signature_for_pair(&sig_nid, EVP_MD_nid_of(ctx->digest), EVP_PKEY_query_base_id(ctx->pkey)) != 1) {
        VARL_RAISE_AS("set_sig_algor", ERR_LIB_CMP, CMP_R_UNSUPPORTED_KEY_TYPE);
        return false;
    }
    if (hdr->protectionAlg == nullptr && (hdr->protectionAlg = X509_ALGOR_create()) == nullptr)
        return false;
    return X509_ALGOR_assign(hdr->protectionAlg, OBJ_nid2obj(sig_nid), V_ASN1_UNDEF, nullptr) == 1;
}

bool protect_steps(VARL_CMP_CTX* ctx, VARL_CMP_MSG* msg) {
    VARL_CMP_PKIHEADER* hdr = msg->header;
    // An unprotected message gets neither algorithm nor protection, but the reference value still
    // names the sender.
    if (ctx->unprotectedSend) {
        if (ctx->referenceValue != nullptr && !varl_cmp_hdr_put_senderKID(hdr, ctx->referenceValue))
            return false;
    } else if (ctx->secretValue != nullptr) {
        if (!set_pbm_algor(ctx, hdr))
            return false;
        if (ctx->referenceValue != nullptr && !varl_cmp_hdr_put_senderKID(hdr, ctx->referenceValue))
            return false;
    } else {
        if (ctx->cert == nullptr || ctx->pkey == nullptr) {
            raise(CMP_R_MISSING_KEY_INPUT_FOR_CREATING_PROTECTION);
            return false;
        }
        // The peer verifies with the public key in the certificate, so a signature by a different
        // key could not be verified.
        if (X509_check_private_key(ctx->cert, ctx->pkey) != 1) {
            raise(CMP_R_CERT_AND_KEY_DO_NOT_MATCH);
            return false;
        }
        if (!set_sig_algor(ctx, hdr))
            return false;
        // The certificate's subject key identifier is preferred and the reference value is the
        // fallback. With neither, senderKID stays unset, which the last check accepts only if the
        // sender name is not empty.
        const ASN1_OCTET_STRING* kid = X509_get0_skid(ctx->cert);
        if (kid == nullptr)
            kid = ctx->referenceValue;
        if (kid != nullptr && !varl_cmp_hdr_put_senderKID(hdr, kid))
            return false;
    }
    // Must come after every change to the header: a field altered later would no longer match the
    // MAC or signature.
    if (!ctx->unprotectedSend && (msg->protection = varl_cmp_calc_protection(ctx, msg)) == nullptr)
        return false;
    if (!varl_cmp_msg_add_extraCerts(ctx, msg))
        return false;
    if (varl_cmp_name_is_empty_dn(hdr->sender) && hdr->senderKID == nullptr) {
        raise(CMP_R_MISSING_SENDER_IDENTIFICATION);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Chooses by the identifier in the header: the password-based MAC goes to mac_protection, and
// anything else is treated as a signature. Null arguments give null with no reason queued.
ASN1_BIT_STRING* varl_cmp_calc_protection(const VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg) {
    if (ctx == nullptr || msg == nullptr || msg->header == nullptr)
        return nullptr;
    if (msg->header->protectionAlg == nullptr) {
        raise(CMP_R_UNKNOWN_ALGORITHM_ID);
        return nullptr;
    }
    if (OBJ_object_to_nid(msg->header->protectionAlg->algorithm) == NID_id_PasswordBasedMAC)
        return mac_protection(ctx, msg);
    return signature_protection(ctx, msg);
}

int varl_cmp_msg_add_extraCerts(VARL_CMP_CTX* ctx, VARL_CMP_MSG* msg) {
    if (ctx == nullptr || msg == nullptr)
        return 0;
    if (!ctx->unprotectedSend && ctx->secretValue == nullptr && ctx->cert != nullptr && ctx->pkey != nullptr) {
        // The chain is built once and kept in the context for later messages. A failure is only a
        // warning, and the next message tries again because chain is still null.
        if (ctx->chain == nullptr) {
            VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "trying to build chain for own CMP signer cert");
            ctx->chain = X509_build_chain(ctx->cert, ctx->untrusted, nullptr, 0, ctx->libctx, ctx->propq);
            if (ctx->chain != nullptr) {
                VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "success building chain for own CMP signer cert");
            } else {
                VARL_CMP_CTX_report_errors(ctx);
                VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "could not build chain for own CMP signer cert");
            }
        }
        // Prepending puts the signer's certificates ahead of others already in the list;
        // self-signed ones are left out.
        constexpr int kFront = X509_ADD_UP_REF | X509_ADD_PREPEND | X509_ADD_NO_DUP | X509_ADD_NO_SELF_SIGNED;
        if (ctx->chain != nullptr) {
            if (!varl_x509_add_cert_list_new(&msg->extraCerts, ctx->chain, kFront))
                return 0;
        } else {
            if (!varl_x509_add_cert_new(&msg->extraCerts, ctx->cert, kFront))
                return 0;
            VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "fallback: adding just own CMP signer cert");
        }
    }
    if (!varl_x509_add_cert_list_new(&msg->extraCerts, ctx->extraCertsOut, X509_ADD_UP_REF | X509_ADD_NO_DUP))
        return 0;
    // The field is optional, so an empty list is replaced by null and omitted from the encoding.
    if (Stack<X509>::count(msg->extraCerts) == 0) {
        Stack<X509>::release_all<X509_release>(msg->extraCerts);
        msg->extraCerts = nullptr;
    }
    return 1;
}

int varl_cmp_msg_protect(VARL_CMP_CTX* ctx, VARL_CMP_MSG* msg) {
    if (ctx == nullptr || msg == nullptr || msg->header == nullptr)
        return 0;
    // Allows a message to be protected again. The pointers are cleared at once, so that a failure
    // further on leaves no dangling pointer and set_pbm_algor or set_sig_algor creates a new
    // algorithm.
    X509_ALGOR_destroy(msg->header->protectionAlg);
    msg->header->protectionAlg = nullptr;
    ASN1_BIT_STRING_destroy(msg->protection);
    msg->protection = nullptr;
    if (protect_steps(ctx, msg))
        return 1;
    // Queued after the more specific reason, if a step gave one. The header may already be partly
    // filled in at this point.
    raise(CMP_R_ERROR_PROTECTING_MESSAGE);
    return 0;
}

}  // extern "C"
