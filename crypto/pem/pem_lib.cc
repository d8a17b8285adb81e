// PEM blocks (RFC 7468): reading with the line rules of RFC 1421 headers,
// name matching, and writing.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pem_impl.h"
#include "internal/pkey_asn1.h"
#include "internal/slots.h"
#include "varnel/bio.h"
#include "varnel/engine.h"
#include "varnel/evp.h"
#include "varnel/pkey_asn1.h"

namespace {

// Reads and writes PEM blocks. For a read, get_name skips lines up to a BEGIN marker,
// get_header_and_data sorts the lines up to the matching END marker into two memory BIOs, and
// PEM_read_bio_ex decodes the base64 text. pem_read_matching_block repeats that read until
// pem_name_matches accepts the name, then applies any decryption the header asks for. The read
// flags choose how pem_tidy_line cleans a line and which kind of memory is used, so whoever
// receives a block must release it in that same kind. PEM_write_bio goes the other way.
constexpr int kLineBuffer = 256;
// Two bytes less than the buffer, because pem_tidy_line may add a newline and a NUL after a full
// line: with 254 bytes of text they land at indexes 254 and 255.
constexpr int kLineRead = 254;
// 64 base64 characters plus the newline that pem_tidy_line puts back.
constexpr int kBodyLine = 65;
// Input bytes per encoding step. With 48 bytes to a 65-byte output line, 5120 bytes plus at most
// 47 held over from the step before give 107 full lines, 6955 bytes, which fit in kEncodeBuffer.
constexpr int kEncodeChunk = 5120;
constexpr int kEncodeBuffer = 8192;

constexpr char kBegin[] = "-----BEGIN ";
constexpr char kEnd[] = "-----END ";
constexpr char kTail[] = "-----\n";
constexpr size_t kBeginLen = sizeof kBegin - 1;
constexpr size_t kEndLen = sizeof kEnd - 1;
constexpr size_t kTailLen = sizeof kTail - 1;

bool is_base64_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

bool starts_with(const char* s, const char* prefix, size_t n) { return std::strncmp(s, prefix, n) == 0; }

// Memory of the flags' kind.
void* alloc_kind(size_t n, bool secure) { return secure ? CRYPTO_secmem_alloc(n, __FILE__, __LINE__) : VARL_malloc(n); }
// The kind must be the one used in alloc_kind. The size counts only for secure memory, which is
// wiped; ordinary memory is freed as it is, so key material goes through free_wiped instead.
void free_kind(void* p, size_t n, bool secure) {
    if (secure)
        CRYPTO_secmem_release_wiped(p, n, __FILE__, __LINE__);
    else
        VARL_free(p);
}

// The collected text and the body may be key material: wiped either way.
void free_wiped(void* p, size_t n, bool secure) {
    if (secure)
        CRYPTO_secmem_release_wiped(p, n, __FILE__, __LINE__);
    else
        VARL_clear_free(p, n);
}

// A 256-byte line buffer, wiped when the read is secure.
struct LineBuffer {
    char* p;
    bool secure;
    // The allocation can fail, so users test p before the first read.
    explicit LineBuffer(bool s) : p(static_cast<char*>(alloc_kind(kLineBuffer, s))), secure(s) {}
    ~LineBuffer() {
        if (p) free_kind(p, kLineBuffer, secure);
    }
    // The destructor frees p, so a copy would free it twice.
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
};

struct BioHolder {
    BIO* b = nullptr;
    ~BioHolder() { BIO_release(b); }
};

// Reads on until a line holds a whole BEGIN marker and returns the text between its dashes in
// *name, which the caller frees in the flags' memory kind. Lines before the marker are dropped, so
// explanatory text may precede a block.
bool get_name(BIO* bio, char** name, unsigned int flags) {
    bool secure = flags & PEM_READ_SECURE_MEMORY;
    LineBuffer line(secure);
    if (!line.p) {
        VARL_RAISE_AS("PEM_read_bio_ex", ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        return false;
    }
    // Only the first line read by this call is checked for a byte order mark.
    bool first = true;
    for (;;) {
        int n = BIO_gets(bio, line.p, kLineRead + 1);
        // End of input and a read error both end up here. pem_read_matching_block looks for this
        // reason code to add the name it expected.
        if (n <= 0) {
            VARL_RAISE_AS("PEM_read_bio_ex", ERR_LIB_PEM, PEM_R_NO_START_LINE);
            return false;
        }
        // The base64-only rule is masked out because a marker's dashes and spaces are not base64
        // characters and the line would be cut to nothing.
        int len = pem_tidy_line(line.p, n, flags & ~PEM_READ_BASE64_ONLY, first);
        first = false;
        size_t l = static_cast<size_t>(len);
        // The length test comes first so that the tail comparison cannot start before the buffer
        // and nl cannot wrap. For "-----BEGIN CMS-----\n" the length is 20, and 20 - 11 - 6 leaves
        // 3 for the name.
        if (l >= kBeginLen + kTailLen && starts_with(line.p, kBegin, kBeginLen) &&
            std::memcmp(line.p + l - kTailLen, kTail, kTailLen) == 0) {
            size_t nl = l - kBeginLen - kTailLen;
            *name = static_cast<char*>(alloc_kind(nl + 1, secure));
            if (!*name) {
                VARL_RAISE_AS("PEM_read_bio_ex", ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
                return false;
            }
            std::memcpy(*name, line.p + kBeginLen, nl);
            (*name)[nl] = '\0';
            return true;
        }
    }
}

// header_unseen means neither a colon nor a blank line has been met, so the lines so far may be
// header or body. A colon moves it to header_open and a blank line to header_closed, after which
// lines are body.
enum class HeaderState { header_unseen, header_open, header_closed };

// Collects lines in *header until a blank line shows that a header came first, then in *data. If
// neither colon nor blank line appears, the collected lines were the body and the two BIO pointers
// are swapped at the end. Success means that an END marker with the same name was found, not that
// there is any body.
bool get_header_and_data(BIO* bio, BIO** header, BIO** data, const char* name, unsigned int flags) {
    LineBuffer line(flags & PEM_READ_SECURE_MEMORY);
    if (!line.p) {
        VARL_RAISE_AS("PEM_read_bio_ex", ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        return false;
    }
    const size_t name_len = std::strlen(name);
    HeaderState state = HeaderState::header_unseen;
    BIO* target = *header;
    bool prev_partial = false, ended_short = false;
    for (;;) {
        int n = BIO_gets(bio, line.p, kLineRead + 1);
        if (n <= 0) {
            VARL_RAISE_AS("PEM_read_bio_ex", ERR_LIB_PEM, PEM_R_BAD_END_LINE);
            return false;
        }
        // A full read without a newline is a piece of a longer line, whose rest comes with the
        // next read.
        bool partial = n == kLineRead && line.p[kLineRead - 1] != '\n';
        // A colon is not a base64 character, so it marks the line as header text. This runs before
        // tidying, since the base64-only rule would cut the line at the colon.
        if (state == HeaderState::header_unseen && std::memchr(line.p, ':', static_cast<size_t>(n)))
            state = HeaderState::header_open;
        bool is_end = starts_with(line.p, kEnd, kEndLen);
        // END markers and header lines contain characters outside base64, so the base64-only rule
        // is lifted for them.
        unsigned int f = (is_end || state == HeaderState::header_open) ? flags & ~PEM_READ_BASE64_ONLY : flags;
        int len = pem_tidy_line(line.p, n, f, false);
        // A length of 1 is just the newline, so the line was blank after tidying.
        if (len == 1) {
            // When a line is exactly 254 characters long, its newline arrives alone in the next
            // read. That is the end of the long line, not a blank line that closes the header.
            if (prev_partial) {
                prev_partial = partial;
                continue;
            }
            // Only one blank line may separate header and body; a second one in the body is an
            // error.
            if (state == HeaderState::header_closed) {
                VARL_RAISE_AS("PEM_read_bio_ex", ERR_LIB_PEM, PEM_R_BAD_END_LINE);
                return false;
            }
            state = HeaderState::header_closed;
            target = *data;
            prev_partial = partial;
            continue;
        }
        if (is_end) {
            const char* rest = line.p + kEndLen;
            // The exact total length is checked first, so both comparisons stay within the line
            // and a longer name with the same beginning is refused.
            if (static_cast<size_t>(len) != kEndLen + name_len + kTailLen || std::memcmp(rest, name, name_len) != 0 ||
                std::memcmp(rest + name_len, kTail, kTailLen) != 0) {
                VARL_RAISE_AS("PEM_read_bio_ex", ERR_LIB_PEM, PEM_R_BAD_END_LINE);
                return false;
            }
            // No separator was seen, so the text gathered in *header is the body. After the swap
            // *header is the empty BIO and the caller gets an empty header string.
            if (state == HeaderState::header_unseen) {
                BIO* t = *header;
                *header = *data;
                *data = t;
            }
            return true;
        }
        // After a separator only the last body line may be shorter than 64 characters, so anything
        // but the END marker after a short line is an error.
        if (ended_short) {
            VARL_RAISE_AS("PEM_read_bio_ex", ERR_LIB_PEM, PEM_R_BAD_END_LINE);
            return false;
        }
        if (BIO_puts(target, line.p) < 0) return false;
        if (state == HeaderState::header_closed) {
            // The width rule holds only after a blank line. A block without a separator is still
            // in header_unseen here and may have lines of any length.
            if (len > kBodyLine) return false;
            if (len < kBodyLine) ended_short = true;
        }
        prev_partial = partial;
    }
}

// The whole text a memory BIO holds, in the flags' memory kind.
unsigned char* take_text(BIO* b, int* len, bool secure) {
    int n = BIO_pending_count(b);
    if (n < 0) return nullptr;
    // One extra byte for the NUL, so an empty BIO gives an empty string and not null. The block's
    // header relies on this.
    auto* p = static_cast<unsigned char*>(alloc_kind(static_cast<size_t>(n) + 1, secure));
    if (!p) return nullptr;
    if (n > 0 && BIO_read_bytes(b, p, n) != n) {
        free_kind(p, static_cast<size_t>(n) + 1, secure);
        return nullptr;
    }
    p[n] = 0;
    *len = n;
    return p;
}

// Tells whether the first prefix bytes of name are a key type that can decode this form:
// parameters, or a traditional private key. The lookup takes a length because the name runs on
// after the prefix.
bool is_key_type_name(const char* name, size_t prefix, bool engines, bool params) {
    ENGINE* e = nullptr;
    const EVP_PKEY_ASN1_OPS* m = EVP_PKEY_asn1_lookup_by_name(engines ? &e : nullptr, name, static_cast<int>(prefix));
    bool ok = m && (params ? m->param_decode != nullptr : m->old_priv_decode != nullptr);
    // The lookup may hand back an engine reference. It is given up only after the method's fields
    // have been read.
    if (e) ENGINE_finish(e);
    return ok;
}

// One-way rule: a caller asking for wanted also takes a block named accepted, but not the reverse.
struct NamePair {
    const char* wanted;
    const char* accepted;
};

// Pairs are not followed from one to the next. Asking for "CMS" accepts "PKCS7" but not "PKCS #7
// SIGNED DATA", which is listed only under "PKCS7".
constexpr NamePair kAliases[] = {
    {"DH PARAMETERS", "X9.42 DH PARAMETERS"},  {"CERTIFICATE", "X509 CERTIFICATE"},
    {"CERTIFICATE REQUEST", "NEW CERTIFICATE REQUEST"}, {"TRUSTED CERTIFICATE", "CERTIFICATE"},
    {"TRUSTED CERTIFICATE", "X509 CERTIFICATE"}, {"PKCS7", "CERTIFICATE"},
    {"PKCS7", "PKCS #7 SIGNED DATA"},          {"CMS", "CERTIFICATE"},
    {"CMS", "PKCS7"},
};

}  // namespace

// Cleans one line in place, ends it with exactly one newline and a NUL, and returns the length
// with the newline, so a blank line gives 1. The buffer needs room for len + 2 bytes. Trimming
// wins if both flag bits are set.
int pem_tidy_line(char* line, int len, unsigned int flags, bool first) {
    auto* u = reinterpret_cast<unsigned char*>(line);
    // Removes a UTF-8 byte order mark, which would otherwise keep the BEGIN marker from standing
    // at the start of the line.
    if (first && len > 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        std::memmove(line, line + 3, static_cast<size_t>(len) - 3);
        len -= 3;
        line[len] = '\0';
    }
    int n = 0;
    if (flags & PEM_READ_TRIM_WHITESPACE) {
        // A NUL ends the line: what follows it would be lost as text, and
        // with it the line's newline.
        const void* nul = std::memchr(line, '\0', static_cast<size_t>(len));
        // Strips trailing bytes up to and including the space, which covers CR and LF. The
        // unsigned view keeps bytes from 0x80 up from counting as negative and being stripped.
        n = nul ? static_cast<int>(static_cast<const char*>(nul) - line) : len;
        while (n > 0 && u[n - 1] <= ' ') --n;
    } else if (flags & PEM_READ_BASE64_ONLY) {
        while (n < len && is_base64_char(u[n])) ++n;
    } else {
        // Without a trimming flag the line stops at the first CR or LF, and other control
        // characters become spaces, so trailing blanks stay.
        while (n < len && line[n] != '\r' && line[n] != '\n') {
            if (u[n] < 32 || u[n] == 127) line[n] = ' ';
            ++n;
        }
    }
    line[n] = '\n';
    line[n + 1] = '\0';
    return n + 1;
}

// Length of the type in front of suffix, or 0 if there is none. "RSA PRIVATE KEY" with "PRIVATE
// KEY" gives 15 - 11 - 1 = 3, while plain "PRIVATE KEY" gives 0.
size_t pem_type_prefix_length(const char* name, const char* suffix) {
    size_t n = std::strlen(name), s = std::strlen(suffix);
    // The length test must come first, since the later terms subtract from n. It also makes any
    // result other than 0 at least one character.
    if (n <= s + 1 || std::strcmp(name + n - s, suffix) != 0 || name[n - s - 1] != ' ') return 0;
    return n - s - 1;
}

// Tries the exact name, then the two wildcard names, then the alias table. A wildcard returns its
// own verdict and never reaches the table.
bool pem_name_matches(const char* name, const char* wanted) {
    if (std::strcmp(name, wanted) == 0) return true;
    if (std::strcmp(wanted, PEM_NAME_ANY_PRIVATE_KEY) == 0) {
        if (std::strcmp(name, PEM_NAME_PKCS8) == 0 || std::strcmp(name, PEM_NAME_PKCS8INF) == 0) return true;
        size_t prefix = pem_type_prefix_length(name, "PRIVATE KEY");
        return prefix > 0 && is_key_type_name(name, prefix, false, false);
    }
    if (std::strcmp(wanted, PEM_NAME_PARAMETERS) == 0) {
        size_t prefix = pem_type_prefix_length(name, "PARAMETERS");
        return prefix > 0 && is_key_type_name(name, prefix, true, true);
    }
    for (const NamePair& p : kAliases)
        if (std::strcmp(wanted, p.wanted) == 0 && std::strcmp(name, p.accepted) == 0) return true;
    return false;
}

// Returns 1 with the first block whose name fits, decrypted if its header says so. The caller then
// owns *data, and *name_out if it asked for the name. On failure the three outputs are not
// written.
int pem_read_matching_block(unsigned char** data, long* len, char** name_out, const char* wanted, BIO* bio,
                            PEM_PASSPHRASE_CB* cb, void* u, unsigned int flags) {
    bool secure = flags & PEM_READ_SECURE_MEMORY;
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* body = nullptr;
    long body_len = 0;
    for (;;) {
        if (!PEM_read_bio_ex(bio, &name, &header, &body, &body_len, flags)) {
            if (ERR_REASON_ID(ERR_peek_oldest_code()) == PEM_R_NO_START_LINE)
                ERR_append_data(2, "Expecting: ", wanted);
            return 0;
        }
        if (pem_name_matches(name, wanted)) break;
        // PEM_read_bio_ex overwrites these pointers on its next call, so a block that does not
        // match is released first.
        pem_block_release(name, header, body, body_len, secure);
    }
    EVP_CIPHER_INFO cipher;
    // The body is decrypted in place, and body_len becomes the plain length.
    if (!PEM_get_EVP_CIPHER_INFO(header, &cipher) || !PEM_do_header(&cipher, body, &body_len, cb, u)) {
        pem_block_release(name, header, body, body_len, secure);
        return 0;
    }
    *data = body;
    *len = body_len;
    if (name_out)
        *name_out = name;
    else
        free_kind(name, std::strlen(name) + 1, secure);
    free_kind(header, std::strlen(header) + 1, secure);
    return 1;
}

// Frees what one successful read returned; null parts are skipped. The body is wiped in both
// memory kinds because it may be a key.
void pem_block_release(char* name, char* header, unsigned char* body, long body_len, bool secure) {
    if (name) free_kind(name, std::strlen(name) + 1, secure);
    if (header) free_kind(header, std::strlen(header) + 1, secure);
    if (body) {
        if (secure)
            free_kind(body, static_cast<size_t>(body_len), true);
        else
            VARL_clear_free(body, static_cast<size_t>(body_len));
    }
}

extern "C" {

// Returns 1 with a name, header and body owned by the caller, or 0 with all outputs null or zero.
// An empty body is a failure; a missing header is an empty string.
int PEM_read_bio_ex(BIO* bio, char** name_out, char** header_out, unsigned char** data_out, long* len_out,
                    unsigned int flags) {
    *name_out = nullptr;
    *header_out = nullptr;
    *data_out = nullptr;
    *len_out = 0;
    // The two flags give conflicting rules for where a line ends, so a call may choose only one.
    if ((flags & PEM_READ_TRIM_WHITESPACE) && (flags & PEM_READ_BASE64_ONLY)) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    bool secure = flags & PEM_READ_SECURE_MEMORY;
    const BIO_meth* kind = secure ? BIO_sink_secure_memory() : BIO_sink_memory();
    // These release both BIOs on every return. get_header_and_data may swap the pointers between
    // them, and each BIO is still released once.
    BioHolder header, data;
    header.b = BIO_create(kind);
    data.b = BIO_create(kind);
    if (!header.b || !data.b) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    char* name = nullptr;
    if (!get_name(bio, &name, flags)) return 0;
    // Declared before the first goto, since C++ does not let a jump to fail pass over initialised
    // variables.
    int text_len = 0, header_len = 0;
    unsigned char* text = nullptr;
    unsigned char* body = nullptr;
    char* head = nullptr;
    EVP_BASE64_CTX* ctx = nullptr;
    int out_len = 0, tail = 0;
    if (!get_header_and_data(bio, &header.b, &data.b, name, flags)) goto fail;
    if (BIO_pending_count(data.b) <= 0) goto fail;
    text = take_text(data.b, &text_len, secure);
    if (!text) goto fail;
    ctx = EVP_BASE64_CTX_alloc();
    if (!ctx) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        goto fail;
    }
    // Decoding shrinks the text, so its own length is room enough: a full 65-byte line yields 48
    // bytes.
    body = static_cast<unsigned char*>(alloc_kind(static_cast<size_t>(text_len) + 1, secure));
    if (!body) goto fail;
    EVP_DecodeStart(ctx);
    if (EVP_DecodeFeed(ctx, body, &out_len, text, text_len) < 0 ||
        EVP_DecodeFinish(ctx, body + out_len, &tail) < 0) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_BAD_BASE64_DECODE);
        goto fail;
    }
    // The final step may still write bytes after those of the feed, so both counts make up the
    // body length.
    out_len += tail;
    // Text that decodes to nothing (blanks only) is no body either.
    if (out_len == 0) goto fail;
    head = reinterpret_cast<char*>(take_text(header.b, &header_len, secure));
    if (!head) goto fail;
    EVP_BASE64_CTX_dispose(ctx);
    free_wiped(text, static_cast<size_t>(text_len) + 1, secure);
    *name_out = name;
    *header_out = head;
    *data_out = body;
    *len_out = out_len;
    return 1;
fail:
    // Reached only after get_name succeeded, so name is set, while text and body may still be
    // null. The output pointers have kept their null values.
    EVP_BASE64_CTX_dispose(ctx);
    if (text) free_wiped(text, static_cast<size_t>(text_len) + 1, secure);
    if (body) free_wiped(body, static_cast<size_t>(text_len) + 1, secure);
    free_kind(name, std::strlen(name) + 1, secure);
    return 0;
}

int PEM_read_bio_block(BIO* bio, char** name, char** header, unsigned char** data, long* len) {
    return PEM_read_bio_ex(bio, name, header, data, len, PEM_READ_TRIM_WHITESPACE);
}

int PEM_read_bio_matching(unsigned char** data, long* len, char** name, const char* wanted, BIO* bio,
                          PEM_PASSPHRASE_CB* cb, void* u) {
    return pem_read_matching_block(data, len, name, wanted, bio, cb, u, PEM_READ_TRIM_WHITESPACE);
}

int PEM_read_bio_matching_secure(unsigned char** data, long* len, char** name, const char* wanted, BIO* bio,
                                 PEM_PASSPHRASE_CB* cb, void* u) {
    return pem_read_matching_block(data, len, name, wanted, bio, cb, u,
                                   PEM_READ_TRIM_WHITESPACE | PEM_READ_SECURE_MEMORY);
}

// Returns the number of base64 characters written, newlines included but marker and header lines
// left out, or 0 on failure.
int PEM_write_bio(BIO* bio, const char* name, const char* header, const unsigned char* data, long len) {
    EVP_BASE64_CTX* ctx = EVP_BASE64_CTX_alloc();
    if (!ctx) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    EVP_EncodeStart(ctx);
    bool ok = true;
    // After the first short write ok stays false and later calls write nothing, so the steps below
    // need no checks of their own.
    auto put = [&](const void* p, size_t n) {
        if (ok && n > 0 && BIO_write_bytes(bio, p, static_cast<int>(n)) != static_cast<int>(n)) ok = false;
    };
    auto puts = [&](const char* s) { put(s, std::strlen(s)); };
    puts(kBegin);
    puts(name);
    puts(kTail);
    // The header text must end in its own newline; the one added here then makes the blank line a
    // reader needs to tell header from body.
    if (header && *header) {
        puts(header);
        puts("\n");
    }
    auto* buf = static_cast<unsigned char*>(VARL_malloc(kEncodeBuffer));
    if (!buf) {
        EVP_BASE64_CTX_dispose(ctx);
        VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The encoder keeps an incomplete line between rounds, so chunk borders do not show in the
    // output. EVP_EncodeFinish writes out what is left.
    long total = 0;
    for (long i = 0; ok && i < len;) {
        int n = len - i > kEncodeChunk ? kEncodeChunk : static_cast<int>(len - i);
        int out = 0;
        if (!EVP_EncodeFeed(ctx, buf, &out, data + i, n)) ok = false;
        put(buf, static_cast<size_t>(out));
        total += out;
        i += n;
    }
    int out = 0;
    EVP_EncodeFinish(ctx, buf, &out);
    put(buf, static_cast<size_t>(out));
    total += out;
    puts(kEnd);
    puts(name);
    puts(kTail);
    // The buffer held the encoded form of what may be a private key, so it is wiped.
    VARL_clear_free(buf, kEncodeBuffer);
    EVP_BASE64_CTX_dispose(ctx);
    // An empty input produces no base64 and is reported as a failure.
    if (!ok || total == 0) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_BUF_LIB);
        return 0;
    }
    return static_cast<int>(total);
}

}  // extern "C"
