// The throttled endpoint the other BIO tests drive filters with.
#include "bio_fixture.h"

#include "internal/bio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace bio_test {
namespace {

Throttle* of(BIO* b) { return static_cast<Throttle*>(BIO_get_impl_data(b)); }

int t_write(BIO* b, const char* in, int n) {
    Throttle* t = of(b);
    BIO_remove_flags(b, BIO_FLAGS_RETRY_MASK);
    ++t->writes;
    t->write_sizes.push_back(n);
    int k = std::min(n, t->write_quota);
    if (k == 0) {
        BIO_add_flags(b, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
        return -1;
    }
    t->output.append(in, static_cast<size_t>(k));
    return k;
}

int t_read(BIO* b, char* out, int n) {
    Throttle* t = of(b);
    BIO_remove_flags(b, BIO_FLAGS_RETRY_MASK);
    ++t->reads;
    t->read_sizes.push_back(n);
    int k = std::min({n, t->read_quota, static_cast<int>(t->input.size())});
    if (k == 0) {
        if (t->input.empty() && t->read_quota > 0) return 0;
        BIO_add_flags(b, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
        return -1;
    }
    std::memcpy(out, t->input.data(), static_cast<size_t>(k));
    t->input.erase(0, static_cast<size_t>(k));
    return k;
}

int t_puts(BIO* b, const char* s) { return t_write(b, s, static_cast<int>(std::strlen(s))); }

int t_gets(BIO* b, char* out, int size) {
    Throttle* t = of(b);
    size_t nl = t->input.find('\n');
    size_t k = std::min<size_t>(nl == std::string::npos ? t->input.size() : nl + 1, static_cast<size_t>(size - 1));
    std::memcpy(out, t->input.data(), k);
    out[k] = '\0';
    t->input.erase(0, k);
    return static_cast<int>(k);
}

long t_ctrl(BIO* b, int cmd, long, void*) {
    Throttle* t = of(b);
    switch (cmd) {
    case BIO_CTRL_EOF:
        return t->input.empty();
    case BIO_CTRL_PENDING:
        return static_cast<long>(t->input.size());
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_DUP:
        return t->ctrl_dup_result;
    default:
        return 0;
    }
}

const BIO_meth* throttle_meth() {
    static BIO_meth* m = [] {
        BIO_meth* mm = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x7E, "throttle");
        BIO_meth_put_write(mm, t_write);
        BIO_meth_put_read(mm, t_read);
        BIO_meth_put_gets(mm, t_gets);
        BIO_meth_put_puts(mm, t_puts);
        BIO_meth_put_ctrl(mm, t_ctrl);
        return mm;
    }();
    return m;
}

}  // namespace

BIO* throttled(Throttle* t) {
    BIO* b = BIO_create(throttle_meth());
    BIO_set_impl_data(b, t);
    return b;
}

std::string drain(BIO* b) {
    std::string s;
    char buf[512];
    int n;
    while ((n = BIO_read_bytes(b, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

// The library's clean-up frees the type-number lock; run it at the end.
class BioCleanup : public testing::Environment {
public:
    void TearDown() override { bio_module_cleanup(); }
};
const testing::Environment* const cleanup_env = testing::AddGlobalTestEnvironment(new BioCleanup);

TEST(Throttle, ReportsRetryWhenItsQuotaIsZero) {
    Throttle t;
    Chain b(throttled(&t));
    t.write_quota = 0;
    EXPECT_EQ(BIO_write_bytes(b.get(), "x", 1), -1);
    EXPECT_EQ(BIO_check_flags(b.get(), BIO_FLAGS_RETRY_MASK), BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
}

}  // namespace bio_test
