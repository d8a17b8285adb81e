// SCT wire forms built field by field (RFC 6962 3.2), and error checks.
#ifndef TAMZEL_TESTS_CT_LOG_SCT_FIXTURES_H
#define TAMZEL_TESTS_CT_LOG_SCT_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "support/hex.h"
#include "varnel/ct.h"
#include "varnel/err.h"
#include "varnel/stack.h"

namespace ct_test {

using tamzel_test::Bytes;

struct SctFree {
    void operator()(SCT* s) const { SCT_destroy(s); }
};
using Sct = std::unique_ptr<SCT, SctFree>;
struct ListFree {
    void operator()(VARNEL_PTR_STACK* l) const { SCT_LIST_destroy(l); }
};
using SctList = std::unique_ptr<VARNEL_PTR_STACK, ListFree>;

inline void put16(Bytes& b, size_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// A v1 SCT: log id of 32 bytes `id_byte`, the timestamp, extensions and a
// signature block (hash 4, the signature algorithm, the signature).
inline Bytes v1_sct(uint64_t timestamp, const Bytes& ext, const Bytes& sig, uint8_t sig_alg = 3,
                    uint8_t id_byte = 0x11) {
    Bytes b{0};
    b.insert(b.end(), 32, id_byte);
    for (int i = 7; i >= 0; i--) b.push_back(static_cast<uint8_t>(timestamp >> (8 * i)));
    put16(b, ext.size());
    b.insert(b.end(), ext.begin(), ext.end());
    b.push_back(4);
    b.push_back(sig_alg);
    put16(b, sig.size());
    b.insert(b.end(), sig.begin(), sig.end());
    return b;
}

// The TLS list of the given items.
inline Bytes tls_list(const std::vector<Bytes>& items) {
    Bytes body;
    for (const Bytes& it : items) {
        put16(body, it.size());
        body.insert(body.end(), it.begin(), it.end());
    }
    Bytes b;
    put16(b, body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The newest error's reason in library 50 (0 if it is of another library);
// empties the queue.
inline int newest_ct_reason() {
    uint32_t code = ERR_peek_newest_code();
    ERR_empty_queue();
    return ERR_LIBRARY_ID(code) == 50 ? ERR_REASON_ID(code) : 0;
}

inline Bytes encode(const SCT* sct) {
    unsigned char* out = nullptr;
    int n = i2o_SCT(sct, &out);
    if (n < 0) return {};
    Bytes b(out, out + n);
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return b;
}

}  // namespace ct_test

#endif
