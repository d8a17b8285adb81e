// Signed public keys and challenges, their printer, the certificate
// sequence, and the PEM reader's key holder and bundle item.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_holders.h"
#include "support/hex.h"
#include "support/hooked_opener.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using asn1_test::der_hex;
using asn1_test::MemBio;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// rsaEncryption key info {algorithm, BIT STRING of an RSAPublicKey} and the
// challenge "MozillaIsMyFriend".
const std::string kSpkac =
    "3030301b300d06092a864886f70d0101010500030a003007020200c302010316114d6f7a696c6c6149734d79467269656e64";
// The SPKAC signed with md5WithRSAEncryption; the signature is 01..14.
const std::string kSpki = "3058" + kSpkac +
                          "300d06092a864886f70d01010405000315000102030405060708090a0b0c0d0e0f1011121314";

// Decodes one value from hex. The cursor p moves past what was read, so the pointer stored through
// end is non-null only when a value came back and every input byte was used; leftover bytes give
// null even though v is still returned. The caller owns v and may pass a null end when it doesn't
// care.
template <class T>
T* decode(T* (*from_der)(T**, const unsigned char**, long), const std::string& der, const unsigned char** end) {
    // Static so that the pointer stored in *end still points into live bytes after the return.
    // There is one buffer per type T, and the next call for the same T replaces its contents.
    static Bytes in;
    in = hex(der);
    const unsigned char* p = in.data();
    T* v = from_der(nullptr, &p, static_cast<long>(in.size()));
    if (end != nullptr)
        *end = v != nullptr && p == in.data() + in.size() ? p : nullptr;
    return v;
}

TEST(Asn1Spki, ChallengeRoundTrip) {
    const unsigned char* end = nullptr;
    NETSCAPE_SPKAC* spkac = decode(NETSCAPE_SPKAC_from_der, kSpkac, &end);
    ASSERT_NE(spkac, nullptr);
    EXPECT_NE(end, nullptr);
    EXPECT_EQ(spkac->challenge->type, V_ASN1_IA5STRING);
    // The string's length octet is 0x11, so the explicit count of 17 covers the whole challenge
    // and no terminating NUL is relied on.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(spkac->challenge->data), 17), "MozillaIsMyFriend");
    ASN1_OBJECT* alg = nullptr;
    const unsigned char* key = nullptr;
    int key_len = 0;
    X509_ALGOR* ident = nullptr;
    ASSERT_EQ(X509_PUBKEY_get0_fields(&alg, &key, &key_len, &ident, spkac->pubkey), 1);
    EXPECT_EQ(OBJ_object_to_nid(alg), OBJ_short_name_to_nid("rsaEncryption"));
    // The BIT STRING holds 0x0a = 10 octets, the first being the count of unused bits, which
    // leaves these nine: a SEQUENCE of the INTEGERs 0xc3 and 3.
    EXPECT_EQ(to_hex(key, static_cast<size_t>(key_len)), "3007020200c3020103");
    // The pointers handed out are borrowed from the key info, so destroying spkac is the only
    // release needed here.
    EXPECT_EQ(ident->algorithm, alg);
    EXPECT_EQ(der_hex(spkac, NETSCAPE_SPKAC_item()), kSpkac);
    NETSCAPE_SPKAC_destroy(spkac);

    // A PrintableString challenge is refused and the cursor stays.
    std::string printable = kSpkac;
    // Only the tag changes, 0x16 (IA5String) to 0x13 (PrintableString). The length 0x11 and the
    // text stay valid, so the refusal can come only from the string type.
    printable.replace(printable.find("1611"), 2, "13");
    Bytes in = hex(printable);
    const unsigned char* p = in.data();
    EXPECT_EQ(NETSCAPE_SPKAC_from_der(nullptr, &p, static_cast<long>(in.size())), nullptr);
    EXPECT_EQ(p, in.data());
    ERR_empty_queue();
}

TEST(Asn1Spki, SignedRoundTripWithTheIdentifierInside) {
    const unsigned char* end = nullptr;
    NETSCAPE_SPKI* spki = decode(NETSCAPE_SPKI_from_der, kSpki, &end);
    ASSERT_NE(spki, nullptr);
    EXPECT_NE(end, nullptr);
    ASSERT_NE(spki->spkac, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(spki->sig_algor.algorithm), OBJ_short_name_to_nid("RSA-MD5"));
    ASSERT_NE(spki->sig_algor.parameter, nullptr);
    EXPECT_EQ(spki->sig_algor.parameter->type, V_ASN1_NULL);
    // The encoded length 0x15 = 21 includes the unused-bits octet, which is not counted in the
    // decoded length.
    EXPECT_EQ(spki->signature->length, 20);
    EXPECT_EQ(der_hex(spki, NETSCAPE_SPKI_item()), kSpki);
    NETSCAPE_SPKI_destroy(spki);

    // Truncated anywhere, nothing is made.
    for (size_t cut : {size_t{2}, size_t{40}, size_t{80}, size_t{89}}) {
        // Two hex digits make a byte, hence 2 * cut. The whole is 90 bytes: a 2-byte header, the
        // 50-byte challenge part, 15 for the algorithm and 23 for the signature. The cuts thus
        // fall after the outer header, inside the challenge part, inside the signature and one
        // byte before the end.
        Bytes in = hex(kSpki.substr(0, 2 * cut));
        const unsigned char* p = in.data();
        EXPECT_EQ(NETSCAPE_SPKI_from_der(nullptr, &p, static_cast<long>(in.size())), nullptr) << cut;
        EXPECT_EQ(p, in.data());
    }
    ERR_empty_queue();
}

TEST(Asn1Spki, FreshValuesCannotBeWrittenUntilFilled) {
    NETSCAPE_SPKI* spki = NETSCAPE_SPKI_create();
    ASSERT_NE(spki, nullptr);
    ASSERT_NE(spki->spkac, nullptr);
    ASSERT_NE(spki->spkac->pubkey, nullptr);
    ASSERT_NE(spki->spkac->challenge, nullptr);
    ASSERT_NE(spki->signature, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(spki->sig_algor.algorithm), NID_undef);
    EXPECT_EQ(spki->sig_algor.parameter, nullptr);
    // Emptied here so that the reason read below was raised by the encoding and not by the calls
    // before it.
    ERR_empty_queue();
    // The new record has all its parts, but its algorithm is the undefined object, which has no
    // content octets to write; the encoder fails instead of writing an empty identifier.
    EXPECT_EQ(der_hex(spki, NETSCAPE_SPKI_item()), "len:-1");
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_ILLEGAL_ZERO_CONTENT);
    ERR_empty_queue();
    // The embedded identifier's object and parameter go with the record.
    ASSERT_EQ(X509_ALGOR_assign(&spki->sig_algor, OBJ_nid2obj(OBJ_short_name_to_nid("RSA-SHA256")), V_ASN1_NULL,
                                nullptr),
              1);
    NETSCAPE_SPKI_destroy(spki);
    NETSCAPE_SPKI_destroy(nullptr);
    NETSCAPE_SPKAC_destroy(nullptr);
}

TEST(Asn1Spki, Prints) {
    NETSCAPE_SPKI* spki = decode(NETSCAPE_SPKI_from_der, kSpki, nullptr);
    ASSERT_NE(spki, nullptr);
    MemBio mem;
    EXPECT_EQ(NETSCAPE_SPKI_print_bio(mem.b, spki), 1);
    // The RSA key loads; its own printer writes between the algorithm and
    // the challenge.
    const std::string head = "Netscape SPKI:\n  Public Key Algorithm: rsaEncryption\n";
    // The signature is printed 18 bytes to a line: 01 to 12 (hex) fill the first, with a trailing
    // colon, and the remaining two go on the next.
    const std::string tail =
        "  Challenge String: MozillaIsMyFriend\n"
        "  Signature Algorithm: md5WithRSAEncryption\n"
        "      01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:12:\n"
        "      13:14\n";
    const std::string text = mem.text();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    // Has to stop the test, because the unsigned subtraction below would wrap if the text were
    // shorter than the tail.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_EQ(text.find("Unable to load public key"), std::string::npos);

    // No challenge, an unknown signature algorithm and no signature bytes.
    ASN1_STRING_set(spki->spkac->challenge, "", 0);
    // The 1 makes the text be read as a dotted number only. The object made has no registered
    // name, which leads to the UNKNOWN line.
    X509_ALGOR_assign(&spki->sig_algor, OBJ_txt2obj("1.2.3.4", 1), V_ASN1_UNDEF, nullptr);
    ASN1_STRING_set(spki->signature, "", 0);
    MemBio bare;
    EXPECT_EQ(NETSCAPE_SPKI_print_bio(bare.b, spki), 1);
    const std::string bare_text = bare.text();
    EXPECT_EQ(bare_text.rfind(head, 0), 0u);
    const std::string unknown = "  Signature Algorithm: UNKNOWN\n";
    // The output must end with this line, which shows that an empty signature adds no line of hex
    // after it.
    ASSERT_GE(bare_text.size(), unknown.size());
    EXPECT_EQ(bare_text.substr(bare_text.size() - unknown.size()), unknown);
    NETSCAPE_SPKI_destroy(spki);
}

TEST(Asn1CertSequence, TypeIsSetAndCertificatesAreOptional) {
    NETSCAPE_CERT_SEQUENCE* seq = NETSCAPE_CERT_SEQUENCE_create();
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(seq->type), 79);
    EXPECT_EQ(seq->certs, nullptr);
    // Eleven content bytes: tag, length and the nine octets of the type's identifier. With certs
    // null the optional field is left out altogether, not written as an empty one.
    const std::string der = "300b06096086480186f8420205";
    EXPECT_EQ(der_hex(seq, NETSCAPE_CERT_SEQUENCE_item()), der);
    NETSCAPE_CERT_SEQUENCE_destroy(seq);

    const unsigned char* end = nullptr;
    seq = decode(NETSCAPE_CERT_SEQUENCE_from_der, der, &end);
    ASSERT_NE(seq, nullptr);
    EXPECT_NE(end, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(seq->type), 79);
    EXPECT_EQ(seq->certs, nullptr);
    NETSCAPE_CERT_SEQUENCE_destroy(seq);
    EXPECT_EQ(ASN1_item_find_by_name("NETSCAPE_CERT_SEQUENCE"), NETSCAPE_CERT_SEQUENCE_item());
}

TEST(Asn1PemHolders, KeyHolderStartsWithEmptyParts) {
    X509_PKEY* k = X509_PKEY_new();
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->enc_algor, nullptr);
    ASSERT_NE(k->enc_pkey, nullptr);
    EXPECT_EQ(k->enc_pkey->type, V_ASN1_OCTET_STRING);
    EXPECT_EQ(k->enc_pkey->length, 0);
    EXPECT_EQ(k->dec_pkey, nullptr);
    EXPECT_EQ(k->key_data, nullptr);
    EXPECT_EQ(k->key_free, 0);

    // Key data the holder does not own stays with the caller.
    char* mine = static_cast<char*>(VARL_malloc(8));
    ASSERT_NE(mine, nullptr);
    k->key_data = mine;
    // With key_free at 0 the holder leaves key_data alone, so the block is released once, by the
    // caller, on the next line.
    X509_PKEY_destroy(k);
    VARL_free(mine);

    X509_PKEY* owning = X509_PKEY_new();
    ASSERT_NE(owning, nullptr);
    owning->key_data = static_cast<char*>(VARL_malloc(8));
    // This flag hands the block over: destroying the holder now releases key_data too, and the
    // test must not free it.
    owning->key_free = 1;
    X509_PKEY_destroy(owning);
    X509_PKEY_destroy(nullptr);
}

TEST(Asn1PemHolders, BundleItemOwnsItsParts) {
    X509_INFO* info = X509_INFO_new();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->x509, nullptr);
    EXPECT_EQ(info->crl, nullptr);
    EXPECT_EQ(info->x_pkey, nullptr);
    EXPECT_EQ(info->enc_cipher.cipher, nullptr);
    EXPECT_EQ(info->enc_len, 0);
    info->x_pkey = X509_PKEY_new();
    ASSERT_NE(info->x_pkey, nullptr);
    // Nothing below frees this block or x_pkey separately; both belong to the item once stored in
    // it.
    info->enc_data = static_cast<char*>(VARL_malloc(16));
    info->enc_len = 16;
    X509_INFO_destroy(info);
    X509_INFO_destroy(nullptr);
}

// Allocations counted, failing from a chosen one on, and every block freed
// kept track of.
struct Watch {
    std::map<void*, size_t> live;
    int calls = 0;
    // Number of the one call that fails, counting from 1; later calls succeed again. Calls are
    // counted before the comparison, so 0 never matches and turns failing off.
    int fail_at = 0;
};
// The hooks take no context argument and find their record here, so it must be set before the
// hooked opener starts and stay valid until it returns.
Watch* g_watch = nullptr;
void* watch_alloc(size_t n, const char*, int) {
    if (++g_watch->calls == g_watch->fail_at)
        return nullptr;
    void* p = std::malloc(n);
    if (p != nullptr)
        g_watch->live[p] = n;
    return p;
}
// Not counted in calls, so a reallocation is never the one made to fail. The old address is
// dropped first because the block may move.
void* watch_realloc(void* p, size_t n, const char*, int) {
    g_watch->live.erase(p);
    void* q = std::realloc(p, n);
    if (q != nullptr)
        g_watch->live[q] = n;
    return q;
}
void watch_free(void* p, const char*, int) {
    g_watch->live.erase(p);
    std::free(p);
}

TEST(Asn1PemHolders, FailedAllocationsLeaveNothingBehind) {
    // Find how many allocations a holder takes, then fail each in turn.
    Watch count;
    g_watch = &count;
    int needed = 0;
    tamzel_test::in_hooked_opener(&watch_alloc, &watch_realloc, &watch_free, [&] {
        // Blocks taken before the holder is made are counted as well, so the holder's own need is
        // a difference.
        const int before = count.calls;
        X509_PKEY* k = X509_PKEY_new();
        // Inside the lambda a fatal failure leaves only the lambda. needed then stays 0, and the
        // check after it ends the test.
        ASSERT_NE(k, nullptr);
        needed = count.calls - before;
        X509_PKEY_destroy(k);
    });
    // The holder, its algorithm identifier and its octet string need at least one block each.
    ASSERT_GE(needed, 3);
    // The extra last pass is the control: if a holder takes 4 blocks, passes 1 to 4 fail one each,
    // while in pass 5 the failure lies past the last block and the holder must be made.
    for (int i = 1; i <= needed + 1; i++) {
        SCOPED_TRACE(i);
        Watch w;
        g_watch = &w;
        tamzel_test::in_hooked_opener(&watch_alloc, &watch_realloc, &watch_free, [&] {
            // The error queue takes its own blocks on first use.
            w.fail_at = w.calls + 1;
            EXPECT_EQ(X509_INFO_new(), nullptr);
            w.fail_at = 0;
            ERR_empty_queue();
            // Taken after the queue has its blocks; otherwise the error raised below would add
            // blocks of its own and look like a leak.
            const size_t live_before = w.live.size();
            w.fail_at = w.calls + i;
            X509_PKEY* k = X509_PKEY_new();
            // Switched off at once so that the checks and the cleanup can't run into the chosen
            // failure.
            w.fail_at = 0;
            if (i <= needed) {
                EXPECT_EQ(k, nullptr);
                EXPECT_EQ(asn1_test::newest_reason(), ERR_R_MALLOC_FAILURE);
                ERR_empty_queue();
                EXPECT_EQ(w.live.size(), live_before);
            } else {
                EXPECT_NE(k, nullptr);
            }
            X509_PKEY_destroy(k);
            ERR_empty_queue();
        });
    }
    // The records it pointed to are locals of this test.
    g_watch = nullptr;
}

}  // namespace
