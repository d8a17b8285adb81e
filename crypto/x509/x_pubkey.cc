// SubjectPublicKeyInfo (RFC 5280 4.1.2.7): the algorithm and key bits as
// received, and the key decoded once from them. A key that no method or
// decoder can read leaves the info usable; asking for the key then fails.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/call.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/x509_holders.h"
#include "internal/x509_impl.h"
#include "varnel/bio.h"
#include "varnel/engine.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

namespace a = tamzel::asn1;

// Public key and domain parameters.
constexpr int kPublicKeySelection = 134;

// Only these two members have an encoding. The key, the saved DER, the flags and the context sit
// in the same struct but outside this template.
constexpr auto kInternalFields = a::fields<X509_PUBKEY>({
    TAMZEL_ASN1_FIELD(X509_PUBKEY, algor, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(X509_PUBKEY, public_key, 0, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_ITEM_DEF kInternal = a::sequence<X509_PUBKEY>("X509_PUBKEY_INTERNAL", kInternalFields);

// Releases everything a full record owns: both fields, the decoded key, the saved DER and the
// property query. libctx is only borrowed, so it stays. A null record is accepted, which
// pubkey_new_ex relies on when its first allocation fails.
void pubkey_free(ASN1_VALUE** pval, const ASN1_ITEM_DEF*) {
    auto* pub = reinterpret_cast<X509_PUBKEY*>(*pval);
    if (pub == nullptr)
        return;
    X509_ALGOR_destroy(pub->algor);
    ASN1_BIT_STRING_destroy(pub->public_key);
    EVP_PKEY_release(pub->pkey);
    VARL_free(pub->key_der);
    VARL_free(pub->propq);
    VARL_free(pub);
    *pval = nullptr;
}

// Makes a bare record with algor and public_key still null. The caller must fill them by decoding,
// creating or cloning before handing the info out.
X509_PUBKEY* record_new(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // The zeroing matters: zero means no flags, null pointers and kKeyReady, so a new record never
    // looks pending.
    auto* pub = static_cast<X509_PUBKEY*>(VARL_zalloc(sizeof(X509_PUBKEY)));
    if (pub == nullptr)
        return nullptr;
    pub->libctx = libctx;
    if (propq != nullptr && (pub->propq = VARL_strdup(propq)) == nullptr) {
        VARL_free(pub);
        return nullptr;
    }
    return pub;
}

// Builds a complete empty info. *pval is written only on success; a half-built record goes through
// pubkey_free.
int pubkey_new_ex(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    X509_PUBKEY* pub = record_new(libctx, propq);
    if (pub == nullptr || (pub->algor = X509_ALGOR_create()) == nullptr ||
        (pub->public_key = ASN1_BIT_STRING_create()) == nullptr) {
        auto* v = reinterpret_cast<ASN1_VALUE*>(pub);
        pubkey_free(&v, it);
        ASN1_RAISE_AS("x509_pubkey_ex_new_ex", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    *pval = reinterpret_cast<ASN1_VALUE*>(pub);
    return 1;
}

// Encodes from the two fields, not from key_der, so changes made by X509_PUBKEY_set0_fields show
// up in the output.
int pubkey_i2d(const ASN1_VALUE** pval, unsigned char** out, const ASN1_ITEM_DEF*, int tag, int aclass) {
    return ASN1_item_ex_i2d(pval, out, &kInternal, tag, aclass);
}

int pubkey_print(BIO* out, const ASN1_VALUE** pval, int indent, const char*, const ASN1_PCTX* pctx) {
    return ASN1_item_print_bio(out, *pval, indent, &kInternal, pctx) ? 1 : 0;
}

// Through the key type's method. 1 decoded, 0 not, -1 allocation failure.
int method_decode(EVP_PKEY** out, const X509_PUBKEY* pub) {
    // The key type comes from the algorithm's OID alone. *out is written only when 1 is returned;
    // the other paths release the new key.
    const int nid = OBJ_object_to_nid(pub->algor->algorithm);
    EVP_PKEY* pkey = EVP_PKEY_new();
    if (pkey == nullptr) {
        VARL_RAISE_AS("x509_pubkey_decode", ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    if (!EVP_PKEY_assign_type(pkey, nid)) {
        VARL_RAISE_AS("x509_pubkey_decode", ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM);
    } else if (pkey->ameth == nullptr || pkey->ameth->pub_decode == nullptr) {
        VARL_RAISE_AS("x509_pubkey_decode", ERR_LIB_X509, X509_R_METHOD_NOT_SUPPORTED);
    } else if (tamzel::call(pkey->ameth->pub_decode, pkey, pub)) {
        *out = pkey;
        return 1;
    } else {
        VARL_RAISE_AS("x509_pubkey_decode", ERR_LIB_X509, X509_R_PUBLIC_KEY_DECODE_ERROR);
    }
    EVP_PKEY_release(pkey);
    return 0;
}

// Through the key type's method when an engine serves the type or legacy
// decoding is forced.
int legacy_decode(EVP_PKEY** out, const X509_PUBKEY* pub) {
    // Forced legacy decoding skips the engine lookup. Otherwise a type without an engine returns
    // 0, which sends the caller on to the provider decoders.
    if (!(pub->flags & X509_PUBKEY_FLAG_FORCE_LEGACY)) {
        ENGINE* e = ENGINE_find_pkey_meth_engine(OBJ_object_to_nid(pub->algor->algorithm));
        if (e == nullptr)
            return 0;
        // Only the engine's existence matters here, so the reference gained by the lookup is given
        // back at once.
        ENGINE_finish(e);
    }
    return method_decode(out, pub);
}

// The decoders read the key but left bytes of the info unread.
constexpr uint32_t kBytesLeft = ERR_PACK_CODE(ERR_LIB_EVP, EVP_R_DECODE_ERROR);

// Through the provider decoders of the key type named by its OID, over the
// info as a plain SEQUENCE. *out stays NULL when none could read the key;
// *reason then says why.
void provider_decode(EVP_PKEY** out, uint32_t* reason, const X509_PUBKEY* pub, const char* oid) {
    // The context is bound to out, so a successful run leaves the key there. key_der must hold a
    // full copy of the info, which legacy-only records do not have.
    VARL_DECODER_CTX* dctx = VARL_DECODER_CTX_new_for_pkey(out, "DER", "SubjectPublicKeyInfo", oid,
                                                           kPublicKeySelection, pub->libctx, pub->propq);
    *reason = ERR_PACK_CODE(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM);
    if (dctx == nullptr)
        return;
    // Working copies of pointer and length: the decoder moves them as it reads, and key_der itself
    // must keep pointing at the start of the allocation. For a 294-byte info read in full, left
    // goes from 294 to 0.
    const unsigned char* p = pub->key_der;
    size_t left = static_cast<size_t>(pub->key_derlen);
    if (VARL_DECODER_from_data(dctx, &p, &left)) {
        *reason = 0;
        if (left != 0) {
            // Bytes after the key: the info and the key disagree.
            EVP_PKEY_release(*out);
            *out = nullptr;
            *reason = kBytesLeft;
        }
    } else {
        *reason = ERR_PACK_CODE(ERR_LIB_X509, X509_R_PUBLIC_KEY_DECODE_ERROR);
    }
    VARL_DECODER_CTX_destroy(dctx);
}

// The decoders of an info read it through its type's method from a record
// of its own (no context, legacy decoding forced): that read is done here
// on the fields already decoded, and the key handed to them when they
// would take it. False when they must run.
bool adopt_decode(EVP_PKEY** out, const X509_PUBKEY* pub, const char* oid) {
    // A borrowed view: it shares algor and public_key with pub and is never released, so ownership
    // stays with pub.
    X509_PUBKEY view{};
    view.algor = pub->algor;
    view.public_key = pub->public_key;
    view.flags = X509_PUBKEY_FLAG_FORCE_LEGACY;
    EVP_PKEY* legacy = nullptr;
    // Both a failed decode and an allocation failure give false, so the provider decoders still
    // get their turn.
    if (method_decode(&legacy, &view) <= 0) return false;
    const int r = varl_decoder_pkey_adopt_spki(out, legacy, oid, kPublicKeySelection, pub->libctx, pub->propq);
    // This function's own reference is dropped whatever the outcome; on success the caller's key
    // is the one in *out.
    EVP_PKEY_release(legacy);
    return r == 1;
}

// The key type's OID as text; false when it has none.
bool oid_text(char (&oid)[51], const X509_PUBKEY* pub) {
    // The final 0 lets a known object come out under its name instead of dotted digits. The
    // callers pass the same text on to select decoders.
    return OBJ_object_to_text(oid, sizeof oid, pub->algor->algorithm, 0) > 0;
}

// Ready means that no decode is owed, not that a key exists: pkey may be null, with decode_reason
// telling why. It must stay 0 to match zeroed records.
constexpr int32_t kKeyReady = 0;
// Pending means key_der holds the received bytes and pkey is still to be decoded from them.
constexpr int32_t kKeyPending = 1;

// Decodes a pending key. Tasks sharing the info may race here: each decodes
// the same bytes, the first key stored stays (as does a key set meanwhile)
// and the others are dropped. An algorithm with no text form leaves the key
// pending (and unread).
void decode_pending(X509_PUBKEY* pub) {
    EVP_PKEY* pkey = nullptr;
    uint32_t reason = 0;
    char oid[51];
    // Errors raised while decoding are discarded, because the first reader to ask may only be
    // probing. The cause survives as decode_reason, which X509_PUBKEY_get0 raises again.
    ERR_place_mark();
    const bool done = oid_text(oid, pub);
    if (done && !adopt_decode(&pkey, pub, oid))
        provider_decode(&pkey, &reason, pub, oid);
    ERR_unwind_to_mark();
    if (!done)
        return;
    // The swap succeeds only while pkey is still null. A task that loses it releases its own key,
    // and key_of then reads the winner's.
    EVP_PKEY* none = nullptr;
    if (pkey != nullptr &&
        !__atomic_compare_exchange_n(&pub->pkey, &none, pkey, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        EVP_PKEY_release(pkey);
    // The order matters: key and reason are stored before the state is released as ready. A task
    // that sees kKeyReady through the acquire load therefore also sees both.
    __atomic_store_n(&pub->decode_reason, reason, __ATOMIC_RELAXED);
    __atomic_store_n(&pub->key_state, kKeyReady, __ATOMIC_RELEASE);
}

// Returns the key as a borrowed pointer, decoding it first if pending, or null if it can't be
// read. The const is cast away because filling in the key does not change the info's encoded
// value.
EVP_PKEY* key_of(const X509_PUBKEY* pub) {
    if (__atomic_load_n(&pub->key_state, __ATOMIC_ACQUIRE) != kKeyReady)
        decode_pending(const_cast<X509_PUBKEY*>(pub));
    return __atomic_load_n(&pub->pkey, __ATOMIC_ACQUIRE);
}

// The key of an info read by the library's own decoders is decoded when
// first asked for, from a copy of the info as received: they read exactly
// the info's element, so every reader sees what decoding it here gives.
// Other decoders run at once (leaving bytes unread fails the decode).
int pubkey_d2i_ex(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM_DEF* it, int tag, int aclass,
                  char opt, ASN1_HEADER_CACHE* cache, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // Parsing goes through a local cursor into a separate record, so malformed input leaves both
    // *in and an existing *pval untouched.
    const unsigned char* p = *in;
    ASN1_VALUE* fresh = nullptr;
    int ret = ASN1_item_decode_tagged(&fresh, &p, len, &kInternal, tag, aclass, opt, cache);
    // Zero or less is passed on unchanged, so an optional element that is absent stays distinct
    // from success.
    if (ret <= 0)
        return ret;
    // Just the element's own length, not len. With 300 bytes available and a 294-byte info, 294
    // bytes are copied and the other 6 are left to the caller.
    const size_t consumed = static_cast<size_t>(p - *in);
    // The key type's own method reads the decoded fields: no copy is kept.
    const auto* old = reinterpret_cast<const X509_PUBKEY*>(*pval);
    const bool legacy_only = old != nullptr && (old->flags & X509_PUBKEY_FLAG_FORCE_LEGACY);
    unsigned char* der = nullptr;
    // The copy and the record are both obtained before anything is replaced. A null der counts as
    // a failure only when a copy was wanted.
    if ((!legacy_only && (der = static_cast<unsigned char*>(VARL_memdup(*in, consumed))) == nullptr) ||
        (*pval == nullptr && !pubkey_new_ex(pval, it, libctx, propq))) {
        // pubkey_new_ex raises its own error, so only the failed copy is reported here.
        if (!legacy_only && der == nullptr)
            VARL_RAISE_AS("x509_pubkey_ex_d2i_ex", ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        VARL_free(der);
        ASN1_item_release(fresh, &kInternal);
        return 0;
    }
    // An implicitly tagged info: the decoders expect the SEQUENCE tag.
    if (der != nullptr && aclass != V_ASN1_UNIVERSAL)
        der[0] = V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED;
    auto* pub = reinterpret_cast<X509_PUBKEY*>(*pval);
    auto* got = reinterpret_cast<X509_PUBKEY*>(fresh);
    // The new fields move into the existing record, which keeps its libctx, propq and flags. Since
    // ownership moves with them, only the emptied shell of got is freed, not its contents.
    X509_ALGOR_destroy(pub->algor);
    ASN1_BIT_STRING_destroy(pub->public_key);
    pub->algor = got->algor;
    pub->public_key = got->public_key;
    VARL_free(got);
    *in = p;

    // The old key, reason and copy belong to the replaced fields and must go with them, or a
    // reused record would answer with the previous key.
    EVP_PKEY_release(pub->pkey);
    pub->pkey = nullptr;
    pub->decode_reason = 0;
    VARL_free(pub->key_der);
    pub->key_der = der;
    pub->key_derlen = static_cast<int32_t>(consumed);
    pub->key_state = kKeyReady;
    // Errors from here on are kept or dropped by outcome. Dropping the mark leaves them for the
    // caller when 0 is returned, while unwinding removes them when the info is accepted.
    ERR_place_mark();
    int r = legacy_decode(&pub->pkey, pub);
    if (r < 0) {
        ERR_drop_last_mark();
        return 0;
    }
    // Either the key is ready, or legacy decoding was forced and failed. The second case still
    // accepts the info and records the reason, with no provider tried.
    if (r > 0 || (pub->flags & X509_PUBKEY_FLAG_FORCE_LEGACY)) {
        if (r == 0)
            pub->decode_reason = ERR_PACK_CODE(ERR_LIB_X509, X509_R_PUBLIC_KEY_DECODE_ERROR);
        ERR_unwind_to_mark();
        return ret;
    }
    char oid[51];
    if (!oid_text(oid, pub)) {
        ERR_drop_last_mark();
        return 0;
    }
    // Deferring is allowed only for decoders that read exactly one element. For others, leftover
    // bytes must fail the parse now, which could not be done once the info has been returned.
    if (varl_decoder_pkey_reads_one_element(oid, kPublicKeySelection, pub->libctx)) {
        ERR_unwind_to_mark();
        pub->key_state = kKeyPending;
        return ret;
    }
    provider_decode(&pub->pkey, &pub->decode_reason, pub, oid);
    // This is the one provider failure that rejects the whole info. Other reasons, such as an
    // unsupported algorithm, stay in decode_reason and the parse succeeds without a key.
    if (pub->decode_reason == kBytesLeft) {
        ERR_drop_last_mark();
        VARL_RAISE_AS("x509_pubkey_ex_d2i_ex", ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        return 0;
    }
    ERR_unwind_to_mark();
    return ret;
}

// Creation and decoding are hooked in only in the forms that take a context, so libctx and propq
// reach the record.
constexpr ASN1_EXTERN_HOOKS kPubkeyHooks = {nullptr,    nullptr,      pubkey_free,   nullptr,      nullptr,
                                            pubkey_i2d, pubkey_print, pubkey_new_ex, pubkey_d2i_ex};
// The public item wraps the hooks around kInternal: the same encoding, plus the handling of the
// key.
constexpr ASN1_ITEM_DEF kPubkey = {ASN1_KIND_EXTERN, V_ASN1_SEQUENCE, nullptr, 0, &kPubkeyHooks, 0, "X509_PUBKEY"};

// A new info for a key: the key type's encoder, else the provider encoders.
X509_PUBKEY* info_for_key(const EVP_PKEY* pkey) {
    // A key with an ASN.1 method is encoded by that method alone; if it fails, the provider
    // encoders are not tried.
    if (pkey->ameth != nullptr) {
        X509_PUBKEY* pub = X509_PUBKEY_create();
        if (pub == nullptr) {
            VARL_RAISE_AS("X509_PUBKEY_set", ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        if (pkey->ameth->pub_encode == nullptr) {
            VARL_RAISE_AS("X509_PUBKEY_set", ERR_LIB_X509, X509_R_METHOD_NOT_SUPPORTED);
        } else if (!tamzel::call(pkey->ameth->pub_encode, pub, pkey)) {
            VARL_RAISE_AS("X509_PUBKEY_set", ERR_LIB_X509, X509_R_PUBLIC_KEY_ENCODE_ERROR);
        } else {
            return pub;
        }
        X509_PUBKEY_release(pub);
        return nullptr;
    }
    if (pkey->keymgmt == nullptr)
        return nullptr;
    // A provider key is written out as DER and read back through the public decoder. The info may
    // therefore hold its own decoded or pending key, which X509_PUBKEY_set replaces with the
    // caller's.
    VARL_ENCODER_CTX* ectx =
        VARL_ENCODER_CTX_new_for_pkey(pkey, kPublicKeySelection, "DER", "SubjectPublicKeyInfo", nullptr);
    unsigned char* der = nullptr;
    size_t derlen = 0;
    X509_PUBKEY* pub = nullptr;
    if (ectx != nullptr && VARL_ENCODER_to_data(ectx, &der, &derlen)) {
        const unsigned char* p = der;
        pub = X509_PUBKEY_from_der(nullptr, &p, static_cast<long>(derlen));
    }
    VARL_ENCODER_CTX_destroy(ectx);
    VARL_free(der);
    return pub;
}

}  // namespace

X509_ASN1_ITEM(X509_PUBKEY, X509_PUBKEY, kPubkey)

extern "C" {

X509_PUBKEY* X509_PUBKEY_create_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    ASN1_VALUE* v = nullptr;
    if (!pubkey_new_ex(&v, &kPubkey, libctx, propq))
        return nullptr;
    return reinterpret_cast<X509_PUBKEY*>(v);
}

// Reads the two fields only, through kInternal. No copy is kept and the state stays ready, so
// key_of gives null for such a record without trying to decode.
X509_PUBKEY* varl_x509_pubkey_from_der_internal(const unsigned char** in, long len, VARL_LIBRARY_CONTEXT* libctx) {
    X509_PUBKEY* pub = record_new(libctx, nullptr);
    if (pub == nullptr)
        return nullptr;
    auto* v = reinterpret_cast<ASN1_VALUE*>(pub);
    // A failure releases the record.
    if (asn1_item_ex_d2i_intern(&v, in, len, &kInternal, -1, 0, 0, nullptr, libctx, nullptr) <= 0)
        return nullptr;
    return reinterpret_cast<X509_PUBKEY*>(v);
}

// Unlike X509_PUBKEY_get0, this raises no error when there is no key, so it suits callers that
// only want to look.
EVP_PKEY* varl_x509_pubkey_key(const X509_PUBKEY* key) { return key != nullptr ? key_of(key) : nullptr; }

// Tells whether a decode is still owed without causing one.
int varl_x509_pubkey_pending(const X509_PUBKEY* key) {
    return key != nullptr && key->key_state == kKeyPending;
}

// Returns a decoded info to the pending state so that its key is decoded again on the next
// request. It needs the saved DER, and it skips infos that have no key or that force legacy
// decoding.
void varl_x509_pubkey_forget_key(X509_PUBKEY* key) {
    if (key == nullptr || key->key_der == nullptr || key->key_state != kKeyReady || key->pkey == nullptr ||
        (key->flags & X509_PUBKEY_FLAG_FORCE_LEGACY) != 0)
        return;
    // These are plain writes, unlike those in decode_pending, and they release a key others may
    // have borrowed. No other task may be using the info or its key.
    EVP_PKEY_release(key->pkey);
    key->pkey = nullptr;
    key->decode_reason = 0;
    key->key_state = kKeyPending;
}

// Counterpart of varl_x509_pubkey_from_der_internal. It leaves out pkey and key_der because that
// read never sets them; a full info needs X509_PUBKEY_release.
void varl_x509_pubkey_release_internal(X509_PUBKEY* key) {
    if (key == nullptr)
        return;
    X509_ALGOR_destroy(key->algor);
    ASN1_BIT_STRING_destroy(key->public_key);
    VARL_free(key->propq);
    VARL_free(key);
}

// The returned key is borrowed and lives only as long as the info holds it. Use X509_PUBKEY_get to
// keep it longer.
EVP_PKEY* X509_PUBKEY_get0(const X509_PUBKEY* key) {
    if (key == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    EVP_PKEY* pkey = key_of(key);
    if (pkey == nullptr) {
        // A general decode error is raised first, then the stored cause, if any, as the most
        // recent one.
        VARL_RAISE(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        const uint32_t reason = __atomic_load_n(&key->decode_reason, __ATOMIC_RELAXED);
        if (reason != 0)
            VARL_RAISE(ERR_LIBRARY_ID(reason), ERR_REASON_ID(reason));
        return nullptr;
    }
    return pkey;
}

// The caller owns the added reference and must release it.
EVP_PKEY* X509_PUBKEY_get(const X509_PUBKEY* key) {
    EVP_PKEY* pkey = X509_PUBKEY_get0(key);
    if (pkey != nullptr && !EVP_PKEY_add_ref(pkey)) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    return pkey;
}

int X509_PUBKEY_set(X509_PUBKEY** slot, EVP_PKEY* pkey) {
    if (slot == nullptr || pkey == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The replacement is built in full first, so on failure *slot still holds the old info.
    X509_PUBKEY* pub = info_for_key(pkey);
    if (pub == nullptr) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM);
        return 0;
    }
    // The reference must be taken before *slot is released, since the old info may hold the only
    // one. If pkey came from X509_PUBKEY_get0 on that info with a count of 1, it goes to 2 here
    // and back to 1 below, not to 0.
    if (!EVP_PKEY_add_ref(pkey)) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
        X509_PUBKEY_release(pub);
        return 0;
    }
    X509_PUBKEY_release(*slot);
    EVP_PKEY_release(pub->pkey);
    pub->pkey = pkey;
    pub->decode_reason = 0;
    // Setting the state to ready cancels a pending decode, so the key just stored is the one
    // readers get.
    pub->key_state = kKeyReady;
    *slot = pub;
    return 1;
}

// Returns 0 before penc is handed over, so on failure the caller still owns that buffer. A null
// penc changes the algorithm and leaves the key bits as they were.
int X509_PUBKEY_set0_fields(X509_PUBKEY* pub, ASN1_OBJECT* aobj, int ptype, void* pval, unsigned char* penc,
                            int penclen) {
    // The key stays the one the received fields held.
    if (pub != nullptr)
        key_of(pub);
    // The pending key had to be decoded before this point, because adopt_decode reads the very
    // fields that are about to change.
    if (pub == nullptr || !X509_ALGOR_assign(pub->algor, aobj, ptype, pval))
        return 0;
    if (penc != nullptr) {
        ASN1_STRING_adopt(pub->public_key, penc, penclen);
        // No unused bits.
        pub->public_key->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
        // The low three flag bits hold the count of unused bits, now 0. This flag makes the count
        // explicit, so trailing zero bits of the key are kept when it is encoded.
        pub->public_key->flags |= ASN1_STRING_FLAG_BITS_LEFT;
    }
    return 1;
}

// The pointers handed out are borrowed from the info. ppklen must be given whenever pk is, while
// each of the other outputs may be null.
int X509_PUBKEY_get0_fields(ASN1_OBJECT** ppkalg, const unsigned char** pk, int* ppklen, X509_ALGOR** pa,
                            const X509_PUBKEY* pub) {
    if (ppkalg != nullptr)
        *ppkalg = pub->algor->algorithm;
    if (pk != nullptr) {
        *pk = pub->public_key->data;
        *ppklen = pub->public_key->length;
    }
    if (pa != nullptr)
        *pa = pub->algor;
    return 1;
}

// Both results are borrowed from the info, and key must not be null.
int varl_x509_pubkey_context(VARL_LIBRARY_CONTEXT** plibctx, const char** ppropq, const X509_PUBKEY* key) {
    if (plibctx != nullptr)
        *plibctx = key->libctx;
    if (ppropq != nullptr)
        *ppropq = key->propq;
    return 1;
}

// Gives 1 for the same info, 0 when one is null or the algorithms differ, and -2 when they can't
// be compared. Otherwise the result is that of EVP_PKEY_compare_keys, so callers must not take
// every nonzero value as equal.
int X509_PUBKEY_equal(const X509_PUBKEY* a, const X509_PUBKEY* b) {
    if (a == b)
        return 1;
    if (a == nullptr || b == nullptr)
        return 0;
    if (a->algor == nullptr || b->algor == nullptr)
        return -2;
    // The algorithms are compared first, which spares decoding pending keys when they already
    // differ.
    if (X509_ALGOR_compare(a->algor, b->algor) != 0)
        return 0;
    EVP_PKEY* ka = key_of(a);
    EVP_PKEY* kb = key_of(b);
    if (ka != nullptr && kb != nullptr)
        return EVP_PKEY_compare_keys(ka, kb);
    return -2;
}

X509_PUBKEY* X509_PUBKEY_dup(const X509_PUBKEY* a) {
    if (a == nullptr)
        return nullptr;
    X509_PUBKEY* pub = record_new(a->libctx, a->propq);
    if (pub == nullptr || (pub->algor = X509_ALGOR_clone(a->algor)) == nullptr ||
        (pub->public_key = ASN1_STRING_clone(a->public_key)) == nullptr) {
        X509_PUBKEY_release(pub);
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // The source is decoded first if pending, so the copy needs no key_der and starts out ready.
    // The reason is read afterwards because that decode may have just set it; an info without a
    // key then copies with its cause.
    EVP_PKEY* key = key_of(a);
    pub->decode_reason = __atomic_load_n(&a->decode_reason, __ATOMIC_RELAXED);
    if (key != nullptr) {
        ERR_place_mark();
        pub->pkey = EVP_PKEY_dup(key);
        if (pub->pkey == nullptr) {
            // A key that can't be duplicated is decoded again from the cloned fields. The flag
            // makes legacy_decode go straight to the type's method instead of returning 0 for want
            // of an engine.
            pub->flags |= X509_PUBKEY_FLAG_FORCE_LEGACY;
            if (legacy_decode(&pub->pkey, pub) <= 0) {
                X509_PUBKEY_release(pub);
                ERR_drop_last_mark();
                return nullptr;
            }
        }
        ERR_unwind_to_mark();
    }
    return pub;
}

ASN1_BIT_STRING* X509_get0_key_bits(const X509* x) {
    return x != nullptr ? x->cert_info.key->public_key : nullptr;
}

// Returns the encoded length, 0 for a null key and -1 on failure. A null out asks for the length
// only, a non-null *out is filled and moved past the data, and a null *out receives a new buffer
// that the caller must free.
int EVP_PKEY_to_spki_der(const EVP_PKEY* pkey, unsigned char** out) {
    if (pkey == nullptr)
        return 0;
    if (pkey->ameth != nullptr) {
        X509_PUBKEY* pub = info_for_key(pkey);
        if (pub == nullptr)
            return -1;
        int len = X509_PUBKEY_to_der(pub, out);
        X509_PUBKEY_release(pub);
        return len;
    }
    if (pkey->keymgmt == nullptr)
        return -1;
    VARL_ENCODER_CTX* ectx =
        VARL_ENCODER_CTX_new_for_pkey(pkey, kPublicKeySelection, "DER", "SubjectPublicKeyInfo", nullptr);
    unsigned char* der = nullptr;
    size_t derlen = 0;
    int ret = -1;
    // The length is returned as an int, so an empty result or one above 0x7fffffff counts as a
    // failure.
    if (ectx != nullptr && VARL_ENCODER_to_data(ectx, &der, &derlen) && derlen > 0 && derlen <= 0x7fffffff) {
        ret = static_cast<int>(derlen);
        if (out != nullptr && *out != nullptr) {
            memcpy(*out, der, derlen);
            *out += derlen;
        } else if (out != nullptr) {
            *out = der;
            // The buffer now belongs to the caller; clearing der keeps the cleanup below from
            // freeing it.
            der = nullptr;
        }
    }
    VARL_ENCODER_CTX_destroy(ectx);
    VARL_free(der);
    return ret;
}

}  // extern "C"

namespace {

EVP_PKEY* pubkey_decode_int(EVP_PKEY** a, const unsigned char** in, long len, VARL_LIBRARY_CONTEXT* libctx,
                            const char* propq, bool force_legacy) {
    // The info decoder may advance its cursor before it fails, so a local one is used and *in
    // moves only once a key is in hand.
    const unsigned char* p = *in;
    ASN1_VALUE* v = nullptr;
    // A record is made up front only when it must carry a context, a property query or the legacy
    // flag. Otherwise v stays null and the decoder creates one.
    if (libctx != nullptr || propq != nullptr || force_legacy) {
        X509_PUBKEY* made = record_new(libctx, propq);
        if (made == nullptr) {
            VARL_RAISE_AS("d2i_PUBKEY_int", ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        if (force_legacy)
            made->flags |= X509_PUBKEY_FLAG_FORCE_LEGACY;
        v = reinterpret_cast<ASN1_VALUE*>(made);
    }
    // Decoded in place, so that the record's context and flags apply; a
    // failure releases it.
    if (asn1_item_ex_d2i_intern(&v, &p, len, &kPubkey, -1, 0, 0, nullptr, libctx, propq) <= 0)
        return nullptr;
    auto* pub = reinterpret_cast<X509_PUBKEY*>(v);
    // The key gets its own reference here, so it outlives the temporary info released next. This
    // call also carries out a deferred decode, so an unreadable key fails here.
    EVP_PKEY* pkey = X509_PUBKEY_get(pub);
    X509_PUBKEY_release(pub);
    if (pkey == nullptr)
        return nullptr;
    *in = p;
    if (a != nullptr) {
        // The caller's previous key is released only after success; on failure *a is left as it
        // was.
        EVP_PKEY_release(*a);
        *a = pkey;
    }
    return pkey;
}

}  // namespace

extern "C" {

EVP_PKEY* EVP_PKEY_from_spki_der(EVP_PKEY** a, const unsigned char** in, long len) {
    return pubkey_decode_int(a, in, len, nullptr, nullptr, false);
}

EVP_PKEY* d2i_PUBKEY_in_ctx(EVP_PKEY** a, const unsigned char** in, long len, VARL_LIBRARY_CONTEXT* libctx,
                            const char* propq) {
    return pubkey_decode_int(a, in, len, libctx, propq, false);
}

// Through the key type's own ASN.1 method, never the provider decoders: what
// those decoders read with.
EVP_PKEY* varl_spki_der_to_key_legacy(EVP_PKEY** a, const unsigned char** in, long len) {
    return pubkey_decode_int(a, in, len, nullptr, nullptr, true);
}

}  // extern "C"
