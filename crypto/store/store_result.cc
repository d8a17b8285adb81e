// Store results: what a provider loader describes (a name, or the bytes of
// a key, certificate or CRL with hints) turned into a VARL_STORE_INFO, the
// decodings tried in a fixed order, down to older encodings: a bare
// SubjectPublicKeyInfo, an encrypted PKCS#8 key and a PKCS#12 container,
// whose key and certificates become results one after the other.
#include <string.h>

#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/store_impl.h"
#include "internal/wiped.h"
#include "varnel/decoder.h"
#include "varnel/evp.h"
#include "varnel/pkcs12.h"
#include "varnel/pkcs5.h"
#include "varnel/x509.h"

namespace {

// Turns what a loader reports through a parameter array into one store result.
// varl_store_handle_load_result reads the array into a Description, then makes a name directly,
// resolves a key reference through a key manager, or runs the byte decoders until one sets
// r->info. An error mark surrounds the attempts, so that a decoder which merely did not match
// leaves no errors behind. A container may yield more than one result: the first is returned and
// the rest wait in ctx->pending. An info owns its object; the view functions lend it out, while
// the get1 functions give the caller a copy or a reference of its own.
constexpr int kSelParams = 0x84;
// Each selection holds the bits of the one before it: 0x84 | 0x02 is 0x86, and 0x86 | 0x01 is
// 0x87.
constexpr int kSelPublic = 0x86;
constexpr int kSelAll = 0x87;

// Parameters that are absent leave these defaults, so a null pointer means not given. Nothing here
// is freed, and a result that must keep a string needs its own copy, as the name branch makes of
// text and desc.
struct Description {
    int type = VARL_OBJECT_UNKNOWN;
    const char* data_type = nullptr;
    const char* structure = nullptr;
    const char* desc = nullptr;
    // The decoders read octets and len. For textual data octets points at the same bytes as text;
    // for binary data text stays null.
    const unsigned char* octets = nullptr;
    size_t len = 0;
    const char* text = nullptr;
    const void* reference = nullptr;  // a key the loader's provider holds
    size_t reference_len = 0;
};

// An absent parameter is a success that leaves *out as it was; only one that is present but
// unreadable as text fails.
bool read_text(const VARL_PARAM* params, const char* key, const char** out) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    return p == nullptr || VARL_PARAM_read_utf8_view(p, out) != 0;
}

// A description with neither data nor reference is still accepted here; the caller decides whether
// what was given is enough for the type.
bool read_description(const VARL_PARAM* params, Description* d) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "type");
    if (p != nullptr && !VARL_PARAM_read_int(p, &d->type)) return false;
    if (!read_text(params, "data-type", &d->data_type) || !read_text(params, "data-structure", &d->structure) ||
        !read_text(params, "desc", &d->desc))
        return false;
    p = VARL_PARAM_find_const(params, "reference");
    if (p != nullptr && !VARL_PARAM_read_octet_view(p, &d->reference, &d->reference_len)) return false;
    p = VARL_PARAM_find_const(params, "data");
    if (p == nullptr) return true;
    const void* v = nullptr;
    if (p->data_type == VARL_PARAM_UTF8_STRING || p->data_type == VARL_PARAM_UTF8_PTR) {
        // Text is bytes too: a decoder may make something of it. A string
        // held in the array ends at its size even without a terminator.
        if (!VARL_PARAM_read_utf8_view(p, &d->text) || d->text == nullptr) return false;
        // A UTF8_STRING is measured within data_size, a UTF8_PTR up to its terminator. The three
        // characters abc with a data_size of 3 give a len of 3 whether or not a zero byte follows.
        d->len = p->data_type == VARL_PARAM_UTF8_STRING ? strnlen(d->text, p->data_size) : strlen(d->text);
        d->octets = reinterpret_cast<const unsigned char*>(d->text);
        return true;
    }
    if (!VARL_PARAM_read_octet_view(p, &v, &d->len)) return false;
    d->octets = static_cast<const unsigned char*>(v);
    return true;
}

// Null when the handle has no loader, and the decoders are then passed a null library context.
VARL_LIBRARY_CONTEXT* libctx_of(const VARL_STORE_HANDLE* ctx) {
    return ctx->loader != nullptr ? varl_provider_lib_ctx(ctx->loader->head.prov) : nullptr;
}

// The result kind of a key: what the most it holds makes it.
int kind_of_key(const EVP_PKEY* pkey) {
    // The private part is tested first: a key holding both parts would be labelled PUBKEY if the
    // public test came before it. A key with neither part counts as parameters.
    return evp_keymgmt_util_holds(pkey, EVP_KEY_PARTS_PRIVATE)  ? VARL_STORE_INFO_PKEY
           : evp_keymgmt_util_holds(pkey, EVP_KEY_PARTS_PUBLIC) ? VARL_STORE_INFO_PUBKEY
                                                                : VARL_STORE_INFO_PARAMS;
}

// Takes over pkey in every case: it ends up in the info or is released here, so a caller must not
// touch it afterwards.
VARL_STORE_INFO* key_info(EVP_PKEY* pkey, int kind) {
    VARL_STORE_INFO* info = varl_store_info_make(kind, pkey);
    if (info == nullptr) EVP_PKEY_release(pkey);
    return info;
}

// The key data of the reference in the key manager: loaded by the key
// manager itself when it is of the loader's provider, else sent over by the
// loader as parameters the key manager imports whole.
void* keydata_of_reference(const Description& d, VARL_STORE_HANDLE* ctx, EVP_KEY_MANAGER* km) {
    const VARL_STORE_LOADER* l = ctx->loader;
    // The reference is opaque and belongs to the loader's provider, so it is loaded directly only
    // by a key manager of that same provider.
    if (EVP_KEYMGMT_provider_of(km) == l->head.prov) return evp_keymgmt_op_load(km, d.reference, d.reference_len);
    if (l->export_object == nullptr) return nullptr;
    // The loader's export function calls evp_keymgmt_util_try_import back with this state, which
    // names the key manager to import into; the key data made there comes back in st.keydata.
    KEY_IMPORT_STATE st{km, nullptr, kSelAll};
    const int sent = tamzel::call(l->export_object, ctx->loaderctx, d.reference, d.reference_len,
                                  &evp_keymgmt_util_try_import, static_cast<void*>(&st));
    // The export can fail after the import has already made key data. That object is freed through
    // the key manager it was made for, and the caller sees null.
    if (!sent && st.keydata != nullptr) {
        evp_keymgmt_op_free(km, st.keydata);
        st.keydata = nullptr;
    }
    return st.keydata;
}

// A key the loader's provider holds, named by an opaque reference: through
// the key manager of the key's type in the provider's library context, and
// failing that through the key manager of the loader's own provider.
VARL_STORE_INFO* try_key_reference(const Description& d, VARL_STORE_HANDLE* ctx) {
    if (d.data_type == nullptr) return nullptr;
    // This path needs a handle with a loader, since the provider that holds the key is taken from
    // it.
    VARL_PROVIDER* prov = ctx->loader->head.prov;
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(varl_provider_lib_ctx(prov), d.data_type, ctx->propq);
    void* keydata = km != nullptr ? keydata_of_reference(d, ctx, km) : nullptr;
    // Reached both when no key manager was found and when the one found gave no key data. The
    // first is released before km is reused, so the single release at the end covers whichever is
    // left.
    if (keydata == nullptr) {
        EVP_KEYMGMT_release(km);
        km = evp_keymgmt_lookup_from_provider(prov, d.data_type, ctx->propq);
        keydata = km != nullptr ? keydata_of_reference(d, ctx, km) : nullptr;
    }
    EVP_PKEY* pkey = nullptr;
    // Key data that could not be wrapped still belongs to this function and is freed here, before
    // the key manager needed for freeing it is released.
    if (keydata != nullptr && (pkey = evp_keymgmt_util_wrap_keydata(km, keydata)) == nullptr)
        evp_keymgmt_op_free(km, keydata);
    EVP_KEYMGMT_release(km);
    return pkey != nullptr ? key_info(pkey, kind_of_key(pkey)) : nullptr;
}

// Success is judged by pkey alone; the return value of the decoding is discarded. The data type
// and structure from the loader narrow the choice of decoders, and the expected kind sets the
// selection, which stays 0 when nothing particular is expected.
VARL_STORE_INFO* try_key(const Description& d, VARL_STORE_HANDLE* ctx) {
    int selection = 0;
    switch (ctx->expected) {
        case 0: break;
        case VARL_STORE_INFO_PARAMS: selection = kSelParams; break;
        case VARL_STORE_INFO_PUBKEY: selection = kSelPublic; break;
        case VARL_STORE_INFO_PKEY: selection = kSelAll; break;
        default: return nullptr;  // a name, certificate or CRL is wanted
    }
    EVP_PKEY* pkey = nullptr;
    VARL_DECODER_CTX* dctx = VARL_DECODER_CTX_new_for_pkey(&pkey, nullptr, d.structure, d.data_type, selection,
                                                           libctx_of(ctx), ctx->propq);
    if (dctx == nullptr) return nullptr;
    // The decoder advances these copies, so the description stays whole for the attempts that
    // follow.
    const unsigned char* p = d.octets;
    size_t len = d.len;
    // Decoding runs only once the prompt is in place, so that an encrypted key can ask for its
    // pass phrase through ctx->pw.
    if (VARL_DECODER_CTX_set_passphrase_callback(dctx, &varl_pw_prompt_for_read, &ctx->pw))
        (void)VARL_DECODER_from_data(dctx, &p, &len);
    VARL_DECODER_CTX_destroy(dctx);
    return pkey != nullptr ? key_info(pkey, kind_of_key(pkey)) : nullptr;
}

// Certificates and CRLs made from the loader's objects work within the
// store's library context and property query.
VARL_STORE_INFO* try_cert(const Description& d, const VARL_STORE_HANDLE* ctx) {
    const unsigned char* p = d.octets;
    X509* x = X509_AUX_from_der(nullptr, &p, static_cast<long>(d.len));
    // The form with trust settings was tried first. A plain certificate is the fallback unless the
    // loader labelled the data TRUSTED CERTIFICATE, in which case the failure stands. The start
    // pointer is set again because parsing may have moved it.
    if (x == nullptr && (d.data_type == nullptr || VARNEL_compare_nocase(d.data_type, "TRUSTED CERTIFICATE") != 0)) {
        p = d.octets;
        x = X509_from_der(nullptr, &p, static_cast<long>(d.len));
    }
    if (x == nullptr) return nullptr;
    if (!varl_x509_attach_libctx(x, libctx_of(ctx), ctx->propq)) {
        X509_release(x);
        return nullptr;
    }
    // On success the info owns the certificate; on failure it is still this function's to release.
    VARL_STORE_INFO* info = varl_store_info_make(VARL_STORE_INFO_CERT, x);
    if (info == nullptr) X509_release(x);
    return info;
}

// Only one DER form is tried. The CRL is released on each failure after parsing, and belongs to
// the info on success.
VARL_STORE_INFO* try_crl(const Description& d, const VARL_STORE_HANDLE* ctx) {
    const unsigned char* p = d.octets;
    X509_CRL* crl = X509_CRL_from_der(nullptr, &p, static_cast<long>(d.len));
    if (crl == nullptr) return nullptr;
    if (!varl_x509_crl_attach_libctx(crl, libctx_of(ctx), ctx->propq)) {
        X509_CRL_release(crl);
        return nullptr;
    }
    VARL_STORE_INFO* info = varl_store_info_make(VARL_STORE_INFO_CRL, crl);
    if (info == nullptr) X509_CRL_release(crl);
    return info;
}

// The longest pass phrase in bytes. PassBuffer has one element more, so the terminator after a
// phrase of 1024 bytes lands at index 1024, the last one.
constexpr size_t kPassMax = 1024;

// Drops what a failed attempt recorded, keeping the mark for the next.
void rewind() {
    // Unwinding uses up the mark along with the errors above it, so a new one is placed at once;
    // otherwise the next unwind would run on to an outer mark. A mark must already be set when
    // this is called.
    ERR_unwind_to_mark();
    ERR_place_mark();
}

// A pass phrase held for one attempt, wiped when it goes.
struct PassBuffer {
    tamzel::Wiped<char[kPassMax + 1]> text{};
    size_t len = 0;
};

// The older encodings: a SubjectPublicKeyInfo, and a PKCS#8 key, encrypted
// or not. Sets *hard when the attempt failed for good (no pass phrase).
VARL_STORE_INFO* try_key_value_legacy(const Description& d, VARL_STORE_HANDLE* ctx, bool* hard) {
    const int want = ctx->expected;
    // A SubjectPublicKeyInfo carries no private part, so it is tried only when anything or a
    // public key is wanted.
    if (want == 0 || want == VARL_STORE_INFO_PUBKEY) {
        const unsigned char* p = d.octets;
        if (EVP_PKEY* pkey = d2i_PUBKEY_in_ctx(nullptr, &p, static_cast<long>(d.len), libctx_of(ctx), ctx->propq))
            return key_info(pkey, VARL_STORE_INFO_PUBKEY);
    }
    // What follows yields private keys only. Leaving here spares a caller who wants a public key a
    // pass phrase prompt.
    if (want != 0 && want != VARL_STORE_INFO_PKEY) return nullptr;
    const unsigned char* der = d.octets;
    size_t derlen = d.len;
    unsigned char* plain = nullptr;
    int plainlen = 0;
    const unsigned char* p = d.octets;
    // X509_SIG is the outer form of an encrypted PKCS#8 key: an algorithm and the ciphertext. When
    // the bytes do not parse as one, der still points at the input, which is then read as an
    // unencrypted key.
    if (X509_SIG* sig = X509_SIG_from_der(nullptr, &p, static_cast<long>(d.len))) {
        PassBuffer pass;
        const VARL_PARAM none[] = {VARL_PARAM_make_terminator()};
        if (!varl_pw_prompt_for_read(pass.text, kPassMax, &pass.len, none, &ctx->pw)) {
            X509_SIG_destroy(sig);
            // Marked hard so that the caller stops trying other decoders and keeps this error
            // instead of unwinding it.
            VARL_RAISE(ERR_LIB_STORE, STORE_R_BAD_PASSWORD_READ);
            *hard = true;
            return nullptr;
        }
        const X509_ALGOR* alg = nullptr;
        const ASN1_OCTET_STRING* oct = nullptr;
        // Neither alg nor oct is released here: they belong to sig, which therefore has to live
        // until the decryption is done.
        X509_SIG_read(sig, &alg, &oct);
        (void)PKCS12_pbe_crypt_ex(alg, pass.text, static_cast<int>(pass.len), oct->data, oct->length, &plain,
                                  &plainlen, 0, libctx_of(ctx), ctx->propq);
        X509_SIG_destroy(sig);
        // A failed decryption, for instance after a wrong pass phrase, is not hard: data of
        // unknown type still goes on to the certificate, CRL and container attempts.
        if (plain == nullptr) return nullptr;
        der = plain;
        derlen = static_cast<size_t>(plainlen);
    }
    p = der;
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(derlen));
    // The plaintext is a private key: wiped before it goes.
    if (plain != nullptr) VARL_clear_free(plain, static_cast<size_t>(plainlen));
    // Tested only after the plaintext has been wiped, so a failed parse takes the same wiping path
    // as a good one.
    if (p8 == nullptr) return nullptr;
    EVP_PKEY* pkey = EVP_PKEY_from_PKCS8_ex(p8, libctx_of(ctx), ctx->propq);
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return pkey != nullptr ? key_info(pkey, VARL_STORE_INFO_PKEY) : nullptr;
}

// Releasing an info frees its object too, so nothing taken from the list may be used after this.
void release_infos(VARNEL_PTR_STACK* list) {
    for (int i = 0; i < VARNEL_sk_count(list); i++)
        VARL_STORE_INFO_release(static_cast<VARL_STORE_INFO*>(VARNEL_sk_value(list, i)));
    VARNEL_sk_release(list);
}

// Appends an info of the object to the list; the object goes on failure.
bool append(VARNEL_PTR_STACK* list, int kind, void* object) {
    VARL_STORE_INFO* info = varl_store_info_make(kind, object);
    if (info == nullptr) {
        // Without an info the object must be released by its kind, and anything but PKEY is
        // treated as a certificate, so only those two kinds may be passed. Once an info exists,
        // releasing it takes the object along.
        if (kind == VARL_STORE_INFO_PKEY)
            EVP_PKEY_release(static_cast<EVP_PKEY*>(object));
        else
            X509_release(static_cast<X509*>(object));
        return false;
    }
    if (VARNEL_sk_append(list, info) <= 0) {
        VARL_STORE_INFO_release(info);
        return false;
    }
    return true;
}

// A PKCS#12 container: its key, its certificate and the further
// certificates become pending results, the first of them this call's.
// Sets *hard when the container was one but could not be opened.
VARL_STORE_INFO* try_pkcs12(const Description& d, VARL_STORE_HANDLE* ctx, bool* hard) {
    const unsigned char* p = d.octets;
    PKCS12* p12 = PKCS12_from_der(nullptr, &p, static_cast<long>(d.len));
    if (p12 == nullptr) return nullptr;
    PassBuffer pass;
    // Two verifications that need no input come first, so the callback is asked only when neither
    // succeeds.
    bool ok = PKCS12_verify_mac(p12, "", 0) == 1 || PKCS12_verify_mac(p12, nullptr, 0) == 1;
    if (!ok) {
        VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("info", const_cast<char*>("PKCS12 import pass phrase"), 0),
                               VARL_PARAM_make_terminator()};
        if (!varl_pw_get_passphrase(pass.text, kPassMax, &pass.len, params, 0, &ctx->pw)) {
            VARL_RAISE(ERR_LIB_STORE, STORE_R_PASSPHRASE_CALLBACK_ERROR);
        } else {
            // PKCS12_parse takes the pass phrase without a length, so it has to be terminated
            // here.
            pass.text.get()[pass.len] = '\0';
            ok = PKCS12_verify_mac(p12, pass.text, static_cast<int>(pass.len)) == 1;
            if (!ok)
                VARL_RAISE_DATA(ERR_LIB_STORE, STORE_R_ERROR_VERIFYING_PKCS12_MAC, "%s",
                                pass.len == 0 ? "empty password" : "maybe wrong password");
        }
    }
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    VARNEL_PTR_STACK* ca = nullptr;
    VARNEL_PTR_STACK* list = nullptr;
    // After this call the key, the certificate and the stack are this function's: each must move
    // into the list or be released, also when a later step fails.
    if (ok) ok = PKCS12_parse(p12, pass.text, &pkey, &cert, &ca) == 1;
    PKCS12_destroy(p12);
    if (ok) ok = (list = VARNEL_sk_create_empty()) != nullptr;
    // append disposes of the key even when it fails, so the release in the else branch covers only
    // a key that was never handed over.
    if (ok && pkey != nullptr) ok = append(list, VARL_STORE_INFO_PKEY, pkey);
    else EVP_PKEY_release(pkey);
    if (ok && cert != nullptr) ok = append(list, VARL_STORE_INFO_CERT, cert);
    else X509_release(cert);
    // The index is shared by both loops. If appending fails at index 1 of three certificates,
    // append has released that one, i has moved to 2, and the second loop releases just the last.
    int i = 0;
    for (; ok && i < VARNEL_sk_count(ca); i++) ok = append(list, VARL_STORE_INFO_CERT, VARNEL_sk_value(ca, i));
    for (; i < VARNEL_sk_count(ca); i++) X509_release(static_cast<X509*>(VARNEL_sk_value(ca, i)));
    // Only the stack itself goes here; its certificates are by now in the list or released.
    VARNEL_sk_release(ca);
    // A container that opened but held neither key nor certificate is also a hard failure.
    if (!ok || VARNEL_sk_count(list) == 0) {
        release_infos(list);
        *hard = true;
        return nullptr;
    }
    ctx->pending = list;
    auto* first = static_cast<VARL_STORE_INFO*>(VARNEL_sk_shift(ctx->pending));
    // The pending list is never left empty: it is either null or has a result to give. With a key,
    // its certificate and one more, the key is returned and two certificates wait.
    if (VARNEL_sk_count(ctx->pending) == 0) {
        VARNEL_sk_release(ctx->pending);
        ctx->pending = nullptr;
    }
    return first;
}

}  // namespace

extern "C" {

// Owns object only when it succeeds; after a null return the caller still has to release it. The
// zeroed allocation leaves desc null until a description is set. The kind must match the object's
// real type, since releasing and viewing cast by it.
VARL_STORE_INFO* varl_store_info_make(int kind, void* object) {
    auto* info = static_cast<VARL_STORE_INFO*>(VARL_zalloc(sizeof(VARL_STORE_INFO)));
    if (info == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    info->kind = kind;
    info->object = object;
    return info;
}

// Returns 1 with r->info set, or 1 with r->info left alone for a key that was passed over, so
// callers have to look at r->info as well. A return of 0 means no result could be made.
int varl_store_handle_load_result(const VARL_PARAM params[], void* arg) {
    auto* r = static_cast<VARL_STORE_RESULT*>(arg);
    Description d;
    if (!read_description(params, &d)) return 0;
    if (d.type == VARL_OBJECT_NAME) {
        // Copied by length because the text may lack a terminator. A name has to come as text:
        // binary data leaves d.text null and fails here.
        char* uri = d.text != nullptr ? VARL_strndup(d.text, d.len) : nullptr;
        if (uri == nullptr) return 0;
        if ((r->info = varl_store_info_make(VARL_STORE_INFO_NAME, uri)) == nullptr) {
            VARL_free(uri);
            return 0;
        }
        if (d.desc != nullptr) {
            char* desc = VARL_strdup(d.desc);
            if (desc == nullptr) {
                // Releasing the info frees the uri it already owns, and clearing r->info keeps the
                // caller from seeing a dangling pointer.
                VARL_STORE_INFO_release(r->info);
                r->info = nullptr;
                return 0;
            }
            // Cannot be refused, as the info was just made with kind NAME; it now owns desc.
            static_cast<void>(VARL_STORE_INFO_set0_NAME_description(r->info, desc));
        }
        return 1;
    }
    // A key when something else is wanted is passed over, not a failure
    // of the whole store.
    const int want = r->ctx->expected;
    if (d.type == VARL_OBJECT_PKEY &&
        (want == VARL_STORE_INFO_NAME || want == VARL_STORE_INFO_CERT || want == VARL_STORE_INFO_CRL))
        return 1;
    if (d.type == VARL_OBJECT_PKEY && d.reference != nullptr) {
        // The reference is the whole answer: a key, or nothing.
        ERR_place_mark();
        r->info = try_key_reference(d, r->ctx);
        if (r->info == nullptr) {
            // Drops the mark but not the errors, so the caller learns why the reference could not
            // be resolved.
            ERR_drop_last_mark();
            return 0;
        }
        // Clears errors left by a first key manager that failed before the second one worked.
        ERR_unwind_to_mark();
        return 1;
    }
    if (d.octets == nullptr) return 0;
    // Each attempt that finds nothing leaves no errors; one that fails for
    // good keeps them.
    bool hard = false;
    ERR_place_mark();
    // A stated type leads to its own decoders only, while an unknown one runs through them all
    // until something is found. A description of type CRL, for example, skips the key and
    // certificate attempts and goes straight to try_crl.
    if (d.type == VARL_OBJECT_UNKNOWN || d.type == VARL_OBJECT_PKEY) {
        r->info = try_key(d, r->ctx);
        if (r->info == nullptr) {
            rewind();
            if (want == 0 || want == VARL_STORE_INFO_PUBKEY || want == VARL_STORE_INFO_PKEY) {
                r->info = try_key_value_legacy(d, r->ctx, &hard);
                if (r->info == nullptr && !hard) rewind();
            }
        }
        if (r->info != nullptr) d.type = VARL_OBJECT_PKEY;
    }
    if (!hard && r->info == nullptr && (d.type == VARL_OBJECT_UNKNOWN || d.type == VARL_OBJECT_CERT)) {
        r->info = try_cert(d, r->ctx);
        if (r->info == nullptr) rewind();
    }
    if (!hard && r->info == nullptr && (d.type == VARL_OBJECT_UNKNOWN || d.type == VARL_OBJECT_CRL)) {
        r->info = try_crl(d, r->ctx);
        if (r->info == nullptr) rewind();
    }
    // No stated type leads here, so a container is recognised only when the loader left the type
    // unknown.
    if (!hard && r->info == nullptr && d.type == VARL_OBJECT_UNKNOWN) {
        r->info = try_pkcs12(d, r->ctx, &hard);
        if (r->info == nullptr && !hard) rewind();
    }
    if (hard) {
        // The mark goes but the errors stay, such as a pass phrase that could not be read.
        ERR_drop_last_mark();
        return 0;
    }
    // Removes the mark with whatever errors are left above it, so that after fruitless attempts
    // ERR_R_UNSUPPORTED is the one error added.
    ERR_unwind_to_mark();
    if (r->info == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_UNSUPPORTED);
        return 0;
    }
    return 1;
}

int VARL_STORE_INFO_get_kind(const VARL_STORE_INFO* info) { return info != nullptr ? info->kind : 0; }

VARL_STORE_INFO* VARL_STORE_INFO_make(int kind, void* object) { return varl_store_info_make(kind, object); }
// The uri must come from the library's allocator, because releasing the info passes it to
// VARL_free. As with the other makers, it stays with the caller when null is returned.
VARL_STORE_INFO* VARL_STORE_INFO_new_NAME(char* uri) { return varl_store_info_make(VARL_STORE_INFO_NAME, uri); }
VARL_STORE_INFO* VARL_STORE_INFO_new_PARAMS(EVP_PKEY* key) { return varl_store_info_make(VARL_STORE_INFO_PARAMS, key); }
VARL_STORE_INFO* VARL_STORE_INFO_new_PUBKEY(EVP_PKEY* key) { return varl_store_info_make(VARL_STORE_INFO_PUBKEY, key); }
VARL_STORE_INFO* VARL_STORE_INFO_new_PKEY(EVP_PKEY* key) { return varl_store_info_make(VARL_STORE_INFO_PKEY, key); }
VARL_STORE_INFO* VARL_STORE_INFO_new_CERT(X509* cert) { return varl_store_info_make(VARL_STORE_INFO_CERT, cert); }
VARL_STORE_INFO* VARL_STORE_INFO_new_CRL(X509_CRL* crl) { return varl_store_info_make(VARL_STORE_INFO_CRL, crl); }

// Frees the earlier description and takes over desc. When 0 is returned nothing was taken, and the
// caller still has to free it.
int VARL_STORE_INFO_set0_NAME_description(VARL_STORE_INFO* info, char* desc) {
    if (info == nullptr || info->kind != VARL_STORE_INFO_NAME) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    VARL_free(info->desc);
    info->desc = desc;
    return 1;
}

const char* VARL_STORE_INFO_kind_name(int kind) {
    static const char* const kNames[] = {"Name", "Parameters", "Public key", "Pkey", "Certificate", "CRL"};
    // Index 0 belongs to kind 1, so the table relies on the kinds running without gaps from NAME
    // to CRL in this order. Other values give null.
    return kind >= VARL_STORE_INFO_NAME && kind <= VARL_STORE_INFO_CRL ? kNames[kind - 1] : nullptr;
}

// The kind check is what makes the callers' casts of the untyped pointer valid. A mismatch gives
// null without raising an error, and the object stays owned by the info.
void* VARL_STORE_INFO_view_object(int kind, const VARL_STORE_INFO* info) {
    return info != nullptr && info->kind == kind ? info->object : nullptr;
}

const char* VARL_STORE_INFO_view_NAME(const VARL_STORE_INFO* info) {
    return static_cast<const char*>(VARL_STORE_INFO_view_object(VARL_STORE_INFO_NAME, info));
}

const char* VARL_STORE_INFO_view_NAME_description(const VARL_STORE_INFO* info) {
    return info != nullptr && info->kind == VARL_STORE_INFO_NAME ? info->desc : nullptr;
}

X509* VARL_STORE_INFO_view_CERT(const VARL_STORE_INFO* info) {
    return static_cast<X509*>(VARL_STORE_INFO_view_object(VARL_STORE_INFO_CERT, info));
}

X509_CRL* VARL_STORE_INFO_view_CRL(const VARL_STORE_INFO* info) {
    return static_cast<X509_CRL*>(VARL_STORE_INFO_view_object(VARL_STORE_INFO_CRL, info));
}

// The kind has to match exactly: an info of kind PKEY gives null when asked for PUBKEY, even if
// its key has a public part.
EVP_PKEY* varl_store_info_view_key(const VARL_STORE_INFO* info, int kind) {
    return kind == VARL_STORE_INFO_PARAMS || kind == VARL_STORE_INFO_PUBKEY || kind == VARL_STORE_INFO_PKEY
               ? static_cast<EVP_PKEY*>(VARL_STORE_INFO_view_object(kind, info))
               : nullptr;
}
EVP_PKEY* VARL_STORE_INFO_view_PARAMS(const VARL_STORE_INFO* info) {
    return varl_store_info_view_key(info, VARL_STORE_INFO_PARAMS);
}
EVP_PKEY* VARL_STORE_INFO_view_PUBKEY(const VARL_STORE_INFO* info) {
    return varl_store_info_view_key(info, VARL_STORE_INFO_PUBKEY);
}
EVP_PKEY* VARL_STORE_INFO_view_PKEY(const VARL_STORE_INFO* info) {
    return varl_store_info_view_key(info, VARL_STORE_INFO_PKEY);
}

// The copy is the caller's to free. Null means a wrong kind or a failed allocation, and the raised
// error tells which.
char* VARL_STORE_INFO_get1_NAME(const VARL_STORE_INFO* info) {
    const char* name = VARL_STORE_INFO_view_NAME(info);
    if (name == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, STORE_R_NOT_A_NAME);
        return nullptr;
    }
    char* copy = VARL_strdup(name);
    if (copy == nullptr) VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
    return copy;
}

char* VARL_STORE_INFO_get1_NAME_description(const VARL_STORE_INFO* info) {
    if (info == nullptr || info->kind != VARL_STORE_INFO_NAME) {
        VARL_RAISE(ERR_LIB_STORE, STORE_R_NOT_A_NAME);
        return nullptr;
    }
    // A missing description still yields a copy, unlike the view function, which returns null for
    // it; null here therefore means an error.
    char* copy = VARL_strdup(info->desc != nullptr ? info->desc : "");
    if (copy == nullptr) VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
    return copy;
}

// Shares the key by adding a reference, so it outlives the info and the caller has to release it.
// The other key, certificate and CRL getters below work the same way.
EVP_PKEY* VARL_STORE_INFO_get1_PARAMS(const VARL_STORE_INFO* info) {
    EVP_PKEY* k = VARL_STORE_INFO_view_PARAMS(info);
    if (k == nullptr) VARL_RAISE(ERR_LIB_STORE, STORE_R_NOT_PARAMETERS);
    else EVP_PKEY_add_ref(k);
    return k;
}
EVP_PKEY* VARL_STORE_INFO_get1_PUBKEY(const VARL_STORE_INFO* info) {
    EVP_PKEY* k = VARL_STORE_INFO_view_PUBKEY(info);
    if (k == nullptr) VARL_RAISE(ERR_LIB_STORE, STORE_R_NOT_A_PUBLIC_KEY);
    else EVP_PKEY_add_ref(k);
    return k;
}
EVP_PKEY* VARL_STORE_INFO_get1_PKEY(const VARL_STORE_INFO* info) {
    EVP_PKEY* k = VARL_STORE_INFO_view_PKEY(info);
    if (k == nullptr) VARL_RAISE(ERR_LIB_STORE, STORE_R_NOT_A_PRIVATE_KEY);
    else EVP_PKEY_add_ref(k);
    return k;
}
X509* VARL_STORE_INFO_get1_CERT(const VARL_STORE_INFO* info) {
    X509* x = VARL_STORE_INFO_view_CERT(info);
    if (x == nullptr) VARL_RAISE(ERR_LIB_STORE, STORE_R_NOT_A_CERTIFICATE);
    else X509_add_ref(x);
    return x;
}
X509_CRL* VARL_STORE_INFO_get1_CRL(const VARL_STORE_INFO* info) {
    X509_CRL* c = VARL_STORE_INFO_view_CRL(info);
    if (c == nullptr) VARL_RAISE(ERR_LIB_STORE, STORE_R_NOT_A_CRL);
    else X509_CRL_add_ref(c);
    return c;
}

void VARL_STORE_INFO_release(VARL_STORE_INFO* info) {
    if (info == nullptr) return;
    // The kind alone decides how the object is freed. The three key kinds share one case because
    // each holds an EVP_PKEY.
    switch (info->kind) {
        case VARL_STORE_INFO_NAME:
            VARL_free(info->object);
            VARL_free(info->desc);
            break;
        case VARL_STORE_INFO_PARAMS:
        case VARL_STORE_INFO_PUBKEY:
        case VARL_STORE_INFO_PKEY: EVP_PKEY_release(static_cast<EVP_PKEY*>(info->object)); break;
        case VARL_STORE_INFO_CERT: X509_release(static_cast<X509*>(info->object)); break;
        case VARL_STORE_INFO_CRL: X509_CRL_release(static_cast<X509_CRL*>(info->object)); break;
        default: break;
    }
    VARL_free(info);
}

}  // extern "C"
