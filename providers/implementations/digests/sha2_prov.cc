// SHA-1 and the SHA-2 family as provider digests over the cores.
#include "digestcommon.h"
#include "internal/sha.h"
#include "providers/common/prov_tables.h"
#include "varnel/sha.h"

namespace {

using tamzel::prov::Digest;
constexpr unsigned long kFlags = VARL_DIGEST_FLAG_ALGID_ABSENT;

using Sha1 = Digest<SHA1_STATE, SHA1_begin, SHA1_absorb, SHA1_finish, 64, 20, kFlags>;
using Sha224 = Digest<SHA256_STATE, SHA224_begin, SHA224_absorb, SHA224_finish, 64, 28, kFlags>;
using Sha256 = Digest<SHA256_STATE, SHA256_begin, SHA256_absorb, SHA256_finish, 64, 32, kFlags>;
using Sha384 = Digest<SHA512_STATE, SHA384_begin, SHA512_absorb, SHA512_finish, 128, 48, kFlags>;
using Sha512 = Digest<SHA512_STATE, SHA512_begin, SHA512_absorb, SHA512_finish, 128, 64, kFlags>;
using Sha512_224 = Digest<SHA512_STATE, varl_sha512_224_begin, SHA512_absorb, SHA512_finish, 128, 28, kFlags>;
using Sha512_256 = Digest<SHA512_STATE, varl_sha512_256_begin, SHA512_absorb, SHA512_finish, 128, 32, kFlags>;

// "ssl3-ms": a record of another type, or none, leaves the hash alone.
int sha1_set_ctx_params(void* ctx, const VARL_PARAM* params) {
    if (!ctx) return 0;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "ssl3-ms");
    if (!p || p->data_type != VARL_PARAM_OCTET_STRING) return 1;
    return varl_sha1_ssl3_control(static_cast<SHA1_STATE*>(ctx), VARL_SHA_CTRL_SSL3_MS, p->data_size, p->data);
}

int sha1_init(void* ctx, const VARL_PARAM* params) { return Sha1::init(ctx, params) && sha1_set_ctx_params(ctx, params); }

const VARL_PARAM kSha1Settable[] = {
    {"ssl3-ms", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* sha1_settable_ctx_params(void*, void*) { return kSha1Settable; }

}  // namespace

extern "C" {

const VARL_DISPATCH_ENTRY varl_sha1_functions[] = {
    {tamzel::prov::kDigestInit, VARL_DIGEST_FN(&sha1_init)},
    {tamzel::prov::kDigestSetCtxParams, VARL_DIGEST_FN(&sha1_set_ctx_params)},
    {tamzel::prov::kDigestSettableCtxParams, VARL_DIGEST_FN(&sha1_settable_ctx_params)},
    VARL_DIGEST_ENTRIES(Sha1),
    {0, nullptr},
};
const VARL_DISPATCH_ENTRY varl_sha224_functions[] = {VARL_DIGEST_ENTRIES(Sha224), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha256_functions[] = {VARL_DIGEST_ENTRIES(Sha256), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha384_functions[] = {VARL_DIGEST_ENTRIES(Sha384), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha512_functions[] = {VARL_DIGEST_ENTRIES(Sha512), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha512_224_functions[] = {VARL_DIGEST_ENTRIES(Sha512_224), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha512_256_functions[] = {VARL_DIGEST_ENTRIES(Sha512_256), {0, nullptr}};

}  // extern "C"
