// A verified TLS 1.3 connection over loopback in one process: a P-256 root
// and server certificate made at start, our server in a second task, our
// client in this one, one message each way.
#include "demo/demo_tls.h"

#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "demo/via.h"
#include "tamzel/tamzel.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkey_ops.h"
#include "varnel/ssl.h"
#include "varnel/ssl_settings.h"
#include "varnel/tls1.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace demo {
namespace {

using amiga::Interface;

// Used both as the address the server listens on and as the target of release_accept, each time
// passed with its length of 4.
constexpr unsigned char kLoopback[4] = {127, 0, 0, 1};

// Returns a new key the caller must release, or null when a step fails. The steps short-circuit,
// so the group is named only on a context already started for key generation, and the key is
// generated only once P-256 is set.
EVP_PKEY* new_p256_key(Interface* main) {
    EVP_PKEY_CTX* gen = VIA(main, EVP_PKEY_CTX_create_for_name)(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    const bool made = gen && VIA(main, EVP_PKEY_keygen_start)(gen) == 1 &&
                      VIA(main, EVP_PKEY_CTX_set_group_name)(gen, "P-256") == 1 &&
                      VIA(main, EVP_PKEY_keygen)(gen, &key) == 1;
    VIA(main, EVP_PKEY_CTX_release)(gen);
    return made ? key : nullptr;
}

// Builds the extension from its text form and appends it to x (position -1). The context names
// issuer and x because values such as "hash" and "keyid" are worked out from those certificates,
// not from the text alone.
bool add_ext(Interface* main, X509* x, X509* issuer, const char* name, const char* value) {
    X509V3_CTX ctx;
    VIA(main, X509V3_set_ctx)(&ctx, issuer, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = VIA(main, X509V3_EXT_from_conf)(nullptr, &ctx, name, value);
    const bool ok = ext != nullptr && VIA(main, X509_insert_ext)(x, ext, -1) == 1;
    // Released whether or not the insert worked, so x must not depend on this object afterwards.
    VIA(main, X509_EXTENSION_release)(ext);
    return ok;
}

// A certificate named cn for key, valid from now for a day, signed by
// issuer_key (self-signed when issuer is NULL).
X509* make_cert(Interface* main, const char* cn, bool ca, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
                long serial) {
    X509* x = VIA(main, X509_create)();
    if (x == nullptr) return nullptr;
    // X.509 versions count from zero: 2 means v3, the version that allows extensions. From here ok
    // carries the first failure forward, skipping later steps while the temporary objects are
    // still released.
    bool ok = VIA(main, X509_set_cert_version)(x, 2) == 1;
    ASN1_INTEGER* number = VIA(main, ASN1_INTEGER_create)();
    ok = ok && number && VIA(main, ASN1_INTEGER_assign_long)(number, serial) == 1 &&
         VIA(main, X509_set1_serial)(x, number) == 1;
    VIA(main, ASN1_STRING_destroy)(number);
    X509_NAME* name = VIA(main, X509_NAME_create)();
    // The length -1 has the text measured to its terminator; the following -1 and 0 append each
    // entry as a new one at the end of the name. The same name then serves as subject and, for a
    // self-signed certificate, as issuer.
    ok = ok && name &&
         VIA(main, X509_NAME_append_by_txt)(name, "O", V_ASN1_UTF8STRING,
                                              reinterpret_cast<const unsigned char*>("Tamzel Demo"), -1, -1, 0) == 1 &&
         VIA(main, X509_NAME_append_by_txt)(name, "CN", V_ASN1_UTF8STRING,
                                              reinterpret_cast<const unsigned char*>(cn), -1, -1, 0) == 1 &&
         VIA(main, X509_set1_subject)(x, name) == 1 &&
         VIA(main, X509_set1_issuer)(x, issuer ? VIA(main, X509_get0_subject)(issuer) : name) == 1;
    VIA(main, X509_NAME_release)(name);
    // The offsets are days, then seconds, from the current time given by the null last argument: 0
    // and 0 for the start, 1 and 0 for the end. The key is set in this step because the "hash"
    // identifier below is computed from it.
    ok = ok && VIA(main, X509_time_adjust_ex)(VIA(main, X509_getm_validity_start)(x), 0, 0, nullptr) &&
         VIA(main, X509_time_adjust_ex)(VIA(main, X509_getm_validity_end)(x), 1, 0, nullptr) &&
         VIA(main, X509_set1_key)(x, key) == 1;
    // For the root, x is its own authority, so its extensions are built against itself.
    X509* authority = issuer ? issuer : x;
    // The root gets a subjectKeyIdentifier, which the leaf's "keyid" copies from its issuer; the
    // root must therefore be complete before the leaf is made. The leaf's DNS:localhost is the
    // name connect_and_talk expects.
    if (ca)
        ok = ok && add_ext(main, x, authority, "basicConstraints", "critical,CA:TRUE") &&
             add_ext(main, x, authority, "keyUsage", "critical,keyCertSign") &&
             add_ext(main, x, authority, "subjectKeyIdentifier", "hash");
    else
        ok = ok && add_ext(main, x, authority, "basicConstraints", "critical,CA:FALSE") &&
             add_ext(main, x, authority, "keyUsage", "critical,digitalSignature") &&
             add_ext(main, x, authority, "extendedKeyUsage", "serverAuth") &&
             add_ext(main, x, authority, "authorityKeyIdentifier", "keyid") &&
             add_ext(main, x, authority, "subjectAltName", "DNS:localhost");
    // Signing comes last because the signature covers all the fields and extensions set above.
    // Success is a positive result, not exactly 1.
    ok = ok && VIA(main, X509_sign)(x, issuer_key ? issuer_key : key, VIA(main, EVP_builtin_sha256)()) > 0;
    if (ok) return x;
    VIA(main, X509_release)(x);
    return nullptr;
}

// Raises only the lower bound. That is enough to shut out TLS 1.2 and older.
bool tls13_only(Interface* main, SSL_CTX* ctx) {
    return VIA(main, SSL_CTX_control)(ctx, CTRL_SET_MIN_VERSION, TLS1_3_VERSION, nullptr) == 1;
}

// Shared by show_tls and the serve task. The pointers are borrowed; port carries one value across
// while both run, and received and ok are written by serve and read by show_tls only after the
// join.
struct Server {
    Interface* main;
    amiga::Library* sockets;
    SSL_CTX* ctx;
    std::promise<int> port;  // -1: no listener
    std::string received;
    bool ok = false;
};

// The server's task: listens on 127.0.0.1, takes one connection, reads one
// message and answers it.
void serve(Server* sv) {
    Interface* main = sv->main;
    // Handed to the library by address, so it has to live until the detach at the end of this
    // function.
    int32_t my_errno = 0;
    const amiga::TagItem tags[] = {{TAMZEL_TAG_SOCKET_BASE, reinterpret_cast<uintptr_t>(sv->sockets)},
                                   {TAMZEL_TAG_ERRNO_PTR, reinterpret_cast<uintptr_t>(&my_errno)},
                                   {amiga::TAG_DONE, 0}};
    if (call<uint32_t>(main, TAMZEL_SLOT_TASK_ATTACH, tags) != 0) {
        // show_tls blocks on this promise, so it must be set on this early exit too.
        sv->port.set_value(-1);
        return;
    }
    // 127.0.0.1 with a port the system chooses.
    const int listener = VIA(main, BIO_socket)(BIO_FAMILY_INET, 1, 6, 0);
    BIO_ADDR* bound = VIA(main, BIO_ADDR_new)();
    // info points at bound, so the query below overwrites bound with the listener's real address,
    // including the port chosen in place of the 0 it was filled with.
    BIO_SOCK_INFO info = {bound};
    int port = -1;
    if (listener >= 0 && bound != nullptr && VIA(main, BIO_ADDR_fill)(bound, BIO_FAMILY_INET, kLoopback, 4, 0) == 1 &&
        VIA(main, BIO_listen)(listener, bound, 0) == 1 &&
        VIA(main, BIO_sock_info)(listener, BIO_SOCK_INFO_ADDRESS, &info) == 1) {
        const unsigned short raw = VIA(main, BIO_ADDR_get_raw_port)(bound);  // network order
        // Reading the two bytes in memory order works on either endianness: port 50000 is stored
        // as 195, 80, and 195 * 256 + 80 gives 50000.
        const auto* b = reinterpret_cast<const unsigned char*>(&raw);
        port = b[0] << 8 | b[1];
    }
    VIA(main, BIO_ADDR_destroy)(bound);
    // Set only after the listen call, so a client that receives a port finds a socket already
    // listening. A failed setup sends -1.
    sv->port.set_value(port);
    // Blocks until someone connects; show_tls relies on release_accept to end this wait if its own
    // client never did.
    const int conn = port < 0 ? -1 : VIA(main, BIO_accept)(listener, nullptr);
    if (conn >= 0) {
        SSL* s = VIA(main, SSL_new)(sv->ctx);
        // With BIO_CLOSE, releasing wire also closes conn.
        BIO* wire = VIA(main, BIO_wrap_socket)(conn, BIO_CLOSE);
        if (s != nullptr && wire != nullptr) {
            // One BIO serves both directions, and from here s owns it. That is why wire is
            // released by hand only in the else branch, where it was never attached.
            VIA(main, SSL_attach_bios)(s, wire, wire);
            VIA(main, SSL_become_server)(s);
            char buf[256];
            int n = 0;
            // A single read is taken as the whole message, up to 256 bytes; n is its length, as no
            // terminator is sent.
            if (VIA(main, SSL_do_handshake)(s) == 1 && (n = VIA(main, SSL_read)(s, buf, sizeof buf)) > 0) {
                sv->received.assign(buf, static_cast<size_t>(n));
                static const char kReply[] = "hello from the server";
                // The terminator is left out, so 21 bytes go out. ok becomes true only when all of
                // them were written.
                sv->ok = VIA(main, SSL_write)(s, kReply, sizeof kReply - 1) == sizeof kReply - 1;
                VIA(main, SSL_shutdown)(s);
            }
        } else {
            VIA(main, BIO_release)(wire);
        }
        VIA(main, SSL_release)(s);
    }
    if (listener >= 0) VIA(main, BIO_socket_close)(listener);
    // Prints this task's errors before the detach, while the library can still be called from
    // here; show_tls prints those of its own task.
    VIA(main, ERR_print_to_callback)(&demo::print_line, nullptr);
    call<uint32_t>(main, TAMZEL_SLOT_TASK_DETACH, static_cast<const amiga::TagItem*>(nullptr));
}

// The client's half in the calling task; prints what was negotiated.
bool connect_and_talk(Interface* main, SSL_CTX* ctx, int port) {
    const std::string where = "127.0.0.1:" + std::to_string(port);
    BIO* wire = VIA(main, BIO_open_connect)(where.c_str());
    SSL* c = VIA(main, SSL_new)(ctx);
    // Either one may exist without the other, so both are released here.
    if (wire == nullptr || c == nullptr) {
        VIA(main, BIO_release)(wire);
        VIA(main, SSL_release)(c);
        std::puts("  no connection");
        return false;
    }
    VIA(main, SSL_attach_bios)(c, wire, wire);
    VIA(main, SSL_become_client)(c);
    // Two separate uses of the name, both needed before the handshake: the first is what the
    // certificate is checked against, the second is sent to the server as the requested host name.
    VIA(main, SSL_set1_expected_host)(c, "localhost");
    VIA(main, SSL_control)(c, CTRL_SET_TLSEXT_HOSTNAME, 0, const_cast<char*>("localhost"));
    if (VIA(main, SSL_do_handshake)(c) != 1) {
        std::puts("  handshake failed");
        // Takes the attached wire with it, so there is no BIO_release on this path.
        VIA(main, SSL_release)(c);
        return false;
    }
    std::printf("  version: %s\n", VIA(main, SSL_get_version_text)(c));
    std::printf("  suite: %s\n", VIA(main, SSL_CIPHER_name_of)(VIA(main, SSL_get_session_cipher)(c)));
    const long group = VIA(main, SSL_control)(c, CTRL_GET_NEGOTIATED_GROUP, 0, nullptr);
    std::printf("  group: %s\n", VIA(main, OBJ_nid2sn)(static_cast<int>(group)));
    // Stays an empty string when there is no peer certificate. The peer pointer is borrowed from c
    // and is not released.
    char subject[256] = "";
    if (X509* peer = VIA(main, SSL_get0_peer_cert)(c))
        VIA(main, X509_NAME_oneline)(VIA(main, X509_get0_subject)(peer), subject, sizeof subject);
    std::printf("  peer: %s\n", subject);
    // 0 means the chain verified; the value is kept because the return value depends on it as well
    // as on the exchange.
    const long outcome = VIA(main, SSL_get_verify_outcome)(c);
    std::printf("  verification: %ld (%s)\n", outcome, VIA(main, X509_verify_error_text)(outcome));
    static const char kMessage[] = "hello from the client";
    char buf[256];
    int n = 0;
    const bool talked = VIA(main, SSL_write)(c, kMessage, sizeof kMessage - 1) == sizeof kMessage - 1 &&
                        (n = VIA(main, SSL_read)(c, buf, sizeof buf)) > 0;
    // buf has no terminator, so the precision n limits what is printed.
    if (talked)
        std::printf("  client sent \"%s\", received \"%.*s\"\n", kMessage, n, buf);
    else
        std::puts("  no reply");
    VIA(main, SSL_shutdown)(c);
    VIA(main, SSL_release)(c);
    return talked && outcome == 0;
}

// Connects to 127.0.0.1:port and closes the socket again.
void release_accept(Interface* main, int port) {
    const int s = VIA(main, BIO_socket)(BIO_FAMILY_INET, 1, 6, 0);
    BIO_ADDR* to = VIA(main, BIO_ADDR_new)();
    // The reverse of the server's conversion: 50000 splits into 195 and 80, and the copy keeps
    // that byte order in raw, as BIO_ADDR_fill expects the port in network order.
    const unsigned char be[2] = {static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port)};
    unsigned short raw;
    std::memcpy(&raw, be, 2);
    // The result of the connect is ignored: the attempt matters only if the server is still
    // waiting in accept.
    if (s >= 0 && to != nullptr && VIA(main, BIO_ADDR_fill)(to, BIO_FAMILY_INET, kLoopback, 4, raw) == 1)
        VIA(main, BIO_connect)(s, to, 0);
    VIA(main, BIO_ADDR_destroy)(to);
    if (s >= 0) VIA(main, BIO_socket_close)(s);
}

}  // namespace

bool show_tls(Interface* main, amiga::Library* sockets) {
    std::puts("a TLS 1.3 connection over loopback:");
    EVP_PKEY* root_key = new_p256_key(main);
    EVP_PKEY* leaf_key = new_p256_key(main);
    // Each step needs the one before, so a failed key or root leaves the later pointers null and
    // ready false. The two serials differ because both certificates carry the root's name as
    // issuer.
    X509* root = root_key ? make_cert(main, "Tamzel Demo Root CA", true, root_key, nullptr, nullptr, 1) : nullptr;
    X509* leaf = root && leaf_key ? make_cert(main, "localhost", false, leaf_key, root, root_key, 2) : nullptr;
    SSL_CTX* server = VIA(main, SSL_CTX_create)(VIA(main, TLS_any_version_server_method)());
    SSL_CTX* client = VIA(main, SSL_CTX_create)(VIA(main, TLS_any_version_client_method)());
    // The server gets only the leaf and its key, while the root goes into the client's trust
    // store, where the client finds the issuer to verify against.
    const bool ready = leaf && server && client && tls13_only(main, server) && tls13_only(main, client) &&
                       VIA(main, SSL_CTX_use_certificate)(server, leaf) == 1 &&
                       VIA(main, SSL_CTX_use_PrivateKey)(server, leaf_key) == 1 &&
                       VIA(main, X509_STORE_add_cert)(VIA(main, SSL_CTX_get0_trust_store)(client), root) == 1;
    bool ok = false;
    if (ready) {
        std::printf("  made a P-256 root and a server certificate for localhost\n");
        VIA(main, SSL_CTX_set_verify_mode_and_callback)(client, SSL_VERIFY_PEER, nullptr);
        // Lives on this stack frame while the task holds a pointer to it, so the join below must
        // come before the end of this block.
        Server sv{main, sockets, server, {}, {}};
        std::future<int> port = sv.port.get_future();
        std::thread task(serve, &sv);
        // Waits until serve has reported a listening port or -1.
        const int p = port.get();
        ok = p >= 0 && connect_and_talk(main, client, p);
        // A client that gave up before connecting would leave the server
        // waiting to accept: one plain connection, closed at once, ends it.
        if (!ok && p >= 0) release_accept(main, p);
        // Besides ending the task, this makes sv.ok and sv.received ready to read here.
        task.join();
        ok = ok && sv.ok;
        if (sv.ok) std::printf("  server received \"%s\" and answered\n", sv.received.c_str());
    } else {
        std::puts("  setting up failed");
    }
    VIA(main, ERR_print_to_callback)(&demo::print_line, nullptr);
    // Reached on success and failure alike, so after a failed setup some of these pointers are
    // null.
    VIA(main, SSL_CTX_release)(client);
    VIA(main, SSL_CTX_release)(server);
    VIA(main, X509_release)(leaf);
    VIA(main, X509_release)(root);
    VIA(main, EVP_PKEY_release)(leaf_key);
    VIA(main, EVP_PKEY_release)(root_key);
    return ok;
}

}  // namespace demo
