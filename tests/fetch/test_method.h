// Methods the fetch tests make from algorithm rows: they count references
// and constructions, and can be told to fail.
#ifndef TAMZEL_TESTS_FETCH_TEST_METHOD_H
#define TAMZEL_TESTS_FETCH_TEST_METHOD_H

#include "internal/core.h"

namespace fetch_test {

struct TestMethod {
    int refs;
    int name_id;
    const VARL_ALGORITHM_ROW* row;
    VARL_PROVIDER* prov;
};

inline int g_constructed = 0;
inline bool g_fail_construct = false;

inline void* new_method(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    if (g_fail_construct) return nullptr;
    g_constructed++;
    return new TestMethod{1, name_id, row, prov};
}
inline int up_ref(void* m) {
    static_cast<TestMethod*>(m)->refs++;
    return 1;
}
inline void free_method(void* m) {
    auto* t = static_cast<TestMethod*>(m);
    if (--t->refs == 0) delete t;
}

}  // namespace fetch_test

#endif
