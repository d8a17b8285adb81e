// What the signature implementations share: the operation's function ids,
// the provider reasons they raise, and the AlgorithmIdentifier buffer each
// context keeps (DER written at the end of a 256-byte buffer).
#ifndef TAMZEL_INTERNAL_PROV_SIGNATURE_H
#define TAMZEL_INTERNAL_PROV_SIGNATURE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/packet.h"
#include "internal/prov.h"
#include "internal/prov_helpers.h"
#include "varnel/evp.h"

namespace tamzel::sig {

enum : uint32_t {
    kNewCtx = 1,
    kSignInit = 2,
    kSign = 3,
    kVerifyInit = 4,
    kVerify = 5,
    kDigestSignInit = 8,
    kDigestSignUpdate = 9,
    kDigestSignFinal = 10,
    kDigestSign = 11,
    kDigestVerifyInit = 12,
    kDigestVerifyUpdate = 13,
    kDigestVerifyFinal = 14,
    kDigestVerify = 15,
    kFreeCtx = 16,
    kDupCtx = 17,
    kGetCtxParams = 18,
    kGettableCtxParams = 19,
    kSetCtxParams = 20,
    kSettableCtxParams = 21,
    kGetCtxMdParams = 22,
    kGettableCtxMdParams = 23,
    kSetCtxMdParams = 24,
    kSettableCtxMdParams = 25,
};

// The AlgorithmIdentifier of a context: DER at the end of the buffer.
struct AlgorithmId {
    unsigned char buf[256];
    size_t start;
    size_t len;  // 0: none

    const unsigned char* bytes() const { return len != 0 ? buf + start : nullptr; }
    // Written back to front into the buffer by a writer of
    // internal/prov_der_algid.h, called with the packet; a write that
    // fails leaves none and is not an error.
    template <class Writer>
    void write_der(Writer&& writer) {
        len = 0;
        WPACKET pkt{};
        if (!WPACKET_init_fixed_der(&pkt, buf, sizeof buf)) return;
        size_t n = 0;
        if (writer(&pkt) == 1 && WPACKET_complete(&pkt) && WPACKET_bytes_written(&pkt, &n) && n != 0) {
            start = static_cast<size_t>(WPACKET_current_position(&pkt) - buf);
            len = n;
        }
        WPACKET_release(&pkt);
    }
    // "algorithm-id" into a caller's parameter array.
    bool write(VARL_PARAM* params) const {
        VARL_PARAM* p = VARL_PARAM_find(params, "algorithm-id");
        return p == nullptr || VARL_PARAM_write_octets(p, buf + (len != 0 ? start : 0), len);
    }
};

using tamzel::prov::libctx_of;

// The digest-context parameter entries (ids 22 to 25) of a context type
// with `md` and `mdctx` members: forwarded, nothing without them.
template <class Ctx>
int get_md_params(void* vctx, VARL_PARAM* params) {
    auto* ctx = static_cast<Ctx*>(vctx);
    return ctx != nullptr && ctx->mdctx != nullptr ? EVP_MD_CTX_query_params(ctx->mdctx, params) : 0;
}
template <class Ctx>
const VARL_PARAM* gettable_md_params(void* vctx) {
    auto* ctx = static_cast<Ctx*>(vctx);
    return ctx != nullptr && ctx->md != nullptr ? EVP_MD_readable_ctx_params(ctx->md) : nullptr;
}
template <class Ctx>
int set_md_params(void* vctx, const VARL_PARAM* params) {
    auto* ctx = static_cast<Ctx*>(vctx);
    return ctx != nullptr && ctx->mdctx != nullptr ? EVP_MD_CTX_apply_params(ctx->mdctx, params) : 0;
}
template <class Ctx>
const VARL_PARAM* settable_md_params(void* vctx) {
    auto* ctx = static_cast<Ctx*>(vctx);
    return ctx != nullptr && ctx->md != nullptr ? EVP_MD_writable_ctx_params(ctx->md) : nullptr;
}

}  // namespace tamzel::sig

// A dispatch-table row, constant-initialised.
#define VARL_SIG_ENTRY(id, fn) VARL_DISPATCH_ENTRY{tamzel::sig::id, reinterpret_cast<void (*)(void)>(fn)}

#endif
