// Digest sign and verify: a digest context with an attached key-operation
// context. On the provider path the signature method hashes and signs; on
// the legacy path the digest context hashes and the legacy method signs
// the digest, or its digest-context functions do both.
#include <string.h>

#include "crypto/evp/pkey/signature_local.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_impl.h"
#include "internal/evp_links.h"
#include "internal/evp_pkey.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/slots.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/signature.h"

extern "C" {
int evp_md_ctx_drop_digest(EVP_MD_CTX* ctx, int clear_digest, int keep_fetched);
// The update of a digest context whose legacy method signs only in one shot.
int varl_evp_only_oneshot_update(EVP_MD_CTX* ctx, const void* data, size_t len);
}

namespace {

using tamzel::evp::Setup;
using tamzel::evp::sign_method_of;
using tamzel::evp::signature_provided;

constexpr int kDigestCtrlDefaultNid = 3;

// Takes the function name from the caller, so that helpers such as legacy_init and
// choose_digest_by_name report their errors under do_sigver_init.
void raise_as(const char* func, int reason) { VARL_RAISE_AS(func, ERR_LIB_EVP, reason); }

// "UNDEF" is a word for "no digest". A null name is not UNDEF, so callers test for null
// separately.
bool undef(const char* name) { return name != nullptr && strcmp(name, "UNDEF") == 0; }

// The key manager's default ("default-digest") or mandatory digest of the
// key: 2 mandatory, 1 default, -2 none, 0 failure; an empty name reads UNDEF.
int default_digest_name(const EVP_KEY_MANAGER* km, void* keydata, char* buf, size_t size) {
    // Both buffers start zeroed, so an answer that writes nothing reads as an empty string.
    char deflt[100] = {0}, mandatory[100] = {0};
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("default-digest", deflt, sizeof deflt),
                      VARL_PARAM_make_utf8_string("mandatory-digest", mandatory, sizeof mandatory),
                      VARL_PARAM_make_terminator()};
    if (!evp_keymgmt_op_get_params(km, keydata, p)) return 0;
    const char* name = nullptr;
    int r = -2;
    // return_size still holds the unmodified mark when the key manager did not answer that
    // parameter. The mandatory digest is looked at first and wins: with both answered the result
    // is 2 and the default is ignored.
    if (p[1].return_size != VARL_PARAM_UNMODIFIED) {
        r = 2;
        name = mandatory[0] == 0 ? "UNDEF" : mandatory;
    } else if (p[0].return_size != VARL_PARAM_UNMODIFIED) {
        r = 1;
        name = deflt[0] == 0 ? "UNDEF" : deflt;
    }
    if (name != nullptr && size > 0) {
        size_t n = strlen(name);
        // A name that does not fit is cut and still terminated: with size 80 and a name of 90
        // characters, 79 are copied and buf[79] is the zero. With -2 the buffer is left as it was.
        if (n >= size) n = size - 1;
        memcpy(buf, name, n);
        buf[n] = 0;
    }
    return r;
}

// A legacy key's default digest through its key-type method.
int legacy_default_digest_nid(const EVP_PKEY* pkey, int* nid) {
    // A key without such a method gives -2; the caller treats zero and negative results alike as
    // "no default".
    if (pkey == nullptr || pkey->ameth == nullptr || pkey->ameth->pkey_ctrl == nullptr) return -2;
    return tamzel::call(pkey->ameth->pkey_ctrl, const_cast<EVP_PKEY*>(pkey), kDigestCtrlDefaultNid, 0L,
                        static_cast<void*>(nid));
}

// The digest of `name` becomes requested digest and digest in use: a
// fetched one, else a built-in record.
bool choose_digest_by_name(EVP_MD_CTX* ctx, EVP_PKEY_CTX* pctx, const char* name, const char* props,
                           ERR_QUEUE* eq) {
    // The former digest is let go before the new one is sought, so when neither a fetched nor a
    // built-in digest is found the context does not go on with the old one.
    evp_md_ctx_drop_digest(ctx, 1, 0);
    // A failed fetch may leave errors although the built-in record then serves. On success they
    // are unwound to this mark; when both ways fail, just the mark goes and the errors stay for
    // the caller.
    varl_err_place_mark_on(eq);
    EVP_MD* fetched = EVP_MD_obtain(pctx->libctx, name, props);
    if (fetched != nullptr) {
        // The fetched digest is held through ctx->fetched, while requested and digest merely point
        // at it. A built-in record needs no such holder, so the other branch leaves fetched alone.
        ctx->fetched = fetched;
        ctx->requested = ctx->digest = fetched;
    } else {
        const EVP_MD* md = EVP_find_digest_by_name(name);
        if (md == nullptr) {
            varl_err_drop_last_mark_on(eq);
            raise_as("do_sigver_init", EVP_R_INITIALIZATION_ERROR);
            return false;
        }
        ctx->requested = ctx->digest = md;
    }
    varl_err_unwind_to_mark_on(eq);
    return true;
}

int legacy_init(EVP_MD_CTX* ctx, EVP_PKEY_CTX* pctx, EVP_PKEY_CTX** out, const EVP_MD* md, const char* mdname,
                ENGINE* e, int ver) {
    static constexpr const char* kFunc = "do_sigver_init";
    // A digest object wins over a name; the name is looked up only when no object was given.
    if (md == nullptr && mdname != nullptr) md = EVP_find_digest_by_name(mdname);
    const EVP_PKEY_METH_OPS* pm = pctx->pmeth;
    if (pm == nullptr) {
        raise_as(kFunc, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return 0;
    }
    // With this flag the method treats the data itself, so a missing digest is no error and no
    // digest is started below.
    const bool oneshot_only = (pm->flags & EVP_PKEY_FLAG_SIGCTX_CUSTOM) != 0;
    if (!oneshot_only && md == nullptr) {
        int nid = 0;
        const char* sn = nullptr;
        // The key type gives a digest number, the number a short name, the name a digest, for
        // example the number of SHA-256, then "SHA256", then its record. A break at any link ends
        // in the same error.
        if (legacy_default_digest_nid(pctx->pkey, &nid) <= 0 || (sn = OBJ_nid2sn(nid)) == nullptr ||
            (md = EVP_find_digest_by_name(sn)) == nullptr) {
            raise_as(kFunc, EVP_R_NO_DEFAULT_DIGEST);
            return 0;
        }
    }
    if (!ver) {
        // The order decides: a method with its own digest-context functions comes first, then one
        // that signs in one shot, and last the plain sign operation on a finished digest. The
        // verify branch mirrors it, and EVP_DigestSignFinal relies on the same slots.
        if (pm->signctx_init != nullptr) {
            if (tamzel::call(pm->signctx_init, pctx, ctx) <= 0) return 0;
            pctx->operation = EVP_PKEY_OP_SIGNCTX;
        } else if (pm->digestsign != nullptr) {
            pctx->operation = EVP_PKEY_OP_SIGN;
            // A one-shot method must see the whole message at once, so feeding data in pieces is
            // made to fail with an error instead of being hashed.
            ctx->update = &varl_evp_only_oneshot_update;
        } else if (EVP_PKEY_sign_start(pctx) <= 0) {
            return 0;
        }
    } else {
        if (pm->verifyctx_init != nullptr) {
            if (tamzel::call(pm->verifyctx_init, pctx, ctx) <= 0) return 0;
            pctx->operation = EVP_PKEY_OP_VERIFYCTX;
        } else if (pm->digestverify != nullptr) {
            pctx->operation = EVP_PKEY_OP_VERIFY;
            ctx->update = &varl_evp_only_oneshot_update;
        } else if (EVP_PKEY_verify_start(pctx) <= 0) {
            return 0;
        }
    }
    // The control is limited to signature operations, so it has to come after the branches above
    // have set the operation. md may be null here for a method with the custom flag.
    if (EVP_PKEY_CTX_ctrl(pctx, -1, EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_MD, 0,
                          const_cast<EVP_MD*>(md)) <= 0)
        return 0;
    if (out != nullptr) *out = pctx;
    if (oneshot_only) return 1;
    if (!EVP_DigestInitEngine(ctx, md, e)) return 0;
    // The flag is cleared first so that a restart does not inherit it from an earlier run. It is
    // set again only if the method has a pre-digest step, which pre_digest then runs before the
    // first data.
    pctx->digest_flags &= ~EVP_PKEY_CTX_PRE_DIGEST;
    if (pm->digest_custom != nullptr) pctx->digest_flags |= EVP_PKEY_CTX_PRE_DIGEST;
    return evp_pkey_ctx_apply_cached_data(pctx) > 0 ? 1 : 0;
}

// The digest a prepared-digest signature is made with: a parameter on the
// provider path, the digest control on the legacy path.
bool set_signature_digest(EVP_PKEY_CTX* pctx, const EVP_MD* md) {
    // No digest known means nothing to tell the signature, which is not a failure.
    if (md == nullptr) return true;
    if (!evp_pkey_ctx_is_provided(pctx))
        return EVP_PKEY_CTX_ctrl(pctx, -1, EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_MD, 0, const_cast<EVP_MD*>(md)) > 0;
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("digest", const_cast<char*>(EVP_MD_name_of(md)), 0),
                      VARL_PARAM_make_terminator()};
    return EVP_PKEY_CTX_apply_params(pctx, p) > 0;
}

int do_sigver_init(EVP_MD_CTX* ctx, EVP_PKEY_CTX** out, const EVP_MD* md, const char* mdname,
                   VARL_LIBRARY_CONTEXT* libctx, const char* props, ENGINE* e, EVP_PKEY* pkey, int ver,
                   const VARL_PARAM* params) {
    static constexpr const char* kFunc = "do_sigver_init";
    char default_name[80] = {0};
    // State left from plain hashing is freed through the digest that made it, before another
    // digest can take its place. Without that digest there is no function to free it with, hence
    // the error.
    if (ctx->algctx != nullptr) {
        if (ctx->digest == nullptr) {
            raise_as(kFunc, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
        if (ctx->digest->fns.freectx != nullptr) tamzel::call(ctx->digest->fns.freectx, ctx->algctx);
        ctx->algctx = nullptr;
    }
    EVP_PKEY_CTX* pctx = ctx->pctx;
    const bool attached_before = pctx != nullptr;
    if (pctx == nullptr) {
        // An engine is tied to the context at creation, and then libctx and props play no part.
        // The _ex entry points pass no engine and so take the other way.
        pctx = e != nullptr ? EVP_PKEY_CTX_create(pkey, e) : EVP_PKEY_CTX_create_for_key(libctx, pkey, props);
        if (pctx == nullptr) return 0;
        ctx->pctx = pctx;
        // The context made here belongs to the digest context, so the mark that it is to be kept
        // is taken off.
        ctx->flags &= ~EVP_MD_CTX_FLAG_KEEP_PKEY_CTX;
    }
    // The provider path uses the digest-context operations; sigver_update and provider_op compare
    // with these same values to recognise a running operation.
    const int op = ver ? EVP_PKEY_OP_VERIFYCTX : EVP_PKEY_OP_SIGNCTX;
    void* keydata = nullptr;
    // Leaves the key-operation context attached but without an operation, so that a later update
    // or final does not take a half-made start for a running one.
    auto failure = [pctx] {
        evp_pkey_ctx_drop_operation(pctx);
        pctx->operation = EVP_PKEY_OP_UNDEFINED;
        return 0;
    };
    // A restart of the running operation without a new key: nothing is set
    // up again, so no error of a set-up needs unwinding.
    const bool reuse = attached_before && pkey == nullptr && pctx->keymgmt != nullptr && pctx->operation == op &&
                       pctx->op_method != nullptr && pctx->op_state != nullptr;
    // One look-up of the task's error queue for the marks of this call.
    ERR_QUEUE* eq = reuse ? nullptr : ERR_queue_current();
    if (!reuse) varl_err_place_mark_on(eq);
    // Without a key manager the key is a legacy one. reuse requires a key manager, so eq is set
    // whenever this branch is taken.
    if (pctx->keymgmt == nullptr) {
        varl_err_unwind_to_mark_on(eq);
        return legacy_init(ctx, pctx, out, md, mdname, e, ver);
    }
    // With no query given, the one of the key-operation context applies. The comparison of props
    // with pctx->propquery further down depends on this assignment.
    if (props == nullptr) props = pctx->propquery;
    if (pctx->pkey == nullptr) {
        if (!reuse) varl_err_drop_last_mark_on(eq);
        raise_as(kFunc, EVP_R_NO_KEY_SET);
        return failure();
    }
    // The digest already chosen serves a restart that names no other one.
    bool keep_digest = false;
    if (!reuse) {
        // Whatever operation ran before is dropped before a method is set up, since op_method and
        // op_state are about to be replaced.
        evp_pkey_ctx_drop_operation(pctx);
        // Having a key manager does not settle the path: the set-up can still answer that the
        // legacy code must serve this key. On the provider path it also yields keydata, which
        // stays null on a restart.
        switch (tamzel::evp::signature_setup(pctx, op, true, &keydata, eq)) {
            case Setup::kFailed: return failure();
            case Setup::kLegacy: return legacy_init(ctx, pctx, out, md, mdname, e, ver);
            case Setup::kProvider: break;
        }
    } else if (md == nullptr && ctx->requested != nullptr && ctx->requested == ctx->digest) {
        const char* held = EVP_MD_name_of(ctx->requested);
        if (undef(held)) held = nullptr;
        if (mdname == nullptr) {
            mdname = held;
            keep_digest = mdname != nullptr;
        } else {
            keep_digest = held != nullptr && props == pctx->propquery && EVP_MD_matches_name(ctx->requested, mdname);
        }
    }
    // The pointer is lent to the caller for setting parameters; the digest context keeps the
    // key-operation context.
    if (out != nullptr) *out = pctx;
    if (md != nullptr) {
        // Just the request is noted and no digest is started, because on this path the signature
        // method does the hashing and learns the digest by name.
        ctx->requested = md;
        if (mdname == nullptr) {
            mdname = EVP_MD_name_of(md);
            if (undef(mdname)) mdname = nullptr;
        }
    } else if (mdname != nullptr) {
        if (!keep_digest && !choose_digest_by_name(ctx, pctx, mdname, props, eq)) return failure();
    } else if (!reuse) {
        // "UNDEF" names no digest: the key takes none (Ed25519, for one).
        if (default_digest_name(pctx->keymgmt, keydata, default_name, sizeof default_name) > 0 &&
            !undef(default_name)) {
            mdname = default_name;
            if (!choose_digest_by_name(ctx, pctx, mdname, props, eq)) return failure();
        }
    }
    // Read after the set-up, as that may have put another method in place.
    EVP_SIGN_METHOD* m = sign_method_of(pctx);
    auto init = ver ? m->digest_verify_init : m->digest_sign_init;
    if (init == nullptr) {
        raise_as(kFunc, EVP_R_INITIALIZATION_ERROR);
        return failure();
    }
    // On a restart keydata is null, so the method gets its present state with no new key. mdname
    // may be null too, when the key takes no digest or the key manager named none.
    const int r = tamzel::call(init, pctx->op_state, mdname, keydata, params);
    if (r > 0) return evp_pkey_ctx_apply_cached_data(pctx) > 0 ? 1 : 0;
    // With a digest named, the method's own failure is reported as it stands. Without one, the
    // likely cause is a key that has no default digest, and that error is added.
    if (mdname != nullptr) return 0;
    if (md == nullptr) raise_as(kFunc, EVP_R_NO_DEFAULT_DIGEST);
    return failure();
}

// Runs the legacy method's pre-digest once before the first data.
bool pre_digest(EVP_MD_CTX* ctx, EVP_PKEY_CTX* pctx) {
    // The flag is cleared only after the step succeeded, so after a failure the next update or
    // final tries it again.
    if ((pctx->digest_flags & EVP_PKEY_CTX_PRE_DIGEST) && pctx->pmeth != nullptr &&
        pctx->pmeth->digest_custom != nullptr && tamzel::call(pctx->pmeth->digest_custom, pctx, ctx) == 0)
        return false;
    pctx->digest_flags &= ~EVP_PKEY_CTX_PRE_DIGEST;
    return true;
}

int sigver_update(EVP_MD_CTX* ctx, const void* data, size_t len, int op, const char* func) {
    EVP_PKEY_CTX* pctx = ctx->pctx;
    // When the operation of this kind runs on a provider, the data goes straight to the signature
    // method and the digest context hashes nothing.
    if (pctx != nullptr && pctx->operation == op && pctx->op_state != nullptr && pctx->op_method != nullptr) {
        EVP_SIGN_METHOD* m = sign_method_of(pctx);
        auto update = op == EVP_PKEY_OP_SIGNCTX ? m->digest_sign_update : m->digest_verify_update;
        if (update == nullptr) {
            VARL_RAISE_AS(func, ERR_LIB_EVP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
            return 0;
        }
        return tamzel::call(update, pctx->op_state, static_cast<const unsigned char*>(data), len);
    }
    // The legacy method may need to put its own data into the digest ahead of the message, so this
    // comes before the hashing.
    if (pctx != nullptr && !pre_digest(ctx, pctx)) return 0;
    return EVP_DigestUpdate(ctx, data, len);
}

// The state and the method must both be present: an operation code alone can also stem from the
// legacy path, where legacy_init sets the same codes.
bool provider_op(const EVP_PKEY_CTX* pctx, int op) {
    return pctx != nullptr && pctx->operation == op && pctx->op_state != nullptr && pctx->op_method != nullptr;
}

// A provider final on a copy of the method's state, so the running
// operation goes on; fail when no copy can be made. Only the state is
// copied: the key-operation context around it is the same. With an engine
// the whole context is copied, as its copy must start the engine.
template <class Final>
int final_on_copy(EVP_PKEY_CTX* pctx, EVP_SIGN_METHOD* m, int fail, Final final) {
    // The copied context is released after use together with its state, so this branch does not
    // call freectx itself.
    if (pctx->engine != nullptr) {
        EVP_PKEY_CTX* dup = EVP_PKEY_CTX_dup(pctx);
        if (dup == nullptr) return fail;
        const int r = final(dup->op_state);
        EVP_PKEY_CTX_release(dup);
        return r;
    }
    void* state = m->dupctx != nullptr ? tamzel::call(m->dupctx, pctx->op_state) : nullptr;
    // A method without dupctx can't be finalised this way; its caller has to set
    // EVP_MD_CTX_FLAG_FINALISE and give up the running operation.
    if (state == nullptr) return fail;
    const int r = final(state);
    // The state made by dupctx belongs to this function and is freed whatever final returned.
    if (m->freectx != nullptr) tamzel::call(m->freectx, state);
    return r;
}

// The digest so far, finished on a copy unless the context may be consumed.
// 1 done, 0 failed digest, -1 no copy could be made.
int finish_digest(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* mdlen) {
    // The flag is the caller's word that no more data will follow, which saves the copy. Otherwise
    // the copy is finished, and the original can take more data and be finalised again.
    if (EVP_MD_CTX_has_flags(ctx, EVP_MD_CTX_FLAG_FINALISE)) return EVP_DigestFinal_ex(ctx, md, mdlen) ? 1 : 0;
    EVP_MD_CTX* copy = EVP_MD_CTX_alloc();
    if (copy == nullptr) return -1;
    if (!EVP_MD_CTX_copy_ex(copy, ctx)) {
        EVP_MD_CTX_dispose(copy);
        return -1;
    }
    const int r = EVP_DigestFinal_ex(copy, md, mdlen) ? 1 : 0;
    EVP_MD_CTX_dispose(copy);
    return r;
}

}  // namespace

extern "C" {

int varl_evp_only_oneshot_update(EVP_MD_CTX*, const void*, size_t) {
    VARL_RAISE_AS("update", ERR_LIB_EVP, EVP_R_ONLY_ONESHOT_SUPPORTED);
    return 0;
}

// This form takes a digest object and an engine; the _ex form takes a digest name, a library
// context, a property query and parameters. Both end in do_sigver_init, where the last but one
// argument selects signing (0) or verifying (1).
int EVP_DigestSignStart(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* md, ENGINE* e, EVP_PKEY* pkey) {
    return do_sigver_init(ctx, pctx, md, nullptr, nullptr, nullptr, e, pkey, 0, nullptr);
}
int EVP_DigestVerifyStart(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* md, ENGINE* e, EVP_PKEY* pkey) {
    return do_sigver_init(ctx, pctx, md, nullptr, nullptr, nullptr, e, pkey, 1, nullptr);
}
int EVP_DigestSignStart_ex(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const char* mdname, VARL_LIBRARY_CONTEXT* libctx,
                           const char* props, EVP_PKEY* pkey, const VARL_PARAM* params) {
    return do_sigver_init(ctx, pctx, nullptr, mdname, libctx, props, nullptr, pkey, 0, params);
}
int EVP_DigestVerifyStart_ex(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const char* mdname,
                             VARL_LIBRARY_CONTEXT* libctx, const char* props, EVP_PKEY* pkey,
                             const VARL_PARAM* params) {
    return do_sigver_init(ctx, pctx, nullptr, mdname, libctx, props, nullptr, pkey, 1, params);
}

int EVP_DigestSignUpdate(EVP_MD_CTX* ctx, const void* data, size_t len) {
    return sigver_update(ctx, data, len, EVP_PKEY_OP_SIGNCTX, __func__);
}
int EVP_DigestVerifyUpdate(EVP_MD_CTX* ctx, const void* data, size_t len) {
    return sigver_update(ctx, data, len, EVP_PKEY_OP_VERIFYCTX, __func__);
}

int EVP_DigestSignFinal(EVP_MD_CTX* ctx, unsigned char* sig, size_t* siglen) {
    EVP_PKEY_CTX* pctx = ctx->pctx;
    if (pctx == nullptr) {
        raise_as(__func__, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    const bool in_place = EVP_MD_CTX_has_flags(ctx, EVP_MD_CTX_FLAG_FINALISE) != 0;
    if (provider_op(pctx, EVP_PKEY_OP_SIGNCTX)) {
        EVP_SIGN_METHOD* m = sign_method_of(pctx);
        if (m->digest_sign_final == nullptr) {
            raise_as(__func__, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
        // A null sig only asks for the length, so the running state may be used directly. *siglen
        // is read as the room in sig only if there is a buffer; in a length query it need not be
        // set.
        if (sig == nullptr || in_place)
            return tamzel::call(m->digest_sign_final, pctx->op_state, sig, siglen, sig != nullptr ? *siglen : 0);
        return final_on_copy(pctx, m, 0, [&](void* state) {
            return tamzel::call(m->digest_sign_final, state, sig, siglen, *siglen);
        });
    }
    const EVP_PKEY_METH_OPS* pm = pctx->pmeth;
    if (pm == nullptr) {
        raise_as(__func__, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    // Needed here as well as in the update: for an empty message no update may have come, and the
    // step would otherwise be left out.
    if (!pre_digest(ctx, pctx)) return 0;
    // The method with the custom flag does the whole work, so no digest is finished here. Only its
    // key-operation context is duplicated, to keep the original usable after the final.
    if (pm->flags & EVP_PKEY_FLAG_SIGCTX_CUSTOM) {
        if (pm->signctx == nullptr) {
            raise_as(__func__, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            return 0;
        }
        if (sig == nullptr || in_place) return tamzel::call(pm->signctx, pctx, sig, siglen, ctx);
        EVP_PKEY_CTX* dup = EVP_PKEY_CTX_dup(pctx);
        if (dup == nullptr) return 0;
        const int r = tamzel::call(pm->signctx, dup, sig, siglen, ctx);
        EVP_PKEY_CTX_release(dup);
        return r;
    }
    // A length query finishes no digest. Without signctx the plain sign function is asked with a
    // null buffer and just the digest's length, for example 32 for SHA-256.
    if (sig == nullptr) {
        if (pm->signctx != nullptr) return tamzel::call(pm->signctx, pctx, nullptr, siglen, ctx) >= 1 ? 1 : 0;
        const int size = EVP_MD_get_size(ctx->digest);
        if (size < 0) return 0;
        return EVP_PKEY_sign(pctx, nullptr, siglen, nullptr, static_cast<size_t>(size)) >= 1 ? 1 : 0;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    if (pm->signctx != nullptr) {
        if (in_place) return tamzel::call(pm->signctx, pctx, sig, siglen, ctx);
        EVP_MD_CTX* copy = EVP_MD_CTX_alloc();
        if (copy == nullptr) return 0;
        int r = 0;
        // The copy brings its own key-operation context, and signctx gets that one with the copied
        // digest. Passing the original pctx would let the final change the running operation.
        if (EVP_MD_CTX_copy_ex(copy, ctx)) r = tamzel::call(pm->signctx, copy->pctx, sig, siglen, copy);
        EVP_MD_CTX_dispose(copy);
        return r;
    }
    // A failed digest and a failed copy both end as 0 when signing; the verify function keeps them
    // apart.
    if (finish_digest(ctx, md, &mdlen) <= 0) return 0;
    return EVP_PKEY_sign(pctx, sig, siglen, md, mdlen) >= 1 ? 1 : 0;
}

int EVP_DigestVerifyFinal(EVP_MD_CTX* ctx, const unsigned char* sig, size_t siglen) {
    EVP_PKEY_CTX* pctx = ctx->pctx;
    const bool in_place = EVP_MD_CTX_has_flags(ctx, EVP_MD_CTX_FLAG_FINALISE) != 0;
    if (provider_op(pctx, EVP_PKEY_OP_VERIFYCTX)) {
        EVP_SIGN_METHOD* m = sign_method_of(pctx);
        if (m->digest_verify_final == nullptr) {
            raise_as(__func__, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
        if (in_place) return tamzel::call(m->digest_verify_final, pctx->op_state, sig, siglen);
        // A missing copy gives -1 here and 0 when signing: for a verification, 0 would read as a
        // signature that does not match.
        return final_on_copy(pctx, m, -1,
                             [&](void* state) { return tamzel::call(m->digest_verify_final, state, sig, siglen); });
    }
    if (pctx == nullptr || pctx->pmeth == nullptr) {
        raise_as(__func__, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    const EVP_PKEY_METH_OPS* pm = pctx->pmeth;
    if (!pre_digest(ctx, pctx)) return 0;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    // A method that verifies from the digest context gets the context itself, so finish_digest is
    // not used for it. As in signing, the copied digest and the copied key-operation context are
    // passed as a pair.
    if (pm->verifyctx != nullptr) {
        if (in_place) return tamzel::call(pm->verifyctx, pctx, sig, static_cast<int>(siglen), ctx);
        EVP_MD_CTX* copy = EVP_MD_CTX_alloc();
        if (copy == nullptr) return -1;
        if (!EVP_MD_CTX_copy_ex(copy, ctx)) {
            EVP_MD_CTX_dispose(copy);
            return -1;
        }
        const int r = tamzel::call(pm->verifyctx, copy->pctx, sig, static_cast<int>(siglen), copy);
        EVP_MD_CTX_dispose(copy);
        return r;
    }
    const int d = finish_digest(ctx, md, &mdlen);
    // Hands on 0 for a digest that failed and -1 for a copy that could not be made, before any
    // signature is looked at.
    if (d <= 0) return d;
    return EVP_PKEY_verify(pctx, sig, siglen, md, mdlen);
}

int EVP_DigestSignOneShot(EVP_MD_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs,
                          size_t tbslen) {
    EVP_PKEY_CTX* pctx = ctx != nullptr ? ctx->pctx : nullptr;
    if (pctx != nullptr) {
        if (provider_op(pctx, EVP_PKEY_OP_SIGNCTX)) {
            EVP_SIGN_METHOD* m = sign_method_of(pctx);
            // A provider method without a one-shot function falls through to update and final
            // below, so the caller need not know which of the two it offers.
            if (m->digest_sign != nullptr)
                return tamzel::call(m->digest_sign, pctx->op_state, sig, siglen, sig != nullptr ? *siglen : 0, tbs,
                                    tbslen);
        } else if (pctx->pmeth != nullptr && pctx->pmeth->digestsign != nullptr) {
            return tamzel::call(pctx->pmeth->digestsign, ctx, sig, siglen, tbs, tbslen);
        }
    }
    // A length query leaves the data out. Callers often ask for the length first and then sign: if
    // both calls fed tbs, the message would be hashed twice and the signature would cover the
    // wrong data.
    if (sig != nullptr && EVP_DigestSignUpdate(ctx, tbs, tbslen) <= 0) return 0;
    return EVP_DigestSignFinal(ctx, sig, siglen);
}

int EVP_DigestVerifyOneShot(EVP_MD_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                            size_t tbslen) {
    EVP_PKEY_CTX* pctx = ctx != nullptr ? ctx->pctx : nullptr;
    if (pctx != nullptr) {
        if (provider_op(pctx, EVP_PKEY_OP_VERIFYCTX)) {
            EVP_SIGN_METHOD* m = sign_method_of(pctx);
            if (m->digest_verify != nullptr)
                return tamzel::call(m->digest_verify, pctx->op_state, sig, siglen, tbs, tbslen);
        } else if (pctx->pmeth != nullptr && pctx->pmeth->digestverify != nullptr) {
            return tamzel::call(pctx->pmeth->digestverify, ctx, sig, siglen, tbs, tbslen);
        }
    }
    // A failed update is an error and not a mismatch, hence -1.
    if (EVP_DigestVerifyUpdate(ctx, tbs, tbslen) <= 0) return -1;
    return EVP_DigestVerifyFinal(ctx, sig, siglen);
}

// Digest-context hooks (crypto/evp/digest.cc).
int evp_pkey_ctx_signature_operation(const EVP_PKEY_CTX* ctx) {
    // The digest context learns here whether a provider signature is running; a legacy operation
    // is reported as 0, the same as none at all.
    return ctx != nullptr && signature_provided(ctx) ? ctx->operation : 0;
}

int evp_pkey_ctx_digest_params_apply(EVP_PKEY_CTX* ctx, const VARL_PARAM* params) {
    EVP_SIGN_METHOD* m = sign_method_of(ctx);
    // -2 tells the digest context that there is no method, no running state or no such function,
    // apart from the method's own result.
    if (m == nullptr || ctx->op_state == nullptr || m->set_ctx_md_params == nullptr) return -2;
    return tamzel::call(m->set_ctx_md_params, ctx->op_state, params);
}

int evp_pkey_ctx_digest_params_query(EVP_PKEY_CTX* ctx, VARL_PARAM* params) {
    EVP_SIGN_METHOD* m = sign_method_of(ctx);
    if (m == nullptr || ctx->op_state == nullptr || m->get_ctx_md_params == nullptr) return -2;
    return tamzel::call(m->get_ctx_md_params, ctx->op_state, params);
}

// Old-style signing of a digest context's digest through a key-operation
// context for the key.
int EVP_SignFinish(EVP_MD_CTX* ctx, unsigned char* sig, unsigned int* siglen, EVP_PKEY* pkey) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    // The digest is finished before a key-operation context is made. By default this works on a
    // copy, so ctx can go on hashing.
    if (pkey == nullptr || siglen == nullptr || finish_digest(ctx, md, &mdlen) <= 0) return 0;
    // The room in sig is taken from the key and not from *siglen, which is output only. The caller
    // must provide at least EVP_PKEY_query_size(pkey) bytes.
    size_t len = static_cast<size_t>(EVP_PKEY_query_size(pkey));
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(nullptr, pkey, nullptr);
    // The order matters: the operation must be started before the digest can be set, and the
    // digest must be known before signing, since the signature may depend on which digest was
    // used.
    int ok = pctx != nullptr && EVP_PKEY_sign_start(pctx) > 0 && set_signature_digest(pctx, ctx->digest) &&
             EVP_PKEY_sign(pctx, sig, &len, md, mdlen) > 0;
    EVP_PKEY_CTX_release(pctx);
    // Written only on success, so after a failure the caller's length is unchanged.
    if (ok) *siglen = static_cast<unsigned int>(len);
    return ok;
}

int EVP_VerifyFinish(EVP_MD_CTX* ctx, const unsigned char* sig, unsigned int siglen, EVP_PKEY* pkey) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    if (pkey == nullptr || finish_digest(ctx, md, &mdlen) <= 0) return -1;
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(nullptr, pkey, nullptr);
    // Stays -1 if any step before the verification fails; once it runs, its own result is returned
    // unchanged. A caller must therefore test for a result above 0 and not merely for non-zero.
    int r = -1;
    if (pctx != nullptr && EVP_PKEY_verify_start(pctx) > 0 && set_signature_digest(pctx, ctx->digest))
        r = EVP_PKEY_verify(pctx, sig, siglen, md, mdlen);
    EVP_PKEY_CTX_release(pctx);
    return r;
}

}  // extern "C"

TAMZEL_SLOT(EVP_DigestSignStart, EVP_DigestSignStart);
TAMZEL_SLOT(EVP_DigestSignStart_ex, EVP_DigestSignStart_ex);
TAMZEL_SLOT(EVP_DigestVerifyStart, EVP_DigestVerifyStart);
TAMZEL_SLOT(EVP_DigestVerifyStart_ex, EVP_DigestVerifyStart_ex);
TAMZEL_SLOT(EVP_DigestSignUpdate, EVP_DigestSignUpdate);
TAMZEL_SLOT(EVP_DigestVerifyUpdate, EVP_DigestVerifyUpdate);
TAMZEL_SLOT(EVP_DigestSignFinal, EVP_DigestSignFinal);
TAMZEL_SLOT(EVP_DigestVerifyFinal, EVP_DigestVerifyFinal);
TAMZEL_SLOT(EVP_DigestSignOneShot, EVP_DigestSignOneShot);
TAMZEL_SLOT(EVP_DigestVerifyOneShot, EVP_DigestVerifyOneShot);
