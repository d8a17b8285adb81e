// The "asn1" chunking filter and values streamed in indefinite-length form.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "internal/bn_rand_source.h"
#include "internal/asn1_decl.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/asn1t.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/stack.h"

namespace {

namespace a = tamzel::asn1;
using asn1_test::MemOut;
using tamzel_test::to_hex;

// A sink that takes `budget` more bytes, then asks for a retry.
struct Sink {
    std::string got;
    // The default of 1 << 30 is far more than these tests write, so the sink blocks only after a
    // test lowers the budget.
    int budget = 1 << 30;
};

// Mimics a non-blocking output. A write larger than the budget is taken in part and the count
// returned, so with budget 3 a 2-byte write passes whole and a following 3-byte write yields 1.
// Once the budget is 0 the result is -1 with the retry flags set, until a test raises the budget.
int sink_write(BIO* b, const char* in, int inl) {
    auto* s = static_cast<Sink*>(BIO_get_impl_data(b));
    // Clears the flags of the previous call first; otherwise a write that succeeds after a retry
    // would still look blocked.
    BIO_remove_flags(b, BIO_FLAGS_RETRY_MASK);
    if (s->budget == 0) {
        BIO_add_flags(b, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
        return -1;
    }
    int n = inl < s->budget ? inl : s->budget;
    s->budget -= n;
    s->got.append(in, static_cast<size_t>(n));
    return n;
}

// The filter under test passes its flush on to this BIO, so the flush has to report 1 for the
// filter's own flush to succeed. Other commands answer 0.
long sink_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

// Ties a Sink to a BIO of a custom method. The BIO keeps the address of the sink member, so an
// object must stay where it was built while the BIO is in use.
struct SinkBio {
    Sink sink;
    BIO_meth* meth = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "test sink");
    BIO* bio = nullptr;
    SinkBio() {
        BIO_meth_put_write(meth, sink_write);
        BIO_meth_put_ctrl(meth, sink_ctrl);
        bio = BIO_create(meth);
        BIO_set_impl_data(bio, &sink);
        BIO_set_ready(bio, 1);
    }
    ~SinkBio() {
        // The BIO goes before the method table it was created from.
        BIO_release(bio);
        BIO_meth_destroy(meth);
    }
};

// A filter over `next`; releasing it leaves `next` alone.
struct Filter {
    BIO* b = BIO_create(BIO_filter_asn1());
    // With a null `next` the filter stays alone, which one test uses to write without an output
    // behind it.
    explicit Filter(BIO* next) { BIO_chain_append(b, next); }
    ~Filter() {
        // Unlinking first takes the filter out of the chain, so the caller still owns a usable
        // `next` with its own lifetime.
        BIO_unlink(b);
        BIO_release(b);
    }
};

// In BER, 30 80 opens a SEQUENCE of indefinite length and 00 00 is the end-of-contents mark that
// closes it. Both arrays are static, so the release callbacks have nothing to free and just count.
unsigned char kPrefix[] = {0x30, 0x80};
unsigned char kSuffix[] = {0x00, 0x00};
// Shared by the callbacks below across tests in the same process, so a test that checks the counts
// has to zero them first.
int prefix_calls = 0, prefix_frees = 0, suffix_calls = 0, suffix_frees = 0;

// Hands the filter a pointer and length for the bytes to send ahead of the first chunk. A return
// of 1 means go on, 0 as in `refuse` means fail.
int give_prefix(BIO*, unsigned char** buf, int* len, void*) {
    ++prefix_calls;
    *buf = kPrefix;
    *len = 2;
    return 1;
}
int give_suffix(BIO*, unsigned char** buf, int* len, void*) {
    ++suffix_calls;
    *buf = kSuffix;
    *len = 2;
    return 1;
}
int count_prefix_free(BIO*, unsigned char**, int*, void*) { return ++prefix_frees; }
int count_suffix_free(BIO*, unsigned char**, int*, void*) { return ++suffix_frees; }
int refuse(BIO*, unsigned char**, int*, void*) { return 0; }

TEST(Asn1Filter, EachWriteIsOneChunk) {
    MemOut out;
    Filter f(out.get());
    EXPECT_EQ(BIO_write_bytes(f.b, "abc", 3), 3);
    EXPECT_EQ(BIO_write_bytes(f.b, "de", 2), 2);
    // Each write became an OCTET STRING of its own: 04 03 with "abc", then 04 02 with "de", 9
    // bytes in all.
    EXPECT_EQ(to_hex(reinterpret_cast<const unsigned char*>(out.text().data()), out.text().size()),
              "040361626304026465");
    // A long write gets a long-form length.
    std::string big(300, 'x');
    EXPECT_EQ(BIO_write_bytes(f.b, big.data(), 300), 300);
    // The new chunk starts at offset 9. 300 is 0x012c and does not fit the short form, so 82
    // announces two length bytes, 01 2c.
    EXPECT_EQ(to_hex(reinterpret_cast<const unsigned char*>(out.text().data()) + 9, 4), "0482012c");
    EXPECT_EQ(out.text().size(), 9u + 4 + 300);
    // A null buffer and a filter with no next BIO both give 0, neither a count nor a retry.
    EXPECT_EQ(BIO_write_bytes(f.b, nullptr, 3), 0);
    Filter alone(nullptr);
    EXPECT_EQ(BIO_write_bytes(alone.b, "a", 1), 0);
}

TEST(Asn1Filter, PrefixAndSuffixAroundTheChunks) {
    MemOut out;
    prefix_calls = prefix_frees = suffix_calls = suffix_frees = 0;
    {
        Filter f(out.get());
        EXPECT_EQ(BIO_asn1_put_prefix(f.b, give_prefix, count_prefix_free), 1);
        EXPECT_EQ(BIO_asn1_put_suffix(f.b, give_suffix, count_suffix_free), 1);
        ASN1_bio_extra_cb *cb = nullptr, *fcb = nullptr;
        // The getters must return the same pair of callbacks that was stored, for prefix and
        // suffix separately.
        EXPECT_EQ(BIO_asn1_query_prefix(f.b, &cb, &fcb), 1);
        EXPECT_EQ(cb, give_prefix);
        EXPECT_EQ(fcb, count_prefix_free);
        EXPECT_EQ(BIO_asn1_query_suffix(f.b, &cb, &fcb), 1);
        EXPECT_EQ(cb, give_suffix);
        EXPECT_EQ(fcb, count_suffix_free);

        // Nothing written yet: the flush refuses and writes nothing.
        EXPECT_EQ(BIO_ctrl(f.b, BIO_CTRL_FLUSH, 0, nullptr), 0);
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(BIO_write_bytes(f.b, "hi", 2), 2);
        EXPECT_EQ(BIO_write_bytes(f.b, "!", 1), 1);
        // The prefix is fetched once, ahead of the first chunk, and its release callback runs as
        // soon as the prefix is out, not at the end.
        EXPECT_EQ(prefix_calls, 1);
        EXPECT_EQ(prefix_frees, 1);
        EXPECT_EQ(BIO_ctrl(f.b, BIO_CTRL_FLUSH, 0, nullptr), 1);
        EXPECT_EQ(suffix_calls, 1);
        EXPECT_EQ(suffix_frees, 1);
        // Done: a second flush only flushes the next BIO.
        EXPECT_EQ(BIO_ctrl(f.b, BIO_CTRL_FLUSH, 0, nullptr), 1);
        EXPECT_EQ(suffix_calls, 1);
        // After the suffix the encoding is closed, so a further chunk is turned down with 0.
        EXPECT_EQ(BIO_write_bytes(f.b, "x", 1), 0);
    }
    // The release callbacks run once more when the filter goes.
    EXPECT_EQ(prefix_frees, 2);
    EXPECT_EQ(suffix_frees, 2);
    const std::string t = out.text();
    // Read as 30 80, then 04 02 "hi", then 04 01 "!", then 00 00.
    EXPECT_EQ(to_hex(reinterpret_cast<const unsigned char*>(t.data()), t.size()), "308004026869040121" "0000");
}

TEST(Asn1Filter, RefusingCallbacksFail) {
    MemOut out;
    Filter f(out.get());
    BIO_asn1_put_prefix(f.b, refuse, nullptr);
    // The prefix is asked for during the first write, so a refusal there fails the write before a
    // chunk header gets out.
    EXPECT_EQ(BIO_write_bytes(f.b, "a", 1), 0);
    EXPECT_EQ(out.text(), "");
    MemOut out2;
    Filter g(out2.get());
    BIO_asn1_put_suffix(g.b, refuse, nullptr);
    // The suffix is not asked for until the flush, so the write succeeds and its chunk stays in
    // the output even though the flush then fails.
    EXPECT_EQ(BIO_write_bytes(g.b, "a", 1), 1);
    EXPECT_EQ(BIO_ctrl(g.b, BIO_CTRL_FLUSH, 0, nullptr), 0);
    // The literal is split because \x01a would be read as a single hex escape.
    EXPECT_EQ(out2.text(), "\x04\x01" "a");
}

// Drives the filter through each place where the output can block: inside the header, inside the
// content and inside the suffix. The caller repeats a write with the unaccepted rest of the same
// data, because the header already sent has fixed the chunk length at 200.
TEST(Asn1Filter, RetriesContinueWhereTheNextBioStopped) {
    SinkBio s;
    Filter f(s.bio);
    BIO_asn1_put_prefix(f.b, give_prefix, nullptr);
    BIO_asn1_put_suffix(f.b, give_suffix, nullptr);
    std::string big(200, 'y');
    // The prefix and one byte of the header go out, then the sink is full.
    s.sink.budget = 3;
    // 200 is 0xc8, so the header is the three bytes 04 81 c8. Prefix (2) plus one header byte use
    // up the budget of 3. No content was taken, hence -1 rather than a count.
    EXPECT_EQ(BIO_write_bytes(f.b, big.data(), 200), -1);
    EXPECT_TRUE(BIO_check_flags(f.b, BIO_FLAGS_SHOULD_RETRY | BIO_FLAGS_WRITE));
    EXPECT_EQ(s.sink.got, std::string("\x30\x80\x04", 3));
    // The retry sends the rest of the header before any content.
    s.sink.budget = 3;
    // The budget of 3 covers the header bytes 81 c8 and one content byte. The result counts
    // content alone, so it is 1.
    EXPECT_EQ(BIO_write_bytes(f.b, big.data(), 200), 1);
    EXPECT_EQ(s.sink.got, std::string("\x30\x80\x04\x81\xc8y", 6));
    s.sink.budget = 100;
    // Still inside the announced chunk, so no new header is made. The accepted parts add up to the
    // announced length: 1 + 100 + 99 = 200.
    EXPECT_EQ(BIO_write_bytes(f.b, big.data() + 1, 199), 100);
    s.sink.budget = 1 << 30;
    EXPECT_EQ(BIO_write_bytes(f.b, big.data() + 101, 99), 99);
    // The suffix too goes out over retried flushes.
    s.sink.budget = 0;
    EXPECT_EQ(BIO_ctrl(f.b, BIO_CTRL_FLUSH, 0, nullptr), -1);
    EXPECT_TRUE(BIO_check_flags(f.b, BIO_FLAGS_SHOULD_RETRY));
    s.sink.budget = 1;
    // One of the two suffix bytes goes out and the other is blocked, so the flush still reports a
    // retry. The next flush must send just the second byte.
    EXPECT_EQ(BIO_ctrl(f.b, BIO_CTRL_FLUSH, 0, nullptr), -1);
    s.sink.budget = 1;
    EXPECT_EQ(BIO_ctrl(f.b, BIO_CTRL_FLUSH, 0, nullptr), 1);
    // One header for the whole content shows that the partial writes did not start new chunks. The
    // explicit lengths are needed because the literals may hold NUL bytes.
    EXPECT_EQ(s.sink.got, std::string("\x30\x80\x04\x81\xc8", 5) + big + std::string("\0\0", 2));
}

// Envelope ::= NDEF SEQUENCE {
//   version INTEGER,
//   body    [0] EXPLICIT OCTET STRING OPTIONAL (streamed),
//   digest  [1] IMPLICIT OCTET STRING OPTIONAL }   -- filled after the content
struct Envelope {
    ASN1_INTEGER* version;
    ASN1_OCTET_STRING* body;
    ASN1_OCTET_STRING* digest;
};

// Bit mask with bit 1 << event for each streaming or detached event received. Tests zero it before
// the call they check.
int events_seen = 0;
// The event the callback should refuse. -1 matches none of them, and a test that changes it must
// put it back for the tests that follow.
int refuse_event = -1;

// Reacts to the four streaming and detached events and lets other events pass with 1. An event is
// recorded before it may be refused, so a refused one still shows in `events_seen`. `body` has to
// exist when streaming starts, because it is dereferenced.
int envelope_cb(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void* arg) {
    if (event < ASN1_EVENT_STREAM_BEFORE || event > ASN1_EVENT_DETACHED_AFTER) return 1;
    events_seen |= 1 << event;
    if (event == refuse_event) return 0;
    auto* env = reinterpret_cast<Envelope*>(*pval);
    auto* sarg = static_cast<ASN1_STREAMING_CTX*>(arg);
    switch (event) {
    case ASN1_EVENT_STREAM_BEFORE:
        // The flag asks for the body in indefinite-length form. `boundary` then points at the
        // body's data pointer, which marks where the encoding splits into the part before the
        // content and the part after it.
        env->body->flags |= ASN1_STRING_FLAG_NDEF;
        sarg->ndef_bio = sarg->out;
        sarg->boundary = &env->body->data;
        return 1;
    case ASN1_EVENT_DETACHED_BEFORE:
        // Detached content is not put inside the value, so there is no boundary to set and the
        // content BIO is simply the output.
        sarg->ndef_bio = sarg->out;
        return 1;
    default:
        // Reached after the content has passed. `digest` stands behind `body` in the encoding, so
        // it can still be filled in here. An existing string is reused, which lets one value go
        // through several runs, and a failed assignment fails the event.
        if (env->digest == nullptr) env->digest = ASN1_OCTET_STRING_create();
        return ASN1_OCTET_STRING_assign(env->digest, reinterpret_cast<const unsigned char*>("done"), 4);
    }
}

constexpr ASN1_SEQ_HOOKS kEnvelopeHooks = a::seq_hooks<Envelope>(0, envelope_cb);
constexpr auto kEnvelopeFields = a::fields<Envelope>({
    TAMZEL_ASN1_FIELD(Envelope, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(Envelope, body, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_STREAMED | ASN1_FIELD_OPTIONAL, 0,
                      ASN1_OCTET_STRING_NDEF_item),
    TAMZEL_ASN1_FIELD(Envelope, digest, ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, 1,
                      ASN1_OCTET_STRING_item),
});
// The field count 3 must agree with the entries of `kEnvelopeFields`; a field added there needs a
// new count here.
constexpr ASN1_ITEM_DEF kEnvelope = {ASN1_KIND_NDEF_SEQUENCE, V_ASN1_SEQUENCE, kEnvelopeFields.data(), 3,
                                     &kEnvelopeHooks, sizeof(Envelope), "ENVELOPE"};

// Owns an Envelope ready for streaming: version 1, an empty body and no digest yet.
struct EnvelopeValue {
    Envelope* v = reinterpret_cast<Envelope*>(ASN1_item_create(&kEnvelope));
    EnvelopeValue() {
        ASN1_INTEGER_assign_long(v->version, 1);
        // The optional body is absent in a new value, but the callback needs the string to set its
        // flag. From here on it belongs to the value and is released with it.
        v->body = ASN1_OCTET_STRING_create();
    }
    ~EnvelopeValue() { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(v), &kEnvelope); }
    ASN1_VALUE* value() const { return reinterpret_cast<ASN1_VALUE*>(v); }
};

// Writes all of `data` to `b`, retrying while the chain asks for it.
void write_all(BIO* b, const std::string& data, int* retries) {
    size_t done = 0;
    while (done < data.size()) {
        int n = BIO_write_bytes(b, data.data() + done, static_cast<int>(data.size() - done));
        if (n <= 0) {
            // A failure without a retry request would make this loop run for ever, so it ends the
            // function and fails the test.
            ASSERT_TRUE(BIO_check_flags(b, BIO_FLAGS_SHOULD_RETRY));
            ++*retries;
            // `done` is unchanged, so the same bytes are offered again, as the filter requires in
            // the middle of a chunk.
            continue;
        }
        done += static_cast<size_t>(n);
    }
}

TEST(Ndef, StreamsAValueInChunksWithRetries) {
    const std::string chunks[] = {"first part, ", std::string(200, 'm'), "x", "the end"};
    std::string expected_body;
    std::string expected_chunks;
    for (const std::string& c : chunks) {
        expected_body += c;
        unsigned char hdr[8];
        unsigned char* p = hdr;
        // Moves `p` past the header, so `p - hdr` is its size: 2 bytes (04 0c) for the 12-byte
        // first chunk and 3 bytes (04 81 c8) for the one of 200.
        ASN1_write_header(&p, 0, static_cast<int>(c.size()), V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL);
        expected_chunks += std::string(reinterpret_cast<char*>(hdr), static_cast<size_t>(p - hdr)) + c;
    }
    // The short transfers of the test filter make the first tries fail now and then.
    int retries = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        EnvelopeValue env;
        MemOut out;
        // Sits between the encoder and the memory output, so prefix, chunk headers, content and
        // suffix can all be cut short.
        BIO* nbio = BIO_create(BIO_filter_nbio_test());
        BIO_chain_append(nbio, out.get());
        events_seen = 0;
        BIO* content = BIO_new_NDEF(nbio, env.value(), &kEnvelope);
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(events_seen, 1 << ASN1_EVENT_STREAM_BEFORE);
        // One string gives one chunk however many partial writes it takes, which is why
        // `expected_chunks` has one header per string.
        for (const std::string& c : chunks) write_all(content, c, &retries);
        long r;
        // The flush triggers the event that fills in the digest and then sends the rest of the
        // encoding, which may itself need several tries.
        while ((r = BIO_ctrl(content, BIO_CTRL_FLUSH, 0, nullptr)) <= 0) {
            ASSERT_TRUE(BIO_check_flags(content, BIO_FLAGS_SHOULD_RETRY));
            ++retries;
        }
        EXPECT_EQ(r, 1);
        EXPECT_EQ(events_seen, (1 << ASN1_EVENT_STREAM_BEFORE) | (1 << ASN1_EVENT_STREAM_AFTER));
        // The chain is taken apart from its head down to the output.
        BIO_unlink(content);
        BIO_release(content);
        BIO_unlink(nbio);
        BIO_release(nbio);

        const std::string got = out.text();
        // 30 80 opens the envelope, 02 01 01 is the version, a0 80 the explicit tag and 24 80 a
        // constructed OCTET STRING. After the chunks two end marks close the last two, 81 04
        // "done" is the digest, and the final 00 00 closes the envelope.
        const std::string want = std::string("\x30\x80\x02\x01\x01\xa0\x80\x24\x80", 9) + expected_chunks +
                                 std::string("\0\0\0\0\x81\x04" "done\0\0", 12);
        EXPECT_EQ(to_hex(reinterpret_cast<const unsigned char*>(got.data()), got.size()),
                  to_hex(reinterpret_cast<const unsigned char*>(want.data()), want.size()));

        // Decoded back, the value carries the whole content and the late field.
        const auto* p = reinterpret_cast<const unsigned char*>(got.data());
        // The decoder joins the chunks of the constructed string, so the body comes back as one
        // piece.
        auto* back = reinterpret_cast<Envelope*>(ASN1_item_decode(nullptr, &p, static_cast<long>(got.size()), &kEnvelope));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_data_ptr(back->body)),
                              static_cast<size_t>(ASN1_STRING_get_length(back->body))),
                  expected_body);
        ASSERT_NE(back->digest, nullptr);
        EXPECT_EQ(ASN1_STRING_get_length(back->digest), 4);
        ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(back), &kEnvelope);
    }
    // Checked over all rounds together, since a single round could get through without a retry.
    EXPECT_GT(retries, 0);
}

TEST(Ndef, RefusedOrUnsupported) {
    // Empties the queue so that the reason and function read below come from this call.
    ERR_empty_queue();
    MemOut out;
    ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_create();
    EXPECT_EQ(BIO_new_NDEF(out.get(), reinterpret_cast<ASN1_VALUE*>(s), ASN1_OCTET_STRING_item()), nullptr);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_STREAMING_NOT_SUPPORTED);
    EXPECT_EQ(asn1_test::newest_function(), "BIO_new_NDEF");
    ASN1_OCTET_STRING_destroy(s);

    // The callback refuses to start: nothing is left attached to the output.
    EnvelopeValue env;
    refuse_event = ASN1_EVENT_STREAM_BEFORE;
    EXPECT_EQ(BIO_new_NDEF(out.get(), env.value(), &kEnvelope), nullptr);
    EXPECT_EQ(BIO_following(out.get()), nullptr);
    // The byte arrives bare, without a 04 01 header, which shows that no filter was left in front
    // of the output.
    EXPECT_EQ(BIO_write_bytes(out.get(), "z", 1), 1);
    EXPECT_EQ(out.text(), "z");

    // The callback refuses to finish: the flush fails and no suffix is written.
    refuse_event = ASN1_EVENT_STREAM_AFTER;
    MemOut out2;
    BIO* content = BIO_new_NDEF(out2.get(), env.value(), &kEnvelope);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(BIO_write_bytes(content, "ab", 2), 2);
    EXPECT_EQ(BIO_ctrl(content, BIO_CTRL_FLUSH, 0, nullptr), 0);
    // Restored at once, because the variable is global and would make later streaming fail as
    // well.
    refuse_event = -1;
    const std::string got = out2.text();
    // The prefix and the chunk 04 02 "ab" are there, with no digest and no end marks behind them.
    EXPECT_EQ(to_hex(reinterpret_cast<const unsigned char*>(got.data()), got.size()), "3080020101a080248004026162");
    BIO_unlink(content);
    BIO_release(content);
}

TEST(MimeOutput, StreamedAndArmouredEncodings) {
    // Without the streaming flag: plain DER.
    ASN1_OCTET_STRING* hi = ASN1_OCTET_STRING_create();
    ASN1_OCTET_STRING_assign(hi, reinterpret_cast<const unsigned char*>("hi"), 2);
    MemOut pem;
    // No content BIO and no flags: the value itself is encoded as 04 02 68 69, which is BAJoaQ==
    // in base64.
    EXPECT_EQ(PEM_armour_ASN1_stream(pem.get(), reinterpret_cast<ASN1_VALUE*>(hi), nullptr, 0, "TEST",
                                     ASN1_OCTET_STRING_item()),
              1);
    EXPECT_EQ(pem.text(), "-----BEGIN TEST-----\nBAJoaQ==\n-----END TEST-----\n");
    ASN1_OCTET_STRING_destroy(hi);

    // Streamed: the content, with CRLF line ends, in the indefinite-length form.
    for (bool armoured : {false, true}) {
        EnvelopeValue env;
        MemOut out;
        std::string content = "line1\nline2\n";
        BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
        int r = armoured ? B64_write_ASN1(out.get(), env.value(), in, 0x1000, &kEnvelope)
                         : i2d_ASN1_bio_stream(out.get(), env.value(), in, 0x1000, &kEnvelope);
        EXPECT_EQ(r, 1);
        BIO_release(in);
        // The filters added for streaming must be gone again, leaving the caller's BIO as it was.
        EXPECT_EQ(BIO_following(out.get()), nullptr);
        const std::string t = out.text();
        if (armoured) {
            // The same bytes as the hex form below, in base64. The content is 14 (0e) bytes rather
            // than 12, because each of its two line ends gained a carriage return.
            EXPECT_EQ(t, "MIACAQGggCSABA5saW5lMQ0KbGluZTINCgAAAACBBGRvbmUAAA==\n");
        } else {
            EXPECT_EQ(to_hex(reinterpret_cast<const unsigned char*>(t.data()), t.size()),
                      "3080020101a0802480040e6c696e65310d0a6c696e65320d0a0000000081" "04646f6e650000");
        }
    }
    // A type without a streaming callback cannot be streamed.
    ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_create();
    MemOut out;
    BIO* in = BIO_new_mem_buf("x", 1);
    EXPECT_EQ(i2d_ASN1_bio_stream(out.get(), reinterpret_cast<ASN1_VALUE*>(s), in, 0x1000, ASN1_OCTET_STRING_item()), 0);
    BIO_release(in);
    ASN1_OCTET_STRING_destroy(s);
}

TEST(MimeOutput, OnePartHeaders) {
    // Empty but not null. The cases differ in whether this stack or a null pointer is passed, and
    // that alone turns signed-data into certs-only.
    VARNEL_PTR_STACK* none = VARNEL_sk_new_reserve(nullptr, 0);
    struct {
        int ctype, econt;
        bool digests;
        int flags;
        const char* headers;
    } const cases[] = {
        {22, 21, true, 0,
         "MIME-Version: 1.0\nContent-Disposition: attachment; filename=\"smime.p7m\"\nContent-Type: "
         "application/pkcs7-mime; smime-type=signed-data; name=\"smime.p7m\"\n"},
        {22, 21, false, 0,
         "MIME-Version: 1.0\nContent-Disposition: attachment; filename=\"smime.p7m\"\nContent-Type: "
         "application/pkcs7-mime; smime-type=certs-only; name=\"smime.p7m\"\n"},
        {22, 204, true, 0,
         "MIME-Version: 1.0\nContent-Disposition: attachment; filename=\"smime.p7m\"\nContent-Type: "
         "application/pkcs7-mime; smime-type=signed-receipt; name=\"smime.p7m\"\n"},
        {23, 0, false, 0x800,
         "MIME-Version: 1.0\r\nContent-Disposition: attachment; filename=\"smime.p7m\"\r\nContent-Type: "
         "application/pkcs7-mime; smime-type=enveloped-data; name=\"smime.p7m\"\r\n"},
        {786, 0, false, 0x400,
         "MIME-Version: 1.0\nContent-Disposition: attachment; filename=\"smime.p7z\"\nContent-Type: "
         "application/x-pkcs7-mime; smime-type=compressed-data; name=\"smime.p7z\"\n"},
        {21, 0, false, 0,
         "MIME-Version: 1.0\nContent-Disposition: attachment; filename=\"smime.p7m\"\nContent-Type: "
         "application/pkcs7-mime; name=\"smime.p7m\"\n"},
    };
    ASN1_OCTET_STRING* hi = ASN1_OCTET_STRING_create();
    ASN1_OCTET_STRING_assign(hi, reinterpret_cast<const unsigned char*>("hi"), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        MemOut out;
        // There is no content BIO, so the message has a single part and the whole value is its
        // base64 body.
        EXPECT_EQ(SMIME_output_ASN1_default(out.get(), reinterpret_cast<ASN1_VALUE*>(hi), nullptr, c.flags, c.ctype,
                                            c.econt, c.digests ? none : nullptr, ASN1_OCTET_STRING_item()),
                  1);
        // 0x800 switches the header lines and the blank lines to CRLF. The base64 line itself
        // keeps a bare "\n" in both cases, as the expected text below shows.
        const std::string eol = (c.flags & 0x800) ? "\r\n" : "\n";
        EXPECT_EQ(out.text(), std::string(c.headers) + "Content-Transfer-Encoding: base64" + eol + eol +
                                  "BAJoaQ==\n" + eol);
    }
    ASN1_OCTET_STRING_destroy(hi);
    VARNEL_sk_release(none);
}

// Replaces the random source with a fixed pattern. Byte 10 is 0xaa and byte 17 is 0x121 cut to
// 0x21, so the low four bits run from 0 to 15 over and over, matching the digits 0 to F of the
// expected boundary.
int counting_bytes(int, unsigned char* buf, size_t num, unsigned int) {
    for (size_t i = 0; i < num; i++) buf[i] = static_cast<unsigned char>(i * 0x11);
    return 1;
}
int failing_bytes(int, unsigned char*, size_t, unsigned int) { return 0; }

// Builds a stack of algorithm identifiers from digest names and owns both the stack and its
// elements. An unknown name fails the test but still adds an entry.
struct Digests {
    VARNEL_PTR_STACK* st = VARNEL_sk_new_reserve(nullptr, 0);
    explicit Digests(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            X509_ALGOR* alg = X509_ALGOR_create();
            const EVP_MD* md = EVP_find_digest_by_name(n);
            EXPECT_NE(md, nullptr) << n;
            if (md != nullptr) X509_ALGOR_assign_md(alg, md);
            VARNEL_sk_append(st, alg);
        }
    }
    ~Digests() {
        // Releasing the stack does not release what it points to, so the elements are destroyed
        // first.
        for (int i = 0; i < VARNEL_sk_count(st); i++) X509_ALGOR_destroy(static_cast<X509_ALGOR*>(VARNEL_sk_value(st, i)));
        VARNEL_sk_release(st);
    }
};

TEST(MimeOutput, MultipartSignedWithDetachedContent) {
    // The source is global, so each test that replaces it puts the default back with nullptr.
    bn_test_only_install_rand_source(counting_bytes);
    EnvelopeValue env;
    Digests mds({"SHA256", "SHA1"});
    MemOut out;
    std::string content = "a  \nb";
    BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    events_seen = 0;
    EXPECT_EQ(SMIME_output_ASN1_default(out.get(), env.value(), in, 0x40, 22, 21, mds.st, &kEnvelope), 1);
    BIO_release(in);
    bn_test_only_install_rand_source(nullptr);
    // With the content outside the value the detached pair of events runs, and neither of the
    // streaming ones.
    EXPECT_EQ(events_seen, (1 << ASN1_EVENT_DETACHED_BEFORE) | (1 << ASN1_EVENT_DETACHED_AFTER));
    const std::string b = "0123456789ABCDEF0123456789ABCDEF";
    // The boundary parameter has four dashes and the separator lines put two more in front.
    // Trailing blanks in the content survive while its line end becomes CRLF. The value decodes to
    // 30 0d 02 01 01 a0 02 04 00 81 04 "done": definite length, empty body, and the digest that
    // was filled in after the content had been written.
    EXPECT_EQ(out.text(),
              "MIME-Version: 1.0\nContent-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
              "micalg=\"sha-256,sha1\"; boundary=\"----" + b + "\"\n\n"
              "This is an S/MIME signed message\n\n"
              "------" + b + "\n"
              "a  \r\nb\n"
              "------" + b + "\n"
              "Content-Type: application/pkcs7-signature; name=\"smime.p7s\"\n"
              "Content-Transfer-Encoding: base64\n"
              "Content-Disposition: attachment; filename=\"smime.p7s\"\n\n"
              "MA0CAQGgAgQAgQRkb25l\n"
              "\n------" + b + "--\n\n");

    // Read back: the first part is the content, the second the value.
    const std::string msg = out.text();
    BIO* rin = BIO_new_mem_buf(msg.data(), static_cast<int>(msg.size()));
    BIO* bcont = nullptr;
    ASN1_VALUE* back = SMIME_read_ASN1_default(rin, &bcont, &kEnvelope);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(bcont, nullptr);
    char buf[32];
    int n = BIO_read_bytes(bcont, buf, sizeof buf);
    // The line end before the separator belongs to the separator, so it is not part of the content
    // read back.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "a  \r\nb");
    BIO_release(bcont);
    BIO_release(rin);
    ASN1_item_release(back, &kEnvelope);

    // Without random bytes for the boundary nothing is written.
    bn_test_only_install_rand_source(failing_bytes);
    MemOut none;
    BIO* in2 = BIO_new_mem_buf("x", 1);
    // The boundary is needed for the very first header, so the failure comes before any output.
    EXPECT_EQ(SMIME_output_ASN1_default(none.get(), env.value(), in2, 0x40, 22, 21, mds.st, &kEnvelope), 0);
    EXPECT_EQ(none.text(), "");
    bn_test_only_install_rand_source(nullptr);
    BIO_release(in2);
}

// Names appear in stack order, separated by commas. In the third case SHA224 gives "unknown",
// SHA3-256 adds nothing more, and SHA1 still follows under its own name.
TEST(MimeOutput, MicalgNames) {
    struct {
        std::initializer_list<const char*> digests;
        const char* micalg;
    } const cases[] = {
        {{"SHA256", "SHA1"}, "sha-256,sha1"},
        {{"MD5", "SHA384", "SHA512"}, "md5,sha-384,sha-512"},
        // One "unknown" for all the digests without a name of their own.
        {{"SHA224", "SHA3-256", "SHA1"}, "unknown,sha1"},
        {{}, ""},
    };
    bn_test_only_install_rand_source(counting_bytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.micalg);
        Digests mds(c.digests);
        EnvelopeValue env;
        MemOut out;
        BIO* in = BIO_new_mem_buf("x", 1);
        EXPECT_EQ(SMIME_output_ASN1_default(out.get(), env.value(), in, 0x40, 22, 21, mds.st, &kEnvelope), 1);
        BIO_release(in);
        const std::string t = out.text();
        size_t at = t.find("micalg=\"");
        ASSERT_NE(at, std::string::npos);
        // Skips the 8 characters of the search text, so `at` is the start of the value. With no
        // digests the closing quote is right there and the result is empty.
        at += 8;
        EXPECT_EQ(t.substr(at, t.find('"', at) - at), c.micalg);
    }
    bn_test_only_install_rand_source(nullptr);
}

TEST(MimeOutput, DetachedContentNeedsTheEventsUnlessProcessed) {
    bn_test_only_install_rand_source(counting_bytes);
    ASN1_OCTET_STRING* hi = ASN1_OCTET_STRING_create();
    // 0x40 alone needs a type with a streaming callback, which a plain OCTET STRING lacks. Adding
    // 0x8000 copies the content as it is without raising events, so the same type works.
    for (int flags : {0x40, 0x40 | 0x8000}) {
        SCOPED_TRACE(flags);
        ERR_empty_queue();
        MemOut out;
        BIO* in = BIO_new_mem_buf("x", 1);
        int r = SMIME_output_ASN1_default(out.get(), reinterpret_cast<ASN1_VALUE*>(hi), in, flags, 22, 21, nullptr,
                                          ASN1_OCTET_STRING_item());
        BIO_release(in);
        if (flags & 0x8000) {
            EXPECT_EQ(r, 1);
            // Matches the end of the first separator line, the unchanged content and the start of
            // the next separator.
            EXPECT_NE(out.text().find("0123456789ABCDEF\nx\n------"), std::string::npos);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_STREAMING_NOT_SUPPORTED);
        }
    }
    ASN1_OCTET_STRING_destroy(hi);
    bn_test_only_install_rand_source(nullptr);
}

}  // namespace
