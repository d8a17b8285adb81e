// A connection whose write BIO is one end of a pair holding `room` bytes;
// drain() takes what reached the other end.
#ifndef TAMZEL_TESTS_SSL_RECORD_WIRE_H
#define TAMZEL_TESTS_SSL_RECORD_WIRE_H

#include <string>

#include "internal/ssl_record_layer.h"
#include "support/tls_objects.h"
#include "varnel/bio.h"
#include "varnel/err.h"

struct RecordWire : tamzel_test::TlsObjects {
    explicit RecordWire(size_t room, const SSL_PROTOCOL_TABLE* m = TLS_any_version_method()) : TlsObjects(m) {
        BIO_new_pair(&near, room, &far, room);
        s->wbio = near;
    }
    ~RecordWire() {
        s->wbio = nullptr;
        BIO_release(near);
        BIO_release(far);
    }
    std::string drain() {
        std::string out;
        char c[256];
        int n;
        while ((n = BIO_read_bytes(far, c, sizeof c)) > 0) out.append(c, static_cast<size_t>(n));
        return out;
    }
    BIO* near = nullptr;
    BIO* far = nullptr;
};

#endif
