// Handshake messages from the peer through the driver, the message reader,
// the extension framework and the version choice. The first byte picks the
// role: a server reads a ClientHello; a client writes its ClientHello and
// reads ServerHello, EncryptedExtensions and a TLS 1.3 Certificate. The rest
// is the peer's handshake stream, cut into records. Every run ends finished,
// failed with an error record and at most one alert, or waiting for bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/tls_stream.h"
#include "internal/statem_impl.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/x509.h"

namespace {

// Always false, so a parser can raise the alert and fail in one return statement.
bool decode_error(SSL* s) {
    SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    return false;
}

// Collects and parses one extension block; the array is kept for the hello
// (the version choice and the finish work read it).
bool extensions(SSL* s, TLS_READ_CURSOR* block, unsigned int context, X509* x, size_t idx) {
    TLS_RAW_EXTENSION* raw = nullptr;
    if (!tls_collect_extensions(s, block, context, &raw, nullptr, 1)) return false;
    const bool is_client_hello = (context & EXTCTX_CLIENT_HELLO) != 0;
    if (is_client_hello) {
        int dgrd = 0;
        // Stored before the version choice so that the array has one owner on every later path:
        // the target frees it through hello after the handshake. Freeing it in this function as
        // well would be a double free.
        s->clienthello->pre_proc_exts = raw;
        // Zero means a version was chosen; any other value is itself the reason code passed to
        // SSLfatal.
        const int reason = ssl_pick_server_version(s, s->client_version, raw, &dgrd);
        if (reason != 0) {
            SSLfatal(s, TLS_AD_PROTOCOL_VERSION, reason);
            return false;
        }
    } else if (context & (EXTCTX_TLS1_2_SERVER_HELLO | EXTCTX_TLS1_3_SERVER_HELLO)) {
        if (!ssl_choose_client_version(s, s->version, raw)) {
            VARL_free(raw);
            return false;
        }
    }
    // Parsing reads raw, so the array of any message other than a ClientHello is freed only after
    // this call.
    const bool ok = tls_parse_extension_set(s, context, raw, x, idx, 1) != 0;
    if (!is_client_hello) VARL_free(raw);
    return ok;
}

// A message that ends before its extensions counts as having an empty block, so the collect,
// version and parse steps still run. Otherwise the two-byte length must cover exactly what is
// left: 00 03 with three bytes after it passes, with four it is a decode error.
bool optional_block(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context) {
    TLS_READ_CURSOR block;
    if (rpacket_remaining(pkt) == 0) {
        rpacket_init(&block, nullptr, 0);
    } else if (!rpacket_get_length_prefixed_2(pkt, &block) || rpacket_remaining(pkt) != 0) {
        return decode_error(s);
    }
    return extensions(s, &block, context, nullptr, 0);
}

// Checks the shape only: a session id of at most 32 bytes, a non-empty list of two-byte suites and
// at least one compression method. No suite is chosen, and the session id isn't kept.
bool client_hello(SSL* s, TLS_READ_CURSOR* pkt) {
    unsigned int legacy = 0;
    TLS_READ_CURSOR sid, suites, comp;
    if (!rpacket_get_net_2(pkt, &legacy) || !rpacket_copy_bytes(pkt, s->s3.client_random, 32) ||
        !rpacket_get_length_prefixed_1(pkt, &sid) || rpacket_remaining(&sid) > 32 ||
        !rpacket_get_length_prefixed_2(pkt, &suites) || rpacket_remaining(&suites) == 0 ||
        (rpacket_remaining(&suites) & 1) != 0 || !rpacket_get_length_prefixed_1(pkt, &comp) ||
        rpacket_remaining(&comp) == 0)
        return decode_error(s);
    // Must be set before the extensions are read, since extensions() passes it to
    // ssl_pick_server_version.
    s->client_version = static_cast<int>(legacy);
    return optional_block(s, pkt, EXTCTX_CLIENT_HELLO);
}

bool server_hello(SSL* s, TLS_READ_CURSOR* pkt) {
    unsigned int version = 0, suite = 0, comp = 0;
    TLS_READ_CURSOR sid;
    if (!rpacket_get_net_2(pkt, &version) || !rpacket_copy_bytes(pkt, s->s3.server_random, 32) ||
        !rpacket_get_length_prefixed_1(pkt, &sid) || rpacket_remaining(&sid) > 32 || !rpacket_get_net_2(pkt, &suite) ||
        !rpacket_get_1(pkt, &comp))
        return decode_error(s);
    // Set first because extensions() hands s->version to ssl_choose_client_version.
    s->version = static_cast<int>(version);
    // The version field alone picks the context: TLS1_2_VERSION takes the TLS 1.2 rules, any other
    // value the TLS 1.3 ones.
    return optional_block(s, pkt, version == TLS1_2_VERSION ? EXTCTX_TLS1_2_SERVER_HELLO : EXTCTX_TLS1_3_SERVER_HELLO);
}

// The request context is read past and not compared with anything. An empty list is accepted, as
// the loop then runs no times.
bool certificate(SSL* s, TLS_READ_CURSOR* pkt) {
    TLS_READ_CURSOR context, list;
    if (!rpacket_get_length_prefixed_1(pkt, &context) || !rpacket_get_length_prefixed_3(pkt, &list) ||
        rpacket_remaining(pkt) != 0)
        return decode_error(s);
    for (size_t idx = 0; rpacket_remaining(&list) > 0; idx++) {
        TLS_READ_CURSOR der, block;
        if (!rpacket_get_length_prefixed_3(&list, &der) || !rpacket_get_length_prefixed_2(&list, &block))
            return decode_error(s);
        const unsigned char* p = rpacket_data(&der);
        X509* x = X509_from_der(nullptr, &p, static_cast<long>(rpacket_remaining(&der)));
        if (x == nullptr) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, ERR_R_ASN1_LIB);
            return false;
        }
        // idx is the certificate's place in the list, from 0. x is needed only during this call,
        // so it is released before the result is tested.
        const bool ok = extensions(s, &block, EXTCTX_TLS1_3_CERTIFICATE, x, idx);
        X509_release(x);
        if (!ok) return false;
    }
    return true;
}

// Writes version (2 bytes), random (32), empty session id (1), suite length and one suite (4),
// then compression length and method (2): 41 bytes before the extensions. ssl_set_hello_version
// reports failure with a non-zero value and has to run before client_version is read.
int construct_hello(SSL* s, WPACKET* pkt) {
    if (ssl_set_hello_version(s) != 0) return CONSTRUCT_FAILED;
    if (!WPACKET_put_bytes_u16(pkt, static_cast<uint64_t>(s->client_version)) ||
        !WPACKET_append_bytes(pkt, s->s3.client_random, 32) || !WPACKET_put_bytes_u8(pkt, 0) ||
        !WPACKET_put_bytes_u16(pkt, 2) || !WPACKET_put_bytes_u16(pkt, 0x1301) || !WPACKET_put_bytes_u8(pkt, 1) ||
        !WPACKET_put_bytes_u8(pkt, 0))
        return CONSTRUCT_FAILED;
    return tls_construct_extensions(s, pkt, EXTCTX_CLIENT_HELLO, nullptr, 0) ? CONSTRUCT_DONE : CONSTRUCT_FAILED;
}

// A server has nothing to send first, so it goes straight to reading; a client writes its hello
// and then reads. Any other step means the last expected message has been read, and the handshake
// moves to TLS_STEP_OK, where pre_work() finishes it.
int write_transition(SSL* s) {
    switch (s->statem.step) {
    case TLS_STEP_BEFORE:
        if (s->server) return TRANSITION_FINISHED;
        s->statem.step = TLS_STEP_CLIENT_WRITE_CLIENT_HELLO;
        return TRANSITION_CONTINUE;
    case TLS_STEP_CLIENT_WRITE_CLIENT_HELLO: return TRANSITION_FINISHED;
    default: s->statem.step = TLS_STEP_OK; return TRANSITION_CONTINUE;
    }
}
int pre_work(SSL* s, int wst) {
    return s->statem.step == TLS_STEP_OK ? tls_finish_handshake(s, wst, 1, 1) : WORK_CONTINUE;
}
// No look at the step is needed: the ClientHello is the only message write_transition() leads to.
int construct(SSL*, WPACKET*, TLS_CONSTRUCT_FN* confunc, int* mt) {
    *confunc = construct_hello;
    *mt = SSL3_MT_CLIENT_HELLO;
    return 1;
}
// A flush that can't complete returns WORK_PENDING_1 instead of failing, so the hello can still go
// out later.
int post_work(SSL* s, int) {
    s->init_num = 0;
    return varl_statem_flush_write_bio(s) ? WORK_CONTINUE : WORK_PENDING_1;
}
// Each role accepts its messages in one fixed order, each once. next stays -1 when role, step and
// type don't match, and the step is then left as it was. A client that gets EncryptedExtensions
// before ServerHello, for example, fails with unexpected_message.
int read_transition(SSL* s, int mt) {
    const int step = s->statem.step;
    int next = -1;
    if (s->server && step == TLS_STEP_BEFORE && mt == SSL3_MT_CLIENT_HELLO) next = TLS_STEP_SERVER_READ_CLIENT_HELLO;
    if (!s->server && step == TLS_STEP_CLIENT_WRITE_CLIENT_HELLO && mt == SSL3_MT_SERVER_HELLO)
        next = TLS_STEP_CLIENT_READ_SERVER_HELLO;
    if (!s->server && step == TLS_STEP_CLIENT_READ_SERVER_HELLO && mt == SSL3_MT_ENCRYPTED_EXTENSIONS)
        next = TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS;
    if (!s->server && step == TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS && mt == SSL3_MT_CERTIFICATE)
        next = TLS_STEP_CLIENT_READ_CERTIFICATE;
    if (next < 0) {
        SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
        return 0;
    }
    s->statem.step = next;
    return 1;
}
// The same limit of 16384 bytes at every step.
size_t max_size(SSL*) { return 1 << 14; }
// The result also steers the driver: a client goes on reading after ServerHello and
// EncryptedExtensions, while ClientHello and Certificate end the reading and lead
// write_transition() to TLS_STEP_OK. The default case is the Certificate, the one other step
// read_transition() sets.
int process(SSL* s, TLS_READ_CURSOR* pkt) {
    switch (s->statem.step) {
    case TLS_STEP_SERVER_READ_CLIENT_HELLO: return client_hello(s, pkt) ? PROCESS_DONE_READING : PROCESS_FAILED;
    case TLS_STEP_CLIENT_READ_SERVER_HELLO: return server_hello(s, pkt) ? PROCESS_CONTINUE_READING : PROCESS_FAILED;
    case TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS:
        return optional_block(s, pkt, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS) ? PROCESS_CONTINUE_READING
                                                                           : PROCESS_FAILED;
    default: return certificate(s, pkt) ? PROCESS_DONE_READING : PROCESS_FAILED;
    }
}
int post_process(SSL*, int) { return WORK_CONTINUE; }

// Filled by position, so the order must follow the fields of TLS_ROLE_HOOKS.
constexpr TLS_ROLE_HOOKS kHooks = {write_transition, pre_work, construct,    post_work,
                                   read_transition,  max_size, process, post_process};

int servername_cb(SSL*, int*, void*) { return 3; }  // no acknowledgement

using tamzel_fuzz::alerts_in;

}  // namespace

TAMZEL_FUZZ_TARGET(handshake_messages) {
    if (size == 0 || size > (1 << 16)) return 0;
    const uint8_t pick = data[0];
    const bool server = (pick & 1) != 0;
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    SSL* s = ctx != nullptr ? SSL_new(ctx) : nullptr;
    BIO* near = nullptr;
    BIO* far = nullptr;
    tls_hello_info_st hello{};
    // Each direction holds 131072 bytes, twice the largest input, which leaves room for the record
    // headers.
    if (s != nullptr && BIO_new_pair(&near, 1 << 17, &far, 1 << 17)) {
        // The bits combine freely: a first byte of 0x05 gives a server with TLS 1.3 switched off.
        if ((pick & 2) != 0) ctx->ext.servername_cb = reinterpret_cast<void*>(servername_cb);
        if ((pick & 4) != 0) s->options |= SSL_OP_NO_TLSv1_3;
        if ((pick & 8) != 0) s->options |= 0x4;  // legacy servers allowed
        if (server) {
            SSL_become_server(s);
            s->clienthello = &hello;
        } else {
            SSL_become_client(s);
        }
        s->statem.hooks = &kHooks;
        // The connection takes over near for both directions, so only far is released at the end.
        SSL_attach_bios(s, near, near);
        // The peer's stream in records of up to 200 bytes.
        tamzel_fuzz::feed_handshake_records(far, data, size, 1);
        const int r = SSL_do_handshake(s);
        if (r == 1) {
            FUZZ_CHECK(SSL_is_handshake_complete(s));
        } else if (varl_statem_failed(s)) {
            // A failed handshake must leave its reason in the error queue, which is why the queue
            // is emptied only at the end.
            FUZZ_CHECK(ERR_peek_oldest_code() != 0);
        } else {
            FUZZ_CHECK(SSL_get_error_kind(s, r) == TLS_ERR_WANT_READ);
            // The whole stream was fed before the handshake began, so wanting more is right only
            // once every byte has been taken from the BIO.
            FUZZ_CHECK(BIO_ctrl(s->rbio, BIO_CTRL_PENDING, 0, nullptr) == 0);
        }
        // Drain what the connection wrote: at most one alert.
        std::vector<unsigned char> out(1 << 17);
        const int got = BIO_read_bytes(far, out.data(), static_cast<int>(out.size()));
        // A read that gives nothing, or fails, counts as zero bytes and so zero alerts.
        FUZZ_CHECK(tamzel_fuzz::alerts_in(out.data(), got > 0 ? static_cast<size_t>(got) : 0) <= 1);
        VARL_free(hello.pre_proc_exts);
        // hello lives on this stack frame, so the connection must let go of it before SSL_release.
        // Its extension array is freed just above, and stays null for a client.
        s->clienthello = nullptr;
    }
    SSL_release(s);
    SSL_CTX_release(ctx);
    BIO_release(far);
    ERR_empty_queue();
    return 0;
}
