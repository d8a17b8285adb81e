// Logs, the log store and the log-list file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "amiga/standin.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "tests/ct_log/ct_keys.h"
#include "tests/ct_log/sct_fixtures.h"
#include "varnel/ct.h"

namespace {

using namespace ct_test;

// Builds CT logs and log stores through the public calls and compares what they hold with values
// worked out separately from the key. List files are written to a folder of the test's own, loaded
// into a store under a "Tamzel:" path and then searched by log id, the SHA-256 of the encoded
// public key. The fixture points the "Tamzel" assign at that folder, so write() has to run before
// a load. The assign, the CTLOG_FILE variable and the error queue outlive a single case, so the
// fixture resets them.
struct StoreFree {
    void operator()(CTLOG_STORE* s) const { CTLOG_STORE_destroy(s); }
};
using Store = std::unique_ptr<CTLOG_STORE, StoreFree>;

class CtLogTest : public testing::Test {
protected:
    void SetUp() override {
        // Tests read reasons from the ends of this queue, so an entry left by earlier code would
        // pass for this case's result.
        ERR_empty_queue();
        // One folder per process and case: ctest runs cases side by side.
        dir_ = testing::TempDir() + "ct_log_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        // The folder must exist before write() runs: an ofstream creates no directories, and
        // write() does not check that it opened.
        std::filesystem::create_directories(dir_);
        amiga::standin::set_assign("Tamzel", dir_.c_str());
    }
    // gtest runs this after a failed ASSERT too, so the variable set in DefaultFile does not reach
    // a later case.
    void TearDown() override {
        amiga::standin::set_assign("Tamzel", nullptr);
        amiga::standin::set_var("CTLOG_FILE", nullptr);
        std::filesystem::remove_all(dir_);
        ERR_empty_queue();
    }
    // Opening truncates, so a case can reuse a file name. The temporary stream closes at the end
    // of the statement, so the text is on disk before a store loads it.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name) << text;
    }
    std::string dir_;
};

TEST_F(CtLogTest, LogIdIsSha256OfTheKeyInfo) {
    EVP_PKEY* key = new_log_key();
    // On success the log takes over the caller's key reference, which is why the test destroys
    // only the log.
    CTLOG* log = CTLOG_create(key, "test log");
    ASSERT_NE(log, nullptr);
    EXPECT_STREQ(CTLOG_name_of(log), "test log");
    EXPECT_EQ(CTLOG_public_key_of(log), key);
    const uint8_t* id = nullptr;
    size_t len = 0;
    // The id is a view that nothing here releases, so it is read before CTLOG_destroy.
    CTLOG_log_id_view(log, &id, &len);
    ASSERT_EQ(len, 32u);
    EXPECT_EQ(Bytes(id, id + 32), sha256(spki_of(key)));
    CTLOG_destroy(log);
}

TEST_F(CtLogTest, KeyThatCannotBeEncodedStaysWithCaller) {
    EVP_PKEY* bare = EVP_PKEY_new();  // no key manager, no method
    EXPECT_EQ(CTLOG_create(bare, "x"), nullptr);
    EXPECT_EQ(newest_ct_reason(), CT_R_LOG_KEY_INVALID);
    // A count still at 1 shows the failed call neither kept nor dropped a reference, so the
    // release below is the caller's own.
    EXPECT_EQ(bare->references, 1);
    EVP_PKEY_release(bare);
}

TEST_F(CtLogTest, FromBase64) {
    EVP_PKEY* key = new_log_key();
    const Bytes spki = spki_of(key);
    EVP_PKEY_release(key);
    CTLOG* log = nullptr;
    ASSERT_EQ(CTLOG_create_from_base64(&log, base64(spki).c_str(), "b64"), 1);
    const uint8_t* id = nullptr;
    size_t len = 0;
    CTLOG_log_id_view(log, &id, &len);
    EXPECT_EQ(Bytes(id, id + len), sha256(spki));
    CTLOG_destroy(log);

    // A non-null marker that is no real log: any write to the slot by a failing call, even of
    // null, would show. It must never be dereferenced or destroyed.
    CTLOG* untouched = reinterpret_cast<CTLOG*>(&log);
    CTLOG* slot = untouched;
    EXPECT_EQ(CTLOG_create_from_base64(&slot, "!!!!", "bad"), 0);
    EXPECT_EQ(newest_ct_reason(), CT_R_LOG_CONF_INVALID_KEY);
    // This text is well-formed base64, but the key encoding inside lacks its last byte, so the
    // refusal comes from the key and not from the text.
    EXPECT_EQ(CTLOG_create_from_base64(&slot, base64(Bytes(spki.begin(), spki.end() - 1)).c_str(), "short"), 0);
    EXPECT_EQ(newest_ct_reason(), CT_R_LOG_CONF_INVALID_KEY);
    EXPECT_EQ(slot, untouched);
    EXPECT_EQ(CTLOG_create_from_base64(nullptr, base64(spki).c_str(), "none"), 0);
    // newest_ct_reason() gives 0 for another library's error, so the reason parts are compared
    // directly here.
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), ERR_REASON_ID(ERR_R_PASSED_INVALID_ARGUMENT));
}

// Two sections with one key give two logs with one id. The load still succeeds, so a duplicate is
// no error, and the search returns the first.
TEST_F(CtLogTest, SameKeySameIdFirstWins) {
    Store store(CTLOG_STORE_create());
    EVP_PKEY* key = new_log_key();
    const std::string b64 = base64(spki_of(key));
    const Bytes id = sha256(spki_of(key));
    EVP_PKEY_release(key);
    write("list.cnf", "enabled_logs = one, two\n[one]\ndescription = First\nkey = " + b64 +
                          "\n[two]\ndescription = Second\nkey = " + b64 + "\n");
    ASSERT_EQ(CTLOG_STORE_load_file(store.get(), "Tamzel:list.cnf"), 1);
    const CTLOG* found = CTLOG_STORE_find_by_id(store.get(), id.data(), id.size());
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(CTLOG_name_of(found), "First");
    // A prefix of the id finds it too; a changed byte does not.
    EXPECT_EQ(CTLOG_STORE_find_by_id(store.get(), id.data(), 8), found);
    Bytes other = id;
    // Changing the last of the 32 bytes catches a comparison that stops early.
    other[31] ^= 1;
    EXPECT_EQ(CTLOG_STORE_find_by_id(store.get(), other.data(), other.size()), nullptr);
}

TEST_F(CtLogTest, LogListEntries) {
    EVP_PKEY* a = new_log_key();
    EVP_PKEY* b = new_log_key();
    const std::string ka = base64(spki_of(a));
    const std::string kb = base64(spki_of(b));
    const Bytes ida = sha256(spki_of(a));
    const Bytes idb = sha256(spki_of(b));
    EVP_PKEY_release(a);
    EVP_PKEY_release(b);
    // The section without a description carries key A, so finding A's id after loading it would
    // mean the faulty entry had been added.
    const std::string logs = "[a]\ndescription = Log A\nkey = " + ka + "\n[b]\ndescription = Log B\nkey = " + kb +
                             "\n[nokey]\ndescription = No key\n[nodesc]\nkey = " + ka +
                             "\n[badkey]\ndescription = Bad\nkey = AAAA\n";
    // A bad entry fails the load but does not stop it: "a,nokey,b" returns 0, yet both a and b can
    // be found afterwards.
    const struct {
        const char* what;
        std::string text;
        int result;
        int reason;  // newest reason of a failure
        bool has_a, has_b;
    } cases[] = {
        {"blanks and an empty item", "enabled_logs =  a , ,b \n" + logs, 1, 0, true, true},
        {"missing key", "enabled_logs = a,nokey,b\n" + logs, 0, CT_R_LOG_CONF_INVALID, true, true},
        {"missing description", "enabled_logs = nodesc,b\n" + logs, 0, CT_R_LOG_CONF_INVALID, false, true},
        {"undecodable key", "enabled_logs = badkey,a\n" + logs, 0, CT_R_LOG_CONF_INVALID, true, false},
        {"no enabled_logs", logs, 0, CT_R_LOG_CONF_INVALID, false, false},
        {"unlisted sections ignored", "enabled_logs = b\n" + logs, 1, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("logs.cnf", c.text);
        // A fresh store for each row, since logs from an earlier row would still be found.
        Store store(CTLOG_STORE_create());
        EXPECT_EQ(CTLOG_STORE_load_file(store.get(), "Tamzel:logs.cnf"), c.result);
        if (c.reason) {
            EXPECT_EQ(newest_ct_reason(), c.reason);
        }
        ERR_empty_queue();
        EXPECT_EQ(CTLOG_STORE_find_by_id(store.get(), ida.data(), 32) != nullptr, c.has_a);
        EXPECT_EQ(CTLOG_STORE_find_by_id(store.get(), idb.data(), 32) != nullptr, c.has_b);
    }
    // The entry's own reason sits under the load's.
    write("logs.cnf", "enabled_logs = nokey\n" + logs);
    Store store(CTLOG_STORE_create());
    EXPECT_EQ(CTLOG_STORE_load_file(store.get(), "Tamzel:logs.cnf"), 0);
    std::vector<int> ct_reasons;
    // A code of 0 means the queue is empty. Taking the oldest first puts the entry's reason ahead
    // of the load's.
    while (uint32_t code = ERR_take_oldest_code()) {
        if (ERR_LIBRARY_ID(code) == ERR_LIB_CT) ct_reasons.push_back(ERR_REASON_ID(code));
    }
    EXPECT_EQ(ct_reasons, (std::vector<int>{CT_R_LOG_CONF_MISSING_KEY, CT_R_LOG_CONF_INVALID}));

    EXPECT_EQ(CTLOG_STORE_load_file(store.get(), "Tamzel:absent.cnf"), 0);
    EXPECT_EQ(newest_ct_reason(), CT_R_LOG_CONF_INVALID);
}

// Both files hold the same key and so the same id; only the description tells which one was
// loaded.
TEST_F(CtLogTest, DefaultFile) {
    EVP_PKEY* a = new_log_key();
    const std::string ka = base64(spki_of(a));
    const Bytes id = sha256(spki_of(a));
    EVP_PKEY_release(a);
    write("ct_log_list.cnf", "enabled_logs = a\n[a]\ndescription = Default\nkey = " + ka + "\n");
    write("other.cnf", "enabled_logs = a\n[a]\ndescription = From the variable\nkey = " + ka + "\n");

    // This half must run while CTLOG_FILE is still unset.
    Store plain(CTLOG_STORE_create());
    ASSERT_EQ(CTLOG_STORE_load_default(plain.get()), 1);
    EXPECT_STREQ(CTLOG_name_of(CTLOG_STORE_find_by_id(plain.get(), id.data(), 32)), "Default");

    amiga::standin::set_var("CTLOG_FILE", "Tamzel:other.cnf");
    // A new store is needed: in the first one the log named "Default" has the same id and would be
    // found first.
    Store named(CTLOG_STORE_create());
    ASSERT_EQ(CTLOG_STORE_load_default(named.get()), 1);
    EXPECT_STREQ(CTLOG_name_of(CTLOG_STORE_find_by_id(named.get(), id.data(), 32)), "From the variable");
}

}  // namespace
