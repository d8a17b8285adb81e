// Server information: version 2 records (context, type, length, data) kept
// in the current slot and offered as server extensions, from buffers and
// from PEM files of "SERVERINFO FOR" and "SERVERINFOV2 FOR" blocks.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_impl.h"
#include "varnel/pem.h"

namespace {

// Stands in for the context that a version 1 record does not carry. serverinfo_process compares
// against it to choose the legacy registration, so the converters and that test must agree on the
// value.
constexpr unsigned int kServerinfoV1Context = 0x1D0;
constexpr unsigned int kTls13CertificateContext = 0x1000;
constexpr int kAlertInternalError = 80, kAlertDecodeError = 50;

// Reads big-endian. The high bytes are widened before the shift, because a byte of 0x80 or more,
// promoted to int and shifted by 24, would not fit in an int. The bytes 00 00 01 D0 give 0x1D0.
uint32_t get_u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
unsigned get_u16(const unsigned char* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

// The server information of the slot the handshake presents.
bool slot_serverinfo(SSL* s, const unsigned char** info, size_t* len) {
    return ssl_get_server_cert_info_bytes(s, info, len) != 0 && *info != nullptr && *len > 0;
}

// Returns 1 to send the extension, 0 to leave it out and -1 to fail with *al set. On 1, *out
// points into the slot's stored bytes, not into a copy, which is why no free callback is
// registered with it.
int serverinfo_add_v2(SSL* s, unsigned int ext_type, unsigned int context, const unsigned char** out, size_t* outlen,
                      X509*, size_t chainidx, int* al, void*) {
    // In a TLS 1.3 Certificate message only for the end entity.
    if ((context & kTls13CertificateContext) != 0 && chainidx > 0) return 0;
    const unsigned char* info = nullptr;
    size_t len = 0;
    if (!slot_serverinfo(s, &info, &len)) return 0;
    // The search goes by type alone; the context of the record is not compared here. A type that
    // is not in the slot gives 0, so the extension is skipped without an error.
    const int r = ssl_serverinfo_find(info, len, ext_type, out, outlen);
    if (r == -1) {
        *al = kAlertInternalError;
        return -1;
    }
    return r;
}

// Adapts the legacy callback shape. Chain index 0 and a context without the 0x1000 bit mean that
// the end entity test in serverinfo_add_v2 does not stop it.
int serverinfo_add(SSL* s, unsigned int ext_type, const unsigned char** out, size_t* outlen, int* al, void* arg) {
    return serverinfo_add_v2(s, ext_type, kServerinfoV1Context, out, outlen, nullptr, 0, al, arg);
}

// A client never sends data in these extensions.
int serverinfo_parse_v2(SSL*, unsigned int, unsigned int, const unsigned char*, size_t inlen, X509*, size_t, int* al,
                        void*) {
    // An empty extension is how a client asks for the data, so zero length is accepted and
    // anything longer ends in a decode alert.
    if (inlen != 0) {
        *al = kAlertDecodeError;
        return 0;
    }
    return 1;
}

int serverinfo_parse(SSL* s, unsigned int ext_type, const unsigned char* in, size_t inlen, int* al, void* arg) {
    return serverinfo_parse_v2(s, ext_type, kServerinfoV1Context, in, inlen, nullptr, 0, al, arg);
}

// Walks version 2 records: 1 when they fill the buffer exactly; with a
// context, registers one server extension per record.
bool serverinfo_process(const unsigned char* info, size_t len, SSL_CTX* ctx) {
    if (info == nullptr || len == 0) return false;
    size_t off = 0;
    while (off < len) {
        // A record header takes 8 bytes: 4 of context, 2 of type, 2 of length. The loop condition
        // keeps off below len, so the subtraction cannot wrap.
        if (len - off < 8) return false;
        const uint32_t context = get_u32(info + off);
        const unsigned type = get_u16(info + off + 4);
        const size_t dlen = get_u16(info + off + 6);
        // Compares with what is left instead of adding to off. With 12 bytes and a stated length
        // of 5, 12 - 0 - 8 = 4 is less than 5 and the buffer is refused.
        if (len - off - 8 < dlen) return false;
        off += 8 + dlen;
        // Without a context the walk checks the layout and changes nothing, so a caller can
        // validate the whole buffer before it stores or registers.
        if (ctx == nullptr) continue;
        const int ok = context == kServerinfoV1Context
                           ? SSL_CTX_register_server_ext_legacy(ctx, type, serverinfo_add, nullptr, nullptr,
                                                                serverinfo_parse, nullptr)
                           : SSL_CTX_register_custom_ext(ctx, type, context, serverinfo_add_v2, nullptr, nullptr,
                                                         serverinfo_parse_v2, nullptr);
        // Extensions registered for earlier records stay registered when a later one fails.
        if (!ok) return false;
    }
    return true;
}

// Appends bytes to a growing buffer; false when it cannot grow.
bool append(unsigned char** buf, size_t* len, const unsigned char* p, size_t n) {
    // Asks for at least one byte, so that a null result can only mean failure. *buf is replaced
    // after success, which leaves the caller its old block to free.
    auto* grown = static_cast<unsigned char*>(VARL_realloc(*buf, *len + n > 0 ? *len + n : 1));
    if (grown == nullptr) return false;
    if (n > 0) std::memcpy(grown + *len, p, n);
    *buf = grown;
    *len += n;
    return true;
}

}  // namespace

extern "C" {

// Returns 1 with the data of the first record of that type, 0 when a well-formed walk finds none,
// and -1 for empty input or a record that overruns. Records after a match are not checked. The
// result points into serverinfo and lives as long as that buffer.
int ssl_serverinfo_find(const unsigned char* serverinfo, size_t serverinfo_length, unsigned int extension_type,
                        const unsigned char** extension_data, size_t* extension_length) {
    *extension_data = nullptr;
    *extension_length = 0;
    if (serverinfo == nullptr || serverinfo_length == 0) return -1;
    size_t off = 0;
    while (off < serverinfo_length) {
        if (serverinfo_length - off < 8) return -1;
        const unsigned type = get_u16(serverinfo + off + 4);
        const size_t dlen = get_u16(serverinfo + off + 6);
        if (serverinfo_length - off - 8 < dlen) return -1;
        if (type == extension_type) {
            *extension_data = serverinfo + off + 8;
            *extension_length = dlen;
            return 1;
        }
        off += 8 + dlen;
    }
    return 0;
}

int SSL_CTX_use_serverinfo_ex(SSL_CTX* ctx, unsigned int version, const unsigned char* serverinfo,
                              size_t serverinfo_length) {
    if (ctx == nullptr || serverinfo == nullptr || serverinfo_length == 0) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    unsigned char* v2 = nullptr;
    if (version == 1) {
        // Each version 1 record {type, length, data} gains the context word.
        size_t v2len = 0;
        size_t off = 0;
        bool ok = true;
        // A truncated record leaves the loop with off short of the end, which the length test
        // below turns into an error. A 7-byte record with 3 bytes of data becomes 4 + 7 = 11
        // bytes.
        while (ok && off < serverinfo_length) {
            if (serverinfo_length - off < 4) break;
            const size_t dlen = get_u16(serverinfo + off + 2);
            if (serverinfo_length - off - 4 < dlen) break;
            const unsigned char ctxword[4] = {0, 0, kServerinfoV1Context >> 8, kServerinfoV1Context & 0xff};
            ok = append(&v2, &v2len, ctxword, 4) && append(&v2, &v2len, serverinfo + off, 4 + dlen);
            off += 4 + dlen;
        }
        // Tested before off, because off moves on even when an append failed.
        if (!ok) {
            VARL_free(v2);
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (off != serverinfo_length) {
            VARL_free(v2);
            VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_SERVERINFO_DATA);
            return 0;
        }
        // The converted buffer takes the version 2 path for checking, storing and registering. It
        // is freed right afterwards, so storing must not keep the pointer.
        const int r = SSL_CTX_use_serverinfo_ex(ctx, 2, v2, v2len);
        VARL_free(v2);
        return r;
    }
    // The dry run comes first so that malformed input leaves the context's certificates and
    // extensions untouched.
    if (version != 2 || !serverinfo_process(serverinfo, serverinfo_length, nullptr)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_SERVERINFO_DATA);
        return 0;
    }
    SSL_CERT_SET* c = ssl_cert_own(&ctx->cert);
    if (c == nullptr) return 0;
    const SSL_CERT_SLOT* slot = c->key;
    if (slot == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The data is stored before the callbacks that read it are registered.
    if (!ssl_cert_set_serverinfo(c, slot, serverinfo, serverinfo_length)) return 0;
    if (!serverinfo_process(serverinfo, serverinfo_length, ctx)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_SERVERINFO_DATA);
        return 0;
    }
    return 1;
}

int SSL_CTX_use_serverinfo(SSL_CTX* ctx, const unsigned char* serverinfo, size_t serverinfo_length) {
    return SSL_CTX_use_serverinfo_ex(ctx, 1, serverinfo, serverinfo_length);
}

int SSL_CTX_use_serverinfo_file(SSL_CTX* ctx, const char* file) {
    if (ctx == nullptr || file == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    BIO* in = BIO_new_file(file, "r");
    if (in == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_SYS_LIB);
        return 0;
    }
    static constexpr char kV1[] = "SERVERINFO FOR ";
    static constexpr char kV2[] = "SERVERINFOV2 FOR ";
    unsigned char* all = nullptr;
    size_t all_len = 0;
    int ret = 0;
    for (size_t blocks = 0;; blocks++) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        if (PEM_read_bio_block(in, &name, &header, &data, &len) == 0) {
            if (blocks == 0) {
                VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_PEM_EXTENSIONS);
            } else {
                // Once a block has been read, a failed read is taken as the end of the file. The
                // error queue is emptied so that this end does not look like a failure to the
                // caller.
                ERR_empty_queue();
                ret = SSL_CTX_use_serverinfo_ex(ctx, 2, all, all_len);
            }
            break;
        }
        const size_t name_len = std::strlen(name);
        const size_t dlen = static_cast<size_t>(len);
        int reason = 0;
        bool v1 = false;
        // sizeof counts the terminating zero, hence the minus one: the prefixes are 15 and 17
        // characters long.
        if (name_len < sizeof kV1 - 1) {
            reason = SSL_R_PEM_NAME_TOO_SHORT;
        } else if (std::strncmp(name, kV1, sizeof kV1 - 1) == 0) {
            v1 = true;
            // A block must hold exactly one record. The test for 4 bytes runs first, as the length
            // field is read from bytes 2 and 3; a version 1 block with 3 bytes of data has to be 7
            // bytes long.
            if (dlen < 4 || dlen != 4 + get_u16(data + 2)) reason = SSL_R_BAD_DATA;
        } else if (name_len < sizeof kV2 - 1) {
            reason = SSL_R_PEM_NAME_TOO_SHORT;
        } else if (std::strncmp(name, kV2, sizeof kV2 - 1) != 0) {
            reason = SSL_R_PEM_NAME_BAD_PREFIX;
        } else if (dlen < 8 || dlen != 8 + get_u16(data + 6)) {
            reason = SSL_R_BAD_DATA;
        }
        bool ok = reason == 0;
        if (ok) {
            const unsigned char ctxword[4] = {0, 0, kServerinfoV1Context >> 8, kServerinfoV1Context & 0xff};
            // A version 1 block gets its context word in front, so the collected buffer is version
            // 2 throughout whatever mix of blocks the file has.
            ok = (!v1 || append(&all, &all_len, ctxword, 4)) && append(&all, &all_len, data, dlen);
            if (!ok) reason = ERR_R_MALLOC_FAILURE;
        }
        // The record has been copied by now, so the three PEM buffers are freed on success and
        // failure alike, before the loop can be left.
        VARL_free(name);
        VARL_free(header);
        VARL_free(data);
        if (!ok) {
            VARL_RAISE(ERR_LIB_SSL, reason);
            break;
        }
    }
    VARL_free(all);
    BIO_release(in);
    return ret;
}

}  // extern "C"
