// One-shot key generation by key-type name, with the type's one extra
// argument taken from an argument list of either kind.
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/print.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/params.h"

namespace {

// What is read from args depends on type: one size for RSA, one pointer to a group name for EC,
// and nothing for the four other types.
EVP_PKEY* quick_keygen(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const char* type, tamzel::fmt::Args& args) {
    size_t bits = 0;
    char* group = nullptr;
    // Both entries start as terminators, so the types without an option hand over an empty but
    // well-formed array.
    VARL_PARAM params[2] = {VARL_PARAM_make_terminator(), VARL_PARAM_make_terminator()};
    // Ignores case, so "rsa" matches too. A null type matches nothing and ends in the error
    // branch.
    auto is = [type](const char* name) { return type != nullptr && VARNEL_compare_nocase(type, name) == 0; };
    if (is("RSA")) {
        bits = args.next_size();
        // The parameter holds the address of bits, which is why bits is declared outside this
        // branch and lives until the parameters have been applied.
        params[0] = VARL_PARAM_make_size("bits", &bits);
    } else if (is("EC")) {
        group = const_cast<char*>(static_cast<const char*>(args.next_pointer()));
        params[0] = VARL_PARAM_make_utf8_string("group", group, 0);
    } else if (!is("ED25519") && !is("X25519") && !is("ED448") && !is("X448")) {
        VARL_RAISE_AS("EVP_PKEY_Q_vkeygen", ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_name(libctx, type, propq);
    EVP_PKEY* key = nullptr;
    // Parameters can be applied only once key generation has started, and must be in place before
    // the key is made. Any failing step leaves key null, and that null is the error result.
    if (ctx != nullptr && EVP_PKEY_keygen_start(ctx) > 0 && EVP_PKEY_CTX_apply_params(ctx, params) > 0)
        (void)EVP_PKEY_generate(ctx, &key);
    EVP_PKEY_CTX_release(ctx);
    return key;
}

}  // namespace

extern "C" {

EVP_PKEY* EVP_PKEY_Q_vkeygen(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const char* type, va_list ap) {
    tamzel::fmt::Args args(ap);
    return quick_keygen(libctx, propq, type, args);
}

// Same generation, but the extra argument comes from a block of words instead of a va_list.
EVP_PKEY* varl_pkey_q_keygen_words(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const char* type,
                                   const void* words) {
    tamzel::fmt::Args args(words);
    return quick_keygen(libctx, propq, type, args);
}

}  // extern "C"
