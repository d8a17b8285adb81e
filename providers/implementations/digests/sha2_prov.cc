// SHA-1 and the SHA-2 family as provider digests over the cores.
#include "digestcommon.h"
#include "internal/prov_tables.h"
#include "internal/sha.h"
#include "varnel/sha.h"

namespace {

using tamzel::prov::Digest;
// Binds the SHA-1 and SHA-2 cores to the shared Digest template, which supplies the context
// handling. The digests with 128-byte blocks share one state type, absorb and finish, so only the
// begin function and the declared size tell them apart. These flags make each digest here report
// algid-absent as 1 and xof as 0.
constexpr unsigned long kFlags = VARL_DIGEST_FLAG_ALGID_ABSENT;

using Sha1 = Digest<SHA1_STATE, SHA1_begin, SHA1_absorb, SHA1_finish, 64, 20, kFlags>;
using Sha224 = Digest<SHA256_STATE, SHA224_begin, SHA224_absorb, SHA224_finish, 64, 28, kFlags>;
using Sha256 = Digest<SHA256_STATE, SHA256_begin, SHA256_absorb, SHA256_finish, 64, 32, kFlags>;
using Sha384 = Digest<SHA512_STATE, SHA384_begin, SHA512_absorb, SHA512_finish, 128, 48, kFlags>;
using Sha512 = Digest<SHA512_STATE, SHA512_begin, SHA512_absorb, SHA512_finish, 128, 64, kFlags>;
using Sha512_224 = Digest<SHA512_STATE, varl_sha512_224_begin, SHA512_absorb, SHA512_finish, 128, 28, kFlags>;
using Sha512_256 = Digest<SHA512_STATE, varl_sha512_256_begin, SHA512_absorb, SHA512_finish, 128, 32, kFlags>;

using Sha1Ssl3 = tamzel::prov::Ssl3MasterSecret<Sha1, SHA1_STATE, varl_sha1_ssl3_control>;

}  // namespace

extern "C" {

const VARL_DISPATCH_ENTRY varl_sha1_functions[] = {VARL_DIGEST_SSL3_ENTRIES(Sha1, Sha1Ssl3), {0, nullptr}};
// SHA-224 also uses SHA256_STATE, so it takes the template's SHA-256 branches: copies go through
// varl_sha256_copy, and the HMAC tail tries varl_sha256_hmac_tail before the generic steps.
const VARL_DISPATCH_ENTRY varl_sha224_functions[] = {VARL_DIGEST_ENTRIES(Sha224), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha256_functions[] = {VARL_DIGEST_ENTRIES(Sha256), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha384_functions[] = {VARL_DIGEST_ENTRIES(Sha384), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha512_functions[] = {VARL_DIGEST_ENTRIES(Sha512), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha512_224_functions[] = {VARL_DIGEST_ENTRIES(Sha512_224), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha512_256_functions[] = {VARL_DIGEST_ENTRIES(Sha512_256), {0, nullptr}};

}  // extern "C"
