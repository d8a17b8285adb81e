// "PBKDF1": the iterated digest of password and salt, at most one digest long.
#include "providers/implementations/kdfs/kdfcommon.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

namespace {

using namespace tamzel::prov;

// Hashes password and salt together once, then hashes the result again until the iteration count
// is reached, and returns the front of the last digest. The setter stores digest, password, salt
// and count in the context, and the derive entry runs it on its own params before checking that
// password and salt are there. The computation itself sits in pbkdf1_do_derive, which only reads
// the context and keeps its running digest in a local buffer.
struct PBKDF1_CONTEXT {
    VARL_PROV_CONTEXT* provctx;
    PROV_DIGEST_HOLDER digest;
    KdfBytes pass;
    KdfBytes salt;
    uint64_t iter;

    static constexpr const char* kNewName = "kdf_pbkdf1_new";
};

void pbkdf1_release(PBKDF1_CONTEXT* c) {
    varl_prov_digest_holder_clear(&c->digest);
    c->pass.release(true);
    c->salt.release(false);
}

using Record = KdfRecord<PBKDF1_CONTEXT, pbkdf1_release, no_defaults<PBKDF1_CONTEXT>>;

// Null params succeed and change nothing. A failure part way keeps the items already taken, since
// nothing is rolled back.
int pbkdf1_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    static constexpr char kFn[] = "kdf_pbkdf1_set_membuf";
    auto* c = static_cast<PBKDF1_CONTEXT*>(vctx);
    if (!params) return 1;
    if (!varl_prov_digest_holder_load(&c->digest, params, varl_prov_ctx_library_context(c->provctx))) return 0;
    const VARL_PARAM* p;
    if (!take_password(params, "pass", c->pass, true, kFn) || !take_password(params, "salt", c->salt, false, kFn))
        return 0;
    if ((p = VARL_PARAM_find_const(params, "iter")) && !VARL_PARAM_read_uint64(p, &c->iter)) return 0;
    return 1;
}

int pbkdf1_do_derive(const PBKDF1_CONTEXT* c, const EVP_MD* md, unsigned char* out, size_t len) {
    static constexpr char kFn[] = "kdf_pbkdf1_do_derive";
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (!ctx) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char t[kKdfBlockMax];
    const int hs = md ? EVP_MD_get_size(md) : -1;
    // The digest must fit t. A null md arrives here as -1 and fails the same test, and h then
    // stays 0.
    int ok = hs > 0 && static_cast<size_t>(hs) <= sizeof t;
    const auto h = static_cast<size_t>(ok ? hs : 0);
    // One digest is all there is to give.
    if (ok && len > h) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        ok = 0;
    }
    struct engine_st* engine = varl_prov_digest_holder_engine(&c->digest);
    // The chain of conditions skips hashing once ok is 0, so control still reaches the wipe and
    // the dispose below.
    ok = ok && EVP_DigestInitEngine(ctx, md, engine) && EVP_DigestUpdate(ctx, c->pass.data, c->pass.len) &&
         EVP_DigestUpdate(ctx, c->salt.data, c->salt.len) && EVP_DigestFinal_ex(ctx, t, nullptr);
    // The first hash above counts as iteration one: a count of 1000 runs this loop 999 times, and
    // counts of 0 and 1 give the same result. t can be input and output because it is absorbed
    // before the final call writes it.
    for (uint64_t i = 1; ok && i < c->iter; i++)
        ok = EVP_DigestInitEngine(ctx, md, engine) && EVP_DigestUpdate(ctx, t, h) &&
             EVP_DigestFinal_ex(ctx, t, nullptr);
    // Out is written only on success; len is at most h by the check above, so asking for 16 bytes
    // of a 20-byte digest drops the last 4.
    if (ok) std::memcpy(out, t, len);
    VARNEL_wipe(t, sizeof t);
    EVP_MD_CTX_dispose(ctx);
    return ok;
}

int pbkdf1_derive(void* vctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    static constexpr char kFn[] = "kdf_pbkdf1_derive";
    auto* c = static_cast<PBKDF1_CONTEXT*>(vctx);
    // Params go in before the checks, so a password or salt may arrive with this very call.
    if (!varl_prov_available() || !pbkdf1_set_ctx_params(c, params)) return 0;
    if (!c->pass.set()) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_MISSING_PASS);
        return 0;
    }
    if (!c->salt.set()) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_MISSING_SALT);
        return 0;
    }
    return pbkdf1_do_derive(c, varl_prov_digest_holder_digest(&c->digest), out, len);
}

constexpr VARL_PARAM kSettable[] = {
    VARL_KDF_UTF8("properties"), VARL_KDF_UTF8("digest"), VARL_KDF_OCTETS("pass"), VARL_KDF_OCTETS("salt"),
    VARL_KDF_PARAM("iter", VARL_PARAM_UNSIGNED_INTEGER, 8), VARL_KDF_END,
};
const VARL_PARAM* pbkdf1_settable(void*, void*) { return kSettable; }
int pbkdf1_get_ctx_params(void*, VARL_PARAM* params) { return write_size(params, kUnboundedSize); }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_pbkdf1_functions[] = {VARL_KDF_ENTRIES(&Record::make, &Record::dispose, &Record::reset, &pbkdf1_derive,
                                                                  &pbkdf1_settable, &pbkdf1_set_ctx_params, &pbkdf1_get_ctx_params)};
