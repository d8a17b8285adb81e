// TLS wire forms of SCTs and SCT lists (RFC 6962 3.2, 3.3), and the DER
// OCTET STRING that carries a list in certificates and OCSP responses.
#include <cstring>

#include "internal/ct_log.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"
#include "internal/word_io.h"
#include "varnel/asn1.h"

namespace {

using SctStack = tamzel::Stack<SCT>;

// Largest value a two-byte length prefix can hold. The readers refuse longer input, and
// `i2o_SCT_LIST` applies the limit to its total, which includes the list's own prefix.
constexpr size_t kMaxTlsVector = 0xffff;

// Big-endian: bytes 01 02 give 0x0102, or 258. Reads two bytes unconditionally, so callers check
// the remaining length first.
uint16_t read_u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void write_u16(unsigned char* p, size_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

// The length `i2o_SCT` writes, or -1 for an SCT that cannot be written.
int sct_encoded_length(const SCT* sct) {
    // An SCT with no version, or a v1 one lacking its log id or signature, stops here, so
    // `i2o_SCT` can copy the fields without testing them again.
    if (!SCT_has_all_fields(sct)) {
        VARL_RAISE(ERR_LIB_CT, CT_R_SCT_NOT_SET);
        return -1;
    }
    // Other versions are kept as the raw bytes they arrived in, so their length is simply that of
    // the stored copy.
    if (sct->version != SCT_VERSION_V1) return static_cast<int>(sct->sct_len);
    // The 4 covers the hash byte, the signature byte and the two-byte signature length. With a
    // 43-byte fixed part, no extensions and a 71-byte signature this gives 43 + 0 + 4 + 71 = 118.
    return static_cast<int>(kSctMinV1 + sct->ext_len + 4 + sct->sig_len);
}

}  // namespace

extern "C" {

// Returns the bytes consumed, or -1 with `*in` unmoved. Fewer than `len` bytes may be consumed;
// that is no error here. The version must be set beforehand, as `o2i_SCT` does.
int o2i_SCT_signature(SCT* sct, const unsigned char** in, size_t len) {
    if (sct->version != SCT_VERSION_V1) {
        VARL_RAISE(ERR_LIB_CT, CT_R_UNSUPPORTED_VERSION);
        return -1;
    }
    // hash (1), signature (1), length (2), then at least one byte.
    if (len <= 4) {
        VARL_RAISE(ERR_LIB_CT, CT_R_SCT_INVALID_SIGNATURE);
        return -1;
    }
    const unsigned char* p = *in;
    const uint8_t hash_alg = p[0], sig_alg = p[1];
    const size_t siglen = read_u16(p + 2);
    // These are the same pairs that `SCT_signature_nid_of` recognises, so an algorithm accepted
    // here also has a NID when the SCT is written or printed.
    const bool known = hash_alg == TLSEXT_hash_sha256 &&
                       (sig_alg == TLSEXT_signature_rsa || sig_alg == TLSEXT_signature_ecdsa);
    // `len - 4` cannot wrap because `len` is above 4 by now. Length bytes 00 47 ask for 71
    // signature bytes, so `len` must be at least 75.
    if (!known || siglen > len - 4) {
        VARL_RAISE(ERR_LIB_CT, CT_R_SCT_INVALID_SIGNATURE);
        return -1;
    }
    // The copy can fail, so it comes before the algorithm bytes are stored; a failure leaves both
    // of them as they were.
    if (!SCT_set1_signature(sct, p + 4, siglen)) return -1;
    sct->hash_alg = hash_alg;
    sct->sig_alg = sig_alg;
    *in = p + 4 + siglen;
    return static_cast<int>(4 + siglen);
}

int i2o_SCT_signature(const SCT* sct, unsigned char** out) {
    if (!SCT_signature_is_complete(sct)) {
        VARL_RAISE(ERR_LIB_CT, CT_R_SCT_INVALID_SIGNATURE);
        return -1;
    }
    if (sct->version != SCT_VERSION_V1) {
        VARL_RAISE(ERR_LIB_CT, CT_R_UNSUPPORTED_VERSION);
        return -1;
    }
    const size_t len = 4 + sct->sig_len;
    // A null `out` asks for the size only.
    if (!out) return static_cast<int>(len);
    unsigned char* p = *out;
    unsigned char* made = nullptr;
    // With `*out` null a buffer is allocated and handed to the caller, with `*out` at its start.
    // Otherwise the caller's buffer must have room for `len` bytes, and `*out` ends just past
    // them.
    if (!p) {
        if (!(p = made = static_cast<unsigned char*>(VARL_malloc(len)))) {
            VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
            return -1;
        }
    }
    p[0] = sct->hash_alg;
    p[1] = sct->sig_alg;
    write_u16(p + 2, sct->sig_len);
    std::memcpy(p + 4, sct->sig, sct->sig_len);
    *out = made ? made : p + len;
    return static_cast<int>(len);
}

// On success `*in` moves past the whole item and any SCT in `*psct` is replaced. On failure
// neither is touched, since the work is done on a new SCT and a local pointer.
SCT* o2i_SCT(SCT** psct, const unsigned char** in, size_t len) {
    // Rejecting zero length makes the read of the version byte below valid.
    if (len == 0 || len > kMaxTlsVector) {
        VARL_RAISE(ERR_LIB_CT, CT_R_SCT_INVALID);
        return nullptr;
    }
    SCT* sct = SCT_new();
    if (!sct) return nullptr;
    const unsigned char* p = *in;
    // Assigned directly, because `SCT_set_version` refuses everything but v1, while other versions
    // must be kept here as opaque bytes. It must precede `SCT_set1_log_id`, which checks the id
    // length only for v1.
    sct->version = p[0];
    if (sct->version == SCT_VERSION_V1) {
        if (len < kSctMinV1) {
            VARL_RAISE(ERR_LIB_CT, CT_R_SCT_INVALID);
            SCT_destroy(sct);
            return nullptr;
        }
        // The fixed part is version at 0, log id at 1, timestamp at 33 and extensions length at
        // 41, so the extensions start at `kSctMinV1`. `rest` counts what follows it.
        size_t rest = len - kSctMinV1;
        const size_t ext_len = read_u16(p + 41);
        // The bound is tested first, so the extensions are not copied from beyond the item.
        if (ext_len > rest || !SCT_set1_log_id(sct, p + 1, CT_V1_HASHLEN) ||
            !SCT_set1_extensions(sct, p + kSctMinV1, ext_len)) {
            // The setters raise their own errors, so only the length case needs one here.
            if (ext_len > rest) VARL_RAISE(ERR_LIB_CT, CT_R_SCT_INVALID);
            SCT_destroy(sct);
            return nullptr;
        }
        sct->timestamp = tamzel::word::load_be64(p + 33);
        rest -= ext_len;
        const unsigned char* sigp = p + kSctMinV1 + ext_len;
        // `rest` now excludes the extensions, which keeps the signature parser inside this item.
        // It moves only the local `sigp`.
        if (o2i_SCT_signature(sct, &sigp, rest) <= 0) {
            VARL_RAISE(ERR_LIB_CT, CT_R_SCT_INVALID);
            SCT_destroy(sct);
            return nullptr;
        }
    } else if (!(sct->sct = static_cast<unsigned char*>(VARL_memdup(p, len)))) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        SCT_destroy(sct);
        return nullptr;
    } else {
        sct->sct_len = len;
    }
    // Bytes after the signature inside the item are skipped.
    *in = p + len;
    if (psct) {
        // Done last, so a failed parse leaves the caller's old SCT alive. `*psct` may be null.
        SCT_destroy(*psct);
        *psct = sct;
    }
    return sct;
}

int i2o_SCT(const SCT* sct, unsigned char** out) {
    // Gives the exact size and also does the completeness check for the writing below.
    const int len = sct_encoded_length(sct);
    if (len < 0 || !out) return len;
    unsigned char* p = *out;
    unsigned char* made = nullptr;
    if (!p) {
        if (!(p = made = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(len))))) {
            VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
            return -1;
        }
    }
    if (sct->version != SCT_VERSION_V1) {
        std::memcpy(p, sct->sct, sct->sct_len);
    } else {
        p[0] = static_cast<unsigned char>(sct->version);
        std::memcpy(p + 1, sct->log_id, CT_V1_HASHLEN);
        tamzel::word::store_be64(p + 33, sct->timestamp);
        write_u16(p + 41, sct->ext_len);
        if (sct->ext_len) std::memcpy(p + kSctMinV1, sct->ext, sct->ext_len);
        unsigned char* sigp = p + kSctMinV1 + sct->ext_len;
        // `sigp` is non-null, so the signature is written in place in the space already counted
        // instead of into a new allocation.
        if (i2o_SCT_signature(sct, &sigp) < 0) {
            // `made` is null when the caller supplied the buffer, so only a buffer allocated here
            // is freed.
            VARL_free(made);
            return -1;
        }
    }
    *out = made ? made : p + len;
    return len;
}

VARNEL_PTR_STACK* o2i_SCT_LIST(VARNEL_PTR_STACK** slot, const unsigned char** pp, size_t len) {
    // The prefix must account for exactly the rest of the input. Bytes 00 00 with `len` 2 are a
    // valid empty list.
    if (len < 2 || len > kMaxTlsVector || read_u16(*pp) != len - 2) {
        VARL_RAISE(ERR_LIB_CT, CT_R_SCT_LIST_INVALID);
        return nullptr;
    }
    VARNEL_PTR_STACK* list = nullptr;
    // Remembers who owns the list. A reused one is emptied before parsing and is never freed here,
    // so after a failure the caller still holds it, with whatever items were parsed.
    const bool reused = slot && *slot;
    if (reused) {
        list = *slot;
        while (SCT* old = SctStack::pop(list)) SCT_destroy(old);
    } else if (!(list = SctStack::create())) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    const unsigned char* p = *pp + 2;
    size_t left = len - 2;
    while (left > 0) {
        size_t item = left >= 2 ? read_u16(p) : 0;
        // A single leftover byte cannot hold a prefix and an empty item is not allowed. With 50
        // bytes left, an item of 48 fits and one of 49 is refused.
        if (left < 2 || item == 0 || item > left - 2) {
            VARL_RAISE(ERR_LIB_CT, CT_R_SCT_LIST_INVALID);
            goto fail;
        }
        p += 2;
        // `o2i_SCT` advances `p` by exactly `item` on success, so `p` and `left` stay in step.
        left -= 2 + item;
        SCT* sct = o2i_SCT(nullptr, &p, item);
        if (!sct) goto fail;
        if (!SctStack::append(list, sct)) {
            // The list did not take the SCT, so destroying the list would not free it.
            SCT_destroy(sct);
            VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
            goto fail;
        }
    }
    *pp = p;
    if (slot && !*slot) *slot = list;
    return list;
fail:
    if (!reused) SCT_LIST_destroy(list);
    return nullptr;
}

// Works in two passes: the first measures and checks each SCT, the second writes. Items of 100 and
// 119 bytes give 2 + 102 + 121 = 225, with 223 in the list prefix.
int i2o_SCT_LIST(const VARNEL_PTR_STACK* list, unsigned char** pp) {
    size_t total = 2;
    const int n = SctStack::count(list);
    for (int i = 0; i < n; i++) {
        const int len = i2o_SCT(SctStack::value(list, i), nullptr);
        if (len >= 0) total += 2 + static_cast<size_t>(len);
        if (len < 0 || total > kMaxTlsVector) {
            // Measuring for a new buffer names the list as the culprit.
            if (pp && !*pp) VARL_RAISE(ERR_LIB_CT, CT_R_SCT_LIST_INVALID);
            return -1;
        }
    }
    if (!pp) return static_cast<int>(total);
    unsigned char* start = *pp;
    unsigned char* made = nullptr;
    if (!start) {
        if (!(start = made = static_cast<unsigned char*>(VARL_malloc(total)))) {
            VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
            return -1;
        }
    }
    unsigned char* p = start + 2;
    for (int i = 0; i < n; i++) {
        // Leaves two bytes for the item's length, which is filled in once `i2o_SCT` has returned
        // it and moved `item` to the end of the SCT.
        unsigned char* item = p + 2;
        const int len = i2o_SCT(SctStack::value(list, i), &item);
        if (len < 0) {
            VARL_free(made);
            if (made) *pp = nullptr;
            return -1;
        }
        write_u16(p, static_cast<size_t>(len));
        p = item;
    }
    write_u16(start, total - 2);
    *pp = made ? made : start + total;
    return static_cast<int>(total);
}

int SCT_LIST_to_der(const VARNEL_PTR_STACK* list, unsigned char** pp) {
    unsigned char* tls = nullptr;
    // `tls` is null, so the list encoder allocates the buffer, which is freed below.
    const int len = i2o_SCT_LIST(list, &tls);
    if (len < 0) return -1;
    ASN1_OCTET_STRING oct{};
    oct.type = V_ASN1_OCTET_STRING;
    oct.length = len;
    // Borrowed: the string lives on the stack and `tls` must outlast the DER call.
    oct.data = tls;
    const int der = ASN1_OCTET_STRING_to_der(&oct, pp);
    VARL_free(tls);
    return der;
}

VARNEL_PTR_STACK* SCT_LIST_from_der(VARNEL_PTR_STACK** slot, const unsigned char** pp, long len) {
    const unsigned char* p = *pp;
    ASN1_OCTET_STRING* oct = ASN1_OCTET_STRING_from_der(nullptr, &p, len);
    if (!oct) return nullptr;
    // The parser advances its pointer, so it gets a copy and `oct->data` still points at the start
    // for the destroy call.
    const unsigned char* q = oct->data;
    VARNEL_PTR_STACK* list = o2i_SCT_LIST(slot, &q, static_cast<size_t>(oct->length));
    // The SCTs hold their own copies of the bytes, so the string can go before the list is
    // returned.
    ASN1_OCTET_STRING_destroy(oct);
    if (list) *pp += len;
    return list;
}

}  // extern "C"
