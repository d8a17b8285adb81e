// The DER form of a session: the exact bytes of a small session, round trips
// of every field, each refusal of the decoder, decoding into a caller's
// session, and the PEM form.
#include <fstream>
#include <iterator>
#include <string>

#include "ssl_sess/sess_fixture.h"
#include "support/der.h"
#include "support/vectors.h"
#include "internal/err.h"
#include "varnel/pem.h"

namespace {

using sess_test::Bytes;
using tamzel_test::der::cat;
using tamzel_test::der::tlv;
using sess_test::Clock;
using sess_test::newest_reason;

// The content bytes go in as given, with no sign or minimal-length fixing, so a case can build a
// negative value from {0xFF} or a non-minimal one from {0, 1}. {3, 3} becomes 02 02 03 03.
Bytes integer(const Bytes& v) { return tlv(0x02, v); }
Bytes octets(const Bytes& v) { return tlv(0x04, v); }
// Explicit context tag: 0xA0 marks a constructed context-specific field and the low five bits hold
// n, so 4 gives A4 and 19 gives B3. n must stay below 31, because 31 in those bits announces a
// multi-byte tag.
Bytes tagged(int n, const Bytes& inner) { return tlv(static_cast<unsigned char>(0xA0 | n), inner); }

// The session's DER form by the library's encoder, or by the templates alone.
Bytes encode(const SSL_SESSION* ss, int (*encoder)(const SSL_SESSION*, unsigned char**) = &i2d_SSL_SESSION) {
    // The first call, with no output pointer, only measures. The second must report the same
    // length and leave p exactly that far on, which catches an encoder whose measuring and writing
    // passes disagree. A result of 0 or less comes back as empty bytes, so callers check for that.
    const int n = encoder(ss, nullptr);
    if (n <= 0) return {};
    Bytes out(static_cast<size_t>(n));
    // The encoder moves the pointer it is given, so it gets a separate cursor and the start of the
    // buffer stays known.
    unsigned char* p = out.data();
    EXPECT_EQ(encoder(ss, &p), n);
    EXPECT_EQ(p, out.data() + n);
    return out;
}

Bytes encode_by_template(const SSL_SESSION* ss) { return encode(ss, &ssl_session_encode_by_template); }

// Returns a session the caller releases, or null when the bytes are refused. An accepted input
// must be consumed to its last byte, so inputs with trailing bytes have to call the decoder
// directly.
SSL_SESSION* decode(const Bytes& der) {
    const unsigned char* p = der.data();
    SSL_SESSION* ss = d2i_SSL_SESSION(nullptr, &p, static_cast<long>(der.size()));
    if (ss != nullptr) {
        EXPECT_EQ(p, der.data() + der.size());
    }
    return ss;
}

// The parts of a hand-made encoding; each refusal case changes one.
struct Parts {
    // The defaults form an encoding that decodes: format version 1, TLS 1.2 (0x0303), a known
    // suite, a 3-byte id and a 48-byte key. A test can then blame a refusal on the one part it
    // changed.
    Bytes version = integer({1});
    Bytes ssl_version = integer({0x03, 0x03});
    Bytes cipher = octets({0xC0, 0x2F});
    Bytes session_id = octets({1, 2, 3});
    Bytes master_key = octets(Bytes(48, 0x4D));
    Bytes rest;  // tagged fields
    // Built on each call, so the outer length follows whatever part was changed. The order is
    // fixed, and rest must hold its tagged fields in ascending order, since the decoder refuses
    // fields out of order.
    Bytes der() const { return tlv(0x30, cat({version, ssl_version, cipher, session_id, master_key, rest})); }
};

// Session with time 0 and lifetime 0 whose only suite information is its
// cipher id: neither time nor timeout is written; the id context and the
// group are written although empty and 0.
TEST(SessionDer, SmallSessionBytes) {
    SSL_SESSION* ss = SSL_SESSION_new();
    ss->ssl_version = TLS1_2_VERSION;
    ss->cipher_id = 0x0300C02F;
    // A verify result of 0 has no field in the expected bytes, and the decoded session below must
    // still read 0.
    ss->verify_result = 0;
    SSL_SESSION_set_created(ss, 0);
    SSL_SESSION_set_lifetime(ss, 0);
    // The suite is written as the low two bytes of its id: 0x0300C02F gives 04 02 C0 2F. The
    // contents add up to 24 bytes, so the whole begins 30 18.
    const Bytes want = tlv(0x30, cat({integer({1}), integer({3, 3}), octets({0xC0, 0x2F}), octets({}), octets({}),
                                      tagged(4, octets({})), tagged(19, integer({0}))}));
    EXPECT_EQ(encode(ss), want);

    // With neither time nor timeout in the bytes, the decoder falls back on the current time, held
    // here at 424242, and on a lifetime of 3, which puts the expiry at 424245.
    Clock clock(424242);
    SSL_SESSION* back = decode(want);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->time, 424242u);
    EXPECT_EQ(back->timeout, 3u);
    EXPECT_EQ(back->calc_timeout, 424245u);
    EXPECT_EQ(back->cipher_id, 0x0300C02Fu);
    ASSERT_NE(back->cipher, nullptr);
    EXPECT_EQ(back->cipher->id, 0x0300C02Fu);
    EXPECT_EQ(back->session_id_length, 0u);
    EXPECT_EQ(back->master_key_length, 0u);
    EXPECT_EQ(back->verify_result, 0);
    // The attached suite wins over the id when both are set.
    back->cipher_id = 0x03001301;
    // Decoding filled in a time and a lifetime. Both go back to 0, or their fields would be
    // written and the bytes would differ from the expected ones.
    SSL_SESSION_set_created(back, 0);
    SSL_SESSION_set_lifetime(back, 0);
    EXPECT_EQ(encode(back), want);
    SSL_SESSION_release(back);
    SSL_SESSION_release(ss);
}

// A NULL output pointer gets a new buffer of the encoding.
TEST(SessionDer, EncoderAllocates) {
    Parts parts;
    SSL_SESSION* ss = decode(parts.der());
    ASSERT_NE(ss, nullptr);
    // With a pointer to null the encoder allocates, and out is left at the start of the new buffer
    // instead of past its end. The caller owns that buffer and frees it with VARL_free.
    unsigned char* out = nullptr;
    const int n = i2d_SSL_SESSION(ss, &out);
    ASSERT_GT(n, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out, out + n), encode(ss));
    VARL_free(out);
    SSL_SESSION_release(ss);
}

TEST(SessionDer, EncoderRefusals) {
    // A null session is reported as 0 rather than a negative number, the same result as for a
    // session that cannot be encoded.
    EXPECT_EQ(i2d_SSL_SESSION(nullptr, nullptr), 0);
    SSL_SESSION* ss = SSL_SESSION_new();
    EXPECT_EQ(i2d_SSL_SESSION(ss, nullptr), 0);  // neither suite nor cipher id
    SSL_SESSION_release(ss);
}

// Loads one DER certificate from the test vectors. The caller must check for null and owns the
// result; the round-trip test passes it on to its session.
X509* read_cert(const std::string& name) {
    std::ifstream f(tamzel_test::vectors_dir() + "/pkits/certs/" + name, std::ios::binary);
    const Bytes der((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const unsigned char* p = der.data();
    return X509_from_der(nullptr, &p, static_cast<long>(der.size()));
}

// Sets nearly all fields to values that differ from one another, so a field lost or swapped with a
// neighbour shows up by name after the round trip.
TEST(SessionDer, EveryFieldRoundTrips) {
    SSL_SESSION* ss = SSL_SESSION_new();
    ss->ssl_version = TLS1_3_VERSION;
    ss->cipher = ssl3_cipher_by_id(0x03001302);
    ASSERT_NE(ss->cipher, nullptr);
    // The id and the key have the largest sizes the decoder accepts, 32 and 512 bytes; one byte
    // more is refused in DecoderChecks.
    const Bytes id(32, 0x1D), ctx = {'s', 'i', 'd'}, mk(512, 0x6B);
    SSL_SESSION_set1_id(ss, id.data(), 32);
    SSL_SESSION_set1_id_context(ss, ctx.data(), 3);
    SSL_SESSION_set1_master_key(ss, mk.data(), mk.size());
    SSL_SESSION_set_created(ss, 0xFFFFFF00);
    SSL_SESSION_set_lifetime(ss, 0x200);  // wraps: recomputed on decoding
    ss->verify_result = -7;
    SSL_SESSION_set_host_name(ss, "host.example");
    // These fields are assigned directly instead of through a setter, so they need copies from the
    // library's own allocator. The session owns them from here on and the test does not free them.
    ss->psk_identity_hint = VARL_strdup("hint");
    ss->psk_identity = VARL_strdup("identity");
    ss->srp_username = VARL_strdup("srp user");
    ss->ticket = static_cast<unsigned char*>(VARL_memdup("TICKET-BYTES", 12));
    ss->ticket_len = 12;
    // All 32 bits set: DER integers are signed, so this needs a leading zero byte (00 FF FF FF FF)
    // and must not come back as -1 or cut short.
    ss->ticket_lifetime_hint = 0xFFFFFFFFu;
    ss->ticket_age_add = 0x80000001u;
    ss->ext.max_early_data = 16384;
    ss->flags = SSL_SESS_FLAG_EXTMS;
    ss->ext.max_fragment_len_mode = 3;
    ss->compress_meth = 1;
    ss->kex_group = 0x001D;
    SSL_SESSION_set_alpn(ss, reinterpret_cast<const unsigned char*>("h2"), 2);
    // The leading zero byte shows that the length counts, not a terminator; a string copy would
    // keep nothing. The check below therefore uses memcmp with 4 bytes.
    SSL_SESSION_set_ticket_appdata(ss, "\0app", 4);
    // A peer certificate keeps the session out of the direct form, so this encoding is made by the
    // templates.
    ss->peer = read_cert("TrustAnchorRootCertificate.crt");
    ASSERT_NE(ss->peer, nullptr);

    const Bytes der = encode(ss);
    ASSERT_FALSE(der.empty());
    SSL_SESSION* back = decode(der);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ssl_version, TLS1_3_VERSION);
    // Compares pointers: the decoder must attach the very same suite entry that the lookup by id
    // returned, not an equal one.
    EXPECT_EQ(back->cipher, ss->cipher);
    EXPECT_EQ(Bytes(back->session_id, back->session_id + back->session_id_length), id);
    EXPECT_EQ(Bytes(back->sid_ctx, back->sid_ctx + back->sid_ctx_length), ctx);
    EXPECT_EQ(Bytes(back->master_key.data(), back->master_key.data() + back->master_key_length), mk);
    EXPECT_EQ(back->time, 0xFFFFFF00u);
    EXPECT_EQ(back->timeout, 0x200u);
    // The overflow mark is worked out from time and lifetime: 0xFFFFFF00 + 0x200 is 0x100000100,
    // which does not fit in 32 bits.
    EXPECT_EQ(back->timeout_ovf, 1);
    EXPECT_EQ(back->verify_result, -7);
    EXPECT_STREQ(back->hostname, "host.example");
    EXPECT_STREQ(back->psk_identity_hint, "hint");
    EXPECT_STREQ(back->psk_identity, "identity");
    EXPECT_STREQ(back->srp_username, "srp user");
    EXPECT_EQ(Bytes(back->ticket, back->ticket + back->ticket_len), Bytes(ss->ticket, ss->ticket + 12));
    EXPECT_EQ(back->ticket_lifetime_hint, 0xFFFFFFFFu);
    EXPECT_EQ(back->ticket_age_add, 0x80000001u);
    EXPECT_EQ(back->ext.max_early_data, 16384u);
    EXPECT_EQ(back->flags, SSL_SESS_FLAG_EXTMS);
    EXPECT_EQ(back->ext.max_fragment_len_mode, 3);
    EXPECT_EQ(back->compress_meth, 1u);
    EXPECT_EQ(back->kex_group, 0x001Du);
    EXPECT_EQ(Bytes(back->ext.alpn_selected, back->ext.alpn_selected + back->ext.alpn_selected_len),
              (Bytes{'h', '2'}));
    EXPECT_EQ(back->ticket_appdata_len, 4u);
    EXPECT_EQ(std::memcmp(back->ticket_appdata, "\0app", 4), 0);
    ASSERT_NE(back->peer, nullptr);
    EXPECT_EQ(X509_compare(back->peer, ss->peer), 0);
    // What decodes encodes to the same bytes.
    EXPECT_EQ(encode(back), der);
    SSL_SESSION_release(back);
    SSL_SESSION_release(ss);
}

// Each case changes a fresh set of parts. The size limits come in pairs, such as a session id of
// 32 bytes accepted and 33 refused, so a limit that moves by one fails a case.
TEST(SessionDer, DecoderChecks) {
    struct Case {
        const char* what;
        void (*change)(Parts&);
        uint32_t reason;  // 0: accepted; ~0u: refused without a reason of its own
    } cases[] = {
        {"as made", [](Parts&) {}, 0},
        {"format version 2", [](Parts& p) { p.version = integer({2}); }, SSL_R_UNKNOWN_SSL_VERSION},
        {"ssl version 0x0200", [](Parts& p) { p.ssl_version = integer({2, 0}); }, SSL_R_UNSUPPORTED_SSL_VERSION},
        {"ssl version 0x0400", [](Parts& p) { p.ssl_version = integer({4, 0}); }, SSL_R_UNSUPPORTED_SSL_VERSION},
        {"DTLS 1.2", [](Parts& p) { p.ssl_version = integer({0x00, 0xFE, 0xFD}); }, 0},
        {"DTLS bad version", [](Parts& p) { p.ssl_version = integer({1, 0}); }, 0},
        {"cipher of 3 bytes", [](Parts& p) { p.cipher = octets({0, 0xC0, 0x2F}); }, SSL_R_CIPHER_CODE_WRONG_LENGTH},
        {"cipher of 1 byte", [](Parts& p) { p.cipher = octets({0x2F}); }, SSL_R_CIPHER_CODE_WRONG_LENGTH},
        {"unknown cipher", [](Parts& p) { p.cipher = octets({0xEE, 0xEE}); }, ~0u},
        {"session id of 33 bytes", [](Parts& p) { p.session_id = octets(Bytes(33, 1)); }, ~0u},
        {"session id of 32 bytes", [](Parts& p) { p.session_id = octets(Bytes(32, 1)); }, 0},
        {"master key of 513 bytes", [](Parts& p) { p.master_key = octets(Bytes(513, 1)); }, ~0u},
        {"master key of 512 bytes", [](Parts& p) { p.master_key = octets(Bytes(512, 1)); }, 0},
        {"comp id of 2 bytes", [](Parts& p) { p.rest = tagged(11, octets({1, 1})); }, SSL_R_BAD_LENGTH},
        {"comp id of 0 bytes", [](Parts& p) { p.rest = tagged(11, octets({})); }, SSL_R_BAD_LENGTH},
        {"id context of 33 bytes", [](Parts& p) { p.rest = tagged(4, octets(Bytes(33, 2))); }, ~0u},
        {"key arg is ignored", [](Parts& p) { p.rest = tlv(0x80, {1, 2, 3}); }, 0},
        {"no group", [](Parts& p) { p.rest = {}; }, 0},
        {"negative lifetime hint", [](Parts& p) { p.rest = tagged(9, integer({0xFF})); }, ~0u},
        {"fields out of order",
         [](Parts& p) { p.rest = cat({tagged(19, integer({0})), tagged(6, octets({'h'}))}); }, ~0u},
    };
    for (const auto& c : cases) {
        Parts parts;
        c.change(parts);
        // Errors from an earlier case would otherwise still be queued and could be taken for this
        // one's reason.
        ERR_empty_queue();
        SSL_SESSION* ss = decode(parts.der());
        if (c.reason == 0) {
            EXPECT_NE(ss, nullptr) << c.what;
        } else {
            EXPECT_EQ(ss, nullptr) << c.what;
            // Cases marked ~0u only have to be refused; which error they leave is not pinned down.
            if (c.reason != ~0u) {
                EXPECT_EQ(newest_reason(), c.reason) << c.what;
                EXPECT_EQ(ERR_LIBRARY_ID(ERR_peek_newest_code()), ERR_LIB_SSL) << c.what;
            }
        }
        // In the refused cases ss is null here, so the release function has to accept null.
        SSL_SESSION_release(ss);
    }
}

// 64-bit times keep their low 32 bits.
TEST(SessionDer, WideTimes) {
    Parts parts;
    // The time is 0x0100000005, whose low 32 bits are 5. The lifetime 0x0100 is 256, so the expiry
    // must be computed from the shortened time: 5 + 256 = 261.
    parts.rest = cat({tagged(1, integer({0x01, 0x00, 0x00, 0x00, 0x05})), tagged(2, integer({0x01, 0x00}))});
    SSL_SESSION* ss = decode(parts.der());
    ASSERT_NE(ss, nullptr);
    EXPECT_EQ(ss->time, 5u);
    EXPECT_EQ(ss->timeout, 256u);
    EXPECT_EQ(ss->calc_timeout, 261u);
    SSL_SESSION_release(ss);
}

TEST(SessionDer, IntoCallersSession) {
    SSL_SESSION* mine = SSL_SESSION_new();
    SSL_SESSION_set_host_name(mine, "old");
    SSL_SESSION* target = mine;
    Parts bad;
    // The bytes are still well-formed DER; it is the 3-byte suite code that gets them refused.
    bad.cipher = octets({1, 2, 3});
    Bytes der = bad.der();
    const unsigned char* p = der.data();
    EXPECT_EQ(d2i_SSL_SESSION(&target, &p, static_cast<long>(der.size())), nullptr);
    EXPECT_EQ(target, mine);  // kept, still ours
    // A refused input leaves the read pointer where it was, so the caller can still try the same
    // bytes another way.
    EXPECT_EQ(p, der.data());
    // The failed call must neither free the caller's session nor keep a reference to it.
    EXPECT_EQ(mine->references, 1);

    Parts good;
    good.rest = tagged(6, octets({'n', 'e', 'w'}));
    der = good.der();
    p = der.data();
    // On success the caller's own object is filled and returned. No second session is created, so
    // there is one release for mine, and the old host name is replaced.
    EXPECT_EQ(d2i_SSL_SESSION(&target, &p, static_cast<long>(der.size())), mine);
    EXPECT_STREQ(mine->hostname, "new");
    SSL_SESSION_release(mine);

    // A target that points to null receives the new session as well as the return value. It is
    // released once, through fresh.
    SSL_SESSION* fresh = nullptr;
    p = der.data();
    EXPECT_NE(d2i_SSL_SESSION(&fresh, &p, static_cast<long>(der.size())), nullptr);
    EXPECT_NE(fresh, nullptr);
    SSL_SESSION_release(fresh);
}

// A master key of any length up to 512 bytes (a derived secret, an external
// PSK, a decoded session's) reads back whole through the accessors, a copy
// of the session (which outlives the original) and the DER form; a shorter
// key after a longer one replaces it; 513 bytes are refused.
TEST(SessionDer, MasterKeysOfEveryLengthSurvive) {
    for (size_t len : {size_t{1}, size_t{48}, size_t{64}, size_t{65}, size_t{200}, size_t{512}}) {
        SCOPED_TRACE(len);
        Bytes key(len);
        // The step of 7 repeats only after 256 bytes and the start depends on the length, so a key
        // that is cut, shifted or left over from another round does not compare equal. For 48 the
        // bytes run 48, 55, 62.
        for (size_t i = 0; i < len; ++i) key[i] = static_cast<unsigned char>(i * 7 + len);
        SSL_SESSION* ss = SSL_SESSION_new();
        ASSERT_NE(ss, nullptr);
        ss->ssl_version = TLS1_3_VERSION;
        ss->cipher_id = 0x03001301;
        ss->cipher = ssl3_cipher_by_id(ss->cipher_id);
        ASSERT_EQ(SSL_SESSION_set1_master_key(ss, key.data(), key.size()), 1);
        // One byte larger than the longest key, so the length returned below is the key's own and
        // not the limit of the buffer.
        Bytes out(SSL_MAX_MASTER_KEY_LENGTH + 1);
        ASSERT_EQ(SSL_SESSION_view_master_key(ss, out.data(), out.size()), len);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(len)), key);

        SSL_SESSION* copy = SSL_SESSION_clone(ss);
        ASSERT_NE(copy, nullptr);
        const Bytes der = encode(ss);
        // Released before the copy is read, so a copy that merely pointed at the first session's
        // key would fail here.
        SSL_SESSION_release(ss);
        ASSERT_EQ(SSL_SESSION_view_master_key(copy, out.data(), out.size()), len);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(len)), key);

        SSL_SESSION* back = decode(der);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(SSL_SESSION_view_master_key(back, out.data(), out.size()), len);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(len)), key);

        // Replaces the decoded key with one of 32 bytes. For the longer lengths the reported size
        // must shrink, with no tail of the earlier key counted.
        const Bytes shorter(32, 0x5C);
        ASSERT_EQ(SSL_SESSION_set1_master_key(back, shorter.data(), shorter.size()), 1);
        ASSERT_EQ(SSL_SESSION_view_master_key(back, out.data(), out.size()), shorter.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 32), shorter);
        // Encoding, decoding and encoding again must settle on the same bytes after the
        // replacement. A failed decode yields empty bytes and so fails the comparison instead of
        // crashing.
        EXPECT_EQ(encode(back), [&] {
            SSL_SESSION* again = decode(encode(back));
            Bytes d = again != nullptr ? encode(again) : Bytes{};
            SSL_SESSION_release(again);
            return d;
        }());

        const Bytes too_long(SSL_MAX_MASTER_KEY_LENGTH + 1, 1);
        EXPECT_EQ(SSL_SESSION_set1_master_key(copy, too_long.data(), too_long.size()), 0);
        // A null buffer of size 0 asks for the length alone. It is still len, so the refused
        // 513-byte key did not disturb the length already set.
        EXPECT_EQ(SSL_SESSION_view_master_key(copy, nullptr, 0), len);
        SSL_SESSION_release(copy);
        SSL_SESSION_release(back);
    }
}

TEST(SessionDer, PemForm) {
    Parts parts;
    SSL_SESSION* ss = decode(parts.der());
    ASSERT_NE(ss, nullptr);
    BIO* out = BIO_create(BIO_sink_memory());
    ASSERT_EQ(PEM_write_bio_session(out, ss), 1);
    char* data = nullptr;
    // data points into the BIO's own memory, so the text is copied into a string while the BIO is
    // still alive.
    const long n = BIO_ctrl(out, BIO_CTRL_INFO, 0, &data);
    const std::string text(data, static_cast<size_t>(n));
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the text begins with the label.
    EXPECT_EQ(text.rfind("-----BEGIN SSL SESSION PARAMETERS-----\n", 0), 0u) << text;
    EXPECT_NE(text.find("-----END SSL SESSION PARAMETERS-----"), std::string::npos);
    BIO* in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    SSL_SESSION* back = PEM_read_bio_session(in, nullptr, nullptr, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(encode(back), encode(ss));
    BIO_release(in);
    // Another label is not a session.
    std::string other = text;
    // The new label is padded to the same 11 characters and replaces the first match, the one in
    // the BEGIN line. The rest of the text, END line included, stays as it was.
    other.replace(other.find("SSL SESSION"), 11, "X509 CRL   ");
    in = BIO_new_mem_buf(other.data(), static_cast<int>(other.size()));
    EXPECT_EQ(PEM_read_bio_session(in, nullptr, nullptr, nullptr), nullptr);
    BIO_release(in);
    BIO_release(out);
    SSL_SESSION_release(back);
    SSL_SESSION_release(ss);
    // The refused label leaves errors queued; clearing them keeps them out of later tests.
    ERR_empty_queue();
}

}  // namespace

namespace {

// The direct form (every session without a peer certificate) gives exactly
// the templates' bytes, and reads back what the templates read, over values
// at the edges of each field's type.
TEST(SessionDer, DirectFormMatchesTheTemplates) {
    struct Case {
        const char* what;
        void (*set)(SSL_SESSION*);
    } cases[] = {
        {"empty", [](SSL_SESSION*) {}},
        {"negative version and verify result",
         [](SSL_SESSION* s) {
             // The smallest signed values: -1 takes the single byte FF and INT32_MIN takes 80 00
             // 00 00. The two readers need only agree on whether such a version is acceptable.
             s->ssl_version = -1;
             s->verify_result = INT32_MIN;
         }},
        {"top-bit values",
         [](SSL_SESSION* s) {
             // Unsigned values whose top bit is set need a leading zero byte: 0x80 becomes 00 80,
             // 0x8000 becomes 00 80 00, and 0x80000000 takes five bytes.
             s->time = 0x80000000u;
             s->timeout = 0xFFFFFFFFu;
             s->ticket_lifetime_hint = 0x80;
             s->ticket_age_add = 0xFFFFFFFFu;
             s->ext.max_early_data = 0x8000;
             s->flags = 0x80000000u;
             s->kex_group = 0xFFFF;
             s->ext.max_fragment_len_mode = 0xFF;
             s->verify_result = 0x7F;
         }},
        {"one-byte values",
         [](SSL_SESSION* s) {
             s->time = 1;
             // The other side of that edge: 0x7F is the largest positive value in one byte and
             // -0x80, below, is the lowest, written as the byte 80 alone.
             s->timeout = 0x7F;
             s->ticket_age_add = 0x100;
             s->verify_result = -0x80;
             s->compress_meth = 0xFF;
         }},
        {"empty strings",
         [](SSL_SESSION* s) {
             SSL_SESSION_set_host_name(s, "");
             // A ticket that is present but has length 0 differs from no ticket at all. The null
             // checks after decoding make sure both readers treat that difference alike.
             s->ticket = static_cast<unsigned char*>(VARL_malloc(1));
             s->ticket_len = 0;
             SSL_SESSION_set_alpn(s, reinterpret_cast<const unsigned char*>("x"), 0);
         }},
        {"lengths across the length forms",
         [](SSL_SESSION* s) {
             const Bytes mk(300, 0xA5), id(32, 0x11);
             SSL_SESSION_set1_master_key(s, mk.data(), mk.size());
             SSL_SESSION_set1_id(s, id.data(), id.size());
             // 65536 bytes need a three-byte length, 83 01 00 00, while the 300-byte key takes 82
             // 01 2C.
             s->ticket = static_cast<unsigned char*>(VARL_malloc(0x10000));
             std::memset(s->ticket, 0x7E, 0x10000);
             s->ticket_len = 0x10000;
             // 127 is the last length in the short form (7F), 128 and 255 take one extra byte (81
             // 80, 81 FF) and 256 takes two (82 01 00). The enclosing tag crosses sooner: 127
             // characters plus their 2-byte header make 129.
             const std::string host(127, 'h'), srp(128, 's'), hint(255, 'i'), ident(256, 'd');
             SSL_SESSION_set_host_name(s, host.c_str());
             s->srp_username = VARL_strdup(srp.c_str());
             s->psk_identity_hint = VARL_strdup(hint.c_str());
             s->psk_identity = VARL_strdup(ident.c_str());
             // The byte vector is gone at the end of this statement, so the session has to hold
             // its own copy.
             SSL_SESSION_set_ticket_appdata(s, Bytes(200, 3).data(), 200);
         }},
        {"cipher known by its code only",
         [](SSL_SESSION* s) {
             s->cipher = nullptr;
             // With no suite attached, the code EE EE is written from the id. DecoderChecks shows
             // that decoding refuses this code, so here the readers are compared in refusing.
             s->cipher_id = 0x0300EEEE;
         }},
    };
    for (const auto& c : cases) {
        SSL_SESSION* ss = SSL_SESSION_new();
        ss->ssl_version = TLS1_3_VERSION;
        ss->cipher = ssl3_cipher_by_id(0x03001301);
        ASSERT_NE(ss->cipher, nullptr);
        c.set(ss);
        const Bytes direct = encode(ss), general = encode_by_template(ss);
        ASSERT_FALSE(direct.empty()) << c.what;
        EXPECT_EQ(direct, general) << c.what;
        // Read back both ways: the same session (its encoding), the same end.
        const unsigned char* p = direct.data();
        // Each reader moves its own cursor over the same bytes, so the two end positions can be
        // compared, after a refusal too.
        const unsigned char* q = direct.data();
        SSL_SESSION* a = d2i_SSL_SESSION(nullptr, &p, static_cast<long>(direct.size()));
        SSL_SESSION* b = ssl_session_decode_by_template(nullptr, &q, static_cast<long>(direct.size()));
        EXPECT_EQ(a == nullptr, b == nullptr) << c.what;
        EXPECT_EQ(p - direct.data(), q - direct.data()) << c.what;
        if (a != nullptr && b != nullptr) {
            // Both sessions are written by the templates, so a mistake in the direct writer cannot
            // hide a difference between the readers. The null checks that follow look at the
            // pointers themselves, not the encoded form.
            EXPECT_EQ(encode_by_template(a), encode_by_template(b)) << c.what;
            EXPECT_EQ(a->ticket == nullptr, b->ticket == nullptr) << c.what;
            EXPECT_EQ(a->ext.alpn_selected == nullptr, b->ext.alpn_selected == nullptr) << c.what;
            EXPECT_EQ(a->hostname == nullptr, b->hostname == nullptr) << c.what;
        }
        SSL_SESSION_release(a);
        SSL_SESSION_release(b);
        SSL_SESSION_release(ss);
        ERR_empty_queue();
    }
}

// Inputs outside the direct form's exact shape are the templates' to judge:
// both readers accept or refuse each alike, with the same reason, the same
// end and the same session.
TEST(SessionDer, DirectReaderLeavesOtherFormsToTheTemplates) {
    // The contents are 66 bytes, so the outer header is just 30 42. The indefinite-length case
    // relies on this when it skips two bytes to replace the header.
    const Bytes base = Parts().der();
    struct Case {
        const char* what;
        Bytes der;
    } cases[] = {
        {"as made", base},
        {"trailing bytes after the session", cat({base, Bytes{0x05, 0x00}})},
        {"long-form length of a short field",
         tlv(0x30, cat({integer({1}), integer({3, 3}), Bytes{0x04, 0x81, 0x02, 0xC0, 0x2F}, octets({}), octets({})}))},
        {"length with a leading zero byte",
         tlv(0x30, cat({integer({1}), integer({3, 3}), Bytes{0x04, 0x82, 0x00, 0x02, 0xC0, 0x2F}, octets({}),
                        octets({})}))},
        {"non-minimal integer",
         tlv(0x30, cat({integer({0, 1}), integer({3, 3}), octets({0xC0, 0x2F}), octets({}), octets({})}))},
        {"zero time written", tlv(0x30, cat({integer({1}), integer({3, 3}), octets({0xC0, 0x2F}), octets({}),
                                             octets({}), tagged(1, integer({0}))}))},
        {"negative time", tlv(0x30, cat({integer({1}), integer({3, 3}), octets({0xC0, 0x2F}), octets({}),
                                         octets({}), tagged(1, integer({0xFF, 0x00}))}))},
        {"group of 2^32", tlv(0x30, cat({integer({1}), integer({3, 3}), octets({0xC0, 0x2F}), octets({}), octets({}),
                                         tagged(19, integer({1, 0, 0, 0, 0}))}))},
        {"negative group", tlv(0x30, cat({integer({1}), integer({3, 3}), octets({0xC0, 0x2F}), octets({}),
                                          octets({}), tagged(19, integer({0xFF}))}))},
        {"two values under one tag",
         tlv(0x30, cat({integer({1}), integer({3, 3}), octets({0xC0, 0x2F}), octets({}), octets({}),
                        tagged(6, cat({octets({'a'}), octets({'b'})}))}))},
        {"constructed octet string",
         tlv(0x30, cat({integer({1}), integer({3, 3}), tlv(0x24, octets({0xC0, 0x2F})), octets({}), octets({})}))},
        {"key argument", tlv(0x30, cat({integer({1}), integer({3, 3}), octets({0xC0, 0x2F}), octets({}), octets({}),
                                         tlv(0x80, {9})}))},
        {"an unknown field", tlv(0x30, cat({integer({1}), integer({3, 3}), octets({0xC0, 0x2F}), octets({}),
                                            octets({}), tagged(20, integer({1}))}))},
        {"no master key", tlv(0x30, cat({integer({1}), integer({3, 3}), octets({0xC0, 0x2F}), octets({})}))},
        {"sequence longer than the input", Bytes(base.begin(), base.end() - 1)},
        {"indefinite length", cat({Bytes{0x30, 0x80}, Bytes(base.begin() + 2, base.end()), Bytes{0, 0}})},
    };
    for (const auto& c : cases) {
        ERR_empty_queue();
        const unsigned char* p = c.der.data();
        // Calls the decoder directly because the decode helper insists that an accepted input is
        // used up, which the case with trailing bytes would break.
        SSL_SESSION* a = d2i_SSL_SESSION(nullptr, &p, static_cast<long>(c.der.size()));
        // The error code is saved before the queue is emptied for the second reader; 0 stands for
        // an accepted input.
        const uint32_t reason_a = a == nullptr ? static_cast<uint32_t>(ERR_peek_newest_code()) : 0;
        ERR_empty_queue();
        const unsigned char* q = c.der.data();
        SSL_SESSION* b = ssl_session_decode_by_template(nullptr, &q, static_cast<long>(c.der.size()));
        const uint32_t reason_b = b == nullptr ? static_cast<uint32_t>(ERR_peek_newest_code()) : 0;
        EXPECT_EQ(a == nullptr, b == nullptr) << c.what;
        EXPECT_EQ(reason_a, reason_b) << c.what;
        // The end need not be the end of the input, only the same for both readers.
        EXPECT_EQ(p - c.der.data(), q - c.der.data()) << c.what;
        if (a != nullptr && b != nullptr) {
            EXPECT_EQ(encode_by_template(a), encode_by_template(b)) << c.what;
        }
        SSL_SESSION_release(a);
        SSL_SESSION_release(b);
    }
    ERR_empty_queue();
}

}  // namespace
