// Calling provider implementations through their dispatch tables, as the
// front ends do: typed look-up by function id, a provider context, and an
// export callback that keeps what it is handed.
#ifndef TAMZEL_TESTS_DISPATCH_UTIL_H
#define TAMZEL_TESTS_DISPATCH_UTIL_H

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/prov.h"
#include "support/hex.h"
#include "varnel/err.h"
#include "varnel/params.h"

namespace dispatch_test {

using tamzel_test::Bytes;

template <class F>
F fn(const VARL_DISPATCH_ENTRY* table, uint32_t id) {
    for (; table->function != nullptr; ++table)
        if (table->function_id == id) return reinterpret_cast<F>(table->function);
    return nullptr;
}

// Key-manager entries.
using NewFn = void* (*)(void*);
using FreeFn = void (*)(void*);
using HasFn = int (*)(const void*, int);
using MatchFn = int (*)(const void*, const void*, int);
using ImportFn = int (*)(void*, int, const VARL_PARAM*);
using ExportFn = int (*)(void*, int, varl_param_callback_fn, void*);
using GetFn = int (*)(void*, VARL_PARAM*);
using SetFn = int (*)(void*, const VARL_PARAM*);
using ValidateFn = int (*)(const void*, int, int);
using GenInitFn = void* (*)(void*, int, const VARL_PARAM*);
using GenFn = void* (*)(void*, varl_param_callback_fn, void*);
using GenCleanupFn = void (*)(void*);
using DupFn = void* (*)(const void*, int);
// Signature entries.
using CtxNewFn = void* (*)(void*, const char*);
using CtxInitFn = int (*)(void*, const char*, void*, const VARL_PARAM*);
using CtxUpdateFn = int (*)(void*, const unsigned char*, size_t);
using CtxFinalFn = int (*)(void*, unsigned char*, size_t*, size_t);
using CtxDupFn = void* (*)(void*);
using CtxSettableFn = const VARL_PARAM* (*)(void*, void*);
using OneShotSignFn = int (*)(void*, unsigned char*, size_t*, size_t, const unsigned char*, size_t);
using OneShotVerifyFn = int (*)(void*, const unsigned char*, size_t, const unsigned char*, size_t);

inline bool has_fn(const VARL_DISPATCH_ENTRY* table, uint32_t id) {
    return fn<void (*)(void)>(table, id) != nullptr;
}

// A provider context on the default library context.
struct ProvCtx {
    VARL_PROV_CONTEXT* ctx = varl_prov_ctx_new();
    ProvCtx() = default;
    ~ProvCtx() { varl_prov_ctx_free(ctx); }
    ProvCtx(const ProvCtx&) = delete;
    ProvCtx& operator=(const ProvCtx&) = delete;
};

// What an export hands its callback: octet and UTF-8 values by name.
struct Exported {
    std::map<std::string, Bytes> values;
    static int keep(const VARL_PARAM* params, void* arg) {
        auto* self = static_cast<Exported*>(arg);
        for (const VARL_PARAM* p = params; p->key != nullptr; ++p) {
            const auto* d = static_cast<const uint8_t*>(p->data);
            self->values[p->key] = Bytes(d, d + p->data_size);
        }
        return 1;
    }
};

inline VARL_PARAM octets(const char* name, const Bytes& b) {
    return VARL_PARAM_make_octet_string(name, const_cast<uint8_t*>(b.data()), b.size());
}
inline VARL_PARAM utf8(const char* name, const char* s) {
    return VARL_PARAM_make_utf8_string(name, const_cast<char*>(s), 0);
}
inline VARL_PARAM end() { return VARL_PARAM_make_terminator(); }

inline uint32_t newest_reason() { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }
inline int newest_lib() { return ERR_LIBRARY_ID(ERR_peek_newest_code()); }
// The reason a record of this code carries.
inline uint32_t reason(uint32_t code) { return static_cast<uint32_t>(ERR_REASON_ID(ERR_PACK_CODE(57, code))); }

}  // namespace dispatch_test

#endif
