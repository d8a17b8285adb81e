// The AES CCM ciphers of the default provider.
#include "ciphercommon_ccm.h"
#include "internal/prov_cipher_default_list.h"

namespace {
template <size_t KBits>
using AesCcm = tamzel::prov::CcmAlg<VARL_AES_CCM_CTX, KBits, &varl_aes_ccm_primitives>;
}  // namespace

extern "C" {
VARL_DEFINE_CCM_CIPHER(aes256ccm, AesCcm<256>)
VARL_DEFINE_CCM_CIPHER(aes192ccm, AesCcm<192>)
VARL_DEFINE_CCM_CIPHER(aes128ccm, AesCcm<128>)
}
