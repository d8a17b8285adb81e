/*
 * Checks how configuration text becomes encoded X.509v3 extensions: a registry maps a NID to its
 * method, list calls add or read extensions, and builders work from a value, a section or a hash.
 * The registry is tested first because building and decoding depend on the method found there.
 * Builder tests that need a context prepare it with X509V3_set_ctx, attach a configuration, and
 * compare the result as hex DER or by decoding it. Failure checks read the shared error queue, so
 * it is emptied where a leftover entry could pass for a new one.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/hex.h"
#include "tests/x509v3/v3_fixtures.h"
#include "varnel/bio.h"

namespace {

using namespace v3_test;
using tamzel_test::to_hex;



// Peeks rather than takes, so the entry stays queued and newest_reason() can be asked about the
// same failure before or after. An entry without text gives an empty string, since a std::string
// must not be built from null.
std::string newest_data() {
    const char *file, *func, *data;
    int line, flags;
    ERR_peek_newest_full(&file, &line, &func, &data, &flags);
    return data != nullptr ? data : "";
}

TEST(X509v3Registry, Lookup) {
    const X509V3_EXT_METHOD* san = X509V3_EXT_find_by_NID(85);
    ASSERT_NE(san, nullptr);
    EXPECT_EQ(san->ext_nid, 85);
    EXPECT_NE(san->v2i, nullptr);
    const X509V3_EXT_METHOD* nc = X509V3_EXT_find_by_NID(666);
    ASSERT_NE(nc, nullptr);
    EXPECT_NE(nc->i2r, nullptr);
    // Every built-in row is found under its own NID.
    for (int nid : {71, 82, 87, 90, 177, 366, 771, 954, 1007, 1020, 1093}) {
        const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(nid);
        ASSERT_NE(m, nullptr) << nid;
        EXPECT_EQ(m->ext_nid, nid);
    }
    // A miss is a plain null, for a negative NID as well as for 13. AddOperations uses 13 again to
    // make creation fail.
    EXPECT_EQ(X509V3_EXT_find_by_NID(-1), nullptr);
    EXPECT_EQ(X509V3_EXT_find_by_NID(13), nullptr);
}

TEST(X509v3Registry, RuntimeMethodsAndAliases) {
    const int nid = OBJ_create("1.3.6.1.4.1.55555.1", "x509v3TestAlias", "x509v3 test alias");
    ASSERT_GT(nid, 0);
    X509V3_EXT_METHOD shadow{};
    shadow.ext_nid = 85;
    // Adding a method for a built-in NID reports success, yet lookup still prefers the built-in
    // row. shadow is a local, so X509V3_EXT_release_all at the end of the test runs while it is
    // still in scope.
    ASSERT_EQ(X509V3_EXT_add(&shadow), 1);
    // A built-in NID keeps its built-in method.
    EXPECT_NE(X509V3_EXT_find_by_NID(85), &shadow);
    // An alias needs a source method: 12345 has none, so the call returns 0 and nid stays free for
    // the real alias to 85.
    EXPECT_EQ(X509V3_EXT_add_alias(nid, 12345), 0);
    ASSERT_EQ(X509V3_EXT_add_alias(nid, 85), 1);
    const X509V3_EXT_METHOD* alias = X509V3_EXT_find_by_NID(nid);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->ext_flags & X509V3_EXT_DYNAMIC, X509V3_EXT_DYNAMIC);
    // The alias decodes like the original.
    Ext e(X509V3_EXT_from_conf_nid(nullptr, nullptr, nid, "DNS:a.example.com"));
    ASSERT_NE(e, nullptr);
    // Decoding returns a new GENERAL_NAMES that the test owns. It is released before the runtime
    // methods are dropped.
    auto* gens = static_cast<GENERAL_NAMES*>(X509V3_EXT_decode(e.get()));
    ASSERT_NE(gens, nullptr);
    EXPECT_EQ(VARNEL_sk_count(gens), 1);
    GENERAL_NAMES_release(gens);
    // Drops the methods added at run time, so the alias does not reach later tests and nid is
    // unknown again.
    X509V3_EXT_release_all();
    EXPECT_EQ(X509V3_EXT_find_by_NID(nid), nullptr);
}

TEST(X509v3Registry, GetDecodedWithPositions) {
    Cert x = cert({}, {gen(GEN_DNS, "a.example.com")});
    Ext second(X509V3_EXT_from_conf(nullptr, nullptr, "subjectAltName", "DNS:b.example.com"));
    ASSERT_NE(second, nullptr);
    // The certificate's list takes over the record, hence release(): the Ext must not free it too.
    // The list now holds two subjectAltName extensions, at positions 0 and 1.
    VARNEL_sk_append(x->cert_info.extensions, second.release());
    const VARNEL_PTR_STACK* list = X509_get0_ext_list(x.get());
    // 5 is not a result the calls below give, so reading -2 afterwards proves that crit was
    // written.
    int crit = 5;
    // Without an index pointer the extension has to be unique. Two matches give null, with crit
    // set to -2 to tell a duplicate from an absent extension, which gives -1.
    EXPECT_EQ(X509V3_get_decoded(list, 85, &crit, nullptr), nullptr);
    EXPECT_EQ(crit, -2);
    // With an index pointer the search resumes after the stored position: -1 finds 0, 0 finds 1,
    // and 1 finds nothing, which resets idx to -1 and sets crit to -1.
    int idx = -1;
    auto* g1 = static_cast<GENERAL_NAMES*>(X509V3_get_decoded(list, 85, &crit, &idx));
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(crit, 0);
    auto* g2 = static_cast<GENERAL_NAMES*>(X509V3_get_decoded(list, 85, &crit, &idx));
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(X509V3_get_decoded(list, 85, &crit, &idx), nullptr);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(crit, -1);
    GENERAL_NAMES_release(g1);
    GENERAL_NAMES_release(g2);
}

TEST(X509v3Registry, AddOperations) {
    VARNEL_PTR_STACK* list = nullptr;
    GENERAL_NAMES* a = GENERAL_NAMES_create();
    VARNEL_sk_append(a, gen(GEN_DNS, "a.example.com"));
    GENERAL_NAMES* b = GENERAL_NAMES_create();
    VARNEL_sk_append(b, gen(GEN_DNS, "b.example.com"));
    // Captures list by reference because it is still null here and is filled in by the first
    // successful add. The first name is copied into a string before the decoded names are
    // released.
    auto dns_at = [&](int i) {
        auto* g = static_cast<GENERAL_NAMES*>(
            X509V3_EXT_decode(static_cast<X509_EXTENSION*>(VARNEL_sk_value(list, i))));
        std::string s(reinterpret_cast<const char*>(
            ASN1_STRING_data_ptr(static_cast<GENERAL_NAME*>(VARNEL_sk_value(g, 0))->d.dNSName)));
        GENERAL_NAMES_release(g);
        return s;
    };
    // Delete and replace-existing both need an extension to work on, so with a null list they fail
    // and leave list null.
    EXPECT_EQ(X509V3_add1_i2d(&list, 85, a, 0, X509V3_ADD_DELETE), 0);
    EXPECT_EQ(newest_reason(), X509V3_R_EXTENSION_NOT_FOUND);
    EXPECT_EQ(X509V3_add1_i2d(&list, 85, a, 0, X509V3_ADD_REPLACE_EXISTING), 0);
    // The first successful add creates the list through the pointer. Critical is stored as 0xff,
    // the DER encoding of TRUE, not as the 1 passed in.
    ASSERT_EQ(X509V3_add1_i2d(&list, 85, a, 1, X509V3_ADD_DEFAULT), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(static_cast<X509_EXTENSION*>(VARNEL_sk_value(list, 0))->critical, 0xff);
    // Emptied so that a zero code after the next call shows that the silent flag kept the error
    // out of the queue. The same add without the flag reports that the extension exists.
    ERR_empty_queue();
    EXPECT_EQ(X509V3_add1_i2d(&list, 85, b, 0, X509V3_ADD_DEFAULT | X509V3_ADD_SILENT), 0);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    EXPECT_EQ(X509V3_add1_i2d(&list, 85, b, 0, X509V3_ADD_DEFAULT), 0);
    EXPECT_EQ(newest_reason(), X509V3_R_EXTENSION_EXISTS);
    // Keep-existing counts as success although nothing changes: the list still holds a, not b.
    EXPECT_EQ(X509V3_add1_i2d(&list, 85, b, 0, X509V3_ADD_KEEP_EXISTING), 1);
    EXPECT_EQ(dns_at(0), "a.example.com");
    // Replace swaps the entry, so the count stays 1. Append does not look for a duplicate, so the
    // list becomes b, a.
    EXPECT_EQ(X509V3_add1_i2d(&list, 85, b, 0, X509V3_ADD_REPLACE), 1);
    EXPECT_EQ(VARNEL_sk_count(list), 1);
    EXPECT_EQ(dns_at(0), "b.example.com");
    EXPECT_EQ(X509V3_add1_i2d(&list, 85, a, 0, X509V3_ADD_APPEND), 1);
    EXPECT_EQ(VARNEL_sk_count(list), 2);
    // Delete needs no value, hence the null. It removes the first match, b, and leaves a at
    // position 0.
    EXPECT_EQ(X509V3_add1_i2d(&list, 85, nullptr, 0, X509V3_ADD_DELETE), 1);
    EXPECT_EQ(VARNEL_sk_count(list), 1);
    EXPECT_EQ(dns_at(0), "a.example.com");
    // No method: the extension cannot be made.
    EXPECT_EQ(X509V3_add1_i2d(&list, 13, a, 0, X509V3_ADD_DEFAULT), 0);
    EXPECT_EQ(newest_reason(), X509V3_R_ERROR_CREATING_EXTENSION);
    // The list holds encoded extensions, not the name stacks themselves, so a and b are still the
    // test's to release.
    VARNEL_sk_release_all(list, [](void* e) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(e)); });
    GENERAL_NAMES_release(a);
    GENERAL_NAMES_release(b);
}

TEST(X509v3Builder, ValuesAndPrefixes) {
    struct Case {
        const char* name;
        const char* value;
        int crit;
        const char* der;  // nullptr: fails with reason
        int reason;
        const char* data;
    };
    // In the first row, 82 0d plus 13 characters is 15 bytes and 87 04 plus 4 address bytes is 6,
    // together 21, the 15 hex after the tag 30. A bare "critical" with no comma is not a prefix
    // but the value itself, so it fails.
    const Case cases[] = {
        {"subjectAltName", "DNS:a.example.com, IP:192.0.2.1", 0, "3015820d612e6578616d706c652e636f6d8704c0000201", 0,
         nullptr},
        {"subjectAltName", "critical, DNS:a.example.com", 1, "300f820d612e6578616d706c652e636f6d", 0, nullptr},
        {"nameConstraints", "critical,permitted;DNS:.example.com", 1, "3012a010300e820c2e6578616d706c652e636f6d", 0,
         nullptr},
        {"1.2.3.4", "critical,DER:01:02", 1, "0102", 0, nullptr},
        {"1.2.3.4", "ASN1:UTF8:hello", 0, "0c0568656c6c6f", 0, nullptr},
        {"subjectAltName", "critical", 0, nullptr, X509V3_R_ERROR_IN_EXTENSION, "name=subjectAltName, value=critical"},
        {"1.2.3.4", "DER:", 0, nullptr, X509V3_R_EXTENSION_VALUE_ERROR, "value="},
        {"1.2.3.4", "DER:0g", 0, nullptr, X509V3_R_EXTENSION_VALUE_ERROR, "value=0g"},
        {"no.such.name", "DER:01", 0, nullptr, X509V3_R_EXTENSION_NAME_ERROR, "name=no.such.name"},
        {"basicConstraints", "CA:TRUE", 0, "30030101ff", 0, nullptr},
        {"subjectAltName", "DNS:x,bogus:y", 0, nullptr, X509V3_R_ERROR_IN_EXTENSION,
         "name=subjectAltName, value=DNS:x,bogus:y"},
    };
    for (const Case& c : cases) {
        // Each row starts with an empty queue, so the newest reason and data belong to this row's
        // build.
        ERR_empty_queue();
        Ext e(X509V3_EXT_from_conf(nullptr, nullptr, c.name, c.value));
        if (c.der != nullptr) {
            ASSERT_NE(e, nullptr) << c.name << " = " << c.value;
            EXPECT_EQ(value_hex(e.get()), c.der) << c.value;
            // Compared as truth values because a critical extension is stored as 0xff, while a
            // non-critical one need only be zero or below.
            EXPECT_EQ(e->critical > 0, c.crit == 1) << c.value;
        } else {
            EXPECT_EQ(e, nullptr) << c.value;
            EXPECT_EQ(newest_reason(), c.reason) << c.value;
            EXPECT_EQ(newest_data(), c.data) << c.value;
        }
    }
}

TEST(X509v3Builder, Sections) {
    Conf conf = conf_of(
        "[ext]\nsubjectAltName = @alt\nnameConstraints = excluded;IP:10.0.0.0/255.0.0.0\n1.2.3.4 = DER:05:00\n"
        "[alt]\nDNS.1 = a.example.com\nDNS.2 = b.example.com\nemail = a@example.com\n"
        "[bad]\nsubjectAltName = @missing\n"
        "[unknown]\nfoo = bar\n");
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    X509V3_set_nconf(&ctx, conf.get());
    VARNEL_PTR_STACK* list = nullptr;
    // A null list is created by the call, with one extension for each of the three lines in [ext].
    ASSERT_EQ(X509V3_EXT_section_to_list(conf.get(), &ctx, "ext", &list), 1);
    ASSERT_EQ(VARNEL_sk_count(list), 3);
    auto* gens = static_cast<GENERAL_NAMES*>(X509V3_get_decoded(list, 85, nullptr, nullptr));
    ASSERT_NE(gens, nullptr);
    // @alt expands to the lines of [alt]: two DNS names and one email. The .1 and .2 suffixes only
    // keep the keys distinct and do not reach the names.
    EXPECT_EQ(VARNEL_sk_count(gens), 3);
    GENERAL_NAMES_release(gens);
    // Replace mode only with the flags exactly 2.
    ctx.flags = X509V3_CTX_REPLACE;
    ASSERT_EQ(X509V3_EXT_section_to_list(conf.get(), &ctx, "ext", &list), 1);
    EXPECT_EQ(VARNEL_sk_count(list), 3);
    // With a second bit set the section is appended instead: 3 existing plus 3 new extensions make
    // 6.
    ctx.flags = X509V3_CTX_REPLACE | X509V3_CTX_TEST;
    ASSERT_EQ(X509V3_EXT_section_to_list(conf.get(), &ctx, "ext", &list), 1);
    EXPECT_EQ(VARNEL_sk_count(list), 6);
    VARNEL_sk_release_all(list, [](void* e) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(e)); });

    ERR_empty_queue();
    // No list is passed, and the failing line is still reported. The oldest entry gives the cause,
    // and the newest, added further out, names the section.
    EXPECT_EQ(X509V3_EXT_section_to_list(conf.get(), &ctx, "bad", nullptr), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), X509V3_R_INVALID_EXTENSION_STRING);
    EXPECT_EQ(newest_data(), "section=bad, name=subjectAltName, value=@missing");
    {
        const char *file, *func, *data;
        int line, flags;
        ERR_peek_oldest_full(&file, &line, &func, &data, &flags);
        EXPECT_STREQ(data, "name=subjectAltName,section=@missing");
    }
    ERR_empty_queue();
    EXPECT_EQ(X509V3_EXT_section_to_list(conf.get(), &ctx, "unknown", nullptr), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), X509V3_R_UNKNOWN_EXTENSION_NAME);
    EXPECT_EQ(newest_reason(), X509V3_R_ERROR_IN_EXTENSION);
    EXPECT_EQ(newest_data(), "section=unknown, name=foo, value=bar");
    EXPECT_EQ(X509V3_EXT_section_to_list(conf.get(), &ctx, "nosuchsection", nullptr), 0);

    // Into a certificate; decoded back through its own list.
    Cert x = cert({{"CN", "x"}});
    // Matching b.example.com shows that the second name from [alt] reached the certificate, not
    // just the first.
    ASSERT_EQ(X509V3_EXT_section_to_cert(conf.get(), &ctx, "ext", x.get()), 1);
    EXPECT_EQ(X509_match_host(x.get(), "b.example.com", 0, 0, nullptr), 1);
}

TEST(X509v3Builder, OverAValueHash) {
    const std::string text = "[ext]\nsubjectAltName = @alt\n[alt]\nDNS = h.example.com\n";
    BIO* b = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    long eline = 0;
    LHASH_TABLE* hash = CONF_load_from_bio(nullptr, b, &eline);
    // The hash outlives the BIO it was loaded from. text has to outlive the BIO, which reads it in
    // place.
    BIO_release(b);
    ASSERT_NE(hash, nullptr);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    X509V3_set_conf_lhash(&ctx, hash);
    Ext e(X509V3_EXT_from_hash(hash, &ctx, "subjectAltName", "@alt"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(value_hex(e.get()), "300f820d682e6578616d706c652e636f6d");
    Ext n(X509V3_EXT_from_hash_nid(hash, &ctx, 85, "DNS:h.example.com"));
    ASSERT_NE(n, nullptr);
    // Building by NID with the name written inline gives the same bytes as building by name
    // through @alt.
    EXPECT_EQ(value_hex(n.get()), value_hex(e.get()));
    Cert x = cert({{"CN", "x"}});
    ASSERT_EQ(X509V3_EXT_hash_section_to_cert(hash, &ctx, "ext", x.get()), 1);
    EXPECT_EQ(X509_match_host(x.get(), "h.example.com", 0, 0, nullptr), 1);
    // The hash is required here even though the value names no section, whereas
    // X509V3_EXT_from_conf accepts a null configuration.
    EXPECT_EQ(X509V3_EXT_from_hash(nullptr, &ctx, "subjectAltName", "DNS:x"), nullptr);
    CONF_free_hash(hash);
}

TEST(X509v3Builder, ContextDatabase) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    ERR_empty_queue();
    // No configuration is attached yet, so there is nothing to look sections up in and the call
    // reports an undefined operation.
    EXPECT_EQ(X509V3_get_section(&ctx, "x"), nullptr);
    EXPECT_EQ(newest_reason(), X509V3_R_OPERATION_NOT_DEFINED);
    EXPECT_EQ(X509V3_get_string(&ctx, "x", "y"), nullptr);
    Conf conf = conf_of("[s]\nk = v\n");
    X509V3_set_nconf(&ctx, conf.get());
    char* v = X509V3_get_string(&ctx, "s", "k");
    EXPECT_STREQ(v, "v");
    // The string goes back through the context it came from, before another configuration is
    // attached to that context.
    X509V3_release_string(&ctx, v);
    // The cast address only serves as a non-null key pointer. A key is refused in this context,
    // which was set up without certificates, while null is accepted.
    EXPECT_EQ(X509V3_set_issuer_pkey(&ctx, reinterpret_cast<struct evp_pkey_st*>(&ctx)), 0);
    EXPECT_EQ(X509V3_set_issuer_pkey(&ctx, nullptr), 1);
    // The generator reads nested sections through the context.
    Conf gen_conf = conf_of("[seq]\na = INT:1\nb = UTF8:x\n");
    X509V3_set_nconf(&ctx, gen_conf.get());
    Ext e(X509V3_EXT_from_conf(gen_conf.get(), &ctx, "1.2.3.4", "ASN1:SEQUENCE:seq"));
    ASSERT_NE(e, nullptr);
    // INT:1 encodes as 02 01 01 and UTF8:x as 0c 01 78, in the order of the section's lines, so
    // the sequence holds 6 bytes.
    EXPECT_EQ(value_hex(e.get()), "30060201010c0178");
}

}  // namespace
