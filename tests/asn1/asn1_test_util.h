// Shared by the ASN.1 tests: the newest error's reason and function.
#ifndef TAMZEL_TESTS_ASN1_UTIL_H
#define TAMZEL_TESTS_ASN1_UTIL_H

#include <memory>
#include <string>
#include <vector>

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

}  // namespace asn1_test

#endif
