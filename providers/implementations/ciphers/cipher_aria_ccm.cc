// The ARIA CCM ciphers of the default provider.
#include "ciphercommon_ccm.h"
#include "internal/prov_cipher_default_list.h"

namespace {
template <size_t KBits>
using AriaCcm = tamzel::prov::CcmAlg<VARL_ARIA_CCM_CTX, KBits, &varl_aria_ccm_primitives>;
}  // namespace

extern "C" {
VARL_DEFINE_CCM_CIPHER(aria256ccm, AriaCcm<256>)
VARL_DEFINE_CCM_CIPHER(aria192ccm, AriaCcm<192>)
VARL_DEFINE_CCM_CIPHER(aria128ccm, AriaCcm<128>)
}
