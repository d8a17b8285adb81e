// The HTTP response reader: one response read from a memory BIO, and read
// again over a BIO pair fed in pieces of drawn sizes with steps that would
// block between them, must end alike (result, redirection, errors, body).
// Input: a mode byte (bit 0: ASN.1 body; bits 1-2: buffer size; bits 3-4:
// keep-alive mode; bit 5: a content type expected), a seed byte for the
// pieces, then the response.
#include <algorithm>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/http.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/http.h"

namespace {

// Holds what the two readings are compared on. The defaulted comparison covers all four members,
// and rv starts at -2, apart from the -1 that means "call again".
struct Outcome {
    int rv = -2;
    std::string url, errors, body;
    bool operator==(const Outcome&) const = default;
};

// Empties the queue, oldest error first, so the second reading doesn't inherit errors from the
// first. File and line aren't asked for, so only library, reason and text count: library 5, reason
// 7 and text "x" give "5:7[x] ".
std::string take_errors() {
    std::string out;
    const char* data;
    int flags;
    uint32_t code;
    while ((code = ERR_take_oldest_line_data(nullptr, nullptr, &data, &flags)) != 0) {
        out += std::to_string(ERR_LIBRARY_ID(code)) + ":" + std::to_string(ERR_REASON_ID(code));
        if (data && *data) out += std::string("[") + data + "]";
        out += ' ';
    }
    return out;
}

// Stops at the first read that gives 0 or less, so on a BIO pair it takes what is there now,
// whether or not more will follow.
std::string drain(BIO* b) {
    std::string s;
    char buf[256];
    int n;
    while ((n = BIO_read_bytes(b, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

struct Mode {
    int asn1, keep_alive;
    const char* type;
};

// Tests rctx first, so callers may pass a context that could not be made.
bool prepare(VARL_HTTP_REQ_CTX* rctx, const Mode& m) {
    return rctx && VARL_HTTP_REQ_CTX_set_request_line(rctx, 0, nullptr, nullptr, "/") == 1 &&
           VARL_HTTP_REQ_CTX_set_expected(rctx, m.type, m.asn1, 0, m.keep_alive) == 1 &&
           varl_http_set1_content(rctx, nullptr, nullptr) == 1;
}

// Must run before the context is destroyed, because the URL and an ASN.1 body are copied out of
// it. Other bodies are still in the transport BIO, so the caller collects them.
void finish(VARL_HTTP_REQ_CTX* rctx, int asn1, Outcome& o) {
    o.errors = take_errors();
    if (rctx->redirection_url) o.url = rctx->redirection_url;
    // What follows the DER value depends on how much one read took.
    if (o.rv == 1 && asn1)
        o.body = drain(VARL_HTTP_REQ_CTX_get0_mem_bio(rctx)).substr(0, VARL_HTTP_REQ_CTX_get_resp_len(rctx));
}

// Must match the sent request byte for byte, since its length tells the loop below when to start
// answering.
std::string request_for(const Mode& m) {
    return m.keep_alive ? "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n" : "GET / HTTP/1.0\r\n\r\n";
}

}  // namespace

TAMZEL_FUZZ_TARGET(http_response) {
    if (size < 2 || size > 8192) return 0;
    const int asn1 = data[0] & 1;
    // Two bits give an index of 0 to 3, so the mode 2 stands twice to fill the table.
    const int keep_alive[] = {0, 1, 2, 2};
    // A mode byte of 0x2B gives ASN.1, buffer size 64, keep-alive 1 and an expected type.
    const Mode mode{asn1, keep_alive[(data[0] >> 3) & 3], (data[0] & 0x20) ? "text/plain" : nullptr};
    const std::string want_request = request_for(mode);
    const int buf_sizes[] = {0, 64, 100, 300};
    const int buf_size = buf_sizes[(data[0] >> 1) & 3];
    const unsigned seed = data[1];
    const std::string response(reinterpret_cast<const char*>(data + 2), size - 2);
    ERR_empty_queue();

    Outcome whole;
    {
        BIO* out = BIO_create(BIO_sink_memory());
        BIO* in = BIO_new_mem_buf(response.data(), static_cast<int>(response.size()));
        VARL_HTTP_REQ_CTX* rctx = VARL_HTTP_REQ_CTX_new(out, in, buf_size);
        if (!prepare(rctx, mode)) {
            VARL_HTTP_REQ_CTX_destroy(rctx);
            BIO_release(out);
            BIO_release(in);
            ERR_empty_queue();
            return 0;
        }
        whole.rv = VARL_HTTP_REQ_CTX_nbio(rctx);
        FUZZ_CHECK(whole.rv != -1);  // memory never makes the reader wait
        finish(rctx, asn1, whole);
        if (whole.rv == 1 && !asn1) whole.body = drain(in);
        VARL_HTTP_REQ_CTX_destroy(rctx);
        BIO_release(out);
        BIO_release(in);
    }

    Outcome pieces;
    {
        BIO* client = nullptr;
        BIO* server = nullptr;
        // Gives 16 to 79 bytes; seed 200 gives 24. The shortest request is 18 bytes, so in a small
        // pair even the request needs more than one step.
        const size_t room = 16 + seed % 64;
        if (BIO_new_pair(&client, room, &server, room) != 1) return 0;
        VARL_HTTP_REQ_CTX* rctx = VARL_HTTP_REQ_CTX_new(client, client, buf_size);
        if (!prepare(rctx, mode)) {
            VARL_HTTP_REQ_CTX_destroy(rctx);
            BIO_release(client);
            BIO_release(server);
            ERR_empty_queue();
            return 0;
        }
        std::string request;
        size_t sent = 0;
        bool closed = false;
        uint32_t x = seed * 2654435761u + 1;
        // The limit turns an endless wait into a failed check below. At about 4 bytes a step, the
        // longest response needs some 2000 steps.
        for (int steps = 0; steps < 100000; ++steps) {
            pieces.rv = VARL_HTTP_REQ_CTX_nbio(rctx);
            if (pieces.rv != -1) break;
            // Draining also makes room for the rest of the request.
            request += drain(server);
            if (request.size() < want_request.size()) continue;
            x = x * 1103515245u + 12345u;
            const size_t piece = (x >> 16) % 9;  // 0: a step with nothing new
            if (sent < response.size()) {
                int w = BIO_write_bytes(server, response.data() + sent,
                                        static_cast<int>(std::min(piece, response.size() - sent)));
                // A full pair may take less than offered, so only accepted bytes count as sent.
                if (w > 0) sent += static_cast<size_t>(w);
            } else if (!closed) {
                // Tells the reader that the input has ended; without it, a response that runs to
                // the end of the stream would wait until the step limit.
                BIO_ctrl(server, BIO_CTRL_SHUTDOWN_WR, 0, nullptr);
                closed = true;
            }
        }
        FUZZ_CHECK(pieces.rv != -1);
        FUZZ_CHECK(request == want_request);
        finish(rctx, asn1, pieces);
        // The reader can finish before everything is sent. With 100 bytes, 60 sent and 40 used by
        // the head, 20 come from the pair and 40 from the unsent tail.
        if (pieces.rv == 1 && !asn1) pieces.body = drain(client) + response.substr(sent);
        VARL_HTTP_REQ_CTX_destroy(rctx);
        BIO_release(client);
        BIO_release(server);
    }
    if (!(whole == pieces))
        std::fprintf(stderr, "memory: %d [%s] %s\npieces: %d [%s] %s\n", whole.rv, whole.url.c_str(), whole.errors.c_str(),
                     pieces.rv, pieces.url.c_str(), pieces.errors.c_str());
    FUZZ_CHECK(whole.rv == pieces.rv);
    FUZZ_CHECK(whole.url == pieces.url);
    FUZZ_CHECK(whole.errors == pieces.errors);
    FUZZ_CHECK(whole.body == pieces.body);
    ERR_empty_queue();
    return 0;
}
