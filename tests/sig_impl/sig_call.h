// The signature entries by their function ids, for the implementations'
// tests.
#ifndef TAMZEL_TESTS_SIG_CALL_H
#define TAMZEL_TESTS_SIG_CALL_H

#include "internal/prov_signature.h"
#include "tests/ecx_kmgmt/dispatch_util.h"

namespace sig_test {

using namespace dispatch_test;
namespace sig = tamzel::sig;

// One operation context of a table, freed at the end.
struct SigCtx {
    // Borrowed, not copied: the table must outlive the context, since the destructor still looks
    // up the free function in it.
    const VARL_DISPATCH_ENTRY* t;
    // Must be declared before ctx, because members are initialized in declaration order and the
    // creation of ctx reads prov.ctx. It is also destroyed after the destructor body has freed
    // ctx.
    ProvCtx prov;
    void* ctx;

    explicit SigCtx(const VARL_DISPATCH_ENTRY* table)
        : t(table), ctx(fn<void* (*)(void*, const char*)>(table, sig::kNewCtx)(prov.ctx, nullptr)) {}
    ~SigCtx() { fn<void (*)(void*)>(t, sig::kFreeCtx)(ctx); }
    // A copy would free the same ctx a second time.
    SigCtx(const SigCtx&) = delete;
    SigCtx& operator=(const SigCtx&) = delete;

    // The SM2 tests pass a null key to go on with the one given to an earlier init on the same
    // context.
    int sign_init(void* key, const VARL_PARAM* p = nullptr) {
        return fn<int (*)(void*, void*, const VARL_PARAM*)>(t, sig::kSignInit)(ctx, key, p);
    }
    int verify_init(void* key, const VARL_PARAM* p = nullptr) {
        return fn<int (*)(void*, void*, const VARL_PARAM*)>(t, sig::kVerifyInit)(ctx, key, p);
    }
    // The buffer gets its full room before the call and is then cut to the length reported. With
    // room for 80 and a signature of 71 bytes, out ends with 71; on failure it ends empty.
    int sign(Bytes* out, const Bytes& tbs, size_t room) {
        out->assign(room, 0);
        size_t len = 0;
        const int r = fn<int (*)(void*, unsigned char*, size_t*, size_t, const unsigned char*, size_t)>(t, sig::kSign)(
            ctx, out->data(), &len, room, tbs.data(), tbs.size());
        out->resize(r == 1 ? len : 0);
        return r;
    }
    // Asks for the size with a null output. The return value is dropped, so a call that fails
    // without setting len shows up as 0.
    size_t sign_size() {
        size_t len = 0;
        const Bytes none;
        fn<int (*)(void*, unsigned char*, size_t*, size_t, const unsigned char*, size_t)>(t, sig::kSign)(
            ctx, nullptr, &len, 0, none.data(), 0);
        return len;
    }
    int verify(const Bytes& s, const Bytes& tbs) {
        return fn<int (*)(void*, const unsigned char*, size_t, const unsigned char*, size_t)>(t, sig::kVerify)(
            ctx, s.data(), s.size(), tbs.data(), tbs.size());
    }
    int digest_sign_init(const char* md, void* key, const VARL_PARAM* p = nullptr) {
        return fn<int (*)(void*, const char*, void*, const VARL_PARAM*)>(t, sig::kDigestSignInit)(ctx, md, key, p);
    }
    int digest_verify_init(const char* md, void* key, const VARL_PARAM* p = nullptr) {
        return fn<int (*)(void*, const char*, void*, const VARL_PARAM*)>(t, sig::kDigestVerifyInit)(ctx, md, key, p);
    }
    // Verification goes through this too: the signing update entry is used whichever digest init
    // came before.
    int update(const Bytes& data) {
        return fn<int (*)(void*, const unsigned char*, size_t)>(t, sig::kDigestSignUpdate)(ctx, data.data(),
                                                                                           data.size());
    }
    // Signs in one call without asking for the size first, so room must cover the largest
    // signature expected. The result is cut or emptied as in sign().
    int sign_final(Bytes* out, size_t room) {
        out->assign(room, 0);
        size_t len = 0;
        const int r = fn<int (*)(void*, unsigned char*, size_t*, size_t)>(t, sig::kDigestSignFinal)(ctx, out->data(),
                                                                                                 &len, room);
        out->resize(r == 1 ? len : 0);
        return r;
    }
    int verify_final(const Bytes& s) {
        return fn<int (*)(void*, const unsigned char*, size_t)>(t, sig::kDigestVerifyFinal)(ctx, s.data(), s.size());
    }
    int set(const VARL_PARAM* p) { return fn<int (*)(void*, const VARL_PARAM*)>(t, sig::kSetCtxParams)(ctx, p); }
    const VARL_PARAM* settable() {
        return fn<const VARL_PARAM* (*)(void*, void*)>(t, sig::kSettableCtxParams)(ctx, prov.ctx);
    }
    // "algorithm-id" of a context, as hex.
    std::string algorithm_id(void* c = nullptr) {
        // A null c means this object's own context; passing another allows a duplicate to be read.
        // The "?" returned on failure can't be mistaken for hex.
        uint8_t buf[64];
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string("algorithm-id", buf, sizeof buf), end()};
        if (fn<int (*)(void*, VARL_PARAM*)>(t, sig::kGetCtxParams)(c != nullptr ? c : ctx, p) != 1) return "?";
        return tamzel_test::to_hex(buf, p[0].return_size);
    }
};

// Counts entries up to the one with a null key, which is left out: one parameter and its
// terminator give 1. A null list gives 0.
inline size_t list_length(const VARL_PARAM* p) {
    size_t n = 0;
    while (p != nullptr && p[n].key != nullptr) ++n;
    return n;
}

}  // namespace sig_test

#endif
