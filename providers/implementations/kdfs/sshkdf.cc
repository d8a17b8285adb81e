// "SSHKDF": the SSH session keys, HASH(K || H || letter || session_id) and
// then HASH(K || H || everything so far) until enough bytes are made.
#include "providers/implementations/kdfs/kdfcommon.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

namespace {

using namespace tamzel::prov;

// A zero type means that no letter has been chosen, and sshkdf_derive reports it as missing. The
// setter stores nothing but 'A' to 'F', so zero cannot clash with a real value.
struct SSHKDF_CONTEXT {
    VARL_PROV_CONTEXT* provctx;
    PROV_DIGEST_HOLDER digest;
    KdfBytes key;
    KdfBytes xcghash;
    char type;
    KdfBytes session_id;

    static constexpr const char* kNewName = "kdf_sshkdf_new";
};

// Covers what the context owns. A new KdfBytes field has to be released here too.
void sshkdf_release(SSHKDF_CONTEXT* c) {
    varl_prov_digest_holder_clear(&c->digest);
    c->key.release(true);
    c->xcghash.release(true);
    c->session_id.release(true);
}

using Record = KdfRecord<SSHKDF_CONTEXT, sshkdf_release, no_defaults<SSHKDF_CONTEXT>>;

// Parameters take effect one by one, so a failure part way leaves the earlier ones changed.
int sshkdf_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    static constexpr char kFn[] = "kdf_sshkdf_set_ctx_params";
    auto* c = static_cast<SSHKDF_CONTEXT*>(vctx);
    if (!params) return 1;
    if (!varl_prov_digest_holder_load(&c->digest, params, varl_prov_ctx_library_context(c->provctx))) return 0;
    const VARL_PARAM* p;
    if (!take_replace(params, "key", c->key, true)) return 0;
    if (!take_replace(params, "xcghash", c->xcghash, true)) return 0;
    if (!take_replace(params, "session_id", c->session_id, true)) return 0;
    if ((p = VARL_PARAM_find_const(params, "type"))) {
        const char* text = nullptr;
        // The two string types differ in what data points to: the text itself, or a pointer to the
        // text. The second needs one more dereference, hence its null check first.
        if (p->data_type == VARL_PARAM_UTF8_STRING)
            text = static_cast<const char*>(p->data);
        else if (p->data_type == VARL_PARAM_UTF8_PTR && p->data)
            text = *static_cast<const char* const*>(p->data);
        else
            return 0;
        // Exactly one character is accepted: "A" passes, while an empty string and "AB" fail here
        // without raising an error. "G" gets past this line and is refused below with a value
        // error.
        if (!text || text[0] == '\0' || text[1] != '\0') return 0;
        if (text[0] < 'A' || text[0] > 'F') {
            VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_VALUE_ERROR);
            return 0;
        }
        c->type = text[0];
    }
    return 1;
}

int sshkdf_derive(void* vctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    auto* c = static_cast<SSHKDF_CONTEXT*>(vctx);
    if (!varl_prov_available() || !sshkdf_set_ctx_params(c, params)) return 0;
    const EVP_MD* md = varl_prov_digest_holder_digest(&c->digest);
    int reason = 0;
    // The checks run in a fixed order and report just the first missing item.
    if (!md)
        reason = PROV_R_MISSING_MESSAGE_DIGEST;
    else if (!c->key.set())
        reason = PROV_R_MISSING_KEY;
    else if (!c->xcghash.set())
        reason = PROV_R_MISSING_XCGHASH;
    else if (!c->session_id.set())
        reason = PROV_R_MISSING_SESSION_ID;
    else if (!c->type)
        reason = PROV_R_MISSING_TYPE;
    if (reason) {
        VARL_RAISE_AS("kdf_sshkdf_derive", ERR_LIB_PROV, reason);
        return 0;
    }
    const int hs = EVP_MD_get_size(md);
    // The digest is written whole into block, so one longer than kKdfBlockMax would overrun it. A
    // size of zero would keep the loop below from advancing.
    if (hs <= 0 || static_cast<size_t>(hs) > kKdfBlockMax) return 0;
    const auto h = static_cast<size_t>(hs);
    unsigned char block[kKdfBlockMax];
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    struct engine_st* engine = varl_prov_digest_holder_engine(&c->digest);
    const auto letter = static_cast<unsigned char>(c->type);
    int ok = ctx != nullptr;
    // With a 32-byte digest and len = 80, done goes 0, 32, 64, 80 and the last round copies 16
    // bytes. A len of 0 skips the loop and succeeds without writing.
    for (size_t done = 0; ok && done < len;) {
        // Each round hashes from a fresh start. The first adds the letter and session id; later
        // ones add the output made so far, read back from out, so out doubles as the chaining
        // state and must stay untouched between rounds.
        ok = EVP_DigestInitEngine(ctx, md, engine) && EVP_DigestUpdate(ctx, c->key.data, c->key.len) &&
             EVP_DigestUpdate(ctx, c->xcghash.data, c->xcghash.len) &&
             (done == 0 ? EVP_DigestUpdate(ctx, &letter, 1) &&
                              EVP_DigestUpdate(ctx, c->session_id.data, c->session_id.len)
                        : EVP_DigestUpdate(ctx, out, done)) &&
             EVP_DigestFinal_ex(ctx, block, nullptr);
        if (!ok) break;
        const size_t n = len - done < h ? len - done : h;
        // The digest goes through block because the final call writes all h bytes, which may be
        // more than the room left in out.
        std::memcpy(out + done, block, n);
        done += n;
    }
    // The last block holds key bytes, some perhaps never handed out. Failed rounds leave the loop
    // by break, so they reach this cleanup too.
    VARNEL_wipe(block, sizeof block);
    EVP_MD_CTX_dispose(ctx);
    return ok;
}

// Each name listed here is one that sshkdf_set_ctx_params or the digest loader is meant to
// consume; keep the list and the setter in step.
constexpr VARL_PARAM kSettable[] = {
    VARL_KDF_UTF8("properties"), VARL_KDF_UTF8("digest"),      VARL_KDF_OCTETS("key"),
    VARL_KDF_OCTETS("xcghash"),  VARL_KDF_OCTETS("session_id"), VARL_KDF_UTF8("type"),
    VARL_KDF_END,
};
const VARL_PARAM* sshkdf_settable(void*, void*) { return kSettable; }
int sshkdf_get_ctx_params(void*, VARL_PARAM* params) { return write_size(params, kUnboundedSize); }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_sshkdf_functions[] = {VARL_KDF_ENTRIES(&Record::make, &Record::dispose, &Record::reset, &sshkdf_derive,
                                                                  &sshkdf_settable, &sshkdf_set_ctx_params, &sshkdf_get_ctx_params)};
