// What the four built-in providers share: the parameter list and reader,
// the availability predicate, the run-time filtering of rows and the
// provider reason texts.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/prov.h"

namespace {

constexpr size_t kUnset = static_cast<size_t>(-1);
const VARL_PARAM kParamTypes[] = {
    {"name", VARL_PARAM_UTF8_PTR, nullptr, 0, kUnset},
    {"version", VARL_PARAM_UTF8_PTR, nullptr, 0, kUnset},
    {"buildinfo", VARL_PARAM_UTF8_PTR, nullptr, 0, kUnset},
    {"status", VARL_PARAM_INTEGER, nullptr, 0, kUnset},
    {nullptr, 0, nullptr, 0, 0},
};

constexpr char kVersion[] = "3.0.6";

#define PROV_TEXT(r, t) {ERR_PACK_CODE(ERR_LIB_PROV, r), t}
const ERR_TEXT_PAIR kProvReasons[] = {
    PROV_TEXT(100, "bad decrypt"),
    PROV_TEXT(101, "key setup failed"),
    PROV_TEXT(102, "cipher operation failed"),
    PROV_TEXT(103, "failed to get parameter"),
    PROV_TEXT(104, "failed to set parameter"),
    PROV_TEXT(105, "invalid key length"),
    PROV_TEXT(106, "output buffer too small"),
    PROV_TEXT(107, "wrong final block length"),
    PROV_TEXT(108, "invalid aad"),
    PROV_TEXT(109, "invalid iv length"),
    PROV_TEXT(110, "invalid tag"),
    PROV_TEXT(111, "invalid custom length"),
    PROV_TEXT(112, "invalid salt length"),
    PROV_TEXT(113, "not xof or invalid length"),
    PROV_TEXT(114, "no key set"),
    PROV_TEXT(115, "invalid data"),
    PROV_TEXT(118, "invalid tag length"),
    PROV_TEXT(119, "tag not set"),
    PROV_TEXT(120, "tag not needed"),
    PROV_TEXT(121, "failed to generate key"),
    PROV_TEXT(122, "invalid digest"),
    PROV_TEXT(123, "invalid iteration count"),
    PROV_TEXT(125, "invalid mode"),
    PROV_TEXT(126, "too many records"),
    PROV_TEXT(128, "missing key"),
    PROV_TEXT(129, "missing message digest"),
    PROV_TEXT(130, "missing pass"),
    PROV_TEXT(131, "missing salt"),
    PROV_TEXT(132, "missing secret"),
    PROV_TEXT(133, "missing session id"),
    PROV_TEXT(134, "missing type"),
    PROV_TEXT(135, "missing xcghash"),
    PROV_TEXT(136, "not supported"),
    PROV_TEXT(137, "unsupported mac type"),
    PROV_TEXT(138, "value error"),
    PROV_TEXT(139, "wrong output buffer size"),
    PROV_TEXT(140, "missing seed"),
    PROV_TEXT(141, "bad encoding"),
    PROV_TEXT(142, "bad length"),
    PROV_TEXT(144, "missing cek alg"),
    PROV_TEXT(145, "unsupported cek alg"),
    PROV_TEXT(147, "unable to load sha256"),
    PROV_TEXT(148, "xts data unit is too large"),
    PROV_TEXT(149, "xts duplicated keys"),
    PROV_TEXT(150, "missing mac"),
    PROV_TEXT(151, "invalid mac"),
    PROV_TEXT(152, "unsupported number of rounds"),
    PROV_TEXT(153, "unsupported key size"),
    PROV_TEXT(154, "invalid seed length"),
    PROV_TEXT(155, "missing cipher"),
    PROV_TEXT(156, "missing constant"),
    PROV_TEXT(157, "invalid constant length"),
    PROV_TEXT(158, "invalid key"),
    PROV_TEXT(159, "unable to get passphrase"),
    PROV_TEXT(160, "bn error"),
    PROV_TEXT(161, "bad tls client version"),
    PROV_TEXT(162, "failed to decrypt"),
    PROV_TEXT(164, "failed during derivation"),
    PROV_TEXT(165, "illegal or unsupported padding mode"),
    PROV_TEXT(166, "invalid digest length"),
    PROV_TEXT(167, "invalid mgf1 md"),
    PROV_TEXT(168, "invalid padding mode"),
    PROV_TEXT(170, "invalid x931 digest"),
    PROV_TEXT(171, "key size too small"),
    PROV_TEXT(172, "pss saltlen too small"),
    PROV_TEXT(173, "algorithm mismatch"),
    PROV_TEXT(174, "digest not allowed"),
    PROV_TEXT(175, "failed to sign"),
    PROV_TEXT(176, "invalid curve"),
    PROV_TEXT(177, "no parameters set"),
    PROV_TEXT(178, "operation not supported for this keytype"),
    PROV_TEXT(179, "invalid signature size"),
    PROV_TEXT(180, "failed to create lock"),
    PROV_TEXT(181, "insufficient drbg strength"),
    PROV_TEXT(182, "parent locking not enabled"),
    PROV_TEXT(183, "xof digests not allowed"),
    PROV_TEXT(184, "additional input too long"),
    PROV_TEXT(185, "already instantiated"),
    PROV_TEXT(186, "entropy source strength too weak"),
    PROV_TEXT(187, "parent cannot supply entropy seed"),
    PROV_TEXT(188, "error instantiating drbg"),
    PROV_TEXT(189, "error retrieving entropy"),
    PROV_TEXT(190, "error retrieving nonce"),
    PROV_TEXT(191, "generate error"),
    PROV_TEXT(192, "in error state"),
    PROV_TEXT(193, "not instantiated"),
    PROV_TEXT(194, "parent strength too weak"),
    PROV_TEXT(195, "personalisation string too long"),
    PROV_TEXT(196, "request too large for drbg"),
    PROV_TEXT(197, "reseed error"),
    PROV_TEXT(198, "invalid pubinfo"),
    PROV_TEXT(199, "unable to get parent strength"),
    PROV_TEXT(200, "invalid ukm length"),
    PROV_TEXT(201, "unable to lock parent"),
    PROV_TEXT(202, "length too large"),
    PROV_TEXT(203, "mismatching domain parameters"),
    PROV_TEXT(204, "unable to reseed"),
    PROV_TEXT(205, "derivation function init failed"),
    PROV_TEXT(206, "require ctr mode cipher"),
    PROV_TEXT(207, "unable to find ciphers"),
    PROV_TEXT(208, "unable to initialise ciphers"),
    PROV_TEXT(209, "missing OID"),
    PROV_TEXT(210, "indicator integrity failure"),
    PROV_TEXT(211, "invalid config data"),
    PROV_TEXT(212, "invalid state"),
    PROV_TEXT(213, "missing config data"),
    PROV_TEXT(214, "module integrity failure"),
    PROV_TEXT(215, "self test kat failure"),
    PROV_TEXT(216, "self test post failure"),
    PROV_TEXT(217, "invalid output length"),
    PROV_TEXT(218, "invalid digest size"),
    PROV_TEXT(219, "path must be absolute"),
    PROV_TEXT(220, "not a public key"),
    PROV_TEXT(221, "not a private key"),
    PROV_TEXT(222, "search only supported for directories"),
    PROV_TEXT(223, "uri authority unsupported"),
    PROV_TEXT(224, "fips module entering error state"),
    PROV_TEXT(225, "fips module in error state"),
    PROV_TEXT(226, "not parameters"),
    PROV_TEXT(227, "fips module conditional error"),
    PROV_TEXT(228, "parent cannot generate random numbers"),
    PROV_TEXT(229, "seed sources must not have a parent"),
    PROV_TEXT(230, "invalid input length"),
    {0, nullptr},
};
#undef PROV_TEXT

}  // namespace

extern "C" {

const VARL_PARAM* varl_prov_param_types(void*) { return kParamTypes; }

int varl_prov_read_params(VARL_PARAM* params, const char* display_name) {
    VARL_PARAM* p;
    if ((p = VARL_PARAM_find(params, "name")) && !VARL_PARAM_write_utf8_ref(p, display_name)) return 0;
    if ((p = VARL_PARAM_find(params, "version")) && !VARL_PARAM_write_utf8_ref(p, kVersion)) return 0;
    if ((p = VARL_PARAM_find(params, "buildinfo")) && !VARL_PARAM_write_utf8_ref(p, kVersion)) return 0;
    if ((p = VARL_PARAM_find(params, "status")) && !VARL_PARAM_write_int(p, varl_prov_available())) return 0;
    return 1;
}

int varl_prov_bio_context_start(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in, void** provctx) {
    using LibCtxFn = VARL_LIBRARY_CONTEXT* (*)(const VARL_CORE_HANDLE*);
    LibCtxFn get_libctx = nullptr;
    for (const VARL_DISPATCH_ENTRY* d = in; d && d->function_id; d++)
        if (d->function_id == VARL_FUNC_CORE_GET_LIBCTX) get_libctx = reinterpret_cast<LibCtxFn>(d->function);
    *provctx = nullptr;
    if (!get_libctx) return 0;
    VARL_PROV_CONTEXT* ctx = varl_prov_ctx_new();
    if (!ctx) return 0;
    BIO_meth* method = varl_prov_core_filter_method();
    if (!method) {
        varl_prov_ctx_free(ctx);
        return 0;
    }
    varl_prov_ctx_set_library_context(ctx, tamzel::call(get_libctx, handle));
    varl_prov_ctx_set_core_handle(ctx, handle);
    varl_prov_ctx_set_bio_method(ctx, method);
    *provctx = ctx;
    return 1;
}

void varl_prov_bio_context_teardown(void* provctx) {
    auto* ctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    BIO_meth_destroy(varl_prov_ctx_bio_method(ctx));
    varl_prov_ctx_free(ctx);
}

int varl_prov_available(void) { return 1; }

void varl_prov_set_selftest_error_state(const char*) {}

int VARNEL_init_engine_option_step(void) { return 1; }

void varl_prov_filter_capable_rows(const VARL_ALGORITHM_ROW_TESTED* in, VARL_ALGORITHM_ROW* out) {
    if (out[0].algorithm_names) return;
    for (; in->row.algorithm_names; in++)
        if (!in->capable || tamzel::call(in->capable)) *out++ = in->row;
    *out = in->row;
}

// Registered once: the newest reason stands for the table.
int ERR_load_provider_texts(void) {
    if (!ERR_reason_text(ERR_PACK_CODE(ERR_LIB_PROV, 184))) ERR_register_texts(kProvReasons);
    return 1;
}

int varl_provider_error_texts_load(void) { return ERR_load_provider_texts(); }

}  // extern "C"
