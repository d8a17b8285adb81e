// Test-only providers for the decoder and encoder frameworks: a toy key type
// "TOY" with a key manager, decoders and encoders, over tiny encodings:
//   DER   'T' len secret[len]                (type-specific)
//         'K' len secret[len]                (PrivateKeyInfo)
//   wrap  'W' followed by a DER encoding     (DER to DER)
//   PEM   "P:" hex(DER) "\n"                 (PEM to DER)
//   seal  'S' secret-xor-passphrase DER      (DER from "SEALED", asks twice)
// Counters record what the providers were asked to do.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/codec_impl.h"
#include "internal/evp_pkey.h"
#include "varnel/err.h"
#include "varnel/provider.h"

namespace toy {

// The secret is stored inline, and len says how many of its 64 bytes count. Both writers, new_key
// and km_import, keep len at 64 or less, which is why the encoders can put it into a single length
// byte.
struct Key {
    unsigned char secret[64];
    size_t len;
};

// The numeric fields are plain ints so that bump can work on them by reference. Tests read them
// directly once the calls they count are done.
struct Counters {
    int decoder_ctx_live;
    int decode_calls;
    int declines;
    int exports;
    int imports;
    int pass_requests;
    int set_params_calls;
    std::string last_cipher;
};
// An inline variable is one object for the whole program, however many source files include this
// header. World::SetUp resets it for each test.
inline Counters counters{};

// Counters move atomically: tasks share the providers.
inline void bump(int& c, int by = 1) { __atomic_fetch_add(&c, by, __ATOMIC_RELAXED); }

// Returns a key the caller owns. Input over 64 bytes is cut, not refused: a DER header announcing
// 100 bytes gives a key with len 64.
inline Key* new_key(const unsigned char* s, size_t n) {
    auto* k = new Key{};
    if (n > sizeof k->secret) n = sizeof k->secret;
    std::memcpy(k->secret, s, n);
    k->len = n;
    return k;
}

// Dispatch tables hold functions of many signatures as one generic pointer type, and the caller
// casts back by the function number. The compiler therefore cannot notice a function placed under
// the wrong number or with the wrong parameters.
template <class F>
inline void (*fn(F f))(void) {
    return reinterpret_cast<void (*)(void)>(f);
}

// ---- key manager ----
inline void* km_new(void*) { return new Key{}; }
inline void km_free(void* k) { delete static_cast<Key*>(k); }
// Asked for key material, a key counts as present when its secret is not empty. For a selection
// without key pair bits any non-null key will do, even one fresh from km_new.
inline int km_has(const void* k, int selection) {
    return k != nullptr && ((selection & EVP_KEY_PARTS_KEYPAIR) == 0 || static_cast<const Key*>(k)->len > 0);
}
// The receiving half of hand_key. The reference holds a pointer, not key bytes, so any size but
// that of one pointer is refused with null.
inline void* km_load(const void* ref, size_t sz) {
    if (sz != sizeof(Key*)) return nullptr;
    Key* k = nullptr;
    std::memcpy(&k, ref, sizeof k);
    // The reference is the address of the decoder's key pointer: take it.
    *static_cast<Key**>(const_cast<void*>(ref)) = nullptr;
    return k;
}
inline const VARL_PARAM kTypes[] = {{"secret", VARL_PARAM_OCTET_STRING, nullptr, 0, 0}, {nullptr, 0, nullptr, 0, 0}};
inline const VARL_PARAM* km_types(int) { return kTypes; }
// Counts the attempt before checking it, so refused imports show up too. enc_import calls this as
// well, which means counters.imports also covers keys brought into an encoder.
inline int km_import(void* kd, int, const VARL_PARAM* params) {
    bump(counters.imports);
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "secret");
    const void* v = nullptr;
    size_t n = 0;
    // Unlike new_key, a secret that is too long is refused here. All checks come before the first
    // write, so a failed import leaves the key as it was.
    if (p == nullptr || !VARL_PARAM_read_octet_view(p, &v, &n) || n > sizeof(Key::secret)) return 0;
    auto* k = static_cast<Key*>(kd);
    // v points into the caller's parameters, so the bytes are copied for the key to keep.
    std::memcpy(k->secret, v, n);
    k->len = n;
    return 1;
}
// The parameters live on the stack and point into the key itself, so they hold just while cb runs.
// Its result is passed on, so a receiver that refuses makes the export fail.
inline int km_export(void* kd, int, varl_param_callback_fn cb, void* arg) {
    bump(counters.exports);
    auto* k = static_cast<Key*>(kd);
    VARL_PARAM p[2] = {VARL_PARAM_make_octet_string("secret", k->secret, k->len), VARL_PARAM_make_terminator()};
    return cb(p, arg);
}
inline const VARL_DISPATCH_ENTRY kKeymgmt[] = {
    {EVP_KM_NEW, fn(&km_new)},       {EVP_KM_FREE, fn(&km_free)},           {EVP_KM_HAS, fn(&km_has)},
    {EVP_KM_LOAD, fn(&km_load)},     {EVP_KM_IMPORT, fn(&km_import)},       {EVP_KM_IMPORT_TYPES, fn(&km_types)},
    {EVP_KM_EXPORT, fn(&km_export)}, {EVP_KM_EXPORT_TYPES, fn(&km_types)}, {0, nullptr},
};

// ---- decoders ----
inline void* dec_newctx(void*) {
    bump(counters.decoder_ctx_live);
    // The context is a single int. Zero is the accepting state; dec_set_params refuses once it is
    // 1.
    return new int(0);
}
inline void dec_freectx(void* c) {
    bump(counters.decoder_ctx_live, -1);
    delete static_cast<int*>(c);
}
// Calls are counted whether or not the parameters are accepted, and a null array is refused too.
inline int dec_set_params(void* c, const VARL_PARAM* p) {
    bump(counters.set_params_calls);
    // A context whose word is 1 refuses every parameter array.
    return p != nullptr && *static_cast<int*>(c) != 1;
}

// Takes everything up to the end of the stream. A read that fails ends the loop just as the end of
// input does, so callers judge the result by its content.
inline std::vector<unsigned char> read_all(VARL_SHARED_BIO* in) {
    std::vector<unsigned char> out;
    unsigned char buf[256];
    size_t got = 0;
    while (varl_core_bio_read_counted(in, buf, sizeof buf, &got) && got > 0) out.insert(out.end(), buf, buf + got);
    return out;
}

// Reads exactly n bytes; false when fewer are there.
inline bool read_n(VARL_SHARED_BIO* in, unsigned char* out, size_t n) {
    size_t got = 0;
    // One read may deliver less than was asked for, hence the loop. For n of 0 it succeeds without
    // reading, so an encoding with an empty body is accepted. Bytes taken before a failure are not
    // put back.
    while (n > 0) {
        if (!varl_core_bio_read_counted(in, out, n, &got) || got == 0) return false;
        out += got;
        n -= got;
    }
    return true;
}

// Takes ownership of k. The "reference" parameter holds the address of this local variable, which
// lets km_load set it to null and so claim the key. A callback that merely exports the key leaves
// the pointer alone, and the key is freed here.
inline int hand_key(Key* k, VARL_OBJECT_CALLBACK* cb, void* cbarg) {
    int type = VARL_OBJECT_PKEY;
    char dtype[] = "TOY";
    VARL_PARAM p[4] = {VARL_PARAM_make_int("type", &type), VARL_PARAM_make_utf8_string("data-type", dtype, 0),
                       VARL_PARAM_make_octet_string("reference", &k, sizeof k), VARL_PARAM_make_terminator()};
    // The result is kept so that the delete can follow the callback, which is what decides whether
    // k is still set.
    const int r = cb(p, cbarg);
    delete k;  // NULL when a key manager took it
    return r;
}

// The key from its DER form with the given tag; declines other input.
template <unsigned char Tag>
int dec_key(void*, VARL_SHARED_BIO* in, int, VARL_OBJECT_CALLBACK* cb, void* cbarg, VARL_PASSPHRASE_CALLBACK*,
            void*) {
    // Reads no more than its own encoding, which leaves the stream at the start of whatever comes
    // next.
    bump(counters.decode_calls);
    unsigned char hdr[2];
    unsigned char body[255];
    // The order matters: hdr[1] may be used just after the header has been read. It is at most
    // 255, the size of body, so no length can overrun the buffer.
    if (!read_n(in, hdr, 2) || hdr[0] != Tag || !read_n(in, body, hdr[1])) {
        bump(counters.declines);
        // Returning 1 without calling back means "not mine" and lets other decoders have a try; 0
        // would report a failure.
        return 1;
    }
    return hand_key(new_key(body, hdr[1]), cb, cbarg);
}

// Reads the pointer but does not clear it, unlike km_load, so hand_key still owns the key and
// frees it after its callback returns.
inline int dec_export(void*, const void* ref, size_t sz, VARL_EXPORT_CALLBACK* cb, void* arg) {
    if (sz != sizeof(Key*)) return 0;
    Key* k = nullptr;
    std::memcpy(&k, ref, sizeof k);
    VARL_PARAM p[2] = {VARL_PARAM_make_octet_string("secret", k->secret, k->len), VARL_PARAM_make_terminator()};
    return cb(p, arg);
}

// At most three parameters and the terminator, which fills p exactly. A null type or structure is
// left out altogether, so the receiver sees it as not stated. The casts drop const because the
// parameter constructors take plain pointers.
inline int hand_data(const std::vector<unsigned char>& data, const char* type, const char* structure,
                     VARL_OBJECT_CALLBACK* cb, void* cbarg) {
    VARL_PARAM p[4];
    int n = 0;
    p[n++] = VARL_PARAM_make_octet_string("data", const_cast<unsigned char*>(data.data()), data.size());
    if (type != nullptr) p[n++] = VARL_PARAM_make_utf8_string("data-type", const_cast<char*>(type), 0);
    if (structure != nullptr) p[n++] = VARL_PARAM_make_utf8_string("data-structure", const_cast<char*>(structure), 0);
    p[n] = VARL_PARAM_make_terminator();
    return cb(p, cbarg);
}

// 'W' + inner DER: the inner DER.
inline int dec_unwrap(void*, VARL_SHARED_BIO* in, int, VARL_OBJECT_CALLBACK* cb, void* cbarg,
                      VARL_PASSPHRASE_CALLBACK*, void*) {
    bump(counters.decode_calls);
    std::vector<unsigned char> all = read_all(in);
    if (all.empty() || all[0] != 'W') {
        bump(counters.declines);
        return 1;
    }
    // For the input W T 1 z this hands on T 1 z. No type is stated, so the next decoder has to
    // recognise the tag itself. A lone 'W' passes the check above and hands on empty data.
    return hand_data(std::vector<unsigned char>(all.begin() + 1, all.end()), nullptr, nullptr, cb, cbarg);
}

// Accepts lower case digits alone, which is what the PEM encoders below write. Anything else gives
// -1.
inline int hexval(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "P:" hex "\n": the DER, with the type and structure its first byte says.
inline int dec_pem(void*, VARL_SHARED_BIO* in, int, VARL_OBJECT_CALLBACK* cb, void* cbarg, VARL_PASSPHRASE_CALLBACK*,
                   void*) {
    bump(counters.decode_calls);
    std::vector<unsigned char> der;
    unsigned char c[2];
    // Up to this point the input may belong to another decoder, so a mismatch declines. Once "P:"
    // has been seen the input is taken as PEM, and later errors return 0.
    if (!read_n(in, c, 2) || c[0] != 'P' || c[1] != ':') {
        bump(counters.declines);
        return 1;
    }
    for (;;) {
        // Reading byte by byte stops right after the newline, so text that follows stays in the
        // stream. Input that ends without a newline fails here.
        if (!read_n(in, c, 1)) return 0;
        if (c[0] == '\n') break;
        unsigned char d;
        // An odd number of digits fails here too: in "P:5\n" the newline is read as the second
        // digit, and hexval gives -1 for it.
        if (!read_n(in, &d, 1) || hexval(c[0]) < 0 || hexval(d) < 0) return 0;
        // For "4b" this is 4 * 16 + 11 = 75, the code of 'K'.
        der.push_back(static_cast<unsigned char>(hexval(c[0]) * 16 + hexval(d)));
    }
    // A key says what it is; anything else is handed on as plain DER.
    const bool key = !der.empty() && (der[0] == 'T' || der[0] == 'K');
    // "type-specific" is also the result for data that is no key, but the call below passes the
    // structure on when key is true and null otherwise.
    const char* structure = !der.empty() && der[0] == 'K' ? "PrivateKeyInfo" : "type-specific";
    return hand_data(der, key ? "TOY" : nullptr, key ? structure : nullptr, cb, cbarg);
}

// 'S' + n + bytes xor pass phrase: asks for the pass phrase twice, as a
// nested encrypted structure would.
inline int dec_sealed(void*, VARL_SHARED_BIO* in, int, VARL_OBJECT_CALLBACK* cb, void* cbarg,
                      VARL_PASSPHRASE_CALLBACK* pw, void* pwarg) {
    bump(counters.decode_calls);
    std::vector<unsigned char> all = read_all(in);
    if (all.size() < 2 || all[0] != 'S') {
        bump(counters.declines);
        return 1;
    }
    char pass[64];
    size_t plen = 0;
    // Both answers go into the same buffer, so the second one is used. An empty pass phrase fails,
    // which also keeps the modulo below from dividing by zero.
    for (int i = 0; i < 2; i++)
        if (!pw(pass, sizeof pass, &plen, nullptr, pwarg) || plen == 0) return 0;
    std::vector<unsigned char> der(all.begin() + 1, all.end());
    // Starts at 2 because the inner tag and length byte are not masked. The pass phrase repeats:
    // with "ab", bytes 2, 3 and 4 are combined with 'a', 'b' and 'a'.
    for (size_t i = 2; i < der.size(); i++) der[i] ^= static_cast<unsigned char>(pass[(i - 2) % plen]);
    return hand_data(der, nullptr, nullptr, cb, cbarg);
}

// Any key pair bit is enough to accept. A selection of parameters alone has none and gives 0, so
// the decoder is left out of the context.
inline int refuse_params_only(void*, int selection) { return (selection & EVP_KEY_PARTS_KEYPAIR) != 0; }

// Everything but the decode function is shared. The export entry is there for all of them, though
// it matters just for decoders that pass a key by reference through hand_key.
#define TOY_DECODER(decode)                                                                              \
    {                                                                                                    \
        {VARL_FUNC_DECODER_NEWCTX, toy::fn(&toy::dec_newctx)},                                           \
            {VARL_FUNC_DECODER_FREECTX, toy::fn(&toy::dec_freectx)},                                     \
            {VARL_FUNC_DECODER_SET_CTX_PARAMS, toy::fn(&toy::dec_set_params)},                           \
            {VARL_FUNC_DECODER_DECODE, toy::fn(decode)},                                                 \
            {VARL_FUNC_DECODER_EXPORT_OBJECT, toy::fn(&toy::dec_export)}, {0, nullptr}                   \
    }

inline const VARL_DISPATCH_ENTRY kDecTypeSpecific[] = TOY_DECODER(&dec_key<'T'>);
inline const VARL_DISPATCH_ENTRY kDecUnwrap[] = TOY_DECODER(&dec_unwrap);
inline const VARL_DISPATCH_ENTRY kDecPem[] = TOY_DECODER(&dec_pem);
inline const VARL_DISPATCH_ENTRY kDecSealed[] = TOY_DECODER(&dec_sealed);
// Written out instead of using TOY_DECODER because it adds the selection check. It also has no
// entry for setting parameters, so it adds nothing to counters.set_params_calls.
inline const VARL_DISPATCH_ENTRY kDecPkcs8[] = {
    {VARL_FUNC_DECODER_NEWCTX, fn(&dec_newctx)},
    {VARL_FUNC_DECODER_FREECTX, fn(&dec_freectx)},
    {VARL_FUNC_DECODER_DOES_SELECTION, fn(&refuse_params_only)},
    {VARL_FUNC_DECODER_DECODE, fn(&dec_key<'K'>)},
    {VARL_FUNC_DECODER_EXPORT_OBJECT, fn(&dec_export)},
    {0, nullptr},
};

// ---- encoders ----
inline void* enc_newctx(void*) { return new std::string(); }
inline void enc_freectx(void* c) { delete static_cast<std::string*>(c); }
// A cipher is noted twice, in this context and in the shared counters, where a test can read it
// after the context is gone. Parameters without a cipher leave both alone, and the call still
// succeeds.
inline int enc_set_params(void* c, const VARL_PARAM* p) {
    bump(counters.set_params_calls);
    const VARL_PARAM* q = VARL_PARAM_find_const(p, "cipher");
    const char* v = nullptr;
    if (q != nullptr && VARL_PARAM_read_utf8_view(q, &v) && v != nullptr) *static_cast<std::string*>(c) = v;
    if (q != nullptr) counters.last_cipher = v != nullptr ? v : "";
    return 1;
}

// A short write counts as a failure, so the encoders built on it report success just for complete
// output.
inline bool write_all(VARL_SHARED_BIO* out, const void* d, size_t n) {
    size_t w = 0;
    return varl_core_bio_write_counted(out, d, n, &w) && w == n;
}

// Writes the form dec_key reads with the same Tag: "ab" under 'T' becomes T 2 a b. A null obj
// means there is no key to encode, and the call fails before writing anything.
template <unsigned char Tag>
int enc_key(void*, VARL_SHARED_BIO* out, const void* obj, const VARL_PARAM*, int, VARL_PASSPHRASE_CALLBACK*, void*) {
    const auto* k = static_cast<const Key*>(obj);
    if (k == nullptr) return 0;
    const unsigned char hdr[2] = {Tag, static_cast<unsigned char>(k->len)};
    return write_all(out, hdr, 2) && write_all(out, k->secret, k->len);
}

// DER from the level below to "P:" hex "\n".
inline int enc_pem(void*, VARL_SHARED_BIO* out, const void* obj, const VARL_PARAM* params, int,
                   VARL_PASSPHRASE_CALLBACK*, void*) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "data");
    const void* v = nullptr;
    size_t n = 0;
    // The opposite condition to enc_key: this encoder works on the output of another one, handed
    // over as "data", and refuses to be given a key object.
    if (obj != nullptr || p == nullptr || !VARL_PARAM_read_octet_view(p, &v, &n)) return 0;
    std::string text = "P:";
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        const unsigned char b = static_cast<const unsigned char*>(v)[i];
        // High half first, as dec_pem expects: the byte 0x54 becomes "54".
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    text += "\n";
    return write_all(out, text.data(), text.size());
}

// The key straight to "P:" hex(DER) "\n", as key encoders write PEM.
template <unsigned char Tag>
int enc_pem_key(void*, VARL_SHARED_BIO* out, const void* obj, const VARL_PARAM*, int, VARL_PASSPHRASE_CALLBACK*,
                void*) {
    const auto* k = static_cast<const Key*>(obj);
    if (k == nullptr) return 0;
    // Builds the whole DER form first, so the text is the same as what enc_key followed by enc_pem
    // would give for this Tag.
    std::vector<unsigned char> der = {Tag, static_cast<unsigned char>(k->len)};
    der.insert(der.end(), k->secret, k->secret + k->len);
    static const char kHex[] = "0123456789abcdef";
    std::string text = "P:";
    for (unsigned char b : der) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    text += "\n";
    return write_all(out, text.data(), text.size());
}

// Makes a temporary copy of a foreign key for one encoder. It reuses km_import, so the same limits
// and the same counter apply. The result is freed through the free-object entry, which is km_free.
inline void* enc_import(void*, int selection, const VARL_PARAM* params) {
    auto* k = new Key{};
    if (!km_import(k, selection, params)) {
        delete k;
        return nullptr;
    }
    return k;
}

// Names are qualified with toy:: so that the macro also works in test files outside this
// namespace. Import and free come as a pair, since an imported object has to be released by the
// provider that made it.
#define TOY_ENCODER(encode)                                                                              \
    {                                                                                                    \
        {VARL_FUNC_ENCODER_NEWCTX, toy::fn(&toy::enc_newctx)},                                           \
            {VARL_FUNC_ENCODER_FREECTX, toy::fn(&toy::enc_freectx)},                                     \
            {VARL_FUNC_ENCODER_SET_CTX_PARAMS, toy::fn(&toy::enc_set_params)},                           \
            {VARL_FUNC_ENCODER_ENCODE, toy::fn(encode)},                                                 \
            {VARL_FUNC_ENCODER_IMPORT_OBJECT, toy::fn(&toy::enc_import)},                                \
            {VARL_FUNC_ENCODER_FREE_OBJECT, toy::fn(&toy::km_free)}, {0, nullptr}                        \
    }

inline const VARL_DISPATCH_ENTRY kEncTypeSpecific[] = TOY_ENCODER(&enc_key<'T'>);
inline const VARL_DISPATCH_ENTRY kEncPkcs8[] = TOY_ENCODER(&enc_key<'K'>);
inline const VARL_DISPATCH_ENTRY kEncPem[] = TOY_ENCODER(&enc_pem);
// Uses the 'K' tag, in line with the PrivateKeyInfo structure its table row states.
inline const VARL_DISPATCH_ENTRY kEncPemKey[] = TOY_ENCODER(&enc_pem_key<'K'>);
// An encoder without import-object: never used for keys of other providers.
inline const VARL_DISPATCH_ENTRY kEncNoImport[] = {
    {VARL_FUNC_ENCODER_NEWCTX, fn(&enc_newctx)},
    {VARL_FUNC_ENCODER_FREECTX, fn(&enc_freectx)},
    {VARL_FUNC_ENCODER_ENCODE, fn(&enc_key<'N'>)},
    {0, nullptr},
};

// ---- providers ----
constexpr VARL_ALGORITHM_ROW kEnd = {nullptr, nullptr, nullptr, nullptr};

// What one provider offers, one table for each operation. A null pointer means that the operation
// is not offered.
struct Tables {
    const VARL_ALGORITHM_ROW* keymgmt;
    const VARL_ALGORITHM_ROW* encoder;
    const VARL_ALGORITHM_ROW* decoder;
};

// The tables are a template argument, so each provider gets its own function and needs no provider
// context to find its data.
template <const Tables& T>
const VARL_ALGORITHM_ROW* query(void*, int op, int* no_cache) {
    *no_cache = 0;
    switch (op) {
        case VARL_OP_KEYMGMT: return T.keymgmt;
        case VARL_OP_ENCODER: return T.encoder;
        case VARL_OP_DECODER: return T.decoder;
        default: return nullptr;
    }
}

template <const Tables& T>
int init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    // Static because the caller keeps using the table after this function returns. Each set of
    // tables has its own copy, pointing to its own query.
    static const VARL_DISPATCH_ENTRY kProv[] = {
        {VARL_FUNC_PROVIDER_QUERY_OPERATION, fn(&query<T>)},
        {0, nullptr},
    };
    *out = kProv;
    *provctx = nullptr;
    return 1;
}

// A library context with the named providers added and open.
class World : public testing::Test {
protected:
    // Providers are stored in the order they are opened, and tests rely on that when they index
    // provs_. A failed assertion leaves this function but not the test that called it.
    void open(const char* name, VARL_provider_init_fn fn) {
        ASSERT_EQ(VARL_PROVIDER_add_builtin(lib_, name, fn), 1);
        VARL_PROVIDER* p = VARL_PROVIDER_open(lib_, name);
        ASSERT_NE(p, nullptr);
        provs_.push_back(p);
    }
    void SetUp() override {
        ERR_empty_queue();
        // Starts the counts afresh, so a test can compare them with exact numbers whatever ran
        // before it.
        counters = Counters{};
        lib_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(lib_, nullptr);
    }
    void TearDown() override {
        // Closes in reverse order of opening, and before the library context they were opened in
        // is destroyed. A test that closes a provider itself has to remove it from provs_.
        for (auto it = provs_.rbegin(); it != provs_.rend(); ++it) VARL_PROVIDER_close(*it);
        VARL_LIBRARY_CONTEXT_destroy(lib_);
        ERR_empty_queue();
    }
    VARL_LIBRARY_CONTEXT* lib_ = nullptr;
    std::vector<VARL_PROVIDER*> provs_;
};

inline uint32_t code(int lib, uint32_t reason) { return ERR_PACK_CODE(lib, reason); }

// The text attached to the newest error, "" when none.
inline std::string newest_data() {
    const char* data = nullptr;
    int flags = 0;
    // Looks at the newest error without removing it, so a test can still check its code
    // afterwards. The flag is tested because attached data is not text in every case.
    ERR_peek_newest_with_data(&data, &flags);
    return data != nullptr && (flags & ERR_TXT_STRING) ? data : "";
}

}  // namespace toy
