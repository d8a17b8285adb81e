// Signing, verifying and digesting the DER of a value.
#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "internal/pkey_asn1.h"
#include "internal/evp_links.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/pkey_der.h"
#include "internal/slots.h"
#include "varnel/objects.h"

namespace {

// Encodes a value to DER, then signs, verifies or hashes those bytes. The old-style functions take
// an encode function and run the digest themselves; the item functions take an ASN1_ITEM_DEF and
// work through a digest context with a key context attached. Item signing goes through
// ASN1_item_sign_ex, which builds both contexts and starts the digest, to ASN1_item_sign_ctx.
// Signing settles the algorithm identifiers before it encodes, because they can be fields of the
// signed value and the signature has to cover their final form. Verifying works the other way
// round: the identifier read from the object selects the digest.
constexpr int kNidSm2 = 1172;
constexpr int kNidRsaPss = 912;
constexpr int kNidDsaSha1 = 113;

// Each accepted value is a single bit and the match is exact, so 0 and combinations such as 48 (16
// | 32) are refused.
bool is_signature_operation(int op) { return op == 16 || op == 32 || op == 64 || op == 128 || op == 256; }

// The value's DER in a new buffer; the length, or <= 0.
int encode(const ASN1_ITEM_DEF* it, const void* data, unsigned char** der) {
    *der = nullptr;
    // The pointer has to be null at this call: an encoder given a buffer writes into it instead of
    // allocating one.
    return ASN1_item_encode(static_cast<const ASN1_VALUE*>(data), der, it);
}

// Hands `bytes` over to the bit string, so callers null their own pointer afterwards to keep their
// cleanup from freeing it again. `len` has to fit an int.
void store_signature(ASN1_BIT_STRING* sig, unsigned char* bytes, size_t len) {
    ASN1_STRING_adopt(sig, bytes, static_cast<int>(len));
    // The low three bits count the unused bits of the last byte. A signature is whole bytes, so
    // the count becomes 0, and ASN1_STRING_FLAG_BITS_LEFT marks it as given. Without that mark the
    // encoder would work the count out from trailing zero bits, and a signature ending in 0x00
    // would lose bytes.
    sig->flags &= ~0x0fL;
    sig->flags |= ASN1_STRING_FLAG_BITS_LEFT;
}

// The output of an old-style encode function in a new buffer: its length,
// or <= 0 ("internal error" when the function gave nothing).
int encode_old(ASN1_encode_fn* i2d, const void* data, unsigned char** der, const char* func) {
    // `func` is the public caller's name, so errors are reported under it. A negative length is
    // passed on unchanged; only 0 gets an error added here.
    int n = asn1_encode_with(i2d, data, 0, der, func);
    if (n == 0)
        ASN1_RAISE_AS(func, ERR_R_INTERNAL_ERROR);
    return n;
}

// The identifier of an old-style signature with `md`: its object, and a
// NULL parameter except for DSA with SHA-1, which has none.
int set_old_identifier(X509_ALGOR* a, int signid) {
    // Either identifier may be left out by the caller, and a missing one counts as set.
    if (a == nullptr)
        return 1;
    if (signid == kNidDsaSha1) {
        ASN1_TYPE_destroy(a->parameter);
        a->parameter = nullptr;
    } else if (a->parameter == nullptr || a->parameter->type != V_ASN1_NULL) {
        // Allocated before the old parameter is destroyed, so a failed allocation leaves the
        // identifier as it was.
        ASN1_TYPE* t = ASN1_TYPE_create();
        if (t == nullptr)
            return 0;
        t->type = V_ASN1_NULL;
        ASN1_TYPE_destroy(a->parameter);
        a->parameter = t;
    }
    ASN1_OBJECT* obj = OBJ_nid2obj(signid);
    if (obj == nullptr) {
        ASN1_RAISE_AS("ASN1_sign", ASN1_R_UNKNOWN_OBJECT_TYPE);
        return 0;
    }
    // An object can be known by number and name yet have no encoded OID. Such an identifier would
    // tell a reader of the DER nothing, so it is refused.
    if (OBJ_content_length(obj) == 0) {
        ASN1_RAISE_AS("ASN1_sign", ASN1_R_OBJECT_NOT_KNOWN_FOR_MD);
        return 0;
    }
    // The old object goes only after the new one has passed both checks.
    ASN1_OBJECT_destroy(a->algorithm);
    a->algorithm = obj;
    return 1;
}

}  // namespace

extern "C" {

// Returns the signature's length, or 0 on failure. Once the context exists, every exit runs
// through `done`, and `signature` is written only after the signing has succeeded.
int ASN1_sign(ASN1_encode_fn* i2d, X509_ALGOR* algor1, X509_ALGOR* algor2, ASN1_BIT_STRING* signature,
              const void* data, EVP_PKEY* pkey, const EVP_MD* type) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (ctx == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const int signid = EVP_MD_signature_nid_of(type);
    // These are declared ahead of the first goto because C++ does not allow a jump past an
    // initialised variable into its scope, and the code after `done` reads them.
    unsigned char* der = nullptr;
    unsigned char* sig = nullptr;
    int n = 0;
    size_t room = 0;
    unsigned int siglen = 0;
    int ret = 0;
    if (!set_old_identifier(algor1, signid) || !set_old_identifier(algor2, signid))
        goto done;
    if ((n = encode_old(i2d, data, &der, __func__)) <= 0)
        goto done;
    // The key reports an upper bound. The real signature can be shorter, as with DSA, whose DER
    // integers vary in length, so `siglen` and not `room` is what gets stored and returned.
    room = static_cast<size_t>(EVP_PKEY_query_size(pkey));
    if (room == 0 || (sig = static_cast<unsigned char*>(VARL_malloc(room))) == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        goto done;
    }
    if (!EVP_DigestInitEngine(ctx, type, nullptr) || !EVP_DigestUpdate(ctx, der, static_cast<size_t>(n)) ||
        !EVP_SignFinish(ctx, sig, &siglen, pkey) || siglen > room) {
        ASN1_RAISE_AS(__func__, ERR_R_EVP_LIB);
        goto done;
    }
    store_signature(signature, sig, siglen);
    sig = nullptr;
    ret = static_cast<int>(siglen);
done:
    EVP_MD_CTX_dispose(ctx);
    if (der != nullptr)
        VARL_clear_free(der, static_cast<size_t>(n));
    if (sig != nullptr)
        VARL_clear_free(sig, room);
    return ret;
}

// Returns 1 for a good signature, 0 when hashing or the signature check fails, and -1 when it does
// not get that far: no context, unknown digest, unused bits in the signature, or a failed
// encoding.
int ASN1_verify(ASN1_encode_fn* i2d, const X509_ALGOR* a, const ASN1_BIT_STRING* signature, const void* data,
                EVP_PKEY* pkey) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (ctx == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    int ret = -1;
    unsigned char* der = nullptr;
    int n = 0;
    // The signature algorithm's short name is itself used as the digest name; it is not split into
    // digest and key type as in ASN1_item_verify_ctx. The table is searched first, and a fetch
    // under the same name follows only if that finds nothing.
    const char* name = a != nullptr ? OBJ_nid2sn(OBJ_object_to_nid(a->algorithm)) : nullptr;
    const EVP_MD* md = name != nullptr ? EVP_find_digest_by_name(name) : nullptr;
    // Holds only a digest obtained by the fetch below, which has to be released. It stays null for
    // one found in the table.
    EVP_MD* fetched = nullptr;
    if (md == nullptr && name != nullptr)
        md = fetched = EVP_MD_obtain(nullptr, name, nullptr);
    if (md == nullptr) {
        ASN1_RAISE_AS(__func__, ASN1_R_UNKNOWN_MESSAGE_DIGEST_ALGORITHM);
        goto done;
    }
    // A signature fills whole bytes, so a bit string with unused bits in its last byte is turned
    // away before any hashing.
    if (signature->type == V_ASN1_BIT_STRING && (signature->flags & 0x7)) {
        ASN1_RAISE_AS(__func__, ASN1_R_INVALID_BIT_STRING_BITS_LEFT);
        goto done;
    }
    if ((n = encode_old(i2d, data, &der, __func__)) <= 0)
        goto done;
    {
        // The braces end the scope of `hashed` before `done`, so the earlier gotos do not jump
        // past its initialisation. The outcome is kept in a variable so that the DER is cleared in
        // both cases before it is looked at.
        const bool hashed =
            EVP_DigestInitEngine(ctx, md, nullptr) && EVP_DigestUpdate(ctx, der, static_cast<size_t>(n));
        VARL_clear_free(der, static_cast<size_t>(n));
        der = nullptr;
        if (!hashed) {
            ASN1_RAISE_AS(__func__, ERR_R_EVP_LIB);
            ret = 0;
            goto done;
        }
    }
    // Zero and negative results are both reported as 0.
    if (EVP_VerifyFinish(ctx, signature->data, static_cast<unsigned int>(signature->length), pkey) <= 0) {
        ASN1_RAISE_AS(__func__, ERR_R_EVP_LIB);
        ret = 0;
        goto done;
    }
    ret = 1;
done:
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(fetched);
    return ret;
}

}  // extern "C"

namespace {

// A key-operation context for signing or verifying with a key, carrying
// the distinguishing identifier when one is given; none for a key object
// without key material.
EVP_PKEY_CTX* item_key_context(EVP_PKEY* pkey, const ASN1_OCTET_STRING* id, VARL_LIBRARY_CONTEXT* libctx,
                               const char* propq) {
    // Either form of key material will do: `keymgmt` marks a provider key, `pkey->pkey` an older
    // one.
    if (pkey == nullptr || (pkey->keymgmt == nullptr && pkey->pkey == nullptr)) {
        ASN1_RAISE_AS("ASN1_item_sign_ex", ASN1_R_CONTEXT_NOT_INITIALISED);
        return nullptr;
    }
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(libctx, pkey, propq);
    // Schemes with an identifier, such as SM2, hash it ahead of the message, so it is set here,
    // before the digest is started. If the key type does not take it, the call fails instead of
    // going on without it.
    if (pctx != nullptr && id != nullptr &&
        EVP_PKEY_CTX_ctrl(pctx, -1, -1, EVP_PKEY_CTRL_SET1_ID, id->length, id->data) <= 0) {
        EVP_PKEY_CTX_release(pctx);
        return nullptr;
    }
    return pctx;
}

}  // namespace

extern "C" {

// `ctx` has to be started for signing already, as ASN1_item_sign_ex does, since the key, the
// operation and the digest are read from it. The identifiers come from the provider, from the key
// method's item_sign, or from the pair of digest and key type. After that the value is encoded and
// signed. Returns the signature's length, or 0.
int ASN1_item_sign_ctx(const ASN1_ITEM_DEF* it, X509_ALGOR* algor1, X509_ALGOR* algor2, ASN1_BIT_STRING* signature,
                       const void* data, EVP_MD_CTX* ctx) {
    EVP_PKEY_CTX* pctx = ctx != nullptr ? EVP_MD_CTX_pkey_ctx_of(ctx) : nullptr;
    EVP_PKEY* pkey = EVP_PKEY_CTX_key_of(pctx);
    if (pkey == nullptr) {
        ASN1_RAISE_AS(__func__, ASN1_R_CONTEXT_NOT_INITIALISED);
        return 0;
    }
    const EVP_PKEY_ASN1_OPS* ameth = pkey->ameth;
    // Set when the identifiers still have to be worked out from the digest and the key type.
    bool legacy_ids = false;
    // With no method table, the key's provider has to supply the identifier as finished DER, which
    // it can do only for a context that is set up for a signature operation.
    if (ameth == nullptr) {
        if (!is_signature_operation(EVP_PKEY_CTX_operation_of(pctx))) {
            ASN1_RAISE_AS(__func__, ASN1_R_CONTEXT_NOT_INITIALISED);
            return 0;
        }
        unsigned char aid[128];
        VARL_PARAM params[2] = {};
        params[0].key = "algorithm-id";
        params[0].data_type = VARL_PARAM_OCTET_STRING;
        params[0].data = aid;
        params[0].data_size = sizeof(aid);
        // Preset so that a provider that ignored the request can be told from one that answered.
        // This value and a length of 0 both mean that there is no identifier for this digest and
        // key.
        params[0].return_size = VARL_PARAM_UNMODIFIED;
        if (EVP_PKEY_CTX_query_params(pctx, params) <= 0)
            return 0;
        if (params[0].return_size == 0 || params[0].return_size == VARL_PARAM_UNMODIFIED) {
            ASN1_RAISE_AS(__func__, ASN1_R_DIGEST_AND_KEY_TYPE_NOT_SUPPORTED);
            return 0;
        }
        // Decoded apart and copied in: the identifiers are fields of the
        // signed object, not objects of their own a decoder may replace.
        const unsigned char* p = aid;
        X509_ALGOR* decoded = X509_ALGOR_from_der(nullptr, &p, static_cast<long>(params[0].return_size));
        bool copied = decoded != nullptr;
        for (X509_ALGOR* a : {algor1, algor2})
            if (copied && a != nullptr)
                copied = X509_ALGOR_copy_into(a, decoded) == 1;
        X509_ALGOR_destroy(decoded);
        if (!copied) {
            ASN1_RAISE_AS(__func__, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    } else if (ameth->item_sign != nullptr) {
        // The result decides what is left to do: 1 means the signature is already stored, 2 that
        // the identifiers are still to be set below, a larger value that only the signing remains,
        // and 0 or less a failure.
        int r = tamzel::call(ameth->item_sign, ctx, it, data, algor1, algor2, signature);
        if (r == 1)
            return signature->length;
        if (r <= 0) {
            ASN1_RAISE_AS(__func__, ERR_R_EVP_LIB);
            return 0;
        }
        legacy_ids = r == 2;
    } else {
        legacy_ids = true;
    }
    if (legacy_ids) {
        const EVP_MD* md = EVP_MD_CTX_md_of(ctx);
        if (md == nullptr) {
            ASN1_RAISE_AS(__func__, ASN1_R_CONTEXT_NOT_INITIALISED);
            return 0;
        }
        // An SM2 key is looked up by its own type, not by its method's pkey_id, so the digest is
        // paired with SM2. As an ordinary case, SHA-256 with an RSA key gives
        // sha256WithRSAEncryption.
        int pkey_nid = pkey->type == kNidSm2 ? kNidSm2 : ameth->pkey_id;
        int sign_nid = 0;
        if (!OBJ_signature_for_pair(&sign_nid, EVP_MD_nid_of(md), pkey_nid)) {
            ASN1_RAISE_AS(__func__, ASN1_R_DIGEST_AND_KEY_TYPE_NOT_SUPPORTED);
            return 0;
        }
        // Some algorithms carry an explicit NULL parameter, RSA with PKCS #1 v1.5 among them,
        // while V_ASN1_UNDEF leaves the parameter out. The two encode differently, so the choice
        // alters the bytes being signed.
        int ptype = (ameth->pkey_flags & ASN1_PKEY_SIGPARAM_NULL) ? V_ASN1_NULL : V_ASN1_UNDEF;
        if (algor1 != nullptr)
            X509_ALGOR_assign(algor1, OBJ_nid2obj(sign_nid), ptype, nullptr);
        if (algor2 != nullptr)
            X509_ALGOR_assign(algor2, OBJ_nid2obj(sign_nid), ptype, nullptr);
    }
    unsigned char* der = nullptr;
    int n = encode(it, data, &der);
    if (n <= 0 || der == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_INTERNAL_ERROR);
        VARL_free(der);
        return 0;
    }
    size_t siglen = 0;
    unsigned char* sig = nullptr;
    int ret = 0;
    // The call without a buffer only asks for the length. The second call signs and sets `siglen`
    // again, since the result may be shorter. Asking for at least 1 byte keeps a length of 0 from
    // looking like a failed allocation.
    if (!EVP_DigestSignOneShot(ctx, nullptr, &siglen, der, static_cast<size_t>(n))) {
        ASN1_RAISE_AS(__func__, ERR_R_EVP_LIB);
    } else if ((sig = static_cast<unsigned char*>(VARL_malloc(siglen > 0 ? siglen : 1))) == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
    } else if (!EVP_DigestSignOneShot(ctx, sig, &siglen, der, static_cast<size_t>(n))) {
        ASN1_RAISE_AS(__func__, ERR_R_EVP_LIB);
    } else {
        store_signature(signature, sig, siglen);
        sig = nullptr;
        ret = static_cast<int>(siglen);
    }
    VARL_clear_free(der, static_cast<size_t>(n));
    if (sig != nullptr)
        VARL_clear_free(sig, siglen);
    return ret;
}

// Returns 1 for a good signature, otherwise 0 or a negative value. The context is prepared by the
// key method's item_verify, from the PSS parameters, or from a plain pair of digest and key type.
// Unless item_verify settles the matter alone, all three lead to the same one-shot check of the
// DER at the end.
int ASN1_item_verify_ctx(const ASN1_ITEM_DEF* it, const X509_ALGOR* alg, const ASN1_BIT_STRING* signature,
                         const void* data, EVP_MD_CTX* ctx) {
    EVP_PKEY_CTX* pctx = ctx != nullptr ? EVP_MD_CTX_pkey_ctx_of(ctx) : nullptr;
    EVP_PKEY* pkey = EVP_PKEY_CTX_key_of(pctx);
    if (pkey == nullptr || alg == nullptr || signature == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (signature->type == V_ASN1_BIT_STRING && (signature->flags & 0x7)) {
        ASN1_RAISE_AS(__func__, ASN1_R_INVALID_BIT_STRING_BITS_LEFT);
        return -1;
    }
    int mdnid = 0, pknid = 0;
    // Splits the algorithm into digest and key type: sha256WithRSAEncryption gives SHA-256 and
    // RSA. A digest of 0 means the algorithm names none by itself, as with RSA-PSS, which carries
    // it in the parameters.
    if (!OBJ_pair_for_signature(OBJ_object_to_nid(alg->algorithm), &mdnid, &pknid)) {
        ASN1_RAISE_AS(__func__, ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM);
        return -1;
    }
    // For a key held outside a provider, an algorithm without a digest is left to the key's own
    // method, which has to interpret the identifier.
    if (mdnid == 0 && pkey->type != 0 && pkey->keymgmt == nullptr) {
        if (pkey->ameth == nullptr || pkey->ameth->item_verify == nullptr) {
            ASN1_RAISE_AS(__func__, ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM);
            return -1;
        }
        // 1 means the method has verified the signature itself, 0 or less that it failed, and a
        // larger value that `ctx` is ready for the check below.
        int r = tamzel::call(pkey->ameth->item_verify, ctx, it, data, alg, signature, pkey);
        if (r == 1)
            return 1;
        if (r <= 0) {
            ASN1_RAISE_AS(__func__, ERR_R_EVP_LIB);
            return r;
        }
    } else if (mdnid == 0 && pknid == kNidRsaPss) {
        // A PSS signature may come from a general RSA key or from one restricted to PSS, so either
        // type name is accepted.
        if (!EVP_PKEY_has_type_name(pkey, "RSA") && !EVP_PKEY_has_type_name(pkey, "RSA-PSS")) {
            ASN1_RAISE_AS(__func__, ASN1_R_WRONG_PUBLIC_KEY_TYPE);
            return -1;
        }
        if (varl_rsa_pss_to_ctx(ctx, nullptr, alg, pkey) <= 0) {
            ASN1_RAISE_AS(__func__, ERR_R_INTERNAL_ERROR);
            return -1;
        }
    } else {
        // The key has to be of the type the algorithm names: an ECDSA identifier is not accepted
        // with an RSA key.
        if (!EVP_PKEY_has_type_name(pkey, OBJ_nid2sn(pknid))) {
            ASN1_RAISE_AS(__func__, ASN1_R_WRONG_PUBLIC_KEY_TYPE);
            return -1;
        }
        // `md` stays null for an algorithm without a separate digest, such as Ed25519, and that is
        // passed on as it is. Only when the algorithm names a digest is failing to find it an
        // error.
        const EVP_MD* md = nullptr;
        EVP_MD* fetched = nullptr;
        if (mdnid != 0 && (md = EVP_find_digest_by_name(OBJ_nid2sn(mdnid))) == nullptr)
            md = fetched = EVP_MD_obtain(nullptr, OBJ_nid2sn(mdnid), nullptr);
        if (mdnid != 0 && md == nullptr) {
            ASN1_RAISE_AS(__func__, ASN1_R_UNKNOWN_MESSAGE_DIGEST_ALGORITHM);
            return -1;
        }
        int started = EVP_DigestVerifyStart(ctx, nullptr, md, nullptr, pkey);
        EVP_MD_release(fetched);
        if (!started) {
            ASN1_RAISE_AS(__func__, ERR_R_EVP_LIB);
            return 0;
        }
    }
    unsigned char* der = nullptr;
    int n = encode(it, data, &der);
    if (n <= 0 || der == nullptr) {
        ASN1_RAISE_AS(__func__, n <= 0 ? ERR_R_INTERNAL_ERROR : ERR_R_MALLOC_FAILURE);
        VARL_free(der);
        return -1;
    }
    int r = EVP_DigestVerifyOneShot(ctx, signature->data, static_cast<size_t>(signature->length), der,
                                    static_cast<size_t>(n));
    VARL_clear_free(der, static_cast<size_t>(n));
    if (r <= 0) {
        ASN1_RAISE_AS(__func__, ERR_R_EVP_LIB);
        return r;
    }
    return 1;
}

// Returns 0 for a failed encoding, a null `md` or a digest that cannot be obtained, otherwise the
// result of the hashing. `out` needs room for the whole digest.
int ASN1_item_hash_ex(const ASN1_ITEM_DEF* it, const EVP_MD* md, const void* data, unsigned char* out,
                      unsigned int* len, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    unsigned char* der = nullptr;
    int n = encode(it, data, &der);
    if (n < 0 || der == nullptr)
        return 0;
    EVP_MD* fetched = nullptr;
    const EVP_MD* use = md;
    // A digest without a provider may be served by an engine. If so, `md` is used as given, and
    // the reference gained by the lookup is handed back at once. Otherwise the digest of the same
    // name is fetched with the caller's `libctx` and `propq`.
    if (md != nullptr && EVP_MD_provider_of(md) == nullptr) {
        ENGINE* e = ENGINE_find_digest_engine(EVP_MD_nid_of(md));
        if (e != nullptr)
            ENGINE_finish(e);
        else
            use = fetched = EVP_MD_obtain(libctx, OBJ_nid2sn(EVP_MD_nid_of(md)), propq);
    }
    int ret = use != nullptr && EVP_DigestOneShot(der, static_cast<size_t>(n), out, len, use, nullptr);
    VARL_free(der);
    EVP_MD_release(fetched);
    return ret;
}

int ASN1_item_hash(const ASN1_ITEM_DEF* it, const EVP_MD* md, const void* data, unsigned char* out,
                   unsigned int* len) {
    return ASN1_item_hash_ex(it, md, data, out, len, nullptr, nullptr);
}

// Uses `md` exactly as given, without the engine lookup and fetch of ASN1_item_hash_ex. An empty
// encoding counts as a failure here.
int ASN1_digest(ASN1_encode_fn* i2d, const EVP_MD* md, const void* data, unsigned char* out, unsigned int* len) {
    unsigned char* der = nullptr;
    int n = encode_old(i2d, data, &der, __func__);
    if (n <= 0)
        return 0;
    int ret = EVP_DigestOneShot(der, static_cast<size_t>(n), out, len, md, nullptr);
    VARL_free(der);
    return ret;
}

// Returns the signature's length, or 0. A null `id` means that no distinguishing identifier is
// set.
int ASN1_item_sign_ex(const ASN1_ITEM_DEF* it, X509_ALGOR* algor1, X509_ALGOR* algor2, ASN1_BIT_STRING* signature,
                      const void* data, const ASN1_OCTET_STRING* id, EVP_PKEY* pkey, const EVP_MD* md,
                      VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    EVP_PKEY_CTX* pctx = item_key_context(pkey, id, libctx, propq);
    // One context may exist without the other, so both are released here. Only a missing digest
    // context is reported at this point; item_key_context reports a key without material itself.
    if (ctx == nullptr || pctx == nullptr) {
        if (ctx == nullptr)
            ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        EVP_MD_CTX_dispose(ctx);
        EVP_PKEY_CTX_release(pctx);
        return 0;
    }
    // Attached before the start so that signing runs on this key context, which carries the
    // identifier, and not on a new one.
    EVP_MD_CTX_attach_pkey_ctx(ctx, pctx);
    int ret = 0;
    if (EVP_DigestSignStart(ctx, nullptr, md, nullptr, pkey))
        ret = ASN1_item_sign_ctx(it, algor1, algor2, signature, data, ctx);
    // The digest context goes first, as it still refers to `pctx`.
    EVP_MD_CTX_dispose(ctx);
    EVP_PKEY_CTX_release(pctx);
    return ret;
}

int ASN1_item_sign_default(const ASN1_ITEM_DEF* it, X509_ALGOR* algor1, X509_ALGOR* algor2,
                           ASN1_BIT_STRING* signature, const void* data, EVP_PKEY* pkey, const EVP_MD* md) {
    return ASN1_item_sign_ex(it, algor1, algor2, signature, data, nullptr, pkey, md, nullptr, nullptr);
}

// Unlike ASN1_item_sign_ex, this starts no digest: which one to use is not known until
// ASN1_item_verify_ctx has read `alg`.
int ASN1_item_verify_pkey_ex(const ASN1_ITEM_DEF* it, const X509_ALGOR* alg, const ASN1_BIT_STRING* signature,
                             const void* data, const ASN1_OCTET_STRING* id, EVP_PKEY* pkey,
                             VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (ctx == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    EVP_PKEY_CTX* pctx = nullptr;
    // A null `pkey` is not refused here; it goes on without a key context to the null checks in
    // ASN1_item_verify_ctx. A key that is present but gets no context ends the call with -1.
    if (pkey != nullptr && (pctx = item_key_context(pkey, id, libctx, propq)) == nullptr) {
        EVP_MD_CTX_dispose(ctx);
        return -1;
    }
    EVP_MD_CTX_attach_pkey_ctx(ctx, pctx);
    int ret = ASN1_item_verify_ctx(it, alg, signature, data, ctx);
    EVP_MD_CTX_dispose(ctx);
    EVP_PKEY_CTX_release(pctx);
    return ret;
}

int ASN1_item_verify_default(const ASN1_ITEM_DEF* it, const X509_ALGOR* alg, const ASN1_BIT_STRING* signature,
                             const void* data, EVP_PKEY* pkey) {
    return ASN1_item_verify_pkey_ex(it, alg, signature, data, nullptr, pkey, nullptr, nullptr);
}

// Null for a null key and also for a key without a method table, so callers have to check the
// result. The table still belongs to the key.
const EVP_PKEY_ASN1_OPS* EVP_PKEY_query_asn1(const EVP_PKEY* pkey) { return pkey != nullptr ? pkey->ameth : nullptr; }

}  // extern "C"

TAMZEL_SLOT(ASN1_item_sign_ctx, ASN1_item_sign_ctx);
TAMZEL_SLOT(ASN1_item_verify_ctx, ASN1_item_verify_ctx);
TAMZEL_SLOT(ASN1_item_hash, ASN1_item_hash);
TAMZEL_SLOT(ASN1_digest, ASN1_digest);
TAMZEL_SLOT(ASN1_sign, ASN1_sign);
TAMZEL_SLOT(ASN1_verify, ASN1_verify);
TAMZEL_SLOT(ASN1_item_sign_ex, ASN1_item_sign_ex);
TAMZEL_SLOT(ASN1_item_sign_default, ASN1_item_sign_default);
TAMZEL_SLOT(ASN1_item_verify_pkey_ex, ASN1_item_verify_pkey_ex);
TAMZEL_SLOT(ASN1_item_verify_default, ASN1_item_verify_default);
TAMZEL_SLOT(EVP_PKEY_query_asn1, EVP_PKEY_query_asn1);
