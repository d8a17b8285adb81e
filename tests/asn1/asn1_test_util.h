// Shared by the ASN.1 tests: the newest error's reason and function.
#ifndef TAMZEL_TESTS_ASN1_UTIL_H
#define TAMZEL_TESTS_ASN1_UTIL_H

#include <memory>
#include <string>
#include <vector>

#include "internal/err.h"
#include "support/hex.h"
#include "varnel/asn1.h"
#include "varnel/asn1t.h"
#include "varnel/bio.h"
#include "varnel/buffer.h"
#include "varnel/err.h"

namespace asn1_test {

inline int newest_reason() { return static_cast<int>(ERR_REASON_ID(ERR_peek_newest_code())); }

inline std::string newest_function() {
    const char *file, *func, *data;
    int line, flags;
    ERR_peek_newest_full(&file, &line, &func, &data, &flags);
    return func != nullptr ? func : "";
}

// A memory BIO and the text written to it.
struct MemOut {
    struct Release {
        void operator()(BIO* b) const { BIO_release_chain(b); }
    };
    std::unique_ptr<BIO, Release> bio{BIO_create(BIO_sink_memory())};
    BIO* get() const { return bio.get(); }
    std::string text() const {
        auto* m = static_cast<BUF_MEM*>(BIO_ctrl_ptr_result(bio.get(), BIO_CTRL_GET_BUF_MEM, 0));
        return m != nullptr && m->data != nullptr ? std::string(m->data, m->length) : std::string();
    }
};

// The lengths of the writes a BIO is asked for, in order.
struct WriteSizes {
    std::vector<int> sizes;
    void watch(BIO* b) {
        BIO_put_callback_argument(b, reinterpret_cast<char*>(this));
        BIO_put_plain_callback(b, &record);
    }
    static void stop(BIO* b) { BIO_put_plain_callback(b, nullptr); }
    static long record(BIO* b, int oper, const char*, int argi, long, long ret) {
        if (oper == BIO_CB_WRITE)
            reinterpret_cast<WriteSizes*>(BIO_get_callback_argument(b))->sizes.push_back(argi);
        return ret;
    }
};

inline std::string newest_data() {
    const char *file, *func, *data;
    int line, flags;
    ERR_peek_newest_full(&file, &line, &func, &data, &flags);
    return data != nullptr ? data : "";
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

// Whether the queue held an ASN1 record of the reason (and the text, when
// given); empties the queue.
inline bool queue_has(int reason, const char* data = nullptr) {
    bool found = false;
    const char* d = nullptr;
    int flags = 0;
    while (uint32_t code = ERR_take_oldest_line_data(nullptr, nullptr, &d, &flags))
        found |= ERR_LIBRARY_ID(code) == ERR_LIB_ASN1 && static_cast<int>(ERR_REASON_ID(code)) == reason &&
                 (data == nullptr || (d != nullptr && std::string(d) == data));
    return found;
}

}  // namespace asn1_test

#endif
