// Shared by the ASN.1 tests: the newest error's reason and function.
#ifndef TAMZEL_TESTS_ASN1_UTIL_H
#define TAMZEL_TESTS_ASN1_UTIL_H

#include <string>

#include "varnel/err.h"

namespace asn1_test {

inline int newest_reason() { return static_cast<int>(ERR_REASON_ID(ERR_peek_newest_code())); }

inline std::string newest_function() {
    const char *file, *func, *data;
    int line, flags;
    ERR_peek_newest_full(&file, &line, &func, &data, &flags);
    return func != nullptr ? func : "";
}

}  // namespace asn1_test

#endif
