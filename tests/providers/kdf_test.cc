// The provider KDFs through the KDF front end: HKDF (RFC 5869), the TLS 1.3
// KDF and the TLS 1.2/1.0 PRF (composed from the tested HMAC and HKDF by
// their RFC definitions), PBKDF2 (RFC 6070, RFC 7914), PKCS12KDF (RFC 7292
// Appendix B written out), SCRYPT (RFC 7914), and the error tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/err.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/hmac.h"
#include "varnel/mac.h"
#include "varnel/params.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The newest entry is read, not the oldest, because a test often makes several failing calls in a
// row without emptying the queue between them.
uint32_t last_code() { return ERR_peek_newest_code(); }
uint32_t prov_code(int reason) { return static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_PROV, reason)); }

// A parameter list built piece by piece; strings and bytes are kept alive.
class Params {
public:
    // The adders return the object so calls can be chained. They record an index and not a
    // pointer, since a vector that grows moves its elements; addresses are taken later, in get().
    Params& str(const char* key, const std::string& v) {
        strings_.push_back(v);
        keys_.push_back({key, 's', strings_.size() - 1});
        return *this;
    }
    Params& bytes(const char* key, const Bytes& v) {
        blobs_.push_back(v);
        keys_.push_back({key, 'b', blobs_.size() - 1});
        return *this;
    }
    Params& u64(const char* key, uint64_t v) {
        nums_.push_back(v);
        keys_.push_back({key, 'u', nums_.size() - 1});
        return *this;
    }
    Params& i32(const char* key, int v) {
        ints_.push_back(v);
        keys_.push_back({key, 'i', ints_.size() - 1});
        return *this;
    }
    // Builds the array afresh, so one Params can serve several calls and can be extended between
    // them. Entries keep the order they were added in, and a key may appear more than once, which
    // the "info" and "seed" tests rely on. The pointer returned, and the values it refers to, hold
    // until the next get(), the next addition or the end of the object.
    const VARL_PARAM* get() {
        built_.clear();
        for (const auto& k : keys_) {
            switch (k.kind) {
                // The length is given as 0, so the end of the text has to come from the
                // terminating NUL that std::string::data() guarantees.
                case 's': built_.push_back(VARL_PARAM_make_utf8_string(k.key, strings_[k.index].data(), 0)); break;
                case 'b':
                    // data() of an empty vector may be null. The address of empty_ with size 0
                    // keeps the entry a value that is present but empty, which is what the empty
                    // password tests need.
                    built_.push_back(VARL_PARAM_make_octet_string(
                        k.key, blobs_[k.index].empty() ? static_cast<void*>(&empty_) : blobs_[k.index].data(),
                        blobs_[k.index].size()));
                    break;
                // The entry holds the address of the number in nums_, not a copy, so the Params
                // object has to outlive the call that reads the list.
                case 'u': built_.push_back(VARL_PARAM_make_uint64(k.key, &nums_[k.index])); break;
                default: built_.push_back(VARL_PARAM_make_int(k.key, &ints_[k.index])); break;
            }
        }
        built_.push_back(VARL_PARAM_make_terminator());
        return built_.data();
    }

private:
    // kind picks the vector that index refers to: 's' strings_, 'b' blobs_, 'u' nums_ and 'i'
    // ints_.
    struct Key {
        const char* key;
        char kind;
        size_t index;
    };
    std::vector<Key> keys_;
    std::vector<std::string> strings_;
    std::vector<Bytes> blobs_;
    std::vector<uint64_t> nums_;
    std::vector<int> ints_;
    std::vector<VARL_PARAM> built_;
    unsigned char empty_ = 0;
};

// Owns one fetched KDF and one context of it for the length of a scope. Objects are used in place
// and not copied, because the destructor disposes of both pointers.
class Kdf {
public:
    explicit Kdf(const char* name) {
        kdf_ = EVP_KDF_obtain(nullptr, name, nullptr);
        // An unknown name leaves both pointers null instead of failing here; KdfContract asserts
        // the context before it goes on.
        ctx_ = kdf_ ? EVP_KDF_CTX_new(kdf_) : nullptr;
    }
    ~Kdf() {
        // The error queue is emptied last, so failures a test provokes do not reach the next one.
        // This also happens when a helper's local Kdf ends, as in expand_label, so an error code
        // must be read before such a helper runs.
        EVP_KDF_CTX_dispose(ctx_);
        EVP_KDF_release(kdf_);
        ERR_empty_queue();
    }
    EVP_KDF_CTX* ctx() const { return ctx_; }
    int set(Params& p) { return EVP_KDF_CTX_apply_params(ctx_, p.get()); }
    // The derived bytes in hex, "" when the derive fails.
    std::string derive(size_t len, Params* p = nullptr) {
        // At least one byte is allocated so that the output pointer is not null for length 0. The
        // length passed on is still 0, which lets the "no length" rows reach the KDF's own check.
        Bytes out(len ? len : 1);
        // Without p the derivation runs on what earlier calls left in the context; several tests
        // depend on that to see which values are kept.
        if (!EVP_KDF_derive_key(ctx_, out.data(), len, p ? p->get() : nullptr)) return "";
        return to_hex(out.data(), len);
    }

private:
    EVP_KDF* kdf_ = nullptr;
    EVP_KDF_CTX* ctx_ = nullptr;
};

// ---- HMAC-based references by their definitions

Bytes hmac(const char* md_name, const Bytes& key, const Bytes& msg) {
    static const unsigned char kEmpty[1] = {0};
    EVP_MD* md = EVP_MD_obtain(nullptr, md_name, nullptr);
    HMAC_STATE* s = HMAC_STATE_alloc();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // An empty key is passed as a real pointer with length 0, because data() of an empty vector
    // may be null. The EXPECT lines report a failure but let the helper run on.
    EXPECT_EQ(HMAC_begin(s, key.empty() ? kEmpty : key.data(), static_cast<int>(key.size()), md, nullptr), 1);
    EXPECT_EQ(HMAC_feed(s, msg.data(), msg.size()), 1);
    EXPECT_EQ(HMAC_finish(s, out, &n), 1);
    HMAC_STATE_dispose(s);
    EVP_MD_release(md);
    return Bytes(out, out + n);
}

// The first argument is taken by value, so the caller's bytes stay as they were unless the result
// is assigned back.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// P_hash of RFC 5246 section 5.
Bytes p_hash(const char* md, const Bytes& secret, const Bytes& seed, size_t len) {
    Bytes out, a = hmac(md, secret, seed);
    // a starts as A(1) = HMAC(secret, seed). A round appends HMAC(secret, A(i) + seed) and then
    // moves on to A(i+1) = HMAC(secret, A(i)). For SHA2-256 and len 33 two rounds give 64 bytes,
    // which the resize cuts to 33.
    while (out.size() < len) {
        out = cat(out, hmac(md, secret, cat(a, seed)));
        a = hmac(md, secret, a);
    }
    out.resize(len);
    return out;
}

Bytes digest(const char* name, const Bytes& data) {
    EVP_MD* md = EVP_MD_obtain(nullptr, name, nullptr);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_EQ(EVP_DigestOneShot(data.data(), data.size(), out, &n, md, nullptr), 1);
    EVP_MD_release(md);
    return Bytes(out, out + n);
}

// ---- HKDF

TEST(Hkdf, Rfc5869AllThreeModes) {
    for (const char* file : {"kdf/rfc-5869-HKDF-SHA256.txt", "kdf/rfc-5869-HKDF-SHA1.txt"}) {
        // A case's fields run over several blank-line groups: COUNT starts one.
        std::vector<tamzel_test::VectorCase> cases;
        for (const auto& g : tamzel_test::load_vectors(file)) {
            if (g.has("COUNT") || cases.empty()) cases.push_back(g);
            // Fields of later groups are merged into the open case. For a group that has just
            // started a case this writes the same values again, which changes nothing.
            for (const auto& [k, v] : g.fields) cases.back().fields[k] = v;
        }
        ASSERT_GE(cases.size(), 3u);
        for (const auto& c : cases) {
            if (!c.has("Hash")) continue;
            SCOPED_TRACE(std::string(file) + " line " + std::to_string(c.line));
            // The vector files and the library spell the digest differently: "SHA-256" becomes
            // "SHA2-256", and any other value is taken as SHA1.
            const std::string md = c.str("Hash") == "SHA-256" ? "SHA2-256" : "SHA1";
            const size_t len = static_cast<size_t>(c.num("L"));
            const Bytes prk = c.bytes("PRK");
            // Mode 0 extracts and expands, 1 stops after the extract and 2 only expands. So mode 2
            // takes the file's PRK as its key, and mode 1 must return that PRK, whose size is the
            // digest size, in place of the OKM.
            for (int mode = 0; mode < 3; mode++) {
                Kdf k("HKDF");
                Params p;
                p.str("digest", md).i32("mode", mode).bytes("salt", c.bytes("salt")).bytes("info", c.bytes("info"));
                p.bytes("key", mode == 2 ? prk : c.bytes("IKM"));
                const std::string want = mode == 1 ? to_hex(prk) : c.str("OKM");
                EXPECT_EQ(k.derive(mode == 1 ? prk.size() : len, &p), want) << "mode " << mode;
            }
        }
    }
}

// One context through every case, mode and digest in turn: the HMAC state
// it keeps between derivations is keyed afresh each time.
TEST(Hkdf, OneContextThroughEveryCase) {
    Kdf k("HKDF");
    int runs = 0;
    // The second round starts from the state the last case of the second file left behind, so the
    // first case is also tried on a used context.
    for (int round = 0; round < 2; round++) {
        for (const char* file : {"kdf/rfc-5869-HKDF-SHA256.txt", "kdf/rfc-5869-HKDF-SHA1.txt"}) {
            std::vector<tamzel_test::VectorCase> cases;
            for (const auto& g : tamzel_test::load_vectors(file)) {
                if (g.has("COUNT") || cases.empty()) cases.push_back(g);
                for (const auto& [key, v] : g.fields) cases.back().fields[key] = v;
            }
            for (const auto& c : cases) {
                if (!c.has("Hash")) continue;
                SCOPED_TRACE(std::string(file) + " line " + std::to_string(c.line));
                const std::string md = c.str("Hash") == "SHA-256" ? "SHA2-256" : "SHA1";
                const Bytes prk = c.bytes("PRK");
                // An empty salt keeps the one set before: start over.
                if (c.bytes("salt").empty()) EVP_KDF_CTX_restart(k.ctx());
                // Within a case the mode changes on the same context, so a mode or key left over
                // from the previous derivation would show up as a wrong result.
                for (int mode : {1, 0, 2}) {
                    Params p;
                    p.str("digest", md).i32("mode", mode).bytes("salt", c.bytes("salt")).bytes("info", c.bytes("info"));
                    p.bytes("key", mode == 2 ? prk : c.bytes("IKM"));
                    const size_t len = mode == 1 ? prk.size() : static_cast<size_t>(c.num("L"));
                    EXPECT_EQ(k.derive(len, &p), mode == 1 ? to_hex(prk) : c.str("OKM")) << "mode " << mode;
                    runs++;
                }
            }
        }
    }
    // One case accounts for 3 modes times 2 rounds, or 6 runs, so 18 runs need at least three
    // cases. This keeps the test from passing on files that yielded nothing.
    EXPECT_GE(runs, 18);
}

TEST(Hkdf, ModesSizesAndInfo) {
    Kdf k("HKDF");
    Params mode;
    // The lower-case spelling is deliberate: the mode text is matched without regard to case, as
    // other tests give it in capitals.
    mode.str("mode", "extract_only").str("digest", "SHA2-256");
    ASSERT_EQ(k.set(mode), 1);
    // Extract-only has one possible length, the 32 bytes of SHA2-256. The same query on the
    // expand-only context further down gives 0xFFFFFFFF, meaning no fixed size.
    EXPECT_EQ(EVP_KDF_CTX_output_size(k.ctx()), 32u);
    Params key;
    key.bytes("key", Bytes(22, 0x0b));
    // Extract-only does not shorten its result: 31 bytes is refused with reason 139, not cut from
    // 32.
    EXPECT_EQ(k.derive(31, &key), "");
    EXPECT_EQ(last_code(), prov_code(139));
    // These are integers on either side of the valid range 0 to 2.
    for (int bad : {3, -1}) {
        Params p;
        p.i32("mode", bad);
        EXPECT_EQ(k.set(p), 0);
        EXPECT_EQ(last_code(), prov_code(125));
    }
    Params bad_text;
    // "EXPAND" is a mere beginning of "EXPAND_ONLY"; the whole word has to match.
    bad_text.str("mode", "EXPAND");
    EXPECT_EQ(k.set(bad_text), 0);

    // 1000 + 1048 bytes of info fill the buffer; one byte more fails.
    Kdf e("HKDF");
    Params full;
    full.str("digest", "SHA2-256").str("mode", "EXPAND_ONLY").bytes("key", Bytes(32, 1));
    // Two "info" entries in one list are joined in order and do not replace one another. The
    // single 2048-byte value given to the context named one must therefore derive the same 40
    // bytes.
    full.bytes("info", Bytes(1000, 'a')).bytes("info", Bytes(1048, 'b'));
    ASSERT_EQ(e.set(full), 1);
    EXPECT_EQ(EVP_KDF_CTX_output_size(e.ctx()), 0xFFFFFFFFu);
    const std::string joined = e.derive(40);
    Params over;
    over.bytes("info", Bytes(1000, 'a')).bytes("info", Bytes(1048, 'b')).bytes("info", Bytes(1, 'c'));
    EXPECT_EQ(e.set(over), 0);
    Kdf one("HKDF");
    Params single;
    single.str("digest", "SHA2-256").str("mode", "EXPAND_ONLY").bytes("key", Bytes(32, 1));
    single.bytes("info", cat(Bytes(1000, 'a'), Bytes(1048, 'b')));
    EXPECT_EQ(one.derive(40, &single), joined);
    // 255 blocks are the most an expansion gives.
    EXPECT_EQ(one.derive(255 * 32).size(), 2u * 255 * 32);
    EXPECT_EQ(one.derive(255 * 32 + 1), "");
}

TEST(Hkdf, ErrorTable) {
    struct Case {
        const char* what;
        bool digest, key;
        size_t len;
        int reason;
    };
    // A row leaves out one thing and supplies the others, so the reason code can be traced to what
    // is missing.
    for (const Case& c : {Case{"no digest", false, true, 10, 129}, Case{"no key", true, false, 10, 128},
                          Case{"no length", true, true, 0, 105}}) {
        SCOPED_TRACE(c.what);
        Kdf k("HKDF");
        Params p;
        if (c.digest) p.str("digest", "SHA2-256");
        if (c.key) p.bytes("key", Bytes(8, 1));
        EXPECT_EQ(k.derive(c.len, &p), "");
        EXPECT_EQ(last_code(), prov_code(c.reason));
    }
    Kdf k("HKDF");
    Params wrong_type;
    // The key must arrive as octets and the digest name as text. The right key name with the other
    // data type makes the call fail; it is not ignored.
    wrong_type.str("key", "text");
    EXPECT_EQ(k.set(wrong_type), 0);
    Params digest_as_bytes;
    digest_as_bytes.bytes("digest", text("SHA2-256"));
    EXPECT_EQ(k.set(digest_as_bytes), 0);
    EXPECT_EQ(EVP_KDF_CTX_apply_params(k.ctx(), nullptr), 1);
    VARL_PARAM none[] = {VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_KDF_CTX_read_params(k.ctx(), none), -2);
}

// The first derive stores digest, key, salt and info in the context. After the restart a derive
// without parameters must fail, and giving the same list again must bring back the first result,
// so nothing of the old state mixes in.
TEST(Hkdf, ResetGivesAFreshContext) {
    Kdf k("HKDF");
    Params p;
    p.str("digest", "SHA2-256").bytes("key", Bytes(16, 3)).bytes("salt", Bytes(4, 4)).bytes("info", text("i"));
    const std::string first = k.derive(20, &p);
    ASSERT_NE(first, "");
    EVP_KDF_CTX_restart(k.ctx());
    EXPECT_EQ(k.derive(20), "");  // no digest, no key
    EXPECT_EQ(k.derive(20, &p), first);
}

// ---- TLS13-KDF

// HKDF-Expand-Label of RFC 8446 section 7.1 composed from HKDF.
Bytes expand_label(const char* md, const Bytes& secret, const std::string& label, const Bytes& context,
                   size_t len) {
    const std::string full = "tls13 " + label;
    // The info block is the length in two bytes, high byte first, then the label with a length
    // byte before it and the context with another. For label "key", no context and len 16 it is 00
    // 10 09, the nine characters of "tls13 key" and 00, 13 bytes in all. One-byte lengths limit
    // label and context to 255 bytes.
    Bytes info = {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), static_cast<uint8_t>(full.size())};
    info = cat(cat(info, text(full)), Bytes{static_cast<uint8_t>(context.size())});
    info = cat(info, context);
    Kdf k("HKDF");
    Params p;
    p.str("digest", md).str("mode", "EXPAND_ONLY").bytes("key", secret).bytes("info", info);
    return hex(k.derive(len, &p));
}

Bytes hkdf_extract(const char* md, const Bytes& salt, const Bytes& ikm) {
    Kdf k("HKDF");
    Params p;
    p.str("digest", md).str("mode", "EXTRACT_ONLY").bytes("key", ikm);
    if (!salt.empty()) p.bytes("salt", salt);
    // The length asked for is SHA-256's 32 bytes whatever md is. Since extract-only accepts
    // nothing but the digest size, md has to be a digest with 32 bytes of output.
    return hex(k.derive(EVP_MD_get_size(EVP_builtin_sha256()), &p));
}

TEST(Tls13Kdf, ExpandLabelAndDeriveSecret) {
    const Bytes secret = hex("33ab8fdebe2bde2377d006321373a2e8941cd3ed2b2017eee1d84434338dfa86");
    const Bytes transcript = digest("SHA2-256", text("ClientHello...ServerHello"));
    struct Row {
        const char* label;
        Bytes context;
        size_t len;
    };
    for (const Row& r : {Row{"key", {}, 16}, Row{"iv", {}, 12}, Row{"c hs traffic", transcript, 32},
                         Row{"finished", {}, 32}}) {
        SCOPED_TRACE(r.label);
        Kdf k("TLS13-KDF");
        Params p;
        p.str("digest", "SHA2-256").str("mode", "EXPAND_ONLY").bytes("key", secret).bytes("prefix", text("tls13 "));
        p.bytes("label", text(r.label));
        // A row without context leaves "data" out altogether. The result must equal an expansion
        // whose context has length 0.
        if (!r.context.empty()) p.bytes("data", r.context);
        EXPECT_EQ(k.derive(r.len, &p), to_hex(expand_label("SHA2-256", secret, r.label, r.context, r.len)));
    }
}

TEST(Tls13Kdf, ExtractStepOfTheKeySchedule) {
    const size_t h = 32;
    // Early secret: no key, no salt: HMAC(empty, h zeros).
    Kdf early("TLS13-KDF");
    Params p1;
    p1.str("digest", "SHA2-256").str("mode", "EXTRACT_ONLY");
    const std::string early_secret = early.derive(h, &p1);
    // With neither key nor salt given, the KDF must put 32 zero bytes in place of the key and use
    // an empty HMAC key for the salt.
    EXPECT_EQ(early_secret, to_hex(hmac("SHA2-256", {}, Bytes(h, 0))));
    // Handshake secret: Extract(Derive-Secret(early, "derived", ""), ikm).
    const Bytes ikm = hex("8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");
    Kdf hs("TLS13-KDF");
    Params p2;
    // The salt here is the previous secret itself, not the derived one. In extract mode the KDF
    // must first expand it with prefix, label and the hash of an empty message, and use that
    // result as the real salt. The reference takes these two steps separately through expand_label
    // and hkdf_extract.
    p2.str("digest", "SHA2-256").str("mode", "EXTRACT_ONLY").bytes("key", ikm).bytes("salt", hex(early_secret));
    p2.bytes("prefix", text("tls13 ")).bytes("label", text("derived"));
    const Bytes derived = expand_label("SHA2-256", hex(early_secret), "derived", digest("SHA2-256", {}), h);
    EXPECT_EQ(hs.derive(h, &p2), to_hex(hkdf_extract("SHA2-256", derived, ikm)));
    EXPECT_EQ(hs.derive(h - 1), "");
    EXPECT_EQ(last_code(), prov_code(139));
}

TEST(Tls13Kdf, ModeAndContextHashRules) {
    Kdf k("TLS13-KDF");
    Params no_mode;
    no_mode.str("digest", "SHA2-256");
    // For this KDF a non-empty list without "mode" is refused even if the rest is valid. That is
    // why the later lists of this test repeat the mode although the context already has one.
    EXPECT_EQ(k.set(no_mode), 0);
    EXPECT_EQ(last_code(), prov_code(125));
    // A set call without "data" empties the context hash.
    const Bytes secret(32, 9);
    Params with_data;
    with_data.str("digest", "SHA2-256").str("mode", "EXPAND_ONLY").bytes("key", secret);
    with_data.bytes("prefix", text("tls13 ")).bytes("label", text("x")).bytes("data", Bytes(32, 7));
    ASSERT_EQ(k.set(with_data), 1);
    Params again;
    again.str("mode", "EXPAND_ONLY");
    ASSERT_EQ(k.set(again), 1);
    EXPECT_EQ(k.derive(16), to_hex(expand_label("SHA2-256", secret, "x", {}, 16)));
    // Values replaced by shorter ones (kept in the buffers of the longer):
    // only the new bytes count.
    const Bytes short_secret(20, 5);
    Params longer;
    // This list plants values longer than those that follow: a 14-byte label against 1 byte, and
    // 48 bytes of data against 5. The key shrinks from 32 to 20 bytes as well.
    longer.str("mode", "EXPAND_ONLY").bytes("label", text("a longer label")).bytes("data", Bytes(48, 3));
    ASSERT_EQ(k.set(longer), 1);
    Params shorter;
    shorter.str("mode", "EXPAND_ONLY").bytes("key", short_secret).bytes("label", text("y")).bytes("data", Bytes(5, 1));
    EXPECT_EQ(k.derive(16, &shorter), to_hex(expand_label("SHA2-256", short_secret, "y", Bytes(5, 1), 16)));
    // A refused context hash drops the one before.
    int not_octets = 0;
    VARL_PARAM bad[] = {VARL_PARAM_make_int("data", &not_octets), VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_KDF_CTX_apply_params(k.ctx(), bad), 0);
    // The refused call touches the context hash alone: secret, label and mode are still those of
    // the list before, while the context is now empty.
    EXPECT_EQ(k.derive(16), to_hex(expand_label("SHA2-256", short_secret, "y", {}, 16)));
    Kdf none("TLS13-KDF");
    EXPECT_EQ(none.derive(16), "");
    EXPECT_EQ(last_code(), prov_code(129));
}

// ---- TLS1-PRF

TEST(Tls1Prf, Sha256ByDefinitionWithSeedsJoined) {
    const Bytes secret = hex("9b63232436de25e783fae7d5b7c17e88"), label = text("test label"),
                seed = hex("a0ba9f936cda311827a6f796ffd5198c");
    // The lengths lie around the 32-byte block: part of one, exactly one, one byte over, and 100 =
    // 3 * 32 + 4, which ends in a cut fourth block.
    for (size_t len : {1u, 32u, 33u, 100u}) {
        SCOPED_TRACE(len);
        Kdf k("TLS1-PRF");
        Params p;
        // The label is passed as a first "seed" entry. Both entries have to be joined in list
        // order, just as cat(label, seed) does for the reference.
        p.str("digest", "SHA2-256").bytes("secret", secret).bytes("seed", label).bytes("seed", seed);
        EXPECT_EQ(k.derive(len, &p), to_hex(p_hash("SHA2-256", secret, cat(label, seed), len)));
    }
}

TEST(Tls1Prf, Md5Sha1SplitsTheSecret) {
    const Bytes seed = text("master secretclient-randomserver-random");
    for (size_t n : {5u, 48u, 0u}) {
        SCOPED_TRACE(n);
        Bytes secret(n);
        for (size_t i = 0; i < n; i++) secret[i] = static_cast<uint8_t>(0x20 + i);
        // The half is rounded up, so an odd secret shares its middle byte. For 5 bytes half is 3:
        // s1 is bytes 0 to 2 and s2 is bytes 2 to 4. For 48 the halves are 24 bytes with no
        // overlap, and for 0 both are empty.
        const size_t half = (n + 1) / 2;
        const Bytes s1(secret.begin(), secret.begin() + static_cast<long>(half)),
            s2(secret.end() - static_cast<long>(half), secret.end());
        Bytes want = p_hash("MD5", s1, seed, 48);
        const Bytes b = p_hash("SHA1", s2, seed, 48);
        // The MD5 and SHA1 streams are computed to the same 48 bytes and combined with XOR. MD5
        // needs three 16-byte blocks; SHA1 needs three of 20, cut from 60.
        for (size_t i = 0; i < want.size(); i++) want[i] ^= b[i];
        Kdf k("TLS1-PRF");
        Params p;
        p.str("digest", "md5-sha1").bytes("secret", secret).bytes("seed", seed);
        EXPECT_EQ(k.derive(48, &p), to_hex(want));
        // Another digest after it gives the single construction again.
        Params sha;
        // Only the digest is given; secret and seed must survive the change, and the whole secret
        // is then used again, not a half.
        sha.str("digest", "SHA2-256");
        ASSERT_EQ(k.set(sha), 1);
        EXPECT_EQ(k.derive(48), to_hex(p_hash("SHA2-256", secret, seed, 48)));
    }
}

TEST(Tls1Prf, ErrorTable) {
    struct Case {
        const char* what;
        bool digest, secret, seed;
        size_t len;
        int reason;
    };
    for (const Case& c :
         {Case{"no digest", false, true, true, 8, 129}, Case{"no secret", true, false, true, 8, 132},
          Case{"no seed", true, true, false, 8, 140}, Case{"no length", true, true, true, 0, 105}}) {
        SCOPED_TRACE(c.what);
        Kdf k("TLS1-PRF");
        Params p;
        if (c.digest) p.str("digest", "SHA2-256");
        if (c.secret) p.bytes("secret", Bytes(8, 1));
        if (c.seed) p.bytes("seed", text("seed"));
        EXPECT_EQ(k.derive(c.len, &p), "");
        EXPECT_EQ(last_code(), prov_code(c.reason));
    }
    Kdf k("TLS1-PRF");
    Params big;
    // The pieces add up to 1025 bytes. The limit applies to the joined seed, as neither piece is
    // refused for its own size.
    big.bytes("seed", Bytes(1000, 1)).bytes("seed", Bytes(25, 2));
    EXPECT_EQ(k.set(big), 0);
    Params bad;
    bad.str("digest", "NO-SUCH-DIGEST");
    EXPECT_EQ(k.set(bad), 0);
    EXPECT_EQ(EVP_KDF_CTX_output_size(k.ctx()), 0xFFFFFFFFu);
}

// ---- PBKDF2

std::string unescape(const std::string& s) {
    // Turns the two characters backslash and 0 into one NUL byte and keeps any other backslash as
    // it is. The ten characters of pass\0word become nine bytes. A backslash at the very end is
    // kept, because the length test comes before the look at the next character.
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '0') {
            out.push_back('\0');
            i++;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

void rfc6070(bool long_cases) {
    for (const auto& c : tamzel_test::load_vectors("kdf/rfc-6070-PBKDF2-SHA1.txt")) {
        const uint64_t iter = static_cast<uint64_t>(c.num("ITERATIONS"));
        // Cases above 100000 iterations run in the _long test and the rest in the quick one, so a
        // test filter can leave the slow ones out and no case runs twice.
        if ((iter > 100000) != long_cases) continue;
        SCOPED_TRACE(c.line);
        Kdf k("PBKDF2");
        Params p;
        p.bytes("pass", text(unescape(c.str("PASSWORD")))).bytes("salt", text(unescape(c.str("SALT"))));
        p.u64("iter", iter).str("digest", "SHA1");
        EXPECT_EQ(k.derive(static_cast<size_t>(c.num("LENGTH")), &p), c.str("DERIVED_KEY"));
    }
}

TEST(Pbkdf2, Rfc6070Sha1) { rfc6070(false); }
TEST(Pbkdf2, Rfc6070Sha1_long) { rfc6070(true); }

// PBKDF2 of RFC 8018 section 5.2 composed from the tested HMAC.
Bytes pbkdf2_by_definition(const char* md, const Bytes& pass, const Bytes& salt, uint64_t iter, size_t len) {
    Bytes out;
    for (uint32_t i = 1; out.size() < len; i++) {
        // The block number i starts at 1 and follows the salt as four bytes, high byte first. So
        // the first block's message ends in 00 00 00 01.
        Bytes u = hmac(md, pass, cat(salt, Bytes{uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)}));
        Bytes t = u;
        // The first HMAC above counts as iteration one, so the loop adds iter - 1 more and XORs
        // each into t.
        for (uint64_t j = 1; j < iter; j++) {
            u = hmac(md, pass, u);
            for (size_t k = 0; k < t.size(); k++) t[k] ^= u[k];
        }
        out = cat(out, t);
    }
    out.resize(len);
    return out;
}

TEST(Pbkdf2, Sha2AndOtherDigestsAgainstTheDefinition) {
    // RFC 7914 section 11, PBKDF2-HMAC-SHA256.
    Kdf k("PBKDF2");
    Params p;
    p.str("digest", "SHA2-256").bytes("pass", text("passwd")).bytes("salt", text("salt")).u64("iter", 1);
    EXPECT_EQ(k.derive(64, &p),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    struct Row {
        const char* md;
        const char* props;
        size_t passlen, saltlen;
        uint64_t iter;
        size_t len;
    };
    // Passwords of 65, 129 and 140 bytes exceed the HMAC block of their digest (64, 128 and 136),
    // so the key is hashed first. Apart from the first row the lengths are not multiples of the
    // digest size, for example 70 = 2 * 32 + 6, so the last block is cut.
    for (const Row& r : {Row{"SHA2-256", nullptr, 0, 16, 3, 32}, Row{"SHA2-256", nullptr, 65, 8, 7, 70},
                         Row{"SHA2-224", nullptr, 20, 20, 5, 29}, Row{"SHA2-384", nullptr, 129, 16, 4, 100},
                         Row{"SHA2-512", nullptr, 10, 16, 9, 130}, Row{"MD5", nullptr, 5, 5, 6, 17},
                         Row{"SHA3-256", nullptr, 140, 12, 4, 33}, Row{"SHA2-512/256", nullptr, 8, 8, 3, 40}}) {
        SCOPED_TRACE(r.md);
        Bytes pass(r.passlen), salt(r.saltlen);
        for (size_t i = 0; i < pass.size(); i++) pass[i] = static_cast<uint8_t>(i * 3 + 1);
        for (size_t i = 0; i < salt.size(); i++) salt[i] = static_cast<uint8_t>(0xa0 + i);
        Kdf d("PBKDF2");
        Params q;
        q.str("digest", r.md).bytes("pass", pass).bytes("salt", salt).u64("iter", r.iter);
        EXPECT_EQ(d.derive(r.len, &q), to_hex(pbkdf2_by_definition(r.md, pass, salt, r.iter, r.len)));
    }
}

TEST(Pbkdf2, DefaultsAndTheLowerBounds) {
    // A fresh context: SHA-1, 2048 iterations, no checks.
    Kdf fresh("PBKDF2");
    Params p;
    p.bytes("pass", text("pw")).bytes("salt", text("8bytesal"));
    EXPECT_EQ(fresh.derive(10, &p), to_hex(pbkdf2_by_definition("SHA1", text("pw"), text("8bytesal"), 2048, 10)));

    Kdf k("PBKDF2");
    Params short_salt;
    // "pkcs5" 0 turns the lower bounds on: 16 bytes of salt, 1000 iterations and 14 bytes of
    // output. The test takes the value just below a bound and then the bound itself. The switch
    // stays on although this very call fails on the salt, as the refusal of 999 iterations below
    // shows.
    short_salt.i32("pkcs5", 0).bytes("salt", Bytes(15, 1));
    EXPECT_EQ(k.set(short_salt), 0);
    EXPECT_EQ(last_code(), prov_code(112));
    Params salt;
    salt.bytes("salt", Bytes(16, 1)).bytes("pass", text("password"));
    ASSERT_EQ(k.set(salt), 1);
    Params low;
    low.u64("iter", 999);
    EXPECT_EQ(k.set(low), 0);
    EXPECT_EQ(last_code(), prov_code(123));
    Params ok;
    ok.u64("iter", 1000);
    ASSERT_EQ(k.set(ok), 1);
    // The output length is known only at the derive, so this bound is checked there and not in a
    // set call.
    EXPECT_EQ(k.derive(13), "");
    EXPECT_EQ(last_code(), prov_code(171));
    EXPECT_NE(k.derive(14), "");
    // "pkcs5" 1 turns them off again; zero iterations never pass.
    Params off;
    off.i32("pkcs5", 1).u64("iter", 0);
    EXPECT_EQ(k.set(off), 0);
    EXPECT_EQ(last_code(), prov_code(123));
}

TEST(Pbkdf2, ErrorTableAndWideCounts) {
    Kdf k("PBKDF2");
    EXPECT_EQ(k.derive(10), "");
    EXPECT_EQ(last_code(), prov_code(130));
    Params pass;
    pass.bytes("pass", {});  // an empty password counts as set
    EXPECT_EQ(k.derive(10, &pass), "");
    EXPECT_EQ(last_code(), prov_code(131));
    Params salt;
    // The empty password was stored by the derive that failed just before, so the salt is all that
    // is missing. Digest and iteration count then come from the defaults, SHA1 and 2048.
    salt.bytes("salt", text("salt"));
    EXPECT_EQ(k.derive(10, &salt), to_hex(pbkdf2_by_definition("SHA1", {}, text("salt"), 2048, 10)));
    Params wrong;
    wrong.str("pass", "text");
    EXPECT_EQ(k.set(wrong), 0);
    Params iter_text;
    iter_text.str("iter", "1000");
    EXPECT_EQ(k.set(iter_text), 0);
    // A count above 32 bits is taken whole.
    Params wide;
    // The value is 4294967297. It is set but not derived with, since that many iterations would
    // take far too long for a test.
    wide.u64("iter", 0x100000001ull);
    EXPECT_EQ(k.set(wide), 1);
}

TEST(Pbkdf2, KeysBeyondTheBlockCounterAreRefused) {
    if (sizeof(size_t) < 8) GTEST_SKIP() << "such lengths do not fit a 32-bit size";
    Kdf k("PBKDF2");
    Params p;
    p.str("digest", "SHA2-256").bytes("pass", text("p")).bytes("salt", text("s")).u64("iter", 1);
    ASSERT_EQ(k.set(p), 1);
    unsigned char out[1];
    // The block counter has 32 bits and starts at 1, so at most 0xFFFFFFFF blocks of 32 bytes can
    // be made, 137438953440 bytes. The buffer has a single byte, so the test relies on the refusal
    // coming before any output.
    const uint64_t most = 0xFFFFFFFFull * 32;
    // The length is refused before anything is written.
    EXPECT_EQ(EVP_KDF_derive_key(k.ctx(), out, static_cast<size_t>(most + 1), nullptr), 0);
    EXPECT_EQ(last_code(), prov_code(105));
    EXPECT_EQ(EVP_KDF_derive_key(k.ctx(), out, static_cast<size_t>(0xFFFFFFFFull * 64), nullptr), 0);
    EXPECT_EQ(last_code(), prov_code(105));
}

// ---- PKCS12KDF

// RFC 7292 Appendix B.2 written out over the digest front end.
Bytes pkcs12_by_definition(const char* md_name, const Bytes& pass, const Bytes& salt, int id, uint64_t iter,
                           size_t n) {
    EVP_MD* md = EVP_MD_obtain(nullptr, md_name, nullptr);
    const size_t v = static_cast<size_t>(EVP_MD_get_block_size(md)), u = static_cast<size_t>(EVP_MD_get_size(md));
    EVP_MD_release(md);
    // Repeats x until it fills whole blocks of v bytes. With v = 64 a salt of 8 bytes is written
    // eight times, and 65 bytes grow to 128. Empty input stays empty and adds no block.
    auto stretch = [v](const Bytes& x) {
        Bytes out;
        if (!x.empty())
            while (out.size() < v * ((x.size() + v - 1) / v)) out.push_back(x[out.size() % x.size()]);
        return out;
    };
    Bytes I = cat(stretch(salt), stretch(pass)), out;
    // The purpose id fills one whole block ahead of the data. The cast keeps its low byte, so 257
    // acts as 1, which the id test below expects.
    const Bytes D(v, static_cast<uint8_t>(id));
    for (;;) {
        Bytes A = digest(md_name, cat(D, I));
        // The digest above is the first iteration, so a count of 0 gives the same result as 1.
        for (uint64_t j = 1; j < iter; j++) A = digest(md_name, A);
        out = cat(out, A);
        // The test stands before the update of I, as the changed blocks are of use only if another
        // round follows.
        if (out.size() >= n) break;
        Bytes B;
        while (B.size() < v) B.push_back(A[B.size() % u]);
        for (size_t off = 0; off < I.size(); off += v) {
            // Adds B + 1 to one v-byte block of I, read as a number with the high byte first. c
            // starts as the 1 and then carries from the last byte to the first: 0xFF + 0x01 + 1 is
            // 0x101, which stores 0x01 and carries 1. The carry out of the first byte is dropped,
            // and the next block starts afresh.
            unsigned c = 1;
            for (size_t k = v; k-- > 0;) {
                c += I[off + k] + B[k];
                I[off + k] = static_cast<uint8_t>(c);
                c >>= 8;
            }
        }
    }
    out.resize(n);
    return out;
}

// Writes each character as two bytes, high byte zero, and adds a two-byte zero terminator that
// counts as part of the password. "smeg" becomes the ten bytes 00 73 00 6d 00 65 00 67 00 00.
Bytes bmp(const std::string& s) {
    Bytes out;
    for (char c : s) {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(c));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

TEST(Pkcs12Kdf, AgainstTheWrittenOutAlgorithm) {
    struct Row {
        const char* md;
        std::string pass;
        const char* salt;
        int id;
        uint64_t iter;
        size_t n;
    };
    for (const Row& r : {Row{"SHA1", "smeg", "0a58cf64530d823f", 1, 1, 24}, Row{"SHA1", "smeg", "0a58cf64530d823f", 2, 1, 8},
                         Row{"SHA1", "queeg", "05deb4f2b1dc1e41", 1, 1000, 24},
                         Row{"SHA1", "queeg", "05deb4f2b1dc1e41", 3, 1000, 20},
                         Row{"SHA2-256", "password", "01020304050607", 1, 3, 70},
                         Row{"SHA2-512", "x", "00", 2, 2, 130}}) {
        SCOPED_TRACE(r.pass + " id " + std::to_string(r.id));
        Kdf k("PKCS12KDF");
        Params p;
        p.str("digest", r.md).bytes("pass", bmp(r.pass)).bytes("salt", hex(r.salt)).i32("id", r.id).u64("iter", r.iter);
        EXPECT_EQ(k.derive(r.n, &p), to_hex(pkcs12_by_definition(r.md, bmp(r.pass), hex(r.salt), r.id, r.iter, r.n)));
    }
}

TEST(Pkcs12Kdf, SmegKnownAnswers) {
    // The widely used PKCS#12 KDF examples: "smeg", SHA-1, one iteration.
    Kdf k("PKCS12KDF");
    Params p;
    p.str("digest", "SHA1").bytes("pass", bmp("smeg")).bytes("salt", hex("0a58cf64530d823f")).i32("id", 1).u64("iter", 1);
    EXPECT_EQ(k.derive(24, &p), "8aaae6297b6cb04642ab5b077851284eb7128f1a2a7fbca3");
    Params iv;
    // Only the id changes. Digest, password, salt and count must still be there from the first
    // derive.
    iv.i32("id", 2);
    EXPECT_EQ(k.derive(8, &iv), "79993dfe048d3b76");
}

TEST(Pkcs12Kdf, IdIterationsAndErrors) {
    // Uses a new context per call, so that two results differ only through the id and count passed
    // in.
    auto run = [](int id, uint64_t iter) {
        Kdf k("PKCS12KDF");
        Params p;
        p.str("digest", "SHA1").bytes("pass", bmp("pw")).bytes("salt", text("saltsalt")).i32("id", id).u64("iter", iter);
        return k.derive(20, &p);
    };
    EXPECT_EQ(run(257, 1), run(1, 1));
    EXPECT_EQ(run(1, 0), run(1, 1));
    EXPECT_NE(run(1, 2), run(1, 1));
    Kdf k("PKCS12KDF");
    EXPECT_EQ(k.derive(10), "");
    EXPECT_EQ(last_code(), prov_code(130));
    Params pass;
    pass.bytes("pass", {});
    EXPECT_EQ(k.derive(10, &pass), "");
    EXPECT_EQ(last_code(), prov_code(131));
    Params salt;
    salt.bytes("salt", {});
    EXPECT_EQ(k.derive(10, &salt), "");
    // The empty password and salt both count as set, which leaves the digest. PKCS12KDF has no
    // default for it and reports reason 218 where HKDF and TLS1-PRF report 129.
    EXPECT_EQ(last_code(), prov_code(218));
    Params md;
    md.str("digest", "SHA1");
    EXPECT_EQ(k.derive(10, &md), to_hex(pkcs12_by_definition("SHA1", {}, {}, 0, 0, 10)));
}

// ---- SCRYPT

void rfc7914(bool long_case) {
    for (const auto& c : tamzel_test::load_vectors("kdf/scrypt.txt")) {
        const uint64_t n = static_cast<uint64_t>(c.num("N"));
        // Cases with N of 1048576 or more are left to the _long test because of the memory and
        // time they need.
        if ((n >= (1u << 20)) != long_case) continue;
        SCOPED_TRACE(c.line);
        Kdf k("SCRYPT");
        Params p;
        p.bytes("pass", text(c.str("PASSWORD"))).bytes("salt", text(c.str("SALT"))).u64("n", n);
        p.u64("r", static_cast<uint64_t>(c.num("r"))).u64("p", static_cast<uint64_t>(c.num("p")));
        EXPECT_EQ(k.derive(static_cast<size_t>(c.num("LENGTH")), &p), c.str("DERIVED_KEY"));
    }
}

TEST(Scrypt, Rfc7914) { rfc7914(false); }
TEST(Scrypt, Rfc7914_long) { rfc7914(true); }

TEST(Scrypt, ParameterChecksAndMemoryLimits) {
    Kdf k("SCRYPT");
    // n must be a power of two greater than 1. 1 is a power but too small, 3 is none, and 0 would
    // slip through a bare n & (n - 1) test.
    for (uint64_t bad : {1u, 3u, 0u}) {
        Params p;
        p.u64("n", bad);
        EXPECT_EQ(k.set(p), 0) << bad;
    }
    for (const char* key : {"r", "p", "maxmem_bytes"}) {
        Params p;
        p.u64(key, 0);
        EXPECT_EQ(k.set(p), 0) << key;
    }
    Params base;
    base.bytes("pass", text("p")).bytes("salt", text("s")).u64("n", 2);
    ASSERT_EQ(k.set(base), 1);
    // A null output buffer asks for the parameter and memory checks without deriving, so large
    // settings can be tried at no cost. All four values are set anew on a call, and the emptied
    // queue makes sure the code read afterwards comes from it.
    auto check = [&](uint64_t n, uint64_t r, uint64_t p, uint64_t maxmem) {
        Params q;
        q.u64("n", n).u64("r", r).u64("p", p).u64("maxmem_bytes", maxmem);
        ERR_empty_queue();
        return EVP_KDF_derive_key(k.ctx(), nullptr, 32, q.get());
    };
    const uint64_t big = 0xFFFFFFFFull;
    // RFC 7914 requires N below 2^(128 * r / 8). For r = 1 that is 2^16, so 65536 is refused and
    // 32768 passes.
    EXPECT_EQ(check(65536, 1, 1, big), 0);
    EXPECT_EQ(last_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, 172)));
    EXPECT_EQ(check(32768, 1, 1, big), 1);
    // p may be at most (2^32 - 1) * 32 / (128 * r), which for r = 1 is 2^30 - 1. This value is one
    // above it.
    EXPECT_EQ(check(2, 1, 1u << 30, big), 0);
    EXPECT_EQ(last_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, 172)));
    // p = 2^30 - 1 passes the first check and meets the B limit.
    EXPECT_EQ(check(2, 1, (1u << 30) - 1, big), 0);
    // Memory is counted in blocks of 128 * r = 1024 bytes: p = 1 for B, N = 1024 for the large
    // table and 2 for working space. That makes 1027 * 1024 = 1051648 bytes. The limit is
    // inclusive: exactly this much passes and one byte less fails.
    const uint64_t need = 128 * 8 * (1 + 1024 + 2);
    EXPECT_EQ(check(1024, 8, 1, need - 1), 0);
    EXPECT_EQ(check(1024, 8, 1, need), 1);
}

TEST(Scrypt, ErrorsAndReset) {
    Kdf k("SCRYPT");
    EXPECT_EQ(k.derive(16), "");
    EXPECT_EQ(last_code(), prov_code(130));
    Params pass;
    pass.bytes("pass", text("password"));
    EXPECT_EQ(k.derive(16, &pass), "");
    EXPECT_EQ(last_code(), prov_code(131));
    Params props;
    props.str("properties", "provider=nowhere");
    // A property query that no provider meets fails in the set call already, not at the first
    // derive.
    EXPECT_EQ(k.set(props), 0);
    EXPECT_EQ(last_code(), prov_code(147));
    Params good;
    // The password is not repeated because the failed derive above has stored it. After the
    // restart it is gone, so the later list gives it again.
    good.str("properties", "provider=default").bytes("salt", text("NaCl")).u64("n", 16).u64("r", 1).u64("p", 1);
    const std::string first = k.derive(32, &good);
    ASSERT_NE(first, "");
    EVP_KDF_CTX_restart(k.ctx());
    EXPECT_EQ(k.derive(16), "");
    EXPECT_EQ(last_code(), prov_code(130));
    Params again;
    again.bytes("pass", text("password")).bytes("salt", text("NaCl")).u64("n", 16).u64("r", 1).u64("p", 1);
    EXPECT_EQ(k.derive(32, &again), first);
}

TEST(KdfFrontEnd, NamesAndAliases) {
    // The dotted number is the object identifier of PBKDF2, and "id-scrypt" is a second name of
    // SCRYPT.
    for (const char* name : {"HKDF", "TLS13-KDF", "PBKDF2", "1.2.840.113549.1.5.12", "PKCS12KDF", "TLS1-PRF", "SCRYPT",
                             "id-scrypt"}) {
        EVP_KDF* kdf = EVP_KDF_obtain(nullptr, name, nullptr);
        EXPECT_NE(kdf, nullptr) << name;
        if (kdf) {
            EXPECT_EQ(EVP_KDF_matches_name(kdf, name), 1);
        }
        EVP_KDF_release(kdf);
    }
    EVP_KDF* a = EVP_KDF_obtain(nullptr, "id-scrypt", nullptr);
    EVP_KDF* b = EVP_KDF_obtain(nullptr, "SCRYPT", nullptr);
    // Both names must lead to the same object, not to two equal ones. The two obtain calls still
    // need one release each.
    EXPECT_EQ(a, b);
    EXPECT_NE(VARL_PARAM_find_const(EVP_KDF_ctx_settable_list(a), "maxmem_bytes"), nullptr);
    EXPECT_NE(VARL_PARAM_find_const(EVP_KDF_ctx_param_list(a), "size"), nullptr);
    EVP_KDF_release(a);
    EVP_KDF_release(b);
}

}  // namespace

namespace {

// What every KDF shares: NULL and foreign arrays change nothing, only
// "size" is answered, a string-typed "size" cannot take it, and no KDF
// context duplicates.
TEST(KdfContract, EveryKdf) {
    for (const char* name : {"HKDF", "TLS13-KDF", "PBKDF2", "PKCS12KDF", "TLS1-PRF", "SCRYPT"}) {
        SCOPED_TRACE(name);
        Kdf k(name);
        ASSERT_NE(k.ctx(), nullptr);
        EXPECT_EQ(EVP_KDF_CTX_apply_params(k.ctx(), nullptr), 1);
        // TLS13-KDF is left out because it refuses a list without "mode", so a list with nothing
        // but a foreign key would fail for that reason.
        if (std::string(name) != "TLS13-KDF") {
            Params foreign;
            foreign.str("no-such-key", "x");
            EXPECT_EQ(k.set(foreign), 1);
        }
        size_t size = 0;
        VARL_PARAM none[] = {VARL_PARAM_make_size("other", &size), VARL_PARAM_make_terminator()};
        // The result -2 means the list held nothing the KDF answers. It is distinct from 0, which
        // the text-typed "size" below gets for a key that is known but cannot be filled.
        EXPECT_EQ(EVP_KDF_CTX_read_params(k.ctx(), none), -2);
        VARL_PARAM get[] = {VARL_PARAM_make_size("size", &size), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_KDF_CTX_read_params(k.ctx(), get), 1);
        // On a fresh context no KDF has a fixed output size. This holds for HKDF too, since it
        // starts in a mode other than extract-only.
        EXPECT_EQ(size, 0xFFFFFFFFu);
        char text_buf[8] = {};
        VARL_PARAM as_text[] = {VARL_PARAM_make_utf8_string("size", text_buf, sizeof text_buf),
                                VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_KDF_CTX_read_params(k.ctx(), as_text), 0);
        // The queue is emptied first so that the check after the duplication shows that it returns
        // null without recording an error.
        ERR_empty_queue();
        EXPECT_EQ(EVP_KDF_CTX_dup(k.ctx()), nullptr);
        EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    }
}

}  // namespace

namespace {

// The one-shot HMAC's shared output buffer belongs to applications: no KDF
// or MAC of the library writes into it.
TEST(SharedHmacBuffer, NoLibraryPathWritesIt) {
    const Bytes key = text("key"), msg = text("message");
    unsigned int n = 0;
    // With a null output pointer the one-shot HMAC returns the address of its own shared buffer,
    // which stays in place after the call.
    unsigned char* shared = HMAC_oneshot(EVP_builtin_sha256(), key.data(), 3, msg.data(), msg.size(), nullptr, &n);
    ASSERT_NE(shared, nullptr);
    // A copy is kept because the pointer refers to the live buffer; comparing the buffer with
    // itself at the end would prove nothing.
    const Bytes before(shared, shared + n);
    // These KDFs all compute HMACs inside. Each must derive successfully, as a run that failed
    // early would leave the buffer unchanged without showing anything.
    Kdf hkdf("HKDF"), prf("TLS1-PRF"), pbkdf2("PBKDF2"), tls13("TLS13-KDF");
    Params hp;
    hp.str("digest", "SHA2-256").bytes("key", Bytes(16, 1)).bytes("salt", Bytes(4, 2));
    EXPECT_NE(hkdf.derive(40, &hp), "");
    Params pp;
    pp.str("digest", "SHA2-256").bytes("secret", Bytes(16, 1)).bytes("seed", Bytes(4, 2));
    EXPECT_NE(prf.derive(40, &pp), "");
    Params bp;
    bp.str("digest", "SHA3-256").bytes("pass", Bytes(16, 1)).bytes("salt", Bytes(4, 2)).u64("iter", 3);
    EXPECT_NE(pbkdf2.derive(40, &bp), "");
    Params tp;
    tp.str("digest", "SHA2-256").str("mode", "EXTRACT_ONLY");
    EXPECT_NE(tls13.derive(32, &tp), "");
    EXPECT_EQ(Bytes(shared, shared + n), before);
}

}  // namespace
