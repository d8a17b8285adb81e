// The built-in SEED records: one schedule serves both directions.
#include "e_glue.h"
#include "internal/slots.h"
#include "varnel/seed.h"

namespace {

using namespace tamzel::rec;
using Seed = Cores<SEED_SCHED, 16, self<SEED_SCHED>, SEED_ecb_block, SEED_cbc_run, SEED_cfb128_run, SEED_ofb128_run>;

// The schedule is written straight into the method data, which holds nothing else. The IV and
// direction arguments go unused, and the key has to supply the full 16 bytes because no length is
// passed on.
int seed_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    SEED_prepare_key(key, data_of<SEED_SCHED>(ctx));
    return 1;
}

TAMZEL_PLAIN_RECORD_FNS(seed, Seed);
// With flags 0 the key length is not variable, unlike the RC2 and RC5 records. No control function
// is given either.
constexpr PlainRecords<Seed> kSeed = plain_records<Seed>({776, 777, 779, 778}, seed_records, 16, 0, seed_setup_key);

}  // namespace

extern "C" {

const EVP_CIPHER* EVP_builtin_seed_ecb(void) { return &kSeed.ecb; }
const EVP_CIPHER* EVP_builtin_seed_cbc(void) { return &kSeed.cbc; }
const EVP_CIPHER* EVP_builtin_seed_cfb(void) { return &kSeed.cfb; }
const EVP_CIPHER* EVP_builtin_seed_ofb(void) { return &kSeed.ofb; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_seed_ofb, EVP_builtin_seed_ofb);
TAMZEL_SLOT(EVP_builtin_seed_cbc, EVP_builtin_seed_cbc);
TAMZEL_SLOT(EVP_builtin_seed_ecb, EVP_builtin_seed_ecb);
TAMZEL_SLOT(EVP_builtin_seed_cfb, EVP_builtin_seed_cfb);
