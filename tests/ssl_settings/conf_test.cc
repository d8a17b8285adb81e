// Configuration commands: one table row per command of the command table
// (in its order), then recognition (forms, prefixes, role and certificate
// flags), results and errors, argument vectors and completion.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/ssl_settings_impl.h"
#include "support/tls_objects.h"
#include "varnel/err.h"

namespace {

// An error code packs the library and the reason together. Only the reason is kept, so it can be
// compared with the SSL_R_ constants.
uint32_t newest_reason() { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }

// Both roles and the certificate flag are on, so a command is turned down for its role only where
// a row narrows the flags itself.
constexpr unsigned int kFile = SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_CLIENT | SSL_CONF_FLAG_SERVER |
                           SSL_CONF_FLAG_CERTIFICATE;
constexpr unsigned int kCmdline = SSL_CONF_FLAG_CMDLINE | SSL_CONF_FLAG_CLIENT | SSL_CONF_FLAG_SERVER |
                              SSL_CONF_FLAG_CERTIFICATE;

// What a command acts on: the context, the connection, or nothing, in which case a command can at
// most check its value.
enum class Bind { ctx, conn, none };

// One configuration context together with the TLS objects it may be bound to. The base class is
// built first and destroyed last, so the bound object outlives the configuration context.
struct Env : tamzel_test::TlsObjects {
    explicit Env(Bind b, unsigned int flags) : cctx(SSL_CONF_CTX_create()) {
        SSL_CONF_CTX_add_flags(cctx, flags);
        if (b == Bind::ctx) SSL_CONF_CTX_bind_ctx(cctx, ctx);
        if (b == Bind::conn) SSL_CONF_CTX_bind_ssl(cctx, s);
        // Clears whatever the setup may have queued, so later checks see only errors from the
        // commands.
        ERR_empty_queue();
    }
    ~Env() { SSL_CONF_CTX_release(cctx); }
    SSL_CONF_CTX* cctx;
};

// One command and its expected outcome. The result tells how many arguments were used: 2 for a
// command with a value, 1 for a switch, and 0 when the value is refused. The trailing defaults let
// most rows stop after the check.
struct Row {
    const char* cmd;
    const char* value;
    int expect;
    std::function<void(Env&)> check;  // empty: nothing more
    Bind bind = Bind::ctx;
    unsigned int flags = kFile;
};

// A switch row: its option bits set (or cleared from a word that had them).
Row switch_row(const char* cmd, uint64_t bits, bool clear, unsigned int flags = kCmdline) {
    // The lambda captures by value because it runs long after this function has returned. The null
    // value marks a switch, which uses up only its own name and so returns 1.
    return {cmd, nullptr, 1,
            [bits, clear](Env& e) {
                // The cleared case proves something only if the bits were set beforehand, which
                // the table test does before it runs the command.
                if (clear) {
                    EXPECT_EQ(e.ctx->options & bits, 0u);
                } else {
                    EXPECT_EQ(e.ctx->options & bits, bits);
                }
            },
            Bind::ctx, flags};
}

// Option bits are written as numbers and not as library constants, so a constant whose value
// changes makes its row fail.
std::vector<Row> rows() {
    std::vector<Row> r;
    r.push_back(switch_row("-no_ssl3", 0x02000000, false));
    r.push_back(switch_row("-no_tls1", 0x04000000, false));
    r.push_back(switch_row("-no_tls1_1", 0x10000000, false));
    r.push_back(switch_row("-no_tls1_2", 0x08000000, false));
    r.push_back(switch_row("-no_tls1_3", 0x20000000, false));
    // The mask covers several bits, and the check requires all of them to be set.
    r.push_back(switch_row("-bugs", 0x80000850, false));
    r.push_back(switch_row("-no_comp", 0x00020000, false));
    // Works on the same bit as -no_comp: that switch sets it and this one clears it. The
    // legacy_server_connect pair further down behaves likewise, with the plain name setting the
    // bit and the "no" name clearing it.
    r.push_back(switch_row("-comp", 0x00020000, true));
    r.push_back({"-ecdh_single", nullptr, 1,
                 [](Env& e) {
                     // No bits: the word is a fresh context's.
                     SSL_CTX* fresh = SSL_CTX_create(TLS_any_version_method());
                     EXPECT_EQ(e.ctx->options, fresh->options);
                     SSL_CTX_release(fresh);
                 },
                 Bind::ctx, kCmdline});
    r.push_back(switch_row("-no_ticket", 0x00004000, false));
    r.push_back(switch_row("-serverpref", 0x00400000, false));
    r.push_back(switch_row("-legacy_renegotiation", 0x00040000, false));
    r.push_back(switch_row("-client_renegotiation", 0x00000100, false));
    r.push_back(switch_row("-legacy_server_connect", 0x00000004, false));
    r.push_back(switch_row("-no_renegotiation", 0x40000000, false));
    r.push_back(switch_row("-no_resumption_on_reneg", 0x00010000, false));
    r.push_back(switch_row("-no_legacy_server_connect", 0x00000004, true));
    r.push_back(switch_row("-allow_no_dhe_kex", 0x00000400, false));
    r.push_back(switch_row("-prioritize_chacha", 0x00200000, false));
    // This switch lands in the certificate flags, not in the option word, so it needs a check of
    // its own.
    r.push_back({"-strict", nullptr, 1, [](Env& e) { EXPECT_EQ(e.ctx->cert->cert_flags & 0x1, 0x1u); }, Bind::ctx,
                 kCmdline});
    r.push_back(switch_row("-no_middlebox", 0x00100000, true));
    // The bit stands for protection being off, so the plain name clears it and the "no" name sets
    // it.
    r.push_back(switch_row("-anti_replay", 0x01000000, true));
    r.push_back(switch_row("-no_anti_replay", 0x01000000, false));
    r.push_back(switch_row("-no_etm", 0x00080000, false));
    r.push_back({"SignatureAlgorithms", "RSA+SHA256:ECDSA+SHA384", 2, {}});
    r.push_back({"SignatureAlgorithms", "", 0, {}});
    r.push_back({"ClientSignatureAlgorithms", "ECDSA+SHA256", 2, {}});
    // Groups are stored as their TLS numbers: 0x0017 is P-256 and 0x0018 is P-384.
    r.push_back({"Curves", "P-256", 2, [](Env& e) {
                     ASSERT_EQ(e.ctx->ext.supportedgroups_len, 1u);
                     EXPECT_EQ(e.ctx->ext.supportedgroups[0], 0x0017);
                 }});
    // Bound to a connection, the list goes there. P-384 stays second, so the order given is the
    // order kept.
    r.push_back({"Groups", "X25519:P-384", 2, [](Env& e) {
                     ASSERT_EQ(e.s->ext.supportedgroups_len, 2u);
                     EXPECT_EQ(e.s->ext.supportedgroups[1], 0x0018);
                 },
                 Bind::conn});
    // One unknown name refuses the whole list, even though the first name is good.
    r.push_back({"Groups", "X25519:not-a-group", 0, {}});
    r.push_back({"Groups", "X25519", 2, {}, Bind::none});  // only checked
    // Group names are checked even with nothing bound, so a bad one fails here.
    r.push_back({"Groups", "not-a-group", 0, {}, Bind::none});
    r.push_back({"ECDHParameters", "P-384", 2, [](Env& e) {
                     ASSERT_EQ(e.ctx->ext.supportedgroups_len, 1u);
                     EXPECT_EQ(e.ctx->ext.supportedgroups[0], 0x0018);
                 }});
    // Automatic selection is accepted without storing a group list.
    r.push_back({"ECDHParameters", "Automatic", 2, [](Env& e) { EXPECT_EQ(e.ctx->ext.supportedgroups, nullptr); }});
    // This command takes one group only, so a list that Groups would accept is refused.
    r.push_back({"ECDHParameters", "P-256:P-384", 0, {}});
    // "auto" is the command-line spelling; in the file form it is a group name.
    r.push_back({"ECDHParameters", "auto", 0, {}});
    r.push_back({"-named_curve", "auto", 2, {}, Bind::ctx, kCmdline});
    r.push_back({"CipherString", "HIGH:!aNULL", 2, {}});
    r.push_back({"CipherString", "NO-SUCH-SUITE", 0, {}});
    // With nothing bound the cipher string isn't examined, so the same bad value that failed above
    // now succeeds.
    r.push_back({"CipherString", "NO-SUCH-SUITE", 2, {}, Bind::none});
    r.push_back({"Ciphersuites", "TLS_AES_256_GCM_SHA384", 2,
                 [](Env& e) { EXPECT_EQ(VARNEL_sk_count(e.s->tls13_ciphersuites), 1); }, Bind::conn});
    // The mask 0x3E000000 covers the five version bits, each of which disables a version. "-ALL"
    // sets all five, then "TLSv1.2" clears 0x08000000, which leaves 0x36000000. Items therefore
    // apply from left to right.
    r.push_back({"Protocol", "-ALL,TLSv1.2", 2, [](Env& e) {
                     EXPECT_EQ(e.ctx->options & 0x3E000000, 0x36000000u);
                 }});
    r.push_back({"Protocol", "TLSv1.4", 0, {}});
    r.push_back({"MinProtocol", "TLSv1.2", 2, [](Env& e) { EXPECT_EQ(e.ctx->min_proto_version, 0x0303); }});
    // Version names must match in case, unlike command names in the file form.
    r.push_back({"MinProtocol", "tlsv1.2", 0, {}});
    // A version limit needs an object to store it in, so with nothing bound even a good value
    // fails.
    r.push_back({"MinProtocol", "TLSv1.2", 0, {}, Bind::none});
    r.push_back({"MaxProtocol", "TLSv1.3", 2, [](Env& e) { EXPECT_EQ(e.s->max_proto_version, 0x0304); }, Bind::conn});
    // Both names are stored inverted: "-SessionTicket" sets the bit that turns tickets off, and
    // "+Compression" clears the bit that turns compression off.
    r.push_back({"Options", "-SessionTicket,+Compression", 2, [](Env& e) {
                     EXPECT_EQ(e.ctx->options & 0x4000, 0x4000u);
                     EXPECT_EQ(e.ctx->options & 0x20000, 0u);
                 }});
    // Option names ignore case, but the next row shows that a shortened name is not accepted.
    r.push_back({"Options", "-sessionticket", 2, [](Env& e) { EXPECT_EQ(e.ctx->options & 0x4000, 0x4000u); }});
    r.push_back({"Options", "-SessionTick", 0, {}});
    // An item without a sign counts as switched on.
    r.push_back({"Options", "ServerPreference", 2, [](Env& e) { EXPECT_EQ(e.s->options & 0x400000, 0x400000u); },
                 Bind::conn});
    // The command itself is allowed for a client, but this item belongs to servers, so the value
    // is refused.
    r.push_back({"Options", "ServerPreference", 0, {}, Bind::ctx, SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_CLIENT});
    // A client may ask for Peer, which is mode bit 1. The next row shows that Require is accepted
    // only with the server flag.
    r.push_back({"VerifyMode", "Peer", 2, [](Env& e) { EXPECT_EQ(e.ctx->verify_mode, 1u); }, Bind::ctx,
                 SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_CLIENT});
    r.push_back({"VerifyMode", "Require", 0, {}, Bind::ctx, SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_CLIENT});
    // Items add up: Request gives 1 and Once gives 4, so the mode is 5.
    r.push_back({"VerifyMode", "Request,Once", 2, [](Env& e) { EXPECT_EQ(e.ctx->verify_mode, 5u); }});
    // Loading rows: with nothing bound they succeed without effect.
    for (const char* cmd : {"Certificate", "PrivateKey", "ServerInfoFile", "ChainCAPath", "ChainCAFile",
                            "ChainCAStore", "VerifyCAPath", "VerifyCAFile", "VerifyCAStore", "DHParameters"})
        r.push_back({cmd, "/nonexistent/file.pem", 2, {}, Bind::none});
    // A bound object takes what the file holds: a missing file fails.
    for (const char* cmd : {"Certificate", "PrivateKey", "ServerInfoFile", "ChainCAFile", "VerifyCAFile",
                            "DHParameters"})
        r.push_back({cmd, "/nonexistent/file.pem", 0, {}});
    // A connection ignores server information.
    r.push_back({"ServerInfoFile", "/nonexistent/file.pem", 2, {}, Bind::conn});
    // Here the directory and store forms are read at once as well, so a path that does not exist
    // fails for each of them.
    for (const char* cmd : {"RequestCAFile", "ClientCAFile", "RequestCAPath", "ClientCAPath", "RequestCAStore",
                            "ClientCAStore"})
        r.push_back({cmd, "/nonexistent/ca.pem", 0, {}});
    // A block size of 1 would add nothing, so it is stored as 0, meaning no padding.
    r.push_back({"RecordPadding", "1", 2, [](Env& e) { EXPECT_EQ(e.ctx->block_padding, 0u); }});
    r.push_back({"RecordPadding", "512", 2, [](Env& e) { EXPECT_EQ(e.s->block_padding, 512u); }, Bind::conn});
    // The largest accepted block is 16384, the plaintext limit of a TLS record, so this value is
    // one too many.
    r.push_back({"RecordPadding", "16385", 0, {}});
    r.push_back({"RecordPadding", "-1", 0, {}});
    // The whole value must be a number; trailing characters are not ignored.
    r.push_back({"RecordPadding", "12x", 0, {}});
    r.push_back({"RecordPadding", "512", 0, {}, Bind::none});
    r.push_back({"NumTickets", "5", 2, [](Env& e) { EXPECT_EQ(e.ctx->num_tickets, 5u); }});
    r.push_back({"NumTickets", "-1", 0, {}});
    // As with padding, there must be an object to hold the number, so an unbound context refuses
    // it.
    r.push_back({"NumTickets", "5", 0, {}, Bind::none});
    return r;
}

TEST(ConfCommands, Table) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(testing::Message() << row.cmd << " = " << (row.value != nullptr ? row.value : "(none)"));
        // Each row gets its own objects, so no row depends on what an earlier one set.
        Env e(row.bind, row.flags);
        // Sets the bits for the four clearing switches, since a fresh context may not have them:
        // 0x01000000, 0x00100000, 0x00020000 and 0x00000004 add up to 0x01120004. It has to happen
        // before the command runs.
        if (std::string(row.cmd) == "-comp" || std::string(row.cmd) == "-no_middlebox" ||
            std::string(row.cmd) == "-anti_replay" || std::string(row.cmd) == "-no_legacy_server_connect")
            e.ctx->options |= 0x01120004;  // the bits these clear
        EXPECT_EQ(SSL_CONF_cmd(e.cctx, row.cmd, row.value), row.expect);
        // Calling an empty std::function throws, so rows without a check are skipped.
        if (row.check) row.check(e);
    }
}

// The type tells a caller what kind of value to expect: 1 for a string, 2 for a file, 3 for a
// directory and 5 for a store. An unrecognised name gives 0.
TEST(ConfCommands, EveryCommandIsRecognisedInItsForms) {
    // name in the file form, in the command-line form (nullptr: none), type.
    struct Name {
        const char* file;
        const char* cmdline;
        int type;
    };
    const Name names[] = {
        {"SignatureAlgorithms", "-sigalgs", 1},     {"ClientSignatureAlgorithms", "-client_sigalgs", 1},
        {"Curves", "-curves", 1},                   {"Groups", "-groups", 1},
        {"ECDHParameters", "-named_curve", 1},      {"CipherString", "-cipher", 1},
        {"Ciphersuites", "-ciphersuites", 1},       {"Protocol", nullptr, 1},
        {"MinProtocol", "-min_protocol", 1},        {"MaxProtocol", "-max_protocol", 1},
        {"Options", nullptr, 1},                    {"VerifyMode", nullptr, 1},
        {"Certificate", "-cert", 2},                {"PrivateKey", "-key", 2},
        {"ServerInfoFile", nullptr, 2},             {"ChainCAPath", "-chainCApath", 3},
        {"ChainCAFile", "-chainCAfile", 2},         {"ChainCAStore", "-chainCAstore", 5},
        {"VerifyCAPath", "-verifyCApath", 3},       {"VerifyCAFile", "-verifyCAfile", 2},
        {"VerifyCAStore", "-verifyCAstore", 5},     {"RequestCAFile", "-requestCAFile", 2},
        {"ClientCAFile", nullptr, 2},               {"RequestCAPath", nullptr, 3},
        {"ClientCAPath", nullptr, 3},               {"RequestCAStore", "-requestCAStore", 5},
        {"ClientCAStore", nullptr, 5},              {"DHParameters", "-dhparam", 2},
        {"RecordPadding", "-record_padding", 1},    {"NumTickets", "-num_tickets", 1},
    };
    // Nothing needs to be bound, because asking for a type only looks up the name and never runs
    // the command.
    Env file(Bind::none, kFile), cmdline(Bind::none, kCmdline);
    for (const Name& n : names) {
        SCOPED_TRACE(n.file);
        EXPECT_EQ(SSL_CONF_cmd_type(file.cctx, n.file), n.type);
        if (n.cmdline != nullptr) {
            EXPECT_EQ(SSL_CONF_cmd_type(cmdline.cctx, n.cmdline), n.type);
        }
        // The file names are not command-line names.
        EXPECT_EQ(SSL_CONF_cmd_type(cmdline.cctx, (std::string("-") + n.file).c_str()), 0);
    }
    EXPECT_EQ(SSL_CONF_cmd_type(cmdline.cctx, "-no_tls1"), SSL_CONF_TYPE_NONE);
    EXPECT_EQ(SSL_CONF_cmd_type(file.cctx, "no_tls1"), 0);  // switches have no file name
    EXPECT_EQ(SSL_CONF_cmd_type(file.cctx, "NoSuchCommand"), 0);
}

// The command is looked up by form, prefix and role before its value matters, so each mismatch
// gives -2 and not 0.
TEST(ConfCommands, Recognition) {
    struct Case {
        const char* name;
        unsigned int flags;
        const char* prefix;
        const char* cmd;
        int expect;
    };
    const Case cases[] = {
        {"command line", kCmdline, nullptr, "-cipher", 2},
        {"file form ignores case", kFile, nullptr, "cipherstring", 2},
        {"file name in the command line", kCmdline, nullptr, "CipherString", -2},
        {"command line needs the dash", kCmdline, nullptr, "cipher", -2},
        {"a dash alone", kCmdline, nullptr, "-", -2},
        {"command line is exact", kCmdline, nullptr, "-Cipher", -2},
        {"file prefix ignores case", kFile, "Tls_", "tls_CipherString", 2},
        {"prefix alone", kFile, "Tls_", "tls_", -2},
        {"missing prefix", kFile, "Tls_", "CipherString", -2},
        {"command-line prefix is exact", kCmdline, "Tls_", "tls_cipher", -2},
        {"command-line prefix", kCmdline, "--", "--cipher", 2},
        {"server row without the server flag", SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_CLIENT, nullptr, "NumTickets", -2},
        {"client row without the client flag", SSL_CONF_FLAG_CMDLINE | SSL_CONF_FLAG_SERVER, nullptr,
         "-legacy_server_connect", -2},
        {"certificate row without its flag", SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_SERVER, nullptr, "Certificate", -2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Env e(Bind::ctx, k.flags);
        if (k.prefix != nullptr) {
            // The prefix replaces the command line's usual dash: with "--" set, "--cipher" leaves
            // "cipher" to look up. In the file form "Tls_" also matches "tls_", but on the command
            // line it does not.
            ASSERT_EQ(SSL_CONF_CTX_set_prefix(e.cctx, k.prefix), 1);
        }
        // HIGH is a valid cipher string, so every recognised cipher command returns 2 and a
        // failure can only come from the name or the flags.
        EXPECT_EQ(SSL_CONF_cmd(e.cctx, k.cmd, "HIGH"), k.expect);
    }
}

TEST(ConfCommands, SwitchWithNothingBoundStillAnswers) {
    Env e(Bind::none, kCmdline);
    const uint64_t before = e.ctx->options;
    // The switch is recognised and counted as used although there is no option word to change, so
    // a result of 1 does not prove an effect.
    EXPECT_EQ(SSL_CONF_cmd(e.cctx, "-no_tls1_3", nullptr), 1);
    EXPECT_EQ(e.ctx->options, before);
    // Rebinding to a connection applies to the connection only.
    SSL_CONF_CTX_bind_ssl(e.cctx, e.s);
    EXPECT_EQ(SSL_CONF_cmd(e.cctx, "-no_tls1_3", nullptr), 1);
    EXPECT_EQ(e.s->options & 0x20000000, 0x20000000u);
    EXPECT_EQ(e.ctx->options, before);
}

TEST(ConfCommands, ResultsAndErrors) {
    {
        Env e(Bind::ctx, kFile);
        // A null name is a caller error and is recorded even though the flag for showing errors is
        // off.
        EXPECT_EQ(SSL_CONF_cmd(e.cctx, nullptr, "x"), 0);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_INVALID_NULL_CMD_NAME));
        // The checks for an empty queue below would otherwise find the null-name error.
        ERR_empty_queue();
        // A value command without a value: -3 and no error.
        EXPECT_EQ(SSL_CONF_cmd(e.cctx, "CipherString", nullptr), -3);
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
        // Without the error flag neither failure is recorded.
        EXPECT_EQ(SSL_CONF_cmd(e.cctx, "NoSuchCommand", "x"), -2);
        EXPECT_EQ(SSL_CONF_cmd(e.cctx, "RecordPadding", "x"), 0);
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
    }
    // The same kinds of failure again, now with the flag that makes them leave an error behind.
    // The return values stay the same.
    Env e(Bind::ctx, kFile | SSL_CONF_FLAG_SHOW_ERRORS);
    EXPECT_EQ(SSL_CONF_cmd(e.cctx, "NoSuchCommand", "x"), -2);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_UNKNOWN_CMD_NAME));
    EXPECT_EQ(SSL_CONF_cmd(e.cctx, "Options", "SessionTick"), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_VALUE));
    const char* data = nullptr;
    int flags = 0;
    ERR_peek_newest_with_data(&data, &flags);
    ASSERT_NE(data, nullptr);
    // The error carries the command and the value exactly as they were given, so a user can find
    // the faulty entry.
    EXPECT_STREQ(data, "cmd=Options, value=SessionTick");
    // A failed command leaves the earlier ones applied.
    EXPECT_EQ(SSL_CONF_cmd(e.cctx, "MinProtocol", "TLSv1.2"), 2);
    EXPECT_EQ(SSL_CONF_cmd(e.cctx, "MaxProtocol", "TLSv9"), 0);
    EXPECT_EQ(e.ctx->min_proto_version, 0x0303);
}

// Walks one argument vector with a new call for each step. A successful call moves the pointer and
// lowers the count by the number it returns, so the two always describe the arguments still left.
TEST(ConfCommands, ArgumentVectors) {
    Env e(Bind::ctx, SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_CLIENT | SSL_CONF_FLAG_SERVER);
    char a0[] = "-no_tls1_3", a1[] = "-cipher", a2[] = "HIGH", a3[] = "-bogus", a4[] = "-record_padding",
         a5[] = "99999", a6[] = "-num_tickets";
    // The count of 7 leaves out the closing null.
    char* argv[] = {a0, a1, a2, a3, a4, a5, a6, nullptr};
    char** p = argv;
    int argc = 7;
    EXPECT_EQ(SSL_CONF_cmd_args(e.cctx, &argc, &p), 1);
    // The vector form switches the context to the command-line form.
    EXPECT_EQ(SSL_CONF_CTX_add_flags(e.cctx, 0) & (SSL_CONF_FLAG_CMDLINE | SSL_CONF_FLAG_FILE), static_cast<unsigned>(SSL_CONF_FLAG_CMDLINE));
    // A switch uses only itself, so the pointer moves by one and 6 arguments remain.
    EXPECT_EQ(p, argv + 1);
    EXPECT_EQ(argc, 6);
    EXPECT_EQ(SSL_CONF_cmd_args(e.cctx, &argc, &p), 2);
    // The command and its value are both used: the pointer moves from 1 to 3 and the count drops
    // from 6 to 4.
    EXPECT_EQ(p, argv + 3);
    EXPECT_EQ(argc, 4);
    // Not recognised: 0, nothing consumed.
    EXPECT_EQ(SSL_CONF_cmd_args(e.cctx, &argc, &p), 0);
    EXPECT_EQ(p, argv + 3);
    // An unrecognised argument is left for the caller, who has to step over it or the next call
    // would stop at it again.
    p++;
    argc--;
    // A handler failure: -1.
    EXPECT_EQ(SSL_CONF_cmd_args(e.cctx, &argc, &p), -1);
    // A failed command is not consumed either. The caller skips -record_padding and its value
    // 99999, which is above the limit, and arrives at the final argument with a count of 1.
    p += 2;
    argc -= 2;
    // The last argument has no value: -3.
    EXPECT_EQ(SSL_CONF_cmd_args(e.cctx, &argc, &p), -3);
    argc = 0;
    // An empty vector is not an error: it gives 0, the same as an argument that isn't recognised.
    EXPECT_EQ(SSL_CONF_cmd_args(e.cctx, &argc, &p), 0);
}

TEST(ConfCommands, CompleteWithNothingPending) {
    // The flag demands a private key for each certificate loaded through this context. None was
    // loaded, so completing still succeeds.
    Env e(Bind::ctx, kFile | SSL_CONF_FLAG_REQUIRE_PRIVATE);
    VARNEL_PTR_STACK* before = e.ctx->ca_names;
    EXPECT_EQ(SSL_CONF_CTX_complete(e.cctx), 1);
    // The pointers are compared, so the list must be the very same object and not an equal copy:
    // completing replaces it only when CA names were gathered.
    EXPECT_EQ(e.ctx->ca_names, before);
}

TEST(ConfCommands, FlagsAndPrefix) {
    SSL_CONF_CTX* cctx = SSL_CONF_CTX_create();
    ASSERT_NE(cctx, nullptr);
    // Both flag calls return the resulting flags: file 0x2 and server 0x8 give 0xA, and removing
    // the file flag leaves 0x8.
    EXPECT_EQ(SSL_CONF_CTX_add_flags(cctx, SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_SERVER), 0xAu);
    EXPECT_EQ(SSL_CONF_CTX_remove_flags(cctx, SSL_CONF_FLAG_FILE), 0x8u);
    EXPECT_EQ(SSL_CONF_CTX_set_prefix(cctx, "abc_"), 1);
    // A null prefix is accepted, and so is setting one when another is already in place.
    EXPECT_EQ(SSL_CONF_CTX_set_prefix(cctx, nullptr), 1);
    SSL_CONF_CTX_release(cctx);
    // Releasing null is allowed and does nothing.
    SSL_CONF_CTX_release(nullptr);
}

}  // namespace
