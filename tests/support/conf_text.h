// Configurations parsed from text in memory, and the modules they name
// loaded from them.
#ifndef TAMZEL_TESTS_CONF_TEXT_H
#define TAMZEL_TESTS_CONF_TEXT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/conf.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/err.h"

namespace tamzel_test {

// Parses text into a new configuration object in conf (the one held before
// is destroyed), made for lib and dialect (nullptr: the default ones); the
// parse's result, and in *line the line a failed parse stopped at.
inline int parse_conf_text(CONF*& conf, const std::string& text, const CONF_DIALECT* dialect = nullptr,
                           VARL_LIBRARY_CONTEXT* lib = nullptr, long* line = nullptr) {
    NCONF_destroy(conf);
    conf = lib != nullptr ? NCONF_new_ex(lib, dialect) : NCONF_create(dialect);
    BIO* b = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    const int r = NCONF_load_bio(conf, b, line);
    BIO_release(b);
    return r;
}

// Parses text, which must parse, and loads the modules it names; the
// modules' result.
inline int load_conf_modules(CONF*& conf, const std::string& text, unsigned long flags = 0,
                             VARL_LIBRARY_CONTEXT* lib = nullptr) {
    EXPECT_EQ(parse_conf_text(conf, text, nullptr, lib), 1) << text;
    return CONF_modules_load(conf, nullptr, flags);
}

struct ConfFree {
    void operator()(CONF* c) const { NCONF_destroy(c); }
};
using Conf = std::unique_ptr<CONF, ConfFree>;

// A configuration object of its own parsed from text, which must parse.
inline Conf conf_of(const std::string& text, VARL_LIBRARY_CONTEXT* lib = nullptr) {
    CONF* c = nullptr;
    long line = 0;
    EXPECT_EQ(parse_conf_text(c, text, nullptr, lib, &line), 1) << "line " << line;
    return Conf(c);
}

// A test that loads the modules of a configuration text; the modules are
// released, and the object destroyed, when the test ends.
class ConfModulesTest : public testing::Test {
protected:
    void TearDown() override {
        conf_modules_release();
        NCONF_destroy(conf_);
        conf_ = nullptr;
        ERR_empty_queue();
    }
    void load(const std::string& text) { ASSERT_EQ(load_conf_modules(conf_, text), 1); }
    CONF* conf_ = nullptr;
};

}  // namespace tamzel_test

#endif
