// Microsoft key blobs and PVK files (RSA and DSA keys) both ways, and EC
// public points as bare octets. The byte-level readers and writers are
// those of crypto/pem/pvkfmt.cc; these are the provider rows over them.
#include <string.h>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/passphrase.h"
#include "internal/prov.h"
#include "internal/pvk.h"
#include "internal/rsa.h"
#include "internal/prov_tables.h"
#include "internal/prov_helpers.h"
#include "internal/prov_codec_common.h"
#include "varnel/bio.h"
#include "varnel/decoder.h"
#include "varnel/dsa.h"
#include "varnel/ec.h"
#include "varnel/encoder.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/pem.h"
#include "varnel/rsa.h"

namespace {

using namespace tamzel::prov::codec;

// Dispatch tables for encoders and decoders, built by the macros at the end from function
// templates that are fixed per key type or key manager. An encoder call takes a key object, lends
// it to a writer as an EVP_PKEY or reads its public point directly, and writes through a
// short-lived BIO over the caller's stream. A decoder reads the stream, builds an RSA or DSA key
// and passes a reference to it to the caller's callback. Input that does not match gives 1 without
// a callback, while 0 stands for a failure. The decoder context carries the selection from a
// decode call to a later export.
constexpr int kTypeRsa = 6;
// Both type values double as EVP_PKEY ids: borrow_key creates key objects with them and pvk_decode
// compares them with EVP_PKEY_query_id, so they cannot be renumbered freely.
constexpr int kTypeDsa = 116;
// Upper limit in bytes for a blob body. The length follows from a bit length in the input, so it
// is compared with this before anything is allocated.
constexpr uint64_t kMaxBody = 102400;

using tamzel::prov::libctx_of;

// A key object lending the key data (one more reference), for the writers
// of pvkfmt.cc that take key objects.
EVP_PKEY* borrow_key(const void* keydata, int type) {
    // The const is cast away because taking a reference changes the count inside the key. That
    // reference goes to the new key object, so releasing the object leaves the caller's own
    // reference alone.
    void* key = const_cast<void*>(keydata);
    if (key == nullptr) return nullptr;
    if (!(type == kTypeRsa ? RSA_retain(static_cast<RSA*>(key)) : DSA_retain(static_cast<DSA*>(key)))) return nullptr;
    return evp_pkey_new0_key(key, type);
}

// ---- encoders ----

struct KEY2MS_CONTEXT {
    VARL_PROV_CONTEXT* provctx;
    // Handed to i2b_PVK_bio_ex as it stands; the key blob encoder never reads it.
    int32_t level;
    VARL_PASSPHRASE_SOURCE pw;
};

// Zeroed memory gives pw a defined empty start, which ms_freectx and a pvk_encode call without a
// callback both depend on.
void* ms_newctx(void* provctx) {
    auto* c = static_cast<KEY2MS_CONTEXT*>(VARL_zalloc(sizeof(KEY2MS_CONTEXT)));
    if (c == nullptr) return nullptr;
    c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    c->level = 2;
    return c;
}

// The pass phrase source sits inside the context, so it has to be reset before the memory goes.
void ms_freectx(void* vctx) {
    auto* c = static_cast<KEY2MS_CONTEXT*>(vctx);
    if (c == nullptr) return;
    varl_pw_reset(&c->pw);
    VARL_free(c);
}

const VARL_PARAM kPvkSettable[] = {
    {"encrypt-level", VARL_PARAM_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* pvk_settable(void*) { return kPvkSettable; }

// An absent "encrypt-level" is fine and keeps the current level; one that is present but
// unreadable as an int fails and changes nothing.
int pvk_set_params(void* vctx, const VARL_PARAM params[]) {
    auto* c = static_cast<KEY2MS_CONTEXT*>(vctx);
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "encrypt-level");
    int level = 0;
    if (p != nullptr) {
        if (!VARL_PARAM_read_int(p, &level)) return 0;
        c->level = level;
    }
    return 1;
}

// One overlapping bit is enough here. The encode functions test the selection again and decide for
// themselves what they can write.
int ms_does_selection(void*, int selection) { return (selection & EVP_KEY_PARTS_KEYPAIR) != 0 ? 1 : 0; }

// Public key or parameters; a private-key request is refused.
int blob_does_selection(void*, int selection) {
    // An empty selection is a caller with no preference, so it is accepted before the bits are
    // looked at.
    constexpr int kMask = EVP_KEY_PARTS_PUBLIC_KEY;
    if (selection == 0) return 1;
    // The first bit found set decides, so the order matters: a request for private and public
    // parts together stops at the private bit and never reaches the public one.
    for (int bit : {EVP_KEY_PARTS_PRIVATE, EVP_KEY_PARTS_PUBLIC, EVP_KEY_PARTS_DOMAIN})
        if ((selection & bit) != 0) return (kMask & bit) != 0 ? 1 : 0;
    return 0;
}

// There is no state to keep, so the provider context itself serves as the encoder context. That is
// why blob_freectx frees nothing and why blob_encode casts vctx straight to the provider context.
void* blob_newctx(void* provctx) { return provctx; }
void blob_freectx(void*) {}

// Writes the public point in the form the key itself is set to, with no header around it. The
// selection is ignored. Keys given as parameters are refused; they have to go through
// import_object first.
int blob_encode(void* vctx, VARL_SHARED_BIO* cout, const void* obj, const VARL_PARAM* abstract, int,
                VARL_PASSPHRASE_CALLBACK*, void*) {
    if (abstract != nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    const auto* ec = static_cast<const EC_KEY*>(obj);
    if (ec == nullptr) return 0;
    unsigned char* buf = nullptr;
    // The call allocates buf, which belongs to this function and is freed below whether or not the
    // BIO could be made.
    const size_t n = EC_KEY_public_to_buf(ec, EC_KEY_query_point_form(ec), &buf, nullptr);
    if (n == 0 || buf == nullptr) return 0;
    BIO* out = varl_prov_bio_over_core(static_cast<VARL_PROV_CONTEXT*>(vctx), cout);
    int ret = 0;
    if (out != nullptr) {
        ret = BIO_write_bytes(out, buf, static_cast<int>(n));
        BIO_release(out);
    }
    VARL_free(buf);
    return ret;
}

// Writes an RSA or DSA key as a key blob, public or private according to the selection. The object
// must really be of the kind Type says, since borrow_key casts it unchecked.
template <int Type>
int msblob_encode(void* vctx, VARL_SHARED_BIO* cout, const void* obj, const VARL_PARAM* abstract, int selection,
                  VARL_PASSPHRASE_CALLBACK*, void*) {
    auto* c = static_cast<KEY2MS_CONTEXT*>(vctx);
    if (abstract != nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    int ispub;
    // Private is tested first, so a selection with both bits gives a private blob, and the public
    // form is written only when the private bit is absent.
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0) ispub = 0;
    else if ((selection & EVP_KEY_PARTS_PUBLIC) != 0) ispub = 1;
    else return 0;
    EVP_PKEY* pk = borrow_key(obj, Type);
    if (pk == nullptr) return 0;
    BIO* out = varl_prov_bio_over_core(c->provctx, cout);
    int ret = 0;
    if (out != nullptr) {
        ret = ispub ? MSBLOB_write_public_bio(out, pk) : MSBLOB_write_private_bio(out, pk);
        BIO_release(out);
    }
    EVP_PKEY_release(pk);
    return ret;
}

// Writes a private key as a PVK file, with the level from pvk_set_params and a pass phrase asked
// for through the caller's callback.
template <int Type>
int pvk_encode(void* vctx, VARL_SHARED_BIO* cout, const void* obj, const VARL_PARAM* abstract, int selection,
               VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_arg) {
    auto* c = static_cast<KEY2MS_CONTEXT*>(vctx);
    if (abstract != nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // A PVK file always holds a private key.
    if ((selection & EVP_KEY_PARTS_PRIVATE) == 0) return 0;
    EVP_PKEY* pk = borrow_key(obj, Type);
    if (pk == nullptr) return 0;
    // A null callback is no error: c->pw then stays as it was, which is empty in a new context.
    // The source lives in the context, so it outlasts this call until ms_freectx resets it.
    if (pw_cb != nullptr && !varl_pw_set_varl_passphrase_cb(&c->pw, pw_cb, pw_arg)) {
        EVP_PKEY_release(pk);
        return 0;
    }
    BIO* out = varl_prov_bio_over_core(c->provctx, cout);
    int ret = 0;
    if (out != nullptr) {
        ret = i2b_PVK_bio_ex(out, pk, c->level, &varl_pw_pvk_style_prompt, &c->pw, libctx_of(c->provctx), nullptr);
        BIO_release(out);
    }
    EVP_PKEY_release(pk);
    return ret;
}

// Km is known at compile time, so each instance has a fixed idea of what vctx is. Another table
// built on blob_newctx needs its key manager added to this test, or the provider context would be
// read as a KEY2MS_CONTEXT.
template <const VARL_DISPATCH_ENTRY* Km>
void* import_object(void* vctx, int selection, const VARL_PARAM params[]) {
    // The point-blob instance is the provider context; the others hold it.
    void* provctx = Km == varl_ec_keymgmt_functions || Km == varl_sm2_keymgmt_functions
                        ? vctx
                        : static_cast<KEY2MS_CONTEXT*>(vctx)->provctx;
    return varl_prov_import_key(Km, provctx, selection, params);
}

// Counterpart of import_object; a table must use the same Km for both, so that the key manager
// that made the object also frees it.
template <const VARL_DISPATCH_ENTRY* Km>
void free_object(void* obj) {
    varl_prov_free_key(Km, obj);
}

// ---- decoders ----

struct DecCtx {
    VARL_PROV_CONTEXT* provctx;
    // Written by the decode functions and read by export_object, which gets no selection of its
    // own.
    int selection;
};

void* dec_newctx(void* provctx) {
    auto* c = static_cast<DecCtx*>(VARL_zalloc(sizeof(DecCtx)));
    if (c != nullptr) c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    return c;
}
void dec_freectx(void* c) { VARL_free(c); }

// Loops because a BIO may return fewer bytes than asked: 16 bytes arriving as 10 and then 6 still
// succeed. End of data or an error before n bytes gives false, with the bytes read so far already
// consumed. Each request is capped at the largest int, the type of the BIO length.
bool read_exact(BIO* in, unsigned char* p, size_t n) {
    while (n > 0) {
        const int got = BIO_read_bytes(in, p, n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n));
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

void release_key(int type, void* key) {
    if (key == nullptr) return;
    if (type == kTypeRsa) RSA_release(static_cast<RSA*>(key));
    else DSA_release(static_cast<DSA*>(key));
}

// Hands the key data over by reference; frees it when no key manager took it.
int hand_over(DecCtx* c, int type, void* key, VARL_OBJECT_CALLBACK* cb, void* cbarg) {
    // Only the RSA branch sets a library context here; DSA keys go on as they are.
    if (type == kTypeRsa) varl_rsa_assign_libctx(static_cast<RSA*>(key), libctx_of(c->provctx));
    int kind = VARL_OBJECT_PKEY;
    // The callback gets the address of this slot, not just the key. Whoever takes the key over
    // must set the slot to null, because whatever is still in it afterwards is released below.
    void* ref = key;
    VARL_PARAM params[4] = {
        VARL_PARAM_make_int("type", &kind),
        VARL_PARAM_make_utf8_string("data-type", const_cast<char*>(type == kTypeRsa ? "RSA" : "DSA"), 0),
        VARL_PARAM_make_octet_string("reference", &ref, sizeof ref),
        VARL_PARAM_make_terminator(),
    };
    const int ok = tamzel::call(cb, static_cast<const VARL_PARAM*>(params), cbarg);
    release_key(type, ref);
    return ok;
}

// Reads the header, checks that it fits Type, then reads the body and builds the key. The result
// is 1 with no callback when the data is short, of another kind or not what was selected, 0 when
// the BIO or memory cannot be had, and otherwise what the callback returned.
template <int Type>
int msblob2key_decode(void* vctx, VARL_SHARED_BIO* cin, int selection, VARL_OBJECT_CALLBACK* cb, void* cbarg,
                      VARL_PASSPHRASE_CALLBACK*, void*) {
    auto* c = static_cast<DecCtx*>(vctx);
    BIO* in = varl_prov_bio_over_core(c->provctx, cin);
    if (in == nullptr) return 0;
    unsigned char head[16];
    // The variables used after the label are set up before the first goto, and later ones sit in
    // their own braces, because C++ forbids jumping past an initialisation into its scope.
    void* key = nullptr;
    int ret = 1;
    uint32_t magic = 0, bitlen = 0;
    int isdss = -1, ispub = -1;
    uint64_t length = 0;
    unsigned char* body = nullptr;
    if (!read_exact(in, head, sizeof head)) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT);
        goto done;
    }
    {
        // Input that is no key blob at all is an ordinary case for a decoder, so errors queued
        // while parsing the header are dropped again.
        ERR_place_mark();
        const unsigned char* p = head;
        const int h = varl_do_blob_header(&p, sizeof head, &magic, &bitlen, &isdss, &ispub);
        ERR_unwind_to_mark();
        if (h <= 0) goto done;
    }
    c->selection = selection;
    // An RSA instance given a DSA blob has isdss nonzero and Type not DSA, so the two sides differ
    // and it leaves with 1 and no key.
    if ((isdss != 0) != (Type == kTypeDsa)) goto done;
    length = msblob_body_length(bitlen, isdss, ispub);
    if (length > kMaxBody) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_HEADER_TOO_LONG);
        goto done;
    }
    // At least one byte is requested, so a null result means out of memory even for a length of 0.
    // The free at the end uses the same size rule.
    body = static_cast<unsigned char*>(VARL_malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (body == nullptr) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        // Unlike the other exits this is no mismatch of the data, so the result changes from 1 to
        // 0.
        ret = 0;
        goto done;
    }
    if (!read_exact(in, body, static_cast<size_t>(length))) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT);
        goto done;
    }
    {
        // Parsing advances q, a copy, so that body still points to the start of the allocation
        // when it is freed.
        auto read_body = [&](int pub) -> void* {
            const unsigned char* q = body;
            return Type == kTypeDsa ? static_cast<void*>(varl_b2i_DSA_after_header(&q, bitlen, pub))
                                    : static_cast<void*>(varl_b2i_RSA_after_header(&q, bitlen, pub));
        };
        // The blob's own kind must agree with the selection. With selection 0 either kind is read;
        // with only the public bit set, a private blob matches neither branch and ends with no key
        // and 1.
        if ((selection == 0 || (selection & EVP_KEY_PARTS_PRIVATE) != 0) && !ispub) {
            key = read_body(0);
            if (key == nullptr && selection != 0) goto done;
        }
        if (key == nullptr && (selection == 0 || (selection & EVP_KEY_PARTS_PUBLIC) != 0) && ispub)
            key = read_body(1);
    }
done:
    // The body may hold private key numbers, so it is wiped as it is freed.
    if (body != nullptr) VARL_clear_free(body, static_cast<size_t>(length > 0 ? length : 1));
    BIO_release(in);
    // The callback runs last, after the buffer and the BIO are gone, and its result replaces ret.
    if (key != nullptr) ret = hand_over(c, Type, key, cb, cbarg);
    return ret;
}

// Reads a PVK file, which can only satisfy a selection of 0 or one with the private bit; for
// others nothing is read and the result is 1.
template <int Type>
int pvk_decode(void* vctx, VARL_SHARED_BIO* cin, int selection, VARL_OBJECT_CALLBACK* cb, void* cbarg,
               VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_arg) {
    auto* c = static_cast<DecCtx*>(vctx);
    BIO* in = varl_prov_bio_over_core(c->provctx, cin);
    if (in == nullptr) return 0;
    c->selection = selection;
    void* key = nullptr;
    if (selection == 0 || (selection & EVP_KEY_PARTS_PRIVATE) != 0) {
        VARL_PASSPHRASE_SOURCE pw;
        // This source is on the stack, so it is zeroed by hand before use, and it is reset right
        // after the read so that no later path has to do it.
        memset(&pw, 0, sizeof pw);
        if (!varl_pw_set_varl_passphrase_cb(&pw, pw_cb, pw_arg)) {
            BIO_release(in);
            return 0;
        }
        EVP_PKEY* pk = PVK_read_bio_ex(in, &varl_pw_pvk_style_prompt, &pw, libctx_of(c->provctx), nullptr);
        varl_pw_reset(&pw);
        if (pk == nullptr) {
            // A wrong or missing pass phrase ends the run; the errors stay.
            const uint32_t e = ERR_peek_newest_code();
            // Other read failures fall through and end in 1 with no key, as for data of another
            // format.
            if (ERR_LIBRARY_ID(e) == ERR_LIB_PEM &&
                (ERR_REASON_ID(e) == PEM_R_BAD_PASSWORD_READ || ERR_REASON_ID(e) == PEM_R_BAD_DECRYPT)) {
                BIO_release(in);
                return 0;
            }
        } else if (EVP_PKEY_query_id(pk) == Type) {
            // Takes a reference of its own, so the key outlives the release of pk below and
            // hand_over can pass it on or drop it.
            key = Type == kTypeRsa ? static_cast<void*>(EVP_PKEY_acquire_RSA(pk))
                                   : static_cast<void*>(EVP_PKEY_acquire_DSA(pk));
        }
        EVP_PKEY_release(pk);
    }
    BIO_release(in);
    return key != nullptr ? hand_over(c, Type, key, cb, cbarg) : 1;
}

// Passes a decoded key's parts to cb, limited to the selection of the last decode. The reference
// is the slot hand_over made, hence the check for pointer size. The key is only read from it, not
// taken, so its owner stays the same.
template <const VARL_DISPATCH_ENTRY* Km>
int export_object(void* vctx, const void* reference, size_t reference_sz, VARL_EXPORT_CALLBACK* cb, void* cbarg) {
    auto* c = static_cast<DecCtx*>(vctx);
    if (reference_sz != sizeof(void*)) return 0;
    void* key = *static_cast<void* const*>(reference);
    return key != nullptr ? keymgmt_export(Km, key, c->selection, cb, cbarg) : 0;
}

}  // namespace

#define FN(f) VARL_PROV_FN(f)
// The same km goes to import_object and free_object, and a zero entry ends the table.
#define BLOB_ENCODER(table, encode_fn, km)                            \
    constexpr auto encode_fn = &blob_encode;                          \
    extern "C" const VARL_DISPATCH_ENTRY table[] = {                  \
        {VARL_FUNC_ENCODER_NEWCTX, FN(&blob_newctx)},                 \
        {VARL_FUNC_ENCODER_FREECTX, FN(&blob_freectx)},               \
        {VARL_FUNC_ENCODER_DOES_SELECTION, FN(&blob_does_selection)}, \
        {VARL_FUNC_ENCODER_IMPORT_OBJECT, FN(&import_object<km>)},    \
        {VARL_FUNC_ENCODER_FREE_OBJECT, FN(&free_object<km>)},        \
        {VARL_FUNC_ENCODER_ENCODE, FN(encode_fn)},                    \
        {0, nullptr},                                                 \
    };
// The type and km arguments must name the same algorithm: objects made by km are cast according to
// type in borrow_key.
#define MSBLOB_ENCODER(table, encode_fn, type, km)                  \
    constexpr auto encode_fn = &msblob_encode<type>;                \
    extern "C" const VARL_DISPATCH_ENTRY table[] = {                \
        {VARL_FUNC_ENCODER_NEWCTX, FN(&ms_newctx)},                 \
        {VARL_FUNC_ENCODER_FREECTX, FN(&ms_freectx)},               \
        {VARL_FUNC_ENCODER_DOES_SELECTION, FN(&ms_does_selection)}, \
        {VARL_FUNC_ENCODER_IMPORT_OBJECT, FN(&import_object<km>)},  \
        {VARL_FUNC_ENCODER_FREE_OBJECT, FN(&free_object<km>)},      \
        {VARL_FUNC_ENCODER_ENCODE, FN(encode_fn)},                  \
        {0, nullptr},                                               \
    };
// Same rows as the key blob encoder plus the two for parameters, since the encryption level
// matters only here.
#define PVK_ENCODER(table, encode_fn, type, km)                     \
    constexpr auto encode_fn = &pvk_encode<type>;                   \
    extern "C" const VARL_DISPATCH_ENTRY table[] = {                \
        {VARL_FUNC_ENCODER_NEWCTX, FN(&ms_newctx)},                 \
        {VARL_FUNC_ENCODER_FREECTX, FN(&ms_freectx)},               \
        {VARL_FUNC_ENCODER_SETTABLE_CTX_PARAMS, FN(&pvk_settable)}, \
        {VARL_FUNC_ENCODER_SET_CTX_PARAMS, FN(&pvk_set_params)},    \
        {VARL_FUNC_ENCODER_DOES_SELECTION, FN(&ms_does_selection)}, \
        {VARL_FUNC_ENCODER_IMPORT_OBJECT, FN(&import_object<km>)},  \
        {VARL_FUNC_ENCODER_FREE_OBJECT, FN(&free_object<km>)},      \
        {VARL_FUNC_ENCODER_ENCODE, FN(encode_fn)},                  \
        {0, nullptr},                                               \
    };
// There is no row for a selection test; the decode functions check the selection themselves. The
// decode argument may be a template instance with one argument, but a comma between two would
// split it into separate macro arguments.
#define MS_DECODER(table, decode, km)                              \
    extern "C" const VARL_DISPATCH_ENTRY table[] = {               \
        {VARL_FUNC_DECODER_NEWCTX, FN(&dec_newctx)},               \
        {VARL_FUNC_DECODER_FREECTX, FN(&dec_freectx)},             \
        {VARL_FUNC_DECODER_DECODE, FN(&decode)},                   \
        {VARL_FUNC_DECODER_EXPORT_OBJECT, FN(&export_object<km>)}, \
        {0, nullptr},                                              \
    };

// EC and SM2 share one encode function and differ only in the key manager that imports and frees
// their objects.
BLOB_ENCODER(varl_ec_to_blob_encoder_functions, ec2blob_encode, varl_ec_keymgmt_functions)
BLOB_ENCODER(varl_sm2_to_blob_encoder_functions, sm22blob_encode, varl_sm2_keymgmt_functions)
MSBLOB_ENCODER(varl_rsa_to_msblob_encoder_functions, rsa2msblob_encode, kTypeRsa, varl_rsa_keymgmt_functions)
MSBLOB_ENCODER(varl_dsa_to_msblob_encoder_functions, dsa2msblob_encode, kTypeDsa, varl_dsa_keymgmt_functions)
PVK_ENCODER(varl_rsa_to_pvk_encoder_functions, rsa2pvk_encode, kTypeRsa, varl_rsa_keymgmt_functions)
PVK_ENCODER(varl_dsa_to_pvk_encoder_functions, dsa2pvk_encode, kTypeDsa, varl_dsa_keymgmt_functions)
MS_DECODER(varl_msblob_to_rsa_decoder_functions, msblob2key_decode<kTypeRsa>, varl_rsa_keymgmt_functions)
MS_DECODER(varl_msblob_to_dsa_decoder_functions, msblob2key_decode<kTypeDsa>, varl_dsa_keymgmt_functions)
MS_DECODER(varl_pvk_to_rsa_decoder_functions, pvk_decode<kTypeRsa>, varl_rsa_keymgmt_functions)
MS_DECODER(varl_pvk_to_dsa_decoder_functions, pvk_decode<kTypeDsa>, varl_dsa_keymgmt_functions)
