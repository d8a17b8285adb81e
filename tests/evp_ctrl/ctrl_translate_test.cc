// Translation between legacy controls and parameter arrays: every row of the
// context table, in each direction it serves, on a provider context (a port
// stands in for the provider and records the array) and on a legacy one (an
// application method records the control); the key table over legacy keys.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/dh.h"
#include "internal/ec.h"
#include "internal/err.h"
#include "internal/evp_ctrl_translate.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/ffc.h"
#include "internal/mem.h"
#include "tests/evp_ctrl/ctrl_support.h"
#include "tests/pkey/pkey_support.h"
#include "tests/support/hex.h"
#include "varnel/asn1.h"
#include "varnel/bn.h"
#include "varnel/dh.h"
#include "varnel/ec.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkey_ctrl.h"

namespace {

using namespace ctrl_test;

uint32_t evp(int reason) { return ERR_PACK_CODE(6, reason); }

// ---- a value of a parameter record as text: integers in decimal, strings
// as they are, octets in hex ----
std::string render(const VARL_PARAM& p) {
    // The record's own type picks the reading, so a value of the wrong type shows up as different
    // text. The octets of "abc" give "616263", while the same text in a string record gives "abc".
    switch (p.data_type) {
    case VARL_PARAM_INTEGER: {
        int v = 0;
        // A failed read gives "?", which no expected value in the tables equals, so it fails the
        // comparison instead of looking like a zero.
        return VARL_PARAM_read_int(&p, &v) ? std::to_string(v) : "?";
    }
    case VARL_PARAM_UNSIGNED_INTEGER: {
        // Unsigned records come in several widths, from an unsigned to a public exponent of open
        // length. Reading into a big number handles them alike. The null start makes the read
        // allocate, so the number is destroyed here once its text is copied.
        BIGNUM* b = nullptr;
        if (!VARL_PARAM_read_bignum(&p, &b)) return "?";
        char* d = BN_bn2dec(b);
        std::string s(d);
        VARL_free(d);
        BN_destroy(b);
        return s;
    }
    case VARL_PARAM_UTF8_STRING:
        // The data need not end in a terminator, so the scan is bounded by data_size and stops
        // earlier if it meets one. Null data is kept apart from an empty string, because "" is a
        // real expected value for key derivation kind 1.
        return p.data != nullptr ? std::string(static_cast<const char*>(p.data), strnlen(static_cast<const char*>(p.data), p.data_size)) : "(null)";
    case VARL_PARAM_OCTET_STRING:
        return tamzel_test::to_hex(static_cast<const uint8_t*>(p.data), p.data_size);
    default:
        // The type number in the text tells a failing comparison which unexpected kind of record
        // arrived.
        return "type" + std::to_string(p.data_type);
    }
}

// ---- the provider stand-in ----
struct PortLog {
    // Zero calls is a result too: the cofactor test uses it to show that mode 2 is refused before
    // the port is reached.
    int calls = 0;
    int action = 0;
    std::string key;
    unsigned type = 0;
    std::string value;
    // What a get answers.
    std::string answer_text;
    // Which answer is used depends on the type of the record asked for: the int for an integer
    // record, the text for a string, the pointer and length for both octet kinds.
    int answer_int = 0;
    const void* answer_ptr = nullptr;
    size_t answer_len = 0;
    // What the port returns after recording a set or writing a get. Setting it to 0 plays a
    // provider that fails.
    int result = 1;
};
// The port ignores its context and its last argument, so its log has to be a global. Without a
// reset, the key or value of an earlier call could satisfy the checks of the next one.
PortLog g_port;

// Stands where the provider would be. A set is rendered to text and answered with the preset
// result; a get is filled from the preset answer of the matching type, and a write that fails
// gives 0 whatever the preset result is.
int port_exchange(EVP_PKEY_CTX*, int action, VARL_PARAM* params, void*) {
    g_port.calls++;
    g_port.action = action;
    g_port.key = params[0].key;
    g_port.type = params[0].data_type;
    // The translation is expected to hand over one record followed by the terminator, so looking
    // at params[0] alone misses nothing.
    EXPECT_EQ(params[1].key, nullptr);
    if (action == EVP_CTRL_ACTION_SET) {
        // The value becomes text during the call, so the later comparison does not depend on how
        // long the translation keeps its buffers.
        g_port.value = render(params[0]);
        return g_port.result;
    }
    VARL_PARAM* p = &params[0];
    // The translation chose this type, not the test. A padding get is asked for as a string, for
    // example, so the test has to preset a name such as "oaep" and not the number 4.
    switch (p->data_type) {
    case VARL_PARAM_INTEGER: if (!VARL_PARAM_write_int(p, g_port.answer_int)) return 0; break;
    case VARL_PARAM_UTF8_STRING: if (!VARL_PARAM_write_utf8_string(p, g_port.answer_text.c_str())) return 0; break;
    case VARL_PARAM_OCTET_PTR: if (!VARL_PARAM_write_octet_ref(p, g_port.answer_ptr, g_port.answer_len)) return 0; break;
    case VARL_PARAM_OCTET_STRING: if (!VARL_PARAM_write_octets(p, g_port.answer_ptr, g_port.answer_len)) return 0; break;
    // Unsigned integer gets land here and give 0, since the log has no answer for them.
    default: return 0;
    }
    return g_port.result;
}

// The settable list a provider would show: every name the table can reach.
const VARL_PARAM kSettable[] = {
    {"distid", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"type", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"pbits", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {"qbits", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {"group", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"safeprime-generator", VARL_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {"pad", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned), 0},
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"encoding", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"ecdh-cofactor-mode", VARL_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {"kdf-digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"pad-mode", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mgf1-digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"saltlen", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"oaep-label", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"bits", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {"e", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"primes", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {"secret", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"seed", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"salt", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"key", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"info", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"mode", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"pass", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"n", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint64_t), 0},
    {"r", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint64_t), 0},
    {"p", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint64_t), 0},
    {"maxmem_bytes", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint64_t), 0},
    {"priv", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"plain-name", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

// The settable list matters for control strings: "plain-name" belongs to no row and gets through
// because it is listed, while "nonsense" is not listed and is refused. The listed type also shapes
// the value, so a padding mode given as text stays text.
constexpr EVP_CTRL_PARAM_PORT kPort = {&port_exchange, kSettable, nullptr};

// Adds nothing to the fixture but a suite name. The base registers an application method for the
// six key types before a test and withdraws them after it, so a context made in a test must not
// outlive the test body.
class CtrlTranslate : public ControlMethods {};

// Looked up by name at each use. The get tests compare method pointers with this result, so they
// rely on the lookup giving the same pointer each time.
const EVP_MD* sha256() { return EVP_find_digest_by_name("SHA256"); }
const EVP_CIPHER* aes128cbc() { return EVP_find_cipher_by_name("AES-128-CBC"); }
std::string md_name() { return EVP_MD_name_of(sha256()); }

// One settable row: the control and its argument, the parameter it becomes,
// the control string that reaches it (when there is one), and what the
// parameter gives back on a legacy context (`legacy_cmd` 0: the same
// control, -1: the parameter reaches another row first).
struct SetCase {
    // Shown in failure traces, and also used by the test to pick the rows whose control string
    // yields another value than the control. Renumbering a row therefore means changing those
    // conditions too.
    int row;
    int type;
    int op;
    int cmd;
    // The number the control carries, or the byte count when the argument is octets. Row 54 has 2
    // here, so only "ab" of the shared "abc" is sent and the value is "6162".
    int p1;
    Arg arg;
    const char* key;
    unsigned ptype;
    // Serves both directions: it is the text expected from the port, and the text from which the
    // record for the legacy direction is built. It must therefore parse as the type in ptype.
    const char* value;  // "=md" is the digest's name, "=cipher" the cipher's
    const char* str;
    const char* text;
    // With 0 the control in cmd is expected back. Row 56 has 4096 because its "digest" record on a
    // derivation context reaches the control of row 53, and row 62 has 4100 because "salt" reaches
    // row 57. With -1 the legacy direction is skipped.
    int legacy_cmd;
};

constexpr int SIG = EVP_PKEY_OP_SIGN;
constexpr int ENC = EVP_PKEY_OP_ENCRYPT;
constexpr int DER = EVP_PKEY_OP_DERIVE;
constexpr int PGEN = EVP_PKEY_OP_PARAMGEN;
constexpr int KGEN = EVP_PKEY_OP_KEYGEN;
// These are the record types the table uses; make_record has a branch for the first three and
// treats whatever remains as octets.
constexpr unsigned I = VARL_PARAM_INTEGER, U = VARL_PARAM_UNSIGNED_INTEGER, S = VARL_PARAM_UTF8_STRING,
                   O = VARL_PARAM_OCTET_STRING;

// Row 27 read across: control 4097 with 415 on an EC key-generation context must become the string
// "group" = "prime256v1"; the string "ec_paramgen_curve" must give the same record; and that
// record on a legacy context must come back as control 4097 with 415. Row 40 stands twice, once
// for a keyword length and once for a plain number. Gaps such as 5, 31 and 39 are get rows, which
// have their own tests.
const SetCase kSetRows[] = {
    {0, 6, SIG, 15, 3, Arg::Bytes, "distid", O, "616263", "distid", "abc", 0},
    {4, 920, DER, 4103, 0, Arg::Md, "kdf-digest", S, "=md", nullptr, nullptr, 0},
    {6, 920, DER, 4105, 32, Arg::None, "kdf-outlen", U, "32", nullptr, nullptr, 0},
    {8, 920, DER, 4107, 3, Arg::Bytes, "kdf-ukm", O, "616263", nullptr, nullptr, 0},
    {10, 920, DER, 4109, 0, Arg::Obj, "cekalg", S, "1.2.3.4", nullptr, nullptr, 0},
    {12, 920, PGEN, 4101, 2, Arg::None, "type", S, "fips186_4", "dh_paramgen_type", "2", 0},
    {13, 920, PGEN, 4097, 2048, Arg::None, "pbits", U, "2048", "dh_paramgen_prime_len", "2048", 0},
    {15, 920, KGEN, 4099, 2, Arg::None, "group", S, "dh_2048_224", "dh_rfc5114", "2", -1},
    {16, 28, PGEN, 4101, 3, Arg::None, "type", S, "group", "dh_paramgen_type", "3", 0},
    {17, 28, PGEN, 4097, 1024, Arg::None, "pbits", U, "1024", "dh_paramgen_prime_len", "1024", 0},
    {18, 28, KGEN, 4111, 1126, Arg::None, "group", S, "ffdhe2048", "dh_param", "ffdhe2048", 0},
    {19, 28, PGEN, 4099, 1, Arg::None, "group", S, "dh_1024_160", "dh_rfc5114", "1", -1},
    {20, 28, PGEN, 4098, 5, Arg::None, "safeprime-generator", I, "5", "dh_paramgen_generator", "5", 0},
    {21, 920, PGEN, 4100, 224, Arg::None, "qbits", U, "224", "dh_paramgen_subprime_len", "224", 0},
    {22, 28, DER, 4112, 1, Arg::None, "pad", U, "1", "dh_pad", "1", 0},
    {23, 116, PGEN, 4097, 2048, Arg::None, "pbits", U, "2048", "dsa_paramgen_bits", "2048", 0},
    {24, 116, PGEN, 4098, 256, Arg::None, "qbits", U, "256", "dsa_paramgen_q_bits", "256", 0},
    {25, 116, PGEN, 4099, 0, Arg::Md, "digest", S, "=md", "dsa_paramgen_md", "=md", 0},
    {26, 408, PGEN, 4098, 1, Arg::None, "encoding", S, "named_curve", "ec_param_enc", "named_curve", 0},
    {27, 408, KGEN, 4097, 415, Arg::None, "group", S, "prime256v1", "ec_paramgen_curve", "prime256v1", 0},
    {28, 408, DER, 4099, 1, Arg::None, "ecdh-cofactor-mode", I, "1", "ecdh_cofactor_mode", "1", 0},
    {29, 408, DER, 4100, 2, Arg::None, "kdf-type", S, "X963KDF", nullptr, nullptr, 0},
    {30, 408, DER, 4101, 0, Arg::Md, "kdf-digest", S, "=md", "ecdh_kdf_md", "=md", 0},
    {32, 408, DER, 4103, 48, Arg::None, "kdf-outlen", U, "48", nullptr, nullptr, 0},
    {34, 408, DER, 4105, 3, Arg::Bytes, "kdf-ukm", O, "616263", nullptr, nullptr, 0},
    {36, 6, SIG, 4097, 6, Arg::None, "pad-mode", I, "6", "rsa_padding_mode", "pss", 0},
    {38, 6, ENC, 4101, 0, Arg::Md, "mgf1-digest", S, "=md", "rsa_mgf1_md", "=md", 0},
    {40, 6, SIG, 4098, -3, Arg::None, "saltlen", S, "max", "rsa_pss_saltlen", "auto", 0},
    {40, 912, SIG, 4098, 32, Arg::None, "saltlen", S, "32", "rsa_pss_saltlen", "32", 0},
    {42, 6, ENC, 4105, 0, Arg::Md, "digest", S, "=md", "rsa_oaep_md", "=md", 0},
    {44, 6, ENC, 4106, 3, Arg::Bytes, "oaep-label", O, "616263", "rsa_oaep_label", "616263", 0},
    {46, 912, KGEN, 1, 0, Arg::Md, "digest", S, "=md", "rsa_pss_keygen_md", "=md", 0},
    {47, 912, KGEN, 4101, 0, Arg::Md, "mgf1-digest", S, "=md", "rsa_pss_keygen_mgf1_md", "=md", 0},
    {48, 912, KGEN, 4098, 20, Arg::None, "saltlen", I, "20", "rsa_pss_keygen_saltlen", "20", 0},
    {49, 6, KGEN, 4099, 2048, Arg::None, "bits", U, "2048", "rsa_keygen_bits", "2048", 0},
    {50, 6, KGEN, 4100, 0, Arg::Bn, "e", U, "65537", "rsa_keygen_pubexp", "65537", -1},
    {51, 6, KGEN, 4109, 3, Arg::None, "primes", U, "3", "rsa_keygen_primes", "3", 0},
    {52, 6, SIG, 14, 32, Arg::None, "size", U, "32", "digestsize", "32", 0},
    {53, 6, DER, 4096, 0, Arg::Md, "digest", S, "=md", "md", "=md", 0},
    {54, 6, DER, 4097, 2, Arg::Bytes, "secret", O, "6162", "hexsecret", "0102", 0},
    {55, 6, DER, 4098, 3, Arg::Bytes, "seed", O, "616263", "seed", "abc", 0},
    {56, 6, DER, 4099, 0, Arg::Md, "digest", S, "=md", nullptr, nullptr, 4096},
    {57, 6, DER, 4100, 3, Arg::Bytes, "salt", O, "616263", "hexsalt", "616263", 0},
    {58, 6, DER, 4101, 3, Arg::Bytes, "key", O, "616263", "key", "abc", 0},
    {59, 6, DER, 4102, 3, Arg::Bytes, "info", O, "616263", "info", "abc", 0},
    {60, 6, DER, 4103, 1, Arg::None, "mode", I, "1", "mode", "EXTRACT_ONLY", 0},
    {61, 6, DER, 4104, 3, Arg::Bytes, "pass", O, "616263", "hexpass", "616263", 0},
    {62, 6, DER, 4105, 3, Arg::Bytes, "salt", O, "616263", nullptr, nullptr, 4100},
    {63, 6, DER, 4106, 1024, Arg::None, "n", U, "1024", "N", "1024", 0},
    {64, 6, DER, 4107, 8, Arg::None, "r", U, "8", "r", "8", 0},
    {65, 6, DER, 4108, 16, Arg::None, "p", U, "16", "p", "16", 0},
    {66, 6, DER, 4109, 4096, Arg::None, "maxmem_bytes", U, "4096", "maxmem_bytes", "4096", 0},
    {67, 6, ENC, 12, 0, Arg::Cipher, "cipher", S, "=cipher", nullptr, nullptr, 0},
    {68, 6, KGEN, 6, 3, Arg::Bytes, "priv", O, "616263", "key", "abc", 0},
    {69, 6, SIG, 1, 0, Arg::Md, "digest", S, "=md", nullptr, nullptr, 0},
};

// Resolves the two placeholders at run time, for the value column and the text column alike, so
// the table does not fix how the library spells a digest or cipher name. Other text is returned as
// it stands.
std::string expected(const char* v) {
    if (std::strcmp(v, "=md") == 0) return md_name();
    if (std::strcmp(v, "=cipher") == 0) return EVP_CIPHER_name_of(aes128cbc());
    return v;
}

// Owns the object or number that a control argument points to for the length of the call. In the
// control-to-parameter direction the argument stays the caller's, so it is destroyed here; on the
// legacy side the application method destroys the object it receives. Copying a Held would destroy
// its contents twice, which is why it is passed by reference.
struct Held {
    ASN1_OBJECT* obj = nullptr;
    BIGNUM* bn = nullptr;
    ~Held() {
        ASN1_OBJECT_destroy(obj);
        BN_destroy(bn);
    }
};

// Builds the pointer argument of a case. The digest, cipher and literal need no cleanup, while the
// object and the number are left in the holder, which has to outlive the call. A case without a
// pointer argument gets null.
void* arg_of(Arg a, Held& h) {
    switch (a) {
    case Arg::Md: return const_cast<EVP_MD*>(sha256());
    case Arg::Cipher: return const_cast<EVP_CIPHER*>(aes128cbc());
    // A literal can be neither freed nor written to. That suits this direction, where the octets
    // are only read into a record; the legacy direction uses records from make_record instead.
    case Arg::Bytes: return const_cast<char*>("abc");
    case Arg::Obj: return h.obj = OBJ_txt2obj("1.2.3.4", 1);
    case Arg::Bn:
        h.bn = BN_new();
        // The same number as the "65537" in the value column of row 50.
        BN_assign_word(h.bn, 65537);
        return h.bn;
    default: return nullptr;
    }
}

// The parameter record of a case's value.
struct Record {
    // The first record points into the members below, so a Record must stay in place while it is
    // in use. Copying or moving it would leave the pointer aimed at the old object's storage.
    VARL_PARAM p[2];
    int i = 0;
    unsigned u = 0;
    std::string s;
    tamzel_test::Bytes o;
};
// Turns the expected text back into a typed record. "2048" as unsigned becomes the number 2048 in
// r.u, and "616263" as octets becomes the three bytes of "abc" in r.o. The text is parsed without
// checks, so a value that does not fit its type breaks the test itself.
void make_record(const SetCase& c, Record& r) {
    const std::string v = expected(c.value);
    switch (c.ptype) {
    case I: r.i = std::stoi(v); r.p[0] = VARL_PARAM_make_int(c.key, &r.i); break;
    case U: r.u = static_cast<unsigned>(std::stoul(v)); r.p[0] = VARL_PARAM_make_uint(c.key, &r.u); break;
    // The length leaves out the terminator, so "max" is passed as 3 bytes and the receiver has to
    // go by the size.
    case S: r.s = v; r.p[0] = VARL_PARAM_make_utf8_string(c.key, r.s.data(), r.s.size()); break;
    default: r.o = tamzel_test::hex(v); r.p[0] = VARL_PARAM_make_octet_string(c.key, r.o.data(), r.o.size()); break;
    }
    r.p[1] = VARL_PARAM_make_terminator();
}

// Takes each table row through up to three directions, with a fresh context for each so that one
// direction leaves no state for the next. Which of them run depends on the row: no control string
// skips the second, and a legacy_cmd of -1 skips the third.
TEST_F(CtrlTranslate, EverySettableRowInEveryDirection) {
    for (const SetCase& c : kSetRows) {
        // The rows share the same checks, so without the trace a failure would not tell which row
        // it came from.
        SCOPED_TRACE("row " + std::to_string(c.row));
        // Control to parameters.
        {
            Ctx ctx = context(c.type, c.op, true);
            ASSERT_NE(ctx, nullptr);
            Held h;
            g_port = PortLog{};
            // The -1 names no key type, so the context's own type has to select the row. The
            // operation passed is the one the context is in.
            EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ctx.get(), -1, c.op, c.cmd, c.p1, arg_of(c.arg, h), &kPort), 1);
            EXPECT_EQ(g_port.calls, 1);
            EXPECT_EQ(g_port.action, EVP_CTRL_ACTION_SET);
            EXPECT_EQ(g_port.key, c.key);
            EXPECT_EQ(g_port.type, c.ptype);
            EXPECT_EQ(g_port.value, expected(c.value));
        }
        // Control string to parameters: the same parameter from the text.
        if (c.str != nullptr) {
            Ctx ctx = context(c.type, c.op, true);
            g_port = PortLog{};
            const std::string text = expected(c.text);
            EXPECT_EQ(evp_pkey_ctx_ctrl_str_to_param_via(ctx.get(), c.str, text.c_str(), &kPort), 1);
            EXPECT_EQ(g_port.key, c.key);
            std::string want = expected(c.value);
            // On the control path the number 6 becomes an integer record. On the string path the
            // parameter is listed as a string, so the port sees "pss" unconverted.
            if (c.row == 36) want = "pss";            // the text goes as it is
            // The control's -3 is written out as "max", while the string form carries the keyword
            // it was given. The other case of row 40 gives "32" both ways and needs no exception.
            if (c.row == 40 && c.p1 == -3) want = "auto";
            // The "hex" prefix of the control string has the text decoded, so "0102" arrives as
            // two bytes, unlike the "ab" sent by the control.
            if (c.row == 54) want = "0102";
            if (c.row == 60) want = "EXTRACT_ONLY";
            if (c.row == 0 || c.row == 55 || c.row == 58 || c.row == 59 || c.row == 68) want = "616263";
            EXPECT_EQ(g_port.value, want);
        }
        // Parameters to control: back to the same control and argument.
        if (c.legacy_cmd != -1) {
            Ctx ctx = context(c.type, c.op, false);
            g_ctrl = CtrlLog{};
            // Must follow the reset, which clears it. The application method receives an untyped
            // pointer and casts it by this setting; a wrong kind would make it read the argument
            // as something else.
            g_ctrl.render_as = c.arg;
            Record r;
            make_record(c, r);
            EXPECT_EQ(EVP_PKEY_CTX_apply_params(ctx.get(), r.p), 1);
            EXPECT_EQ(g_ctrl.calls, 1);
            // For row 56 this expects 4096 and not the row's own 4099.
            EXPECT_EQ(g_ctrl.cmd, c.legacy_cmd != 0 ? c.legacy_cmd : c.cmd);
            switch (c.arg) {
            case Arg::None:
                // A value without a pointer argument returns in the integer, names included:
                // "ffdhe2048" must come back as 1126, and the salt length "max" as -3.
                EXPECT_EQ(g_ctrl.p1, c.p1);
                break;
            case Arg::Bytes:
                // The length must come from the record just sent, not from p1 of the case, because
                // it is the decoded octets that travel. For "616263" both are 3.
                EXPECT_EQ(g_ctrl.p1, static_cast<int>(r.o.size()));
                EXPECT_EQ(g_ctrl.p2, expected(c.value));
                break;
            case Arg::Md:
            case Arg::Cipher:
            case Arg::Obj:
                EXPECT_EQ(g_ctrl.p2, expected(c.value));
                break;
            default:
                // Only a big-number argument would end here, and the one row that has it skips
                // this direction.
                break;
            }
        }
    }
}

// Gets on a provider context: the answer reaches the caller's argument.
TEST_F(CtrlTranslate, GetRowsOnAProviderContext) {
    // Digest names come back as digest methods (rows 5, 31, 39, 43, 70).
    struct MdGet {
        // The operation is part of the key: on an RSA context 4104 is asked in signing and 4107 in
        // encryption, and they lead to different parameter names.
        int type, op, cmd;
        const char* key;
    };
    for (const MdGet& g : {MdGet{920, DER, 4104, "kdf-digest"}, MdGet{408, DER, 4102, "kdf-digest"},
                           MdGet{6, SIG, 4104, "mgf1-digest"}, MdGet{6, ENC, 4107, "digest"},
                           MdGet{6, SIG, 13, "digest"}}) {
        SCOPED_TRACE(g.cmd);
        Ctx ctx = context(g.type, g.op, true);
        g_port = PortLog{};
        g_port.answer_text = md_name();
        const EVP_MD* md = nullptr;
        EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ctx.get(), -1, g.op, g.cmd, 0, &md, &kPort), 1);
        EXPECT_EQ(g_port.action, EVP_CTRL_ACTION_GET);
        EXPECT_EQ(g_port.key, g.key);
        // The port answered with a name, so getting this very pointer back shows that the
        // translation looked the name up.
        EXPECT_EQ(md, sha256());
    }
    // Padding: the name read back stores its number; "oeap" is "oaep".
    for (const char* name : {"oaep", "oeap"}) {
        Ctx ctx = context(6, ENC, true);
        g_port = PortLog{};
        g_port.answer_text = name;
        int pad = 0;
        EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ctx.get(), -1, ENC, 4102, 0, &pad, &kPort), 1);
        EXPECT_EQ(pad, 4);
    }
    {
        Ctx ctx = context(6, ENC, true);
        g_port = PortLog{};
        g_port.answer_text = "bogus";
        int pad = 0;
        ERR_empty_queue();
        // The name did reach the translation, so the failure is in mapping it to a number: the
        // result is -2, with an error recorded. On the legacy set path an unknown name gives 0
        // instead.
        EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ctx.get(), -1, ENC, 4102, 0, &pad, &kPort), -2);
        EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), RSA_R_UNKNOWN_PADDING_TYPE);
    }
    // Salt lengths: keywords and numbers.
    for (auto [text, want] : {std::pair{"max", -3}, std::pair{"digest", -1}, std::pair{"auto", -2}, std::pair{"17", 17}}) {
        // The negative numbers are the keywords: -1 is "digest", -2 is "auto" and -3 is "max".
        // Other text is read as a decimal length, so "17" gives 17.
        Ctx ctx = context(912, SIG, true);
        g_port = PortLog{};
        g_port.answer_text = text;
        int salt = 0;
        EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ctx.get(), -1, SIG, 4103, 0, &salt, &kPort), 1);
        EXPECT_EQ(salt, want) << text;
    }
    // Octet pointers: the caller's pointer and the length (rows 9, 35).
    static const unsigned char ukm[] = {1, 2, 3, 4, 5};
    for (auto [type, cmd] : {std::pair{920, 4108}, std::pair{408, 4106}}) {
        Ctx ctx = context(type, DER, true);
        g_port = PortLog{};
        g_port.answer_ptr = ukm;
        g_port.answer_len = sizeof ukm;
        const unsigned char* got = nullptr;
        // Success here is the byte count, 5, and not 1. The pointer received is the provider's
        // own, with no copy made, so a caller must not free it.
        EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ctx.get(), -1, DER, cmd, 0, &got, &kPort), 5);
        EXPECT_EQ(got, ukm);
    }
    // The OAEP label is read into the caller's buffer (row 45).
    {
        Ctx ctx = context(6, ENC, true);
        g_port = PortLog{};
        g_port.answer_ptr = "lbl";
        g_port.answer_len = 3;
        char buf[8] = {};
        // The integer argument is the room in the buffer, 8 bytes, and the result is the number of
        // bytes copied. The buffer starts zeroed, which gives the three letters the terminator
        // that the string comparison needs.
        EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ctx.get(), -1, ENC, 4108, sizeof buf, buf, &kPort), 3);
        EXPECT_STREQ(buf, "lbl");
    }
    // The key-wrap algorithm comes back as an object (row 11).
    {
        Ctx ctx = context(920, DER, true);
        g_port = PortLog{};
        g_port.answer_text = "1.2.3.4";
        ASN1_OBJECT* o = nullptr;
        EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ctx.get(), -1, DER, 4110, 0, &o, &kPort), 1);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(obj_text(o), "1.2.3.4");
        // The object was built from the text for this caller, who has to destroy it.
        ASN1_OBJECT_destroy(o);
    }
    // Lengths cannot be read through a control's big-number argument (rows
    // 7, 33): the getters read them as parameters.
    {
        Ctx ctx = context(920, DER, true);
        int len = 0;
        ERR_empty_queue();
        // The port cannot answer an unsigned get and gives 0 as well, so the recorded reason is
        // what identifies this refusal.
        EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ctx.get(), -1, DER, 4106, 0, &len, &kPort), 0);
        EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), ERR_REASON_ID(ERR_R_UNSUPPORTED));
    }
    // The identifier and its length (rows 1 and 2).
    {
        Ctx ctx = context(408, SIG, true);
        g_port = PortLog{};
        g_port.answer_ptr = "alice";
        g_port.answer_len = 5;
        size_t len = 0;
        EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ctx.get(), -1, SIG, 17, 0, &len, &kPort), 1);
        EXPECT_EQ(len, 5u);
        char id[8] = {};
        // No buffer size is passed with this control, so the caller must ask for the length first
        // and bring enough room. Here 5 bytes go into 8. Unlike the label get, the result is 1 and
        // not the length.
        EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ctx.get(), -1, SIG, 16, 0, id, &kPort), 1);
        EXPECT_STREQ(id, "alice");
    }
}

// Rows of action none take their direction from the integer: -2 reads.
TEST_F(CtrlTranslate, BothWayRowsOnAProviderContext) {
    struct Kind {
        int type, cmd;
        const char* name;
        // The kind number, which comes back as the result of the control, since no pointer
        // argument is passed. Kind 2 has a different name for each key type, and kind 1 is the
        // empty name.
        int num;
    };
    for (const Kind& k : {Kind{920, 4102, "X942KDF-ASN1", 2}, Kind{408, 4100, "X963KDF", 2},
                          Kind{920, 4102, "", 1}}) {
        Ctx ctx = context(k.type, DER, true);
        g_port = PortLog{};
        g_port.answer_text = k.name;
        EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ctx.get(), -1, DER, k.cmd, -2, nullptr, &kPort), k.num);
        EXPECT_EQ(g_port.action, EVP_CTRL_ACTION_GET);
        EXPECT_EQ(g_port.key, "kdf-type");
    }
    Ctx dhx = context(920, DER, true);
    // Only the kinds with a name can be set: 3 is refused, while 1 is accepted below and sends an
    // empty string.
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(dhx.get(), -1, DER, 4102, 3, nullptr, &kPort), -2);
    g_port = PortLog{};
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(dhx.get(), -1, DER, 4102, 1, nullptr, &kPort), 1);
    EXPECT_EQ(g_port.value, "");

    // The cofactor mode: -1 .. 1 are set, 2 is refused, -2 reads the mode.
    Ctx ec = context(408, DER, true);
    g_port = PortLog{};
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ec.get(), -1, DER, 4099, -1, nullptr, &kPort), 1);
    EXPECT_EQ(g_port.value, "-1");
    g_port = PortLog{};
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ec.get(), -1, DER, 4099, 2, nullptr, &kPort), -2);
    EXPECT_EQ(g_port.calls, 0);
    for (int mode : {0, 1}) {
        g_port = PortLog{};
        g_port.answer_int = mode;
        EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ec.get(), -1, DER, 4099, -2, nullptr, &kPort), mode);
    }
    // The mode read back must be 0 or 1. The answer 7 is neither and turns into the result -1.
    g_port.answer_int = 7;
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ec.get(), -1, DER, 4099, -2, nullptr, &kPort), -1);
}

// Gets on a legacy context: the control's answer reaches the record.
TEST_F(CtrlTranslate, GetRowsOnALegacyContext) {
    struct IntGet {
        int type, op, cmd;
        const char* key;
        int answer;
        // Decides which kind of record the query offers, and so which form the answer must take:
        // padding 4 asked for as text is "oaep", and 6 asked for as a number stays 6.
        const char* text;  // NULL: the record is a number
    };
    for (const IntGet& g : {IntGet{920, DER, 4106, "kdf-outlen", 48, nullptr},
                            IntGet{408, DER, 4104, "kdf-outlen", 20, nullptr},
                            IntGet{6, SIG, 4102, "pad-mode", 4, "oaep"}, IntGet{6, SIG, 4102, "pad-mode", 6, nullptr},
                            IntGet{912, SIG, 4103, "saltlen", -3, "max"}, IntGet{912, SIG, 4103, "saltlen", 20, "20"}}) {
        SCOPED_TRACE(g.cmd);
        // The method is shared by the contexts of this type, so its control is swapped before the
        // context is made and put back at the end of the round. The identifier case further down
        // depends on that, because only the ordinary control answers the identifier queries.
        EVP_PKEY_meth_install_ctrl(method(g.type), &m_ctrl_get_int, nullptr);
        Ctx ctx = context(g.type, g.op, false);
        g_ctrl = CtrlLog{};
        g_ctrl.answer_int = g.answer;
        char buf[16] = {};
        size_t num = 0;
        VARL_PARAM p[2] = {g.text != nullptr ? VARL_PARAM_make_utf8_string(g.key, buf, sizeof buf)
                                             : VARL_PARAM_make_size(g.key, &num),
                           VARL_PARAM_make_terminator()};
        // Padding as a number is a signed int, so the record made for a size is retyped and
        // narrowed in place. It still points at num.
        if (g.text == nullptr && std::strcmp(g.key, "pad-mode") == 0) {
            p[0].data_type = VARL_PARAM_INTEGER;
            p[0].data_size = sizeof(int);
        }
        EXPECT_EQ(EVP_PKEY_CTX_query_params(ctx.get(), p), 1);
        EXPECT_EQ(g_ctrl.cmd, g.cmd);
        if (g.text != nullptr)
            EXPECT_STREQ(buf, g.text);
        else if (p[0].data_type == VARL_PARAM_INTEGER)
            EXPECT_EQ(static_cast<int>(num), g.answer);
        else
            EXPECT_EQ(num, static_cast<size_t>(g.answer));
        EVP_PKEY_meth_install_ctrl(method(g.type), &m_ctrl, nullptr);
    }
    // Digest methods come back as names.
    struct MdGet {
        int type, op, cmd;
        const char* key;
    };
    for (const MdGet& g : {MdGet{920, DER, 4104, "kdf-digest"}, MdGet{408, DER, 4102, "kdf-digest"},
                           MdGet{6, SIG, 4104, "mgf1-digest"}, MdGet{6, ENC, 4107, "digest"},
                           MdGet{6, SIG, 13, "digest"}}) {
        SCOPED_TRACE(g.cmd);
        EVP_PKEY_meth_install_ctrl(method(g.type), &m_ctrl_get_ptr, nullptr);
        Ctx ctx = context(g.type, g.op, false);
        g_ctrl = CtrlLog{};
        // The legacy control hands back a method pointer, and the translation has to turn it into
        // the digest's name for the string record.
        g_ctrl.answer_ptr = sha256();
        char buf[32] = {};
        VARL_PARAM p[2] = {VARL_PARAM_make_utf8_string(g.key, buf, sizeof buf), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_PKEY_CTX_query_params(ctx.get(), p), 1);
        EXPECT_EQ(g_ctrl.cmd, g.cmd);
        EXPECT_EQ(buf, md_name());
        EVP_PKEY_meth_install_ctrl(method(g.type), &m_ctrl, nullptr);
    }
    // Octet pointers and copies: the control gives a pointer and the length.
    static const unsigned char data[] = {9, 8, 7};
    for (auto [type, cmd, key] : {std::tuple{920, 4108, "kdf-ukm"}, std::tuple{408, 4106, "kdf-ukm"}}) {
        EVP_PKEY_meth_install_ctrl(method(type), &m_ctrl_get_ptr, nullptr);
        Ctx ctx = context(type, DER, false);
        g_ctrl = CtrlLog{};
        g_ctrl.answer_ptr = data;
        // These controls return the length as their result, so the 3 set here has to show up as
        // the record's return size.
        g_ctrl.result = 3;
        void* got = nullptr;
        // A reference record holds the address of got, so the answer is the control's own pointer
        // and no bytes are copied.
        VARL_PARAM p[2] = {VARL_PARAM_make_octet_ref(key, &got, 0), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_PKEY_CTX_query_params(ctx.get(), p), 1);
        EXPECT_EQ(got, data);
        EXPECT_EQ(p[0].return_size, 3u);
        EVP_PKEY_meth_install_ctrl(method(type), &m_ctrl, nullptr);
    }
    {
        EVP_PKEY_meth_install_ctrl(method(6), &m_ctrl_get_ptr, nullptr);
        Ctx ctx = context(6, ENC, false);
        g_ctrl = CtrlLog{};
        g_ctrl.answer_ptr = data;
        g_ctrl.result = 3;
        unsigned char buf[8] = {};
        // The control answers just as before, with a pointer and a length, but this record owns a
        // buffer, so the bytes have to be copied into it.
        VARL_PARAM p[2] = {VARL_PARAM_make_octet_string("oaep-label", buf, sizeof buf), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_PKEY_CTX_query_params(ctx.get(), p), 1);
        EXPECT_EQ(p[0].return_size, 3u);
        EXPECT_EQ(std::memcmp(buf, data, 3), 0);
        EVP_PKEY_meth_install_ctrl(method(6), &m_ctrl, nullptr);
    }
    // The key-wrap algorithm object comes back as text.
    {
        EVP_PKEY_meth_install_ctrl(method(920), &m_ctrl_get_ptr, nullptr);
        ASN1_OBJECT* o = OBJ_txt2obj("1.2.3.4", 1);
        Ctx ctx = context(920, DER, false);
        g_ctrl = CtrlLog{};
        // The control only lends the object: the translation reads its text, and the test destroys
        // it afterwards.
        g_ctrl.answer_ptr = o;
        char buf[32] = {};
        VARL_PARAM p[2] = {VARL_PARAM_make_utf8_string("cekalg", buf, sizeof buf), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_PKEY_CTX_query_params(ctx.get(), p), 1);
        EXPECT_STREQ(buf, "1.2.3.4");
        ASN1_OBJECT_destroy(o);
        EVP_PKEY_meth_install_ctrl(method(920), &m_ctrl, nullptr);
    }
    // Kinds and the cofactor mode: the control's result is the value.
    {
        Ctx dhx = context(920, DER, false);
        g_ctrl = CtrlLog{};
        // The ordinary control serves here, because the kind travels in the result and not through
        // a pointer. The integer -2 marks the request as a read, as on a provider context, and 2
        // is expected back as "X942KDF-ASN1".
        g_ctrl.result = 2;
        char buf[32] = {};
        VARL_PARAM p[2] = {VARL_PARAM_make_utf8_string("kdf-type", buf, sizeof buf), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_PKEY_CTX_query_params(dhx.get(), p), 1);
        EXPECT_EQ(g_ctrl.cmd, 4102);
        EXPECT_EQ(g_ctrl.p1, -2);
        EXPECT_STREQ(buf, "X942KDF-ASN1");
        Ctx ec = context(408, DER, false);
        g_ctrl = CtrlLog{};
        g_ctrl.result = 1;
        // Starts at a value the answer does not have, so the 1 seen later must have been written
        // by the query.
        int mode = -1;
        VARL_PARAM m[2] = {VARL_PARAM_make_int("ecdh-cofactor-mode", &mode), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_PKEY_CTX_query_params(ec.get(), m), 1);
        EXPECT_EQ(g_ctrl.cmd, 4099);
        EXPECT_EQ(g_ctrl.p1, -2);
        EXPECT_EQ(mode, 1);
    }
    // The identifier: its length first, then a copy that fits the record.
    {
        // The application method answers the length query with 3 and the copy query with "abc",
        // without logging either, so only the record is checked.
        Ctx ctx = context(408, SIG, false);
        unsigned char buf[8] = {};
        VARL_PARAM p[2] = {VARL_PARAM_make_octet_string("distid", buf, sizeof buf), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_PKEY_CTX_query_params(ctx.get(), p), 1);
        EXPECT_EQ(p[0].return_size, 3u);
        EXPECT_EQ(std::memcmp(buf, "abc", 3), 0);
        // Two bytes cannot hold the three-byte identifier. Asking for the length first allows a
        // refusal before anything is copied, which matters because the copy control is given no
        // size.
        unsigned char small[2];
        VARL_PARAM q[2] = {VARL_PARAM_make_octet_string("distid", small, sizeof small), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_PKEY_CTX_query_params(ctx.get(), q), 0);
    }
}

TEST_F(CtrlTranslate, LookupOrderAndRefusals) {
    // An unknown control: -2 with "command not supported".
    Ctx rsa = context(6, SIG, true);
    ERR_empty_queue();
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(rsa.get(), -1, SIG, 9999, 0, nullptr, &kPort), -2);
    EXPECT_EQ(ERR_peek_newest_code(), evp(147));
    // A control of a DH row on a context whose method is RSA: -1.
    ERR_empty_queue();
    // Here the caller names key type 28 itself, and it does not match the RSA context. The result
    // is -1 with an empty error queue, in contrast to the -2 with a record for an unknown control.
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(rsa.get(), 28, DER, 4112, 1, nullptr, &kPort), -1);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    // Control 1 on an RSA-PSS key-generation context is the PSS digest.
    Ctx pss = context(912, KGEN, true);
    g_port = PortLog{};
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(pss.get(), -1, KGEN, 1, 0, const_cast<EVP_MD*>(sha256()), &kPort), 1);
    EXPECT_EQ(g_port.key, "digest");
    // Get rows are never found by string: "distid" finds the set row.
    Ctx sig = context(6, SIG, true);
    g_port = PortLog{};
    // The upper-case spelling also shows that names of control strings match without regard to
    // case.
    EXPECT_EQ(evp_pkey_ctx_ctrl_str_to_param_via(sig.get(), "DISTID", "abc", &kPort), 1);
    EXPECT_EQ(g_port.action, EVP_CTRL_ACTION_SET);
    // A string naming no row but a settable parameter passes straight through.
    g_port = PortLog{};
    EXPECT_EQ(evp_pkey_ctx_ctrl_str_to_param_via(sig.get(), "plain-name", "v", &kPort), 1);
    EXPECT_EQ(g_port.key, "plain-name");
    EXPECT_EQ(g_port.value, "v");
    // ... and an unknown one is refused with the name and value.
    ERR_empty_queue();
    EXPECT_EQ(evp_pkey_ctx_ctrl_str_to_param_via(sig.get(), "nonsense", "v", &kPort), -2);
    EXPECT_EQ(ERR_peek_newest_code(), evp(147));
    // The string "key" is "key" on a derivation context, "priv" in key generation.
    Ctx der = context(6, DER, true);
    g_port = PortLog{};
    // The same string stands in two rows, and the operation of the context decides between them.
    EXPECT_EQ(evp_pkey_ctx_ctrl_str_to_param_via(der.get(), "key", "k", &kPort), 1);
    EXPECT_EQ(g_port.key, "key");
    Ctx gen = context(6, KGEN, true);
    g_port = PortLog{};
    EXPECT_EQ(evp_pkey_ctx_ctrl_str_to_param_via(gen.get(), "key", "k", &kPort), 1);
    EXPECT_EQ(g_port.key, "priv");
    // RFC 5114 has groups 1 to 3 only.
    Ctx dh = context(28, PGEN, true);
    ERR_empty_queue();
    EXPECT_EQ(evp_pkey_ctx_ctrl_str_to_param_via(dh.get(), "dh_rfc5114", "4", &kPort), 0);
    EXPECT_EQ(ERR_peek_newest_code(), evp(222));
    // The lower bound, tested through the control: number 0 is refused just as the text "4" is.
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(dh.get(), -1, PGEN, 4099, 0, nullptr, &kPort), 0);
    // The DH generation type is checked on the control path too.
    ERR_empty_queue();
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(dh.get(), -1, PGEN, 4101, 9, nullptr, &kPort), 0);
    EXPECT_EQ(ERR_peek_newest_code(), evp(222));
    // "dh_param" on a DHX context takes the text as the group.
    Ctx dhx = context(920, KGEN, true);
    g_port = PortLog{};
    EXPECT_EQ(evp_pkey_ctx_ctrl_str_to_param_via(dhx.get(), "dh_param", "ffdhe2048", &kPort), 1);
    EXPECT_EQ(g_port.key, "group");
    EXPECT_EQ(g_port.value, "ffdhe2048");
    // An EC parameter encoding other than 0 and 1.
    Ctx ec = context(408, PGEN, true);
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(ec.get(), -1, PGEN, 4098, 5, nullptr, &kPort), -2);
    // A context without provider state is refused for provider rows.
    Ctx idle = context(6, SIG, false);
    // Control 4098 with -3 is a valid salt length in the table of set rows, so the missing
    // provider state is the only thing left to refuse.
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(idle.get(), -1, SIG, 4098, -3, nullptr, &kPort), -2);
    // A failed provider answer is the result, and nothing is kept.
    g_port = PortLog{};
    g_port.result = 0;
    EXPECT_EQ(evp_pkey_ctx_ctrl_to_param_via(rsa.get(), -1, SIG, 4097, 1, nullptr, &kPort), 0);
    // An unknown padding name on the legacy path.
    Ctx lrsa = context(6, SIG, false);
    std::string bad = "pkcs2";
    VARL_PARAM p[2] = {VARL_PARAM_make_utf8_string("pad-mode", bad.data(), bad.size()), VARL_PARAM_make_terminator()};
    ERR_empty_queue();
    // The name is rejected while it is being mapped to a number, and the result is 0 with an RSA
    // reason recorded.
    EXPECT_EQ(EVP_PKEY_CTX_apply_params(lrsa.get(), p), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), RSA_R_UNKNOWN_PADDING_TYPE);
    // A name no row has on the legacy path.
    int x = 1;
    VARL_PARAM u[2] = {VARL_PARAM_make_int("no-such-name", &x), VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_PKEY_CTX_apply_params(lrsa.get(), u), 0);
    // "oeap" is taken as OAEP; an HKDF mode by name reaches the control by number.
    std::string oeap = "oeap";
    VARL_PARAM o[2] = {VARL_PARAM_make_utf8_string("pad-mode", oeap.data(), oeap.size()), VARL_PARAM_make_terminator()};
    Ctx lenc = context(6, ENC, false);
    g_ctrl = CtrlLog{};
    EXPECT_EQ(EVP_PKEY_CTX_apply_params(lenc.get(), o), 1);
    EXPECT_EQ(g_ctrl.p1, 4);
    std::string mode = "EXPAND_ONLY";
    VARL_PARAM m[2] = {VARL_PARAM_make_utf8_string("mode", mode.data(), mode.size()), VARL_PARAM_make_terminator()};
    Ctx lder = context(6, DER, false);
    g_ctrl = CtrlLog{};
    EXPECT_EQ(EVP_PKEY_CTX_apply_params(lder.get(), m), 1);
    EXPECT_EQ(g_ctrl.cmd, 4103);
    // "EXTRACT_ONLY" is mode 1 in the table of set rows, and "EXPAND_ONLY" is 2.
    EXPECT_EQ(g_ctrl.p1, 2);
}

// ---- the key table ----

using namespace pkey_test;

class KeyTable : public TwoProviders {
protected:
    // Builds an RSA key through the provider and then takes a downgraded copy, which is the form
    // the key table works on. The copy belongs to the returned Key, while the provider key is
    // released on return. Failure at either step gives null, so callers check the key before using
    // it.
    Key legacy_rsa(const RsaFixture& f, int primes) {
        Km km = manager("RSA", "default");
        Params p = rsa_params(f, primes, true);
        Key k = provider_key(km.get(), p.get());
        EVP_PKEY* l = nullptr;
        if (k == nullptr || !evp_pkey_copy_downgraded(&l, k.get())) return nullptr;
        return Key(l);
    }
};

// Reads one number of a key as hex text. A query that fails or finds nothing gives an empty
// string, and the optional result tells apart the 0 and negative answers behind it.
std::string query_hex(const EVP_PKEY* k, const char* name, int* result = nullptr) {
    BIGNUM* b = nullptr;
    // Room for numbers of up to 10400 bits, since the record cannot grow to fit a longer one.
    unsigned char buf[1300] = {};
    VARL_PARAM p[2] = {VARL_PARAM_make_bignum(name, buf, sizeof buf), VARL_PARAM_make_terminator()};
    const int r = evp_pkey_get_params_to_ctrl(k, p);
    if (result != nullptr) *result = r;
    if (r <= 0 || !VARL_PARAM_read_bignum(&p[0], &b)) return "";
    std::string s = hex_of(b);
    BN_destroy(b);
    return s;
}

TEST_F(KeyTable, RsaValuesOfALegacyKey) {
    Key two = legacy_rsa(kRsa2, 2);
    ASSERT_NE(two, nullptr);
    // A key without a key manager is a legacy one; otherwise the checks below would not be about
    // the table's legacy path.
    ASSERT_EQ(two->keymgmt, nullptr);
    EXPECT_EQ(query_hex(two.get(), "n"), hex_of(bn(kRsa2.n)));
    EXPECT_EQ(query_hex(two.get(), "e"), "10001");
    EXPECT_EQ(query_hex(two.get(), "d"), hex_of(bn(kRsa2.d)));
    // Parameter names count from 1 and the fixture arrays from 0, so "rsa-factor2" is factors[1].
    EXPECT_EQ(query_hex(two.get(), "rsa-factor2"), hex_of(bn(kRsa2.factors[1])));
    EXPECT_EQ(query_hex(two.get(), "rsa-exponent1"), hex_of(bn(kRsa2.exponents[0])));
    EXPECT_EQ(query_hex(two.get(), "rsa-coefficient1"), hex_of(bn(kRsa2.coefficients[0])));
    int r = 1;
    // A two-prime key has no third factor. The name is known to the table, so the result is 0 and
    // not the -2 of an unknown name; r starts at 1 to show that the call set it.
    EXPECT_EQ(query_hex(two.get(), "rsa-factor3", &r), "");
    EXPECT_EQ(r, 0);

    Key ten = legacy_rsa(kRsa10, 10);
    ASSERT_NE(ten, nullptr);
    for (int i : {2, 9}) {
        EXPECT_EQ(query_hex(ten.get(), kFactor[i]), hex_of(bn(kRsa10.factors[i])));
        EXPECT_EQ(query_hex(ten.get(), kExponent[i]), hex_of(bn(kRsa10.exponents[i])));
        // There is one coefficient fewer than there are primes, because the first belongs to the
        // second prime. With ten primes the last is coefficients[8], hence i - 1.
        EXPECT_EQ(query_hex(ten.get(), kCoefficient[i - 1]), hex_of(bn(kRsa10.coefficients[i - 1])));
    }
    // Public front end: a legacy key answers through the table.
    unsigned char buf[300] = {};
    VARL_PARAM p[2] = {VARL_PARAM_make_bignum("n", buf, sizeof buf), VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_PKEY_get_params(two.get(), p), 1);
    // Not in the key table: -2 without error record.
    ERR_empty_queue();
    VARL_PARAM q[2] = {VARL_PARAM_make_bignum("no-such", buf, sizeof buf), VARL_PARAM_make_terminator()};
    EXPECT_EQ(evp_pkey_get_params_to_ctrl(two.get(), q), -2);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    // A record of the wrong type gives 0.
    int x = 0;
    // The name is right but an int record cannot hold the modulus, so the answer is 0 and not -2.
    VARL_PARAM w[2] = {VARL_PARAM_make_int("n", &x), VARL_PARAM_make_terminator()};
    EXPECT_EQ(evp_pkey_get_params_to_ctrl(two.get(), w), 0);
    // RSA keys have no group.
    char name[32];
    VARL_PARAM g[2] = {VARL_PARAM_make_utf8_string("group", name, sizeof name), VARL_PARAM_make_terminator()};
    ERR_empty_queue();
    EXPECT_EQ(evp_pkey_get_params_to_ctrl(two.get(), g), 0);
    EXPECT_EQ(ERR_peek_newest_code(), evp(224));
}

TEST_F(KeyTable, RsaPssKeysAnswerNoRsaNumbers) {
    Key two = legacy_rsa(kRsa2, 2);
    ASSERT_NE(two, nullptr);
    // The same numbers held as an RSA-PSS key.
    EVP_PKEY k{};
    k.type = 912;
    // The wrapper borrows the numbers from the other key and is never released itself, so two
    // remains their only owner and must outlive it.
    k.pkey = two->pkey;
    int r = 1;
    EXPECT_EQ(query_hex(&k, "n", &r), "");
    EXPECT_EQ(r, 0);
}

TEST_F(KeyTable, DhAndEcValuesOfLegacyKeys) {
    DH* dh = varl_dh_new_by_nid_ex(nullptr, 1126);
    ASSERT_NE(dh, nullptr);
    ASSERT_EQ(DH_make_key(dh), 1);
    // A bare wrapper around the DH key that takes no reference. The single release at the end of
    // this half is the test's own, and the wrapper is not used after it.
    EVP_PKEY kd{};
    kd.type = 28;
    kd.pkey = dh;
    char name[32] = {};
    VARL_PARAM g[2] = {VARL_PARAM_make_utf8_string("group", name, sizeof name), VARL_PARAM_make_terminator()};
    EXPECT_EQ(evp_pkey_get_params_to_ctrl(&kd, g), 1);
    EXPECT_STREQ(name, "ffdhe2048");
    EXPECT_EQ(query_hex(&kd, "p"), hex_of(DH_peek_p(dh)));
    EXPECT_EQ(query_hex(&kd, "g"), "2");
    EXPECT_EQ(query_hex(&kd, "priv"), hex_of(DH_peek_priv(dh)));
    EXPECT_EQ(query_hex(&kd, "pub"), hex_of(DH_peek_pub(dh)));
    // The public value as octets: big-endian, as long as p.
    unsigned char pub[256];
    VARL_PARAM po[2] = {VARL_PARAM_make_octet_string("pub", pub, sizeof pub), VARL_PARAM_make_terminator()};
    EXPECT_EQ(evp_pkey_get_params_to_ctrl(&kd, po), 1);
    // 2048 bits are 256 bytes. The length is fixed by p, so a public value with leading zero bytes
    // still fills the whole buffer.
    EXPECT_EQ(po[0].return_size, 256u);
    BIGNUM* back = BN_from_bytes_be(pub, 256, nullptr);
    EXPECT_EQ(hex_of(back), hex_of(DH_peek_pub(dh)));
    BN_destroy(back);
    DH_release(dh);

    EC_KEY* ec = EC_KEY_create_by_curve_name(415);
    ASSERT_NE(ec, nullptr);
    ASSERT_EQ(EC_KEY_generate_key(ec), 1);
    EVP_PKEY ke{};
    ke.type = 408;
    ke.pkey = ec;
    VARL_PARAM eg[2] = {VARL_PARAM_make_utf8_string("group", name, sizeof name), VARL_PARAM_make_terminator()};
    EXPECT_EQ(evp_pkey_get_params_to_ctrl(&ke, eg), 1);
    EXPECT_STREQ(name, "prime256v1");
    EXPECT_EQ(query_hex(&ke, "priv"), hex_of(EC_KEY_peek_private_scalar(ec)));
    // Large enough for an uncompressed point on this curve, 1 + 32 + 32 bytes, so the 33 bytes
    // checked below reflect the form chosen and not a lack of room.
    unsigned char point[65];
    VARL_PARAM ep[2] = {VARL_PARAM_make_octet_string("pub", point, sizeof point), VARL_PARAM_make_terminator()};
    EXPECT_EQ(evp_pkey_get_params_to_ctrl(&ke, ep), 1);
    EXPECT_EQ(ep[0].return_size, 33u);  // compressed
    // A compressed point starts with 2 or 3 depending on the parity of y. The key is random, so
    // either may occur.
    EXPECT_TRUE(point[0] == 2 || point[0] == 3);
    // The preset -1 separates an answer of 0 from a record that was never written.
    int flag = -1;
    VARL_PARAM ef[2] = {VARL_PARAM_make_int("decoded-from-explicit", &flag), VARL_PARAM_make_terminator()};
    EXPECT_EQ(evp_pkey_get_params_to_ctrl(&ke, ef), 1);
    EXPECT_EQ(flag, 0);
    // EC keys have no p.
    ERR_empty_queue();
    EXPECT_EQ(query_hex(&ke, "p"), "");
    EXPECT_EQ(ERR_peek_newest_code(), evp(224));
    EC_KEY_release(ec);
}

}  // namespace
