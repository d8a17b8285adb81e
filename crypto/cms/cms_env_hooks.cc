// What the key types write into a recipient's algorithms before the content
// key is wrapped, and what they set on the operation context from the
// algorithms they read: RSA for key transport (PKCS#1 v1.5 or OAEP with its
// digests and label); DH (ESDH with the X9.42 derivation) and EC (the X9.63
// derivation schemes over the shared info) for key agreement, which also
// write and read the originator's public key.
#include <climits>
#include <cstring>

#include "cms_local.h"
#include "internal/mem.h"
#include "varnel/bn.h"
#include "varnel/decoder.h"
#include "varnel/pkey_ctrl.h"
#include "varnel/pkey_ops.h"
#include "varnel/rsa.h"
#include "varnel/rsa_asn1.h"
#include "varnel/rsa_ctrl.h"

namespace {

using namespace tamzel::cms;

constexpr int kPadPkcs1 = 1;
constexpr int kPadOaep = 4;
constexpr int kNidRsaesOaep = 919;
constexpr int kNidMgf1 = 911;
constexpr int kNidPSpecified = 935;

// Owns the parameter structure while rsa_write_algorithm fills it, so each early return frees
// whatever has been hung on it so far. Creation can fail, which is why p is tested before its
// first use.
struct OaepParams {
    RSA_OAEP_PARAMS* p = RSA_OAEP_PARAMS_create();
    ~OaepParams() { RSA_OAEP_PARAMS_destroy(p); }
};

// Turns the padding already chosen on the operation context into the recipient's key-encryption
// identifier. The context is only queried here, so padding, digests and label must be set before
// this runs. Returns 1 on success and 0 on any failure, including a padding mode that is neither
// of the two known ones.
int rsa_write_algorithm(CMS_RecipientInfo* ri) {
    X509_ALGOR* alg = nullptr;
    if (!CMS_RecipientInfo_ktri_get0_algs(ri, nullptr, nullptr, &alg))
        return 0;
    EVP_PKEY_CTX* pctx = CMS_RecipientInfo_key_ctx_of(ri);
    // The default stands when the recipient has no operation context: the query is skipped, pad
    // stays 1 and the plain RSA identifier is written. Past the OAEP check below, pctx is
    // therefore known to be non-null.
    int pad = kPadPkcs1;
    if (pctx != nullptr && EVP_PKEY_CTX_query_rsa_padding(pctx, &pad) <= 0)
        return 0;
    if (pad == kPadPkcs1)
        return X509_ALGOR_assign(alg, OBJ_nid2obj(kNidRsaEncryption), V_ASN1_NULL, nullptr) ? 1 : 0;
    if (pad != kPadOaep)
        return 0;
    const EVP_MD* md = nullptr;
    const EVP_MD* mgf1md = nullptr;
    unsigned char* label = nullptr;
    if (EVP_PKEY_CTX_query_rsa_oaep_md(pctx, &md) <= 0 || EVP_PKEY_CTX_query_rsa_mgf1_md(pctx, &mgf1md) <= 0)
        return 0;
    // The label pointer is borrowed from the context and must not be freed here. A length of 0
    // means no label, and then pSourceFunc is left unset; a negative length is an error.
    const int labellen = EVP_PKEY_CTX_get0_rsa_oaep_label(pctx, &label);
    if (labellen < 0)
        return 0;
    OaepParams oaep;
    if (oaep.p == nullptr || !X509_ALGOR_new_for_md(&oaep.p->hashFunc, md) ||
        !X509_ALGOR_mgf1_for_md(&oaep.p->maskGenFunc, mgf1md))
        return 0;
    if (labellen > 0) {
        ASN1_OCTET_STRING* los = ASN1_OCTET_STRING_create();
        // The order of these tests decides who owns los. The assignment comes last and takes los
        // over only when it succeeds, so whichever test fails, los still belongs to this function
        // and is freed once below. A pSourceFunc created by then is freed with oaep.
        if (los == nullptr || !ASN1_STRING_set(los, label, labellen) ||
            (oaep.p->pSourceFunc = X509_ALGOR_create()) == nullptr ||
            !X509_ALGOR_assign(oaep.p->pSourceFunc, OBJ_nid2obj(kNidPSpecified), V_ASN1_OCTET_STRING, los)) {
            ASN1_OCTET_STRING_destroy(los);
            return 0;
        }
    }
    ASN1_STRING* packed = ASN1_item_pack(oaep.p, RSA_OAEP_PARAMS_item(), nullptr);
    if (packed == nullptr)
        return 0;
    // On success alg owns packed. On failure it does not, so packed is released here. The packed
    // string is a separate encoding, so oaep can be destroyed on return without affecting it.
    if (!X509_ALGOR_assign(alg, OBJ_nid2obj(kNidRsaesOaep), V_ASN1_SEQUENCE, packed)) {
        ASN1_STRING_destroy(packed);
        return 0;
    }
    return 1;
}

// The reverse of rsa_write_algorithm: reads the recipient's identifier and sets the context to
// match, so that decryption uses the sender's digests and label. A missing context gives 0, while
// every later failure gives -1; callers should test for a positive result.
int rsa_cms_decrypt(CMS_RecipientInfo* ri) {
    EVP_PKEY_CTX* pctx = CMS_RecipientInfo_key_ctx_of(ri);
    if (pctx == nullptr)
        return 0;
    X509_ALGOR* alg = nullptr;
    if (!CMS_RecipientInfo_ktri_get0_algs(ri, nullptr, nullptr, &alg))
        return -1;
    const int nid = OBJ_object_to_nid(alg->algorithm);
    // Plain RSA needs no settings from the message, so the context is left exactly as the caller
    // prepared it.
    if (nid == kNidRsaEncryption)
        return 1;
    if (nid != kNidRsaesOaep) {
        CMS_FAIL(CMS_R_UNSUPPORTED_ENCRYPTION_TYPE);
        return -1;
    }
    auto* oaep = static_cast<RSA_OAEP_PARAMS*>(ASN1_TYPE_decode_sequence(RSA_OAEP_PARAMS_item(), alg->parameter));
    if (oaep == nullptr) {
        CMS_FAIL(CMS_R_INVALID_OAEP_PARAMETERS);
        return -1;
    }
    // From here on, failures go through done, which frees label, inner and oaep. All locals are
    // declared before the first goto because C++ forbids jumping forward over an initialisation
    // into its scope. ret stays -1 until every setting has been accepted.
    int ret = -1;
    X509_ALGOR* inner = nullptr;
    const EVP_MD* mgf1md = nullptr;
    const EVP_MD* md = nullptr;
    unsigned char* label = nullptr;
    int labellen = 0;
    // The mask function is an optional field. When present it must be MGF1, and its parameter is
    // decoded into inner, the identifier of the digest MGF1 uses. When absent, inner stays null
    // and the digest lookup below receives that null.
    if (oaep->maskGenFunc != nullptr) {
        if (OBJ_object_to_nid(oaep->maskGenFunc->algorithm) != kNidMgf1 ||
            (inner = X509_ALGOR_mgf1_decode(oaep->maskGenFunc)) == nullptr) {
            CMS_FAIL(CMS_R_INVALID_OAEP_PARAMETERS);
            goto done;
        }
    }
    if ((mgf1md = varl_x509_algor_get_md(inner)) == nullptr || (md = varl_x509_algor_get_md(oaep->hashFunc)) == nullptr)
        goto done;
    if (oaep->pSourceFunc != nullptr) {
        X509_ALGOR* src = oaep->pSourceFunc;
        if (OBJ_object_to_nid(src->algorithm) != kNidPSpecified) {
            CMS_FAIL(CMS_R_UNSUPPORTED_LABEL_SOURCE);
            goto done;
        }
        if (src->parameter == nullptr || src->parameter->type != V_ASN1_OCTET_STRING) {
            CMS_FAIL(CMS_R_INVALID_LABEL);
            goto done;
        }
        // The label is copied because los belongs to oaep, which is freed at the end, while the
        // context needs a buffer it can keep. An empty label allocates nothing and is handled like
        // an absent one: label stays null and no label is set.
        const ASN1_OCTET_STRING* los = src->parameter->value.octet_string;
        labellen = los->length;
        if (labellen > 0) {
            if ((label = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(labellen)))) == nullptr)
                goto done;
            std::memcpy(label, los->data, static_cast<size_t>(labellen));
        }
    }
    if (EVP_PKEY_CTX_choose_rsa_padding(pctx, kPadOaep) <= 0 || EVP_PKEY_CTX_choose_rsa_oaep_md(pctx, md) <= 0 ||
        EVP_PKEY_CTX_choose_rsa_mgf1_md(pctx, mgf1md) <= 0)
        goto done;
    if (label != nullptr) {
        if (EVP_PKEY_CTX_set0_rsa_oaep_label(pctx, label, labellen) <= 0)
            goto done;
        // The context now owns the buffer. Clearing the pointer keeps the cleanup at done from
        // freeing it a second time.
        label = nullptr;
    }
    ret = 1;
done:
    VARL_free(label);
    X509_ALGOR_destroy(inner);
    RSA_OAEP_PARAMS_destroy(oaep);
    return ret;
}

// Key agreement, shared by both key types.

constexpr int kNidDhPublicNumber = 920;
constexpr int kNidEsdh = 245;
constexpr int kNidEcPublicKey = 408;
constexpr int kNidDhStdKdf = 946;
constexpr int kNidDhCofactorKdf = 947;
constexpr int kNidSha1 = 64;
constexpr unsigned long kWrapMode = 0x10002;
// Both kinds are positive, so the writers can treat a query result of 0 or below as a failure
// without confusing it with "no derivation chosen".
constexpr int kKdfNone = 1;
constexpr int kKdfX9 = 2;  // X9.42 for DH, X9.63 for ECDH
constexpr int kSelectParameters = 0x84;

// The key-wrap identifier of the recipient's wrap cipher: its object and
// the parameters the cipher writes, none when it writes nothing.
X509_ALGOR* wrap_identifier(EVP_CIPHER_CTX* wctx) {
    // Each step depends on the one before through null: no cipher means no alg, and no alg means
    // no param. The single test on param therefore covers all three, and the failure path can
    // destroy both pointers whichever of them were reached. The caller owns the returned
    // identifier.
    const EVP_CIPHER* wrap = EVP_CIPHER_CTX_cipher_of(wctx);
    X509_ALGOR* alg = wrap != nullptr ? X509_ALGOR_create() : nullptr;
    ASN1_TYPE* param = alg != nullptr ? ASN1_TYPE_create() : nullptr;
    if (param == nullptr || EVP_CIPHER_write_asn1_params(wctx, param) <= 0) {
        ASN1_TYPE_destroy(param);
        X509_ALGOR_destroy(alg);
        return nullptr;
    }
    // A freshly created identifier already holds a placeholder object, which is released before
    // being replaced.
    ASN1_OBJECT_destroy(alg->algorithm);
    alg->algorithm = OBJ_nid2obj(EVP_CIPHER_base_nid_of(wrap));
    ASN1_TYPE_destroy(alg->parameter);
    alg->parameter = nullptr;
    // The type stays undefined when the cipher wrote no parameters. The field is then left null,
    // so it is omitted from the encoding rather than written as an explicit NULL. Otherwise alg
    // takes param over.
    if (param->type == V_ASN1_UNDEF)
        ASN1_TYPE_destroy(param);
    else
        alg->parameter = param;
    return alg;
}

// keyEncryptionAlgorithm becomes nid over the DER of the wrap identifier.
int set_kek_algorithm(X509_ALGOR* kekalg, int nid, const X509_ALGOR* wrap) {
    unsigned char* der = nullptr;
    // The result is nested: the outer identifier names the key agreement scheme, and its parameter
    // is a SEQUENCE holding the complete DER of the wrap identifier. received_wrap undoes this on
    // the reading side.
    const int n = X509_ALGOR_to_der(wrap, &der);
    ASN1_STRING* seq = n > 0 ? ASN1_STRING_type_new(V_ASN1_SEQUENCE) : nullptr;
    if (seq == nullptr) {
        VARL_free(der);
        return 0;
    }
    // seq takes over the der buffer without copying, so from here on freeing seq frees both, and
    // der must not be freed separately.
    ASN1_STRING_adopt(seq, der, n);
    if (!X509_ALGOR_assign(kekalg, OBJ_nid2obj(nid), V_ASN1_SEQUENCE, seq)) {
        ASN1_STRING_destroy(seq);
        return 0;
    }
    return 1;
}

// A copy of the user keying material for a derivation that takes it over
// (*pukm NULL and *plen 0 without one): 0 when the copy fails.
int copy_ukm(const ASN1_OCTET_STRING* ukm, unsigned char** pukm, int* plen) {
    *pukm = nullptr;
    *plen = 0;
    // Absent and empty keying material are treated alike and count as success, so callers must
    // tell failure from "none" by the return value and not by a null pointer.
    if (ukm == nullptr || ukm->length <= 0)
        return 1;
    if ((*pukm = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(ukm->length)))) == nullptr)
        return 0;
    std::memcpy(*pukm, ukm->data, static_cast<size_t>(ukm->length));
    *plen = ukm->length;
    return 1;
}

// The originator's public key written when it is still empty: its
// algorithm nid without parameters and the key's bytes.
int write_originator_key(CMS_RecipientInfo* ri, int nid, unsigned char* pub, int publen) {
    // This function takes over pub on every path: it is either freed here or adopted by the bit
    // string. Callers must not touch it after the call, whatever the result.
    X509_ALGOR* alg = nullptr;
    ASN1_BIT_STRING* bits = nullptr;
    if (!CMS_RecipientInfo_kari_get0_orig_id(ri, &alg, &bits, nullptr, nullptr, nullptr) || alg == nullptr ||
        bits == nullptr) {
        VARL_free(pub);
        return 0;
    }
    // An algorithm that is already set means the originator key has been filled in before. It is
    // kept, the new bytes are dropped, and the call still succeeds.
    if (OBJ_object_to_nid(alg->algorithm) != NID_undef) {
        VARL_free(pub);
        return 1;
    }
    if (publen <= 0 || !X509_ALGOR_assign(alg, OBJ_nid2obj(nid), V_ASN1_UNDEF, nullptr)) {
        VARL_free(pub);
        return 0;
    }
    ASN1_STRING_adopt(bits, pub, publen);
    // The low three flag bits hold the number of unused bits in the last byte, and the other flag
    // tells the encoder to use that number as it stands. Without it the encoder would trim
    // trailing zero bits: a key ending in byte 0x80 would be written with 7 unused bits. Clearing
    // the count and setting the flag declares 0 unused bits, so all bytes count in full.
    bits->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
    bits->flags |= ASN1_STRING_FLAG_BITS_LEFT;
    return 1;
}

// The originator's public key and algorithm, both present, of the nid.
bool originator_key_of(CMS_RecipientInfo* ri, int nid, X509_ALGOR** palg, ASN1_BIT_STRING** pbits) {
    return CMS_RecipientInfo_kari_get0_orig_id(ri, palg, pbits, nullptr, nullptr, nullptr) && *palg != nullptr &&
           *pbits != nullptr && OBJ_object_to_nid((*palg)->algorithm) == nid && (*pbits)->data != nullptr &&
           (*pbits)->length > 0;
}

// Whether the peer still has to come from the originator key the message
// carries. A provider's derivation keeps its peer to itself: an originator
// named by certificate means the caller attached that certificate's key.
bool needs_originator_key(CMS_RecipientInfo* ri, EVP_PKEY_CTX* pctx) {
    if (EVP_PKEY_CTX_peer_key_of(pctx) != nullptr)
        return false;
    X509_ALGOR* alg = nullptr;
    // This query is only a probe, and its failure is not an error in itself. The mark removes
    // whatever it put on the error queue, so no stale entry is left to confuse a caller.
    ERR_place_mark();
    const int r = CMS_RecipientInfo_kari_get0_orig_id(ri, &alg, nullptr, nullptr, nullptr, nullptr);
    ERR_unwind_to_mark();
    // Only a successful query that yields no originator algorithm counts as "named by certificate"
    // and skips the attach step. A failed query returns true, so agreement_read goes on to
    // attach_originator, which then decides.
    return r != 1 || alg != nullptr;
}

// The peer key (of the originator's parameters) given the encoded public
// key and attached to the derivation context, validated.
bool attach_peer(EVP_PKEY_CTX* pctx, EVP_PKEY* peer, const unsigned char* pub, size_t publen) {
    // The parameters must already be in peer before the bytes are set, since the encoded key
    // carries only the public value and not its group. The final 1 asks for validation of the
    // peer. A null peer is accepted as input and gives false, which lets callers pass a failed
    // construction straight in.
    return peer != nullptr && EVP_PKEY_set_encoded_pubkey(peer, pub, publen) > 0 &&
           EVP_PKEY_derive_set_peer_ex(pctx, peer, 1) > 0;
}

// Returns a new key holding only the domain parameters of from, ready to receive a public value.
// The caller releases it. Null is returned if either creation or copying fails.
EVP_PKEY* key_with_parameters_of(const EVP_PKEY* from) {
    EVP_PKEY* pk = EVP_PKEY_new();
    if (pk != nullptr && EVP_PKEY_copy_parameters(pk, from) <= 0) {
        EVP_PKEY_release(pk);
        return nullptr;
    }
    return pk;
}

// The wrap cipher a received key-wrap identifier names, set up on the
// recipient's wrap context with its parameters: the wrap key's length, or
// 0 on failure.
int prepare_wrap(CMS_RecipientInfo* ri, EVP_PKEY_CTX* pctx, const X509_ALGOR* wrap) {
    EVP_CIPHER_CTX* wctx = CMS_RecipientInfo_kari_cipher_ctx_of(ri);
    char name[kNameBuffer];
    // The cipher is looked up by the text form of the object in the message, using the library
    // context and property query of the key's own context, so the same provider selection applies
    // to both.
    if (wctx == nullptr || OBJ_object_to_text(name, sizeof name, wrap->algorithm, 0) <= 0)
        return 0;
    EVP_CIPHER* cipher = EVP_CIPHER_obtain(EVP_PKEY_CTX_libctx_of(pctx), name, EVP_PKEY_CTX_properties_of(pctx));
    int keylen = 0;
    // The message chooses this cipher, so anything that is not in key-wrap mode is refused before
    // the context is initialised. Parameters are read after the initialisation, because they apply
    // to the cipher selected there, and the key length is read last. No key is set yet: it does
    // not exist until the derivation has run.
    if (cipher != nullptr && EVP_CIPHER_mode_of(cipher) == kWrapMode &&
        EVP_EncryptInitEngine(wctx, cipher, nullptr, nullptr, nullptr) > 0 &&
        EVP_CIPHER_read_asn1_params(wctx, wrap->parameter) > 0)
        keylen = EVP_CIPHER_CTX_key_length_of(wctx);
    // The local reference can be dropped on all paths, since the wrap context holds its own after
    // a successful initialisation.
    EVP_CIPHER_release(cipher);
    return keylen > 0 ? keylen : 0;
}

// The key-wrap identifier a keyEncryptionAlgorithm carries, decoded.
X509_ALGOR* received_wrap(const X509_ALGOR* kekalg) {
    if (kekalg->parameter == nullptr || kekalg->parameter->type != V_ASN1_SEQUENCE)
        return nullptr;
    return static_cast<X509_ALGOR*>(ASN1_TYPE_decode_sequence(X509_ALGOR_item(), kekalg->parameter));
}

// Frees the decoded or built wrap identifier when the scope ends, so the long condition chains
// below can fail at any step without cleanup code of their own.
struct AlgorHolder {
    X509_ALGOR* p = nullptr;
    ~AlgorHolder() { X509_ALGOR_destroy(p); }
};

// DH: the originator's public value as an INTEGER, ESDH with the X9.42
// derivation under SHA-1 over the wrap cipher's object.
int dh_write(CMS_RecipientInfo* ri) {
    EVP_PKEY_CTX* pctx = CMS_RecipientInfo_key_ctx_of(ri);
    if (pctx == nullptr)
        return 0;
    EVP_PKEY* pk = EVP_PKEY_CTX_key_of(pctx);
    X509_ALGOR* alg = nullptr;
    ASN1_BIT_STRING* bits = nullptr;
    if (CMS_RecipientInfo_kari_get0_orig_id(ri, &alg, &bits, nullptr, nullptr, nullptr) != 1)
        return 0;
    // Only an originator key field that is present and still empty is filled. With alg null, the
    // originator is identified in another way and no key is written.
    if (alg != nullptr && OBJ_object_to_nid(alg->algorithm) == NID_undef) {
        BIGNUM* pub = nullptr;
        if (EVP_PKEY_query_bn_param(pk, "pub", &pub) <= 0)
            return 0;
        ASN1_INTEGER* ai = ASN1_INTEGER_from_bignum(pub, nullptr);
        BN_destroy(pub);
        unsigned char* der = nullptr;
        // A failed conversion leaves der null and n at 0. write_originator_key rejects that
        // length, so no separate check is needed here, and it also takes over der.
        const int n = ai != nullptr ? ASN1_INTEGER_to_der(ai, &der) : 0;
        ASN1_INTEGER_destroy(ai);
        if (!write_originator_key(ri, kNidDhPublicNumber, der, n))
            return 0;
    }
    const int kind = EVP_PKEY_CTX_query_dh_kdf_type(pctx);
    const EVP_MD* md = nullptr;
    if (kind <= 0 || EVP_PKEY_CTX_query_dh_kdf_md(pctx, &md) <= 0)
        return 0;
    // An unset derivation is switched to X9.42, and X9.42 chosen by the caller is kept. Any other
    // kind is refused, as the written scheme could not describe it. The digest is handled the same
    // way: unset becomes SHA-1, and a digest other than SHA-1 fails.
    if (kind == kKdfNone) {
        if (EVP_PKEY_CTX_choose_dh_kdf_type(pctx, kKdfX9) <= 0)
            return 0;
    } else if (kind != kKdfX9) {
        return 0;
    }
    if (md == nullptr) {
        if (EVP_PKEY_CTX_choose_dh_kdf_md(pctx, EVP_builtin_sha1()) <= 0)
            return 0;
    } else if (EVP_MD_nid_of(md) != kNidSha1) {
        return 0;
    }
    X509_ALGOR* kekalg = nullptr;
    ASN1_OCTET_STRING* ukm = nullptr;
    if (!CMS_RecipientInfo_kari_get0_alg(ri, &kekalg, &ukm))
        return 0;
    EVP_CIPHER_CTX* wctx = CMS_RecipientInfo_kari_cipher_ctx_of(ri);
    const int keylen = EVP_CIPHER_CTX_key_length_of(wctx);
    AlgorHolder wrap;
    // The derivation must know the wrap cipher's object and produce exactly as many bytes as that
    // cipher's key. For a wrap cipher with a 16-byte key, keylen is 16 and the derivation's output
    // is 16 bytes.
    if ((wrap.p = wrap_identifier(wctx)) == nullptr ||
        EVP_PKEY_CTX_attach_dh_kdf_oid(pctx, OBJ_nid2obj(EVP_CIPHER_base_nid_of(EVP_CIPHER_CTX_cipher_of(wctx)))) <= 0 ||
        EVP_PKEY_CTX_set_dh_kdf_outlen(pctx, keylen) <= 0)
        return 0;
    unsigned char* copy = nullptr;
    int copylen = 0;
    if (!copy_ukm(ukm, &copy, &copylen))
        return 0;
    // The context takes the copy over only on success, so it is freed here on failure. The
    // recipient's own ukm is untouched and is still there to be encoded in the message.
    if (EVP_PKEY_CTX_set0_dh_kdf_ukm(pctx, copy, copylen) <= 0) {
        VARL_free(copy);
        return 0;
    }
    return set_kek_algorithm(kekalg, kNidEsdh, wrap.p);
}

// A received key-agreement recipient: the originator's key as the peer
// (unless the caller set one) and the derivation's shared info.
int agreement_read(CMS_RecipientInfo* ri, bool (*attach_originator)(CMS_RecipientInfo*, EVP_PKEY_CTX*),
                   bool (*set_shared_info)(CMS_RecipientInfo*, EVP_PKEY_CTX*)) {
    // The two callbacks hold all that differs between DH and EC. The peer is settled first and the
    // derivation second, and a failure in either adds its own general error on top of any more
    // specific one already raised.
    EVP_PKEY_CTX* pctx = CMS_RecipientInfo_key_ctx_of(ri);
    if (pctx == nullptr)
        return 0;
    if (needs_originator_key(ri, pctx) && !attach_originator(ri, pctx)) {
        CMS_FAIL(CMS_R_PEER_KEY_ERROR);
        return 0;
    }
    if (!set_shared_info(ri, pctx)) {
        CMS_FAIL(CMS_R_SHARED_INFO_ERROR);
        return 0;
    }
    return 1;
}

// The X9.42 derivation of a received ESDH recipient: its wrap identifier,
// the wrap key's length and the user keying material.
bool dh_cms_set_shared_info(CMS_RecipientInfo* ri, EVP_PKEY_CTX* pctx) {
    X509_ALGOR* kekalg = nullptr;
    ASN1_OCTET_STRING* ukm = nullptr;
    if (!CMS_RecipientInfo_kari_get0_alg(ri, &kekalg, &ukm))
        return false;
    bool ok = false;
    if (OBJ_object_to_nid(kekalg->algorithm) != kNidEsdh) {
        CMS_FAIL(CMS_R_KDF_PARAMETER_ERROR);
    } else if (EVP_PKEY_CTX_choose_dh_kdf_type(pctx, kKdfX9) > 0 &&
               EVP_PKEY_CTX_choose_dh_kdf_md(pctx, EVP_builtin_sha1()) > 0) {
        AlgorHolder wrap;
        unsigned char* copy = nullptr;
        int copylen = 0;
        int keylen = 0;
        // The order matters: prepare_wrap puts the received cipher on the wrap context, and the
        // object attached further down is read back from that same context. Short-circuiting also
        // means copy is allocated last, so only the handover after it can leave a buffer to free.
        if ((wrap.p = received_wrap(kekalg)) != nullptr && (keylen = prepare_wrap(ri, pctx, wrap.p)) > 0 &&
            EVP_PKEY_CTX_set_dh_kdf_outlen(pctx, keylen) > 0 &&
            EVP_PKEY_CTX_attach_dh_kdf_oid(
                pctx, OBJ_nid2obj(EVP_CIPHER_base_nid_of(EVP_CIPHER_CTX_cipher_of(
                          CMS_RecipientInfo_kari_cipher_ctx_of(ri))))) > 0 &&
            copy_ukm(ukm, &copy, &copylen)) {
            if (EVP_PKEY_CTX_set0_dh_kdf_ukm(pctx, copy, copylen) > 0)
                ok = true;
            else
                VARL_free(copy);
        }
    } else {
        CMS_FAIL(CMS_R_KDF_PARAMETER_ERROR);
    }
    return ok;
}

// The originator's public key, read from the recipient, as the derivation's peer.
bool dh_attach_originator(CMS_RecipientInfo* ri, EVP_PKEY_CTX* pctx) {
    X509_ALGOR* alg = nullptr;
    ASN1_BIT_STRING* bits = nullptr;
    EVP_PKEY* pk = EVP_PKEY_CTX_key_of(pctx);
    bool ok = false;
    // The recipient's key must be of type DHX, and the originator's algorithm must not carry an
    // explicit NULL parameter. The peer takes its group from the recipient's own key.
    if (originator_key_of(ri, kNidDhPublicNumber, &alg, &bits) &&
        (alg->parameter == nullptr || alg->parameter->type != V_ASN1_NULL) && EVP_PKEY_has_type_name(pk, "DHX")) {
        const unsigned char* p = bits->data;
        ASN1_INTEGER* ai = ASN1_INTEGER_from_der(nullptr, &p, bits->length);
        BIGNUM* y = ai != nullptr ? ASN1_INTEGER_to_bignum(ai, nullptr) : nullptr;
        const int size = EVP_PKEY_query_size(pk);
        unsigned char* buf = y != nullptr && size > 0 ? static_cast<unsigned char*>(VARL_malloc(size)) : nullptr;
        EVP_PKEY* peer = buf != nullptr ? key_with_parameters_of(pk) : nullptr;
        // An INTEGER drops leading zeros, while the encoded public key is wanted at the full size
        // of the group. The value is therefore left-padded: with a size of 256, a 255-byte value
        // gets one zero byte in front. A value too large for the buffer makes the call fail, and
        // no peer is attached.
        ok = peer != nullptr && BN_to_bytes_be_padded(y, buf, size) > 0 &&
             attach_peer(pctx, peer, buf, static_cast<size_t>(size));
        EVP_PKEY_release(peer);
        VARL_free(buf);
        BN_destroy(y);
        ASN1_INTEGER_destroy(ai);
    }
    return ok;
}

int dh_cms_decrypt(CMS_RecipientInfo* ri) { return agreement_read(ri, dh_attach_originator, dh_cms_set_shared_info); }

// The shared info of the wrap identifier, the user keying material and the
// wrap key's length, handed to the X9.63 derivation.
bool hand_shared_info(EVP_PKEY_CTX* pctx, X509_ALGOR* wrap, ASN1_OCTET_STRING* ukm, int keylen) {
    unsigned char* der = nullptr;
    const int n = varl_cms_SharedInfo_to_der(&der, wrap, ukm, keylen);
    // The derivation context receives the whole encoded shared info through its keying material
    // setting, so the raw ukm is never passed there on its own. It owns der once the call
    // succeeds.
    if (n <= 0 || EVP_PKEY_CTX_set0_ecdh_kdf_ukm(pctx, der, n) <= 0) {
        VARL_free(der);
        return false;
    }
    return true;
}

// ECDH: the originator's encoded point, the scheme of the derivation's
// digest and cofactor mode under X9.63.
int ecdh_write(CMS_RecipientInfo* ri) {
    EVP_PKEY_CTX* pctx = CMS_RecipientInfo_key_ctx_of(ri);
    if (pctx == nullptr)
        return 0;
    X509_ALGOR* alg = nullptr;
    ASN1_BIT_STRING* bits = nullptr;
    if (CMS_RecipientInfo_kari_get0_orig_id(ri, &alg, &bits, nullptr, nullptr, nullptr) != 1)
        return 0;
    if (alg != nullptr && OBJ_object_to_nid(alg->algorithm) == NID_undef) {
        unsigned char* pub = nullptr;
        const size_t n = EVP_PKEY_get_encoded_pubkey(EVP_PKEY_CTX_key_of(pctx), &pub);
        // The encoded length is a size_t but the bit string stores an int, so a length above
        // INT_MAX is refused before the cast.
        if (n == 0 || n > INT_MAX) {
            VARL_free(pub);
            return 0;
        }
        if (!write_originator_key(ri, kNidEcPublicKey, pub, static_cast<int>(n)))
            return 0;
    }
    const int kind = EVP_PKEY_CTX_query_ecdh_kdf_type(pctx);
    const EVP_MD* md = nullptr;
    if (kind <= 0 || EVP_PKEY_CTX_query_ecdh_kdf_digest(pctx, &md) <= 0)
        return 0;
    const int cofactor = EVP_PKEY_CTX_get_ecdh_cofactor_mode(pctx);
    // Unlike dh_write, this accepts only a context on which no derivation has been chosen yet; one
    // already set to X9.63 fails too. Running the writer twice on the same context therefore fails
    // the second time.
    if (cofactor < 0 || kind != kKdfNone || EVP_PKEY_CTX_choose_ecdh_kdf_type(pctx, kKdfX9) <= 0)
        return 0;
    if (md == nullptr) {
        md = EVP_builtin_sha1();
        if (EVP_PKEY_CTX_set_ecdh_kdf_digest(pctx, md) <= 0)
            return 0;
    }
    X509_ALGOR* kekalg = nullptr;
    ASN1_OCTET_STRING* ukm = nullptr;
    int scheme = NID_undef;
    // One object identifier stands for digest and cofactor mode together, found by looking up the
    // pair. SHA-1 with mode 0 looks up (64, 946), while any non-zero mode uses 947. A digest with
    // no registered scheme ends here with 0.
    if (!CMS_RecipientInfo_kari_get0_alg(ri, &kekalg, &ukm) ||
        !OBJ_signature_for_pair(&scheme, EVP_MD_nid_of(md), cofactor == 0 ? kNidDhStdKdf : kNidDhCofactorKdf))
        return 0;
    EVP_CIPHER_CTX* wctx = CMS_RecipientInfo_kari_cipher_ctx_of(ri);
    const int keylen = EVP_CIPHER_CTX_key_length_of(wctx);
    AlgorHolder wrap;
    if ((wrap.p = wrap_identifier(wctx)) == nullptr || EVP_PKEY_CTX_set_ecdh_kdf_outlen(pctx, keylen) <= 0 ||
        !hand_shared_info(pctx, wrap.p, ukm, keylen))
        return 0;
    return set_kek_algorithm(kekalg, scheme, wrap.p);
}

// The originator's curve: the recipient's own for absent or NULL
// parameters, explicit parameters, or a named curve.
EVP_PKEY* pkey_type2param(const X509_ALGOR* alg, EVP_PKEY_CTX* pctx) {
    // The caller releases the returned key, which carries parameters but no public point yet. Null
    // means failure, and attach_peer turns that into false.
    EVP_PKEY* own = EVP_PKEY_CTX_key_of(pctx);
    const ASN1_TYPE* param = alg->parameter;
    if (param == nullptr || param->type == V_ASN1_NULL)
        return key_with_parameters_of(own);
    VARL_LIBRARY_CONTEXT* libctx = EVP_PKEY_CTX_libctx_of(pctx);
    const char* propq = EVP_PKEY_CTX_properties_of(pctx);
    EVP_PKEY* pk = nullptr;
    if (param->type == V_ASN1_SEQUENCE) {
        const unsigned char* p = param->value.sequence->data;
        size_t len = static_cast<size_t>(param->value.sequence->length);
        // The decoder writes its result through &pk while it runs, so pk is read only afterwards.
        // The context is destroyed before the outcome is examined, and a key left by a failed
        // decode is released.
        VARL_DECODER_CTX* dctx =
            VARL_DECODER_CTX_new_for_pkey(&pk, "DER", nullptr, "EC", kSelectParameters, libctx, propq);
        const bool ok = dctx != nullptr && VARL_DECODER_from_data(dctx, &p, &len) > 0;
        VARL_DECODER_CTX_destroy(dctx);
        if (!ok) {
            EVP_PKEY_release(pk);
            CMS_FAIL(CMS_R_DECODE_ERROR);
            return nullptr;
        }
        return pk;
    }
    if (param->type == V_ASN1_OBJECT) {
        char group[kNameBuffer];
        EVP_PKEY_CTX* gen = EVP_PKEY_CTX_create_for_name(libctx, "EC", propq);
        // The group name can only be set after parameter generation has been started on the
        // context. Generation then produces a key holding just the named curve.
        const bool ok = gen != nullptr && EVP_PKEY_paramgen_start(gen) > 0 &&
                        OBJ_object_to_text(group, sizeof group, param->value.object, 0) > 0 &&
                        EVP_PKEY_CTX_set_group_name(gen, group) > 0;
        if (!ok)
            CMS_FAIL(CMS_R_DECODE_ERROR);
        else if (EVP_PKEY_paramgen(gen, &pk) <= 0)
            pk = nullptr;
        EVP_PKEY_CTX_release(gen);
        return pk;
    }
    CMS_FAIL(CMS_R_DECODE_ERROR);
    return nullptr;
}

// The X9.63 derivation of a received ECDH recipient: the scheme's digest
// and cofactor mode, the wrap key's length and the shared info.
bool ecdh_cms_set_shared_info(CMS_RecipientInfo* ri, EVP_PKEY_CTX* pctx) {
    X509_ALGOR* kekalg = nullptr;
    ASN1_OCTET_STRING* ukm = nullptr;
    if (!CMS_RecipientInfo_kari_get0_alg(ri, &kekalg, &ukm))
        return false;
    int mdnid = NID_undef;
    int keynid = NID_undef;
    const EVP_MD* md = nullptr;
    // Splits the received scheme back into digest and key agreement mode, the reverse of the
    // lookup in ecdh_write. The pair table also holds ordinary signature algorithms, so keynid
    // must be one of the two derivation kinds. For 947 the cofactor mode is set to 1, for 946 to
    // 0, overriding whatever the context had.
    if (!OBJ_pair_for_signature(OBJ_object_to_nid(kekalg->algorithm), &mdnid, &keynid) ||
        (keynid != kNidDhStdKdf && keynid != kNidDhCofactorKdf) ||
        EVP_PKEY_CTX_set_ecdh_cofactor_mode(pctx, keynid == kNidDhCofactorKdf ? 1 : 0) <= 0 ||
        EVP_PKEY_CTX_choose_ecdh_kdf_type(pctx, kKdfX9) <= 0 ||
        (md = EVP_find_digest_by_name(OBJ_nid2sn(mdnid))) == nullptr ||
        EVP_PKEY_CTX_set_ecdh_kdf_digest(pctx, md) <= 0) {
        CMS_FAIL(CMS_R_KDF_PARAMETER_ERROR);
        return false;
    }
    AlgorHolder wrap;
    int keylen = 0;
    // prepare_wrap has to succeed first, because its key length sizes the derived key and also
    // goes into the shared info. Both sides must encode the same identifier, ukm and length, or
    // they derive different keys.
    if ((wrap.p = received_wrap(kekalg)) == nullptr || (keylen = prepare_wrap(ri, pctx, wrap.p)) <= 0 ||
        EVP_PKEY_CTX_set_ecdh_kdf_outlen(pctx, keylen) <= 0 || !hand_shared_info(pctx, wrap.p, ukm, keylen))
        return false;
    return true;
}

// The originator's public key, read from the recipient, as the derivation's peer.
bool ecdh_attach_originator(CMS_RecipientInfo* ri, EVP_PKEY_CTX* pctx) {
    X509_ALGOR* alg = nullptr;
    ASN1_BIT_STRING* bits = nullptr;
    bool ok = false;
    if (originator_key_of(ri, kNidEcPublicKey, &alg, &bits)) {
        EVP_PKEY* peer = pkey_type2param(alg, pctx);
        ok = attach_peer(pctx, peer, bits->data, static_cast<size_t>(bits->length));
        // Released whether or not attaching worked; a successful attach leaves the context with
        // its own reference.
        EVP_PKEY_release(peer);
    }
    return ok;
}

int ecdh_cms_decrypt(CMS_RecipientInfo* ri) {
    return agreement_read(ri, ecdh_attach_originator, ecdh_cms_set_shared_info);
}

// A key type's envelope hook: write (direction 0) or read (1).
int envelope(CMS_RecipientInfo* ri, int decrypt, int (*write)(CMS_RecipientInfo*), int (*read)(CMS_RecipientInfo*)) {
    // The hook's result is passed through unchanged, so the RSA reader's -1 reaches the caller as
    // it is. Any direction other than 0 or 1 raises an error and gives 0.
    if (decrypt == 0)
        return write(ri);
    if (decrypt == 1)
        return read(ri);
    CMS_FAIL(CMS_R_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
    return 0;
}

}  // namespace

extern "C" {

// These three entry points have C linkage and one common signature; each only pairs its key type's
// writer and reader and leaves the choice of direction to envelope.
int varl_cms_rsa_envelope(CMS_RecipientInfo* ri, int decrypt) {
    return envelope(ri, decrypt, rsa_write_algorithm, rsa_cms_decrypt);
}

int varl_cms_dh_envelope(CMS_RecipientInfo* ri, int decrypt) { return envelope(ri, decrypt, dh_write, dh_cms_decrypt); }

int varl_cms_ecdh_envelope(CMS_RecipientInfo* ri, int decrypt) { return envelope(ri, decrypt, ecdh_write, ecdh_cms_decrypt); }

}  // extern "C"
