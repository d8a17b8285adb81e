// Entries of interface "main" that do more than pass the caller's arguments
// on: fixed arguments added, two calls combined, argument arrays read as
// argument lists, long argument lists split over a record. Each one runs
// with the calling opener's data like every other slot.
#include <cstdarg>
#include <cstdint>

#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/runtime.h"
#include "internal/slots.h"
#include "internal/store.h"
#include "varnel/bio.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/http.h"
#include "varnel/ocsp.h"
#include "varnel/pkcs5.h"
#include "varnel/rsa.h"
#include "varnel/ssl.h"
#include "varnel/x509.h"

namespace tamzel {
namespace {

// ---- extra data: the class in front of the caller's arguments ----

template <int Class>
int alloc_ex_index(long argl, void* argp, CRYPTO_EX_new_fn new_fn, CRYPTO_EX_dup_fn dup_fn,
                   CRYPTO_EX_free_fn free_fn) {
    // The class is a template argument, so each slot has a function of its own with the class
    // fixed, and the caller passes only the remaining five arguments.
    return CRYPTO_alloc_ex_index(Class, argl, argp, new_fn, dup_fn, free_fn);
}

// ---- initialisation with fixed options and no settings ----

template <uint64_t Options>
int init_crypto() {
    return VARNEL_init_crypto(Options, nullptr);
}

template <uint64_t Options>
int init_ssl() {
    return VARNEL_init_ssl(Options, nullptr);
}

// ---- copies made under the glue's own source name ----

constexpr const char kGlueFile[] = "src/tamzel_glue";

// These signatures have no room for the caller's file and line, so the allocator is given
// kGlueFile and a fixed number in their place. The numbers do not follow the layout of this file
// and need no change when lines move.
char* clone_string(const char* text) { return CRYPTO_clone_string(text, kGlueFile, 2845); }
void* memdup(const void* data, size_t size) { return CRYPTO_memdup(data, size, kGlueFile, 19764); }
char* clone_string_n(const char* text, size_t n) { return CRYPTO_clone_string_n(text, n, kGlueFile, 19799); }

// The retired one-call error entry: the function code is not kept.
void put_error(int library, int /*function*/, int reason, const char* file, int line) {
    // The order matters: the entry is opened first, then the origin and the codes are written into
    // it. The null format means that no message text is added.
    ERR_open_entry();
    ERR_note_origin(file, line, "LIB_OBSOLETE_ERR_put_error");
    ERR_fill_entry(library, reason, nullptr);
}

int parse_url_short(const char* url, char** phost, char** pport, char** ppath, int* pssl) {
    // Only the order and the number of outputs differ from the full call: the SSL flag comes last
    // here and second there, and the parts this short form cannot return are passed as null.
    return VARL_HTTP_parse_url(url, pssl, nullptr, phost, pport, nullptr, ppath, nullptr, nullptr);
}

unsigned long name_dir_hash(const X509_NAME* name) { return X509_NAME_dir_hash(name, nullptr, nullptr, nullptr); }

unsigned long ctx_cipher_flags(const EVP_CIPHER_CTX* ctx) {
    // The flags are those of the cipher set in the context, not flags of the context itself.
    return EVP_CIPHER_flags_of(EVP_CIPHER_CTX_cipher_of(ctx));
}

// N, r and p come as 32-bit words.
int scrypt_default_words(const char* pass, size_t passlen, const unsigned char* salt, size_t saltlen, uint32_t N,
                         uint32_t r, uint32_t p, uint64_t maxmem, unsigned char* key, size_t keylen) {
    // Through this form N, r and p cannot exceed 0xFFFFFFFF; scrypt_split below takes them as
    // 64-bit values.
    return EVP_PBE_scrypt_default(pass, passlen, salt, saltlen, N, r, p, maxmem, key, keylen);
}

// ---- HTTP request contexts ----

int step_decode_crl(VARL_HTTP_REQ_CTX* rctx, X509_CRL** out) {
    // The item decides what kind of object is written through out, and the cast hides the type
    // from the compiler. Item and pointer type must therefore be changed together, here and in the
    // two forms below.
    return VARL_HTTP_REQ_CTX_step_decode(rctx, reinterpret_cast<ASN1_VALUE**>(out), X509_CRL_item());
}

int step_decode_x509(VARL_HTTP_REQ_CTX* rctx, X509** out) {
    return VARL_HTTP_REQ_CTX_step_decode(rctx, reinterpret_cast<ASN1_VALUE**>(out), X509_item());
}

// The OCSP forms: the response out comes first, the request's item is fixed.
int step_decode_ocsp(OCSP_RESPONSE** out, VARL_HTTP_REQ_CTX* rctx) {
    return VARL_HTTP_REQ_CTX_step_decode(rctx, reinterpret_cast<ASN1_VALUE**>(out), OCSP_RESPONSE_item());
}

int set_ocsp_request(VARL_HTTP_REQ_CTX* rctx, const OCSP_REQUEST* req) {
    // The content type and the item belong together: both say that the body is an encoded OCSP
    // request.
    return VARL_HTTP_REQ_CTX_set_asn1_body(rctx, "application/ocsp-request", OCSP_REQUEST_item(),
                                           reinterpret_cast<const ASN1_VALUE*>(req));
}

// An ASN.1 exchange: no content type expected, no time-out, no keep-alive;
// the request line is a POST when the method text says so.
int set_asn1_post(VARL_HTTP_REQ_CTX* rctx, const char* method, const char* path) {
    // The expectations are set first, and a failure there ends the call with 0 before any request
    // line is written.
    if (!VARL_HTTP_REQ_CTX_set_expected(rctx, nullptr, 1, 0, 0)) return 0;
    // Only the exact text "POST" counts; a null method, "post" or "GET" all give 0, which asks for
    // no POST.
    const int post = method != nullptr && __builtin_strcmp(method, "POST") == 0;
    return VARL_HTTP_REQ_CTX_set_request_line(rctx, post, nullptr, nullptr, path) ? 1 : 0;
}

// ---- argument arrays and variable argument lists ----


int format_into_words(char* buf, size_t size, const char* format, const void* words) {
    // Here words points to the arguments laid out as an array, so no va_list is needed. The caller
    // must supply as many as the format uses, as the length of the array is not passed.
    return varl_format_into_words(buf, size, format, words);
}

void append_data_words(int count, const void* words) { varl_err_append_data_words(count, words); }

void fill_entry_words(int library, int reason, const char* format, const void* words) {
    varl_err_fill_entry_words(library, reason, format, words);
}

// The true variable-argument forms: the interface comes first, then the
// fixed arguments; the opener's data is installed by hand.
int bio_format_va(amiga::Interface* self, BIO* b, const char* format, ...) {
    // A function ending in an ellipsis cannot be wrapped by one that forwards its arguments, so
    // the data switch is made here. It has to come before any library call, and it lasts until
    // scope is destroyed, after the result has been taken.
    DataScope scope(self->Data.EnvironmentVector);
    va_list ap;
    va_start(ap, format);
    // The result is kept in a local so that va_end can run before the return; the other forms
    // below that return a value do the same.
    int r = BIO_vformat(b, format, ap);
    va_end(ap);
    return r;
}

int format_into_va(amiga::Interface* self, char* buf, size_t size, const char* format, ...) {
    DataScope scope(self->Data.EnvironmentVector);
    va_list ap;
    va_start(ap, format);
    int r = BIO_vformat_into(buf, size, format, ap);
    va_end(ap);
    return r;
}

void append_data_va(amiga::Interface* self, int count, ...) {
    DataScope scope(self->Data.EnvironmentVector);
    va_list ap;
    va_start(ap, count);
    // There is no format here: count alone says how many arguments follow, so it must match what
    // the caller passed.
    ERR_append_data_v(count, ap);
    va_end(ap);
}

int store_control_va(amiga::Interface* self, VARL_STORE_HANDLE* ctx, int cmd, ...) {
    DataScope scope(self->Data.EnvironmentVector);
    va_list ap;
    va_start(ap, cmd);
    // The type of what follows depends on cmd, and the list is handed on unread.
    const int r = VARL_STORE_vcontrol(ctx, cmd, ap);
    va_end(ap);
    return r;
}

void fill_entry_va(amiga::Interface* self, int library, int reason, const char* format, ...) {
    DataScope scope(self->Data.EnvironmentVector);
    va_list ap;
    va_start(ap, format);
    ERR_fill_entry_v(library, reason, format, ap);
    va_end(ap);
}

// ---- argument lists split over a record ----

// A record of N machine words (32 bits on the target) from the opener's
// pool; the consuming entry frees it.
using Word = uintptr_t;

// Pointers and integers need different casts. A negative int survives the trip: -1 becomes a word
// of all ones, and from_word<int> turns that back into -1. A value wider than a machine word would
// lose its upper bits.
template <class T>
Word to_word(T v) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<Word>(v);
    else
        return static_cast<Word>(v);
}

template <class T>
T from_word(Word w) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(w);
    else
        return static_cast<T>(w);
}

// Stores the arguments in the order given, one word for each, whatever their types. The types are
// not recorded, so the consumer must know them.
template <class... A>
Word* pack(A... a) {
    auto* rec = static_cast<Word*>(rt::malloc(sizeof(Word) * sizeof...(A)));
    // An allocation failure travels as a null record; the consumers below test for it and report
    // their own failure, so a caller may pass the result on unchecked.
    if (rec == nullptr) return nullptr;
    // The fold over the comma operator runs from left to right, so the first argument lands in
    // word 0 and the next in word 1.
    Word* w = rec;
    ((*w++ = to_word(a)), ...);
    return rec;
}

// Frees the record when it goes out of scope.
struct Record {
    // The sole owner of the words for the length of one call. A second Record on the same pointer
    // would free it twice, so the consumers hold it as a plain local and do not copy it.
    Word* w;
    ~Record() { rt::free(w); }
    template <class T>
    T at(unsigned i) const {
        // No bounds or type check is made: i and T must be those of the matching pack call.
        return from_word<T>(w[i]);
    }
};

Word* x931_pack(const BIGNUM* Xp2, const BIGNUM* Xp, const BIGNUM* Xq1, const BIGNUM* Xq2, const BIGNUM* Xq,
                const BIGNUM* e, BN_GENCB* cb) {
    // The words follow the order in which RSA_X931_derive_key wants them after Xp1, which the
    // caller still passes directly. Word 5 is e and word 6 the callback; x931_derive reads them by
    // these numbers, so the two functions must change together.
    return pack(Xp2, Xp, Xq1, Xq2, Xq, e, cb);
}

int x931_derive(RSA* rsa, BIGNUM* p1, BIGNUM* p2, BIGNUM* q1, BIGNUM* q2, const BIGNUM* Xp1, Word* rec) {
    // With no record there is nothing to free and no argument to read, so this test comes before
    // the Record is made.
    if (rec == nullptr) return 0;
    // From here the record is freed whether the derivation succeeds or fails. The full call is
    // evaluated before r is destroyed, so the words are still there while they are read. The
    // caller must not use rec again, nor pass it to a second call.
    Record r{rec};
    using B = const BIGNUM*;
    return RSA_X931_derive_key(rsa, p1, p2, q1, q2, Xp1, r.at<B>(0), r.at<B>(1), r.at<B>(2), r.at<B>(3), r.at<B>(4),
                               r.at<B>(5), r.at<BN_GENCB*>(6));
}

Word* http_get_pack(void* arg, int buf_size, const VARNEL_PTR_STACK* headers, const char* expected_content_type,
                    int expect_asn1, size_t max_resp_len, int timeout) {
    // Seven words, 28 bytes on the target. http_get reads them back by number: 0 is the callback's
    // argument, 1 the buffer size, 5 the response limit and 6 the time-out.
    return pack(arg, buf_size, headers, expected_content_type, expect_asn1, max_resp_len, timeout);
}

BIO* http_get(const char* url, const char* proxy, const char* no_proxy, BIO* bio, BIO* rbio,
              VARL_HTTP_bio_cb_t bio_update_fn, Word* rec) {
    if (rec == nullptr) return nullptr;
    Record r{rec};
    // Only the words are freed afterwards. The header stack and the content type they point to
    // stay with the caller and must live until this call returns.
    return VARL_HTTP_get(url, proxy, no_proxy, bio, rbio, bio_update_fn, r.at<void*>(0), r.at<int>(1),
                         r.at<const VARNEL_PTR_STACK*>(2), r.at<const char*>(3), r.at<int>(4), r.at<size_t>(5),
                         r.at<int>(6));
}

Word* http_transfer_pack(void* arg, int buf_size, const VARNEL_PTR_STACK* headers, const char* content_type,
                         BIO* req, const char* expected_content_type, int expect_asn1, size_t max_resp_len,
                         int timeout, int keep_alive) {
    // Ten words, 40 bytes on the target. The request body and its content type make the numbering
    // differ from http_get_pack: the time-out is word 8 here and word 6 there, so the two records
    // cannot be exchanged.
    return pack(arg, buf_size, headers, content_type, req, expected_content_type, expect_asn1, max_resp_len,
                timeout, keep_alive);
}

BIO* http_transfer(VARL_HTTP_REQ_CTX** prctx, const char* server, const char* port, const char* path, int use_ssl,
                   const char* proxy, const char* no_proxy, BIO* bio, BIO* rbio, VARL_HTTP_bio_cb_t bio_update_fn,
                   Word* rec) {
    if (rec == nullptr) return nullptr;
    Record r{rec};
    // Word 4, the request body, is a BIO pointer; freeing the record leaves that BIO alone.
    return VARL_HTTP_do_transfer(prctx, server, port, path, use_ssl, proxy, no_proxy, bio, rbio, bio_update_fn,
                                 r.at<void*>(0), r.at<int>(1), r.at<const VARNEL_PTR_STACK*>(2),
                                 r.at<const char*>(3), r.at<BIO*>(4), r.at<const char*>(5), r.at<int>(6),
                                 r.at<size_t>(7), r.at<int>(8), r.at<int>(9));
}

Word* scrypt_pack(size_t saltlen, unsigned char* key, size_t keylen, VARL_LIBRARY_CONTEXT* libctx,
                  const char* propq) {
    // The salt's length travels in the record while the salt itself is passed directly, so both
    // calls must speak of the same salt. The key buffer in word 1 is written only by the second
    // call and has to stay valid until then.
    return pack(saltlen, key, keylen, libctx, propq);
}

int scrypt_split(const char* pass, size_t passlen, const unsigned char* salt, uint64_t N, uint64_t r, uint64_t p,
                 uint64_t maxmem, Word* rec) {
    if (rec == nullptr) return 0;
    // Named w here because r is already the scrypt parameter.
    Record w{rec};
    return EVP_PBE_scrypt_ex(pass, passlen, salt, w.at<size_t>(0), N, r, p, maxmem, w.at<unsigned char*>(1),
                             w.at<size_t>(2), w.at<VARL_LIBRARY_CONTEXT*>(3), w.at<const char*>(4));
}

// Packed for callers outside this library; nothing here reads it.
Word* pack_three(uint32_t a, uint32_t b, uint32_t c) { return pack(a, b, c); }

// The 68k entries of the HTTP consumers take some pointers in data
// registers; they read them by hand and call the slot.
template <class T>
T reg(const uint32_t* regs, unsigned r) {
    // Reads one argument from a single register, converted to T in the same way as for the
    // generated entries' arguments.
    return m68k::arg<T>(regs, m68k::Reg{static_cast<uint8_t>(r), m68k::kNone});
}

// Positions in the saved register array: the eight data registers take 0 to 7, so A0 is 8 and A3
// is 11.
constexpr unsigned kD0 = 0, kD1 = 1, kD2 = 2, kD3 = 3, kD4 = 4, kD5 = 5, kD6 = 6, kA0 = 8, kA1 = 9, kA2 = 10,
                   kA3 = 11;

// The callback and the three strings arrive in address registers, the two BIOs in D1 and D2 and
// the record in D0.
uint32_t http_get_68k(uint32_t* regs) {
    amiga::Interface* main = m68k::main_of(regs[m68k::kA6]);
    // Without a base there is no interface to call. The 0 returned reads as a null BIO, the same
    // answer as a failed request, but the record has not been consumed in this case.
    if (!main) return 0;
    using Fn = BIO* (*)(amiga::Interface*, const char*, const char*, const char*, BIO*, BIO*, VARL_HTTP_bio_cb_t,
                        Word*);
    // The call goes through the interface's vector and not straight to http_get, so that it runs
    // with the opener's data like a native call. Fn must repeat http_get's parameters after the
    // interface pointer, as the cast removes any check.
    auto fn = reinterpret_cast<Fn>(main->Vectors[slot::VARL_HTTP_get_split]);
    return m68k::word(call(fn, main, reg<const char*>(regs, kA0), reg<const char*>(regs, kA1),
                           reg<const char*>(regs, kA2), reg<BIO*>(regs, kD1), reg<BIO*>(regs, kD2),
                           reg<VARL_HTTP_bio_cb_t>(regs, kA3), reg<Word*>(regs, kD0)));
}

uint32_t http_transfer_68k(uint32_t* regs) {
    amiga::Interface* main = m68k::main_of(regs[m68k::kA6]);
    if (!main) return 0;
    using Fn = BIO* (*)(amiga::Interface*, VARL_HTTP_REQ_CTX**, const char*, const char*, const char*, int,
                        const char*, const char*, BIO*, BIO*, VARL_HTTP_bio_cb_t, Word*);
    auto fn = reinterpret_cast<Fn>(main->Vectors[slot::VARL_HTTP_do_transfer_split]);
    // Eleven arguments fill A0 to A3 and D0 to D6, so the path and the proxy strings have to sit
    // in data registers. The order of the reads is that of the C arguments, not of the registers:
    // the callback in A3 comes after D6, and the record in D0 comes last.
    return m68k::word(call(fn, main, reg<VARL_HTTP_REQ_CTX**>(regs, kA0), reg<const char*>(regs, kA1),
                           reg<const char*>(regs, kA2), reg<const char*>(regs, kD1), reg<int>(regs, kD2),
                           reg<const char*>(regs, kD3), reg<const char*>(regs, kD4), reg<BIO*>(regs, kD5),
                           reg<BIO*>(regs, kD6), reg<VARL_HTTP_bio_cb_t>(regs, kA3), reg<Word*>(regs, kD0)));
}

}  // namespace
}  // namespace tamzel

using namespace tamzel;

// Each of these slots is its own instantiation; the class named in the slot must match the
// template argument, or indices would be taken from another class's set.
TAMZEL_SLOT(CRYPTO_alloc_ex_index_bio, alloc_ex_index<CRYPTO_EX_INDEX_BIO>);
TAMZEL_SLOT(CRYPTO_alloc_ex_index_ssl, alloc_ex_index<CRYPTO_EX_INDEX_SSL>);
TAMZEL_SLOT(CRYPTO_alloc_ex_index_ssl_session, alloc_ex_index<CRYPTO_EX_INDEX_SSL_SESSION>);
TAMZEL_SLOT(CRYPTO_alloc_ex_index_ssl_ctx, alloc_ex_index<CRYPTO_EX_INDEX_SSL_CTX>);
TAMZEL_SLOT(CRYPTO_alloc_ex_index_ui, alloc_ex_index<CRYPTO_EX_INDEX_UI>);
TAMZEL_SLOT(CRYPTO_alloc_ex_index_x509, alloc_ex_index<CRYPTO_EX_INDEX_X509>);
TAMZEL_SLOT(CRYPTO_alloc_ex_index_x509_store_ctx, alloc_ex_index<CRYPTO_EX_INDEX_X509_STORE_CTX>);
TAMZEL_SLOT(CRYPTO_alloc_ex_index_dh, alloc_ex_index<CRYPTO_EX_INDEX_DH>);
TAMZEL_SLOT(CRYPTO_alloc_ex_index_dsa, alloc_ex_index<CRYPTO_EX_INDEX_DSA>);
TAMZEL_SLOT(CRYPTO_alloc_ex_index_rsa, alloc_ex_index<CRYPTO_EX_INDEX_RSA>);
TAMZEL_SLOT(CRYPTO_alloc_ex_index_engine, alloc_ex_index<CRYPTO_EX_INDEX_ENGINE>);

TAMZEL_SLOT(VARNEL_init_crypto_no_config, init_crypto<VARNEL_INIT_NO_LOAD_CONFIG>);
TAMZEL_SLOT(VARNEL_init_crypto_strings, init_crypto<VARNEL_INIT_LOAD_CRYPTO_STRINGS>);
TAMZEL_SLOT(VARNEL_init_crypto_algorithms, init_crypto<VARNEL_INIT_ADD_ALL_CIPHERS | VARNEL_INIT_ADD_ALL_DIGESTS>);
// The same two options as the slot above, with loading of the configuration added.
TAMZEL_SLOT(VARNEL_init_crypto_algorithms_config,
            init_crypto<VARNEL_INIT_ADD_ALL_CIPHERS | VARNEL_INIT_ADD_ALL_DIGESTS | VARNEL_INIT_LOAD_CONFIG>);
TAMZEL_SLOT(VARNEL_init_crypto_ciphers, init_crypto<VARNEL_INIT_ADD_ALL_CIPHERS>);
TAMZEL_SLOT(VARNEL_init_crypto_digests, init_crypto<VARNEL_INIT_ADD_ALL_DIGESTS>);
TAMZEL_SLOT(VARNEL_init_crypto_engine_dynamic, init_crypto<VARNEL_INIT_ENGINE_DYNAMIC>);
// Some options are given as bare values, and the slot's name carries the same digits.
TAMZEL_SLOT(VARNEL_init_crypto_engine_1000, init_crypto<0x1000>);
TAMZEL_SLOT(VARNEL_init_crypto_engine_builtin, init_crypto<VARNEL_INIT_ENGINE_VARNEL>);
TAMZEL_SLOT(VARNEL_init_crypto_engine_4000, init_crypto<0x4000>);
TAMZEL_SLOT(VARNEL_init_crypto_engine_2000, init_crypto<0x2000>);
TAMZEL_SLOT(VARNEL_init_crypto_engine_200, init_crypto<0x200>);
TAMZEL_SLOT(VARNEL_init_ssl_strings, init_ssl<VARNEL_INIT_LOAD_SSL_STRINGS | VARNEL_INIT_LOAD_CRYPTO_STRINGS>);
// No option bits: whatever VARNEL_init_ssl does without being asked is all that happens.
TAMZEL_SLOT(VARNEL_init_ssl_default, init_ssl<0>);

TAMZEL_SLOT(CRYPTO_clone_string_glue, clone_string);
TAMZEL_SLOT(CRYPTO_memdup_glue, memdup);
TAMZEL_SLOT(CRYPTO_clone_string_n_glue, clone_string_n);
TAMZEL_SLOT(ERR_put_error_obsolete, put_error);
TAMZEL_SLOT(VARL_HTTP_parse_url_short, parse_url_short);
TAMZEL_SLOT(X509_NAME_dir_hash_default, name_dir_hash);
TAMZEL_SLOT(EVP_CIPHER_CTX_cipher_flags, ctx_cipher_flags);
// The slot shares its name with the library function but leads to the wrapper that takes 32-bit
// words.
TAMZEL_SLOT(EVP_PBE_scrypt_default, scrypt_default_words);

TAMZEL_SLOT(VARL_HTTP_REQ_CTX_step_decode_crl, step_decode_crl);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_step_decode_x509, step_decode_x509);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_set_asn1_post, set_asn1_post);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_step_decode_ocsp, step_decode_ocsp);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_set_ocsp_request, set_ocsp_request);

// In this group the slot with the v takes an array of argument words and the one without it takes
// true variable arguments. The first goes through TAMZEL_SLOT; the second is entered as it stands,
// because it already takes the interface and switches the data itself.
TAMZEL_SLOT(BIO_vformat, varl_bio_format_words);
TAMZEL_SLOT_RECORD(BIO_format, bio_format_va);
TAMZEL_SLOT(BIO_vformat_into, format_into_words);
TAMZEL_SLOT_RECORD(BIO_format_into, format_into_va);
TAMZEL_SLOT(ERR_append_data_v, append_data_words);
TAMZEL_SLOT_RECORD(ERR_append_data, append_data_va);
TAMZEL_SLOT(ERR_fill_entry_v, fill_entry_words);
TAMZEL_SLOT_RECORD(ERR_fill_entry, fill_entry_va);
TAMZEL_SLOT(VARL_STORE_vcontrol, varl_store_control_words);
TAMZEL_SLOT_RECORD(VARL_STORE_control, store_control_va);

// A pack and a split slot are used as a pair: pack first, then split once with the record it
// returned. A record that is never passed to its split call is not freed by anything here.
TAMZEL_SLOT(RSA_X931_derive_key_split, x931_derive);
TAMZEL_SLOT(RSA_X931_derive_key_pack, x931_pack);
// These two consumers give their native and 68k entries separately, since the 68k one is written
// by hand above. Both lead to http_get, so a change to its parameters touches Fn and the register
// list as well.
TAMZEL_SLOT_RECORD(VARL_HTTP_get_split, ::tamzel::Entry<&http_get>::call);
TAMZEL_SLOT_68K_RECORD(VARL_HTTP_get_split, &http_get_68k);
TAMZEL_SLOT(VARL_HTTP_get_pack, http_get_pack);
TAMZEL_SLOT_RECORD(VARL_HTTP_do_transfer_split, ::tamzel::Entry<&http_transfer>::call);
TAMZEL_SLOT_68K_RECORD(VARL_HTTP_do_transfer_split, &http_transfer_68k);
TAMZEL_SLOT(VARL_HTTP_do_transfer_pack, http_transfer_pack);
TAMZEL_SLOT(EVP_PBE_scrypt_ex_split, scrypt_split);
TAMZEL_SLOT(VARNEL_pack_three_words, pack_three);
TAMZEL_SLOT(EVP_PBE_scrypt_ex_pack, scrypt_pack);

namespace tamzel {
namespace {

EVP_PKEY* quick_keygen_words(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const char* type, const void* words) {
    // The array form of the quick key generation. No count is passed, so type has to tell the
    // callee how many words to read.
    return varl_pkey_q_keygen_words(libctx, propq, type, words);
}

EVP_PKEY* quick_keygen_va(amiga::Interface* self, VARL_LIBRARY_CONTEXT* libctx, const char* propq, const char* type,
                          ...) {
    // As in the other variable-argument forms, the opener's data must be in place before the key
    // is made.
    DataScope scope(self->Data.EnvironmentVector);
    va_list ap;
    va_start(ap, type);
    // A failed generation shows only as the null returned here; it is passed on unchanged after
    // va_end.
    EVP_PKEY* key = EVP_PKEY_Q_vkeygen(libctx, propq, type, ap);
    va_end(ap);
    return key;
}

}  // namespace
}  // namespace tamzel

// The same split as for the formatting slots: the v form takes the word array, the form below
// takes true variable arguments.
TAMZEL_SLOT(EVP_PKEY_Q_vkeygen, quick_keygen_words);
TAMZEL_SLOT_RECORD(EVP_PKEY_Q_keygen, quick_keygen_va);
