// A TLS context and one connection of it, the objects most TLS tests work on.
// Both go, with what the error queue still holds, when the holder does.
#ifndef TAMZEL_TESTS_TLS_OBJECTS_H
#define TAMZEL_TESTS_TLS_OBJECTS_H

#include <gtest/gtest.h>

#include "varnel/err.h"
#include "varnel/ssl.h"

namespace tamzel_test {

// Types that add their own set-up derive from this one: their destructor
// runs first, while the connection is still there.
struct TlsObjects {
    explicit TlsObjects(const SSL_PROTOCOL_TABLE* method = TLS_any_version_method())
        : ctx(SSL_CTX_create(method)), s(ctx != nullptr ? SSL_new(ctx) : nullptr) {}
    ~TlsObjects() {
        SSL_release(s);
        SSL_CTX_release(ctx);
        ERR_empty_queue();
    }
    TlsObjects(const TlsObjects&) = delete;
    TlsObjects& operator=(const TlsObjects&) = delete;

    SSL_CTX* ctx;
    SSL* s;
};

// The same pair as a googletest fixture; set-up stops when either could not
// be made. A derived set-up calls this one first and returns on a fatal
// failure.
class TlsObjectsTest : public testing::Test, public TlsObjects {
protected:
    explicit TlsObjectsTest(const SSL_PROTOCOL_TABLE* method = TLS_any_version_method()) : TlsObjects(method) {}
    void SetUp() override {
        ASSERT_NE(ctx, nullptr);
        ASSERT_NE(s, nullptr);
    }
};

}  // namespace tamzel_test

#endif
