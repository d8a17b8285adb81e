// Runs code in a fresh opener whose allocation hooks are replaced. A fresh
// opener has made no allocation yet, so its hooks can still be set: tests
// use this to watch every block as it is allocated and freed.
#ifndef TAMZEL_TESTS_HOOKED_OPENER_H
#define TAMZEL_TESTS_HOOKED_OPENER_H

#include <gtest/gtest.h>

#include "amiga/exec.h"
#include "tamzel/tamzel.h"
#include "varnel/crypto.h"

namespace tamzel_test {

template <class Body>
void in_hooked_opener(CRYPTO_malloc_fn allocate, CRYPTO_realloc_fn resize, CRYPTO_free_fn release, Body body) {
    amiga::ExecIFace* exec = amiga::exec_interface();
    amiga::Library* lib = exec->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    ASSERT_NE(lib, nullptr);
    void* saved = amiga::data_base_register();
    amiga::set_data_base_register(amiga::extended(lib)->IMain->Data.EnvironmentVector);
    if (CRYPTO_mem_set_hooks(allocate, resize, release) == 1)
        body();
    else
        ADD_FAILURE() << "allocation hooks refused";
    amiga::set_data_base_register(saved);
    exec->CloseLibrary(lib);
}

}  // namespace tamzel_test

#endif
