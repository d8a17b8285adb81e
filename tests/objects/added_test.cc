// Objects added at run time belong to the opener that added them.
#include <gtest/gtest.h>

#include <cstring>

#include "amiga/libraries.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "varnel/objects.h"

namespace {

amiga::ExecIFace* exec() { return amiga::exec_interface(); }

using tamzel_test::call_slot;

// A second opener of the library, closed at the end of the scope.
class Opener {
public:
    Opener() : lib_(exec()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION)) {}
    ~Opener() {
        if (lib_)
            exec()->CloseLibrary(lib_);
    }
    Opener(const Opener&) = delete;
    Opener& operator=(const Opener&) = delete;
    bool ok() const { return lib_ != nullptr; }

    int create(const char* oid, const char* sn, const char* ln) {
        return call_slot<int>(main(), slot::OBJ_create, oid, sn, ln);
    }
    const char* nid2sn(int nid) { return call_slot<const char*>(main(), slot::OBJ_nid2sn, nid); }
    int sn2nid(const char* sn) { return call_slot<int>(main(), slot::OBJ_short_name_to_nid, sn); }
    int text2nid(const char* t) { return call_slot<int>(main(), slot::OBJ_text_to_nid, t); }

private:
    amiga::Interface* main() { return amiga::extended(lib_)->IMain; }
    amiga::Library* lib_;
};

TEST(ObjAdded, EachOpenerHasItsOwnObjectsAndCounter) {
    Opener a, b;
    ASSERT_TRUE(a.ok() && b.ok());
    // Nothing added yet: no object and no error.
    EXPECT_EQ(a.nid2sn(1248), nullptr);
    EXPECT_EQ(a.create("1.3.6.1.4.1.99999.1", "tz-one", "tamzel one"), 1248);
    EXPECT_EQ(a.create("1.3.6.1.4.1.99999.2", "tz-two", nullptr), 1249);
    EXPECT_STREQ(a.nid2sn(1248), "tz-one");
    EXPECT_EQ(a.sn2nid("tz-two"), 1249);
    EXPECT_EQ(a.text2nid("tamzel one"), 1248);
    EXPECT_EQ(a.text2nid("1.3.6.1.4.1.99999.2"), 1249);

    // The other opener sees none of it and counts from 1248 itself.
    EXPECT_EQ(b.nid2sn(1248), nullptr);
    EXPECT_EQ(b.sn2nid("tz-one"), 0);
    EXPECT_EQ(b.create("1.3.6.1.4.1.99999.7", "tz-other", "tamzel other"), 1248);
    EXPECT_STREQ(b.nid2sn(1248), "tz-other");
    EXPECT_STREQ(a.nid2sn(1248), "tz-one");
}

TEST(ObjAdded, CreateRefusesWhatExists) {
    Opener a;
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.create("1.3.6.1.4.1.99999.3", "SHA1", "fresh long name"), 0);   // short name taken
    EXPECT_EQ(a.create("1.3.6.1.4.1.99999.3", "fresh", "sha256"), 0);           // long name taken
    EXPECT_EQ(a.create("1.3.14.3.2.26", "fresh", "fresh long"), 0);             // OID taken
    EXPECT_EQ(a.create("not an oid", "fresh", "fresh long"), 0);
    EXPECT_EQ(a.create("1.3.6.1.4.1.99999.3", "fresh", "fresh long"), 1248);
    EXPECT_EQ(a.create("1.3.6.1.4.1.99999.3", "fresh2", "fresh long 2"), 0);    // now taken
    EXPECT_EQ(a.create("1.3.6.1.4.1.99999.4", "fresh", nullptr), 0);
}

// In the test program's own opener: copies, the table's ownership and purge.
TEST(ObjAdded, AddDupAndPurge) {
    ASN1_OBJECT* src = OBJ_txt2obj("1.3.6.1.4.1.99999.10", 1);
    ASSERT_NE(src, nullptr);
    src->nid = OBJ_reserve_nids(1);
    ASSERT_GE(src->nid, 1248);
    char sn[] = "tz-dup";
    src->sn = sn;
    ASN1_OBJECT* copy = OBJ_dup(src);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->sn, src->sn);
    EXPECT_STREQ(copy->sn, "tz-dup");
    EXPECT_EQ(copy->flags, 0xD);
    EXPECT_EQ(OBJ_compare(copy, src), 0);
    ASN1_OBJECT_destroy(copy);

    int nid = OBJ_add_object(src);
    EXPECT_EQ(nid, src->nid);
    src->sn = nullptr;
    ASN1_OBJECT_destroy(src);  // the table holds its own copy
    ASN1_OBJECT* held = OBJ_nid2obj(nid);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->flags, 0);  // users never free it
    EXPECT_EQ(OBJ_dup(held), held);
    EXPECT_EQ(OBJ_short_name_to_nid("tz-dup"), nid);
    EXPECT_EQ(OBJ_text_to_nid("1.3.6.1.4.1.99999.10"), nid);

    // A built-in row is added as it is and survives the purge.
    EXPECT_EQ(OBJ_add_object(OBJ_nid2obj(64)), 64);
    OBJ_added_purge();
    EXPECT_EQ(OBJ_nid2obj(nid), nullptr);
    EXPECT_EQ(OBJ_short_name_to_nid("tz-dup"), 0);
    EXPECT_STREQ(OBJ_nid2sn(64), "SHA1");
    EXPECT_EQ(OBJ_nid2obj(64)->nid, 64);
}

}  // namespace
