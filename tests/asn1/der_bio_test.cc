// Whole elements read from BIOs, values written to BIOs, and copies made
// through the codec.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/hex.h"
#include "support/hooked_opener.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/asn1t.h"
#include "varnel/bio.h"
#include "varnel/buffer.h"
#include "varnel/err.h"
#include "internal/err.h"
#include "internal/asn1_decl.h"
#include "varnel/objects.h"

namespace {

using asn1_test::newest_data;
using asn1_test::newest_reason;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Reads whole elements from BIOs, writes encoded values to BIOs, and copies values by encoding and
// decoding them. Most read tests go through read_one, which turns one element into hex text, and
// left_in, which shows that no byte past that element was taken. Checks on errors look at the
// newest queue record, so the queue is emptied wherever an older record could be mistaken for it.
// The allocator hooks and the sequence callback report through file-level variables, which a test
// has to reset before it relies on them.
constexpr int kNidSha256Rsa = 668;
constexpr int kNidCommonName = 13;

// Two joined BIOs: bytes written to a are read from b. The destructor releases both ends, so a
// test must not release either one itself.
struct Pair {
    BIO* a = nullptr;
    BIO* b = nullptr;
    Pair() { EXPECT_EQ(BIO_new_pair(&a, 0, &b, 0), 1); }
    ~Pair() {
        BIO_release_void(a);
        BIO_release_void(b);
    }
    // A failed ASSERT here leaves only put, not the calling test, which goes on with whatever was
    // written.
    void put(const Bytes& d) const { ASSERT_EQ(BIO_write_bytes(a, d.data(), static_cast<int>(d.size())), static_cast<int>(d.size())); }
    // Ends the writing side, so that a reader on b sees the end of input instead of a request to
    // retry.
    void close() const { BIO_ctrl(a, BIO_CTRL_SHUTDOWN_WR, 0, nullptr); }
};

// Reads one element; returns its hex text, or "fail" with the result < 0.
std::string read_one(BIO* in) {
    BUF_MEM* b = nullptr;
    int n = asn1_d2i_read_bio(in, &b);
    // A negative result covers both the clean end of input and a real error. Callers tell them
    // apart by the error queue.
    if (n < 0)
        return "fail";
    // The count covers header and content together: 0500 gives 2, not 0.
    EXPECT_EQ(static_cast<size_t>(n), b->length);
    std::string out = to_hex(Bytes(b->data, b->data + n));
    // On success the buffer belongs to the caller, so it is released here once its bytes are
    // copied to text.
    BUF_MEM_destroy(b);
    return out;
}

size_t left_in(BIO* b) { return static_cast<size_t>(BIO_ctrl(b, BIO_CTRL_PENDING, 0, nullptr)); }

TEST(Asn1ReadBio, BackToBackElementsOnAPairReadOneAtATime) {
    Pair p;
    // 2 + 8 + 5 = 15 bytes go in at once, so 13, 5 and then 0 must remain after the reads. A
    // reader that fetched ahead would leave fewer.
    p.put(hex("0500" "3006020101020102" "0403414243"));
    EXPECT_EQ(read_one(p.b), "0500");
    EXPECT_EQ(left_in(p.b), 13u);
    EXPECT_EQ(read_one(p.b), "3006020101020102");
    EXPECT_EQ(left_in(p.b), 5u);
    EXPECT_EQ(read_one(p.b), "0403414243");
    EXPECT_EQ(left_in(p.b), 0u);
    // Nothing more written yet: the read asks for a retry, which is a failure here.
    ERR_empty_queue();
    EXPECT_EQ(read_one(p.b), "fail");
    EXPECT_EQ(newest_reason(), ASN1_R_NOT_ENOUGH_DATA);
    // Closed: the clean end of input leaves no record.
    ERR_empty_queue();
    p.close();
    EXPECT_EQ(read_one(p.b), "fail");
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

// An indefinite length ends at its matching 0000. In 3080308000000000 the first pair closes the
// inner SEQUENCE and the second the outer one, so the ff after them must stay unread.
TEST(Asn1ReadBio, ElementsStopExactlyWhereTheyEnd) {
    struct Case {
        std::string element;
        std::string after;
    } cases[] = {
        {"3080" "040141" "0000", "0102030405"},
        {"0500", "3003020101"},
        {"30803080" "00000000", "ff"},
        {"bf8a3b03020101", "00"},                               // high tag number
        {"048181" + std::string(258, 'a'), "0500"},             // long-form length
        {"2480" "040141" "2480" "040142" "0000" "0000", "05"},  // nested constructed strings
        {"30800000", "30800000"},                               // empty indefinite SEQUENCE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Bytes all = hex(std::string(c.element) + c.after);
        BIO* in = BIO_new_mem_buf(all.data(), static_cast<int>(all.size()));
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(read_one(in), c.element);
        // Two hex digits make one byte, hence the division.
        EXPECT_EQ(left_in(in), c.after.size() / 2);
        BIO_release_void(in);
    }
}

// A stream may stop inside the header, inside the content or before the end marker, and each
// counts as missing data. The octet 0x89 announces nine length octets and is refused as too long a
// header instead.
TEST(Asn1ReadBio, CutOrBrokenStreamsFailCleanly) {
    struct Case {
        const char* in;
        int reason;  // 0: no record
    } cases[] = {
        {"", 0},
        {"30820100" "00010203040506070809", ASN1_R_NOT_ENOUGH_DATA},
        {"30", ASN1_R_NOT_ENOUGH_DATA},
        {"3082", ASN1_R_NOT_ENOUGH_DATA},
        {"3080040141", ASN1_R_NOT_ENOUGH_DATA},
        {"308900000000000000000001", ASN1_R_HEADER_TOO_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        ERR_empty_queue();
        Bytes all = hex(c.in);
        BIO* in = BIO_create(BIO_sink_memory());
        ASSERT_NE(in, nullptr);
        // With 0 the drained memory BIO reports the end of input rather than asking for a retry.
        BIO_ctrl(in, BIO_CTRL_SET_MEM_EOF_RETURN, 0, nullptr);
        // The empty case writes nothing, so the reader meets the end before any header octet,
        // which is not an error and leaves no record.
        if (!all.empty()) {
            ASSERT_EQ(BIO_write_bytes(in, all.data(), static_cast<int>(all.size())), static_cast<int>(all.size()));
        }
        EXPECT_EQ(read_one(in), "fail");
        if (c.reason == 0) {
            EXPECT_EQ(ERR_peek_oldest_code(), 0u);
        } else {
            EXPECT_EQ(newest_reason(), c.reason);
        }
        BIO_release_void(in);
    }
}

// Largest single request seen by the hooks below, not a running total.
size_t g_largest = 0;
void* big_alloc(size_t n, const char*, int) {
    if (n > g_largest)
        g_largest = n;
    return std::malloc(n);
}
// Counts the full new size, so a buffer that grows in steps is still measured at its final size.
void* big_realloc(void* p, size_t n, const char*, int) {
    if (n > g_largest)
        g_largest = n;
    return std::realloc(p, n);
}
void big_free(void* p, const char*, int) { std::free(p); }

TEST(Asn1ReadBio, AHugeDeclaredLengthCostsOnlyWhatArrives) {
    g_largest = 0;
    tamzel_test::in_hooked_opener(&big_alloc, &big_realloc, &big_free, [] {
        // 100 000 000 content bytes announced, 6 given.
        Bytes all = hex("308405f5e100" "010203040506");
        BIO* in = BIO_new_mem_buf(all.data(), static_cast<int>(all.size()));
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(read_one(in), "fail");
        EXPECT_EQ(newest_reason(), ASN1_R_NOT_ENOUGH_DATA);
        BIO_release_void(in);
    });
    // The limit is 1048576 bytes. Allocating the announced length up front would ask for about a
    // hundred times as much.
    EXPECT_LT(g_largest, 1u << 20);
}

TEST(Asn1ReadBio, ItemDecodeFromABio) {
    Pair p;
    // An object, the INTEGER 1000 (03e8) and a NULL, each taken by one decode call below.
    p.put(hex("06092a864886f70d01010b" "020203e8" "0500"));
    auto* obj = reinterpret_cast<ASN1_OBJECT*>(ASN1_item_decode_bio(ASN1_OBJECT_item(), p.b, nullptr));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(obj), kNidSha256Rsa);
    ASN1_OBJECT_destroy(obj);
    // The same read driven by a decode function instead of an item descriptor.
    auto* n = static_cast<ASN1_INTEGER*>(
        ASN1_decode_bio(nullptr, reinterpret_cast<ASN1_decode_fn*>(&ASN1_INTEGER_from_der), p.b, nullptr));
    ASSERT_NE(n, nullptr);
    int64_t v = 0;
    EXPECT_EQ(ASN1_INTEGER_read_int64(&v, n), 1);
    EXPECT_EQ(v, 1000);
    ASN1_INTEGER_destroy(n);
    // The NULL that follows is not an object: the element is read, the decode fails.
    EXPECT_EQ(ASN1_item_decode_bio(ASN1_OBJECT_item(), p.b, nullptr), nullptr);
    // The NULL's two bytes are gone although the decode failed, so a caller cannot read them again
    // from the BIO.
    EXPECT_EQ(left_in(p.b), 0u);
    EXPECT_EQ(ASN1_item_decode_bio(ASN1_OBJECT_item(), nullptr, nullptr), nullptr);
}

TEST(Asn1WriteBio, ItemAndEncodeFunctionForms) {
    ASN1_OBJECT* obj = OBJ_nid2obj(kNidSha256Rsa);
    asn1_test::MemOut out;
    ASSERT_EQ(ASN1_item_i2d_bio(ASN1_OBJECT_item(), out.get(), reinterpret_cast<ASN1_VALUE*>(obj)), 1);
    ASN1_INTEGER* n = ASN1_INTEGER_create();
    // -129 needs two content octets, ff7f, because one octet reaches only down to -128.
    ASSERT_EQ(ASN1_INTEGER_assign_long(n, -129), 1);
    ASSERT_EQ(ASN1_i2d_bio(reinterpret_cast<ASN1_encode_fn*>(&ASN1_INTEGER_to_der), out.get(), n), 1);
    ASN1_INTEGER_destroy(n);
    // Both writes went to the same sink, so the text holds the two encodings back to back.
    std::string text = out.text();
    EXPECT_EQ(to_hex(Bytes(text.begin(), text.end())), "06092a864886f70d01010b" "0202ff7f");

    // This form creates the BIO itself and hands it to the caller, who releases it.
    BIO* mem = ASN1_item_i2d_mem_bio(ASN1_OBJECT_item(), reinterpret_cast<ASN1_VALUE*>(obj));
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(read_one(mem), "06092a864886f70d01010b");
    BIO_release_void(mem);

    ERR_empty_queue();
    EXPECT_EQ(ASN1_item_i2d_mem_bio(ASN1_OBJECT_item(), nullptr), nullptr);
    EXPECT_EQ(newest_reason(), static_cast<int>(ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));
    EXPECT_EQ(ASN1_item_i2d_mem_bio(nullptr, reinterpret_cast<ASN1_VALUE*>(obj)), nullptr);
}

TEST(Asn1WriteBio, AFailingSinkFails) {
    ASN1_OBJECT* obj = OBJ_nid2obj(kNidCommonName);
    BIO* sink = BIO_create(BIO_sink_unavailable());
    ASSERT_NE(sink, nullptr);
    // Object items encode into memory in the test above, so the 0 here comes from the sink.
    EXPECT_EQ(ASN1_item_i2d_bio(ASN1_OBJECT_item(), sink, reinterpret_cast<ASN1_VALUE*>(obj)), 0);
    BIO_release_void(sink);
}

// A SEQUENCE whose callback can refuse the duplication events.
struct Counted {
    ASN1_INTEGER* n;
};
// Event to refuse; -1 refuses none.
int g_refuse = -1;
int g_after = 0;
// The count goes up before the refusal is decided, so a refused DUP_AFTER is counted as well.
int counted_cb(int event, ASN1_VALUE**, const ASN1_ITEM_DEF*, void*) {
    if (event == ASN1_EVENT_DUP_AFTER)
        g_after++;
    return event == g_refuse ? 0 : 1;
}
constexpr ASN1_SEQ_HOOKS kCountedHooks = tamzel::asn1::seq_hooks<Counted>(0, &counted_cb);
constexpr auto kCountedFields =
    tamzel::asn1::fields<Counted>({TAMZEL_ASN1_FIELD(Counted, n, 0, 0, ASN1_INTEGER_item)});
constexpr ASN1_ITEM_DEF kCounted = tamzel::asn1::sequence<Counted>("COUNTED", kCountedFields, &kCountedHooks);

TEST(Asn1Dup, ItemCopiesAndTheDuplicationEvents) {
    auto* v = reinterpret_cast<Counted*>(ASN1_item_create(&kCounted));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(ASN1_INTEGER_assign_long(v->n, 1234567), 1);
    g_refuse = -1;
    g_after = 0;
    auto* c = static_cast<Counted*>(ASN1_item_dup(&kCounted, v));
    ASSERT_NE(c, nullptr);
    int64_t got = 0;
    EXPECT_EQ(ASN1_INTEGER_read_int64(&got, c->n), 1);
    EXPECT_EQ(got, 1234567);
    // The copy must own its INTEGER, since both values are released separately.
    EXPECT_NE(c->n, v->n);
    EXPECT_EQ(g_after, 1);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(c), &kCounted);
    // A refusal at any of these three points gives nullptr, even at DUP_AFTER, which comes once
    // the copy has been built. The source v stays usable for the next round.
    for (int refused : {ASN1_EVENT_DUP_BEFORE, ASN1_EVENT_GET_LIBCTX, ASN1_EVENT_DUP_AFTER}) {
        SCOPED_TRACE(refused);
        g_refuse = refused;
        ERR_empty_queue();
        EXPECT_EQ(ASN1_item_dup(&kCounted, v), nullptr);
        EXPECT_EQ(newest_reason(), ASN1_R_AUX_ERROR);
        // The type name in the record comes from the name given in kCounted.
        EXPECT_EQ(newest_data(), "Type=COUNTED");
    }
    // Nothing is refused from here on, so the next nullptr is due to the null source alone.
    g_refuse = -1;
    EXPECT_EQ(ASN1_item_dup(&kCounted, nullptr), nullptr);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(v), &kCounted);
}

TEST(Asn1Dup, EncodeFunctionForm) {
    // The casts let functions typed for ASN1_INTEGER pass through the generic pointer types that
    // ASN1_dup takes.
    auto* enc = reinterpret_cast<ASN1_encode_fn*>(&ASN1_INTEGER_to_der);
    auto* dec = reinterpret_cast<ASN1_decode_fn*>(&ASN1_INTEGER_from_der);
    ASN1_INTEGER* n = ASN1_INTEGER_create();
    ASSERT_EQ(ASN1_INTEGER_assign_long(n, 77), 1);
    auto* c = static_cast<ASN1_INTEGER*>(ASN1_dup(enc, dec, n));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, n);
    int64_t v = 0;
    EXPECT_EQ(ASN1_INTEGER_read_int64(&v, c), 1);
    EXPECT_EQ(v, 77);
    ASN1_INTEGER_destroy(c);
    ASN1_INTEGER_destroy(n);
    EXPECT_EQ(ASN1_dup(enc, dec, nullptr), nullptr);
}

}  // namespace
