// Verification of one SCT against the data its log signed (RFC 6962 3.2,
// digitally-signed CertificateTimestamp).
#include <cstring>

#include "internal/ct_log.h"
#include "internal/err.h"
#include "internal/mem.h"

namespace {

// Fixed part: version, signature type, timestamp, entry type, the issuer
// key hash, the 3-byte length; then the entry and the extensions.
constexpr size_t kSignedFixed = 1 + 1 + 8 + 2 + CT_V1_HASHLEN + 3 + 2;

// Appends the low `bytes` bytes of v, most significant first, and moves p past them, so successive
// calls lay fields back to back. Higher bytes of v are dropped without notice, so ranges must be
// checked beforehand: put(p, 0x012345, 3) writes 01 23 45.
void put(unsigned char*& p, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) *p++ = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

extern "C" {

// Runs the field checks first, then rebuilds the signed bytes in a temporary buffer and checks the
// signature over them. A failed check returns 0; once the verifier has started, its own result is
// returned unchanged.
int SCT_CTX_verify(const SCT_CTX* sctx, const SCT* sct) {
    if (!SCT_has_all_fields(sct) || !sctx->pkey) {
        VARL_RAISE(ERR_LIB_CT, CT_R_SCT_NOT_SET);
        return 0;
    }
    // A precertificate entry is signed together with the issuer key hash, so it cannot be rebuilt
    // without ihash; a plain certificate entry does not need it.
    if (sct->entry_type == CT_LOG_ENTRY_TYPE_NOT_SET ||
        (sct->entry_type == CT_LOG_ENTRY_TYPE_PRECERT && !sctx->ihash)) {
        VARL_RAISE(ERR_LIB_CT, CT_R_SCT_NOT_SET);
        return 0;
    }
    if (sct->version != SCT_VERSION_V1) {
        VARL_RAISE(ERR_LIB_CT, CT_R_SCT_UNSUPPORTED_VERSION);
        return 0;
    }
    // Comparing the lengths first keeps memcmp within a shorter log_id.
    if (sct->log_id_len != sctx->pkeyhashlen || std::memcmp(sct->log_id, sctx->pkeyhash, sctx->pkeyhashlen) != 0) {
        VARL_RAISE(ERR_LIB_CT, CT_R_SCT_LOG_ID_MISMATCH);
        return 0;
    }
    // A timestamp equal to the context's time still passes; only a later one is refused.
    if (sct->timestamp > sctx->epoch_time_in_ms) {
        VARL_RAISE(ERR_LIB_CT, CT_R_SCT_FUTURE_TIMESTAMP);
        return 0;
    }

    const bool precert = sct->entry_type == CT_LOG_ENTRY_TYPE_PRECERT;
    const unsigned char* entry = precert ? sctx->preder : sctx->certder;
    const size_t entry_len = precert ? sctx->prederlen : sctx->certderlen;
    // The entry length is a 24-bit field, the extensions' a 16-bit one.
    if (!entry || entry_len >= (1u << 24) || sct->ext_len > 0xffff) return 0;
    // Must equal the number of bytes written below, as it is both the buffer size and the length
    // verified. Without the key hash the fixed fields take 17 bytes, so a 1000-byte certificate
    // with no extensions gives 1017.
    const size_t total = kSignedFixed - (precert ? 0 : CT_V1_HASHLEN) + entry_len + sct->ext_len;
    auto* tbs = static_cast<unsigned char*>(VARL_malloc(total));
    if (!tbs) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char* p = tbs;
    put(p, static_cast<uint64_t>(sct->version), 1);
    put(p, 0, 1);  // certificate_timestamp
    put(p, sct->timestamp, 8);
    put(p, static_cast<uint64_t>(sct->entry_type), 2);
    if (precert) {
        std::memcpy(p, sctx->ihash, CT_V1_HASHLEN);
        p += CT_V1_HASHLEN;
    }
    put(p, entry_len, 3);
    std::memcpy(p, entry, entry_len);
    p += entry_len;
    put(p, sct->ext_len, 2);
    if (sct->ext_len) std::memcpy(p, sct->ext, sct->ext_len);

    int started = 0;
    const int r = varl_ct_digest_verify(sctx->pkey, "SHA2-256", sctx->libctx, sctx->propq, sct->sig, sct->sig_len,
                                        tbs, total, &started);
    VARL_free(tbs);
    // If `started` is still zero, r is not taken as a verdict on the signature, so no
    // invalid-signature error is raised here.
    if (!started) return 0;
    if (r == 0) VARL_RAISE(ERR_LIB_CT, CT_R_SCT_INVALID_SIGNATURE);
    return r;
}

}  // extern "C"
