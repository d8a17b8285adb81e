// Contexts for our client against our server in one process (tests/
// tls_resume/pair.h): the shared P-256 chain, which the client verifies.
#ifndef TAMZEL_TESTS_TLS_RESUME_RESUME_FIXTURE_H
#define TAMZEL_TESTS_TLS_RESUME_RESUME_FIXTURE_H

#include <functional>
#include <string>

#include "support/tls_peer.h"
#include "ssl_server/server_fixture.h"
#include "tests/tls_resume/pair.h"
#include "varnel/ssl.h"
#include "varnel/ssl_settings.h"

namespace resume_test {

struct Contexts {
    SSL_CTX* client = nullptr;
    SSL_CTX* server = nullptr;

    // max_version 0: up to TLS 1.3.
    explicit Contexts(int max_version = 0) {
        client = SSL_CTX_create(TLS_any_version_method());
        server = SSL_CTX_create(TLS_any_version_method());
        ok = client != nullptr && server != nullptr && load_server_chain(server, "p256") &&
             tamzel_test::trust_file(client, "p256_root.pem");
        if (ok && max_version != 0)
            ok = SSL_CTX_control(client, CTRL_SET_MAX_VERSION, max_version, nullptr) == 1 &&
                 SSL_CTX_control(server, CTRL_SET_MAX_VERSION, max_version, nullptr) == 1;
        static const unsigned char kIdContext[] = "resume tests";
        if (ok) ok = SSL_CTX_set_session_id_context(server, kIdContext, sizeof kIdContext - 1) == 1;
    }
    ~Contexts() {
        SSL_CTX_release(client);
        SSL_CTX_release(server);
    }
    Contexts(const Contexts&) = delete;
    Contexts& operator=(const Contexts&) = delete;
    bool ok = false;
};

// A full handshake and the session the client keeps from it (a reference
// for the caller; NULL when the handshake failed).
inline SSL_SESSION* first_session(const Contexts& c, const std::function<void(Pair&)>& setup = {}) {
    Pair p(c.client, c.server);
    if (setup) setup(p);
    if (!p.handshake()) return nullptr;
    return p.take_session();
}

}  // namespace resume_test

#endif
