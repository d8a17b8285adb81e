// The names of a library context's active providers.
#ifndef TAMZEL_TESTS_PROVIDERS_H
#define TAMZEL_TESTS_PROVIDERS_H

#include <set>
#include <string>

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

}  // namespace tamzel_test

#endif
