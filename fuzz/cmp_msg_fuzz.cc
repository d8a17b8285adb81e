// CMP messages and the values inside them: what decodes encodes to DER
// that decodes again and encodes to the same bytes, and a copy encodes to
// the same bytes too. The first byte picks the type.
#include "fuzz/der_round_trip.h"
#include "internal/cmp_impl.h"
#include "varnel/err.h"

namespace {

using tamzel_fuzz::Codec;
using tamzel_fuzz::der_of;
using tamzel_fuzz::round_trip;

const Codec<VARL_CMP_MSG> kMsg{VARL_CMP_MSG_decode, VARL_CMP_MSG_encode, VARL_CMP_MSG_release};

void read_msg(const VARL_CMP_MSG* msg) {
    VARL_CMP_MSG* copy = VARL_CMP_MSG_dup(msg);
    FUZZ_CHECK(copy != nullptr);
    if (copy != nullptr) FUZZ_CHECK(der_of(kMsg, static_cast<const VARL_CMP_MSG*>(copy)) == der_of(kMsg, msg));
    VARL_CMP_MSG_release(copy);
}

}  // namespace

TAMZEL_FUZZ_TARGET(cmp_msg) {
    if (size < 1 || size > 70000) return 0;
    const unsigned char* in = data + 1;
    const size_t len = size - 1;
    switch (data[0] % 3) {
        case 0:
            round_trip(kMsg, in, len, read_msg);
            break;
        case 1:
            round_trip(Codec<VARL_CMP_PKIHEADER>{VARL_CMP_PKIHEADER_decode, VARL_CMP_PKIHEADER_encode,
                                                 VARL_CMP_PKIHEADER_release},
                       in, len, nullptr);
            break;
        default:
            round_trip(Codec<VARL_CMP_PKISI>{VARL_CMP_PKISI_decode, VARL_CMP_PKISI_encode, VARL_CMP_PKISI_release}, in,
                       len, nullptr);
            break;
    }
    ERR_empty_queue();
    return 0;
}
