// A connection over one end of a BIO pair; the test plays the peer on the
// other end. Helpers build records and handshake messages and read back
// what the connection wrote.
#ifndef TAMZEL_TESTS_SSL_STATEM_STATEM_FIXTURE_H
#define TAMZEL_TESTS_SSL_STATEM_STATEM_FIXTURE_H

#include <string>

#include "internal/statem_impl.h"
#include "support/tls_objects.h"
#include "varnel/bio.h"
#include "varnel/err.h"

inline std::string record(int type, int version, const std::string& body) {
    std::string r;
    r += static_cast<char>(type);
    r += static_cast<char>(version >> 8);
    r += static_cast<char>(version);
    r += static_cast<char>(body.size() >> 8);
    r += static_cast<char>(body.size());
    return r + body;
}

inline std::string handshake(int mt, const std::string& body) {
    std::string m;
    m += static_cast<char>(mt);
    m += static_cast<char>(body.size() >> 16);
    m += static_cast<char>(body.size() >> 8);
    m += static_cast<char>(body.size());
    return m + body;
}

inline uint32_t newest_reason() { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }
inline uint32_t oldest_reason() { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_oldest_code())); }

// Counts the records on the error queue (and empties it).
inline int drain_error_records() {
    int n = 0;
    while (ERR_take_oldest_code() != 0) n++;
    return n;
}

struct Conn : tamzel_test::TlsObjects {
    // room: bytes the pair holds towards the peer (1 makes every write of
    // the connection partial).
    explicit Conn(const SSL_PROTOCOL_TABLE* m = tls12_method(), size_t room = 1 << 16) : TlsObjects(m) {
        BIO_new_pair(&near, room, &far, 1 << 16);
        SSL_attach_bios(s, near, near);  // one reference for each side
        ERR_empty_queue();
    }
    ~Conn() { BIO_release(far); }

    void feed(const std::string& bytes) const {
        ASSERT_EQ(BIO_write_bytes(far, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }
    std::string drain(int max = 1 << 16) const {
        std::string out;
        char c[512];
        while (max > 0) {
            const int n = BIO_read_bytes(far, c, max < 512 ? max : 512);
            if (n <= 0) break;
            out.append(c, static_cast<size_t>(n));
            max -= n;
        }
        return out;
    }
    // The handshake transcript kept in the handshake buffer.
    std::string transcript() const {
        char* data = nullptr;
        if (s->s3.handshake_buffer == nullptr) return {};
        const long n = BIO_ctrl(s->s3.handshake_buffer, BIO_CTRL_INFO, 0, &data);
        return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
    }

    BIO* near = nullptr;
    BIO* far = nullptr;
};

// A fatal alert record as the connection writes it in the clear.
inline std::string fatal_alert(int version, int desc) {
    return record(21, version, std::string{static_cast<char>(2), static_cast<char>(desc)});
}

#endif
