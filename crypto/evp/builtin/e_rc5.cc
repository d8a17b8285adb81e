// The built-in RC5-32 records (64-bit blocks): the round count lives in the
// method data, 12 from install, 8, 12 or 16 through control 5.
#include "e_glue.h"
#include "internal/err.h"
#include "internal/slots.h"
#include "varnel/evp.h"
#include "varnel/rc5.h"

namespace {

using namespace tamzel::rec;

// rounds has to be set before the key, because r_32_12_16_init_key passes it on when it builds ks.
// rc5_ctrl does not rebuild the schedule, so a new count needs the key set again.
struct RC5_RECORD_DATA {
    int rounds;
    RC5_32_SCHED ks;
};

const RC5_32_SCHED* rc5_sched(const RC5_RECORD_DATA* d) { return &d->ks; }
using Rc5 = Cores<RC5_RECORD_DATA, 8, rc5_sched, RC5_32_ecb_block, RC5_32_cbc_run, RC5_32_cfb64_run, RC5_32_ofb64_run>;

int r_32_12_16_init_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    const int len = EVP_CIPHER_CTX_key_length_of(ctx);
    // Lengths 0 to 255 pass. The length query reports failure as -1, which is refused here too,
    // before the method data is touched.
    if (len < 0 || len >= 256) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_BAD_KEY_LENGTH);
        return 0;
    }
    auto* d = data_of<RC5_RECORD_DATA>(ctx);
    // A failure in the core's key setup is handed on as the result of this call.
    return RC5_32_prepare_key(&d->ks, len, key, d->rounds);
}

int rc5_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto* d = data_of<RC5_RECORD_DATA>(ctx);
    switch (type) {
        case 0: d->rounds = 12; return 1;
        // ptr has to point to a writable int.
        case 4: *static_cast<int*>(ptr) = d->rounds; return 1;
        case 5:
            // A refused count leaves the previous one in force: asking for 10 right after install
            // returns 0 and keeps 12.
            if (arg != 8 && arg != 12 && arg != 16) {
                VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_NUMBER_OF_ROUNDS);
                return 0;
            }
            d->rounds = arg;
            return 1;
        // -1 marks a control this record does not know, as distinct from 0 for a refused value.
        default: return -1;
    }
}

TAMZEL_PLAIN_RECORD_FNS(rc5, Rc5);
constexpr PlainRecords<Rc5> kRc5 =
    plain_records<Rc5>({121, 120, 122, 123}, rc5_records, 16, kVariableLength | kCtrlInit, r_32_12_16_init_key,
                       rc5_ctrl);

}  // namespace

extern "C" {

const EVP_CIPHER* EVP_builtin_rc5_ecb(void) { return &kRc5.ecb; }
const EVP_CIPHER* EVP_builtin_rc5_cbc(void) { return &kRc5.cbc; }
const EVP_CIPHER* EVP_builtin_rc5_cfb(void) { return &kRc5.cfb; }
const EVP_CIPHER* EVP_builtin_rc5_ofb(void) { return &kRc5.ofb; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_rc5_cbc, EVP_builtin_rc5_cbc);
TAMZEL_SLOT(EVP_builtin_rc5_ecb, EVP_builtin_rc5_ecb);
TAMZEL_SLOT(EVP_builtin_rc5_cfb, EVP_builtin_rc5_cfb);
TAMZEL_SLOT(EVP_builtin_rc5_ofb, EVP_builtin_rc5_ofb);
