// The trace callback: one line per operation, written to the BIO given as
// the callback argument.
#include <gtest/gtest.h>

#include <string>

#include "bio_fixture.h"
#include "internal/bio.h"
#include "varnel/core.h"

namespace bio_test {
namespace {

// The line written for one call, without its "BIO[address]: " prefix.
std::string trace_line(BIO* traced, int cmd, size_t len, int argi, int ret, size_t* processed) {
    Chain out(BIO_create(BIO_sink_memory()));
    BIO_put_callback_argument(traced, reinterpret_cast<char*>(out.get()));
    EXPECT_EQ(BIO_trace_callback_ex(traced, cmd, nullptr, len, argi, 0, ret, processed), ret);
    BIO_put_callback_argument(traced, nullptr);
    std::string line = drain(out.get());
    size_t at = line.find("]: ");
    EXPECT_EQ(line.rfind("BIO[", 0), 0u) << line;
    return at == std::string::npos ? line : line.substr(at + 3);
}

TEST(Trace, OneLinePerOperation) {
    Chain mem(BIO_create(BIO_sink_memory()));
    Chain fd(BIO_wrap_descriptor(7, BIO_NOCLOSE));
    ASSERT_TRUE(mem && fd);
    const std::string num = std::to_string(mem->num);
    size_t five = 5;
    const struct {
        BIO* bio;
        int cmd;
        std::string want;
    } cases[] = {
        {mem.get(), BIO_CB_FREE, "Free - memory buffer\n"},
        {mem.get(), BIO_CB_READ, "read(" + num + ",9) - memory buffer\n"},
        {mem.get(), BIO_CB_WRITE, "write(" + num + ",9) - memory buffer\n"},
        {fd.get(), BIO_CB_READ, "read(7,9) - file descriptor fd=7\n"},
        {fd.get(), BIO_CB_WRITE, "write(7,9) - file descriptor fd=7\n"},
        {mem.get(), BIO_CB_PUTS, "puts() - memory buffer\n"},
        {mem.get(), BIO_CB_GETS, "gets(9) - memory buffer\n"},
        {mem.get(), BIO_CB_CTRL, "ctrl(3) - memory buffer\n"},
        {mem.get(), BIO_CB_RETURN | BIO_CB_READ, "read return 2 processed: 5\n"},
        {mem.get(), BIO_CB_RETURN | BIO_CB_WRITE, "write return 2 processed: 5\n"},
        {mem.get(), BIO_CB_RETURN | BIO_CB_PUTS, "puts return 2 processed: 5\n"},
        {mem.get(), BIO_CB_RETURN | BIO_CB_GETS, "gets return 2 processed: 5\n"},
        {mem.get(), BIO_CB_RETURN | BIO_CB_CTRL, "ctrl return 2\n"},
        {mem.get(), 0x55, "bio callback - unknown type (85)\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(trace_line(c.bio, c.cmd, 9, 3, 2, &five), c.want) << c.cmd;
}

}  // namespace
}  // namespace bio_test
