// Shared helpers of the HTTP tests: error checks and owned strings.
#ifndef TAMZEL_TESTS_HTTP_UTIL_H
#define TAMZEL_TESTS_HTTP_UTIL_H

#include <string>

#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/http.h"

namespace http_test {

// Reasons of the queue, oldest first, as "lib:reason" numbers.
inline std::string reasons() {
    std::string out;
    const char* data;
    int flags;
    uint32_t code;
    while ((code = ERR_take_oldest_line_data(nullptr, nullptr, &data, &flags)) != 0) {
        if (!out.empty()) out += ' ';
        out += std::to_string(ERR_LIBRARY_ID(code)) + ":" + std::to_string(ERR_REASON_ID(code));
        if (data != nullptr && *data != '\0') out += std::string("[") + data + "]";
    }
    return out;
}

struct Str {
    char* p = nullptr;
    ~Str() { CRYPTO_mem_release(p, __FILE__, __LINE__); }
    std::string s() const { return p ? p : "(null)"; }
};

}  // namespace http_test

#endif
