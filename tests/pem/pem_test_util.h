// Helpers of the PEM tests: memory BIOs in and out, and the error queue.
#ifndef TAMZEL_TESTS_PEM_UTIL_H
#define TAMZEL_TESTS_PEM_UTIL_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "internal/err.h"
#include "support/vectors.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace pem_test {

// A read-only BIO over its own copy of the text, or an empty memory BIO.
struct Bio {
    std::string source;
    BIO* b;
    explicit Bio(std::string text)
        : source(std::move(text)), b(BIO_new_mem_buf(source.data(), static_cast<int>(source.size()))) {}
    Bio() : b(BIO_create(BIO_sink_memory())) {}
    ~Bio() { BIO_release(b); }
    Bio(const Bio&) = delete;
    Bio& operator=(const Bio&) = delete;
    operator BIO*() const { return b; }
    std::string text() const {
        int n = BIO_pending_count(b);
        std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
        if (n > 0) BIO_read_bytes(b, s.data(), n);
        return s;
    }
};

inline int newest_reason() { return ERR_REASON_ID(ERR_peek_newest_code()); }
inline int newest_library() { return ERR_LIBRARY_ID(ERR_peek_newest_code()); }

inline std::string newest_data() {
    const char* data = nullptr;
    int flags = 0;
    ERR_peek_newest_with_data(&data, &flags);
    return (flags & ERR_TXT_STRING) && data ? data : "";
}

inline std::string read_vector_file(const std::string& relative) {
    std::ifstream in(tamzel_test::vectors_dir() + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace pem_test

#endif
