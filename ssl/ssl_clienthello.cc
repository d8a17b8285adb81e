// ClientHello inspection: the getters a server's ClientHello callback
// reads the parsed message through, the conversion of the offered
// cipher-suite bytes into suite lists, and the raw copy kept for later
// queries.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_settings_impl.h"
#include "internal/statem_impl.h"

namespace {

// Gives read access to the ClientHello held in s->clienthello and turns offered cipher-suite bytes
// into lists or a stored copy. The getters hand out pointers into the parsed message and return 0
// when no message is held. bytes_to_cipher_list reads its packet to the end while
// ssl_cache_cipherlist only looks at it, so on one shared packet the caching has to come first.
// Both take entries of two bytes, or of three in SSLv2 format.
constexpr size_t kV2EntryLen = 3, kTlsEntryLen = 2;

// Reports an error: as a fatal alert during a handshake, else recorded only.
void fail(SSL* s, bool fatal, int al, int reason) {
    if (fatal) {
        SSLfatal(s, al, reason);
    } else {
        VARL_RAISE(ERR_LIB_SSL, reason);
    }
}

const TLS_RAW_EXTENSION* raw_exts(const SSL* s) {
    return static_cast<const TLS_RAW_EXTENSION*>(s->clienthello->pre_proc_exts);
}

}  // namespace

extern "C" {

void SSL_CTX_set_hello_inspect_callback(SSL_CTX* ctx, SSL_hello_inspect_callback_fn cb, void* arg) {
    // The function pointer is kept as void*, so it must be cast back to
    // SSL_hello_inspect_callback_fn before it is called.
    ctx->client_hello_cb = reinterpret_cast<void*>(cb);
    ctx->client_hello_cb_arg = arg;
}

int SSL_hello_was_v2(SSL* s) { return s->clienthello != nullptr ? s->clienthello->isv2 : 0; }

unsigned int SSL_hello_legacy_version(SSL* s) {
    return s->clienthello != nullptr ? s->clienthello->legacy_version : 0;
}

// The pointer leads to the message's own field, not to a copy: the caller must not free it or use
// it after s->clienthello is gone.
size_t SSL_hello_random(SSL* s, const unsigned char** out) {
    if (s->clienthello == nullptr) return 0;
    if (out != nullptr) *out = s->clienthello->random;
    return sizeof(s->clienthello->random);
}

size_t SSL_hello_session_id(SSL* s, const unsigned char** out) {
    if (s->clienthello == nullptr) return 0;
    if (out != nullptr) *out = s->clienthello->session_id;
    return s->clienthello->session_id_len;
}

size_t SSL_hello_cipher_bytes(SSL* s, const unsigned char** out) {
    if (s->clienthello == nullptr) return 0;
    // Shows what is still unread in the packet, without advancing it.
    if (out != nullptr) *out = rpacket_data(&s->clienthello->ciphersuites);
    return rpacket_remaining(&s->clienthello->ciphersuites);
}

size_t SSL_hello_compression_bytes(SSL* s, const unsigned char** out) {
    if (s->clienthello == nullptr) return 0;
    if (out != nullptr) *out = s->clienthello->compressions;
    return s->clienthello->compressions_len;
}

// Either output may be null, so a caller can simply test for presence. An extension with an empty
// body still returns 1, with length 0; when 0 is returned the outputs are left untouched.
int SSL_hello_find_extension(SSL* s, unsigned int type, const unsigned char** out, size_t* outlen) {
    if (s->clienthello == nullptr || s->clienthello->pre_proc_exts == nullptr) return 0;
    const TLS_RAW_EXTENSION* exts = raw_exts(s);
    for (size_t i = 0; i < s->clienthello->pre_proc_exts_len; i++) {
        const TLS_RAW_EXTENSION& e = exts[i];
        if (!e.present || e.type != type) continue;
        if (out != nullptr) *out = rpacket_data(&e.data);
        if (outlen != nullptr) *outlen = rpacket_remaining(&e.data);
        return 1;
    }
    return 0;
}

// The caller owns the returned array and frees it. A message without extensions is still a
// success: 1, a null array and length 0.
int SSL_client_hello_get1_extensions_present(SSL* s, int** out, size_t* outlen) {
    if (s->clienthello == nullptr || out == nullptr || outlen == nullptr) return 0;
    const TLS_RAW_EXTENSION* exts = raw_exts(s);
    // A null table counts as zero entries, so neither loop below touches it.
    const size_t n = exts != nullptr ? s->clienthello->pre_proc_exts_len : 0;
    size_t num = 0;
    for (size_t i = 0; i < n; i++)
        if (exts[i].present) num++;
    if (num == 0) {
        *out = nullptr;
        *outlen = 0;
        return 1;
    }
    auto* present = static_cast<int*>(VARL_malloc(num * sizeof(int)));
    if (present == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    for (size_t i = 0; i < n; i++) {
        if (!exts[i].present) continue;
        // The order of arrival places each type.
        if (exts[i].received_order >= num) {
            VARL_free(present);
            return 0;
        }
        // With type 10 at order 1 and type 0 at order 0 the result is {0, 10}. The array has no
        // other initialisation, so the present entries must carry distinct orders from 0 to num -
        // 1.
        present[exts[i].received_order] = static_cast<int>(exts[i].type);
    }
    *out = present;
    *outlen = num;
    return 1;
}

// Splits the known suites by their usable flag: usable ones go to *skp, the others to *scsvs_out,
// both in the order offered. The outputs are written on success alone, and the caller then owns
// the lists.
int bytes_to_cipher_list(SSL* s, RPACKET* cipher_suites, VARNEL_PTR_STACK** skp, VARNEL_PTR_STACK** scsvs_out,
                         int sslv2format, int fatal) {
    const size_t n = sslv2format ? kV2EntryLen : kTlsEntryLen;
    if (rpacket_remaining(cipher_suites) == 0) {
        fail(s, fatal, TLS_AD_ILLEGAL_PARAMETER, SSL_R_NO_CIPHERS_SPECIFIED);
        return 0;
    }
    // Six bytes make three TLS entries or two SSLv2 ones; seven bytes fit neither and are refused
    // before anything is allocated.
    if (rpacket_remaining(cipher_suites) % n != 0) {
        fail(s, fatal, TLS_AD_DECODE_ERROR, SSL_R_ERROR_IN_RECEIVED_CIPHER_LIST);
        return 0;
    }
    VARNEL_PTR_STACK* sk = VARNEL_sk_create_empty();
    VARNEL_PTR_STACK* scsvs = VARNEL_sk_create_empty();
    auto drop = [&]() {
        VARNEL_sk_release(sk);
        VARNEL_sk_release(scsvs);
    };
    if (sk == nullptr || scsvs == nullptr) {
        fail(s, fatal, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        drop();
        return 0;
    }
    const unsigned char* entry = nullptr;
    while (rpacket_get_bytes(cipher_suites, &entry, n)) {
        // SSLv2-format entries name a TLS suite only when their first byte is 0.
        if (sslv2format && entry[0] != 0) continue;
        // In SSLv2 format the bytes 00 13 01 are looked up as 13 01, past the leading zero. A code
        // that yields no cipher is skipped, not treated as an error.
        const SSL_CIPHER* c = SSL_cipher_by_code_checked(s, sslv2format ? entry + 1 : entry, 1);
        if (c == nullptr) continue;
        if (!VARNEL_sk_append(c->usable ? sk : scsvs, c)) {
            fail(s, fatal, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            drop();
            return 0;
        }
    }
    if (rpacket_remaining(cipher_suites) > 0) {
        fail(s, fatal, TLS_AD_DECODE_ERROR, SSL_R_BAD_LENGTH);
        drop();
        return 0;
    }
    // A list the caller did not ask for is released here, since nobody else holds it.
    if (skp != nullptr)
        *skp = sk;
    else
        VARNEL_sk_release(sk);
    if (scsvs_out != nullptr)
        *scsvs_out = scsvs;
    else
        VARNEL_sk_release(scsvs);
    return 1;
}

int SSL_parse_cipher_bytes(SSL* s, const unsigned char* bytes, size_t len, int isv2format, VARNEL_PTR_STACK** sk,
                           VARNEL_PTR_STACK** scsvs) {
    RPACKET pkt;
    if (!rpacket_init(&pkt, bytes, len)) return 0;
    // Passes fatal as 0, so a bad list is recorded as an error but sends no alert.
    return bytes_to_cipher_list(s, &pkt, sk, scsvs, isv2format, 0);
}

int ssl_cache_cipherlist(SSL* s, RPACKET* cipher_suites, int sslv2format) {
    const size_t n = sslv2format ? kV2EntryLen : kTlsEntryLen;
    const size_t len = rpacket_remaining(cipher_suites);
    if (len == 0) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_NO_CIPHERS_SPECIFIED);
        return 0;
    }
    if (len % n != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_ERROR_IN_RECEIVED_CIPHER_LIST);
        return 0;
    }
    // The old copy is dropped and its length cleared before the new allocation, so a failure below
    // leaves an empty record and no stale pointer.
    VARL_free(s->s3.ciphers_raw);
    s->s3.ciphers_raw = nullptr;
    s->s3.ciphers_rawlen = 0;
    const unsigned char* in = rpacket_data(cipher_suites);
    if (sslv2format) {
        const size_t entries = len / kV2EntryLen;
        // Sized as if every entry were kept. Nine bytes are three entries and reserve six bytes;
        // if one entry has a nonzero first byte, four are filled.
        auto* raw = static_cast<unsigned char*>(VARL_malloc(entries * kTlsEntryLen));
        if (raw == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        size_t kept = 0;
        for (size_t i = 0; i < entries; i++) {
            const unsigned char* e = in + i * kV2EntryLen;
            if (e[0] != 0) continue;
            std::memcpy(raw + kept, e + 1, kTlsEntryLen);
            kept += kTlsEntryLen;
        }
        s->s3.ciphers_raw = raw;
        // Records the bytes kept, not the bytes reserved. This can be 0 when no entry named a TLS
        // suite, and the call still succeeds.
        s->s3.ciphers_rawlen = kept;
        return 1;
    }
    s->s3.ciphers_raw = static_cast<unsigned char*>(VARL_memdup(in, len));
    if (s->s3.ciphers_raw == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    s->s3.ciphers_rawlen = len;
    return 1;
}

}  // extern "C"
