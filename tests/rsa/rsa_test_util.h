// Keys and vectors for the RSA tests: the PKCS #1 vector files (labels
// "# Modulus:" and the like, each followed by hex lines), keys from the
// records of tests/vectors/rsa-keys, and a random source that hands out
// queued bytes to the public draws (seeds and salts) while the private
// draws (blinding) take a fixed stream.
#ifndef TAMZEL_TESTS_RSA_TEST_UTIL_H
#define TAMZEL_TESTS_RSA_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "internal/bn_rand_source.h"
#include "internal/rsa.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/err.h"

namespace rsa_test {

using tamzel_test::Bytes;

// Turns vector files into RSA keys and test cases, and replaces the library's random source with a
// predictable one. Parsed values stay plain bytes or hex until a make_key overload converts them
// to numbers and hands them to a new key, held by an Rsa pointer that releases it. Expected
// padding bytes are pushed into a QueuedRandom before the operation that draws them; it must
// outlive that operation, since its destructor removes the source.
struct RsaFree {
    void operator()(RSA* r) const { RSA_release(r); }
};
using Rsa = std::unique_ptr<RSA, RsaFree>;

// The null third argument asks for a newly allocated number, which belongs to the caller until a
// key takes it.
inline BIGNUM* bn(const Bytes& b) { return BN_from_bytes_be(b.data(), static_cast<int>(b.size()), nullptr); }
inline BIGNUM* bn_hex(const std::string& h) { return bn(tamzel_test::hex(h)); }

// An empty field means the file gave no such value.
struct Key {
    Bytes n, e, d, p, q, dp, dq, qinv;
};

// One shape for encryption and signing: random is the seed or the salt, result the ciphertext or
// the signature.
struct Case {
    std::string name;
    Bytes message, random, result;
};

struct Example {
    std::string name;
    Key key;
    std::vector<Case> cases;
};

// The examples of one PKCS #1 vector file under tests/vectors.
inline std::vector<Example> load_pkcs1(const std::string& relative) {
    std::vector<Example> out;
    std::ifstream in(tamzel_test::vectors_dir() + "/" + relative);
    if (!in) {
        ADD_FAILURE() << "cannot read " << relative;
        return out;
    }
    std::string line, label, hexbuf, title;
    bool private_part = false;
    // Closes the field being collected and files it under its label. Fields seen before the first
    // example are dropped, and labels that match no branch are ignored.
    auto store = [&] {
        if (label.empty() || out.empty()) {
            label.clear();
            return;
        }
        Example& ex = out.back();
        Bytes v = tamzel_test::hex(hexbuf);
        if (label == "Modulus") ex.key.n = v;
        else if (label == "Public exponent") {
            ex.key.e = v;
            // The label "Exponent" occurs twice: in the public part it means e, and after "Public
            // exponent" it means d. This flag tells them apart and is reset at every new example.
            private_part = true;
        } else if (label == "Exponent") (private_part ? ex.key.d : ex.key.e) = v;
        else if (label == "Prime 1") ex.key.p = v;
        else if (label == "Prime 2") ex.key.q = v;
        else if (label == "Prime exponent 1") ex.key.dp = v;
        else if (label == "Prime exponent 2") ex.key.dq = v;
        else if (label == "Coefficient") ex.key.qinv = v;
        else if (label == "Message" || label == "Message to be signed") {
            // A message opens a new case under the latest title; the seed or salt and the result
            // that follow fill in that same case.
            ex.cases.push_back({title, v, {}, {}});
        } else if (!ex.cases.empty() && (label == "Seed" || label == "Salt")) ex.cases.back().random = v;
        else if (!ex.cases.empty() && (label == "Encryption" || label == "Signature")) ex.cases.back().result = v;
        // An empty label makes a second call harmless, as when a blank line and then a new label
        // both close the field.
        label.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Tested before the two checks below, because such a line also contains "Example" and may
        // hold a colon.
        if (line.rfind("# Example ", 0) == 0) {
            store();
            out.push_back({line.substr(2), {}, {}});
            private_part = false;
            continue;
        }
        // A case title comes before the colon test, so a title with a colon in it is not taken for
        // a label.
        if (line.rfind("# ", 0) == 0 && line.find("Example") != std::string::npos) {
            store();
            title = line.substr(2);
            continue;
        }
        if (line.rfind("# ", 0) == 0 && line.find(':') != std::string::npos) {
            store();
            // The text between "# " and the first colon: in "# Modulus:" the colon is at 9, so 9 -
            // 2 = 7 characters are kept.
            label = line.substr(2, line.find(':') - 2);
            hexbuf.clear();
            continue;
        }
        if (line.empty() || line[0] == '#') {
            store();
            continue;
        }
        if (!label.empty()) hexbuf += line + " ";
    }
    // The last field has no later line to close it when the file ends without a blank one.
    store();
    return out;
}

// A key with every value the vector gives.
inline Rsa make_key(const Key& k) {
    Rsa r(RSA_create());
    EXPECT_TRUE(r);
    EXPECT_EQ(RSA_assign_key_triple(r.get(), bn(k.n), bn(k.e), k.d.empty() ? nullptr : bn(k.d)), 1);
    // p stands for the whole private set: when it is present, q and the three CRT values are taken
    // from the key as well.
    if (!k.p.empty()) {
        EXPECT_EQ(RSA_assign_factors(r.get(), bn(k.p), bn(k.q)), 1);
        EXPECT_EQ(RSA_assign_crt_params(r.get(), bn(k.dp), bn(k.dq), bn(k.qinv)), 1);
    }
    return r;
}

// A key from a record of tests/vectors/rsa-keys/multiprime.rsp.
inline Rsa make_key(const tamzel_test::VectorCase& c) {
    Rsa r(RSA_create());
    EXPECT_EQ(RSA_assign_key_triple(r.get(), bn_hex(c.str("n")), bn_hex(c.str("e")), bn_hex(c.str("d"))), 1);
    EXPECT_EQ(RSA_assign_factors(r.get(), bn_hex(c.str("p")), bn_hex(c.str("q"))), 1);
    EXPECT_EQ(RSA_assign_crt_params(r.get(), bn_hex(c.str("dmp1")), bn_hex(c.str("dmq1")), bn_hex(c.str("iqmp"))),
              1);
    std::vector<BIGNUM*> rs, ds, ts;
    // The first two primes are p and q, so the extra ones are numbered from 3. The loop stops at
    // the first missing number: with r3 and r4 present, two entries are passed on.
    for (int i = 3; c.has("r" + std::to_string(i)); ++i) {
        rs.push_back(bn_hex(c.str("r" + std::to_string(i))));
        ds.push_back(bn_hex(c.str("d" + std::to_string(i))));
        ts.push_back(bn_hex(c.str("t" + std::to_string(i))));
    }
    if (!rs.empty()) {
        EXPECT_EQ(RSA_assign_extra_primes(r.get(), rs.data(), ds.data(), ts.data(), static_cast<int>(rs.size())), 1);
    }
    return r;
}

// Public draws take the queued bytes; private draws a fixed stream.
class QueuedRandom {
public:
    // The source is installed for the whole library and the queue is shared, so only one instance
    // may be alive at a time.
    QueuedRandom() { bn_test_only_install_rand_source(&draw); }
    ~QueuedRandom() {
        bn_test_only_install_rand_source(nullptr);
        queue().clear();
    }
    // A copy's destructor would remove the source while the first object still relied on it.
    QueuedRandom(const QueuedRandom&) = delete;
    QueuedRandom& operator=(const QueuedRandom&) = delete;
    void push(const Bytes& b) { queue().insert(queue().end(), b.begin(), b.end()); }
    size_t left() const { return queue().size(); }

private:
    // Static because draw is a plain function pointer and receives no object to find the queue
    // through.
    static std::deque<uint8_t>& queue() {
        static std::deque<uint8_t> q;
        return q;
    }
    static int draw(int priv, unsigned char* buf, size_t num, unsigned) {
        // The state is never reset, so the private bytes depend on how many were drawn earlier in
        // the process.
        static uint64_t state = 0x5EED;
        if (priv) {
            for (size_t i = 0; i < num; ++i) {
                uint64_t z = (state += 0x9E3779B97F4A7C15ull);
                z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
                z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
                buf[i] = static_cast<unsigned char>(z >> 56);
            }
            return 1;
        }
        // All or nothing: with 20 bytes queued and 32 asked for, the draw fails and the 20 stay
        // queued.
        if (queue().size() < num) return 0;
        for (size_t i = 0; i < num; ++i) {
            buf[i] = queue().front();
            queue().pop_front();
        }
        return 1;
    }
};

inline std::string hexs(const unsigned char* p, size_t n) { return tamzel_test::to_hex(p, n); }
inline std::string hexs(const Bytes& b) { return tamzel_test::to_hex(b); }

// The newest error's reason, 0 when none is queued.
inline int newest_reason() { return static_cast<int>(ERR_REASON_ID(ERR_peek_newest_code())); }

// A CAVP RSA signature case with the key values in force where it stands
// (n, e and d carry over from the records before it); salt is empty where
// the file gives none.
struct SigCase {
    std::string n, e, d, alg;
    Bytes msg, sig, salt;
    // True unless the record is marked as failing, so records without a result count as passing.
    bool pass;
    size_t line;
};

inline std::vector<SigCase> load_sig_cases(const std::string& file) {
    std::vector<SigCase> out;
    std::string n, e, d;
    for (const auto& c : tamzel_test::load_vectors(file)) {
        if (c.has("n")) n = c.str("n");
        if (c.has("e")) e = c.str("e");
        if (c.has("d")) d = c.str("d");
        // Records without a message only update the key values, which then apply to the cases
        // after them.
        if (!c.has("Msg")) continue;
        out.push_back({n, e, d, c.str("SHAAlg"), c.bytes("Msg"), c.bytes("S"),
                       c.has("SaltVal") ? c.bytes("SaltVal") : Bytes{}, !c.fail, c.line});
    }
    return out;
}

}  // namespace rsa_test

#endif
