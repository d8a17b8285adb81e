// SCTs and log keys from base64 fields, as log lists and test files give them.
#include <cstring>

#include "internal/ct_log.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/evp.h"

extern "C" {

// Decodes base64 text into fresh buffers and assembles an SCT from such fields. ct_base64_decode
// returns the byte count, 0 with a null buffer for empty text, or -1, in which case *out is not
// written. SCT_new_from_base64 calls it for log id, extensions and signature in turn, and frees
// everything through one exit on failure.
int ct_base64_decode(const char* in, unsigned char** out) {
    const size_t inlen = std::strlen(in);
    if (inlen == 0) {
        *out = nullptr;
        return 0;
    }
    // The decoder takes and returns int, so longer input is refused before the cast.
    if (inlen > 0x7ffffff0) {
        VARL_RAISE(ERR_LIB_CT, CT_R_BASE64_DECODE_ERROR);
        return -1;
    }
    const size_t outlen = inlen / 4 * 3;
    auto* buf = static_cast<unsigned char*>(VARL_malloc(outlen ? outlen : 1));
    if (!buf) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    int len = EVP_Base64DecodeBlock(buf, reinterpret_cast<const unsigned char*>(in), static_cast<int>(inlen));
    if (len < 0) {
        VARL_RAISE(ERR_LIB_CT, CT_R_BASE64_DECODE_ERROR);
        VARL_free(buf);
        return -1;
    }
    // The block decoder counts padding as data: take it off again.
    int pad = 0;
    while (static_cast<size_t>(pad) < inlen && pad < 3 && in[inlen - 1 - static_cast<size_t>(pad)] == '=') pad++;
    // "TWE=" decodes to 3 bytes with one padding sign, leaving 2. Counting stops at 3, enough to
    // tell that there are too many.
    if (pad > 2 || pad > len) {
        VARL_free(buf);
        return -1;
    }
    len -= pad;
    *out = buf;
    return len;
}

SCT* SCT_new_from_base64(unsigned char version, const char* logid_base64, ct_log_entry_type_t entry_type,
                         uint64_t timestamp, const char* extensions_base64, const char* signature_base64) {
    SCT* sct = SCT_new();
    if (!sct) return nullptr;
    unsigned char* dec = nullptr;
    int declen = 0;
    if (!SCT_set_version(sct, version)) {
        VARL_RAISE(ERR_LIB_CT, CT_R_SCT_UNSUPPORTED_VERSION);
        goto fail;
    }
    if ((declen = ct_base64_decode(logid_base64, &dec)) < 0) {
        VARL_RAISE(ERR_LIB_CT, CT_R_BASE64_DECODE_ERROR);
        goto fail;
    }
    // On success the SCT owns the buffer. dec is then cleared, so the cleanup at fail cannot free
    // it a second time; the same holds for the extensions.
    if (!SCT_set0_log_id(sct, dec, static_cast<size_t>(declen))) goto fail;
    dec = nullptr;
    if ((declen = ct_base64_decode(extensions_base64, &dec)) < 0) {
        VARL_RAISE(ERR_LIB_CT, CT_R_BASE64_DECODE_ERROR);
        goto fail;
    }
    SCT_adopt_extensions(sct, dec, static_cast<size_t>(declen));
    dec = nullptr;
    if ((declen = ct_base64_decode(signature_base64, &dec)) < 0) {
        VARL_RAISE(ERR_LIB_CT, CT_R_BASE64_DECODE_ERROR);
        goto fail;
    }
    {
        // The signature is parsed out of dec, which stays owned here and is freed on both paths.
        // The inner scope keeps p out of the way of the jumps to fail.
        const unsigned char* p = dec;
        if (o2i_SCT_signature(sct, &p, static_cast<size_t>(declen)) <= 0) goto fail;
    }
    VARL_free(dec);
    dec = nullptr;
    SCT_assign_timestamp(sct, timestamp);
    if (!SCT_set_log_entry_type(sct, entry_type)) goto fail;
    return sct;
fail:
    VARL_free(dec);
    SCT_destroy(sct);
    return nullptr;
}

}  // extern "C"
