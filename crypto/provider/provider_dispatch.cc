// The table of core functions handed to every provider's entry function.
#include <stdarg.h>

#include "internal/dso.h"
#include "internal/err.h"
#include "internal/init.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/provider_impl.h"
#include "internal/rand_core.h"
#include "internal/stack.h"
#include "varnel/objects.h"
#include "varnel/self_test.h"

extern "C" {
// Gathers the functions the core offers to a provider and publishes them in varl_core_dispatch, a
// table of ids and untyped function pointers ended by a zero row. Part of the table points at
// small adapters defined here, which take the provider handle, read its fields or pass it on to
// the thread, error, object and reference-count layers. The remaining rows point straight at
// functions of other layers, such as memory, BIO and entropy. The pointers lose their signatures
// in the table, so whoever calls one must first cast it back to its exact type.
struct varl_shared_bio_st;
// Declared here so that the table can take their addresses. With C linkage a parameter list that
// differs from the definition still links, so a change to one of these functions has to be
// repeated here by hand.
varl_shared_bio_st* varl_core_bio_from_file(const char* name, const char* mode);
varl_shared_bio_st* varl_core_bio_from_memory(const void* data, int len);
int varl_core_bio_read_counted(varl_shared_bio_st* h, void* data, size_t len, size_t* got);
int varl_core_bio_write_counted(varl_shared_bio_st* h, const void* data, size_t len, size_t* written);
int varl_core_bio_retain(varl_shared_bio_st* h);
int varl_core_bio_release(varl_shared_bio_st* h);
int varl_core_bio_vformat(varl_shared_bio_st* h, const char* format, va_list ap);
int varl_core_bio_puts(varl_shared_bio_st* h, const char* text);
int varl_core_bio_gets(varl_shared_bio_st* h, char* buf, int size);
long varl_core_bio_ctrl(varl_shared_bio_st* h, int cmd, long num, void* ptr);
}

namespace {

constexpr size_t kUnset = static_cast<size_t>(-1);
// These rows describe names and types only, hence the null data and zero sizes; the row with a
// null name ends the list. core_read_params also answers names from the provider's own parameters,
// which cannot be listed in a constant table.
const VARL_PARAM kCoreParamTypes[] = {
    {"varnel-version", VARL_PARAM_UTF8_PTR, nullptr, 0, kUnset},
    {"provider-name", VARL_PARAM_UTF8_PTR, nullptr, 0, kUnset},
    {"module-filename", VARL_PARAM_UTF8_PTR, nullptr, 0, kUnset},
    {nullptr, 0, nullptr, 0, 0},
};

const VARL_PARAM* core_param_types(const VARL_CORE_HANDLE*) { return kCoreParamTypes; }

// Works from the names it knows and looks each one up in the caller's array, so entries with other
// names are left untouched. The result is 1 even when nothing matched.
int core_read_params(const VARL_CORE_HANDLE* handle, VARL_PARAM* params) {
    // A const_cast can change only constness, so this compiles because the core handle and
    // VARL_PROVIDER are one and the same type. The adapters below rely on that too when they read
    // fields through the handle.
    auto* prov = const_cast<VARL_PROVIDER*>(handle);
    VARL_PARAM* p;
    if ((p = VARL_PARAM_find(params, "varnel-version"))) VARL_PARAM_write_utf8_ref(p, "3.0.6");
    if ((p = VARL_PARAM_find(params, "provider-name"))) VARL_PARAM_write_utf8_ref(p, prov->name);
    // A built-in provider has no module: the shared-object layer says so.
    if ((p = VARL_PARAM_find(params, "module-filename")))
        VARL_PARAM_write_utf8_ref(p, DSO_get_filename(static_cast<DSO*>(prov->module)));
    // These pairs come after the fixed names, so a pair called "provider-name" would write over
    // the value set above.
    for (int i = 0, n = tamzel::Stack<INFOPAIR>::count(prov->parameters); i < n; i++) {
        auto* pair = tamzel::Stack<INFOPAIR>::value(prov->parameters, i);
        if ((p = VARL_PARAM_find(params, pair->name))) VARL_PARAM_write_utf8_ref(p, pair->value);
    }
    return 1;
}

// The handler and its argument change places on the way through; the handle goes along as the
// first argument of the registration.
int core_thread_start(const VARL_CORE_HANDLE* handle, varl_thread_stop_fn handler, void* arg) {
    return varl_thread_stop_handler_add(handle, arg, handler);
}

VARL_LIBRARY_CONTEXT* core_lib_ctx(const VARL_CORE_HANDLE* handle) { return handle->libctx; }

void core_error_origin(const VARL_CORE_HANDLE*, const char* file, int line, const char* func) {
    ERR_note_origin(file, line, func);
}

void core_error_set(const VARL_CORE_HANDLE* handle, uint32_t reason, const char* fmt, va_list args) {
    int lib;
    uint32_t r;
    // The top bit marks a system error, and the other 31 bits are its number: 0x80000002 becomes
    // library ERR_LIB_SYS, reason 2.
    if (reason & 0x80000000u) {
        lib = ERR_LIB_SYS;
        r = reason & 0x7FFFFFFFu;
    } else if ((reason & 0x7F800000u) == 0) {
        // With bits 23 to 30 clear the code names no library, so a plain reason such as 5 is filed
        // under the provider's own error_lib.
        lib = handle->error_lib;
        r = reason;
    } else {
        // A packed code carries its library in bits 23 to 30 and its reason in the low 23 bits:
        // 0x03000005 gives library 6, reason 5.
        lib = static_cast<int>((reason >> 23) & 0xFF);
        r = reason & 0x7FFFFFu;
    }
    ERR_fill_entry_v(lib, static_cast<int>(r), fmt, args);
}

// Objects for providers: names to NIDs; a missing or empty digest name means none.
int core_object_add_sigid(const VARL_CORE_HANDLE*, const char* sign_name, const char* digest_name,
                          const char* key_name) {
    // A NID of 0 means the name is unknown. Signature and key must both be known before anything
    // is added.
    int sig = OBJ_text_to_nid(sign_name);
    int key = OBJ_text_to_nid(key_name);
    if (sig == 0 || key == 0) return 0;
    int dig = 0;
    // The assignment runs only for a digest name that was really given; if that name is unknown
    // the call fails, instead of going on with dig at 0.
    if (digest_name && *digest_name && (dig = OBJ_text_to_nid(digest_name)) == 0) return 0;
    int have_dig, have_key;
    // A signature that already has a pair counts as success and keeps that pair, so a repeated
    // registration is accepted.
    if (OBJ_pair_for_signature(sig, &have_dig, &have_key)) return 1;
    return OBJ_add_sigid(sig, dig, key);
}

int core_object_create(const VARL_CORE_HANDLE*, const char* oid, const char* sn, const char* ln) {
    // An identifier that already resolves is left as it is and reported as success, whatever short
    // and long names came with it.
    if (OBJ_text_to_nid(oid) != 0) return 1;
    return OBJ_create(oid, sn, ln) != 0;
}

// This and the next two accessors return the provider's own pointers without taking a reference,
// so the caller must keep the provider alive while using them.
const char* core_child_name(const VARL_CORE_HANDLE* prov) { return prov->name; }
void* core_child_context(const VARL_CORE_HANDLE* prov) { return prov->provctx; }
const VARL_DISPATCH_ENTRY* core_child_dispatch(const VARL_CORE_HANDLE* prov) { return prov->dispatch; }

int core_child_take_ref(const VARL_CORE_HANDLE* handle, int activate) {
    auto* prov = const_cast<VARL_PROVIDER*>(handle);
    if (activate) return varl_provider_enable(prov, 1, 0);
    // The call yields a count, which is reduced here to 1 or 0.
    return varl_provider_take_ref(prov) > 0;
}

// The flag must match the one given to core_child_take_ref: an activation is undone by disabling,
// a plain reference by releasing.
int core_child_drop_ref(const VARL_CORE_HANDLE* handle, int deactivate) {
    auto* prov = const_cast<VARL_PROVIDER*>(handle);
    if (deactivate) return varl_provider_disable(prov, 1);
    varl_provider_release(prov);
    return 1;
}

// An address constant, so the table needs no run-time initialisation.
#define fn(f) reinterpret_cast<void (*)(void)>(f)

}  // namespace

extern "C" {

// Each row ties an id to one signature, so changing a function's parameters changes the contract
// with its callers although the cast hides this from the compiler.
const VARL_DISPATCH_ENTRY varl_core_dispatch[] = {
    {VARL_FUNC_CORE_GETTABLE_PARAMS, fn(&core_param_types)},
    {VARL_FUNC_CORE_GET_PARAMS, fn(&core_read_params)},
    {VARL_FUNC_CORE_THREAD_START, fn(&core_thread_start)},
    {VARL_FUNC_CORE_GET_LIBCTX, fn(&core_lib_ctx)},
    {VARL_FUNC_CORE_NEW_ERROR, fn(&ERR_open_entry)},
    {VARL_FUNC_CORE_SET_ERROR_DEBUG, fn(&core_error_origin)},
    {VARL_FUNC_CORE_VSET_ERROR, fn(&core_error_set)},
    {VARL_FUNC_CORE_SET_ERROR_MARK, fn(&ERR_place_mark)},
    {VARL_FUNC_CORE_CLEAR_LAST_ERROR_MARK, fn(&ERR_drop_last_mark)},
    {VARL_FUNC_CORE_POP_ERROR_TO_MARK, fn(&ERR_unwind_to_mark)},
    {11, fn(&core_object_add_sigid)},
    {12, fn(&core_object_create)},
    {VARL_FUNC_CRYPTO_MALLOC, fn(&CRYPTO_mem_alloc)},
    {VARL_FUNC_CRYPTO_ZALLOC, fn(&CRYPTO_mem_alloc_zeroed)},
    {VARL_FUNC_CRYPTO_FREE, fn(&CRYPTO_mem_release)},
    {VARL_FUNC_CRYPTO_CLEAR_FREE, fn(&CRYPTO_mem_release_wiped)},
    {VARL_FUNC_CRYPTO_REALLOC, fn(&CRYPTO_mem_resize)},
    {VARL_FUNC_CRYPTO_CLEAR_REALLOC, fn(&CRYPTO_mem_resize_wiped)},
    {VARL_FUNC_CRYPTO_SECURE_MALLOC, fn(&CRYPTO_secmem_alloc)},
    {VARL_FUNC_CRYPTO_SECURE_ZALLOC, fn(&CRYPTO_secmem_alloc_zeroed)},
    {VARL_FUNC_CRYPTO_SECURE_FREE, fn(&CRYPTO_secmem_release)},
    {VARL_FUNC_CRYPTO_SECURE_CLEAR_FREE, fn(&CRYPTO_secmem_release_wiped)},
    {VARL_FUNC_CRYPTO_SECURE_ALLOCATED, fn(&CRYPTO_secmem_is_secure)},
    {VARL_FUNC_VARNEL_WIPE, fn(&VARNEL_wipe)},
    {40, fn(&varl_core_bio_from_file)},
    {41, fn(&varl_core_bio_from_memory)},
    {42, fn(&varl_core_bio_read_counted)},
    {43, fn(&varl_core_bio_write_counted)},
    {44, fn(&varl_core_bio_retain)},
    {45, fn(&varl_core_bio_release)},
    {46, fn(&varl_core_bio_vformat)},
    {47, fn(&BIO_vformat_into)},
    {48, fn(&varl_core_bio_puts)},
    {49, fn(&varl_core_bio_gets)},
    {50, fn(&varl_core_bio_ctrl)},
    {VARL_FUNC_SELF_TEST_CB, fn(&VARL_SELF_TEST_read_callback)},
    {VARL_FUNC_GET_ENTROPY, fn(&varl_rand_get_entropy)},
    {VARL_FUNC_CLEANUP_ENTROPY, fn(&varl_rand_release_entropy)},
    {VARL_FUNC_GET_NONCE, fn(&varl_rand_get_nonce)},
    {VARL_FUNC_CLEANUP_NONCE, fn(&varl_rand_release_nonce)},
    {VARL_FUNC_PROVIDER_REGISTER_CHILD_CB, fn(&varl_provider_register_child_cbs)},
    {VARL_FUNC_PROVIDER_DEREGISTER_CHILD_CB, fn(&varl_provider_deregister_child_cbs)},
    {VARL_FUNC_PROVIDER_NAME, fn(&core_child_name)},
    {VARL_FUNC_PROVIDER_GET0_PROVIDER_CTX, fn(&core_child_context)},
    {VARL_FUNC_PROVIDER_GET0_DISPATCH, fn(&core_child_dispatch)},
    {VARL_FUNC_PROVIDER_UP_REF, fn(&core_child_take_ref)},
    {VARL_FUNC_PROVIDER_FREE, fn(&core_child_drop_ref)},
    {0, nullptr},
};

}  // extern "C"

#undef fn
