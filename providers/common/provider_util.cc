// What the four built-in providers share: the parameter list and reader,
// the availability predicate, the run-time filtering of rows and the
// provider reason texts.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/prov.h"

namespace {

// Answers the parameter queries of the built-in providers, builds and tears down their contexts,
// narrows their algorithm rows to those usable at run time, and registers their error texts.
// Starting a context takes the library context getter from the core's dispatch table, then stores
// its result, the core handle and a BIO method in a context that teardown later takes apart. Row
// filtering and text registration are both made to be called repeatedly: the first looks at its
// output array and the second asks the error tables whether the work has been done.
constexpr size_t kUnset = static_cast<size_t>(-1);
// The list describes types, so the data pointers are null and the sizes zero. kUnset is the
// largest size_t, which cannot be confused with a real length, and marks a result size not yet
// written. The row with a null key ends the list; a parameter added here also needs a branch in
// varl_prov_read_params.
const VARL_PARAM kParamTypes[] = {
    {"name", VARL_PARAM_UTF8_PTR, nullptr, 0, kUnset},
    {"version", VARL_PARAM_UTF8_PTR, nullptr, 0, kUnset},
    {"buildinfo", VARL_PARAM_UTF8_PTR, nullptr, 0, kUnset},
    {"status", VARL_PARAM_INTEGER, nullptr, 0, kUnset},
    {nullptr, 0, nullptr, 0, 0},
};

// One string answers both "version" and "buildinfo".
constexpr char kVersion[] = "3.0.6";

// Packs the library number with the reason, giving the same form of code that
// ERR_load_provider_texts looks up. A bare reason number as key would not be found by that lookup.
#define PROV_TEXT(r, t) {ERR_PACK_CODE(ERR_LIB_PROV, r), t}
// The zero row marks the end, since registration receives no count.
// PROV_R_ADDITIONAL_INPUT_TOO_LONG must keep its row: its text is how a later load recognises that
// the table is registered.
const ERR_TEXT_PAIR kProvReasons[] = {
    PROV_TEXT(PROV_R_BAD_DECRYPT, "bad decrypt"),
    PROV_TEXT(PROV_R_KEY_SETUP_FAILED, "key setup failed"),
    PROV_TEXT(PROV_R_CIPHER_OPERATION_FAILED, "cipher operation failed"),
    PROV_TEXT(PROV_R_FAILED_TO_GET_PARAMETER, "failed to get parameter"),
    PROV_TEXT(PROV_R_FAILED_TO_SET_PARAMETER, "failed to set parameter"),
    PROV_TEXT(PROV_R_INVALID_KEY_LENGTH, "invalid key length"),
    PROV_TEXT(PROV_R_OUTPUT_BUFFER_TOO_SMALL, "output buffer too small"),
    PROV_TEXT(PROV_R_WRONG_FINAL_BLOCK_LENGTH, "wrong final block length"),
    PROV_TEXT(PROV_R_INVALID_AAD, "invalid aad"),
    PROV_TEXT(PROV_R_INVALID_IV_LENGTH, "invalid iv length"),
    PROV_TEXT(PROV_R_INVALID_TAG, "invalid tag"),
    PROV_TEXT(PROV_R_INVALID_CUSTOM_LENGTH, "invalid custom length"),
    PROV_TEXT(PROV_R_INVALID_SALT_LENGTH, "invalid salt length"),
    PROV_TEXT(PROV_R_NOT_XOF_OR_INVALID_LENGTH, "not xof or invalid length"),
    PROV_TEXT(PROV_R_NO_KEY_SET, "no key set"),
    PROV_TEXT(PROV_R_INVALID_DATA, "invalid data"),
    PROV_TEXT(PROV_R_INVALID_TAG_LENGTH, "invalid tag length"),
    PROV_TEXT(PROV_R_TAG_NOT_SET, "tag not set"),
    PROV_TEXT(PROV_R_TAG_NOT_NEEDED, "tag not needed"),
    PROV_TEXT(PROV_R_FAILED_TO_GENERATE_KEY, "failed to generate key"),
    PROV_TEXT(PROV_R_INVALID_DIGEST, "invalid digest"),
    PROV_TEXT(PROV_R_INVALID_ITERATION_COUNT, "invalid iteration count"),
    PROV_TEXT(PROV_R_INVALID_MODE, "invalid mode"),
    PROV_TEXT(PROV_R_TOO_MANY_RECORDS, "too many records"),
    PROV_TEXT(PROV_R_MISSING_KEY, "missing key"),
    PROV_TEXT(PROV_R_MISSING_MESSAGE_DIGEST, "missing message digest"),
    PROV_TEXT(PROV_R_MISSING_PASS, "missing pass"),
    PROV_TEXT(PROV_R_MISSING_SALT, "missing salt"),
    PROV_TEXT(PROV_R_MISSING_SECRET, "missing secret"),
    PROV_TEXT(PROV_R_MISSING_SESSION_ID, "missing session id"),
    PROV_TEXT(PROV_R_MISSING_TYPE, "missing type"),
    PROV_TEXT(PROV_R_MISSING_XCGHASH, "missing xcghash"),
    PROV_TEXT(PROV_R_NOT_SUPPORTED, "not supported"),
    PROV_TEXT(PROV_R_UNSUPPORTED_MAC_TYPE, "unsupported mac type"),
    PROV_TEXT(PROV_R_VALUE_ERROR, "value error"),
    PROV_TEXT(PROV_R_WRONG_OUTPUT_BUFFER_SIZE, "wrong output buffer size"),
    PROV_TEXT(PROV_R_MISSING_SEED, "missing seed"),
    PROV_TEXT(PROV_R_BAD_ENCODING, "bad encoding"),
    PROV_TEXT(PROV_R_BAD_LENGTH, "bad length"),
    PROV_TEXT(PROV_R_MISSING_CEK_ALG, "missing cek alg"),
    PROV_TEXT(PROV_R_UNSUPPORTED_CEK_ALG, "unsupported cek alg"),
    PROV_TEXT(PROV_R_UNABLE_TO_LOAD_SHA256, "unable to load sha256"),
    PROV_TEXT(PROV_R_XTS_DATA_UNIT_IS_TOO_LARGE, "xts data unit is too large"),
    PROV_TEXT(PROV_R_XTS_DUPLICATED_KEYS, "xts duplicated keys"),
    PROV_TEXT(PROV_R_MISSING_MAC, "missing mac"),
    PROV_TEXT(PROV_R_INVALID_MAC, "invalid mac"),
    PROV_TEXT(PROV_R_UNSUPPORTED_NUMBER_OF_ROUNDS, "unsupported number of rounds"),
    PROV_TEXT(PROV_R_UNSUPPORTED_KEY_SIZE, "unsupported key size"),
    PROV_TEXT(PROV_R_INVALID_SEED_LENGTH, "invalid seed length"),
    PROV_TEXT(PROV_R_MISSING_CIPHER, "missing cipher"),
    PROV_TEXT(PROV_R_MISSING_CONSTANT, "missing constant"),
    PROV_TEXT(PROV_R_INVALID_CONSTANT_LENGTH, "invalid constant length"),
    PROV_TEXT(PROV_R_INVALID_KEY, "invalid key"),
    PROV_TEXT(PROV_R_UNABLE_TO_GET_PASSPHRASE, "unable to get passphrase"),
    PROV_TEXT(PROV_R_BN_ERROR, "bn error"),
    PROV_TEXT(PROV_R_BAD_TLS_CLIENT_VERSION, "bad tls client version"),
    PROV_TEXT(PROV_R_FAILED_TO_DECRYPT, "failed to decrypt"),
    PROV_TEXT(PROV_R_FAILED_DURING_DERIVATION, "failed during derivation"),
    PROV_TEXT(PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, "illegal or unsupported padding mode"),
    PROV_TEXT(PROV_R_INVALID_DIGEST_LENGTH, "invalid digest length"),
    PROV_TEXT(PROV_R_INVALID_MGF1_MD, "invalid mgf1 md"),
    PROV_TEXT(PROV_R_INVALID_PADDING_MODE, "invalid padding mode"),
    PROV_TEXT(PROV_R_INVALID_X931_DIGEST, "invalid x931 digest"),
    PROV_TEXT(PROV_R_KEY_SIZE_TOO_SMALL, "key size too small"),
    PROV_TEXT(PROV_R_PSS_SALTLEN_TOO_SMALL, "pss saltlen too small"),
    PROV_TEXT(PROV_R_ALGORITHM_MISMATCH, "algorithm mismatch"),
    PROV_TEXT(PROV_R_DIGEST_NOT_ALLOWED, "digest not allowed"),
    PROV_TEXT(PROV_R_FAILED_TO_SIGN, "failed to sign"),
    PROV_TEXT(PROV_R_INVALID_CURVE, "invalid curve"),
    PROV_TEXT(PROV_R_NO_PARAMETERS_SET, "no parameters set"),
    PROV_TEXT(PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, "operation not supported for this keytype"),
    PROV_TEXT(PROV_R_INVALID_SIGNATURE_SIZE, "invalid signature size"),
    PROV_TEXT(PROV_R_FAILED_TO_CREATE_LOCK, "failed to create lock"),
    PROV_TEXT(PROV_R_INSUFFICIENT_DRBG_STRENGTH, "insufficient drbg strength"),
    PROV_TEXT(PROV_R_PARENT_LOCKING_NOT_ENABLED, "parent locking not enabled"),
    PROV_TEXT(PROV_R_XOF_DIGESTS_NOT_ALLOWED, "xof digests not allowed"),
    PROV_TEXT(PROV_R_ADDITIONAL_INPUT_TOO_LONG, "additional input too long"),
    PROV_TEXT(PROV_R_ALREADY_INSTANTIATED, "already instantiated"),
    PROV_TEXT(PROV_R_ENTROPY_SOURCE_STRENGTH_TOO_WEAK, "entropy source strength too weak"),
    PROV_TEXT(PROV_R_PARENT_CANNOT_SUPPLY_ENTROPY_SEED, "parent cannot supply entropy seed"),
    PROV_TEXT(PROV_R_ERROR_INSTANTIATING_DRBG, "error instantiating drbg"),
    PROV_TEXT(PROV_R_ERROR_RETRIEVING_ENTROPY, "error retrieving entropy"),
    PROV_TEXT(PROV_R_ERROR_RETRIEVING_NONCE, "error retrieving nonce"),
    PROV_TEXT(PROV_R_GENERATE_ERROR, "generate error"),
    PROV_TEXT(PROV_R_IN_ERROR_STATE, "in error state"),
    PROV_TEXT(PROV_R_NOT_INSTANTIATED, "not instantiated"),
    PROV_TEXT(PROV_R_PARENT_STRENGTH_TOO_WEAK, "parent strength too weak"),
    PROV_TEXT(PROV_R_PERSONALISATION_STRING_TOO_LONG, "personalisation string too long"),
    PROV_TEXT(PROV_R_REQUEST_TOO_LARGE_FOR_DRBG, "request too large for drbg"),
    PROV_TEXT(PROV_R_RESEED_ERROR, "reseed error"),
    PROV_TEXT(PROV_R_INVALID_PUBINFO, "invalid pubinfo"),
    PROV_TEXT(PROV_R_UNABLE_TO_GET_PARENT_STRENGTH, "unable to get parent strength"),
    PROV_TEXT(PROV_R_INVALID_UKM_LENGTH, "invalid ukm length"),
    PROV_TEXT(PROV_R_UNABLE_TO_LOCK_PARENT, "unable to lock parent"),
    PROV_TEXT(PROV_R_LENGTH_TOO_LARGE, "length too large"),
    PROV_TEXT(PROV_R_MISMATCHING_DOMAIN_PARAMETERS, "mismatching domain parameters"),
    PROV_TEXT(PROV_R_UNABLE_TO_RESEED, "unable to reseed"),
    PROV_TEXT(PROV_R_DERIVATION_FUNCTION_INIT_FAILED, "derivation function init failed"),
    PROV_TEXT(PROV_R_REQUIRE_CTR_MODE_CIPHER, "require ctr mode cipher"),
    PROV_TEXT(PROV_R_UNABLE_TO_FIND_CIPHERS, "unable to find ciphers"),
    PROV_TEXT(PROV_R_UNABLE_TO_INITIALISE_CIPHERS, "unable to initialise ciphers"),
    PROV_TEXT(PROV_R_MISSING_OID, "missing OID"),
    PROV_TEXT(PROV_R_INDICATOR_INTEGRITY_FAILURE, "indicator integrity failure"),
    PROV_TEXT(PROV_R_INVALID_CONFIG_DATA, "invalid config data"),
    PROV_TEXT(PROV_R_INVALID_STATE, "invalid state"),
    PROV_TEXT(PROV_R_MISSING_CONFIG_DATA, "missing config data"),
    PROV_TEXT(PROV_R_MODULE_INTEGRITY_FAILURE, "module integrity failure"),
    PROV_TEXT(PROV_R_SELF_TEST_KAT_FAILURE, "self test kat failure"),
    PROV_TEXT(PROV_R_SELF_TEST_POST_FAILURE, "self test post failure"),
    PROV_TEXT(PROV_R_INVALID_OUTPUT_LENGTH, "invalid output length"),
    PROV_TEXT(PROV_R_INVALID_DIGEST_SIZE, "invalid digest size"),
    PROV_TEXT(PROV_R_PATH_MUST_BE_ABSOLUTE, "path must be absolute"),
    PROV_TEXT(PROV_R_NOT_A_PUBLIC_KEY, "not a public key"),
    PROV_TEXT(PROV_R_NOT_A_PRIVATE_KEY, "not a private key"),
    PROV_TEXT(PROV_R_SEARCH_ONLY_SUPPORTED_FOR_DIRECTORIES, "search only supported for directories"),
    PROV_TEXT(PROV_R_URI_AUTHORITY_UNSUPPORTED, "uri authority unsupported"),
    PROV_TEXT(PROV_R_FIPS_MODULE_ENTERING_ERROR_STATE, "fips module entering error state"),
    PROV_TEXT(PROV_R_FIPS_MODULE_IN_ERROR_STATE, "fips module in error state"),
    PROV_TEXT(PROV_R_NOT_PARAMETERS, "not parameters"),
    PROV_TEXT(PROV_R_FIPS_MODULE_CONDITIONAL_ERROR, "fips module conditional error"),
    PROV_TEXT(PROV_R_PARENT_CANNOT_GENERATE_RANDOM_NUMBERS, "parent cannot generate random numbers"),
    PROV_TEXT(PROV_R_SEED_SOURCES_MUST_NOT_HAVE_A_PARENT, "seed sources must not have a parent"),
    PROV_TEXT(PROV_R_INVALID_INPUT_LENGTH, "invalid input length"),
    {0, nullptr},
};
#undef PROV_TEXT

}  // namespace

extern "C" {

// The result is a static array shared by the callers, who must not free it.
const VARL_PARAM* varl_prov_param_types(void*) { return kParamTypes; }

// Fills in those of the four parameters the caller asked for; others in the list are ignored, and
// asking for none is a success. A failed write returns 0 at once, with the earlier ones already
// made. The texts are declared as pointer parameters, so display_name should outlive the call.
int varl_prov_read_params(VARL_PARAM* params, const char* display_name) {
    VARL_PARAM* p;
    if ((p = VARL_PARAM_find(params, "name")) && !VARL_PARAM_write_utf8_ref(p, display_name)) return 0;
    if ((p = VARL_PARAM_find(params, "version")) && !VARL_PARAM_write_utf8_ref(p, kVersion)) return 0;
    if ((p = VARL_PARAM_find(params, "buildinfo")) && !VARL_PARAM_write_utf8_ref(p, kVersion)) return 0;
    // The status is worked out at the time of the query, not stored.
    if ((p = VARL_PARAM_find(params, "status")) && !VARL_PARAM_write_int(p, varl_prov_available())) return 0;
    return 1;
}

// Builds the provider context and hands it out through provctx, to be ended with
// varl_prov_bio_context_teardown. On failure it returns 0 with *provctx null, so a caller has
// nothing to clean up.
int varl_prov_bio_context_start(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in, void** provctx) {
    using LibCtxFn = VARL_LIBRARY_CONTEXT* (*)(const VARL_CORE_HANDLE*);
    LibCtxFn get_libctx = nullptr;
    // An entry with function id 0 ends the table, and a null table is treated as empty. The loop
    // does not stop at a match, so if the id occurred twice the later entry would be used.
    for (const VARL_DISPATCH_ENTRY* d = in; d && d->function_id; d++)
        if (d->function_id == VARL_FUNC_CORE_GET_LIBCTX) get_libctx = reinterpret_cast<LibCtxFn>(d->function);
    *provctx = nullptr;
    // Without the getter there is no library context to store, so this gives up before anything is
    // allocated.
    if (!get_libctx) return 0;
    VARL_PROV_CONTEXT* ctx = varl_prov_ctx_new();
    if (!ctx) return 0;
    // The method is obtained before any field is set, which leaves just the bare context to free
    // if it fails.
    BIO_meth* method = varl_prov_core_filter_method();
    if (!method) {
        varl_prov_ctx_free(ctx);
        return 0;
    }
    // Called once the steps that can fail are past. Its result is stored unchecked, so a null
    // library context does not stop the start.
    varl_prov_ctx_set_library_context(ctx, tamzel::call(get_libctx, handle));
    varl_prov_ctx_set_core_handle(ctx, handle);
    varl_prov_ctx_set_bio_method(ctx, method);
    *provctx = ctx;
    return 1;
}

// The method is read out of the context, so it must be destroyed before the context is freed. The
// library context and core handle were merely stored by the start function and are left alone.
void varl_prov_bio_context_teardown(void* provctx) {
    auto* ctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    BIO_meth_destroy(varl_prov_ctx_bio_method(ctx));
    varl_prov_ctx_free(ctx);
}

void varl_prov_set_selftest_error_state(const char*) {}

int VARNEL_init_engine_option_step(void) { return 1; }

// Copies the rows whose capability test passes, plus the terminator, into out. The array must
// begin zeroed and have room for every input row and the terminator, since no size is passed.
void varl_prov_filter_capable_rows(const VARL_ALGORITHM_ROW_TESTED* in, VARL_ALGORITHM_ROW* out) {
    // A filled first row means an earlier call did the work, so its result stands and the tests
    // are not repeated. If no row passed, the first row is still the terminator and the next call
    // filters again.
    if (out[0].algorithm_names) return;
    // A row without a test is taken as usable. Given A with no test, B whose test returns 0 and C
    // whose test returns 1, out receives A, C and then the terminator, keeping the input order.
    for (; in->row.algorithm_names; in++)
        if (!in->capable || tamzel::call(in->capable)) *out++ = in->row;
    *out = in->row;
}

// Registered once: the newest reason stands for the table.
int ERR_load_provider_texts(void) {
    // Finding a text for this one reason is taken to mean the whole table is present, which avoids
    // a second registration without a separate flag.
    if (!ERR_reason_text(ERR_PACK_CODE(ERR_LIB_PROV, PROV_R_ADDITIONAL_INPUT_TOO_LONG)))
        ERR_register_texts(kProvReasons);
    // Success is reported whether or not registration took place, so the result does not tell a
    // first load from a repeated one.
    return 1;
}

// A second entry point to the same load; calling both registers the table no more than once,
// because the lookup is shared.
int varl_provider_error_texts_load(void) { return ERR_load_provider_texts(); }

}  // extern "C"
