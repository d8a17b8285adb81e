// Control commands of contexts and connections, one table row per command
// (and per refusal worth showing), plus the callback-control commands, the
// fragment limits and the setters whose rules are more than a store.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "internal/mem.h"
#include "internal/ssl_settings_impl.h"
#include "internal/statem_impl.h"
#include "support/tls_objects.h"
#include "varnel/dh.h"
#include "varnel/ec.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

// Reduces the newest queued error to its bare reason number, so a row can compare it with an
// ERR_R_ or SSL_R_ constant. It peeks, so the entry stays in the queue and reading it twice gives
// the same answer.
uint32_t newest_reason() { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }
// Group rows compare against NIDs looked up by short name, so the table needs no hard-coded NID
// numbers.
int nid(const char* sn) { return OBJ_short_name_to_nid(sn); }

// Holds the context and connection of one row, plus storage for whatever the row passes in.
// Control commands take raw pointers, and a row's check runs after the command, so arguments built
// by parg live here rather than in the lambda that made them.
struct Env : tamzel_test::TlsObjects {
    // The base is constructed before this body runs, so errors left by building the context and
    // connection are dropped too. Without this, newest_reason() could report an error from an
    // earlier row.
    Env() { ERR_empty_queue(); }
    // This body runs before the members and the base are destroyed. The session is a plain member,
    // not a heap object, so the connection has to let go of it first. Keys are released here
    // whatever the command returned, which means a row relies on the command leaving the caller's
    // reference alone.
    ~Env() {
        s->session = nullptr;
        if (dh != nullptr) DH_release(dh);
        if (eckey != nullptr) EC_KEY_release(eckey);
    }
    SSL_SESSION session{};  // a session stand-in the connection points at
    DH* dh = nullptr;
    EC_KEY* eckey = nullptr;
    // Sized for a full ticket key block, the largest buffer that a row passes through this field.
    unsigned char bytes[80] = {};
    // Receives pointers written by the get commands. Some rows preload it with the address of the
    // Env, so that a NULL found afterwards must have been written by the command.
    void* ptr = nullptr;
    int ints[4] = {};
    // A string rather than a literal because parg has to hand out a non-const pointer; data() is
    // also NUL-terminated, as the text commands need.
    std::string text;
};

// Selects the entry point in the Table test: ctx and null_ctx go through SSL_CTX_control, the
// latter with a null context, conn goes through SSL_control, and ctx_slot calls ssl3_ctx_ctrl
// directly.
enum class On { ctx, conn, null_ctx, ctx_slot };

// One command and its expected outcome. The test runs parg, then the command, then compares expect
// and reason, and runs check last.
struct Row {
    const char* name;
    On on;
    int cmd;
    long larg;
    // Besides producing the argument, this is the place for setting up state, since it runs just
    // before the command. A row that needs setup but no argument returns a null pointer from it.
    std::function<void*(Env&)> parg;  // empty: NULL
    long expect;
    std::function<void(Env&)> check;  // empty: nothing more
    // Zero means that the row makes no statement about the error queue, not that the queue must be
    // empty.
    uint32_t reason = 0;              // the error the refusal records
};


// Builds the whole table anew on each call. The lambdas stored in rows run after this function has
// returned, so they must capture its locals by value; a reference to name255 or peer_groups would
// dangle by then.
std::vector<Row> rows() {
    std::vector<Row> r;
    auto add = [&r](Row row) { r.push_back(std::move(row)); };
    // The two lengths on either side of the limit that host names and SRP user names are tested
    // against: 255 is accepted as a host name, while 256 is refused for both.
    const std::string name255(255, 'h'), name256(256, 'h');

    // ---- generic commands ----
    add({"msg cb arg (ctx)", On::ctx, CTRL_SET_MSG_CB_ARG, 0, [](Env& e) { return static_cast<void*>(&e); }, 1,
         [](Env& e) { EXPECT_EQ(e.ctx->msg_callback_arg, &e); }});
    add({"msg cb arg (conn)", On::conn, CTRL_SET_MSG_CB_ARG, 0, [](Env& e) { return static_cast<void*>(&e); }, 1,
         [](Env& e) { EXPECT_EQ(e.s->msg_callback_arg, &e); }});
    add({"session count of an empty cache", On::ctx, CTRL_SESSION_COUNT, 0, {}, 0, {}});
    add({"session count is a context command", On::conn, CTRL_SESSION_COUNT, 0, {}, 0, {}});
    // Statistics: command order differs from the counters' order.
    const int stat_index[11] = {0, 2, 1, 3, 5, 4, 9, 10, 6, 7, 8};
    // The statistics commands are numbered consecutively from CTRL_STAT_CONNECT, so the loop
    // variable is the command offset and stat_index gives the counter behind it.
    for (int i = 0; i < 11; i++) {
        // For i = 1 the index is 2, so the second command must answer 102, the value planted in
        // stats[2]. For i = 4 it is 5, and the answer is 105.
        const int idx = stat_index[i];
        add({"statistics counter", On::ctx, CTRL_STAT_CONNECT + i, 0,
             [](Env& e) {
                 // Each counter gets a different value, so a command that reads the wrong one
                 // gives a wrong number instead of passing by luck.
                 for (int k = 0; k < 11; k++) e.ctx->stats[k] = 100 + k;
                 return static_cast<void*>(nullptr);
             },
             100 + idx, {}});
    }
    // Mode commands answer with the whole word after the change. The word starts as 0x4 here, so
    // adding 0x1 gives 0x5, adding 0x100 on the connection gives 0x104, and clearing 0x4 leaves 0.
    add({"add mode (ctx)", On::ctx, CTRL_ADD_MODE, 0x1, {}, 0x5, {}});
    add({"add mode (conn)", On::conn, CTRL_ADD_MODE, 0x100, {}, 0x104, {}});
    add({"clear mode (ctx)", On::ctx, CTRL_CLEAR_MODE, 0x4, {}, 0, [](Env& e) { EXPECT_EQ(e.ctx->mode, 0u); }});
    add({"clear mode (conn)", On::conn, CTRL_CLEAR_MODE, 0x4, {}, 0, {}});
    add({"read ahead get (ctx)", On::ctx, CTRL_GET_READ_AHEAD, 0, {}, 0, {}});
    // The reply is the value before the change, so a successful switch from 0 to 1 answers 0. The
    // new value has to be read back with the get command.
    add({"read ahead set returns the old (ctx)", On::ctx, CTRL_SET_READ_AHEAD, 1, {}, 0,
         [](Env& e) { EXPECT_EQ(SSL_CTX_control(e.ctx, CTRL_GET_READ_AHEAD, 0, nullptr), 1); }});
    add({"read ahead set returns the old (conn)", On::conn, CTRL_SET_READ_AHEAD, 1, {}, 0,
         [](Env& e) { EXPECT_EQ(SSL_control(e.s, CTRL_GET_READ_AHEAD, 0, nullptr), 1); }});
    // A negative size answers 0 and leaves the default of 20480 in place. The check matters
    // because the 0 alone could also be read as an old size of zero.
    add({"cache size -1 refused", On::ctx, CTRL_SET_CACHE_SIZE, -1, {}, 0,
         [](Env& e) { EXPECT_EQ(e.ctx->session_cache_size, 20480u); }});
    add({"cache size returns the old", On::ctx, CTRL_SET_CACHE_SIZE, 100, {}, 20480,
         [](Env& e) { EXPECT_EQ(SSL_CTX_control(e.ctx, CTRL_GET_CACHE_SIZE, 0, nullptr), 100); }});
    // Still 20480 although the row above stores 100, because each row works on a fresh context.
    add({"cache size get", On::ctx, CTRL_GET_CACHE_SIZE, 0, {}, 20480, {}});
    add({"cache mode set returns the old", On::ctx, CTRL_SET_CACHE_MODE, 3, {}, 2,
         [](Env& e) { EXPECT_EQ(SSL_CTX_control(e.ctx, CTRL_GET_CACHE_MODE, 0, nullptr), 3); }});
    add({"cache mode get", On::ctx, CTRL_GET_CACHE_MODE, 0, {}, 2, {}});
    add({"max cert list get", On::conn, CTRL_GET_MAX_CERT_LIST, 0, {}, 102400, {}});
    add({"max cert list -1 refused", On::ctx, CTRL_SET_MAX_CERT_LIST, -1, {}, 0,
         [](Env& e) { EXPECT_EQ(e.ctx->max_cert_list, 102400u); }});
    // The connection has its own limit: the old 102400 is returned and the new 1000 lands in the
    // connection's field.
    add({"max cert list returns the old", On::conn, CTRL_SET_MAX_CERT_LIST, 1000, {}, 102400,
         [](Env& e) { EXPECT_EQ(e.s->max_cert_list, 1000u); }});
    // 511 and 16385 are refused with 0, while the 4096 of the row after them is taken.
    add({"max send fragment 511", On::ctx, CTRL_SET_MAX_SEND_FRAGMENT, 511, {}, 0, {}});
    add({"max send fragment 16385", On::conn, CTRL_SET_MAX_SEND_FRAGMENT, 16385, {}, 0, {}});
    // Lowering the maximum has to pull the split size down with it, since a split size may not
    // exceed the largest fragment. Both fields end at 4096 after a single command.
    add({"max send fragment lowers the split", On::conn, CTRL_SET_MAX_SEND_FRAGMENT, 4096, {}, 1, [](Env& e) {
             EXPECT_EQ(e.s->max_send_fragment, 4096u);
             EXPECT_EQ(e.s->split_send_fragment, 4096u);
         }});
    add({"secure renegotiation support", On::conn, CTRL_GET_SECURE_RENEG_SUPPORT, 0,
         [](Env& e) {
             e.s->s3.send_connection_binding = 1;
             return static_cast<void*>(nullptr);
         },
         1, {}});
    add({"cert flags add (ctx)", On::ctx, CTRL_ADD_CERT_FLAGS, 0x30000, {}, 0x30000, {}});
    // Starts from 0x30001 and clears 0x10000, which leaves 0x20001. The unrelated low bit shows
    // that the command removes the named flag and nothing else, and that the reply is the
    // remaining word.
    add({"cert flags clear (conn)", On::conn, CTRL_CLEAR_CERT_FLAGS, 0x10000,
         [](Env& e) {
             ssl_cert_own(&e.s->cert)->cert_flags = 0x30001;
             return static_cast<void*>(nullptr);
         },
         0x20001, {}});
    // With a null argument the command answers the size of one cipher entry, 2 bytes. With a
    // pointer it answers the length in bytes of the list that was kept, as the next two rows show.
    add({"raw ciphers entry size", On::conn, CTRL_GET_RAW_CIPHERS, 0, {}, 2, {}});
    add({"raw ciphers none kept", On::conn, CTRL_GET_RAW_CIPHERS, 0, [](Env& e) { return static_cast<void*>(&e.ptr); },
         0, {}});
    // Two entries of 2 bytes give a reply of 4, so the reply counts bytes and not ciphers. The
    // pointer handed back is the connection's own buffer, not a copy, so a caller must not release
    // it.
    add({"raw ciphers kept", On::conn, CTRL_GET_RAW_CIPHERS, 0,
         [](Env& e) {
             // Allocated instead of pointing at the literal, because the connection holds this
             // field as its own; the test leaves the buffer with it.
             e.s->s3.ciphers_raw = static_cast<unsigned char*>(CRYPTO_memdup("\x13\x01\x00\xff", 4, __FILE__, __LINE__));
             e.s->s3.ciphers_rawlen = 4;
             return static_cast<void*>(&e.ptr);
         },
         4, [](Env& e) { EXPECT_EQ(e.ptr, e.s->s3.ciphers_raw); }});
    add({"EMS without a session", On::conn, CTRL_GET_EMS_SUPPORT, 0, {}, -1, {}});
    // Once a session is present and no handshake runs, the answer is a plain yes or no: flags of 0
    // give 0, and SSL_SESS_FLAG_EXTMS gives 1.
    for (uint32_t flags : {0u, SSL_SESS_FLAG_EXTMS}) {
        add({"EMS of the session", On::conn, CTRL_GET_EMS_SUPPORT, 0,
             [flags](Env& e) {
                 e.session.flags = flags;
                 e.s->session = &e.session;
                 // Has to be cleared by hand, because the connection has not done a handshake and
                 // the command answers -1 while one is in progress.
                 e.s->statem.in_init = 0;
                 return static_cast<void*>(nullptr);
             },
             flags != 0 ? 1 : 0, {}});
    }
    // The session is set, so the -1 can come from the running handshake alone and not from a
    // missing session.
    add({"EMS during a handshake", On::conn, CTRL_GET_EMS_SUPPORT, 0,
         [](Env& e) {
             e.s->session = &e.session;
             e.s->statem.in_init = 1;
             return static_cast<void*>(nullptr);
         },
         -1, {}});
    add({"min version set", On::ctx, CTRL_SET_MIN_VERSION, 0x0303, {}, 1,
         [](Env& e) { EXPECT_EQ(SSL_CTX_control(e.ctx, CTRL_GET_MIN_VERSION, 0, nullptr), 0x0303); }});
    add({"max version set", On::conn, CTRL_SET_MAX_VERSION, 0x0303, {}, 1,
         [](Env& e) { EXPECT_EQ(SSL_control(e.s, CTRL_GET_MAX_VERSION, 0, nullptr), 0x0303); }});
    // A bound that nobody has set reads as 0, on connections and contexts alike.
    add({"min version get", On::conn, CTRL_GET_MIN_VERSION, 0, {}, 0, {}});
    add({"max version get", On::ctx, CTRL_GET_MAX_VERSION, 0, {}, 0, {}});
    // Zero and 16385 are both refused: a split size must be positive and may not exceed the
    // current maximum fragment.
    add({"split 0", On::ctx, CTRL_SET_SPLIT_FRAGMENT, 0, {}, 0, {}});
    add({"split above the maximum", On::conn, CTRL_SET_SPLIT_FRAGMENT, 16385, {}, 0, {}});
    add({"split", On::conn, CTRL_SET_SPLIT_FRAGMENT, 1024, {}, 1,
         [](Env& e) { EXPECT_EQ(e.s->split_send_fragment, 1024u); }});
    // 33 and 0 mark the refused values on either side; 4 is taken by the rows that follow.
    add({"pipelines 33", On::ctx, CTRL_SET_MAX_PIPELINES, 33, {}, 0, {}});
    add({"pipelines 0", On::conn, CTRL_SET_MAX_PIPELINES, 0, {}, 0, {}});
    // Setting several pipelines on a connection also switches its read ahead on, a side effect in
    // the record layer that the reply does not show.
    add({"pipelines 4 turn read ahead on", On::conn, CTRL_SET_MAX_PIPELINES, 4, {}, 1, [](Env& e) {
             EXPECT_EQ(e.s->max_pipelines, 4u);
             EXPECT_EQ(e.s->rlayer.read_ahead, 1);
         }});
    // The same command on a context must not touch the context's read-ahead default, which is what
    // this row pins down in contrast to the one above.
    add({"pipelines on a context leave read ahead", On::ctx, CTRL_SET_MAX_PIPELINES, 4, {}, 1,
         [](Env& e) { EXPECT_EQ(e.ctx->read_ahead, 0); }});
    add({"retry verify", On::conn, CTRL_SET_RETRY_VERIFY, 0, {}, 1,
         [](Env& e) { EXPECT_EQ(e.s->rwstate, RW_RETRY_VERIFY); }});
    // Without a context there is nowhere to store a list, so the command becomes a pure syntax
    // check: 1 for text that parses, 0 for text with an unknown group.
    add({"no context: group list checked", On::null_ctx, CTRL_SET_GROUPS_LIST, 0,
         [](Env& e) {
             e.text = "X25519:P-256";
             return static_cast<void*>(e.text.data());
         },
         1, {}});
    add({"no context: bad group list", On::null_ctx, CTRL_SET_GROUPS_LIST, 0,
         [](Env& e) {
             e.text = "X25519:no-such-group";
             return static_cast<void*>(e.text.data());
         },
         0, {}});
    add({"no context: other commands", On::null_ctx, CTRL_ADD_MODE, 1, {}, 0, {}});

    // ---- connection and context slots ----
    add({"tmp DH without parameters", On::conn, CTRL_SET_TMP_DH, 0, {}, 0, {}, ERR_R_PASSED_NULL_PARAMETER});
    // The context keeps its parameters although Env releases the same DH afterwards, so the
    // command cannot take over the caller's reference.
    add({"tmp DH", On::ctx, CTRL_SET_TMP_DH, 0,
         [](Env& e) {
             e.dh = DH_group_2048_256();
             return static_cast<void*>(e.dh);
         },
         1, [](Env& e) { EXPECT_NE(e.ctx->cert->dh_tmp, nullptr); }});
    // A refusal must leave the slot empty as well as record the reason, so the check looks at
    // dh_tmp itself. The level is raised in parg because it has to be in force when the command
    // examines the key.
    add({"tmp DH below the security level", On::conn, CTRL_SET_TMP_DH, 0,
         [](Env& e) {
             SSL_set_sec_level(e.s, 3);  // 128 bits; 2048-bit DH gives 112
             e.dh = DH_group_2048_256();
             return static_cast<void*>(e.dh);
         },
         0, [](Env& e) { EXPECT_EQ(e.s->cert->dh_tmp, nullptr); }, SSL_R_DH_KEY_TOO_SMALL});
    add({"tmp ECDH without key", On::ctx, CTRL_SET_TMP_ECDH, 0, {}, 0, {}, ERR_R_PASSED_NULL_PARAMETER});
    add({"tmp ECDH key without group", On::conn, CTRL_SET_TMP_ECDH, 0,
         [](Env& e) {
             e.eckey = EC_KEY_create();
             return static_cast<void*>(e.eckey);
         },
         0, {}, SSL_R_MISSING_PARAMETERS});
    // The command turns the key's curve into a group list with one entry: prime256v1 becomes group
    // 0x0017. This is why a key without a group, as in the row above, has nothing to offer and is
    // refused.
    add({"tmp ECDH names the only group", On::conn, CTRL_SET_TMP_ECDH, 0,
         [](Env& e) {
             e.eckey = EC_KEY_create();
             EC_GROUP* g = EC_GROUP_new_by_curve_nid(nid("prime256v1"));
             EC_KEY_put_group(e.eckey, g);
             // Released right after being given to the key, so the key must hold a copy or
             // reference of its own.
             EC_GROUP_release(g);
             return static_cast<void*>(e.eckey);
         },
         1, [](Env& e) {
             ASSERT_EQ(e.s->ext.supportedgroups_len, 1u);
             EXPECT_EQ(e.s->ext.supportedgroups[0], 0x0017);
         }});
    // This command number carries a function pointer and belongs to the callback-control entry
    // points. Sent through the plain control path with a data pointer, it is refused on contexts
    // and connections.
    for (On on : {On::ctx, On::conn})
        add({"tmp DH callback command", on, CTRL_SET_TMP_DH_CB, 0, {}, 0, {}, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED});
    // The two counters get different values, 3 and 7, so answering with the wrong one would be
    // noticed.
    add({"renegotiations", On::conn, CTRL_GET_NUM_RENEGOTIATIONS, 0,
         [](Env& e) {
             e.s->s3.num_renegotiations = 3;
             e.s->s3.total_renegotiations = 7;
             return static_cast<void*>(nullptr);
         },
         3, {}});
    // The count must be read before it is zeroed; the reply is the old 3 while the field is 0
    // afterwards.
    add({"clear renegotiations returns the count", On::conn, CTRL_CLEAR_NUM_RENEGOTIATIONS, 0,
         [](Env& e) {
             e.s->s3.num_renegotiations = 3;
             return static_cast<void*>(nullptr);
         },
         3, [](Env& e) { EXPECT_EQ(e.s->s3.num_renegotiations, 0); }});
    add({"total renegotiations", On::conn, CTRL_GET_TOTAL_RENEGOTIATIONS, 0,
         [](Env& e) {
             e.s->s3.total_renegotiations = 7;
             return static_cast<void*>(nullptr);
         },
         7, {}});
    add({"state flags", On::conn, CTRL_GET_FLAGS, 0,
         [](Env& e) {
             e.s->s3.flags = 0x800;
             return static_cast<void*>(nullptr);
         },
         0x800, {}});
    // The longest host name that is taken. Comparing the full text also catches a copy that is cut
    // short by one character.
    add({"host name of 255", On::conn, CTRL_SET_TLSEXT_HOSTNAME, 0,
         [name255](Env& e) {
             e.text = name255;
             return static_cast<void*>(e.text.data());
         },
         1, [name255](Env& e) { EXPECT_EQ(std::string(e.s->ext.hostname), name255); }});
    add({"host name of 256", On::conn, CTRL_SET_TLSEXT_HOSTNAME, 0,
         [name256](Env& e) {
             e.text = name256;
             return static_cast<void*>(e.text.data());
         },
         0, {}, SSL_R_SSL3_EXT_INVALID_SERVERNAME});
    // An empty name is an error, unlike a null pointer, which clears the stored name and succeeds
    // in a later row.
    add({"host name empty", On::conn, CTRL_SET_TLSEXT_HOSTNAME, 0,
         [](Env& e) {
             e.text.clear();
             return static_cast<void*>(e.text.data());
         },
         0, {}, SSL_R_SSL3_EXT_INVALID_SERVERNAME});
    // The name type travels in larg. The name itself is valid, so the refusal can only be about
    // the type.
    add({"host name type 1", On::conn, CTRL_SET_TLSEXT_HOSTNAME, 1,
         [](Env& e) {
             e.text = "example.org";
             return static_cast<void*>(e.text.data());
         },
         0, {}, SSL_R_SSL3_EXT_INVALID_SERVERNAME_TYPE});
    // The new name has to be checked before the old one is released; otherwise a refused call
    // would leave the connection with no name.
    add({"refused host name keeps the old one", On::conn, CTRL_SET_TLSEXT_HOSTNAME, 0,
         [name256](Env& e) {
             e.s->ext.hostname = CRYPTO_clone_string("old.example", __FILE__, __LINE__);
             e.text = name256;
             return static_cast<void*>(e.text.data());
         },
         0, [](Env& e) { EXPECT_STREQ(e.s->ext.hostname, "old.example"); }, SSL_R_SSL3_EXT_INVALID_SERVERNAME});
    // The same rule for certificate types: 256 entries are too many, and the one entry stored
    // earlier must survive the refusal.
    add({"refused client cert types keep the old ones", On::ctx, CTRL_SET_CLIENT_CERT_TYPES, 256,
         [](Env& e) {
             SSL_CERT_SET* c = ssl_cert_own(&e.ctx->cert);
             c->ctype = static_cast<unsigned char*>(CRYPTO_memdup("\x40", 1, __FILE__, __LINE__));
             c->ctype_len = 1;
             e.text.assign(256, '\x01');
             return static_cast<void*>(e.text.data());
         },
         0, [](Env& e) { EXPECT_EQ(e.ctx->cert->ctype_len, 1u); }});
    // A null name is a request to clear, not an error: the reply is 1 and the field becomes null.
    add({"host name cleared", On::conn, CTRL_SET_TLSEXT_HOSTNAME, 0,
         [](Env& e) {
             e.s->ext.hostname = CRYPTO_clone_string("old", __FILE__, __LINE__);
             return static_cast<void*>(nullptr);
         },
         1, [](Env& e) { EXPECT_EQ(e.s->ext.hostname, nullptr); }});
    add({"debug arg", On::conn, CTRL_SET_TLSEXT_DEBUG_ARG, 0, [](Env& e) { return static_cast<void*>(&e); }, 1,
         [](Env& e) { EXPECT_EQ(e.s->ext.debug_arg, &e); }});
    for (On on : {On::ctx, On::conn}) {
        add({"status type set", on, CTRL_SET_TLSEXT_STATUS_TYPE, 1, {}, 1, [on](Env& e) {
                 EXPECT_EQ(on == On::ctx ? SSL_CTX_control(e.ctx, CTRL_GET_TLSEXT_STATUS_TYPE, 0, nullptr)
                                         : SSL_control(e.s, CTRL_GET_TLSEXT_STATUS_TYPE, 0, nullptr),
                           1);
             }});
        // -1 means that no status type was chosen, which keeps it apart from the valid types.
        add({"status type get", on, CTRL_GET_TLSEXT_STATUS_TYPE, 0, {}, -1, {}});
    }
    // The set command takes over the stack that parg creates, as nothing here releases it, and the
    // get command returns the very same pointer and not a copy.
    add({"status exts set, then get", On::conn, CTRL_SET_TLSEXT_STATUS_EXTS, 0,
         [](Env&) { return static_cast<void*>(VARNEL_sk_create_empty()); }, 1, [](Env& e) {
             EXPECT_EQ(SSL_control(e.s, CTRL_GET_TLSEXT_STATUS_EXTS, 0, &e.ptr), 1);
             EXPECT_EQ(e.ptr, e.s->ext.ocsp_exts);
         }});
    add({"status ids set, then get", On::conn, CTRL_SET_TLSEXT_STATUS_IDS, 0,
         [](Env&) { return static_cast<void*>(VARNEL_sk_create_empty()); }, 1, [](Env& e) {
             EXPECT_EQ(SSL_control(e.s, CTRL_GET_TLSEXT_STATUS_IDS, 0, &e.ptr), 1);
             EXPECT_EQ(e.ptr, e.s->ext.ocsp_ids);
         }});
    // The reply is a length, so -1 is used for an absent response, to keep it apart from an empty
    // one.
    add({"status response absent", On::conn, CTRL_GET_TLSEXT_STATUS_RESP, 0,
         [](Env& e) { return static_cast<void*>(&e.ptr); }, -1, {}});
    // The length goes in through larg and comes back as the reply of the get command. The
    // duplicated buffer is handed over to the connection.
    add({"status response set, then get", On::conn, CTRL_SET_TLSEXT_STATUS_RESP, 5,
         [](Env&) { return CRYPTO_memdup("resp!", 5, __FILE__, __LINE__); }, 1,
         [](Env& e) { EXPECT_EQ(SSL_control(e.s, CTRL_GET_TLSEXT_STATUS_RESP, 0, &e.ptr), 5); }});
    add({"peer groups without a session", On::conn, CTRL_GET_GROUPS, 0, {}, 0, {}});
    // Gives the connection a session and two peer groups, one that the context knows and one that
    // it does not. The 4 allocated bytes hold exactly two 16-bit group ids.
    auto peer_groups = [](Env& e) {
        e.s->session = &e.session;
        e.s->ext.peer_supportedgroups = static_cast<uint16_t*>(CRYPTO_mem_alloc(4, __FILE__, __LINE__));
        e.s->ext.peer_supportedgroups[0] = 0x001D;
        e.s->ext.peer_supportedgroups[1] = 0xFF01;  // no entry in the context
        e.s->ext.peer_supportedgroups_len = 2;
    };
    // A null argument asks for the count alone; with an array, as in the next row, the command
    // also fills it in and returns the same count.
    add({"peer group count", On::conn, CTRL_GET_GROUPS, 0,
         [peer_groups](Env& e) {
             peer_groups(e);
             return static_cast<void*>(nullptr);
         },
         2, {}});
    add({"peer groups", On::conn, CTRL_GET_GROUPS, 0,
         [peer_groups](Env& e) {
             peer_groups(e);
             return static_cast<void*>(e.ints);
         },
         2, [](Env& e) {
             EXPECT_EQ(e.ints[0], nid("X25519"));
             // A group without a known NID is still reported: its id is combined with the marker
             // 0x1000000, so 0xFF01 comes out as 0x100FF01 and the caller can recover the id from
             // the low 16 bits.
             EXPECT_EQ(e.ints[1], 0x1000000 | 0xFF01);
         }});
    // The number of NIDs travels in larg, so the unused rest of the array is ignored. One NID for
    // secp384r1 becomes the single group id 0x0018.
    add({"groups from NIDs", On::ctx, CTRL_SET_GROUPS, 1,
         [](Env& e) {
             e.ints[0] = nid("secp384r1");
             return static_cast<void*>(e.ints);
         },
         1, [](Env& e) {
             ASSERT_EQ(e.ctx->ext.supportedgroups_len, 1u);
             EXPECT_EQ(e.ctx->ext.supportedgroups[0], 0x0018);
         }});
    add({"groups from no NIDs", On::conn, CTRL_SET_GROUPS, 0, [](Env& e) { return static_cast<void*>(e.ints); },
         0, {}});
    // The order of the text is the order of preference, so it must carry over: X25519 first as
    // 0x001D, then P-256 as 0x0017.
    add({"groups from names", On::conn, CTRL_SET_GROUPS_LIST, 0,
         [](Env& e) {
             e.text = "X25519:P-256";
             return static_cast<void*>(e.text.data());
         },
         1, [](Env& e) {
             ASSERT_EQ(e.s->ext.supportedgroups_len, 2u);
             EXPECT_EQ(e.s->ext.supportedgroups[0], 0x001D);
             EXPECT_EQ(e.s->ext.supportedgroups[1], 0x0017);
         }});
    add({"shared group count on a client", On::conn, CTRL_GET_SHARED_GROUP, -1, {}, 0, {}});
    // These get rows differ in role and in whether a request was seen. A server gets 0, a client
    // that was not asked for a certificate gets 0, and a client with cert_request set gets the
    // length and a pointer to the list.
    add({"client cert types on a server", On::conn, CTRL_GET_CLIENT_CERT_TYPES, 0,
         [](Env& e) {
             e.s->server = 1;
             return static_cast<void*>(&e.ptr);
         },
         0, {}});
    add({"client cert types not requested", On::conn, CTRL_GET_CLIENT_CERT_TYPES, 0,
         [](Env& e) {
             e.s->server = 0;
             return static_cast<void*>(&e.ptr);
         },
         0, {}});
    add({"client cert types requested", On::conn, CTRL_GET_CLIENT_CERT_TYPES, 0,
         [](Env& e) {
             e.s->server = 0;
             e.s->s3.cert_request = 1;
             e.s->s3.ctype = static_cast<unsigned char*>(CRYPTO_memdup("\x01\x40", 2, __FILE__, __LINE__));
             e.s->s3.ctype_len = 2;
             return static_cast<void*>(&e.ptr);
         },
         2, [](Env& e) { EXPECT_EQ(e.ptr, e.s->s3.ctype); }});
    add({"set client cert types on a client", On::conn, CTRL_SET_CLIENT_CERT_TYPES, 2,
         [](Env& e) {
             e.s->server = 0;
             return static_cast<void*>(e.bytes);
         },
         0, {}});
    // Requesting certificate types is the server's part, so the same command that answers 0 on a
    // client stores both entries in the connection's certificate set here.
    add({"set client cert types on a server", On::conn, CTRL_SET_CLIENT_CERT_TYPES, 2,
         [](Env& e) {
             e.s->server = 1;
             e.bytes[0] = 1;
             e.bytes[1] = 64;
             return static_cast<void*>(e.bytes);
         },
         1, [](Env& e) {
             ASSERT_EQ(e.s->cert->ctype_len, 2u);
             EXPECT_EQ(e.s->cert->ctype[1], 64);
         }});
    add({"set 256 client cert types", On::ctx, CTRL_SET_CLIENT_CERT_TYPES, 256,
         [](Env& e) {
             e.text.assign(256, '\x01');
             return static_cast<void*>(e.text.data());
         },
         0, [](Env& e) { EXPECT_EQ(e.ctx->cert->ctype, nullptr); }});
    // A null list of length zero clears the types and counts as success.
    add({"clear client cert types", On::ctx, CTRL_SET_CLIENT_CERT_TYPES, 0, {}, 1,
         [](Env& e) { EXPECT_EQ(e.ctx->cert->ctype_len, 0u); }});
    add({"peer signature without one", On::conn, CTRL_GET_PEER_SIGNATURE_NID, 0,
         [](Env& e) { return static_cast<void*>(e.ints); }, 0, {}});
    add({"own signature without one", On::conn, CTRL_GET_SIGNATURE_NID, 0,
         [](Env& e) { return static_cast<void*>(e.ints); }, 0, {}});
    add({"peer key without a session", On::conn, CTRL_GET_PEER_TMP_KEY, 0,
         [](Env& e) { return static_cast<void*>(&e.ptr); }, 0, {}});
    // A session is attached so that the 0 comes from the missing key and not from a missing
    // session.
    add({"own key without one", On::conn, CTRL_GET_TMP_KEY, 0,
         [](Env& e) {
             e.s->session = &e.session;
             return static_cast<void*>(&e.ptr);
         },
         0, {}});
    add({"peer point formats absent", On::conn, CTRL_GET_EC_POINT_FORMATS, 0,
         [](Env& e) { return static_cast<void*>(&e.ptr); }, 0, {}});
    // The reply is the number of formats and the pointer is the connection's own list. The length
    // is passed separately because the single entry is a zero byte, which string functions would
    // take for the end.
    add({"peer point formats", On::conn, CTRL_GET_EC_POINT_FORMATS, 0,
         [](Env& e) {
             e.s->ext.peer_ecpointformats = static_cast<unsigned char*>(CRYPTO_memdup("\x00", 1, __FILE__, __LINE__));
             e.s->ext.peer_ecpointformats_len = 1;
             return static_cast<void*>(&e.ptr);
         },
         1, [](Env& e) { EXPECT_EQ(e.ptr, e.s->ext.peer_ecpointformats); }});
    // A suite that authenticates by PSK needs no server certificate, so the reply is 2, distinct
    // from both plain success and the failure value 0.
    add({"server's certificate with a PSK suite", On::conn, CTRL_SET_CURRENT_CERT, SSL_CERT_SET_SERVER,
         [](Env& e) {
             e.s->server = 1;
             e.s->s3.new_cipher = ssl3_cipher_by_standard_name("TLS_PSK_WITH_AES_128_CBC_SHA");
             return static_cast<void*>(nullptr);
         },
         2, {}});
    // The same suite on a client answers 0: selecting the server's certificate makes sense on the
    // server side alone.
    add({"server's certificate on a client", On::conn, CTRL_SET_CURRENT_CERT, SSL_CERT_SET_SERVER,
         [](Env& e) {
             e.s->server = 0;
             e.s->s3.new_cipher = ssl3_cipher_by_standard_name("TLS_PSK_WITH_AES_128_CBC_SHA");
             return static_cast<void*>(nullptr);
         },
         0, {}});
    add({"DH auto", On::conn, CTRL_SET_DH_AUTO, 2, {}, 1, [](Env& e) { EXPECT_EQ(e.s->cert->dh_tmp_auto, 2); }});
    // The connection stores the group id from the wire, but the command answers in NIDs, so 0x001D
    // has to be translated. An id of zero means no group and answers 0.
    add({"negotiated group", On::conn, CTRL_GET_NEGOTIATED_GROUP, 0,
         [](Env& e) {
             e.s->s3.group_id = 0x001D;
             return static_cast<void*>(nullptr);
         },
         nid("X25519"), {}});
    add({"no negotiated group", On::conn, CTRL_GET_NEGOTIATED_GROUP, 0, {}, 0, {}});
    // What the certificate set and the signature-algorithm lists answer
    // for an empty set.
    for (int cmd : {CTRL_SET_SIGALGS, CTRL_SET_CLIENT_SIGALGS})
        add({"signature algorithms from an odd NID count", On::ctx, cmd, 3,
             [](Env& e) { return static_cast<void*>(e.ints); }, 0, {}});
    // The server and client lists share one text syntax, so both commands go through the same
    // rows.
    for (int cmd : {CTRL_SET_SIGALGS_LIST, CTRL_SET_CLIENT_SIGALGS_LIST}) {
        add({"signature algorithms from text", On::conn, cmd, 0,
             [](Env& e) {
                 e.text = "RSA+SHA256:ECDSA+SHA256";
                 return static_cast<void*>(e.text.data());
             },
             1, {}});
        // The trailing colon leaves an empty last element, and that makes the text invalid. As
        // with group lists, a null context still gets the syntax check.
        add({"no context: signature algorithm text checked", On::null_ctx, cmd, 0,
             [](Env& e) {
                 e.text = "RSA+SHA256:";
                 return static_cast<void*>(e.text.data());
             },
             0, {}});
    }
    for (int cmd : {CTRL_GET_VERIFY_CERT_STORE, CTRL_GET_CHAIN_CERT_STORE})
        add({"no store of the set yet", On::conn, cmd, 0,
             [](Env& e) {
                 // Preloaded with a non-null value, because the command succeeds even when the set
                 // has no store and must then write NULL for the caller.
                 e.ptr = &e;
                 return static_cast<void*>(&e.ptr);
             },
             1, [](Env& e) { EXPECT_EQ(e.ptr, nullptr); }});
    for (On on : {On::ctx, On::conn}) {
        add({"no certificate to select", on, CTRL_SELECT_CURRENT_CERT, 0,
             [](Env&) { return static_cast<void*>(nullptr); }, 0, {}});
        // Both ways of walking the slots have to report 0 on an empty set, whether the walk starts
        // at the first slot or continues from the current one.
        for (long mode : {long{SSL_CERT_SET_FIRST}, long{SSL_CERT_SET_NEXT}})
            add({"no slot with a certificate and key", on, CTRL_SET_CURRENT_CERT, mode, {}, 0, {}});
        add({"no chain to build without a certificate", on, CTRL_BUILD_CERT_CHAIN, 0, {}, 0, {}});
    }
    add({"contexts take no server's-choice mode", On::ctx, CTRL_SET_CURRENT_CERT, SSL_CERT_SET_SERVER, {}, 0, {}});
    add({"unknown command (conn)", On::conn, 9999, 0, {}, 0, {}});

    // ---- context slot ----
    add({"extra chain certificate", On::ctx, CTRL_EXTRA_CHAIN_CERT, 0, [](Env&) { return static_cast<void*>(X509_create()); },
         1, [](Env& e) {
             // The get command lends out the context's own stack. It must be counted before the
             // clear command runs, since after that the pointer is no longer valid.
             VARNEL_PTR_STACK* certs = nullptr;
             EXPECT_EQ(SSL_CTX_control(e.ctx, CTRL_GET_EXTRA_CHAIN_CERTS, 0, &certs), 1);
             EXPECT_EQ(VARNEL_sk_count(certs), 1);
             EXPECT_EQ(SSL_CTX_control(e.ctx, CTRL_CLEAR_EXTRA_CHAIN_CERTS, 0, nullptr), 1);
             EXPECT_EQ(e.ctx->extra_certs, nullptr);
         }});
    add({"server name arg", On::ctx, CTRL_SET_TLSEXT_SERVERNAME_ARG, 0, [](Env& e) { return static_cast<void*>(&e); },
         1, [](Env& e) { EXPECT_EQ(e.ctx->ext.servername_arg, &e); }});
    // Getting and setting share the length rules. A null buffer asks for the needed size and
    // answers 80 whatever larg says; with a buffer, any length other than 80, such as 48, is
    // refused.
    for (int cmd : {CTRL_GET_TLSEXT_TICKET_KEYS, CTRL_SET_TLSEXT_TICKET_KEYS}) {
        add({"ticket keys length query", On::ctx, cmd, 48, {}, 80, {}});
        add({"ticket keys of 48 bytes", On::ctx, cmd, 48, [](Env& e) { return static_cast<void*>(e.bytes); }, 0, {},
             SSL_R_INVALID_TICKET_KEYS_LENGTH});
    }
    add({"ticket keys set, then get", On::ctx, CTRL_SET_TLSEXT_TICKET_KEYS, 80,
         [](Env& e) {
             // Byte i holds i + 1, so a value tells its offset. The name fills bytes 0 to 15, the
             // HMAC key starts at byte 16 with value 17, and the cipher key starts at byte 48 with
             // value 49.
             for (int i = 0; i < 80; i++) e.bytes[i] = static_cast<unsigned char>(i + 1);
             return static_cast<void*>(e.bytes);
         },
         1, [](Env& e) {
             EXPECT_EQ(e.ctx->ext.tick_key_name[0], 1);
             EXPECT_EQ(e.ctx->ext.secure[0], 17);  // the HMAC key follows the name
             EXPECT_EQ(e.ctx->ext.secure[32], 49);  // then the cipher key
             unsigned char back[80] = {};
             EXPECT_EQ(SSL_CTX_control(e.ctx, CTRL_GET_TLSEXT_TICKET_KEYS, 80, back), 1);
             EXPECT_EQ(std::memcmp(back, e.bytes, 80), 0);
         }});
    add({"status arg", On::ctx, CTRL_SET_TLSEXT_STATUS_ARG, 0, [](Env& e) { return static_cast<void*>(&e); }, 1,
         [](Env& e) {
             EXPECT_EQ(SSL_CTX_control(e.ctx, CTRL_GET_TLSEXT_STATUS_ARG, 0, &e.ptr), 1);
             EXPECT_EQ(e.ptr, &e);
         }});
    // Success is reported even though no callback was set; the preloaded pointer proves that NULL
    // was really written.
    add({"status callback get", On::ctx, CTRL_GET_TLSEXT_STATUS_CB, 0,
         [](Env& e) {
             e.ptr = &e;
             return static_cast<void*>(&e.ptr);
         },
         1, [](Env& e) { EXPECT_EQ(e.ptr, nullptr); }});
    // Goes to the context slot directly instead of through SSL_CTX_control. Setting the argument
    // also marks SRP as in use by way of the mask.
    add({"SRP arg", On::ctx_slot, CTRL_SET_SRP_ARG, 0, [](Env& e) { return static_cast<void*>(&e); }, 1,
         [](Env& e) {
             EXPECT_EQ(e.ctx->srp_ctx.cb_arg, &e);
             EXPECT_EQ(e.ctx->srp_ctx.mask, SSL_kSRP);
         }});
    add({"SRP user name", On::ctx, CTRL_SET_SRP_USERNAME, 0,
         [](Env& e) {
             e.text = "alice";
             return static_cast<void*>(e.text.data());
         },
         1, [](Env& e) { EXPECT_STREQ(e.ctx->srp_ctx.login, "alice"); }});
    add({"SRP user name empty", On::ctx, CTRL_SET_SRP_USERNAME, 0,
         [](Env& e) {
             e.text.clear();
             return static_cast<void*>(e.text.data());
         },
         0, {}, SSL_R_INVALID_SRP_USERNAME});
    // Nothing may be stored on refusal, so the login stays null.
    add({"SRP user name of 256", On::ctx, CTRL_SET_SRP_USERNAME, 0,
         [name256](Env& e) {
             e.text = name256;
             return static_cast<void*>(e.text.data());
         },
         0, [](Env& e) { EXPECT_EQ(e.ctx->srp_ctx.login, nullptr); }, SSL_R_INVALID_SRP_USERNAME});
    // Clearing the name still sets the SRP mask, so the mask says that SRP was configured, not
    // that a user name exists.
    add({"SRP user name cleared", On::ctx, CTRL_SET_SRP_USERNAME, 0, {}, 1,
         [](Env& e) { EXPECT_EQ(e.ctx->srp_ctx.mask, SSL_kSRP); }});
    add({"SRP strength", On::ctx, CTRL_SET_SRP_STRENGTH, 2048, {}, 1,
         [](Env& e) { EXPECT_EQ(e.ctx->srp_ctx.strength, 2048); }});
    // Storing a password does two things: it keeps the text in info and installs the built-in
    // callback that later hands it out. The rest of the row follows the text into a new
    // connection.
    add({"SRP password", On::ctx, CTRL_SET_SRP_PASSWORD, 0,
         [](Env& e) {
             e.text = "secret";
             return static_cast<void*>(e.text.data());
         },
         1, [](Env& e) {
             EXPECT_EQ(e.ctx->srp_ctx.client_pwd_cb, reinterpret_cast<void*>(&ssl_srp_stored_password_cb));
             EXPECT_STREQ(e.ctx->srp_ctx.info, "secret");
             // A connection made now carries the password into the callback.
             SSL* later = SSL_new(e.ctx);
             ASSERT_NE(later, nullptr);
             char* copy = ssl_srp_stored_password_cb(later, nullptr);
             ASSERT_NE(copy, nullptr);
             EXPECT_STREQ(copy, "secret");
             ASSERT_NE(later->srp, nullptr);
             // The callback must return a fresh copy, since its caller releases the result.
             // Returning the connection's own pointer would leave info dangling after the release
             // below.
             EXPECT_NE(copy, later->srp->info);
             CRYPTO_mem_release(copy, __FILE__, __LINE__);
             SSL_release(later);
         }});
    add({"unknown command (ctx)", On::ctx, 9999, 0, {}, 0, {}});
    return r;
}

// Runs each row against objects of its own, so rows can be added, removed or reordered without
// affecting one another.
TEST(ControlCommands, Table) {
    for (const Row& row : rows()) {
        // Some rows share a name, such as those for the statistics counters, so the command number
        // is needed to tell which one failed.
        SCOPED_TRACE(testing::Message() << row.name << " (command " << row.cmd << ")");
        Env e;
        // Has to run before the command, as it may also plant the state that the command reads.
        void* parg = row.parg ? row.parg(e) : nullptr;
        long got = 0;
        switch (row.on) {
        case On::ctx: got = SSL_CTX_control(e.ctx, row.cmd, row.larg, parg); break;
        case On::conn: got = SSL_control(e.s, row.cmd, row.larg, parg); break;
        case On::null_ctx: got = SSL_CTX_control(nullptr, row.cmd, row.larg, parg); break;
        case On::ctx_slot: got = ssl3_ctx_ctrl(e.ctx, row.cmd, row.larg, parg); break;
        }
        EXPECT_EQ(got, row.expect);
        if (row.reason != 0) {
            EXPECT_EQ(newest_reason(), row.reason);
        }
        // Comes last because a check may issue further commands, which could change the state or
        // add to the error queue.
        if (row.check) row.check(e);
    }
}

// Sends one function through each callback command and looks at the field where it should arrive.
// A failure here means that a command number is routed to the wrong field or slot.
TEST(ControlCommands, CallbackCommands) {
    // The unary plus turns the captureless lambda into a function pointer, which reinterpret_cast
    // can then convert; it cannot convert the lambda object itself.
    auto fn = reinterpret_cast<void (*)(void)>(+[]() {});
    Env e;
    struct Case {
        bool ctx;
        int cmd;
        void** field;
        // What the context's SRP mask must be after the command: SSL_kSRP for the SRP callbacks
        // and 0 for the others.
        uint32_t srp_mask;
    };
    // The field addresses are taken once, before any command runs. For the DH callback the
    // certificate set is obtained through ssl_cert_own first, so that the address lies in the set
    // that belongs to this context or connection.
    const Case cases[] = {
        {false, CBCTRL_SET_MSG_CB, &e.s->msg_callback, 0},
        {false, CB_CTRL_SET_TMP_DH, &ssl_cert_own(&e.s->cert)->dh_tmp_cb, 0},
        {false, CB_CTRL_SET_TLSEXT_DEBUG, &e.s->ext.debug_cb, 0},
        {false, CB_CTRL_SET_NOT_RESUMABLE_SESSION, &e.s->not_resumable_session_cb, 0},
        {true, CBCTRL_SET_MSG_CB, &e.ctx->msg_callback, 0},
        {true, CB_CTRL_SET_TMP_DH, &ssl_cert_own(&e.ctx->cert)->dh_tmp_cb, 0},
        {true, CB_CTRL_SET_TLSEXT_SERVERNAME, &e.ctx->ext.servername_cb, 0},
        {true, CB_CTRL_SET_TLSEXT_STATUS, &e.ctx->ext.status_cb, 0},
        {true, CB_CTRL_SET_TLSEXT_TICKET_KEY, &e.ctx->ext.ticket_key_cb, 0},
        {true, CB_CTRL_SET_NOT_RESUMABLE_SESSION, &e.ctx->not_resumable_session_cb, 0},
        {true, CB_CTRL_SET_SRP_USERNAME, &e.ctx->srp_ctx.username_cb, SSL_kSRP},
        {true, CB_CTRL_SET_SRP_VERIFY_PARAM, &e.ctx->srp_ctx.verify_param_cb, SSL_kSRP},
        {true, CB_CTRL_SET_SRP_CLIENT_PWD, &e.ctx->srp_ctx.client_pwd_cb, SSL_kSRP},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.ctx ? "ctx " : "conn ") << k.cmd);
        // Reset for each case. A mask left over from an earlier SRP command would hide a later one
        // that fails to set it.
        e.ctx->srp_ctx.mask = 0;
        *k.field = nullptr;
        EXPECT_EQ(k.ctx ? SSL_CTX_callback_control(e.ctx, k.cmd, fn) : SSL_callback_control(e.s, k.cmd, fn), 1);
        EXPECT_EQ(*k.field, reinterpret_cast<void*>(fn));
        EXPECT_EQ(e.ctx->srp_ctx.mask, k.srp_mask);
    }
    // Commands of the other slot, and unknown ones, are refused.
    EXPECT_EQ(SSL_callback_control(e.s, CB_CTRL_SET_TLSEXT_SERVERNAME, fn), 0);
    // The debug callback exists on connections alone, just as the server name callback tried above
    // exists on contexts alone.
    EXPECT_EQ(SSL_CTX_callback_control(e.ctx, CB_CTRL_SET_TLSEXT_DEBUG, fn), 0);
    EXPECT_EQ(SSL_CTX_callback_control(e.ctx, 9999, fn), 0);
    // The no-resume setters travel as command 79.
    auto no_resume = [](SSL*, int) { return 0; };
    SSL_CTX_set_no_resume_callback(e.ctx, no_resume);
    EXPECT_EQ(e.ctx->not_resumable_session_cb, reinterpret_cast<void*>(+no_resume));
    // A new connection inherits the context's.
    SSL* s2 = SSL_new(e.ctx);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->not_resumable_session_cb, reinterpret_cast<void*>(+no_resume));
    // This connection is not part of Env, so the test has to release it.
    SSL_release(s2);
}

// The send limit is the smaller of the configured maximum and the negotiated length, and the split
// limit is the smaller of the split size and that send limit.
TEST(Settings, FragmentLimitsFollowTheNegotiatedLength) {
    Env e;
    struct Case {
        uint8_t mode;
        size_t max_send, split;
        size_t send_limit, split_limit;
    };
    // Mode 2 stands for 1024 bytes and mode 4 for 4096, while mode 0 sets no limit. With mode 2, a
    // maximum of 16384 and a split of 512, the send limit becomes 1024 but the split stays at 512,
    // being smaller already.
    const Case cases[] = {
        {0, 16384, 16384, 16384, 16384}, {0, 4096, 16384, 4096, 4096}, {2, 16384, 16384, 1024, 1024},
        {2, 16384, 512, 1024, 512},      {4, 16384, 16384, 4096, 4096}, {5, 2048, 16384, 2048, 2048},
    };
    // The negotiated mode lives in the session, not in the connection, so the limits see it only
    // while a session is attached.
    e.s->session = &e.session;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << " max " << k.max_send << " split " << k.split);
        e.session.ext.max_fragment_len_mode = k.mode;
        e.s->max_send_fragment = k.max_send;
        // Written straight to the field. The control command for the maximum would lower the split
        // as well, and the case of a maximum of 4096 with a split of 16384 could not be set up.
        e.s->split_send_fragment = k.split;
        EXPECT_EQ(ssl_send_fragment_limit(e.s), k.send_limit);
        EXPECT_EQ(ssl_split_fragment_limit(e.s), k.split_limit);
    }
    // The session still holds the mode of the last case, and the accessor returns it as stored,
    // even though 5 is beyond what the setters accept.
    EXPECT_EQ(SSL_SESSION_max_fragment_length_mode(&e.session), 5);
}

// Modes 0 to 4 are the valid range. The values on its edge, 4 and 0, are accepted; 5 and 255 are
// refused and must not reach the stored field.
TEST(Settings, MaxFragmentLengthModes) {
    Env e;
    EXPECT_EQ(SSL_CTX_set_tlsext_max_fragment_length(e.ctx, 5), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_SSL3_EXT_INVALID_MAX_FRAGMENT_LENGTH));
    EXPECT_EQ(SSL_CTX_set_tlsext_max_fragment_length(e.ctx, 4), 1);
    EXPECT_EQ(e.ctx->ext.max_fragment_len_mode, 4);
    EXPECT_EQ(SSL_set_tlsext_max_fragment_length(e.s, 0), 1);
    EXPECT_EQ(SSL_set_tlsext_max_fragment_length(e.s, 255), 0);
    EXPECT_EQ(e.s->ext.max_fragment_len_mode, 0);
}

// Checks the connection and context setters against the same cases.
TEST(Settings, PaddingBlock) {
    struct Case {
        size_t block;
        int ok;
        size_t stored;
    };
    // A block of 1 needs no padding and is stored as 0, the same as switching padding off. 16384
    // is the largest block accepted; 16385 fails and keeps the earlier value of 77.
    for (const Case& k : {Case{1, 1, 0}, Case{0, 1, 0}, Case{16384, 1, 16384}, Case{16385, 0, 77}, Case{512, 1, 512}}) {
        SCOPED_TRACE(k.block);
        Env e;
        // Preset to a value that no accepted case stores, so an unchanged field can be told apart
        // from one set to 0.
        e.s->block_padding = 77;
        e.ctx->block_padding = 77;
        EXPECT_EQ(SSL_set_padding_block(e.s, k.block), k.ok);
        EXPECT_EQ(e.s->block_padding, k.stored);
        EXPECT_EQ(SSL_CTX_set_padding_block(e.ctx, k.block), k.ok);
        EXPECT_EQ(e.ctx->block_padding, k.stored);
    }
}

// The same functions take names and address literals. Names can pile up into a list, while there
// is room for a single address, so the two kinds follow different rules for adding and replacing.
TEST(Settings, ExpectedHostsAndAddresses) {
    Env e;
    EXPECT_EQ(SSL_add1_expected_host(e.s, "192.0.2.1"), 1);
    // Only one expected address.
    EXPECT_EQ(SSL_add1_expected_host(e.s, "2001:db8::1"), 0);
    // Returns newly allocated text, which is released below. It must still show the first address
    // after the second was refused.
    char* ip = int_X509_VERIFY_PARAM_get0_ip(e.s->param);
    ASSERT_NE(ip, nullptr);
    EXPECT_STREQ(ip, "192.0.2.1");
    CRYPTO_mem_release(ip, __FILE__, __LINE__);
    EXPECT_EQ(SSL_add1_expected_host(e.s, "a.example"), 1);
    EXPECT_EQ(SSL_add1_expected_host(e.s, "b.example"), 1);
    // Index 1 shows that the second name was appended to the list instead of replacing the first.
    EXPECT_STREQ(X509_VERIFY_PARAM_host_name(e.s->param, 1), "b.example");
    // set1 replaces the names; an address literal replaces the address.
    EXPECT_EQ(SSL_set1_expected_host(e.s, "c.example"), 1);
    EXPECT_STREQ(X509_VERIFY_PARAM_host_name(e.s->param, 0), "c.example");
    EXPECT_EQ(X509_VERIFY_PARAM_host_name(e.s->param, 1), nullptr);
    // Accepted although an address is already held: the set form replaces it where the add form
    // refused the same literal above.
    EXPECT_EQ(SSL_set1_expected_host(e.s, "2001:db8::1"), 1);
    // A null host succeeds and empties the list of names.
    EXPECT_EQ(SSL_set1_expected_host(e.s, nullptr), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_host_name(e.s->param, 0), nullptr);
}

TEST(Settings, VerifyCallbackAndPskHint) {
    Env e;
    auto cb = [](int ok, X509_STORE_CTX*) { return ok; };
    SSL_set_verify_mode_and_callback(e.s, SSL_VERIFY_PEER, cb);
    // A NULL callback keeps the connection's; the context form stores NULL.
    SSL_set_verify_mode_and_callback(e.s, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    EXPECT_EQ(SSL_get_verify_callback(e.s), +cb);
    // The mode changes to 1 | 2 = 3 even though the null callback of the same call was ignored.
    EXPECT_EQ(SSL_get_verify_mode_bits(e.s), 3);
    SSL_CTX_set_verify_mode_and_callback(e.ctx, SSL_VERIFY_PEER, cb);
    SSL_CTX_set_verify_mode_and_callback(e.ctx, SSL_VERIFY_NONE, nullptr);
    EXPECT_EQ(SSL_CTX_get_verify_callback(e.ctx), nullptr);

    // Asserted, because the check after the refusal relies on this hint being stored.
    ASSERT_EQ(SSL_CTX_use_psk_identity_hint(e.ctx, "hint"), 1);
    // One character over the limit of 256. The refusal must leave the earlier hint in place, which
    // is checked before the 256-character hint replaces it.
    EXPECT_EQ(SSL_CTX_use_psk_identity_hint(e.ctx, std::string(257, 'x').c_str()), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_DATA_LENGTH_TOO_LONG));
    EXPECT_STREQ(e.ctx->cert->psk_identity_hint, "hint");
    EXPECT_EQ(SSL_CTX_use_psk_identity_hint(e.ctx, std::string(256, 'x').c_str()), 1);
    // A null connection is answered with 0, whereas a null hint on a valid connection clears the
    // hint and succeeds.
    EXPECT_EQ(SSL_use_psk_identity_hint(nullptr, "x"), 0);
    EXPECT_EQ(SSL_use_psk_identity_hint(e.s, nullptr), 1);
    EXPECT_EQ(e.s->cert->psk_identity_hint, nullptr);
}

TEST(Settings, OptionWordIsSixtyFourBits) {
    Env e;
    // Bit 40 lies outside a 32-bit integer, so it would be lost if the option word passed through
    // a narrower type anywhere on the way.
    const uint64_t high = 1ULL << 40;
    // The reply is the whole option word, which may have other bits set by default, so the test
    // masks out the one it cares about.
    EXPECT_EQ(SSL_add_option_bits(e.s, high) & high, high);
    EXPECT_EQ(SSL_remove_option_bits(e.s, high) & high, 0u);
    const uint64_t before = SSL_CTX_get_option_bits(e.ctx);
    EXPECT_EQ(SSL_CTX_add_option_bits(e.ctx, high), before | high);
    // Connections made afterwards take the context's word.
    SSL* s2 = SSL_new(e.ctx);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(SSL_get_option_bits(s2), before | high);
    // This connection was made before the context changed, and its own copy of the bit was removed
    // above, so a later change to the context must not show up here.
    EXPECT_EQ(SSL_get_option_bits(e.s) & high, 0u);
    SSL_release(s2);
}

}  // namespace
