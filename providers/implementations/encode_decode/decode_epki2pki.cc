// The EncryptedPrivateKeyInfo decoder: opens RFC 5958 EncryptedPrivateKeyInfo
// with the pass phrase and hands the PrivateKeyInfo on, named after its
// algorithm; a plain PrivateKeyInfo is handed on the same way.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pem_keys.h"
#include "varnel/pkcs12.h"
#include "internal/prov_codec_common.h"
#include "varnel/objects.h"
#include "varnel/err.h"
#include "varnel/provider.h"

namespace {

using namespace tamzel::prov::codec;

// Used three times below, to allocate the pass phrase buffer, to bound what the callback may write
// and to wipe the buffer, so the three sizes cannot drift apart.
constexpr size_t kMaxPass = 1024;

struct Ctx {
    VARL_PROV_CONTEXT* provctx;
};

// The context only borrows provctx, so freectx frees the struct and nothing else.
void* newctx(void* provctx) {
    auto* c = static_cast<Ctx*>(VARL_zalloc(sizeof(Ctx)));
    if (c != nullptr) c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    return c;
}
void freectx(void* c) { VARL_free(c); }

// Tries the encrypted form first and the plain form second; both leave their result in p8, which a
// single tail re-encodes and passes to cb. Input that fits neither form returns 1 without calling
// cb, while a missing pass phrase or a failed decryption returns 0.
int epki2pki_decode(void* vctx, VARL_SHARED_BIO* in, int, VARL_OBJECT_CALLBACK* cb, void* cbarg,
                    VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_arg) {
    VARL_PROV_CONTEXT* provctx = static_cast<Ctx*>(vctx)->provctx;
    VARL_LIBRARY_CONTEXT* libctx = provctx != nullptr ? varl_prov_ctx_library_context(provctx) : nullptr;
    size_t len = 0;
    unsigned char* der = varl_read_der(in, &len);
    if (der == nullptr) return 1;
    int ok = 1;
    ERR_place_mark();
    const unsigned char* p = der;
    X509_SIG* sig = X509_SIG_from_der(nullptr, &p, static_cast<long>(len));
    PKCS8_PRIV_KEY_INFO* p8 = nullptr;
    if (sig != nullptr) {
        // Only the mark is dropped, so errors raised from here on, by the pass phrase callback or
        // the decryption, stay in the queue for the caller.
        ERR_drop_last_mark();
        auto* pass = static_cast<char*>(VARL_zalloc(kMaxPass));
        size_t plen = 0;
        if (pass == nullptr || pw_cb == nullptr ||
            !tamzel::call(pw_cb, pass, kMaxPass, &plen, static_cast<const VARL_PARAM*>(nullptr), pw_arg)) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_UNABLE_TO_GET_PASSPHRASE);
            ok = 0;
        } else if ((p8 = PKCS8_decrypt_sig_ex(sig, pass, static_cast<int>(plen), libctx, nullptr)) == nullptr) {
            ok = 0;
        }
        if (pass != nullptr) VARL_clear_free(pass, kMaxPass);
        X509_SIG_destroy(sig);
    } else {
        // The failed parse as an encrypted key is no error yet, so its entries are removed.
        // Unwinding uses up the mark, hence a fresh one for the second parse.
        ERR_unwind_to_mark();
        ERR_place_mark();
        // The first parse may have moved p, so it starts again from the beginning.
        p = der;
        p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(len));
        ERR_unwind_to_mark();
    }
    free_der(der, len);
    const ASN1_OBJECT* alg = nullptr;
    char name[50];
    if (p8 != nullptr && PKCS8_PRIV_KEY_INFO_read(&alg, nullptr, nullptr, nullptr, p8) &&
        OBJ_object_to_text(name, sizeof name, alg, 0) > 0) {
        unsigned char* inner = nullptr;
        const int n = PKCS8_PRIV_KEY_INFO_to_der(p8, &inner);
        if (n > 0) {
            int kind = VARL_OBJECT_PKEY;
            VARL_PARAM params[5] = {
                VARL_PARAM_make_utf8_string("data-type", name, 0),
                VARL_PARAM_make_utf8_string("data-structure", const_cast<char*>("PrivateKeyInfo"), 0),
                VARL_PARAM_make_octet_string("data", inner, static_cast<size_t>(n)),
                VARL_PARAM_make_int("type", &kind),
                VARL_PARAM_make_terminator(),
            };
            // From here the callback's answer is the result, replacing the 1 that ok still held.
            ok = tamzel::call(cb, static_cast<const VARL_PARAM*>(params), cbarg);
            // inner holds the unencrypted private key, so it is wiped as well as freed.
            VARL_clear_free(inner, static_cast<size_t>(n));
        }
    }
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return ok;
}

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_epki_to_pki_decoder_functions[] = {
    {VARL_FUNC_DECODER_NEWCTX, VARL_PROV_FN(&newctx)},
    {VARL_FUNC_DECODER_FREECTX, VARL_PROV_FN(&freectx)},
    {VARL_FUNC_DECODER_DECODE, VARL_PROV_FN(&epki2pki_decode)},
    {0, nullptr},
};
