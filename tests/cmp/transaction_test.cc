// Client and server of this library in one process, the server reached
// through the transfer callback: every transaction as a row, then the
// checks of received messages, none of whose failures touches the
// context's untrusted certificates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amiga/standin.h"
#include "internal/cmp_impl.h"
#include "internal/runtime.h"
#include "support/cmp_messages.h"
#include "support/cmp_transactions.h"
#include "support/issued_certs.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace cmp_test;
using Ctx = Owned<VARL_CMP_CTX, VARL_CMP_CTX_free>;
using Pkisi = Owned<VARL_CMP_PKISI, VARL_CMP_PKISI_release>;

// How a row drives the client: Exec blocks until the transaction ends, Try comes back at each
// wait, and the other two run a revocation and a general message.
enum class Op { Exec, Try, Revoke, General };

// One transaction with its settings on both sides and its outcome. expect_reason counts only when
// expect_ok is false; expect_certConfs is the number of certConf messages the server must have
// seen, which shows whether the confirmation step really took place or was left out.
struct Row {
    const char* name;
    Op op;
    int type;
    Scenario sc;
    bool client_implicit;
    bool server_grants;
    bool skip_confirm;
    bool expect_ok;
    int expect_reason;  // newest CMP reason on failure
    int expect_certConfs;
};

TEST(CmpTransactions, EveryTransactionThroughTheTransferCallback) {
    // polls counts the waiting answers, the first ip included: 2 means one waiting ip and one
    // pollRep before the certificate arrives.
    Scenario wait2;
    wait2.polls = 2;
    Scenario rejected;
    rejected.status = VARL_CMP_PKISTATUS_rejection;
    // The server issues the "client" certificate here in place of "newcert". The client turns it
    // down, so a certConf is still sent, but it carries a rejection and the call fails.
    Scenario wrong_key;
    wrong_key.issue = "client";
    Scenario failing;
    failing.fail_request = true;
    const Row rows[] = {
        {"ir", Op::Exec, VARL_CMP_PKIBODY_IR, {}, false, false, false, true, 0, 1},
        {"cr", Op::Exec, VARL_CMP_PKIBODY_CR, {}, false, false, false, true, 0, 1},
        {"kur", Op::Exec, VARL_CMP_PKIBODY_KUR, {}, false, false, false, true, 0, 1},
        {"p10cr", Op::Exec, VARL_CMP_PKIBODY_P10CR, {}, false, false, false, true, 0, 1},
        {"ir polled", Op::Exec, VARL_CMP_PKIBODY_IR, wait2, false, false, false, true, 0, 1},
        {"ir polled step by step", Op::Try, VARL_CMP_PKIBODY_IR, wait2, false, false, false, true, 0, 1},
        {"implicit confirm granted", Op::Exec, VARL_CMP_PKIBODY_IR, {}, true, true, false, true, 0, 0},
        {"implicit confirm refused", Op::Exec, VARL_CMP_PKIBODY_IR, {}, true, false, false, true, 0, 1},
        // The waiting ip grants nothing; the ip after the polls does.
        {"implicit confirm granted after polling", Op::Exec, VARL_CMP_PKIBODY_IR, wait2, true, true, false, true, 0, 0},
        {"confirmation skipped", Op::Exec, VARL_CMP_PKIBODY_IR, {}, false, false, true, true, 0, 0},
        {"certConf rejects", Op::Exec, VARL_CMP_PKIBODY_IR, wrong_key, false, false, false, false,
         CMP_R_CERTIFICATE_NOT_ACCEPTED, 1},
        {"request rejected", Op::Exec, VARL_CMP_PKIBODY_IR, rejected, false, false, false, false,
         CMP_R_REQUEST_REJECTED_BY_SERVER, 0},
        {"error response", Op::Exec, VARL_CMP_PKIBODY_IR, failing, false, false, false, false, CMP_R_RECEIVED_ERROR, 0},
        {"revocation", Op::Revoke, VARL_CMP_PKIBODY_RR, {}, false, false, false, true, 0, 0},
        {"general message", Op::General, VARL_CMP_PKIBODY_GENM, {}, false, false, false, true, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The server's callbacks count into the scenario and park a message in it, so each row
        // works on its own copy. r.sc keeps the original values, which the check of the server's
        // state at the end reads.
        Scenario sc = r.sc;
        Pair p = make_pair(&sc);
        VARL_CMP_CTX* c = p.client.get();
        if (r.type == VARL_CMP_PKIBODY_P10CR) {
            ASSERT_NO_FATAL_FAILURE(use_p10_request(c));
        }
        // Both sides have a say in implicit confirmation: of the rows asking for it, the ones
        // where the server grants it send no certConf, and the one where it refuses still sends
        // one.
        ASSERT_EQ(VARL_CMP_CTX_set_option(c, VARL_CMP_CTX_OPTION_REQUEST_IMPLICIT_CONFIRM, r.client_implicit), 1);
        ASSERT_EQ(VARL_CMP_CTX_set_option(c, VARL_CMP_CTX_OPTION_SKIP_CERT_CONFIRM, r.skip_confirm), 1);
        ASSERT_EQ(VARL_CMP_SRV_CTX_set_grant_implicit_confirm(p.srv.get(), r.server_grants), 1);
        // Whatever the setup queued is dropped, so that an empty queue after a success really
        // speaks for the transaction.
        ERR_empty_queue();
        bool ok = false;
        switch (r.op) {
        case Op::Exec:
            ok = VARL_CMP_exec_certreq(c, r.type, nullptr) != nullptr;
            break;
        case Op::Try: {
            // Starts at -1 so that the 0 checked in the loop is known to have been written by the
            // call.
            int after = -1;
            int res = VARL_CMP_try_certreq(c, r.type, nullptr, &after);
            int rounds = 0;
            // The bound of 5 ends the test if the client keeps waiting forever. With polls = 2 the
            // first call takes in the waiting ip and the pollRep and returns -1; the call in the
            // loop gets the ip and returns 1. The counter rises only while res is -1, so it stops
            // at 1.
            while (res == -1 && rounds++ < 5) {
                EXPECT_EQ(after, 0);
                EXPECT_EQ(VARL_CMP_CTX_get_status(c), VARL_CMP_PKISTATUS_waiting);
                res = VARL_CMP_try_certreq(c, r.type, nullptr, &after);
            }
            EXPECT_EQ(rounds, 1);  // the waiting ip, one pollRep, then the ip
            ok = res == 1;
            break;
        }
        case Op::Revoke:
            ok = VARL_CMP_exec_RR_ses(c) == 1;
            EXPECT_EQ(sc.rrs, 1);
            break;
        case Op::General: {
            ASSERT_EQ(VARL_CMP_CTX_push0_genm_ITAV(c, VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_caProtEncCert), nullptr)),
                      1);
            VARNEL_PTR_STACK* got = VARL_CMP_exec_GENM_ses(c);
            ok = got != nullptr && VARNEL_sk_count(got) == 1;
            // The caller owns both the returned stack and the ITAVs in it, so the elements are
            // released along with the stack.
            VARNEL_sk_release_all(got, [](void* v) { VARL_CMP_ITAV_release(static_cast<VARL_CMP_ITAV*>(v)); });
            EXPECT_EQ(sc.genms, 1);
            break;
        }
        }
        EXPECT_EQ(ok, r.expect_ok);
        if (r.expect_ok) {
            EXPECT_EQ(ERR_peek_oldest_code(), 0u) << ERR_reason_text(ERR_peek_oldest_code());
            if (r.op == Op::Exec || r.op == Op::Try) {
                // The client has to end up with the very certificate the server issued, compared
                // by content, since this copy is loaded separately.
                Cert want = fixture_cert("newcert");
                ASSERT_NE(VARL_CMP_CTX_get0_newCert(c), nullptr);
                EXPECT_EQ(X509_compare(VARL_CMP_CTX_get0_newCert(c), want.get()), 0);
                EXPECT_EQ(VARL_CMP_CTX_get_status(c), VARL_CMP_PKISTATUS_accepted);
            }
        } else {
            // One failure can queue several errors, so the whole queue is taken and the expected
            // reason may stand at any place in it.
            bool found = false;
            for (uint32_t code; (code = ERR_take_oldest_code()) != 0;)
                found = found || (ERR_LIBRARY_ID(code) == ERR_LIB_CMP && ERR_REASON_ID(code) == r.expect_reason);
            EXPECT_TRUE(found) << r.expect_reason;
        }
        EXPECT_EQ(sc.certConfs, r.expect_certConfs);
        if (r.expect_certConfs > 0) {
            // The server records the status it found in the certConf: a transaction that fails
            // after sending one must have told the server of the rejection.
            EXPECT_EQ(sc.certConf_status, r.expect_ok ? VARL_CMP_PKISTATUS_accepted : VARL_CMP_PKISTATUS_rejection);
        }
        // The server's transaction is closed at the end of the row, unless
        // it still waits for a certConf that does not come.
        const bool open = r.skip_confirm || r.sc.status == VARL_CMP_PKISTATUS_rejection;
        // On the server's context -2 means a transaction is still open and -1 that there is none.
        // A rejected request leaves it open as well, because the client sends no certConf for it.
        EXPECT_EQ(VARL_CMP_CTX_get_status(VARL_CMP_SRV_CTX_get0_cmp_ctx(p.srv.get())), open ? -2 : -1);
        // The message parked in the scenario belongs to the test, not to the client or server, and
        // has to be released here.
        VARL_CMP_MSG_release(sc.pending);
        ERR_empty_queue();
    }
}

TEST(CmpTransactions, AbortedPollingAndLateCertConf) {
    Scenario sc;
    // With three waiting answers the certificate is still outstanding after the first call, so the
    // transaction is given up in the middle.
    sc.polls = 3;
    Pair p = make_pair(&sc);
    VARL_CMP_CTX* c = p.client.get();
    int after = -1;
    ASSERT_EQ(VARL_CMP_try_certreq(c, VARL_CMP_PKIBODY_IR, nullptr, &after), -1);
    // A negative type gives up: the server receives an error and confirms.
    EXPECT_EQ(VARL_CMP_try_certreq(c, -1, nullptr, &after), 1);
    VARL_CMP_MSG_release(sc.pending);
    // The server's callbacks go on using sc below, so the pointer must not be left dangling after
    // the release.
    sc.pending = nullptr;

    // A certConf outside a transaction gets an error response.
    ASSERT_EQ(VARL_CMP_CTX_reinit(c), 1);
    // A certConf is about a certificate just received, so the context is given one by hand.
    // release() hands the reference over to the context, which is then the one to free it.
    varl_cmp_ctx_record_newCert(c, fixture_cert("newcert").release());
    Msg conf(varl_cmp_certConf_new(c, 0, nullptr));
    ASSERT_NE(conf, nullptr);
    Msg rsp(VARL_CMP_SRV_process_request(p.srv.get(), conf.get()));
    ASSERT_NE(rsp, nullptr);
    ASSERT_EQ(VARL_CMP_MSG_body_type(rsp.get()), VARL_CMP_PKIBODY_ERROR);
    // si and text point into rsp and are valid only as long as it lives.
    const VARL_CMP_PKISI* si = rsp->body->value.error->pKIStatusInfo;
    ASSERT_EQ(VARNEL_sk_count(si->statusString), 1);
    const auto* text = static_cast<ASN1_STRING*>(VARNEL_sk_value(si->statusString, 0));
    // An ASN.1 string carries its own length and need not end in a NUL, so the text is built from
    // pointer and length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_data_ptr(text)), ASN1_STRING_get_length(text)),
              "unexpected pkibody");
    ERR_empty_queue();
}

TEST(CmpTransactions, ServerChecksProofOfPossession) {
    Scenario sc;
    Pair p = make_pair(&sc);
    VARL_CMP_CTX* c = p.client.get();
    // With this method the client merely claims that its possession of the key was verified,
    // instead of proving it by a signature. The server refuses the claim with badPOP until it is
    // told to accept it.
    ASSERT_EQ(VARL_CMP_CTX_set_option(c, VARL_CMP_CTX_OPTION_POPO_METHOD, VARL_CRMF_POPO_RAVERIFIED), 1);
    EXPECT_EQ(VARL_CMP_exec_certreq(c, VARL_CMP_PKIBODY_IR, nullptr), nullptr);
    EXPECT_EQ(VARL_CMP_CTX_get_status(c), VARL_CMP_PKISTATUS_rejection);
    // The fail info code is a mask of bits, not the number of the failure, hence the shift.
    EXPECT_EQ(VARL_CMP_CTX_get_failInfoCode(c), 1 << VARL_CMP_PKIFAILUREINFO_badPOP);
    ERR_empty_queue();
    ASSERT_EQ(VARL_CMP_SRV_CTX_set_accept_raverified(p.srv.get(), 1), 1);
    // The same client and server are used again without a reinit, so the server's new setting
    // alone turns the failure into a success.
    EXPECT_NE(VARL_CMP_exec_certreq(c, VARL_CMP_PKIBODY_IR, nullptr), nullptr);
    ERR_empty_queue();
}

// A wait longer than one sleep call can take (its microseconds beyond 32
// bits) is slept in steps, all of it: the frozen clock moves by the waits.
TEST(CmpTransactions, LongPollWaitIsSleptInSteps) {
    Scenario sc;
    sc.polls = 2;  // the waiting ip, then one pollRep
    // 5000 s are 5,000,000,000 microseconds, more than the 4,294,967,296 values 32 bits can hold,
    // so a single call would wrap round and wait too short a time.
    sc.check_after = 5000;
    Pair p = make_pair(&sc);
    const int64_t start = tamzel::rt::time64();
    amiga::standin::freeze_clock(static_cast<uint32_t>(start - 252460800), 0);
    const long waits_before = amiga::standin::last_timer_wait().count;
    X509* got = VARL_CMP_exec_certreq(p.client.get(), VARL_CMP_PKIBODY_IR, nullptr);
    // The slept time and the last wait are read before the clock is thawed: the frozen clock holds
    // the sum of the waits, which the running clock would not show.
    const int64_t slept = tamzel::rt::time64() - start;
    const amiga::standin::TimerWait last = amiga::standin::last_timer_wait();
    amiga::standin::thaw_clock();
    EXPECT_NE(got, nullptr);
    EXPECT_GE(slept, 5000);
    // A few seconds of slack allow for waits beyond the checkAfter itself, while a wait slept
    // twice would be caught.
    EXPECT_LT(slept, 5010);
    // At no more than 1000 s a step, 5000 s take at least 5 waits.
    EXPECT_GE(last.count - waits_before, 5);
    EXPECT_LE(last.seconds, 1000u);
    VARL_CMP_MSG_release(sc.pending);
    ERR_empty_queue();
}

// The server's responses of one type rewritten before the client sees
// them, then protected again with the server's secret.
struct Rewrite {
    // Borrowed from the Pair, which has to outlive all transfers made with this struct.
    VARL_CMP_SRV_CTX* srv;
    // The body type to edit; responses of other types pass through untouched. In a polled
    // transaction each pollRep is a response of its own and is edited anew.
    int type;
    void (*edit)(VARL_CMP_MSG*);
};

// Stands in for the transfer callback of the Pair: it hands the request straight to the server and
// returns the answer, which the client then owns. An edit spoils the existing protection, so the
// message is protected again with the server's context; otherwise the client would refuse it for
// its protection and never get to the edited field.
VARL_CMP_MSG* rewriting_transfer(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* req) {
    auto* rw = static_cast<Rewrite*>(VARL_CMP_CTX_get_transfer_cb_arg(ctx));
    VARL_CMP_MSG* rsp = VARL_CMP_SRV_process_request(rw->srv, req);
    if (rsp != nullptr && rw->edit != nullptr && VARL_CMP_MSG_body_type(rsp) == rw->type) {
        rw->edit(rsp);
        EXPECT_EQ(varl_cmp_msg_protect(VARL_CMP_SRV_CTX_get0_cmp_ctx(rw->srv), rsp), 1);
    }
    return rsp;
}

VARL_CMP_CERTRESPONSE* first_response(VARL_CMP_MSG* m) {
    // Rows with a cp or a kup come here too, so their response list is read through the ip member
    // as well. The list must not be empty.
    return static_cast<VARL_CMP_CERTRESPONSE*>(VARNEL_sk_value(m->body->value.ip->response, 0));
}
VARL_CMP_POLLREP* first_pollrep(VARL_CMP_MSG* m) {
    return static_cast<VARL_CMP_POLLREP*>(VARNEL_sk_value(m->body->value.pollRep, 0));
}

// The data of the first queued error with a CMP reason, the queue emptied;
// found tells whether there was one.
std::string data_of(int reason, bool* found) {
    std::string got;
    *found = false;
    const char* data = nullptr;
    int flags = 0;
    // The loop runs on after a match, because callers rely on the queue being empty afterwards.
    // Errors come oldest first, and found keeps a later one with the same reason from replacing
    // the data.
    for (uint32_t c; (c = ERR_take_oldest_line_data(nullptr, nullptr, &data, &flags)) != 0;) {
        if (!*found && ERR_LIBRARY_ID(c) == ERR_LIB_CMP && ERR_REASON_ID(c) == reason) {
            *found = true;
            // The data belongs to the error queue, so it is copied at once, and it is taken as
            // text only when the flag says it is text.
            got = (flags & ERR_TXT_STRING) != 0 && data != nullptr ? data : "";
        }
    }
    return got;
}

// Responses the client must refuse (and the few it must take), each made
// by rewriting what our server answered.
TEST(CmpTransactions, OddResponses) {
    enum class Op { Exec, Try, Revoke };
    // A row names the request, the response type to edit and the edit itself. The same edit may
    // end differently: a checkAfter of 4294968 fails the call that would sleep it, but the call
    // that does not sleep passes it on to the caller; status 6 fails in an ip and is taken in a
    // kup.
    const struct {
        const char* name;
        Op op;
        int req;
        int polls;
        int edit_type;
        void (*edit)(VARL_CMP_MSG*);
        int expect;  // 1 done, -1 still waiting, 0 failed
        int reason;
        const char* data;  // part of the reason's error data
    } rows[] = {
        {"checkAfter -1", Op::Exec, VARL_CMP_PKIBODY_IR, 2, VARL_CMP_PKIBODY_POLLREP,
         [](VARL_CMP_MSG* m) { ASN1_INTEGER_assign_int64(first_pollrep(m)->checkAfter, -1); }, 0,
         CMP_R_CHECKAFTER_OUT_OF_RANGE, "value = -1"},
        {"checkAfter beyond one sleep", Op::Exec, VARL_CMP_PKIBODY_IR, 2, VARL_CMP_PKIBODY_POLLREP,
         [](VARL_CMP_MSG* m) { ASN1_INTEGER_assign_int64(first_pollrep(m)->checkAfter, 4294968); }, 0,
         CMP_R_CHECKAFTER_OUT_OF_RANGE, "value = 4294968"},
        {"checkAfter beyond one sleep, not sleeping", Op::Try, VARL_CMP_PKIBODY_IR, 2, VARL_CMP_PKIBODY_POLLREP,
         [](VARL_CMP_MSG* m) { ASN1_INTEGER_assign_int64(first_pollrep(m)->checkAfter, 4294968); }, -1, 0, nullptr},
        {"two pollReps", Op::Exec, VARL_CMP_PKIBODY_IR, 2, VARL_CMP_PKIBODY_POLLREP,
         [](VARL_CMP_MSG* m) {
             // A second, complete pollRep is built by hand. Whether a new one already holds its
             // integers is left open, so missing ones are created before they are set. Appending
             // gives it to the message, which releases it.
             VARL_CMP_POLLREP* more = VARL_CMP_POLLREP_create();
             for (ASN1_INTEGER** n : {&more->certReqId, &more->checkAfter}) {
                 if (*n == nullptr)
                     *n = ASN1_INTEGER_create();
                 ASN1_INTEGER_assign_int64(*n, 1);
             }
             VARNEL_sk_append(m->body->value.pollRep, more);
         },
         0, CMP_R_MULTIPLE_RESPONSES_NOT_SUPPORTED, nullptr},
        {"p10cr answered for request -1", Op::Exec, VARL_CMP_PKIBODY_P10CR, 0, VARL_CMP_PKIBODY_CP,
         [](VARL_CMP_MSG* m) { ASN1_INTEGER_assign_int64(first_response(m)->certReqId, -1); }, 0,
         CMP_R_BAD_REQUEST_ID, nullptr},
        {"keyUpdateWarning in an ip", Op::Exec, VARL_CMP_PKIBODY_IR, 0, VARL_CMP_PKIBODY_IP,
         [](VARL_CMP_MSG* m) { ASN1_INTEGER_assign_int64(first_response(m)->status->status, 6); }, 0,
         CMP_R_ENCOUNTERED_KEYUPDATEWARNING, "; cannot extract certificate from response"},
        {"keyUpdateWarning in a kup", Op::Exec, VARL_CMP_PKIBODY_KUR, 0, VARL_CMP_PKIBODY_KUP,
         [](VARL_CMP_MSG* m) { ASN1_INTEGER_assign_int64(first_response(m)->status->status, 6); }, 1, 0, nullptr},
        {"unknown status", Op::Exec, VARL_CMP_PKIBODY_IR, 0, VARL_CMP_PKIBODY_IP,
         [](VARL_CMP_MSG* m) { ASN1_INTEGER_assign_int64(first_response(m)->status->status, 7); }, 0,
         CMP_R_UNKNOWN_PKISTATUS, nullptr},
        {"rp with two statuses", Op::Revoke, VARL_CMP_PKIBODY_RR, 0, VARL_CMP_PKIBODY_RP,
         [](VARL_CMP_MSG* m) {
             VARNEL_PTR_STACK* st = m->body->value.rp->status;
             // The status is duplicated rather than appended twice, since the message releases
             // each element and would free a shared one two times.
             VARNEL_sk_append(st, VARL_CMP_PKISI_dup(static_cast<VARL_CMP_PKISI*>(VARNEL_sk_value(st, 0))));
         },
         0, CMP_R_WRONG_RP_COMPONENT_COUNT, nullptr},
        {"rp for another serial", Op::Revoke, VARL_CMP_PKIBODY_RR, 0, VARL_CMP_PKIBODY_RP,
         [](VARL_CMP_MSG* m) {
             auto* id = static_cast<VARL_CRMF_CERTID*>(VARNEL_sk_value(m->body->value.rp->revCerts, 0));
             // Any serial other than the one in the client's request will do; the client compares
             // the identifier in the rp with what it asked to revoke.
             ASN1_INTEGER_assign_int64(id->serialNumber, 4242);
         },
         0, CMP_R_WRONG_SERIAL_IN_RP, "PKIStatus: accepted"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Scenario sc;
        sc.polls = row.polls;
        Pair p = make_pair(&sc);
        VARL_CMP_CTX* c = p.client.get();
        // Lives on the stack of this iteration; the client keeps only its address, so it must stay
        // in scope until the last call on c.
        Rewrite rw{p.srv.get(), row.edit_type, row.edit};
        // Replaces the callback and argument installed by make_pair. The scenario still reaches
        // the server's callbacks, which are tied to the server and not to the transfer.
        ASSERT_EQ(VARL_CMP_CTX_set_transfer_cb(c, rewriting_transfer), 1);
        ASSERT_EQ(VARL_CMP_CTX_set_transfer_cb_arg(c, &rw), 1);
        if (row.req == VARL_CMP_PKIBODY_P10CR) {
            ASSERT_NO_FATAL_FAILURE(use_p10_request(c));
        }
        ERR_empty_queue();
        int got = 0;
        int after = -1;
        // Waits pass at once on the frozen clock, however long they are.
        amiga::standin::freeze_clock(static_cast<uint32_t>(tamzel::rt::time64() - 252460800), 0);
        switch (row.op) {
        case Op::Exec:
            got = VARL_CMP_exec_certreq(c, row.req, nullptr) != nullptr ? 1 : 0;
            break;
        case Op::Try:
            got = VARL_CMP_try_certreq(c, row.req, nullptr, &after);
            break;
        case Op::Revoke:
            got = VARL_CMP_exec_RR_ses(c);
            break;
        }
        // Thawed before any check, so that a failing one cannot leave the clock frozen for the
        // tests that follow.
        amiga::standin::thaw_clock();
        EXPECT_EQ(got, row.expect);
        // The waiting time reaches the caller exactly as edited into the pollRep, though it is too
        // long for the blocking call.
        if (row.expect == -1) {
            EXPECT_EQ(after, 4294968);
        }
        // Errors are checked by reason and, where a row gives it, by a part of their data. Rows
        // without a reason, the one still waiting included, must leave the queue empty.
        if (row.reason != 0) {
            bool found = false;
            const std::string data = data_of(row.reason, &found);
            EXPECT_TRUE(found) << row.reason;
            if (row.data != nullptr) {
                EXPECT_NE(data.find(row.data), std::string::npos) << data;
            }
        } else {
            EXPECT_EQ(ERR_peek_oldest_code(), 0u) << ERR_reason_text(ERR_peek_oldest_code());
        }
        // Rows that fail while polling leave the parked message behind, as the server never gets
        // to answer it.
        VARL_CMP_MSG_release(sc.pending);
        ERR_empty_queue();
    }
}

// An error answer sent without protection ends the transaction as a
// received error only when the client accepts unprotected errors; its
// status text, code and details reach the error data.
TEST(CmpTransactions, UnprotectedErrorResponse) {
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        Scenario sc;
        sc.fail_request = true;
        Pair p = make_pair(&sc);
        VARL_CMP_CTX* c = p.client.get();
        // The server's setting makes it send the error without protection; the client's option
        // alone then decides between the two outcomes.
        ASSERT_EQ(VARL_CMP_SRV_CTX_set_send_unprotected_errors(p.srv.get(), 1), 1);
        ASSERT_EQ(VARL_CMP_CTX_set_option(c, VARL_CMP_CTX_OPTION_ACCEPT_UNPROTECTED_ERRORS, accept), 1);
        ERR_empty_queue();
        EXPECT_EQ(VARL_CMP_exec_certreq(c, VARL_CMP_PKIBODY_IR, nullptr), nullptr);
        bool found = false;
        // In the refused case the client stops at the missing protection and does not get as far
        // as treating the body as an error message.
        const std::string data = data_of(accept ? CMP_R_RECEIVED_ERROR : CMP_R_MISSING_PROTECTION, &found);
        EXPECT_TRUE(found);
        if (accept) {
            EXPECT_NE(data.find("PKIStatus: rejection"), std::string::npos) << data;
            EXPECT_NE(data.find("; errorCode: "), std::string::npos) << data;
            EXPECT_NE(data.find("; errorDetails: "), std::string::npos) << data;
            EXPECT_EQ(VARL_CMP_CTX_get_status(c), VARL_CMP_PKISTATUS_rejection);
        }
    }
}

// With a transaction timeout of 10 s, a checkAfter of 60 s is cut so that
// the last poll goes out 5 s before the end; the pollRep to it ends the
// transaction. The clock is frozen and moves only by the waits.
TEST(CmpTransactions, TransactionTimeoutCutsThePollWait) {
    Scenario sc;
    // Three waiting answers are enough to keep the certificate from arriving before the time is
    // up.
    sc.polls = 3;
    sc.check_after = 60;
    Pair p = make_pair(&sc);
    VARL_CMP_CTX* c = p.client.get();
    ASSERT_EQ(VARL_CMP_CTX_set_option(c, VARL_CMP_CTX_OPTION_TRANSACTION_TIMEOUT, 10), 1);
    const int64_t start = tamzel::rt::time64();
    amiga::standin::freeze_clock(static_cast<uint32_t>(start - 252460800), 0);
    ERR_empty_queue();
    X509* got = VARL_CMP_exec_certreq(c, VARL_CMP_PKIBODY_IR, nullptr);
    const int64_t slept = tamzel::rt::time64() - start;
    amiga::standin::thaw_clock();
    EXPECT_EQ(got, nullptr);
    // 10 s less the 5 s kept back leave a single wait of 5 s. Without the cut the clock would have
    // moved by 60 s.
    EXPECT_EQ(slept, 5);
    bool found = false;
    // Only the presence of the reason matters here, so the returned data is ignored.
    data_of(CMP_R_TOTAL_TIMEOUT, &found);
    EXPECT_TRUE(found);
    VARL_CMP_MSG_release(sc.pending);
    ERR_empty_queue();
}

// A receiver that sent a request with nonce and transaction id of its own,
// and a signed answer to it from the server's key.
struct Received {
    Ctx receiver;
    Ctx sender;
    // The receiver's senderNonce, which an answer has to repeat as its recipNonce. The transaction
    // id is the same on both sides.
    Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_destroy> nonce;
    Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_destroy> tid;
};

// 16 equal bytes, so two strings made here differ exactly when their fill values do. The caller
// owns the result.
Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_destroy> octets(unsigned char fill) {
    unsigned char b[16];
    std::memset(b, fill, sizeof b);
    ASN1_OCTET_STRING* s = nullptr;
    varl_cmp_asn1_octet_string_set1_bytes(&s, b, sizeof b);
    return Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_destroy>(s);
}

Received setup_received() {
    Received r{Ctx(VARL_CMP_CTX_new(nullptr, nullptr)), Ctx(VARL_CMP_CTX_new(nullptr, nullptr)), octets(0xa1),
               octets(0x7d)};
    X509_STORE* store = X509_STORE_new();
    Cert ca = fixture_cert("ca");
    X509_STORE_add_cert(store, ca.get());
    // The context takes the store over, so it is not released here. The certificates and the key
    // go through set1 calls, and the local owners drop their own references on return.
    VARL_CMP_CTX_set0_trustedStore(r.receiver.get(), store);
    VARL_CMP_CTX_set1_senderNonce(r.receiver.get(), r.nonce.get());
    VARL_CMP_CTX_set1_transactionID(r.receiver.get(), r.tid.get());
    Cert server = fixture_cert("server");
    Key key = fixture_key("server");
    VARL_CMP_CTX_set1_cert(r.sender.get(), server.get());
    VARL_CMP_CTX_set1_pkey(r.sender.get(), key.get());
    // Makes the sender answer the receiver's request: without the matching nonce and transaction
    // id even a well signed message would be refused.
    varl_cmp_ctx_record_recipNonce(r.sender.get(), r.nonce.get());
    VARL_CMP_CTX_set1_transactionID(r.sender.get(), r.tid.get());
    return r;
}

TEST(CmpValidation, FailuresLeaveTheUntrustedListAlone) {
    enum Fault { None, WrongNonce, WrongTid, BadProtection, UnknownSender, Stale, Unprotected };
    // A reason of 0 on a failing row means that the reason is not checked, only the refusal itself
    // and the untouched list.
    const struct {
        const char* name;
        Fault fault;
        int reason;
    } rows[] = {
        {"good", None, 0},
        {"wrong nonce", WrongNonce, CMP_R_RECIPNONCE_UNMATCHED},
        {"wrong transaction id", WrongTid, CMP_R_TRANSACTIONID_UNMATCHED},
        {"bad protection", BadProtection, CMP_R_ERROR_VALIDATING_PROTECTION},
        {"unknown sender", UnknownSender, 0},
        {"stale message", Stale, CMP_R_RECIPNONCE_UNMATCHED},
        {"no protection", Unprotected, CMP_R_MISSING_PROTECTION},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Received r = setup_received();
        VARL_CMP_CTX* rc = r.receiver.get();
        // Faults of the sender are set before the message is built, as they go into its header and
        // under its signature. Faults of the message or of the receiver's state follow afterwards.
        // The temporary string dies with the statement, so the call has to keep a copy.
        if (row.fault == WrongNonce)
            varl_cmp_ctx_record_recipNonce(r.sender.get(), octets(0x55).get());
        if (row.fault == WrongTid)
            VARL_CMP_CTX_set1_transactionID(r.sender.get(), octets(0x66).get());
        if (row.fault == UnknownSender) {
            Cert client = fixture_cert("client");
            // The message is correctly signed by the server, but the receiver is told to expect
            // the client's name.
            VARL_CMP_CTX_set1_expected_sender(rc, X509_get0_subject(client.get()));
        }
        if (row.fault == Unprotected)
            VARL_CMP_CTX_set_option(r.sender.get(), VARL_CMP_CTX_OPTION_SEND_UNPROTECTED, 1);
        Msg msg(varl_cmp_pkiconf_new(r.sender.get()));
        ASSERT_NE(msg, nullptr);
        if (row.fault == Unprotected) {
            // The server's certificate travels along all the same.
            Cert server = fixture_cert("server");
            // The added reference lets the message and the local owner release the certificate
            // independently.
            varl_x509_add_cert_new(&msg->extraCerts, server.get(), X509_ADD_UP_REF);
        }
        // With exactly one certificate in each message, the counts below tell plainly whether it
        // joined the untrusted list: before + 1 or before.
        ASSERT_EQ(VARNEL_sk_count(msg->extraCerts), 1);
        if (row.fault == BadProtection)
            msg->protection->data[3] ^= 0x10;
        if (row.fault == Stale) {
            // The receiver has sent a newer request since.
            VARL_CMP_CTX_set1_senderNonce(rc, octets(0xa2).get());
        }
        ERR_empty_queue();
        const int before = VARNEL_sk_count(VARL_CMP_CTX_get0_untrusted(rc));
        // No callback is passed, so nothing can let a message through whose protection fails.
        const int got = varl_cmp_msg_check_update(rc, msg.get(), nullptr, 0);
        if (row.fault == None) {
            EXPECT_EQ(got, 1);
            EXPECT_EQ(VARNEL_sk_count(VARL_CMP_CTX_get0_untrusted(rc)), before + 1);
            ASSERT_NE(rc->validatedSrvCert, nullptr);
            // The next message of the transaction goes through the cached
            // certificate.
            VARL_CMP_CTX_set1_senderNonce(rc, octets(0xa3).get());
            varl_cmp_ctx_record_recipNonce(r.sender.get(), octets(0xa3).get());
            // A second message needs a fresh nonce on both sides. It brings the same certificate
            // again, which must not be added twice, so the count stays at before + 1.
            Msg next(varl_cmp_pkiconf_new(r.sender.get()));
            EXPECT_EQ(varl_cmp_msg_check_update(rc, next.get(), nullptr, 0), 1);
            EXPECT_EQ(VARNEL_sk_count(VARL_CMP_CTX_get0_untrusted(rc)), before + 1);
            continue;
        }
        EXPECT_EQ(got, 0);
        EXPECT_EQ(VARNEL_sk_count(VARL_CMP_CTX_get0_untrusted(rc)), before);
        if (row.reason != 0) {
            EXPECT_EQ(newest_reason(), row.reason);
        }
        ERR_empty_queue();
    }
}

TEST(CmpValidation, MacProtectedMessages) {
    Ctx a(VARL_CMP_CTX_new(nullptr, nullptr));
    Ctx b(VARL_CMP_CTX_new(nullptr, nullptr));
    use_secret(a.get());
    // The same message is validated throughout; only the secret held by b changes.
    Msg m(varl_cmp_pkiconf_new(a.get()));
    ASSERT_NE(m, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(VARL_CMP_validate_msg(b.get(), m.get()), 0);  // no secret
    use_secret(b.get());
    EXPECT_EQ(VARL_CMP_validate_msg(b.get(), m.get()), 1);
    const unsigned char other[] = "other";
    // The length 5 leaves out the terminating NUL, which is no part of the secret.
    ASSERT_EQ(VARL_CMP_CTX_set1_secretValue(b.get(), other, 5), 1);
    EXPECT_EQ(VARL_CMP_validate_msg(b.get(), m.get()), 0);
    EXPECT_EQ(newest_reason(), CMP_R_WRONG_PBM_VALUE);
    // BouncyCastle's MAC-protected messages validate too.
    use_secret(b.get());
    for (const BcMessage& bc : kBcMessages) {
        Msg fx = fixture_message(std::string(bc.name) + "_pbm.der");
        EXPECT_EQ(VARL_CMP_validate_msg(b.get(), fx.get()), 1) << bc.name;
    }
    ERR_empty_queue();
}

TEST(CmpValidation, PinnedServerCertificate) {
    Received r = setup_received();
    Cert server = fixture_cert("server");
    Cert client = fixture_cert("client");
    Msg m(varl_cmp_pkiconf_new(r.sender.get()));
    // The pinned certificate is the only one tried: the message carries the server's own and its
    // CA is trusted, yet validation fails because the client's key did not make the signature.
    ASSERT_EQ(VARL_CMP_CTX_set1_srvCert(r.receiver.get(), client.get()), 1);
    ERR_empty_queue();
    EXPECT_EQ(VARL_CMP_validate_msg(r.receiver.get(), m.get()), 0);
    // Read before data_of, which empties the queue. The failed pin is the newest error, and the
    // signature failure with the certificate's details lies beneath it.
    EXPECT_EQ(newest_reason(), CMP_R_SRVCERT_DOES_NOT_VALIDATE_MSG);
    // The failed signature check names the certificate tried.
    bool found = false;
    const std::string said = data_of(CMP_R_ERROR_VALIDATING_SIGNATURE, &found);
    EXPECT_TRUE(found);
    // rfind with position 0 matches at the very start only, so 0 means that the text begins with
    // the certificate's heading.
    EXPECT_EQ(said.rfind("    certificate\n", 0), 0u) << said;
    EXPECT_NE(said.find("Subject: CN=Tamzel CMP Client"), std::string::npos) << said;
    EXPECT_NE(said.find("Issuer: CN=Tamzel Test CA"), std::string::npos) << said;
    // Setting the certificate again replaces the wrong pin, and the same message now validates.
    ASSERT_EQ(VARL_CMP_CTX_set1_srvCert(r.receiver.get(), server.get()), 1);
    EXPECT_EQ(VARL_CMP_validate_msg(r.receiver.get(), m.get()), 1);
    ERR_empty_queue();
}

}  // namespace

// When no certificate fits the sender, the search runs again with the log
// on: its lines tell what each candidate failed, and none of them comes
// out of the quiet first search.
TEST(CmpValidation, FailedSearchIsRepeatedWithTheLogOn) {
    // Declared before the contexts that log into it, so it is destroyed after them.
    std::vector<std::string> lines;

    // The server's certificate verifies the signature, but its issuer is
    // not trusted here.
    Received r = setup_received();
    VARL_CMP_CTX* rc = r.receiver.get();
    X509_STORE* other = X509_STORE_new();
    Cert client = fixture_cert("client");
    X509_STORE_add_cert(other, client.get());
    // Replaces the store with the CA from setup_received by one that holds just the client's
    // certificate, from which no path leads to the server's.
    VARL_CMP_CTX_set0_trustedStore(rc, other);
    ASSERT_NO_FATAL_FAILURE(gather_log_of(rc, &lines));
    Msg m(varl_cmp_pkiconf_new(r.sender.get()));
    ASSERT_NE(m, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(VARL_CMP_validate_msg(rc, m.get()), 0);
    const char* data = nullptr;
    // Peeking leaves the error in the queue, so data stays readable until the queue is emptied at
    // the end.
    const uint32_t code = ERR_peek_newest_with_data(&data, nullptr);
    EXPECT_EQ(ERR_REASON_ID(code), CMP_R_NO_SUITABLE_SENDER_CERT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data).rfind("for msg sender name = ", 0), 0u) << data;
    // This line opens the repeated search. The first " considering" line of the whole log has to
    // come after it, which proves that the first search wrote none.
    const size_t diag = find_line(lines, "trying to verify msg signature with a valid cert that..");
    ASSERT_NE(diag, std::string::npos);
    EXPECT_GT(find_line(lines, " considering"), diag) << "the quiet search logged";
    EXPECT_EQ(find_line(lines, "matches msg sender    = "), diag + 1);
    // Each lookup starts from the hit before it, so the lines are checked for their order as well
    // as their presence: candidate considered, found acceptable, signature right, path wrong.
    const size_t considered = find_line(lines, " considering cert from extraCerts with..", diag);
    ASSERT_NE(considered, std::string::npos);
    const size_t acceptable = find_line(lines, " cert seems acceptable", considered);
    ASSERT_NE(acceptable, std::string::npos);
    EXPECT_NE(find_line(lines, "msg signature validates but cert path validation failed", acceptable),
              std::string::npos);
    EXPECT_NE(find_line(lines, "trying first normal mode using trust store", diag), std::string::npos);
    // A certificate whose path fails must not be cached, although it verified the signature.
    EXPECT_EQ(rc->validatedSrvCert, nullptr);
    ERR_empty_queue();

    // A cached certificate that no longer verifies the next message: its
    // checks are repeated with the log on, then it is forgotten.
    lines.clear();
    // A fresh pair whose receiver trusts the CA: the first message validates and caches the
    // server's certificate, and its successful search logs no candidates.
    Received ok = setup_received();
    VARL_CMP_CTX* oc = ok.receiver.get();
    ASSERT_NO_FATAL_FAILURE(gather_log_of(oc, &lines));
    Msg first(varl_cmp_pkiconf_new(ok.sender.get()));
    ASSERT_EQ(VARL_CMP_validate_msg(oc, first.get()), 1);
    ASSERT_NE(oc->validatedSrvCert, nullptr);
    EXPECT_EQ(find_line(lines, " considering"), std::string::npos);
    Msg second(varl_cmp_pkiconf_new(ok.sender.get()));
    ASSERT_NE(second, nullptr);
    // Spoiling the signature fails the cached certificate and also the full search that follows,
    // which would otherwise find the same certificate and cache it again.
    second->protection->data[3] ^= 0x10;
    ERR_empty_queue();
    EXPECT_EQ(VARL_CMP_validate_msg(oc, second.get()), 0);
    EXPECT_EQ(newest_reason(), CMP_R_NO_SUITABLE_SENDER_CERT);
    // The log shows both stages in order: first the cached certificate alone, then the search
    // through all candidates.
    const size_t cached = find_line(lines, "trying to verify msg signature with previously validated cert");
    ASSERT_NE(cached, std::string::npos);
    EXPECT_EQ(find_line(lines, " considering previously validated sender cert with.."), cached + 1);
    EXPECT_NE(find_line(lines, "msg signature verification failed", cached), std::string::npos);
    EXPECT_NE(find_line(lines, "trying to verify msg signature with a valid cert that..", cached), std::string::npos);
    EXPECT_EQ(oc->validatedSrvCert, nullptr);
    ERR_empty_queue();
}

// The checks of a sender's certificate, with certificates made here: a
// root, the sender under it, and for the 3GPP rows a root that only the
// ip's own certificates carry.
TEST(CmpValidation, SenderCertificateChecks) {
    namespace certs = tamzel_test::certs;
    using certs::Exts;
    const Exts ca_exts{{"basicConstraints", "critical,CA:TRUE"},
                       {"keyUsage", "critical,keyCertSign,cRLSign"},
                       {"subjectKeyIdentifier", "hash"}};
    // What differs from a plain signed pkiconf: OtherKid signs under another key identifier, the
    // two Gpp variants send an ip that carries the root itself, and ManyExtra fills up the extra
    // certificates.
    enum Variant { Plain, OtherKid, Gpp, GppElsewhere, ManyExtra };
    const struct {
        const char* name;
        Exts sender_exts;
        Variant variant;
        bool ignore_key_usage;
        bool allow_ta;
        int expect;
    } rows[] = {
        {"digitalSignature", {{"keyUsage", "digitalSignature"}, {"subjectKeyIdentifier", "hash"}}, Plain, false, false,
         1},
        {"no key usage", {{"subjectKeyIdentifier", "hash"}}, Plain, false, false, 1},
        {"key usage without digitalSignature", {{"keyUsage", "keyEncipherment"}}, Plain, false, false, 0},
        {"key usage ignored", {{"keyUsage", "keyEncipherment"}}, Plain, true, false, 1},
        {"senderKID of another certificate", {{"subjectKeyIdentifier", "hash"}}, OtherKid, false, false, 0},
        {"root only in the ip, not trusted", {{"subjectKeyIdentifier", "hash"}}, Gpp, false, false, 0},
        {"root only in the ip, trusted there", {{"subjectKeyIdentifier", "hash"}}, Gpp, false, true, 1},
        {"new certificate from another root", {{"subjectKeyIdentifier", "hash"}}, GppElsewhere, false, true, 0},
        {"more than 10 extraCerts", {{"subjectKeyIdentifier", "hash"}}, ManyExtra, false, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool gpp = row.variant == Gpp || row.variant == GppElsewhere;
        // Every row gets fresh certificates. root and stranger have no issuer given and sign
        // themselves; the sender is under root in all rows, so stranger can never vouch for it.
        certs::Made root = certs::issue(tamzel_test::ec_key(), "Tamzel CMP Test", "CMP Root", 1, ca_exts, nullptr);
        certs::Made stranger = certs::issue(tamzel_test::ec_key(), "Tamzel CMP Test", "Other Root", 2, ca_exts, nullptr);
        certs::Made sender =
            certs::issue(tamzel_test::ec_key(), "Tamzel CMP Test", "CMP Server", 3, row.sender_exts, &root);
        ASSERT_NE(root.x(), nullptr);
        ASSERT_NE(stranger.x(), nullptr);
        ASSERT_NE(sender.x(), nullptr);

        Ctx rc(VARL_CMP_CTX_new(nullptr, nullptr));
        X509_STORE* store = X509_STORE_new();
        // In the Gpp rows the store knows stranger only, so the sender's path can end nowhere but
        // at the root carried in the ip.
        X509_STORE_add_cert(store, gpp ? stranger.x() : root.x());
        VARL_CMP_CTX_set0_trustedStore(rc.get(), store);
        auto nonce = octets(0xa1);
        auto tid = octets(0x7d);
        VARL_CMP_CTX_set1_senderNonce(rc.get(), nonce.get());
        VARL_CMP_CTX_set1_transactionID(rc.get(), tid.get());
        ASSERT_EQ(VARL_CMP_CTX_set_option(rc.get(), VARL_CMP_CTX_OPTION_IGNORE_KEY_USAGE, row.ignore_key_usage), 1);
        ASSERT_EQ(VARL_CMP_CTX_set_option(rc.get(), VARL_CMP_CTX_OPTION_ALLOW_TA_IN_IP_EXTRACERTS, row.allow_ta), 1);
        std::vector<std::string> lines;
        ASSERT_NO_FATAL_FAILURE(gather_log_of(rc.get(), &lines));

        // The signer: the sender itself, or a twin with the same name and
        // key under another key identifier.
        certs::Made twin;
        if (row.variant == OtherKid) {
            // The Key made in the next statement takes over a reference. Without an extra one
            // sender and twin would both free the same key.
            EVP_PKEY_add_ref(sender.k());
            twin = certs::issue(tamzel_test::Key(sender.k()), "Tamzel CMP Test", "CMP Server", 4,
                                {{"subjectKeyIdentifier", "01:02:03:04"}}, &root);
            ASSERT_NE(twin.x(), nullptr);
        }
        Ctx sc(VARL_CMP_CTX_new(nullptr, nullptr));
        // twin stays empty except in the OtherKid row. The private key is the sender's either way,
        // as both certificates share it.
        ASSERT_EQ(VARL_CMP_CTX_set1_cert(sc.get(), twin.x() != nullptr ? twin.x() : sender.x()), 1);
        ASSERT_EQ(VARL_CMP_CTX_set1_pkey(sc.get(), sender.k()), 1);
        varl_cmp_ctx_record_recipNonce(sc.get(), nonce.get());
        VARL_CMP_CTX_set1_transactionID(sc.get(), tid.get());
        Msg msg;
        if (gpp) {
            // The root travels as an extra certificate of the ip.
            VARNEL_PTR_STACK* out = nullptr;
            ASSERT_EQ(varl_x509_add_cert_new(&out, root.x(), X509_ADD_UP_REF), 1);
            ASSERT_EQ(VARL_CMP_CTX_set1_extraCertsOut(sc.get(), out), 1);
            // The context has taken its own references to the list, so this one is released at
            // once.
            VARNEL_sk_release_all(out, [](void* v) { X509_release(static_cast<X509*>(v)); });
            // The carried root counts only if it also vouches for the certificate being issued. In
            // the GppElsewhere row that comes from stranger, so the sender is refused although
            // stranger is in the store and the option is on.
            const certs::Made& issuer = row.variant == GppElsewhere ? stranger : root;
            certs::Made enrolled = certs::issue(tamzel_test::ec_key(), "Tamzel CMP Test", "CMP Client", 5, {}, &issuer);
            ASSERT_NE(enrolled.x(), nullptr);
            Pkisi si(VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_accepted, 0, nullptr));
            msg.reset(varl_cmp_certrep_new(sc.get(), VARL_CMP_PKIBODY_IP, 0, si.get(), enrolled.x(), nullptr, nullptr,
                                           nullptr, 0));
        } else {
            msg.reset(varl_cmp_pkiconf_new(sc.get()));
        }
        ASSERT_NE(msg, nullptr);
        if (row.variant == OtherKid) {
            // The sender's own certificate travels instead of the signer's:
            // its key verifies the signature, its identifier does not match.
            VARNEL_sk_release_all(msg->extraCerts, [](void* v) { X509_release(static_cast<X509*>(v)); });
            // The released stack must not be used again; with a null pointer the next call starts
            // a new one.
            msg->extraCerts = nullptr;
            ASSERT_EQ(varl_x509_add_cert_new(&msg->extraCerts, sender.x(), X509_ADD_UP_REF), 1);
        }
        if (row.variant == ManyExtra) {
            // The protection covers header and body but not the extra certificates, so these can
            // be added to the finished message without breaking its signature. Ten on top of the
            // sender's own exceed 10. The same certificate may repeat, as the flags ask for no
            // check for duplicates.
            for (int i = 0; i < 10; i++)
                ASSERT_EQ(varl_x509_add_cert_new(&msg->extraCerts, stranger.x(), X509_ADD_UP_REF), 1);
        }
        ERR_empty_queue();
        EXPECT_EQ(varl_cmp_msg_check_update(rc.get(), msg.get(), nullptr, 0), row.expect);
        if (row.expect == 1) {
            EXPECT_EQ(ERR_peek_oldest_code(), 0u) << ERR_reason_text(ERR_peek_oldest_code());
            ASSERT_NE(rc->validatedSrvCert, nullptr);
            // The cached certificate has to be the sender's, not the stranger or root that may
            // travel beside it.
            EXPECT_EQ(X509_compare(rc->validatedSrvCert, sender.x()), 0);
        } else {
            EXPECT_EQ(newest_reason(), CMP_R_ERROR_VALIDATING_PROTECTION);
        }
        // Checked on every row in both directions: the warning appears for ManyExtra and for no
        // other variant.
        EXPECT_EQ(find_line(lines, "received CMP message contains more than 10 extraCerts") != std::string::npos,
                  row.variant == ManyExtra);
        if (row.variant == OtherKid) {
            EXPECT_NE(find_line(lines, " does not match senderKID    = 01:02:03:04"), std::string::npos);
        }
        // This condition selects the row whose key usage lacks digitalSignature. The missing usage
        // lies below the newest error, so the queue is searched, after newest_reason has had its
        // look.
        if (row.variant == Plain && !row.ignore_key_usage && row.expect == 0) {
            bool found = false;
            for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
                found = found || ERR_REASON_ID(c) == CMP_R_MISSING_KEY_USAGE_DIGITALSIGNATURE;
            EXPECT_TRUE(found);
        }
        ERR_empty_queue();
    }
}

namespace {

// A server that also holds the server's key and trusts the CA of the
// fixtures, and a client that signs with its certificate instead of the
// shared secret.
void sign_requests(Pair& p) {
    VARL_CMP_CTX* s = VARL_CMP_SRV_CTX_get0_cmp_ctx(p.srv.get());
    Cert server = fixture_cert("server");
    Key server_key = fixture_key("server");
    ASSERT_EQ(VARL_CMP_CTX_set1_cert(s, server.get()), 1);
    ASSERT_EQ(VARL_CMP_CTX_set1_pkey(s, server_key.get()), 1);
    VARL_CMP_CTX* c = p.client.get();
    // Clearing the secret leaves the certificate and key as the client's only means of protection.
    ASSERT_EQ(VARL_CMP_CTX_set1_secretValue(c, nullptr, 0), 1);
    Cert client = fixture_cert("client");
    Key client_key = fixture_key("client");
    ASSERT_EQ(VARL_CMP_CTX_set1_cert(c, client.get()), 1);
    ASSERT_EQ(VARL_CMP_CTX_set1_pkey(c, client_key.get()), 1);
}

// Plain globals which the test sets to 0 before the request it wants counted.
int g_rr_calls = 0;
int g_rr_serials = 0;  // of those calls, the ones given a serial
// Replaces the scenario's revocation callback. It accepts whatever it is asked and records whether
// a serial came with the request; the returned status passes to the server.
VARL_CMP_PKISI* count_rr(VARL_CMP_SRV_CTX*, const VARL_CMP_MSG*, const X509_NAME*, const ASN1_INTEGER* serial) {
    g_rr_calls++;
    g_rr_serials += serial != nullptr ? 1 : 0;
    return VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_accepted, 0, nullptr);
}

}  // namespace

// Signed and MAC-protected requests to a server that has both a secret
// and a key: each accepted one is answered in its own kind of protection,
// and a signer the server cannot trust gets an error unless unprotected
// requests are accepted.
TEST(CmpServer, ProtectionOfRequestsAndAnswers) {
    const struct {
        const char* name;
        bool sign;
        bool trust_ca;
        bool accept_unprotected;
        int type;        // of the answer
        bool mac_answer;
    } rows[] = {
        {"shared secret", false, true, false, VARL_CMP_PKIBODY_IP, true},
        {"trusted signer", true, true, false, VARL_CMP_PKIBODY_IP, false},
        // A request that fails its checks has not chosen the answer's
        // protection: the error goes out under the server's secret.
        {"untrusted signer", true, false, false, VARL_CMP_PKIBODY_ERROR, true},
        {"untrusted signer let through", true, false, true, VARL_CMP_PKIBODY_IP, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Scenario sc;
        Pair p = make_pair(&sc);
        sign_requests(p);
        VARL_CMP_CTX* c = p.client.get();
        VARL_CMP_CTX* s = VARL_CMP_SRV_CTX_get0_cmp_ctx(p.srv.get());
        if (!row.sign) {
            // Undoes the client side of sign_requests: without a certificate and with the secret
            // set again, its request is protected by a MAC.
            ASSERT_EQ(VARL_CMP_CTX_set1_cert(c, nullptr), 1);
            use_secret(c);
        }
        X509_STORE* store = X509_STORE_new();
        // Even the untrusted rows get a store with a certificate in it, just one that cannot vouch
        // for the client.
        Cert ca = fixture_cert(row.trust_ca ? "ca" : "newcert");
        X509_STORE_add_cert(store, ca.get());
        ASSERT_EQ(VARL_CMP_CTX_set0_trustedStore(s, store), 1);
        ASSERT_EQ(VARL_CMP_SRV_CTX_set_accept_unprotected(p.srv.get(), row.accept_unprotected), 1);
        Msg ir(varl_cmp_certreq_new(c, VARL_CMP_PKIBODY_IR, nullptr));
        ASSERT_NE(ir, nullptr);
        ERR_empty_queue();
        // The server is called directly instead of through a client transaction, so the answer can
        // be inspected even where a client would refuse it.
        Msg rsp(VARL_CMP_SRV_process_request(p.srv.get(), ir.get()));
        ASSERT_NE(rsp, nullptr);
        EXPECT_EQ(VARL_CMP_MSG_body_type(rsp.get()), row.type);
        // Protection other than the password-based MAC counts as a signature here; for the error
        // row the MAC shows that the failed request had no influence on the answer.
        EXPECT_EQ(varl_cmp_hdr_protection_nid(rsp->header) == NID_id_PasswordBasedMAC, row.mac_answer);
        // The secret is the server's again after a signed request.
        EXPECT_NE(s->secretValue, nullptr);
        ERR_empty_queue();
    }
}

// A new request while a transaction waits for its certConf ends that one
// with a warning naming its identifier; an rr without serial reaches the
// callback without one and is answered without certificate identifier.
TEST(CmpServer, AbortedTransactionAndRevocationWithoutSerial) {
    std::vector<std::string> lines;
    Scenario sc;
    Pair p = make_pair(&sc);
    VARL_CMP_CTX* c = p.client.get();
    VARL_CMP_CTX* s = VARL_CMP_SRV_CTX_get0_cmp_ctx(p.srv.get());
    ASSERT_NO_FATAL_FAILURE(gather_log_of(s, &lines));
    Msg first(varl_cmp_certreq_new(c, VARL_CMP_PKIBODY_IR, nullptr));
    ASSERT_NE(first, nullptr);
    Msg ip(VARL_CMP_SRV_process_request(p.srv.get(), first.get()));
    ASSERT_NE(ip, nullptr);
    ASSERT_EQ(VARL_CMP_MSG_body_type(ip.get()), VARL_CMP_PKIBODY_IP);
    EXPECT_EQ(VARL_CMP_CTX_get_status(s), -2);
    // Points into first, which stays alive to the end of the test, so the identifier can still be
    // compared after the client has moved on.
    const ASN1_OCTET_STRING* old_tid = first->header->transactionID;
    char* hex = VARNEL_bytes_to_hex(ASN1_STRING_data_ptr(old_tid), ASN1_STRING_get_length(old_tid));
    ASSERT_NE(hex, nullptr);
    const std::string warning = std::string("Assuming that last transaction with ID=") + hex + " got aborted";
    CRYPTO_mem_release(hex, __FILE__, __LINE__);

    // Makes the client forget its transaction, so the second request gets an identifier of its
    // own; the comparison below makes sure of that.
    ASSERT_EQ(VARL_CMP_CTX_reinit(c), 1);
    Msg second(varl_cmp_certreq_new(c, VARL_CMP_PKIBODY_IR, nullptr));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(ASN1_STRING_compare(second->header->transactionID, old_tid), 0);
    // The warning must come from handling the second request, so the log is checked just before it
    // as well.
    EXPECT_EQ(find_line(lines, "Assuming"), std::string::npos);
    Msg ip2(VARL_CMP_SRV_process_request(p.srv.get(), second.get()));
    ASSERT_NE(ip2, nullptr);
    EXPECT_EQ(VARL_CMP_MSG_body_type(ip2.get()), VARL_CMP_PKIBODY_IP);
    EXPECT_NE(find_line(lines, warning), std::string::npos);
    // The server has taken on the new transaction and not kept the identifier of the old one.
    EXPECT_EQ(ASN1_STRING_compare(s->transactionID, second->header->transactionID), 0);

    // Revocation of a certificate named only by its issuer.
    ASSERT_EQ(VARL_CMP_SRV_CTX_init(p.srv.get(), &sc, on_cert_request, count_rr, on_genm, on_error, on_certConf,
                                    on_poll),
              1);
    ASSERT_EQ(VARL_CMP_CTX_reinit(c), 1);
    Msg rr(varl_cmp_rr_new(c));
    ASSERT_NE(rr, nullptr);
    auto* details = static_cast<VARL_CMP_REVDETAILS*>(VARNEL_sk_value(rr->body->value.rr, 0));
    ASN1_STRING_destroy(details->certDetails->serialNumber);
    // Destroying the serial must be followed by clearing the pointer, or releasing the message
    // would free it again.
    details->certDetails->serialNumber = nullptr;
    // The body has changed since varl_cmp_rr_new protected it, so the protection is made anew;
    // with the old one the server would refuse the request before calling count_rr.
    ASSERT_EQ(varl_cmp_msg_protect(c, rr.get()), 1);
    g_rr_calls = g_rr_serials = 0;
    ERR_empty_queue();
    Msg rp(VARL_CMP_SRV_process_request(p.srv.get(), rr.get()));
    ASSERT_NE(rp, nullptr);
    ASSERT_EQ(VARL_CMP_MSG_body_type(rp.get()), VARL_CMP_PKIBODY_RP);
    EXPECT_EQ(g_rr_calls, 1);
    EXPECT_EQ(g_rr_serials, 0);
    EXPECT_EQ(VARNEL_sk_count(rp->body->value.rp->revCerts), 0);
    // An rr waits for no certConf, so its answer closes the transaction.
    EXPECT_EQ(VARL_CMP_CTX_get_status(s), -1);
    VARL_CMP_MSG_release(sc.pending);
    ERR_empty_queue();
}

// The default confirmation callback, given a store, confirms a new
// certificate only when a chain to that store is built for it; without a
// chain the certConf carries the rejection and the call fails.
TEST(CmpTransactions, DefaultConfirmationBuildsTheChain) {
    for (const char* anchor : {"ca", "client"}) {
        SCOPED_TRACE(anchor);
        const bool chains = std::string(anchor) == "ca";
        Scenario sc;
        Pair p = make_pair(&sc);
        VARL_CMP_CTX* c = p.client.get();
        // The callback's argument is only borrowed by the context, unlike a store passed to
        // set0_trustedStore, so the test owns this one and keeps it alive through the transaction.
        Owned<X509_STORE, X509_STORE_release> store(X509_STORE_new());
        Cert trusted = fixture_cert(anchor);
        ASSERT_EQ(X509_STORE_add_cert(store.get(), trusted.get()), 1);
        ASSERT_EQ(VARL_CMP_CTX_set_certConf_cb_arg(c, store.get()), 1);
        ERR_empty_queue();
        X509* got = VARL_CMP_exec_certreq(c, VARL_CMP_PKIBODY_IR, nullptr);
        // The server does the same in both rounds. The certificate is issued each time, and only
        // the client's own check against the store decides whether the call returns it.
        EXPECT_EQ(got != nullptr, chains);
        EXPECT_EQ(sc.certConfs, 1);
        EXPECT_EQ(sc.certConf_status, chains ? VARL_CMP_PKISTATUS_accepted : VARL_CMP_PKISTATUS_rejection);
        if (chains) {
            // The chain stops short of the trust anchor.
            VARNEL_PTR_STACK* chain = VARL_CMP_CTX_get1_newChain(c);
            // The CA issued the certificate directly and is itself the anchor, so nothing remains
            // between them.
            EXPECT_EQ(VARNEL_sk_count(chain), 0);
            VARNEL_sk_release_all(chain, [](void* v) { X509_release(static_cast<X509*>(v)); });
        } else {
            bool found = false;
            data_of(CMP_R_CERTIFICATE_NOT_ACCEPTED, &found);
            EXPECT_TRUE(found);
        }
        ERR_empty_queue();
    }
}

// Certificates of caPubs reach the trusted store only through a MAC that
// checks out: not with another secret, nor when the caller lets the
// message through despite its protection.
TEST(CmpValidation, CaPubsJoinTheStoreOnlyThroughAValidMac) {
    // let_through shows that acceptance and trust are separate: the message is accepted in the
    // first and last row, but the CA joins the store in the first one only.
    const struct {
        const char* name;
        bool same_secret;
        bool let_through;
        bool joins;
    } rows[] = {
        {"valid MAC", true, false, true},
        {"another secret", false, false, false},
        {"let through", false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Ctx sender(VARL_CMP_CTX_new(nullptr, nullptr));
        ASSERT_NO_FATAL_FAILURE(use_secret(sender.get()));
        Ctx rc(VARL_CMP_CTX_new(nullptr, nullptr));
        if (row.same_secret) {
            ASSERT_NO_FATAL_FAILURE(use_secret(rc.get()));
        } else {
            const unsigned char other[] = "other";
            ASSERT_EQ(VARL_CMP_CTX_set1_secretValue(rc.get(), other, 5), 1);
        }
        // The context owns the store from the next line on. The raw pointer is kept to count its
        // certificates later and is valid as long as rc lives. It starts empty, so a count of 1
        // can only come from caPubs.
        X509_STORE* store = X509_STORE_new();
        ASSERT_EQ(VARL_CMP_CTX_set0_trustedStore(rc.get(), store), 1);
        Cert ca = fixture_cert("ca");
        Cert issued = fixture_cert("newcert");
        VARNEL_PTR_STACK* pubs = nullptr;
        ASSERT_EQ(varl_x509_add_cert_new(&pubs, ca.get(), X509_ADD_UP_REF), 1);
        Pkisi si(VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_accepted, 0, nullptr));
        Msg ip(varl_cmp_certrep_new(sender.get(), VARL_CMP_PKIBODY_IP, 0, si.get(), issued.get(), nullptr, nullptr,
                                    pubs, 0));
        // The message has been built with its own hold on the certificates, so the local list can
        // go.
        VARNEL_sk_release_all(pubs, [](void* v) { X509_release(static_cast<X509*>(v)); });
        ASSERT_NE(ip, nullptr);
        ERR_empty_queue();
        // Accepts every message whose protection fails. The plus sign turns the lambda into a
        // plain function pointer, which the conditional below needs to find a common type with
        // nullptr.
        const auto through = [](const VARL_CMP_CTX*, const VARL_CMP_MSG*, int, int) { return 1; };
        EXPECT_EQ(varl_cmp_msg_check_update(rc.get(), ip.get(), row.let_through ? +through : nullptr, 0),
                  row.same_secret || row.let_through ? 1 : 0);
        VARNEL_PTR_STACK* in_store = X509_STORE_get1_all_certs(store);
        EXPECT_EQ(VARNEL_sk_count(in_store), row.joins ? 1 : 0);
        // The list returned by the store is the caller's, with a reference to each certificate in
        // it.
        VARNEL_sk_release_all(in_store, [](void* v) { X509_release(static_cast<X509*>(v)); });
        ERR_empty_queue();
    }
}
