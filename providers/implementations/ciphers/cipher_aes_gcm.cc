// The AES GCM ciphers of the default provider.
#include "ciphercommon_gcm.h"
#include "internal/prov_cipher_default_list.h"

namespace {
template <size_t KBits>
using AesGcm = tamzel::prov::GcmAlg<VARL_AES_GCM_CTX, KBits, &varl_aes_gcm_primitives>;
}  // namespace

extern "C" {
VARL_DEFINE_GCM_CIPHER(aes256gcm, AesGcm<256>)
VARL_DEFINE_GCM_CIPHER(aes192gcm, AesGcm<192>)
VARL_DEFINE_GCM_CIPHER(aes128gcm, AesGcm<128>)
}
