// Helpers of the configuration tests: loading texts and fixture files, a
// file opener over the fixture folder, reading the newest error.
#ifndef TAMZEL_TESTS_CONF_SUPPORT_H
#define TAMZEL_TESTS_CONF_SUPPORT_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "amiga/standin.h"
#include "internal/conf.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/err.h"

namespace conf_test {

inline std::string fixtures() { return std::string(TAMZEL_TEST_VECTORS) + "/../conf/fixtures"; }

// Files named "Tamzel:x" are read from the fixture folder into a memory BIO.
inline BIO* fixture_opener(const char* path, const char*) {
    std::string p(path);
    if (p.rfind("Tamzel:", 0) == 0) p = fixtures() + "/" + p.substr(7);
    std::ifstream f(p, std::ios::binary);
    if (!f) {
        ERR_open_entry();
        ERR_fill_entry(32, 128, nullptr);  // BIO "no such file"
        return nullptr;
    }
    static thread_local std::string keep[16];
    static thread_local int next = 0;
    std::stringstream ss;
    ss << f.rdbuf();
    std::string& slot = keep[next++ % 16];
    slot = ss.str();
    return BIO_new_mem_buf(slot.data(), static_cast<int>(slot.size()));
}

class ConfTest : public testing::Test {
protected:
    void SetUp() override {
        ERR_empty_queue();
        amiga::standin::set_assign("Tamzel", fixtures().c_str());
        old_ = conf_set_file_opener(&fixture_opener);
    }
    void TearDown() override {
        conf_set_file_opener(old_);
        amiga::standin::set_assign("Tamzel", nullptr);
        NCONF_destroy(conf_);
        ERR_empty_queue();
    }
    // Loads text into a new object of the dialect; the load's result.
    int load(const std::string& text, const CONF_DIALECT* d = nullptr, long* line = nullptr) {
        NCONF_destroy(conf_);
        conf_ = NCONF_create(d);
        BIO* b = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        int r = NCONF_load_bio(conf_, b, line);
        BIO_release(b);
        return r;
    }
    int load_file(const char* name, long* line = nullptr) {
        NCONF_destroy(conf_);
        conf_ = NCONF_create(nullptr);
        return NCONF_load(conf_, name, line);
    }
    // The value or "<none>".
    std::string get(const char* section, const char* name) {
        const char* v = conf_get_string(conf_, section, name);
        return v ? v : "<none>";
    }
    CONF* conf_ = nullptr;
    conf_file_opener_fn old_ = nullptr;
};

struct NewestError {
    int lib = 0, reason = 0;
    std::string data;
};
inline NewestError newest_error() {
    const char* data = nullptr;
    int flags = 0;
    uint32_t code = ERR_peek_newest_line_data(nullptr, nullptr, &data, &flags);
    NewestError e;
    e.lib = ERR_LIBRARY_ID(code);
    e.reason = ERR_REASON_ID(code);
    if (data && (flags & ERR_TXT_STRING)) e.data = data;
    return e;
}

}  // namespace conf_test

#endif
