// The built-in single-DES records. Keys are taken as they are: neither
// parity nor weak keys are checked.
#include "e_des_local.h"
#include "internal/slots.h"

namespace {

using namespace tamzel::rec;

// Provides single DES in ECB, CBC, CFB and OFB through the shared Cores family, and adds CFB1 and
// CFB8 by hand over the n-bit feedback core. Key setup fills the schedule in this struct, and each
// mode reads it through the context, with ctx->iv carrying the chain between calls.
struct DES_RECORD_DATA {
    DES_SCHED ks;
};

const DES_SCHED* des_sched(const DES_RECORD_DATA* d) { return &d->ks; }
using Des = Cores<DES_RECORD_DATA, 8, des_sched, DES_ecb_block, DES_cbc_run, DES_cfb64_run, DES_ofb64_run>;

// One schedule serves both directions, so neither the direction nor the IV is needed here.
int des_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    DES_prepare_key_unchecked(key, &data_of<DES_RECORD_DATA>(ctx)->ks);
    return 1;
}

// Control 6 writes a fresh 8-byte key to ptr; other controls give -1.
int des_control(EVP_CIPHER_CTX*, int type, int, void* ptr) {
    if (type != 6) return -1;
    return des_random_key(static_cast<unsigned char*>(ptr), 8);
}

int des_record_cfb8(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const DES_SCHED* ks = &data_of<DES_RECORD_DATA>(ctx)->ks;
    unsigned char* iv = ctx->iv;
    const int enc = ctx->encrypt;
    // Each piece works on the same ctx->iv, so the feedback runs on across pieces and calls.
    in_pieces<kCorePiece>(in, out, len,
              [&](const unsigned char* i, unsigned char* o, size_t n) { DES_cfb_nbit_run(i, o, 8, n, ks, iv, enc); });
    return 1;
}

int des_record_cfb1(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const DES_SCHED* ks = &data_of<DES_RECORD_DATA>(ctx)->ks;
    unsigned char* iv = ctx->iv;
    const int enc = ctx->encrypt;
    // Handles a single bit, in the top bit of c and d, and shifts it into the IV.
    auto step = [&](const unsigned char* c, unsigned char* d) { DES_cfb_nbit_run(c, d, 1, 1, ks, iv, enc); };
    // Here len already counts bits, so 12 means one byte and the top four bits of the next.
    if (bit_lengths(ctx)) {
        cfb1_bits(in, out, len, step);
        return 1;
    }
    // Pieces are an eighth of the usual size, which keeps the bit count n * 8 within kCorePiece.
    in_pieces<kCorePiece / 8>(in, out, len,
              [&](const unsigned char* i, unsigned char* o, size_t n) { cfb1_bits(i, o, n * 8, step); });
    return 1;
}

constexpr unsigned long kDesCaps = kRandKey;
constexpr int kSize = int(sizeof(DES_RECORD_DATA));
TAMZEL_PLAIN_RECORD_FNS(des, Des);
constexpr PlainRecords<Des> kDes =
    plain_records<Des>({29, 31, 30, 45}, des_records, 8, kDesCaps, des_setup_key, des_control, EVP_CIPHER_write_asn1_iv,
                       EVP_CIPHER_read_asn1_iv);
// Block size 1 makes this a stream record, while the 8-byte IV still holds a full DES block of
// feedback.
constexpr EVP_CIPHER kDesCfb1 =
    record(656, 1, 8, 8, kDesCaps | kCfb, kSize,
           {des_setup_key, des_record_cfb1, nullptr, des_control, EVP_CIPHER_write_asn1_iv, EVP_CIPHER_read_asn1_iv});
constexpr EVP_CIPHER kDesCfb8 =
    record(657, 1, 8, 8, kDesCaps | kCfb, kSize,
           {des_setup_key, des_record_cfb8, nullptr, des_control, EVP_CIPHER_write_asn1_iv, EVP_CIPHER_read_asn1_iv});

}  // namespace

extern "C" {

const EVP_CIPHER* EVP_builtin_des_ecb(void) { return &kDes.ecb; }
const EVP_CIPHER* EVP_builtin_des_cbc(void) { return &kDes.cbc; }
const EVP_CIPHER* EVP_builtin_des_cfb(void) { return &kDes.cfb; }
const EVP_CIPHER* EVP_builtin_des_ofb(void) { return &kDes.ofb; }
const EVP_CIPHER* EVP_builtin_des_cfb1(void) { return &kDesCfb1; }
const EVP_CIPHER* EVP_builtin_des_cfb8(void) { return &kDesCfb8; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_des_ecb, EVP_builtin_des_ecb);
TAMZEL_SLOT(EVP_builtin_des_cfb, EVP_builtin_des_cfb);
TAMZEL_SLOT(EVP_builtin_des_cfb1, EVP_builtin_des_cfb1);
TAMZEL_SLOT(EVP_builtin_des_cfb8, EVP_builtin_des_cfb8);
TAMZEL_SLOT(EVP_builtin_des_ofb, EVP_builtin_des_ofb);
TAMZEL_SLOT(EVP_builtin_des_cbc, EVP_builtin_des_cbc);
