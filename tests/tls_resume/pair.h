// Our client and our server in one process, each end over its own BIO
// pair, the caller moving the bytes between the far ends (so it can read,
// change or replay them). Used by the resumption tests and benchmark.
#ifndef TAMZEL_TESTS_TLS_RESUME_PAIR_H
#define TAMZEL_TESTS_TLS_RESUME_PAIR_H

#include <functional>
#include <string>
#include <vector>

#include "internal/ssl_impl.h"
#include "varnel/bio.h"
#include "varnel/ssl.h"
#include "varnel/x509_vfy.h"

namespace resume_test {

// One record as it crossed the wire: type and body.
struct Record {
    int type = 0;
    std::string body;
};

inline std::vector<Record> records_of(const std::string& wire) {
    std::vector<Record> out;
    for (size_t p = 0; p + 5 <= wire.size();) {
        const size_t len = static_cast<size_t>(static_cast<unsigned char>(wire[p + 3])) << 8 |
                           static_cast<unsigned char>(wire[p + 4]);
        if (p + 5 + len > wire.size()) break;
        out.push_back({static_cast<unsigned char>(wire[p]), wire.substr(p + 5, len)});
        p += 5 + len;
    }
    return out;
}

// The description of the first plaintext alert in a byte stream, -1 none.
inline int first_alert(const std::string& wire) {
    for (const Record& r : records_of(wire))
        if (r.type == 21 && r.body.size() == 2) return static_cast<unsigned char>(r.body[1]);
    return -1;
}

class Pair {
public:
    // ring: each BIO pair's buffer per direction; the tests' default holds
    // whatever a hook injects, a benchmark gives what a connection would.
    Pair(SSL_CTX* cctx, SSL_CTX* sctx, size_t ring = size_t{1} << 17) : client(SSL_new(cctx)), server(SSL_new(sctx)) {
        BIO_new_pair(&c_near_, ring, &c_far_, ring);
        BIO_new_pair(&s_near_, ring, &s_far_, ring);
        SSL_attach_bios(client, c_near_, c_near_);
        SSL_attach_bios(server, s_near_, s_near_);
        SSL_become_client(client);
        SSL_become_server(server);
        X509_VERIFY_PARAM_set1_host_name(client->param, "localhost", 9);
        client->verify_mode = 1;
    }
    ~Pair() {
        SSL_release(client);
        SSL_release(server);
        BIO_release(c_far_);
        BIO_release(s_far_);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    // Moves what each end wrote to the other; the hooks may change a chunk
    // first. The number of bytes moved.
    size_t pump() {
        return move(c_far_, s_far_, to_server, &client_wrote) + move(s_far_, c_far_, to_client, &server_wrote);
    }
    // Bytes that reach the server as if the client had sent them.
    void inject_to_server(const std::string& bytes) { BIO_write_bytes(s_far_, bytes.data(), static_cast<int>(bytes.size())); }
    // Drives both handshakes until both completed (true) or one failed and
    // nothing moves any more.
    bool handshake() {
        bool c_done = false, s_done = false, failed = false;
        for (int round = 0; round < 64; round++) {
            if (!c_done) step(client, &c_done, &failed);
            if (!s_done) step(server, &s_done, &failed);
            const size_t moved = pump();
            if (c_done && s_done) return true;
            if (failed && moved == 0) return false;
        }
        return false;
    }
    // One message from the server read by the client (which takes the
    // tickets sent after the handshake on the way) and one the other way.
    bool exchange() {
        return send(server, client, "from the server\n") && send(client, server, "from the client\n");
    }
    // Writes text on one end and reads it on the other.
    bool send(SSL* from, SSL* to, const std::string& text) {
        size_t n = 0;
        if (SSL_write_sized(from, text.data(), text.size(), &n) != 1 || n != text.size()) return false;
        std::string got;
        for (int round = 0; round < 16 && got.size() < text.size(); round++) {
            pump();
            char buf[256];
            size_t r = 0;
            if (SSL_read_sized(to, buf, sizeof buf, &r) == 1) got.append(buf, r);
        }
        pump();
        return got == text;
    }
    // Both ends send close_notify (a connection released without it leaves
    // its session unresumable).
    void close() {
        SSL_shutdown(client);
        pump();
        SSL_shutdown(server);
        pump();
    }
    // The client's session after an exchange and a clean close, with a
    // reference for the caller.
    SSL_SESSION* take_session() {
        exchange();
        close();
        return SSL_get1_current_session(client);
    }

    SSL* client;
    SSL* server;
    std::function<void(std::string&)> to_server, to_client;
    std::string client_wrote, server_wrote;  // everything that crossed, as sent

private:
    static void step(SSL* s, bool* done, bool* failed) {
        const int r = SSL_do_handshake(s);
        if (r == 1) {
            *done = true;
            return;
        }
        const int kind = SSL_get_error_kind(s, r);
        if (kind != TLS_ERR_WANT_READ && kind != TLS_ERR_WANT_WRITE) *failed = true;
    }
    static size_t move(BIO* from, BIO* to, const std::function<void(std::string&)>& hook, std::string* log) {
        std::string chunk;
        char buf[4096];
        int n;
        while ((n = BIO_read_bytes(from, buf, sizeof buf)) > 0) chunk.append(buf, static_cast<size_t>(n));
        if (chunk.empty()) return 0;
        if (hook) hook(chunk);
        *log += chunk;
        BIO_write_bytes(to, chunk.data(), static_cast<int>(chunk.size()));
        return chunk.size();
    }
    BIO* c_near_ = nullptr;
    BIO* c_far_ = nullptr;
    BIO* s_near_ = nullptr;
    BIO* s_far_ = nullptr;
};

}  // namespace resume_test

#endif
