/* The core public headers compile as C and their functions link from C. */
#include "varnel/crypto.h"
#include "varnel/lhash.h"
#include "varnel/services.h"
#include "varnel/stack.h"

int core_c_stack_roundtrip(void) {
    VARNEL_PTR_STACK* st = VARNEL_sk_create_empty();
    int ok = st && VARNEL_sk_append(st, "x") == 1 && VARNEL_sk_count(st) == 1;
    VARNEL_sk_release(st);
    return ok;
}

int core_c_hash_of_a(void) { return lhash_string_hash("a") == 0x0001e6c0u; }

int core_c_copy(char* buf, size_t size) { return (int)VARNEL_copy_bounded(buf, "abc", size); }
