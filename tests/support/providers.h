// The names of a library context's active providers, and the names of one
// algorithm row.
#ifndef TAMZEL_TESTS_PROVIDERS_H
#define TAMZEL_TESTS_PROVIDERS_H

#include <set>
#include <string>
#include <vector>

#include "varnel/provider.h"

namespace tamzel_test {

inline std::set<std::string> active_providers(VARL_LIBRARY_CONTEXT* ctx) {
    std::set<std::string> names;
    VARL_PROVIDER_each(
        ctx,
        [](VARL_PROVIDER* p, void* arg) {
            static_cast<std::set<std::string>*>(arg)->insert(VARL_PROVIDER_name_of(p));
            return 1;
        },
        &names);
    return names;
}

// The ':'-separated names of an algorithm row, in order.
inline std::vector<std::string> split_names(const std::string& names) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t c; (c = names.find(':', at)) != std::string::npos; at = c + 1) out.push_back(names.substr(at, c - at));
    out.push_back(names.substr(at));
    return out;
}

}  // namespace tamzel_test

#endif
