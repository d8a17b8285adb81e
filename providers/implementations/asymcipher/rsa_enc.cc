// The "RSA" asymmetric cipher: PKCS#1 v1.5, raw, OAEP (RFC 8017 7.1) and
// X9.31 padding, and the TLS premaster mode whose check answers a random
// 48-byte secret for every bad block (RFC 5246 7.4.7.1).
#include <climits>
#include <cstring>

#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/ffc.h"
#include "internal/mem.h"
#include "internal/prov_der_algid.h"
#include "internal/prov_tables.h"
#include "internal/rsa.h"
#include "providers/implementations/asymcipher/cipher_local.h"
#include "varnel/provider.h"
#include "varnel/rsa.h"

using namespace tamzel::asym;

namespace {

// Encrypts and decrypts with RSA keys under a padding mode chosen by parameters. A caller creates
// a context, binds a key with an init call, which also resets the padding and applies parameters,
// and then encrypts or decrypts. For the simpler paddings the RSA library does all the work; OAEP
// and the TLS mode go through a temporary modulus-sized block, with raw RSA on one side and the
// padding step on the other. The context holds its own references to the key and digests and its
// own label, so duplicating and freeing must treat each of them separately.
constexpr int kTlsPremaster = 7;
// In TLS mode the size query and the buffer check use this length instead of the modulus length.
constexpr size_t kPremasterLen = 48;

// Created zero-filled, so a null pointer or a zero version means that the value has not been set.
struct RSA_CIPHER_CONTEXT {
    // Borrowed from the provider context; rsa_freectx does not release it.
    VARL_LIBRARY_CONTEXT* libctx;
    // One reference is held here. Null until an init call succeeds in binding a key, and both
    // encrypt and decrypt refuse a null key.
    RSA* rsa;
    // One of the library's padding numbers or kTlsPremaster. Each init call puts it back to PKCS#1
    // v1.5 before reading parameters.
    int pad_mode;
    int operation;
    // Null until a digest is chosen or OAEP first needs one; then SHA-1 is fetched and kept here.
    EVP_MD* oaep_md;
    // Stays null unless set explicitly. The padding calls receive the null as it is, and
    // rsa_get_ctx_params reports the OAEP digest in its place.
    EVP_MD* mgf1_md;
    // Owned by the context and replaced as a whole; its length is in labellen.
    unsigned char* label;
    size_t labellen;
    // Zero counts as not set, and decryption in TLS mode then fails instead of checking against
    // version 0.
    unsigned int client_version;
    // Filled from "tls-negotiated-version" and passed to the TLS check next to client_version.
    // Zero is accepted here.
    unsigned int alt_version;
};

struct PadName {
    int mode;
    const char* name;
};
// OAEP has two spellings on input. When a mode is turned back into a name the first match wins, so
// "oaep" must stay ahead of "oeap". The TLS mode has no name and can only be chosen by number.
constexpr PadName kPadNames[] = {{RSA_PKCS1_PADDING, "pkcs1"},
                                 {RSA_NO_PADDING, "none"},
                                 {RSA_PKCS1_OAEP_PADDING, "oaep"},
                                 {RSA_PKCS1_OAEP_PADDING, "oeap"},
                                 {RSA_X931_PADDING, "x931"}};

void* rsa_newctx(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    auto* ctx = static_cast<RSA_CIPHER_CONTEXT*>(VARL_zalloc(sizeof(RSA_CIPHER_CONTEXT)));
    if (ctx == nullptr) return nullptr;
    ctx->libctx = libctx_of(provctx);
    return ctx;
}

// Declared early because rsa_init ends by applying parameters.
int rsa_set_ctx_params(void* vctx, const VARL_PARAM* params);

// Shared by both init calls; the operation only matters to the key check and is then recorded.
// Parameters come last so that they can override the default padding.
int rsa_init(void* vctx, void* vrsa, const VARL_PARAM* params, int operation) {
    auto* ctx = static_cast<RSA_CIPHER_CONTEXT*>(vctx);
    auto* rsa = static_cast<RSA*>(vrsa);
    if (!varl_prov_available() || ctx == nullptr || rsa == nullptr) return 0;
    // The new reference is taken before the old one is dropped. If the same key is bound again and
    // the context holds its only reference, the count goes 1, 2, 1 and the key survives; the
    // reverse order would free it.
    if (!varl_rsa_check_key(ctx->libctx, rsa, operation) || !RSA_retain(rsa)) return 0;
    RSA_release(ctx->rsa);
    ctx->rsa = rsa;
    ctx->operation = operation;
    // Only keys whose kind bits are all zero may be used with this cipher.
    if (RSA_query_flag_bits(rsa, RSA_KIND_MASK) != 0) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Drops a padding left from earlier use. Digests, label and versions are not reset and carry
    // over unless the parameters replace them.
    ctx->pad_mode = RSA_PKCS1_PADDING;
    return rsa_set_ctx_params(ctx, params);
}

int rsa_encrypt_init(void* vctx, void* vrsa, const VARL_PARAM* params) {
    return rsa_init(vctx, vrsa, params, EVP_PKEY_OP_ENCRYPT);
}
int rsa_decrypt_init(void* vctx, void* vrsa, const VARL_PARAM* params) {
    return rsa_init(vctx, vrsa, params, EVP_PKEY_OP_DECRYPT);
}

// The OAEP digest, SHA-1 when none was chosen.
const EVP_MD* oaep_digest(RSA_CIPHER_CONTEXT* ctx) {
    // The fetched digest is stored in the context, so the fetch happens once and rsa_freectx
    // releases it.
    if (ctx->oaep_md == nullptr && (ctx->oaep_md = EVP_MD_obtain(ctx->libctx, "SHA-1", nullptr)) == nullptr)
        VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
    return ctx->oaep_md;
}

// With a null out it only reports the size needed, the modulus length: 256 for a 2048-bit key.
// Otherwise it writes the ciphertext and sets outlen on success.
int rsa_encrypt(void* vctx, unsigned char* out, size_t* outlen, size_t outsize, const unsigned char* in,
                size_t inlen) {
    auto* ctx = static_cast<RSA_CIPHER_CONTEXT*>(vctx);
    if (!varl_prov_available() || ctx == nullptr || ctx->rsa == nullptr) return 0;
    const int nlen = RSA_query_modulus_bytes(ctx->rsa);
    if (out == nullptr) return answer_length(nlen, outlen) ? 1 : 0;
    // Testing nlen first keeps a negative value from becoming a huge size in the cast. The upper
    // bound on inlen is needed because the calls below take int lengths.
    if (nlen <= 0 || outsize < static_cast<size_t>(nlen) || inlen > static_cast<size_t>(INT_MAX)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
        return 0;
    }
    int r;
    // The OAEP block is built here because the digests and label live in the context. It already
    // fills the modulus, so the RSA step must run without padding.
    if (ctx->pad_mode == RSA_PKCS1_OAEP_PADDING) {
        auto* block = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(nlen)));
        if (block == nullptr) {
            VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        const EVP_MD* md = oaep_digest(ctx);
        if (md == nullptr ||
            !varl_rsa_padding_add_PKCS1_OAEP_mgf1_ex(ctx->libctx, block, nlen, in, static_cast<int>(inlen),
                                                     ctx->label, static_cast<int>(ctx->labellen), md,
                                                     ctx->mgf1_md)) {
            VARL_free(block);
            return 0;
        }
        r = RSA_encrypt_with_public(nlen, block, out, ctx->rsa, RSA_NO_PADDING);
        // The block held the padded plaintext, so it is wiped as it is freed.
        VARL_clear_free(block, static_cast<size_t>(nlen));
    } else {
        r = RSA_encrypt_with_public(static_cast<int>(inlen), in, out, ctx->rsa, ctx->pad_mode);
    }
    // A failed RSA operation is a plain failure (0), never -1.
    if (r < 0) return 0;
    *outlen = static_cast<size_t>(r);
    return 1;
}

// Size checks come first and depend on the mode. The simpler paddings then finish in one library
// call, while OAEP and TLS decrypt into a private block and check the padding afterwards.
int rsa_decrypt(void* vctx, unsigned char* out, size_t* outlen, size_t outsize, const unsigned char* in,
                size_t inlen) {
    auto* ctx = static_cast<RSA_CIPHER_CONTEXT*>(vctx);
    if (!varl_prov_available() || ctx == nullptr || ctx->rsa == nullptr) return 0;
    const int nlen = RSA_query_modulus_bytes(ctx->rsa);
    if (ctx->pad_mode == kTlsPremaster) {
        // The answer is 48 whatever the key size, so a caller needs no modulus-sized buffer in
        // this mode.
        if (out == nullptr) {
            *outlen = kPremasterLen;
            return 1;
        }
        if (outsize < kPremasterLen) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
            return 0;
        }
    } else {
        // The modulus length is an upper bound. With a 2048-bit key the query says 256, while
        // PKCS#1 v1.5 yields at most 245 bytes because the padding takes at least 11; the true
        // length arrives with the data.
        if (out == nullptr) return answer_length(nlen, outlen) ? 1 : 0;
        if (nlen <= 0 || outsize < static_cast<size_t>(nlen)) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
            return 0;
        }
    }
    if (inlen > static_cast<size_t>(INT_MAX)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
        return 0;
    }
    if (ctx->pad_mode != RSA_PKCS1_OAEP_PADDING && ctx->pad_mode != kTlsPremaster) {
        const int r = RSA_decrypt_with_private(static_cast<int>(inlen), in, out, ctx->rsa, ctx->pad_mode);
        varl_ffc_declassify_bytes(&r, sizeof r);  // the verdict and length are the caller's
        if (r < 0) return 0;
        *outlen = static_cast<size_t>(r);
        return 1;
    }
    // The TLS branch above did not look at nlen, so it must be checked before it becomes an
    // allocation size.
    if (nlen <= 0) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        return 0;
    }
    auto* block = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(nlen)));
    if (block == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Raw decryption leaves the padding in the block and returns the full modulus length on
    // success, so any other result is a failure.
    int r = RSA_decrypt_with_private(static_cast<int>(inlen), in, block, ctx->rsa, RSA_NO_PADDING);
    if (r != nlen) {
        VARL_clear_free(block, static_cast<size_t>(nlen));
        VARL_RAISE(ERR_LIB_PROV, PROV_R_FAILED_TO_DECRYPT);
        return 0;
    }
    if (ctx->pad_mode == RSA_PKCS1_OAEP_PADDING) {
        const EVP_MD* md = oaep_digest(ctx);
        // A missing digest becomes -1 instead of an immediate return, so that the block is still
        // wiped below.
        r = md == nullptr ? -1
                          : RSA_padding_check_PKCS1_OAEP_mgf1(out, static_cast<int>(outsize), block, nlen, nlen,
                                                              ctx->label, static_cast<int>(ctx->labellen), md,
                                                              ctx->mgf1_md);
    } else if (ctx->client_version == 0) {
        // Without a client version there is nothing to compare the secret with. This too falls
        // through to the common cleanup.
        VARL_RAISE(ERR_LIB_PROV, PROV_R_BAD_TLS_CLIENT_VERSION);
        r = -1;
    } else {
        // A non-negative result does not tell whether the block was well formed. Reporting that
        // difference here, by an error or a message, would defeat the random substitute.
        r = varl_rsa_padding_check_PKCS1_type_2_TLS(ctx->libctx, out, outsize, block, static_cast<size_t>(nlen),
                                                    static_cast<int>(ctx->client_version),
                                                    static_cast<int>(ctx->alt_version));
    }
    // Runs before the result is tested, because the block holds decrypted data on success and on
    // failure alike.
    VARL_clear_free(block, static_cast<size_t>(nlen));
    if (r < 0) return 0;
    *outlen = static_cast<size_t>(r);
    return 1;
}

// Also cleans up a half-built copy for rsa_dupctx, which is why fields not yet owned must be null
// when it is called.
void rsa_freectx(void* vctx) {
    auto* ctx = static_cast<RSA_CIPHER_CONTEXT*>(vctx);
    if (ctx == nullptr) return;
    RSA_release(ctx->rsa);
    EVP_MD_release(ctx->oaep_md);
    EVP_MD_release(ctx->mgf1_md);
    VARL_free(ctx->label);
    VARL_free(ctx);
}

// The copy gets its own references and label, so either context can be changed or freed without
// affecting the other. Padding, versions and the library context come over with the plain struct
// copy.
void* rsa_dupctx(void* vctx) {
    const auto* src = static_cast<const RSA_CIPHER_CONTEXT*>(vctx);
    if (!varl_prov_available() || src == nullptr) return nullptr;
    auto* dst = static_cast<RSA_CIPHER_CONTEXT*>(VARL_zalloc(sizeof(RSA_CIPHER_CONTEXT)));
    if (dst == nullptr) return nullptr;
    *dst = *src;
    // After the struct copy these pointers still belong to the source. Nulling them makes cleanup
    // exact: if the reference on mgf1_md fails, rsa and oaep_md are released while mgf1_md and
    // label are still null.
    dst->rsa = nullptr;
    dst->oaep_md = dst->mgf1_md = nullptr;
    dst->label = nullptr;
    bool ok = src->rsa == nullptr || (RSA_retain(src->rsa) && (dst->rsa = src->rsa) != nullptr);
    if (ok && src->oaep_md != nullptr) ok = EVP_MD_add_ref(src->oaep_md) && (dst->oaep_md = src->oaep_md);
    if (ok && src->mgf1_md != nullptr) ok = EVP_MD_add_ref(src->mgf1_md) && (dst->mgf1_md = src->mgf1_md);
    // The label has no reference count, so its bytes are duplicated; labellen is already in place.
    if (ok && src->label != nullptr)
        ok = (dst->label = static_cast<unsigned char*>(VARL_memdup(src->label, src->labellen))) != nullptr;
    if (!ok) {
        rsa_freectx(dst);
        return nullptr;
    }
    return dst;
}

// The old digest is released only once the new one is in hand, so a failed fetch leaves the slot
// as it was.
bool fetch_into(EVP_MD** slot, VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* props) {
    EVP_MD* md = EVP_MD_obtain(libctx, name, props);
    if (md == nullptr) return false;
    EVP_MD_release(*slot);
    *slot = md;
    return true;
}

// Parameters that are absent leave their fields alone, and a null list is a success. They are
// applied one by one, so those handled before a failing one stay in effect.
int rsa_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* ctx = static_cast<RSA_CIPHER_CONTEXT*>(vctx);
    if (ctx == nullptr) return 0;
    if (params == nullptr) return 1;
    char props[256] = {0};
    // Read first because both the digest fetch and the default fetch for OAEP use it.
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "digest-props");
    if (p != nullptr && !read_name(p, props, sizeof props)) return 0;
    // Handled before the padding mode, so a call that gives both a digest and "oaep" uses that
    // digest and skips the default.
    if ((p = VARL_PARAM_find_const(params, "digest")) != nullptr) {
        char name[50] = {0};
        if (!read_name(p, name, sizeof name) || !fetch_into(&ctx->oaep_md, ctx->libctx, name, props)) return 0;
    }
    if ((p = VARL_PARAM_find_const(params, "pad-mode")) != nullptr) {
        int mode = 0;
        if (p->data_type == VARL_PARAM_UTF8_STRING) {
            if (p->data == nullptr) return 0;
            // Marks "no name matched"; the check after the loop turns it into a refusal.
            mode = -1;
            for (const PadName& n : kPadNames)
                if (std::strcmp(static_cast<const char*>(p->data), n.name) == 0) mode = n.mode;
            // An unknown name is refused, as the signature refuses it.
            if (mode < 0) return 0;
        } else if (p->data_type != VARL_PARAM_INTEGER || !VARL_PARAM_read_int(p, &mode)) {
            return 0;
        }
        // PSS is a signature padding and has no meaning for encryption. It can only arrive as a
        // number, since the name table lacks it.
        if (mode == RSA_PKCS1_PSS_PADDING) return 0;
        // The mode is stored only after a digest is in place, so a failed fetch keeps the previous
        // padding.
        if (mode == RSA_PKCS1_OAEP_PADDING && ctx->oaep_md == nullptr &&
            !fetch_into(&ctx->oaep_md, ctx->libctx, "SHA1", props))
            return 0;
        ctx->pad_mode = mode;
    }
    // Has its own property string and does not fall back to the one given for the OAEP digest.
    if ((p = VARL_PARAM_find_const(params, "mgf1-digest")) != nullptr) {
        char name[50] = {0}, mprops[256] = {0};
        const VARL_PARAM* pp = VARL_PARAM_find_const(params, "mgf1-properties");
        if (!read_name(p, name, sizeof name) || (pp != nullptr && !read_name(pp, mprops, sizeof mprops)) ||
            !fetch_into(&ctx->mgf1_md, ctx->libctx, name, pp != nullptr ? mprops : nullptr))
            return 0;
    }
    if ((p = VARL_PARAM_find_const(params, "oaep-label")) != nullptr) {
        void* label = nullptr;
        size_t n = 0;
        // The buffer obtained here passes to the context. The old label is freed only after the
        // read succeeds, so a bad parameter keeps it intact.
        if (!VARL_PARAM_read_octets(p, &label, 0, &n)) return 0;
        VARL_free(ctx->label);
        ctx->label = static_cast<unsigned char*>(label);
        ctx->labellen = n;
    }
    if ((p = VARL_PARAM_find_const(params, "tls-client-version")) != nullptr &&
        !VARL_PARAM_read_uint(p, &ctx->client_version))
        return 0;
    if ((p = VARL_PARAM_find_const(params, "tls-negotiated-version")) != nullptr &&
        !VARL_PARAM_read_uint(p, &ctx->alt_version))
        return 0;
    return 1;
}

// Fills in only the parameters the caller lists and fails at the first one that cannot be written.
int rsa_get_ctx_params(void* vctx, VARL_PARAM* params) {
    auto* ctx = static_cast<RSA_CIPHER_CONTEXT*>(vctx);
    if (ctx == nullptr) return 0;
    VARL_PARAM* p = VARL_PARAM_find(params, "pad-mode");
    if (p != nullptr) {
        // The caller's parameter type decides the form: a number for any mode, or a name from
        // kPadNames.
        if (p->data_type == VARL_PARAM_INTEGER) {
            if (!VARL_PARAM_write_int(p, ctx->pad_mode)) return 0;
        } else if (p->data_type == VARL_PARAM_UTF8_STRING) {
            const char* name = nullptr;
            for (const PadName& n : kPadNames)
                if (name == nullptr && n.mode == ctx->pad_mode) name = n.name;
            if (name == nullptr)
                VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
            else if (!VARL_PARAM_write_utf8_string(p, name))
                return 0;
        } else {
            return 0;
        }
    }
    // Reports what is stored without calling oaep_digest, so a query never triggers the SHA-1
    // fetch.
    if ((p = VARL_PARAM_find(params, "digest")) != nullptr &&
        !VARL_PARAM_write_utf8_string(p, ctx->oaep_md != nullptr ? EVP_MD_name_of(ctx->oaep_md) : ""))
        return 0;
    if ((p = VARL_PARAM_find(params, "mgf1-digest")) != nullptr) {
        // Without a separate MGF1 digest the OAEP digest is reported.
        const EVP_MD* m = ctx->mgf1_md != nullptr ? ctx->mgf1_md : ctx->oaep_md;
        if (!VARL_PARAM_write_utf8_string(p, m != nullptr ? EVP_MD_name_of(m) : "")) return 0;
    }
    if ((p = VARL_PARAM_find(params, "oaep-label")) != nullptr &&
        !VARL_PARAM_write_octet_ref(p, ctx->label, ctx->labellen))
        return 0;
    if ((p = VARL_PARAM_find(params, "tls-client-version")) != nullptr &&
        !VARL_PARAM_write_uint(p, ctx->client_version))
        return 0;
    if ((p = VARL_PARAM_find(params, "tls-negotiated-version")) != nullptr &&
        !VARL_PARAM_write_uint(p, ctx->alt_version))
        return 0;
    return 1;
}

constexpr VARL_PARAM kGettable[] = {
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"pad-mode", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mgf1-digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"oaep-label", VARL_PARAM_OCTET_PTR, nullptr, 0, 0},
    {"tls-client-version", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"tls-negotiated-version", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {nullptr, 0, nullptr, 0, 0},
};
// The label is set as an octet string but listed as an octet pointer when read back.
// mgf1-properties can be set but not read.
constexpr VARL_PARAM kSettable[] = {
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"pad-mode", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mgf1-digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mgf1-properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"oaep-label", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"tls-client-version", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"tls-negotiated-version", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* rsa_gettable_ctx_params(void*, void*) { return kGettable; }
const VARL_PARAM* rsa_settable_ctx_params(void*, void*) { return kSettable; }

}  // namespace

namespace tamzel::asym {

// Lives outside the unnamed namespace because the header declares it for other implementations
// too. On refusal outlen is untouched.
bool answer_length(int nlen, size_t* outlen) {
    if (nlen <= 0) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        return false;
    }
    *outlen = static_cast<size_t>(nlen);
    return true;
}

}  // namespace tamzel::asym

// The casts in these entries hide the function types from the compiler, so a changed signature
// must be matched by hand to its id. The zero entry ends the table.
extern "C" const VARL_DISPATCH_ENTRY varl_rsa_asym_cipher_functions[] = {
    VARL_ASYM_ENTRY(kNewCtx, &rsa_newctx),
    VARL_ASYM_ENTRY(kEncryptInit, &rsa_encrypt_init),
    VARL_ASYM_ENTRY(kEncrypt, &rsa_encrypt),
    VARL_ASYM_ENTRY(kDecryptInit, &rsa_decrypt_init),
    VARL_ASYM_ENTRY(kDecrypt, &rsa_decrypt),
    VARL_ASYM_ENTRY(kFreeCtx, &rsa_freectx),
    VARL_ASYM_ENTRY(kDupCtx, &rsa_dupctx),
    VARL_ASYM_ENTRY(kGetCtxParams, &rsa_get_ctx_params),
    VARL_ASYM_ENTRY(kGettableCtxParams, &rsa_gettable_ctx_params),
    VARL_ASYM_ENTRY(kSetCtxParams, &rsa_set_ctx_params),
    VARL_ASYM_ENTRY(kSettableCtxParams, &rsa_settable_ctx_params),
    {0, nullptr},
};
