// The "file" store loader: plain paths and "file:" URIs (RFC 8089) name a
// file, whose objects are decoded one per load by a decoder chain of the
// loader's own, or a directory, whose entries are handed out as names.
#include <string.h>

#include "internal/call.h"
#include "internal/codec_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "internal/runtime.h"
#include "internal/store.h"
#include "internal/x509_store.h"
#include "providers/implementations/storemgmt/file_store_local.h"
#include "varnel/bio.h"
#include "varnel/crypto.h"
#include "varnel/decoder.h"
#include "varnel/err.h"
#include "varnel/provider.h"
#include "varnel/x509.h"

namespace {

namespace rt = tamzel::rt;

constexpr size_t kSearchNameSize = 9;  // 8 hexadecimal digits and the terminator

enum class Kind { File, Dir };

// One open loader. kind is fixed at opening and decides which group of fields is live; the other
// group stays zero. For a file, each load runs bio through decoders. For a directory, entry holds
// a name read ahead, which load offers to the caller and then replaces. file_eof answers from the
// same state, and file_close frees according to kind.
struct FileCtx {
    VARL_PROV_CONTEXT* provctx;
    // The URI as the caller wrote it, or null for an attached stream. Entry names in a directory
    // are built onto it.
    char* uri;
    Kind kind;
    // file
    BIO* bio;
    // Null until the first load, which leaves time to set the parameters the chain is built from.
    VARL_DECODER_CTX* decoders;
    char* input_type;
    char* propq;
    // directory
    rt::Dir* dir;
    bool end;
    // An empty string means no subject filter; otherwise eight hex digits.
    char search_name[kSearchNameSize];
    char* entry;
    // Tells why entry is null: nonzero after a failed read or copy, zero at the end of the
    // directory.
    int32_t last_errno;
    // Zero means no expectation. For a file it picks the structure the decoders look for; in a
    // directory it works only together with search_name.
    int expected;
};

// What the decoders' construct callback passes the load's caller.
struct ObjectSink {
    VARL_OBJECT_CALLBACK* cb;
    void* cbarg;
};

FileCtx* new_ctx(VARL_PROV_CONTEXT* provctx, const char* uri, Kind kind) {
    auto* ctx = static_cast<FileCtx*>(VARL_zalloc(sizeof(FileCtx)));
    // One branch covers both failures: ctx may be null here, and freeing null does nothing. A null
    // uri is allowed and skips the copy.
    if (ctx == nullptr || (uri != nullptr && (ctx->uri = VARL_strdup(uri)) == nullptr)) {
        VARL_free(ctx);
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ctx->provctx = provctx;
    ctx->kind = kind;
    return ctx;
}

int file_close(void* vctx);

// Takes over source in every case: if no context can be made it is released here, so callers have
// nothing to clean up.
FileCtx* file_open_stream(BIO* source, const char* uri, VARL_PROV_CONTEXT* provctx) {
    FileCtx* ctx = new_ctx(provctx, uri, Kind::File);
    if (ctx == nullptr) {
        BIO_release_chain(source);
        return nullptr;
    }
    ctx->bio = source;
    return ctx;
}

// Reads the next directory entry into ctx; none and no error ends it.
void next_entry(FileCtx* ctx) {
    VARL_free(ctx->entry);
    ctx->entry = nullptr;
    // dir_next returns null both at the end and on an error, and only errno tells them apart. It
    // is cleared before the call and read right after, before anything else can change it.
    tamzel::tamzel_set_errno(0);
    const char* name = rt::dir_next(ctx->dir);
    ctx->last_errno = tamzel::tamzel_get_errno();
    if (name != nullptr) {
        ctx->entry = VARL_strdup(name);
        // Recorded as an error rather than the end, so the next load reports it instead of
        // stopping quietly.
        if (ctx->entry == nullptr) ctx->last_errno = rt::kENOMEM;
    } else if (ctx->last_errno == 0) {
        ctx->end = true;
    }
}

FileCtx* file_open_dir(const char* path, const char* uri, VARL_PROV_CONTEXT* provctx) {
    FileCtx* ctx = new_ctx(provctx, uri, Kind::Dir);
    if (ctx == nullptr) return nullptr;
    tamzel::tamzel_set_errno(0);
    ctx->dir = rt::dir_open(path);
    // The first entry is read at opening: an unreadable directory fails here, while an empty one
    // opens with end already set.
    if (ctx->dir != nullptr) next_entry(ctx);
    else
        ctx->last_errno = tamzel::tamzel_get_errno();
    if (ctx->entry == nullptr && ctx->last_errno != 0) {
        VARL_RAISE_DATA_AS("file_open_dir", ERR_LIB_SYS, ctx->last_errno, "Calling VARNEL_DIR_read(\"%s\")", path);
        file_close(ctx);
        return nullptr;
    }
    return ctx;
}

bool starts_nocase(const char* s, const char* prefix) {
    return VARNEL_compare_nocase_n(s, prefix, strlen(prefix)) == 0;
}

// Collects one or two candidate paths, takes the first that stat finds, and opens it as a
// directory or a file. The error mark lets a later success discard the failures of earlier
// candidates.
void* file_open(void* provctx, const char* uri) {
    struct Candidate {
        const char* path;
        bool from_uri;  // taken from after "file:": must be absolute
    } paths[2] = {{uri, false}, {nullptr, false}};
    int count = 1;
    ERR_place_mark();
    if (starts_nocase(uri, "file:")) {
        const char* rest = uri + 5;
        if (rest[0] == '/' && rest[1] == '/') {
            const char* auth = rest + 2;
            // RFC 8089 2: an empty authority or "localhost" is this host.
            if (starts_nocase(auth, "localhost/")) {
                paths[0] = {auth + 9, true};
            } else if (auth[0] == '/') {
                paths[0] = {auth, true};
            } else {
                VARL_RAISE(ERR_LIB_PROV, PROV_R_URI_AUTHORITY_UNSUPPORTED);
                // Drops only the mark; the error just raised stays for the caller.
                ERR_drop_last_mark();
                return nullptr;
            }
        } else {
            // Without an authority the whole string stays the first candidate: for "file:/etc/x",
            // a file literally so named wins over "/etc/x".
            paths[count++] = {rest, true};
        }
    }
    const char* path = nullptr;
    rt::FileStatus st{};
    for (int i = 0; i < count && path == nullptr; i++) {
        // For "file:x.pem" the literal name is tried first; if it is not found, "x.pem" is refused
        // here without a stat, being relative.
        if (paths[i].from_uri && paths[i].path[0] != '/') {
            VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_PATH_MUST_BE_ABSOLUTE, "Given path=%s", paths[i].path);
            ERR_drop_last_mark();
            return nullptr;
        }
        if (rt::stat(paths[i].path, &st) == 0)
            path = paths[i].path;
        else
            VARL_RAISE_DATA(ERR_LIB_SYS, tamzel::tamzel_get_errno(), "calling stat(%s)", paths[i].path);
    }
    if (path == nullptr) {
        ERR_drop_last_mark();
        return nullptr;
    }
    // A path was found, so the stat errors of a candidate tried before it are removed. On the
    // failure returns above they are kept.
    ERR_unwind_to_mark();
    auto* pctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    // Passes uri along with path, so that entry names keep the caller's form, "file:" included.
    if ((st.mode & rt::kS_IFMT) == rt::kS_IFDIR) return file_open_dir(path, uri, pctx);
    BIO* bio = BIO_new_file(path, "rb");
    return bio != nullptr ? file_open_stream(bio, uri, pctx) : nullptr;
}

// An attached stream has no URI. It is always Kind::File, so the directory code that needs one
// never sees it.
void* file_attach(void* provctx, VARL_SHARED_BIO* cin) {
    auto* pctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    BIO* bio = varl_prov_bio_over_core(pctx, cin);
    return bio != nullptr ? file_open_stream(bio, nullptr, pctx) : nullptr;
}

constexpr VARL_PARAM kSettable[] = {
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"expect", VARL_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {"subject", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"input-type", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const VARL_PARAM* file_settable_ctx_params(void*) { return kSettable; }

// Replaces *field with a copy of the string parameter; false on failure.
bool replace_string(const VARL_PARAM* p, char** field) {
    char* copy = nullptr;
    // The new string is read before the old one is freed, so a failure leaves the field as it was.
    if (!VARL_PARAM_read_utf8_string(p, &copy, 0)) return false;
    VARL_free(*field);
    *field = copy;
    return true;
}

// "properties" and "input-type" are skipped without error for a directory, "expect" applies to
// both kinds, and "subject" is an error for a file. The decoder chain is built once, at the first
// load, so the first three no longer affect a file after that.
int file_set_ctx_params(void* vctx, const VARL_PARAM params[]) {
    auto* ctx = static_cast<FileCtx*>(vctx);
    if (params == nullptr) return 1;
    if (ctx->kind == Kind::File) {
        const VARL_PARAM* p = VARL_PARAM_find_const(params, "properties");
        if (p != nullptr && !replace_string(p, &ctx->propq)) return 0;
        p = VARL_PARAM_find_const(params, "input-type");
        if (p != nullptr && !replace_string(p, &ctx->input_type)) return 0;
    }
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "expect");
    if (p != nullptr && !VARL_PARAM_read_int(p, &ctx->expected)) return 0;
    p = VARL_PARAM_find_const(params, "subject");
    if (p == nullptr) return 1;
    if (ctx->kind == Kind::File) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_SEARCH_ONLY_SUPPORTED_FOR_DIRECTORIES);
        return 0;
    }
    const void* der = nullptr;
    size_t len = 0;
    if (!VARL_PARAM_read_octet_view(p, &der, &len)) return 0;
    const auto* in = static_cast<const unsigned char*>(der);
    // The subject arrives as a DER name; only its hash is kept, as the base name that matching
    // entries must have.
    X509_NAME* name = X509_NAME_from_der(nullptr, &in, static_cast<long>(len));
    if (name == nullptr) return 0;
    int ok = 0;
    const unsigned long hash =
        X509_NAME_dir_hash(name, varl_prov_ctx_library_context(ctx->provctx), nullptr, &ok);
    X509_NAME_release(name);
    if (!ok) return 0;
    // "%08lx": the low 32 bits, zero-padded.
    static constexpr char kHex[] = "0123456789abcdef";
    // Highest digit first: the shift runs from 28 for i = 0 down to 0 for i = 7. A hash of 0x1a2b
    // becomes "00001a2b".
    for (int i = 0; i < 8; i++) ctx->search_name[i] = kHex[(hash >> (28 - 4 * i)) & 0xf];
    ctx->search_name[8] = '\0';
    return 1;
}

// Runs when the chain has decoded an object, and passes its parameters straight to the load's
// caller, whose result becomes the decoder's.
int construct_object(VARL_DECODER_STEP*, const VARL_PARAM* params, void* data) {
    auto* sink = static_cast<ObjectSink*>(data);
    return tamzel::call(sink->cb, params, sink->cbarg);
}

// The construct data is an ObjectSink on load_file's stack, so there is nothing to free.
void cleanup_nothing(void*) {}

// Builds the chain from ctx's current settings. On failure it may leave a partial chain in
// ctx->decoders, which load_file destroys.
bool file_setup_decoders(FileCtx* ctx) {
    VARL_DECODER_CTX* d = VARL_DECODER_CTX_new();
    if (d == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return false;
    }
    // Stored before the steps that can fail, so load_file can find and destroy it.
    ctx->decoders = d;
    if (!VARL_DECODER_CTX_set_input_type(d, ctx->input_type)) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_VARL_DECODER_LIB);
        return false;
    }
    // Any other expectation sets no structure and leaves the decoders unrestricted.
    const char* structure = ctx->expected == VARL_STORE_INFO_CERT  ? "Certificate"
                            : ctx->expected == VARL_STORE_INFO_CRL ? "CertificateList"
                                                                   : nullptr;
    if (structure != nullptr && !VARL_DECODER_CTX_set_input_structure(d, structure)) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_VARL_DECODER_LIB);
        return false;
    }
    for (const VARL_ALGORITHM_ROW* row = tamzel::prov::store::kObjDecoders; row->algorithm_names != nullptr; row++) {
        VARL_DECODER* dec = varl_decoder_from_algorithm(0, row, nullptr);
        if (dec == nullptr) {
            VARL_RAISE(ERR_LIB_PROV, ERR_R_VARL_DECODER_LIB);
            return false;
        }
        VARL_DECODER_STEP* step = varl_decoder_instance_new(dec, ctx->provctx);
        VARL_DECODER_release(dec);  // the step keeps it
        if (step == nullptr) return false;
        if (!varl_decoder_ctx_add_decoder_inst(d, step)) {
            // A step that was not added still belongs to this function; once added, it goes with
            // the chain.
            varl_decoder_instance_free(step);
            VARL_RAISE(ERR_LIB_PROV, ERR_R_VARL_DECODER_LIB);
            return false;
        }
    }
    // propq is used here, which is why "properties" must be set before the first load.
    if (!VARL_DECODER_CTX_add_extra(d, varl_prov_ctx_library_context(ctx->provctx), ctx->propq) ||
        !VARL_DECODER_CTX_set_construct(d, &construct_object) || !VARL_DECODER_CTX_set_cleanup(d, &cleanup_nothing)) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_VARL_DECODER_LIB);
        return false;
    }
    return true;
}

int load_file(FileCtx* ctx, VARL_OBJECT_CALLBACK* cb, void* cbarg, VARL_PASSPHRASE_CALLBACK* pw_cb,
              void* pw_cbarg) {
    if (ctx->decoders == nullptr && !file_setup_decoders(ctx)) {
        VARL_DECODER_CTX_destroy(ctx->decoders);
        // Reset to null so that the next load builds the chain anew instead of using a destroyed
        // one.
        ctx->decoders = nullptr;
        return 0;
    }
    ObjectSink sink{cb, cbarg};
    if (!VARL_DECODER_CTX_set_construct_data(ctx->decoders, &sink) ||
        (pw_cb != nullptr && !VARL_DECODER_CTX_set_passphrase_callback(ctx->decoders, pw_cb, pw_cbarg)))
        return 0;
    ERR_place_mark();
    const int ok = VARL_DECODER_from_bio(ctx->decoders, ctx->bio);
    // sink dies with this call while the chain lives on, so the pointer to it is taken out.
    VARL_DECODER_CTX_set_construct_data(ctx->decoders, nullptr);
    // Running out of data is not an error.
    const uint32_t newest = ERR_peek_newest_code();
    // Only the decoder library's "unsupported" at the end of the stream counts as running dry, and
    // its errors are removed. Other errors stay. In both cases ok is returned unchanged, and
    // file_eof tells the caller that the data has ended.
    if (BIO_ctrl(ctx->bio, BIO_CTRL_EOF, 0, nullptr) > 0 && ERR_LIBRARY_ID(newest) == ERR_LIB_DECODER &&
        ERR_REASON_ID(newest) == ERR_REASON_ID(ERR_R_UNSUPPORTED))
        ERR_unwind_to_mark();
    else
        ERR_drop_last_mark();
    return ok;
}

// "<hash>." then, for a CRL, "r", then decimal digits.
bool matches_search(const FileCtx* ctx, const char* name) {
    // With search_name "00001a2b", "00001a2b.0" has a certificate's form and "00001a2b.r0" a
    // CRL's; "00001a2b.", "00001a2b.r" and "00001a2b.0x" match neither.
    const size_t n = strlen(ctx->search_name);
    if (VARNEL_compare_nocase_n(name, ctx->search_name, n) != 0 || name[n] != '.') return false;
    const char* p = name + n + 1;
    const bool crl = *p == 'r';
    if (crl) p++;
    if (*p == '\0') return false;
    for (; *p != '\0'; p++)
        if (*p < '0' || *p > '9') return false;
    if (ctx->expected == VARL_STORE_INFO_CERT) return !crl;
    if (ctx->expected == VARL_STORE_INFO_CRL) return crl;
    // With no expectation both forms pass; an expected type other than these two matches no name.
    return ctx->expected == 0;
}

bool accepted(const FileCtx* ctx, const char* name) {
    // Drops "." and ".." along with hidden files, filter or not.
    if (name[0] == '.') return false;
    return ctx->search_name[0] == '\0' || matches_search(ctx, name);
}

// The entry's URI: the directory's, a separator unless it already ends in
// one ("/", or ":" after a volume name), and the name.
char* file_name_to_uri(const FileCtx* ctx, const char* name) {
    const size_t ulen = strlen(ctx->uri);
    const bool sep = ulen > 0 && (ctx->uri[ulen - 1] == '/' || ctx->uri[ulen - 1] == ':');
    const size_t nlen = strlen(name);
    // Room for a separator is reserved even if unused: "certs" and "a.pem" take 5 + 1 + 5 + 1 = 12
    // bytes as "certs/a.pem".
    auto* out = static_cast<char*>(VARL_malloc(ulen + 1 + nlen + 1));
    if (out == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    memcpy(out, ctx->uri, ulen);
    size_t at = ulen;
    if (!sep) out[at++] = '/';
    // The extra byte copies the name's terminator too.
    memcpy(out + at, name, nlen + 1);
    return out;
}

// Hands out one name per call, skipping entries that are not accepted. Skipping can reach the end,
// so a load may return 0 with no error even though file_eof had just said there was more.
int file_load_dir_entry(FileCtx* ctx, VARL_OBJECT_CALLBACK* cb, void* cbarg) {
    for (;;) {
        if (ctx->entry == nullptr) {
            if (!ctx->end) VARL_RAISE(ERR_LIB_SYS, ctx->last_errno);
            return 0;
        }
        char* uri = nullptr;
        // Returns before moving on, so the entry is still there for another load.
        if (accepted(ctx, ctx->entry) && (uri = file_name_to_uri(ctx, ctx->entry)) == nullptr) return 0;
        // Reads ahead before the callback, so file_eof is right once the last entry has been
        // delivered. An error in this read does not spoil the current name; the next load raises
        // it.
        next_entry(ctx);
        if (uri == nullptr) continue;
        int type = VARL_OBJECT_NAME;
        VARL_PARAM params[3];
        params[0] = VARL_PARAM_make_int("type", &type);
        params[1] = VARL_PARAM_make_utf8_string("data", uri, 0);
        params[2] = VARL_PARAM_make_terminator();
        const int ok = tamzel::call(cb, static_cast<const VARL_PARAM*>(params), cbarg);
        // The URI lives only for the callback, so a receiver that needs it longer must copy it.
        VARL_free(uri);
        return ok;
    }
}

int file_load(void* vctx, VARL_OBJECT_CALLBACK* cb, void* cbarg, VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_cbarg) {
    auto* ctx = static_cast<FileCtx*>(vctx);
    return ctx->kind == Kind::File ? load_file(ctx, cb, cbarg, pw_cb, pw_cbarg) : file_load_dir_entry(ctx, cb, cbarg);
}

// For a file, the end needs both no bytes still pending in the BIO chain and an end-of-file report
// from it.
int file_eof(void* vctx) {
    auto* ctx = static_cast<FileCtx*>(vctx);
    if (ctx->kind == Kind::Dir) return ctx->end ? 1 : 0;
    return BIO_ctrl(ctx->bio, BIO_CTRL_PENDING, 0, nullptr) == 0 && BIO_ctrl(ctx->bio, BIO_CTRL_EOF, 0, nullptr) > 0
               ? 1
               : 0;
}

// Also used by file_open_dir on a context whose directory never opened, hence the null test on
// dir.
int file_close(void* vctx) {
    auto* ctx = static_cast<FileCtx*>(vctx);
    if (ctx == nullptr) return 1;
    if (ctx->kind == Kind::File) {
        BIO_release_chain(ctx->bio);
        VARL_DECODER_CTX_destroy(ctx->decoders);
        VARL_free(ctx->propq);
        VARL_free(ctx->input_type);
    } else {
        if (ctx->dir != nullptr) rt::dir_close(ctx->dir);
        VARL_free(ctx->entry);
    }
    VARL_free(ctx->uri);
    VARL_free(ctx);
    return 1;
}

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_file_store_functions[] = {
    {VARL_FUNC_STORE_OPEN, VARL_PROV_FN(&file_open)},
    {VARL_FUNC_STORE_ATTACH, VARL_PROV_FN(&file_attach)},
    {VARL_FUNC_STORE_SETTABLE_CTX_PARAMS, VARL_PROV_FN(&file_settable_ctx_params)},
    {VARL_FUNC_STORE_SET_CTX_PARAMS, VARL_PROV_FN(&file_set_ctx_params)},
    {VARL_FUNC_STORE_LOAD, VARL_PROV_FN(&file_load)},
    {VARL_FUNC_STORE_EOF, VARL_PROV_FN(&file_eof)},
    {VARL_FUNC_STORE_CLOSE, VARL_PROV_FN(&file_close)},
    {0, nullptr},
};
