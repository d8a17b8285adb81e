// SRP against RFC 5054: the appendix A groups, the appendix B vectors on
// both sides, the SRP base64 text form (expected texts written with Python
// integers from the alphabet), verifier texts and verifier files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "amiga/standin.h"
#include "internal/mem.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/bn.h"
#include "varnel/srp.h"

namespace tamzel::srp {
// Encode writes a terminated text and returns 1. Decode takes the room in out as size and returns
// the number of bytes written, or -1 for bad text or too little room.
int srp_base64_encode(char* out, const unsigned char* in, size_t size);
int srp_base64_decode(unsigned char* out, size_t size, const char* in);
}  // namespace tamzel::srp

namespace {

struct BnFree {
    void operator()(BIGNUM* b) const { BN_destroy(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// The sections of the RFC file: "[name]" then "key = hex" lines.
std::map<std::string, std::map<std::string, std::string>> rfc() {
    std::ifstream f(tamzel_test::vectors_dir() + "/rfc5054/rfc5054.txt");
    // A missing file is recorded as a failure but does not stop the caller, which then goes on
    // with an empty map and empty strings.
    EXPECT_TRUE(f);
    std::map<std::string, std::map<std::string, std::string>> out;
    std::string line, section;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // For "[2048]" the bracket is found at 5, so four characters are taken from position
            // 1, giving "2048".
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        // For "g = 02" the separator is at 1: the key is "g" and the value starts at 4. Lines
        // without the separator are passed over.
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos) out[section][line.substr(0, eq)] = line.substr(eq + 3);
    }
    return out;
}

Bn bn(const std::string& h) {
    // The pointer must start as null, which makes BN_hex2bn allocate the number. The returned Bn
    // then owns it.
    BIGNUM* b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, h.c_str()), 0);
    return Bn(b);
}

std::string hex_of(const BIGNUM* b) {
    // The SRP functions return null on failure, so null becomes a text: the comparison then fails
    // with a readable message instead of crashing.
    if (b == nullptr) return "(null)";
    char* h = BN_bn2hex(b);
    std::string s(h);
    VARL_free(h);
    return s;
}

TEST(Srp, KnownGroupsAreAppendixA) {
    auto v = rfc();
    const char* ids[] = {"8192", "6144", "4096", "3072", "2048", "1536", "1024"};
    // A null id selects the first group in the list, the 8192-bit one.
    EXPECT_STREQ(SRP_known_group_by_id(nullptr)->id, "8192");
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        const SRP_GROUP_ROW* row = SRP_known_group_by_id(id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(BN_compare(row->N, bn(v[id]["N"]).get()), 0);
        EXPECT_EQ(BN_compare(row->g, bn(v[id]["g"]).get()), 0);
        // Both numbers are parsed afresh, so the reverse lookup has to match by value and not by
        // address.
        EXPECT_STREQ(SRP_known_group_id(bn(v[id]["g"]).get(), bn(v[id]["N"]).get()), id);
    }
    EXPECT_EQ(SRP_known_group_by_id("512"), nullptr);
    // The modulus alone is not enough: the right N with a different generator is no known group.
    EXPECT_EQ(SRP_known_group_id(bn("05").get(), bn(v["2048"]["N"]).get()), nullptr);
}

TEST(Srp, AppendixBBothSides) {
    auto t = rfc()["Appendix B"];
    Bn N = bn(t["N"]), g = bn(t["g"]), s = bn(t["s"]), a = bn(t["a"]), b = bn(t["b"]);
    const std::string user = "alice", pass = "password123";
    Bn x(SRP_compute_x(s.get(), user.c_str(), pass.c_str()));
    EXPECT_EQ(hex_of(x.get()), t["x"]);
    // The verifier function takes the salt by pointer to pointer and makes one only if it is null.
    // Here it borrows the number that s owns, so salt must not be freed separately.
    BIGNUM* salt = s.get();
    BIGNUM* vp = nullptr;
    ASSERT_EQ(SRP_make_verifier(user.c_str(), pass.c_str(), &salt, &vp, N.get(), g.get()), 1);
    Bn v(vp);
    EXPECT_EQ(salt, s.get());  // a given salt is used, not replaced
    EXPECT_EQ(hex_of(v.get()), t["v"]);
    Bn A(SRP_compute_A(a.get(), N.get(), g.get()));
    EXPECT_EQ(hex_of(A.get()), t["A"]);
    Bn B(SRP_compute_B(b.get(), N.get(), g.get(), v.get()));
    EXPECT_EQ(hex_of(B.get()), t["B"]);
    Bn u(SRP_compute_u(A.get(), B.get(), N.get()));
    EXPECT_EQ(hex_of(u.get()), t["u"]);
    // The server works from A, v, u and b, the client from B, x, a and u. Both must arrive at the
    // same S, which is what makes the exchange agree on a key.
    Bn server(SRP_compute_server_secret(A.get(), v.get(), u.get(), b.get(), N.get()));
    EXPECT_EQ(hex_of(server.get()), t["S"]);
    Bn client(SRP_compute_client_secret(N.get(), B.get(), g.get(), x.get(), a.get(), u.get()));
    EXPECT_EQ(hex_of(client.get()), t["S"]);
    EXPECT_EQ(SRP_check_A_mod_N(A.get(), N.get()), 1);
    // N stands in for B here: it is 0 modulo N, the value that the check must refuse because it
    // would make the secret predictable.
    EXPECT_EQ(SRP_check_B_mod_N(N.get(), N.get()), 0);
    EXPECT_EQ(SRP_compute_x(s.get(), user.c_str(), nullptr), nullptr);
    EXPECT_EQ(SRP_compute_server_secret(A.get(), v.get(), nullptr, b.get(), N.get()), nullptr);
}

TEST(Srp, PaddedHashRefusesValuesNotBelowN) {
    auto t = rfc()["Appendix B"];
    Bn N = bn(t["N"]), B = bn(t["B"]);
    // A value equal to N (another object) is refused, as is one above it.
    Bn copy(BN_duplicate(N.get()));
    // The copy has the same value as N but another address, so the exemption for N shown below
    // must go by object, not by value.
    EXPECT_EQ(SRP_compute_u(copy.get(), B.get(), N.get()), nullptr);
    Bn above(BN_duplicate(N.get()));
    BN_increment_by_word(above.get(), 1);
    EXPECT_EQ(SRP_compute_u(B.get(), above.get(), N.get()), nullptr);
    // N itself as the first value is the k computation: allowed.
    Bn k(SRP_compute_u(N.get(), bn(t["g"]).get(), N.get()));
    // Both k and u are hashes over two values padded to the length of N, so one function serves
    // for both. For k the values are N and g, and N as the first one has to be let through.
    EXPECT_EQ(hex_of(k.get()), t["k"]);
}

TEST(Srp, Base64TextForm) {
    // Input is padded in front to a multiple of 3 bytes, and the padding is dropped from the text
    // again. One byte 01 gets two zero bytes, becomes "0001" and loses two characters: "01". Three
    // bytes 000001 need no padding and keep "0001". Sixteen bytes are padded to 18, giving 24
    // characters less 2, so 22.
    struct Case {
        const char* hex;
        const char* text;
    } cases[] = {
        {"01", "01"},
        {"02", "02"},
        {"beb25379d1a8581eb5a727673a2441ee", "2.ibDvqQXO7hMd9sSw947k"},
        {"000001", "0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const tamzel_test::Bytes in = tamzel_test::hex(c.hex);
        char text[64];
        ASSERT_EQ(tamzel::srp::srp_base64_encode(text, in.data(), in.size()), 1);
        EXPECT_STREQ(text, c.text);
        unsigned char out[64];
        const int n = tamzel::srp::srp_base64_decode(out, sizeof out, c.text);
        // Leading zero bytes of a whole group survive; the padding ones do not.
        ASSERT_GT(n, 0);
        EXPECT_EQ(tamzel_test::to_hex(out, static_cast<size_t>(n)).substr(0), std::string(c.hex));
    }
    unsigned char out[64];
    // Three characters would be needed to fill the last group, leaving a single one with 6 bits,
    // too few for a byte. Such a length cannot come from the encoder.
    EXPECT_EQ(tamzel::srp::srp_base64_decode(out, sizeof out, "12345"), -1);  // 5 characters: p = 3
    EXPECT_EQ(tamzel::srp::srp_base64_decode(out, sizeof out, "ab*d"), -1);
    EXPECT_EQ(tamzel::srp::srp_base64_decode(out, 2, "abcd"), -1);             // room for 3 needed
    EXPECT_EQ(tamzel::srp::srp_base64_decode(out, sizeof out, " \t\n01"), 1);  // leading blanks skipped
}

TEST(Srp, VerifierTextOfAKnownGroup) {
    // The cast only satisfies the parameter type. A salt passed in is read and left in place, so
    // the literal is neither written to nor freed, and it serves again for the second call.
    char* salt = const_cast<char*>("2.ibDvqQXO7hMd9sSw947k");
    char* verifier = nullptr;
    const char* id = SRP_make_verifier_text("alice", "password123", &salt, &verifier, nullptr, "1024");
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id, "1024");
    EXPECT_STREQ(verifier,
                 "7udFUXfR/nFJZDz1RIpTRwmtU5Mde.W2fY6s1ARhQ7nWY8ZoXfWMrCEDvkaSf/SMV45j7X.KORrnd48MXH7jIf8pnbmjFjlX"
                 "02xzCw/knQ1Kk2AjUfJqLmQ/uUokTfk1E1OhL7CSh/90pjMJYP83NZfLQNYddgoHTihunNY2Phx");
    VARL_free(verifier);
    // The same with the group given explicitly.
    verifier = nullptr;
    id = SRP_make_verifier_text(
        "alice", "password123", &salt, &verifier,
        "Ewl2hcjiutMd3Fu2lgFnUXWSc67TVyy2vwYCKoS9MLsrdJVT9RgWTCuEqWJrfB6uE3LsE9GkOlaZabS7M29sj5TnzUqOLJMjiwEzArfiLr9W"
        "bMRANlF68N5AVLcPWvNx6Zjl3m5Scp0BzJBz9TkgfhzKJZ.WtP3Mv/67I/0wmRZ",
        "02");
    ASSERT_NE(id, nullptr);
    // A group passed as text has no id to report, so "*" is returned. The verifier starts the same
    // as before because the numbers describe the same group.
    EXPECT_STREQ(id, "*");
    EXPECT_EQ(std::string(verifier).substr(0, 8), "7udFUXfR");
    VARL_free(verifier);
    // A made salt comes back as text; an unknown group fails.
    char* made = nullptr;
    verifier = nullptr;
    ASSERT_NE(SRP_make_verifier_text("bob", "pw", &made, &verifier, nullptr, nullptr), nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_GT(strlen(made), 20u);
    VARL_free(made);
    VARL_free(verifier);
    made = nullptr;
    verifier = nullptr;
    EXPECT_EQ(SRP_make_verifier_text("bob", "pw", &made, &verifier, nullptr, "512"), nullptr);
    // On failure both outputs are still null, so the caller has nothing to free.
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(verifier, nullptr);
}

// A scratch volume "SRPT:" over a fresh host folder.
class SrpFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/tamzel-srp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        amiga::standin::set_assign("SRPT", dir_.c_str());
    }
    void TearDown() override {
        amiga::standin::set_assign("SRPT", nullptr);
        std::string cmd = "rm -rf " + dir_;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    void write(const std::string& text) {
        // Opening the stream truncates the file, so each call replaces the previous content. The
        // stream closes on return, which puts the text on disk before the store loads it.
        std::ofstream f(dir_ + "/vfile");
        f << text;
    }
    std::string dir_;
};

// The verifier and salt texts are the ones from VerifierTextOfAKnownGroup, for the same user and
// group.
const char kV[] =
    "7udFUXfR/nFJZDz1RIpTRwmtU5Mde.W2fY6s1ARhQ7nWY8ZoXfWMrCEDvkaSf/SMV45j7X.KORrnd48MXH7jIf8pnbmjFjlX02xzCw/knQ1Kk2AjUfJ"
    "qLmQ/uUokTfk1E1OhL7CSh/90pjMJYP83NZfLQNYddgoHTihunNY2Phx";
const char kS[] = "2.ibDvqQXO7hMd9sSw947k";

TEST_F(SrpFile, LoadsUsersAndGroups) {
    // A line has six fields split by tabs. A "V" line holds verifier, salt, user name, group id
    // and info; an "I" line holds N, g and the group's id, then two empty fields. Order matters:
    // "mine" is defined after "late" but before "carol".
    write(std::string("# users\n") + "V\t01\t02\talice\t2048\tfirst\n" + "V\t" + kV + "\t" + kS +
          "\talice\t1024\tsecond\n" + "V\t03\t04\tlate\tmine\t\n" + "I\t0B\t02\tmine\t\t\n" + "V\t05\t06\tcarol\tmine\tc\n");
    SRP_VERIFIER_STORE* vb = SRP_store_new(nullptr);
    ASSERT_EQ(SRP_store_load_file(vb, "SRPT:vfile"), 0);
    // The later line for a name wins.
    SRP_USER_RECORD* alice = SRP_store_find_user(vb, "alice");
    ASSERT_NE(alice, nullptr);
    EXPECT_STREQ(alice->info, "second");
    EXPECT_EQ(hex_of(alice->s), "BEB25379D1A8581EB5A727673A2441EE");
    // This compares addresses: the record points at the built-in group's N and has no copy of its
    // own, so freeing a user must leave N alone.
    EXPECT_EQ(alice->N, SRP_known_group_by_id("1024")->N);
    // A user naming a group whose line comes later is skipped.
    EXPECT_EQ(SRP_store_find_user(vb, "late"), nullptr);
    SRP_USER_RECORD* carol = SRP_store_find_user(vb, "carol");
    ASSERT_NE(carol, nullptr);
    // In the SRP alphabet the capitals follow the ten digits, so B is 11 and the text "0B" happens
    // to read the same in hex.
    EXPECT_EQ(hex_of(carol->N), "0B");
    EXPECT_EQ(hex_of(carol->g), "02");
    SRP_USER_RECORD* copy = SRP_store_get_user_copy(vb, "alice");
    // The copy belongs to the caller and is freed on its own; a record from SRP_store_find_user
    // stays with the store and must not be freed.
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, alice);
    EXPECT_EQ(BN_compare(copy->v, alice->v), 0);
    SRP_user_record_free(copy);
    EXPECT_EQ(SRP_store_get_user_copy(vb, "nobody"), nullptr);
    SRP_store_free(vb);
}

TEST_F(SrpFile, SeedKeyMakesUpUnknownUsers) {
    write("I\t0B\t02\tmine\t\t\n");
    SRP_VERIFIER_STORE* vb = SRP_store_new("seed");
    ASSERT_EQ(SRP_store_load_file(vb, "SRPT:vfile"), 0);
    SRP_USER_RECORD* a = SRP_store_get_user_copy(vb, "ghost");
    SRP_USER_RECORD* b = SRP_store_get_user_copy(vb, "ghost");
    ASSERT_TRUE(a && b);
    // Asking twice for an unknown name must give the same salt, since a salt that changed would
    // reveal that the name does not exist. The verifier is not sent to the client, so it can
    // differ each time.
    EXPECT_EQ(BN_compare(a->s, b->s), 0);
    EXPECT_NE(BN_compare(a->v, b->v), 0);
    // The default group is the file's last "I" line.
    EXPECT_EQ(hex_of(a->N), "0B");
    SRP_user_record_free(a);
    SRP_user_record_free(b);
    SRP_store_free(vb);
}

TEST_F(SrpFile, LoadErrors) {
    SRP_VERIFIER_STORE* vb = SRP_store_new(nullptr);
    EXPECT_EQ(SRP_store_load_file(vb, "SRPT:missing"), SRP_ERR_OPEN_FILE);
    // Four tabs make five fields. The later lines end in a tab, which supplies the sixth field as
    // empty info and lets the load get as far as the numbers.
    write("V\t01\t02\talice\t2048\n");  // five fields
    EXPECT_EQ(SRP_store_load_file(vb, "SRPT:vfile"), SRP_ERR_VBASE_INCOMPLETE_FILE);
    // The asterisk is outside the SRP alphabet, so the line has the right shape but its verifier
    // cannot be decoded.
    write("V\t*bad*\t02\talice\t2048\t\n");
    EXPECT_EQ(SRP_store_load_file(vb, "SRPT:vfile"), SRP_ERR_VBASE_BN_LIB);
    SRP_store_free(vb);
    // A seed key whose default group is nowhere.
    vb = SRP_store_new("seed");
    write("V\t01\t02\talice\t2048\t\n");
    EXPECT_EQ(SRP_store_load_file(vb, "SRPT:vfile"), 0);  // "8192" is a known group
    SRP_store_free(vb);
}

TEST(Srp, AddedUserIsFoundAndOwnedByTheStore) {
    SRP_VERIFIER_STORE* vb = SRP_store_new(nullptr);
    SRP_USER_RECORD* u = SRP_user_record_new();
    ASSERT_EQ(SRP_user_record_set_names(u, "dave", "info"), 1);
    // The call fails for want of a verifier but still keeps the salt: the next call passes u->s
    // back and succeeds.
    EXPECT_EQ(SRP_user_record_take_sv(u, BN_new(), nullptr), 0);
    ASSERT_EQ(SRP_user_record_take_sv(u, u->s, BN_new()), 1);
    SRP_user_record_set_group(u, SRP_known_group_by_id("2048")->g, SRP_known_group_by_id("2048")->N);
    ASSERT_EQ(SRP_store_add_user(vb, u), 1);
    // The lookup returns the very record that was added, so the store took it over without
    // copying. SRP_store_free releases it, and freeing u here as well would be a double free.
    EXPECT_EQ(SRP_store_find_user(vb, "dave"), u);
    SRP_store_free(vb);
}

}  // namespace
