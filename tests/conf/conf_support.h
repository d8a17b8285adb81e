// Helpers of the configuration tests: loading texts and the fixture files of
// the volume "Tamzel:", reading the newest error.
#ifndef TAMZEL_TESTS_CONF_SUPPORT_H
#define TAMZEL_TESTS_CONF_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "amiga/standin.h"
#include "core/fresh_opener.h"
#include "internal/cells.h"
#include "tamzel/tamzel.h"
#include "internal/conf.h"
#include "support/conf_text.h"
#include "support/vectors.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/err.h"

namespace conf_test {

inline std::string fixtures() { return tamzel_test::vectors_dir() + "/../conf/fixtures"; }

class ConfTest : public testing::Test {
protected:
    void SetUp() override {
        ERR_empty_queue();
        amiga::standin::set_assign("Tamzel", fixtures().c_str());
    }
    void TearDown() override {
        amiga::standin::set_assign("Tamzel", nullptr);
        NCONF_destroy(conf_);
        ERR_empty_queue();
    }
    // Loads text into a new object of the dialect; the load's result.
    int load(const std::string& text, const CONF_DIALECT* d = nullptr, long* line = nullptr) {
        return tamzel_test::parse_conf_text(conf_, text, d, nullptr, line);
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
};

// A new opener with the calling task attached to it and its data
// installed; the task detaches and the opener closes at the end.
class InNewOpener {
public:
    InNewOpener() : attached_(opener_), scope_(opener_.main()->Data.EnvironmentVector) {}

private:
    struct Attached {
        explicit Attached(const tamzel_test::FreshOpener& o) : o_(o) {
            const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
            o_.call<uint32_t>(TAMZEL_SLOT_TASK_ATTACH, none);
        }
        ~Attached() {
            const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
            o_.call<uint32_t>(TAMZEL_SLOT_TASK_DETACH, none);
        }
        const tamzel_test::FreshOpener& o_;
    };
    tamzel_test::FreshOpener opener_;
    Attached attached_;
    tamzel::DataScope scope_;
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
