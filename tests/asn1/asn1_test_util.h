// Shared by the ASN.1 tests: the newest error's reason and function.
#ifndef TAMZEL_TESTS_ASN1_UTIL_H
#define TAMZEL_TESTS_ASN1_UTIL_H

#include <string>

#include "support/hex.h"
#include "varnel/asn1.h"
#include "varnel/asn1t.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace asn1_test {

inline int newest_reason() { return static_cast<int>(ERR_REASON_ID(ERR_peek_newest_code())); }

inline std::string newest_function() {
    const char *file, *func, *data;
    int line, flags;
    ERR_peek_newest_full(&file, &line, &func, &data, &flags);
    return func != nullptr ? func : "";
}

inline std::string newest_data() {
    const char *file, *func, *data;
    int line, flags;
    ERR_peek_newest_full(&file, &line, &func, &data, &flags);
    return data != nullptr ? data : "";
}

// Whether an ASN.1 record with the reason is queued; empties the queue.
inline bool queue_has(int reason) {
    unsigned long code;
    bool found = false;
    while ((code = ERR_take_oldest_code()) != 0)
        if (ERR_LIBRARY_ID(code) == 13 && static_cast<int>(ERR_REASON_ID(code)) == reason)
            found = true;
    return found;
}

// The DER of a value as hex, or "len:" and the encoder's result.
inline std::string der_hex(const void* v, const ASN1_ITEM_DEF* it) {
    unsigned char* out = nullptr;
    int n = ASN1_item_encode(static_cast<const ASN1_VALUE*>(v), &out, it);
    if (n <= 0)
        return "len:" + std::to_string(n);
    std::string s = tamzel_test::to_hex(out, static_cast<size_t>(n));
    ASN1_STRING holder{};
    ASN1_STRING_adopt(&holder, out, n);
    ASN1_STRING_release_embedded(&holder, 1);
    return s;
}

// A memory BIO whose text a test reads back.
struct MemBio {
    BIO* b = BIO_create(BIO_sink_memory());
    MemBio() = default;
    MemBio(const MemBio&) = delete;
    MemBio& operator=(const MemBio&) = delete;
    ~MemBio() { BIO_release(b); }
    std::string text() {
        std::string all;
        char buf[256];
        int n;
        while ((n = BIO_read_bytes(b, buf, sizeof buf)) > 0)
            all.append(buf, static_cast<size_t>(n));
        return all;
    }
};

}  // namespace asn1_test

#endif
