// A responder set up from a configuration section: the section's name,
// each key's values and refusals with their reasons and data, the loaders
// of PEM certificates and keys, and a responder made wholly from a section
// whose tokens verify.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "amiga/standin.h"
#include "support/conf_text.h"
#include "ts/ts_fixtures.h"
#include "varnel/pem.h"

namespace {

using namespace ts_test;
using tamzel_test::Conf;
using tamzel_test::conf_of;

// The one error the call left, as reason and data ("" without one).
struct Left {
    int reason = 0;
    std::string data;
};
// Returns the last entry whose lib is kLibTs and passes over those of other libraries. Callers
// empty the queue just before the call they check, or an older entry could be taken for its
// result.
Left last_ts_error() {
    Left l;
    // Each match overwrites the one before, so the latest wins. An unknown crypto device reports
    // the engine first and the key second, and its row in the table below gets "s::crypto_device".
    for (const Queued& e : drain_errors())
        if (e.lib == kLibTs) l = {e.reason, e.data};
    return l;
}

TEST(TsConf, SectionNamedByTheCallerOrByDefaultTsa) {
    // The section is there but lacks default_tsa, so the reason concerns the variable, and the
    // data gives section and key joined by "::".
    Conf none = conf_of("[tsa]\nother = 1\n");
    ERR_empty_queue();
    EXPECT_EQ(TS_CONF_tsa_section(none.get(), nullptr), nullptr);
    const Left l = last_ts_error();
    EXPECT_EQ(l.reason, TS_R_CANNOT_FIND_CONFIG_VARIABLE);
    EXPECT_EQ(l.data, "tsa::default_tsa");

    Conf named = conf_of("[tsa]\ndefault_tsa = tsa_config1\n");
    EXPECT_STREQ(TS_CONF_tsa_section(named.get(), nullptr), "tsa_config1");
    // No section [mine] exists in this text, so a name passed by the caller comes back as it is,
    // without being looked up.
    EXPECT_STREQ(TS_CONF_tsa_section(named.get(), "mine"), "mine");
}

// One key at a time: its text, whether it is taken, the reason when it is
// not, and what the responder holds afterwards.
struct KeyCase {
    const char* what;
    const char* text;  // lines of section [s]
    // The section name "s" is fixed inside each of these functions, so the text of a row has to
    // define its keys in [s].
    std::function<int(CONF*, TS_RESP_CTX*)> use;
    int result;
    int reason;        // 0: no error left
    // Compared only when reason is not 0, so the "" in the rows of accepted keys is just a filler.
    const char* data;  // of the reason
    // Runs after a refusal as well, so a row can also state what a failed call leaves behind in
    // the responder.
    std::function<void(const TS_RESP_CTX*)> holds;
};

// Gives -1 for an absent field, which keeps it apart from a field present with the value 0.
long value(const ASN1_INTEGER* i) { return i != nullptr ? ASN1_INTEGER_value(i) : -1; }

TEST(TsConf, EachKeyTakenOrRefused) {
    // These wrappers bring functions with differing parameters to the one shape that KeyCase::use
    // takes.
    auto accuracy = [](CONF* c, TS_RESP_CTX* x) { return TS_CONF_use_accuracy(c, "s", x); };
    auto precision = [](CONF* c, TS_RESP_CTX* x) { return TS_CONF_use_clock_precision_digits(c, "s", x); };
    auto ordering = [](CONF* c, TS_RESP_CTX* x) { return TS_CONF_use_ordering(c, "s", x); };
    auto tsa_name = [](CONF* c, TS_RESP_CTX* x) { return TS_CONF_use_tsa_name(c, "s", x); };
    auto chain = [](CONF* c, TS_RESP_CTX* x) { return TS_CONF_use_ess_cert_id_chain(c, "s", x); };
    auto digests = [](CONF* c, TS_RESP_CTX* x) { return TS_CONF_use_digests(c, "s", x); };
    // The null argument is the caller's own choice of digest. Left null, the key of the section
    // decides; the same goes for the default policy and the crypto device.
    auto signer_digest = [](CONF* c, TS_RESP_CTX* x) { return TS_CONF_use_signer_digest(c, "s", nullptr, x); };
    auto def_policy = [](CONF* c, TS_RESP_CTX* x) { return TS_CONF_use_def_policy(c, "s", nullptr, x); };
    auto policies = [](CONF* c, TS_RESP_CTX* x) { return TS_CONF_use_policies(c, "s", x); };
    auto ess_alg = [](CONF* c, TS_RESP_CTX* x) { return TS_CONF_use_ess_cert_id_alg(c, "s", x); };
    // counter_cb is only handed over to be stored here; the row for the serial file checks the
    // stored pointer and its data.
    auto serial = [](CONF* c, TS_RESP_CTX* x) { return TS_CONF_use_serial(c, "s", counter_cb, x); };
    auto device = [](CONF* c, TS_RESP_CTX* x) { return TS_CONF_use_crypto_device(c, "s", nullptr, x); };
    // Compares the whole flag word, so a row also fails when a key sets a bit that belongs to
    // another one.
    auto flags_are = [](uint32_t f) { return [f](const TS_RESP_CTX* x) { EXPECT_EQ(x->flags, f); }; };
    // An expected -1 means that the field must be absent. The inner function captures by value
    // because it is called long after these parameters are gone; references would dangle.
    auto accuracy_is = [](long s, long ms, long us) {
        return [=](const TS_RESP_CTX* x) {
            EXPECT_EQ(value(x->seconds), s);
            EXPECT_EQ(value(x->millis), ms);
            EXPECT_EQ(value(x->micros), us);
        };
    };
    auto precision_is = [](uint32_t p) {
        return [p](const TS_RESP_CTX* x) { EXPECT_EQ(x->clock_precision_digits, p); };
    };
    // An absent list counts as empty.
    auto md_count = [](int n) {
        // The clamp to 0 turns a negative count into an empty list, so this check cannot tell a
        // null list from one with no entries.
        return [n](const TS_RESP_CTX* x) { EXPECT_EQ(std::max(VARNEL_sk_count(x->mds), 0), n); };
    };
    // For rows that leave the state of the responder unstated, mostly refusals.
    auto nothing = [](const TS_RESP_CTX*) {};
    // The line "x = 1" only gives [s] some content while the key under test is absent. Refused
    // lists differ in what they leave: "secs:1, hours:2" stores no accuracy at all, though secs:1
    // was good, while "sha256, nosuch" keeps the sha256 already added, hence md_count(1). In
    // digests and policies an item may be "name:value", and then the value counts, so "x:sha1"
    // adds sha1. Switches take exactly "yes" or "no"; "true" and "YES" are refused. Precision is
    // accepted at 6 and refused from 7.
    const KeyCase cases[] = {
        {"accuracy secs and millisecs", "accuracy = secs:1, millisecs:500", accuracy, 1, 0, "",
         accuracy_is(1, 500, -1)},
        {"accuracy: a later item overrides", "accuracy = microsecs:5, microsecs:70", accuracy, 1, 0, "",
         accuracy_is(-1, -1, 70)},
        {"accuracy: an item without value is zero", "accuracy = secs, millisecs:2", accuracy, 1, 0, "",
         accuracy_is(-1, 2, -1)},
        {"accuracy: leading digits", "accuracy = secs:3x", accuracy, 1, 0, "", accuracy_is(3, -1, -1)},
        {"accuracy in hours", "accuracy = secs:1, hours:2", accuracy, 0, TS_R_VAR_BAD_VALUE, "s::accuracy",
         accuracy_is(-1, -1, -1)},
        {"accuracy absent", "x = 1", accuracy, 1, 0, "", accuracy_is(-1, -1, -1)},
        {"precision absent", "x = 1", precision, 1, 0, "", precision_is(0)},
        {"precision 6", "clock_precision_digits = 6", precision, 1, 0, "", precision_is(6)},
        {"precision 7", "clock_precision_digits = 7", precision, 0, TS_R_VAR_BAD_VALUE,
         "s::clock_precision_digits", precision_is(0)},
        {"precision 12", "clock_precision_digits = 12", precision, 0, TS_R_VAR_BAD_VALUE,
         "s::clock_precision_digits", precision_is(0)},
        {"ordering yes", "ordering = yes", ordering, 1, 0, "", flags_are(TS_RESP_FLAG_ORDERING)},
        {"ordering no", "ordering = no", ordering, 1, 0, "", flags_are(0)},
        {"ordering true", "ordering = true", ordering, 0, TS_R_VAR_BAD_VALUE, "s::ordering", flags_are(0)},
        {"tsa_name yes", "tsa_name = yes", tsa_name, 1, 0, "", flags_are(TS_RESP_FLAG_TSA_NAME)},
        {"tsa_name absent", "x = 1", tsa_name, 1, 0, "", flags_are(0)},
        {"ess_cert_id_chain yes", "ess_cert_id_chain = yes", chain, 1, 0, "", flags_are(TS_RESP_FLAG_ESS_CHAIN)},
        {"ess_cert_id_chain YES", "ess_cert_id_chain = YES", chain, 0, TS_R_VAR_BAD_VALUE, "s::ess_cert_id_chain",
         flags_are(0)},
        {"digests, names and values", "digests = sha256, x:sha1, sha512", digests, 1, 0, "", md_count(3)},
        {"digests empty", "digests =", digests, 0, TS_R_VAR_BAD_VALUE, "s::digests", md_count(0)},
        {"digests unknown", "digests = sha256, nosuch", digests, 0, TS_R_VAR_BAD_VALUE, "s::digests", md_count(1)},
        {"digests missing", "x = 1", digests, 0, TS_R_CANNOT_FIND_CONFIG_VARIABLE, "s::digests", md_count(0)},
        {"signer digest", "signer_digest = sha384", signer_digest, 1, 0, "",
         [](const TS_RESP_CTX* x) { EXPECT_EQ(x->signer_md, EVP_builtin_sha384()); }},
        {"signer digest unknown", "signer_digest = nosuch", signer_digest, 0, TS_R_VAR_BAD_VALUE,
         "s::signer_digest", nothing},
        {"signer digest missing", "x = 1", signer_digest, 0, TS_R_CANNOT_FIND_CONFIG_VARIABLE, "s::signer_digest",
         nothing},
        {"default policy", "default_policy = 1.2.3.4", def_policy, 1, 0, "",
         [](const TS_RESP_CTX* x) { EXPECT_EQ(OBJ_compare(x->default_policy, object("1.2.3.4").get()), 0); }},
        {"default policy not an object", "default_policy = no policy", def_policy, 0, TS_R_VAR_BAD_VALUE,
         "s::default_policy", nothing},
        {"default policy missing", "x = 1", def_policy, 0, TS_R_CANNOT_FIND_CONFIG_VARIABLE, "s::default_policy",
         nothing},
        {"other policies, names and values", "other_policies = 1.2.3.5, second:1.2.3.6", policies, 1, 0, "",
         [](const TS_RESP_CTX* x) {
             ASSERT_EQ(VARNEL_sk_count(x->policies), 2);
             EXPECT_EQ(OBJ_compare(static_cast<const ASN1_OBJECT*>(VARNEL_sk_value(x->policies, 1)),
                                   object("1.2.3.6").get()),
                       0);
         }},
        {"other policies, one bad", "other_policies = 1.2.3.5, bad policy", policies, 0, TS_R_VAR_BAD_VALUE,
         "s::other_policies", nothing},
        {"other policies absent", "x = 1", policies, 1, 0, "",
         [](const TS_RESP_CTX* x) { EXPECT_EQ(x->policies, nullptr); }},
        {"ess digest absent: SHA-1", "x = 1", ess_alg, 1, 0, "",
         [](const TS_RESP_CTX* x) { EXPECT_EQ(EVP_MD_nid_of(x->ess_cert_id_digest), EVP_MD_nid_of(EVP_builtin_sha1())); }},
        {"ess digest sha256", "ess_cert_id_alg = sha256", ess_alg, 1, 0, "",
         [](const TS_RESP_CTX* x) { EXPECT_EQ(EVP_MD_nid_of(x->ess_cert_id_digest), EVP_MD_nid_of(EVP_builtin_sha256())); }},
        {"ess digest unknown", "ess_cert_id_alg = nosuch", ess_alg, 0, TS_R_VAR_BAD_VALUE, "s::ess_cert_id_alg",
         nothing},
        {"serial file", "serial = /var/tsa/serial", serial, 1, 0, "",
         [](const TS_RESP_CTX* x) {
             // The path from the section becomes the callback's data as plain text, which the cast
             // relies on. A callback that wants other data has to be installed again with its own,
             // as the test of the whole responder does.
             EXPECT_EQ(x->serial_cb, &counter_cb);
             EXPECT_STREQ(static_cast<const char*>(x->serial_cb_data), "/var/tsa/serial");
         }},
        {"serial missing", "x = 1", serial, 0, TS_R_CANNOT_FIND_CONFIG_VARIABLE, "s::serial", nothing},
        {"crypto device builtin", "crypto_device = builtin", device, 1, 0, "", nothing},
        {"crypto device absent", "x = 1", device, 1, 0, "", nothing},
        {"crypto device unknown", "crypto_device = nosuch", device, 0, TS_R_VAR_BAD_VALUE, "s::crypto_device",
         nothing},
    };
    // Every row gets a configuration and a responder of its own, so nothing set by one row can
    // satisfy or spoil the next.
    for (const KeyCase& c : cases) {
        // All rows share the same checks, so a failure could not be matched to its row without
        // this name in the message.
        SCOPED_TRACE(c.what);
        // Declared before ctx and therefore destroyed after it: the text of the configuration is
        // still there while the responder is inspected and released.
        Conf conf = conf_of(std::string("[s]\n") + c.text + "\n");
        ASSERT_NE(conf, nullptr);
        RespCtx ctx(TS_RESP_CTX_create());
        ASSERT_NE(ctx, nullptr);
        // Emptied last before the call, so that errors left by parsing or by creating the
        // responder are not counted against the key.
        ERR_empty_queue();
        EXPECT_EQ(c.use(conf.get(), ctx.get()), c.result);
        const Left l = last_ts_error();
        EXPECT_EQ(l.reason, c.reason);
        // With an expected reason of 0 the check above already shows that no time-stamp error was
        // left, and there is no data to compare.
        if (c.reason != 0) {
            EXPECT_EQ(l.data, c.data);
        }
        c.holds(ctx.get());
    }
}

// An unknown engine is reported by its id before the key is.
TEST(TsConf, UnknownEngineNamesItself) {
    ERR_empty_queue();
    EXPECT_EQ(TS_CONF_set_default_engine("nosuch"), 0);
    // The whole queue is kept and searched by library and reason, since this entry need not be the
    // last one.
    const std::vector<Queued> q = drain_errors();
    EXPECT_EQ(data_of(q, kLibTs, TS_R_COULD_NOT_SET_ENGINE), "engine:nosuch");
    EXPECT_EQ(TS_CONF_set_default_engine("builtin"), 1);
}

// A key missing in the section is looked for in the default section.
TEST(TsConf, DefaultSectionAnswersForTheSection) {
    // Lines ahead of the first header belong to the default section. [s] exists but has no
    // digests, so the lookup falls through and finds sha256. In the table above the default
    // section is empty, and the same missing key is an error there.
    Conf conf = conf_of("digests = sha256\n[s]\nordering = yes\n");
    RespCtx ctx(TS_RESP_CTX_create());
    EXPECT_EQ(TS_CONF_use_digests(conf.get(), "s", ctx.get()), 1);
    EXPECT_EQ(VARNEL_sk_count(ctx->mds), 1);
}

// The PEM files of a responder, written by the test into a folder of its
// own under the process's scratch folder, the volume "TSCONF:".
class TsConfFiles : public WithPki {
protected:
    // The base class goes first because the files are written from its pki. A failed ASSERT in
    // here makes gtest skip the test body, but TearDown still runs and has to cope with a
    // half-made fixture.
    void SetUp() override {
        WithPki::SetUp();
        // mkdtemp writes the final name over the six X characters, so it needs a modifiable
        // buffer, not a literal.
        std::string tmpl = testing::TempDir() + "tamzel_ts_conf_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        // Set only once the folder exists; TearDown takes an empty dir as the sign that there is
        // nothing to delete.
        dir = tmpl;
        // Has to come before the first write, since every file name goes through the volume.
        amiga::standin::set_assign("TSCONF", dir.c_str());
        ASSERT_TRUE(write("signer.pem", [&](BIO* b) { return PEM_write_bio_cert(b, pki->tsa.x()); }));
        ASSERT_TRUE(write("plain.pem", [&](BIO* b) { return PEM_write_bio_cert(b, pki->plain.x()); }));
        // Two certificates around a key, the second twice.
        ASSERT_TRUE(write("chain.pem", [&](BIO* b) {
            // The file holds ca, the key, root and root again, in this order.
            // LoadersAndTheirReasons relies on it for its count and positions.
            return PEM_write_bio_cert(b, pki->ca.x()) &&
                   PEM_write_bio_private_key(b, pki->tsa.k(), nullptr, nullptr, 0, nullptr, nullptr) &&
                   PEM_write_bio_cert(b, pki->root.x()) && PEM_write_bio_cert(b, pki->root.x());
        }));
        // The only key file written with a cipher. The pass phrase goes in as bytes with a length,
        // here 15, without the closing zero, and the tests that load the key must give the same
        // text.
        ASSERT_TRUE(write("key.pem", [&](BIO* b) {
            const std::string pass = "tsa pass phrase";
            return PEM_write_bio_private_key(b, pki->tsa.k(), EVP_builtin_aes_256_cbc(),
                                             reinterpret_cast<const unsigned char*>(pass.data()), int(pass.size()),
                                             nullptr, nullptr);
        }));
        // The file has content, so this case differs from a missing file: opening works and only
        // the search for PEM objects comes up empty.
        ASSERT_TRUE(write("empty.pem", [](BIO* b) { return BIO_puts(b, "no PEM here\n") > 0; }));
    }
    // Undoes SetUp backwards: the volume, then the folder, then the base class.
    void TearDown() override {
        amiga::standin::set_assign("TSCONF", nullptr);
        if (!dir.empty()) std::filesystem::remove_all(dir);
        WithPki::TearDown();
    }
    bool write(const std::string& name, const std::function<bool(BIO*)>& put) {
        BIO* b = BIO_new_file(path(name).c_str(), "w");
        // put runs only on an opened file. The result is kept in ok because the BIO has to be
        // released before returning, so that the file is complete when a test reads it.
        const bool ok = b != nullptr && put(b);
        BIO_release(b);
        return ok;
    }
    // The library reaches the folder through the volume "TSCONF:".
    static std::string path(const std::string& name) { return "TSCONF:" + name; }
    std::string dir;
};

TEST_F(TsConfFiles, LoadersAndTheirReasons) {
    Cert x(TS_CONF_load_cert(path("signer.pem").c_str()));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(X509_compare(x.get(), pki->tsa.x()), 0);

    VARNEL_PTR_STACK* certs = TS_CONF_load_certs(path("chain.pem").c_str());
    ASSERT_NE(certs, nullptr);
    // The key between the certificates is skipped and the repeated root is kept, giving ca, root,
    // root; index 2 below is the second root.
    ASSERT_EQ(VARNEL_sk_count(certs), 3);
    EXPECT_EQ(X509_compare(static_cast<X509*>(VARNEL_sk_value(certs, 0)), pki->ca.x()), 0);
    EXPECT_EQ(X509_compare(static_cast<X509*>(VARNEL_sk_value(certs, 2)), pki->root.x()), 0);
    // The caller owns both the list and its certificates, so each element is released along with
    // the list.
    VARNEL_sk_release_all(certs, [](void* c) { X509_release(static_cast<X509*>(c)); });

    // A file without PEM objects gives an empty list.
    certs = TS_CONF_load_certs(path("empty.pem").c_str());
    ASSERT_NE(certs, nullptr);
    EXPECT_EQ(VARNEL_sk_count(certs), 0);
    // With no elements in it, releasing the list alone is enough.
    VARNEL_sk_release(certs);

    Key k(TS_CONF_load_key(path("key.pem").c_str(), "tsa pass phrase"));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(EVP_PKEY_compare_keys(k.get(), pki->tsa.k()), 1);

    struct Row {
        const char* what;
        // True when the loader returns null. Single objects are wrapped in Cert or Key, so one
        // that loads against expectation is still released.
        std::function<bool()> fails;
        int reason;
    };
    // none.pem is a name that SetUp does not write. Certificate loaders share one reason for a
    // missing file and for a file without a certificate.
    const Row rows[] = {
        {"a missing certificate file",
         [&] { return Cert(TS_CONF_load_cert(path("none.pem").c_str())) == nullptr; }, TS_R_CANNOT_LOAD_CERTIFICATE},
        {"a file without a certificate",
         [&] { return Cert(TS_CONF_load_cert(path("empty.pem").c_str())) == nullptr; }, TS_R_CANNOT_LOAD_CERTIFICATE},
        {"a missing certificates file", [&] { return TS_CONF_load_certs(path("none.pem").c_str()) == nullptr; },
         TS_R_CANNOT_LOAD_CERTIFICATE},
        {"a wrong pass phrase",
         [&] { return Key(TS_CONF_load_key(path("key.pem").c_str(), "wrong")) == nullptr; },
         TS_R_CANNOT_LOAD_PRIVATE_KEY},
        {"a missing key file", [&] { return Key(TS_CONF_load_key(path("none.pem").c_str(), nullptr)) == nullptr; },
         TS_R_CANNOT_LOAD_PRIVATE_KEY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ERR_empty_queue();
        EXPECT_TRUE(row.fails());
        // Looks through the whole queue, because the file or PEM layer may have queued errors of
        // its own beside this one.
        EXPECT_TRUE(has_reason(drain_errors(), kLibTs, row.reason));
    }
}

TEST_F(TsConfFiles, SignerCertificateNeedsTheTimeStampPurpose) {
    // plain.pem is a readable certificate, so the refusal comes from its purpose and not from
    // loading it.
    Conf conf = conf_of("[s]\nsigner_cert = " + path("plain.pem") + "\n");
    RespCtx ctx(TS_RESP_CTX_create());
    ERR_empty_queue();
    EXPECT_EQ(TS_CONF_use_signer_cert(conf.get(), "s", nullptr, ctx.get()), 0);
    EXPECT_EQ(last_ts_error().reason, TS_R_INVALID_SIGNER_CERTIFICATE_PURPOSE);
    // The refused certificate must not stay in the responder.
    EXPECT_EQ(ctx->signer_cert, nullptr);
    // A file passed by the caller is used instead of the key.
    EXPECT_EQ(TS_CONF_use_signer_cert(conf.get(), "s", path("signer.pem").c_str(), ctx.get()), 1);
    EXPECT_NE(ctx->signer_cert, nullptr);
}

// A responder made from nothing but its section answers with a token that
// verifies and carries what the section asked for.
TEST_F(TsConfFiles, ResponderFromASectionSignsTokensThatVerify) {
    // SetUp writes no file named "serial". That does no harm, because the callback that gets this
    // path is replaced before any token is made.
    Conf conf = conf_of(std::string("[tsa]\ndefault_tsa = tsa_config1\n[tsa_config1]\n") +
                        "serial = " + path("serial") + "\nsigner_cert = " + path("signer.pem") +
                        "\ncerts = " + path("chain.pem") + "\nsigner_key = " + path("key.pem") +
                        "\nsigner_digest = sha256\ndefault_policy = " + kPolicy + "\nother_policies = " +
                        kOtherPolicy + "\ndigests = sha1, sha256\naccuracy = secs:1, millisecs:500\n" +
                        "clock_precision_digits = 3\nordering = yes\ntsa_name = yes\n" +
                        "ess_cert_id_chain = no\ness_cert_id_alg = sha256\n");
    RespCtx ctx(TS_RESP_CTX_create());
    const char* s = TS_CONF_tsa_section(conf.get(), nullptr);
    ASSERT_STREQ(s, "tsa_config1");
    CONF* c = conf.get();
    TS_RESP_CTX* x = ctx.get();
    // This checks only that the key is accepted. It leaves the path as the data of counter_cb,
    // which needs a Counter, so the next installation must come before a response is created.
    ASSERT_EQ(TS_CONF_use_serial(c, s, counter_cb, x), 1);
    Counter counter;
    TS_RESP_CTX_install_serial_cb(x, counter_cb, &counter);
    // The second number is microseconds: 120000 is 0.120000 s, cut to 0.120 by
    // clock_precision_digits = 3, and with the trailing zero dropped the token's time ends in
    // ".12Z". Clock and counter are passed by address and must live until the response has been
    // made.
    Clock clock{kTime, 120000};
    TS_RESP_CTX_install_time_cb(x, clock_cb, &clock);
    ASSERT_EQ(TS_CONF_use_crypto_device(c, s, nullptr, x), 1);
    ASSERT_EQ(TS_CONF_use_signer_cert(c, s, nullptr, x), 1);
    ASSERT_EQ(TS_CONF_use_certs(c, s, nullptr, x), 1);
    // key.pem is encrypted and the section holds no pass phrase, so the caller supplies it.
    ASSERT_EQ(TS_CONF_use_signer_key(c, s, nullptr, "tsa pass phrase", x), 1);
    ASSERT_EQ(TS_CONF_use_signer_digest(c, s, nullptr, x), 1);
    ASSERT_EQ(TS_CONF_use_def_policy(c, s, nullptr, x), 1);
    ASSERT_EQ(TS_CONF_use_policies(c, s, x), 1);
    ASSERT_EQ(TS_CONF_use_digests(c, s, x), 1);
    ASSERT_EQ(TS_CONF_use_accuracy(c, s, x), 1);
    ASSERT_EQ(TS_CONF_use_clock_precision_digits(c, s, x), 1);
    ASSERT_EQ(TS_CONF_use_ordering(c, s, x), 1);
    ASSERT_EQ(TS_CONF_use_tsa_name(c, s, x), 1);
    ASSERT_EQ(TS_CONF_use_ess_cert_id_chain(c, s, x), 1);
    ASSERT_EQ(TS_CONF_use_ess_cert_id_alg(c, s, x), 1);
    EXPECT_EQ(VARNEL_sk_count(ctx->certs), 3);

    // Asks for the policy listed under other_policies instead of the default one, so the grant and
    // the policy_id checked below depend on that key.
    Req req = make_request(Ask{.policy = kOtherPolicy});
    ASSERT_NE(req, nullptr);
    // Kept in a variable because the memory BIO reads from these bytes, which must outlive it.
    const Bytes der = der_of(req.get());
    BIO* in = BIO_new_mem_buf(der.data(), int(der.size()));
    Resp resp(TS_RESP_create_response(x, in));
    BIO_release(in);
    ASSERT_NE(resp, nullptr);
    // Stops here unless granted, since a rejected request has no token info to read below. The
    // status text is printed on failure.
    ASSERT_EQ(status_of(resp.get()), TS_STATUS_GRANTED) << text_of(resp.get());
    const TS_TST_INFO* info = resp->tst_info;
    EXPECT_EQ(gen_time(info), "20231114221320.12Z");
    EXPECT_EQ(OBJ_compare(info->policy_id, object(kOtherPolicy).get()), 0);
    EXPECT_EQ(value(info->accuracy->seconds), 1);
    EXPECT_EQ(value(info->accuracy->millis), 500);
    // The codec holds a true BOOLEAN as the byte 0xff, so "yes" shows up as 255 and not as 1.
    EXPECT_EQ(info->ordering, 255);
    EXPECT_NE(info->tsa, nullptr);
    // A fresh Counter hands out 1000 first, which shows that the installed counter was used.
    EXPECT_EQ(value(info->serial), 1000);

    VerifyCtx v = verify_ctx_for(req.get(), *pki);
    ASSERT_NE(v, nullptr);
    // Cleared so that the reasons printed on failure come from the verification alone.
    ERR_empty_queue();
    EXPECT_EQ(TS_RESP_check_response(v.get(), resp.get()), 1) << reasons_text(drain_errors());
}

}  // namespace
