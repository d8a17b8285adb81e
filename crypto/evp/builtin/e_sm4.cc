// The built-in SM4 records over the generic modes; one schedule serves
// both directions.
#include "e_glue.h"
#include "internal/slots.h"
#include "internal/sm4.h"

namespace {

using namespace tamzel::rec;
using Sm4 = Generic128<SM4_SCHED, sm4_encrypt_block, sm4_decrypt_block>;

// No length is passed on, so key has to hold the 16 bytes of an SM4 key. The IV and direction
// arguments are not used.
int sm4_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    sm4_prepare_key(key, data_of<SM4_SCHED>(ctx));
    return 1;
}

TAMZEL_PLAIN_RECORD_FNS(sm4, Sm4);
// Counter mode encrypts counter blocks in both directions and XORs the result with the data, so
// only the encrypting block function is needed.
constexpr auto sm4_record_ctr = &ctr_cipher<SM4_SCHED, sm4_encrypt_block>;
constexpr PlainRecords<Sm4> kSm4 = plain_records<Sm4>({1133, 1134, 1137, 1135}, sm4_records, 16, 0, sm4_setup_key);
// Kept apart from kSm4 because its block size is 1: counter mode takes any length without padding.
// The IV is still a full 16-byte block, and the schedule and setup function are the same.
constexpr EVP_CIPHER kSm4Ctr =
    record(1139, 1, 16, 16, kCtr, int(sizeof(SM4_SCHED)), {sm4_setup_key, sm4_record_ctr});

}  // namespace

extern "C" {

const EVP_CIPHER* EVP_builtin_sm4_ecb(void) { return &kSm4.ecb; }
const EVP_CIPHER* EVP_builtin_sm4_cbc(void) { return &kSm4.cbc; }
const EVP_CIPHER* EVP_builtin_sm4_cfb(void) { return &kSm4.cfb; }
const EVP_CIPHER* EVP_builtin_sm4_ofb(void) { return &kSm4.ofb; }
const EVP_CIPHER* EVP_builtin_sm4_ctr(void) { return &kSm4Ctr; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_sm4_ctr, EVP_builtin_sm4_ctr);
TAMZEL_SLOT(EVP_builtin_sm4_cbc, EVP_builtin_sm4_cbc);
TAMZEL_SLOT(EVP_builtin_sm4_ofb, EVP_builtin_sm4_ofb);
TAMZEL_SLOT(EVP_builtin_sm4_ecb, EVP_builtin_sm4_ecb);
TAMZEL_SLOT(EVP_builtin_sm4_cfb, EVP_builtin_sm4_cfb);
