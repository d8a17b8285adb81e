// ClientHello: what each configuration writes, and its failures.
#include "ssl_client/client_fixture.h"

namespace {

using namespace tamzel_test;

TEST(ClientHello, Tls12Structure) {
    Client c(tls12_method());
    int ok = 0;
    const std::string body = c.hello(&ok);
    ASSERT_EQ(ok, 1) << ERR_reason_text(ERR_peek_newest_code());
    const Hello h = parse_hello(body);
    for (unsigned char ch : body) printf("%02x", ch);
    printf("\n");
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.version, 0x0303);
    printf("%zu %zu\n", h.suites.size(), h.exts.size());
    for (auto t : h.order) printf("%04x ", t);
}

}  // namespace
