// The "oid_section" module, and object lookups that load the library
// configuration first.
#include <string>
#include <vector>

#include "conf/conf_support.h"
#include "internal/err.h"
#include "varnel/asn1.h"
#include "varnel/crypto.h"
#include "varnel/objects.h"

namespace conf_test {
namespace {

// Objects made in a new opener go with it.
class InFreshOpener : public testing::Test {
protected:
    void SetUp() override {
        ERR_empty_queue();
        amiga::standin::set_assign("Tamzel", fixtures().c_str());
    }
    void TearDown() override {
        // The object is freed while the new opener is still attached: in_ is a member and closes
        // only after TearDown.
        NCONF_destroy(conf_);
        amiga::standin::set_var("VARNEL_CONF", nullptr);
        amiga::standin::set_assign("Tamzel", nullptr);
        ERR_empty_queue();
    }
    // Builds the chain the loader follows: varnel_conf names app, the oid_section of app names
    // oids, and the passed lines become the entries of [oids].
    int modules(const std::string& oids) {
        return tamzel_test::load_conf_modules(conf_, "varnel_conf = app\n[app]\noid_section = oids\n[oids]\n" + oids);
    }
    // Takes errors off the queue until it is empty and does not stop at a match, so a following
    // case starts without leftovers and a second call cannot find the same error again.
    static bool queue_has(int lib, int reason) {
        bool found = false;
        while (uint32_t code = ERR_take_oldest_code())
            found |= ERR_LIBRARY_ID(code) == lib && ERR_REASON_ID(code) == reason;
        return found;
    }
    static std::string str(const char* s) { return s ? s : "<none>"; }
    InNewOpener in_;
    CONF* conf_ = nullptr;
};

TEST_F(InFreshOpener, EntriesCreateObjects) {
    // The last comma splits a value: "b, c,  1.2.5" gives the long name "b, c" and the OID 1.2.5,
    // with the blanks around both dropped. Without a comma the entry's name serves as the long
    // name too.
    ASSERT_EQ(modules("myObj = My Object, 1.2.3.4\nbc = b, c,  1.2.5\nplain = 1.2.6\n"), 1);
    struct Want {
        const char* sn;
        const char* ln;
        const char* oid;
    } wants[] = {{"myObj", "My Object", "1.2.3.4"}, {"bc", "b, c", "1.2.5"}, {"plain", "plain", "1.2.6"}};
    int expected_nid = 1248;  // the first object this opener adds
    for (const Want& w : wants) {
        int nid = OBJ_short_name_to_nid(w.sn);
        // New objects are numbered in file order: 1248, 1249, 1250.
        EXPECT_EQ(nid, expected_nid++) << w.sn;
        EXPECT_EQ(OBJ_long_name_to_nid(w.ln), nid) << w.sn;
        EXPECT_EQ(str(OBJ_nid2ln(nid)), w.ln);
        EXPECT_EQ(OBJ_text_to_nid(w.oid), nid) << w.oid;
    }
}

TEST_F(InFreshOpener, FailingEntryStopsTheModule) {
    struct Case {
        const char* entries;
        int reason;  // library ASN1
    } cases[] = {
        {"a1 = 1.2.10\nbad = Long name,\nlater = 1.2.11\n", ASN1_R_ADDING_OBJECT},
        {"blank =   , 1.2.12\n", ASN1_R_ADDING_OBJECT},
        {"again = 1.2.10\n", ASN1_R_ADDING_OBJECT},  // the OID exists
        {"notoid = x.y\n", ASN1_R_ADDING_OBJECT},
    };
    // The cases share one opener and build on each other: 1.2.10, made by a1 in the first, is what
    // makes "again" fail in the third.
    for (const Case& c : cases) {
        EXPECT_EQ(modules(c.entries), 0) << c.entries;
        EXPECT_TRUE(queue_has(ERR_LIB_ASN1, c.reason)) << c.entries;
    }
    // Entries before the failing one stay; later ones are not made.
    EXPECT_NE(OBJ_short_name_to_nid("a1"), NID_undef);
    EXPECT_EQ(OBJ_short_name_to_nid("later"), NID_undef);
    EXPECT_EQ(OBJ_short_name_to_nid("blank"), NID_undef);
}

TEST_F(InFreshOpener, MissingSection) {
    // Written out here because modules would add an [oids] section.
    EXPECT_EQ(tamzel_test::load_conf_modules(conf_, "varnel_conf = app\n[app]\noid_section = nowhere\n"), 0);
    EXPECT_TRUE(queue_has(ERR_LIB_ASN1, ASN1_R_ERROR_LOADING_SECTION));
}

TEST_F(InFreshOpener, LookupsLoadTheLibraryConfigurationFirst) {
    // Must come before the first lookup, since that is what triggers the load.
    amiga::standin::set_var("VARNEL_CONF", "Tamzel:oids.cnf");
    // Nothing initialised the library: the lookup itself loads the file.
    int one = OBJ_short_name_to_nid("tamzelCfgOne");
    EXPECT_EQ(one, 1248);
    EXPECT_EQ(OBJ_long_name_to_nid("Tamzel Second Object"), one + 1);
    EXPECT_EQ(str(OBJ_nid2sn(one + 1)), "tamzelCfgTwo");
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST_F(InFreshOpener, AddedNidLookupLoadsTheConfiguration) {
    amiga::standin::set_var("VARNEL_CONF", "Tamzel:oids.cnf");
    // Asks by number in an opener that has looked up nothing yet, so the name can only come from
    // the file.
    EXPECT_EQ(str(OBJ_nid2sn(1248)), "tamzelCfgOne");
}

TEST_F(InFreshOpener, BuiltinModulesAnswerToTheirNames) {
    struct Case {
        const char* name;
        int lib, reason;  // what the module that starts records for a missing section
    } cases[] = {
        {"oid_section", ERR_LIB_ASN1, ASN1_R_ERROR_LOADING_SECTION},
        {".first", ERR_LIB_ASN1, ASN1_R_ERROR_LOADING_SECTION},  // an empty prefix: the first module
        {"ssl_conf", ERR_LIB_CONF, CONF_R_SSL_SECTION_NOT_FOUND},
        {"providers", ERR_LIB_CRYPTO, 105},
    };
    // Each value names a section that does not exist, so whichever module starts fails, and its
    // own error tells which one it was.
    for (const Case& c : cases) {
        ERR_empty_queue();
        EXPECT_EQ(tamzel_test::load_conf_modules(conf_, std::string("varnel_conf = app\n[app]\n") + c.name + " = nowhere\n",
                                                 CONF_LOAD_NO_DSO),
                  0)
            << c.name;
        EXPECT_TRUE(queue_has(c.lib, c.reason)) << c.name;
    }
}

}  // namespace
}  // namespace conf_test
