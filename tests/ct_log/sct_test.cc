// SCTs and SCT lists: accessors, the TLS wire forms, the DER wrapper and the
// base64 constructor.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/ct_log.h"
#include "internal/mem.h"
#include "tests/ct_log/sct_fixtures.h"

namespace {

using namespace ct_test;
using tamzel_test::hex;

// Drives the SCT setters and views, the wire codecs for single SCTs and lists, the DER wrapper and
// the base64 constructor. Most inputs come from v1_sct() and tls_list(); they are decoded,
// inspected through the accessors and often encoded again to compare with the first bytes.
// Decoders advance the caller's pointer on success, while encoders return a length or -1 and
// allocate when the output pointer is null. newest_ct_reason() empties the error queue, so a
// reason can be read once, straight after the call that set it.
constexpr uint64_t kStamp = 0x0000014b0a7e2c3dULL;

class SctTest : public testing::Test {
protected:
    void SetUp() override { ERR_empty_queue(); }
    void TearDown() override { ERR_empty_queue(); }
};

// Decodes into a new SCT and checks how far the pointer moved. On success it must have moved by
// expect_consumed; on refusal it must not have moved at all, and expect_consumed goes unused. The
// returned Sct owns the result and is null after a refusal.
Sct decode_all(const Bytes& b, size_t expect_consumed) {
    const unsigned char* p = b.data();
    SCT* s = o2i_SCT(nullptr, &p, b.size());
    if (s) {
        EXPECT_EQ(static_cast<size_t>(p - b.data()), expect_consumed);
    } else {
        EXPECT_EQ(p, b.data());
    }
    return Sct(s);
}

TEST_F(SctTest, NewSctAndSetters) {
    Sct s(SCT_new());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SCT_version_of(s.get()), SCT_VERSION_NOT_SET);
    EXPECT_EQ(SCT_entry_type_of(s.get()), CT_LOG_ENTRY_TYPE_NOT_SET);
    EXPECT_EQ(SCT_source_of(s.get()), SCT_SOURCE_UNKNOWN);
    EXPECT_STREQ(SCT_status_text(s.get()), "not set");

    // Before a version any id length goes; a v1 SCT needs 32 bytes.
    unsigned char id[32];
    std::memset(id, 7, sizeof id);
    // Accepted only because no version is set yet. The 31-byte id stays in place and blocks the
    // change to v1 below.
    EXPECT_EQ(SCT_set1_log_id(s.get(), id, 31), 1);
    // The v1 constant is 0, so a plain 1 asks for a different version.
    EXPECT_EQ(SCT_set_version(s.get(), 1), 0);
    EXPECT_EQ(newest_ct_reason(), CT_R_UNSUPPORTED_VERSION);
    // Nor does it become v1 with that id (it would be written as 32 bytes).
    EXPECT_EQ(SCT_set_version(s.get(), SCT_VERSION_V1), 0);
    EXPECT_EQ(newest_ct_reason(), CT_R_INVALID_LOG_ID_LENGTH);
    EXPECT_EQ(SCT_version_of(s.get()), SCT_VERSION_NOT_SET);
    // Null with length 0 removes the stored id, after which v1 can be set.
    ASSERT_EQ(SCT_set1_log_id(s.get(), nullptr, 0), 1);
    ASSERT_EQ(SCT_set_version(s.get(), SCT_VERSION_V1), 1);
    EXPECT_EQ(SCT_set1_log_id(s.get(), id, 31), 0);
    EXPECT_EQ(newest_ct_reason(), CT_R_INVALID_LOG_ID_LENGTH);
    unsigned char* view = nullptr;
    EXPECT_EQ(SCT_log_id_view(s.get(), &view), 0u);  // still none
    EXPECT_EQ(SCT_set1_log_id(s.get(), id, 32), 1);
    EXPECT_EQ(SCT_log_id_view(s.get(), &view), 32u);
    // A different address shows that the setter copied the bytes, so the caller's array may change
    // or go away.
    EXPECT_NE(view, id);

    EXPECT_EQ(SCT_set_log_entry_type(s.get(), CT_LOG_ENTRY_TYPE_NOT_SET), 0);
    EXPECT_EQ(newest_ct_reason(), CT_R_UNSUPPORTED_ENTRY_TYPE);
    EXPECT_EQ(SCT_set_log_entry_type(s.get(), 2), 0);
    EXPECT_EQ(SCT_set_log_entry_type(s.get(), CT_LOG_ENTRY_TYPE_PRECERT), 1);

    EXPECT_EQ(SCT_signature_nid_of(s.get()), 0);
    EXPECT_EQ(SCT_set_signature_nid(s.get(), 6), 0);
    EXPECT_EQ(newest_ct_reason(), CT_R_UNRECOGNIZED_SIGNATURE_NID);
    // 794 is the wire pair 4/3 and 668 is 4/1, as the decoding tests further down show.
    ASSERT_EQ(SCT_set_signature_nid(s.get(), 794), 1);
    EXPECT_EQ(SCT_signature_nid_of(s.get()), 794);
    ASSERT_EQ(SCT_set_signature_nid(s.get(), 668), 1);
    EXPECT_EQ(SCT_signature_nid_of(s.get()), 668);

    // Copies of empty input leave no bytes.
    const unsigned char ext[2] = {1, 2};
    ASSERT_EQ(SCT_set1_extensions(s.get(), ext, 2), 1);
    // Length 0 drops the two bytes stored just before, even though the pointer is not null.
    EXPECT_EQ(SCT_set1_extensions(s.get(), ext, 0), 1);
    EXPECT_EQ(SCT_extensions_view(s.get(), &view), 0u);
    EXPECT_EQ(view, nullptr);
    // Adopting takes the pointer itself, without a copy, as the equal address below confirms. The
    // buffer therefore comes from the library's allocator, and the test must not free it.
    auto* own = static_cast<unsigned char*>(VARL_memdup(ext, 2));
    SCT_adopt_signature(s.get(), own, 2);
    EXPECT_EQ(SCT_signature_view(s.get(), &view), 2u);
    EXPECT_EQ(view, own);
}

TEST_F(SctTest, SourceSetsEntryType) {
    const struct {
        sct_source_t source;
        ct_log_entry_type_t entry;
    } cases[] = {{SCT_SOURCE_TLS_EXTENSION, CT_LOG_ENTRY_TYPE_X509},
                 {SCT_SOURCE_X509V3_EXTENSION, CT_LOG_ENTRY_TYPE_PRECERT},
                 {SCT_SOURCE_OCSP_STAPLED_RESPONSE, CT_LOG_ENTRY_TYPE_X509},
                 {SCT_SOURCE_UNKNOWN, CT_LOG_ENTRY_TYPE_NOT_SET}};
    // A new SCT for each row, so that an entry type set by one source cannot be taken for the
    // effect of the next.
    for (const auto& c : cases) {
        Sct s(SCT_new());
        EXPECT_EQ(SCT_assign_source(s.get(), c.source), 1);
        EXPECT_EQ(SCT_source_of(s.get()), c.source);
        EXPECT_EQ(SCT_entry_type_of(s.get()), c.entry);
    }
}

TEST_F(SctTest, V1RoundTrip) {
    // The fixed fields take 1 + 32 + 8 + 2 + 2 + 2 = 47 bytes; with 3 bytes of extensions and 6 of
    // signature the item is 56 long.
    const Bytes wire = v1_sct(kStamp, hex("0a0b0c"), hex("3045022100aa"));
    Sct s = decode_all(wire, wire.size());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SCT_version_of(s.get()), SCT_VERSION_V1);
    // The bytes of kStamp are not symmetric, so a reversed byte order would give another number.
    EXPECT_EQ(SCT_timestamp_of(s.get()), kStamp);
    EXPECT_EQ(SCT_signature_nid_of(s.get()), 794);
    unsigned char* view = nullptr;
    ASSERT_EQ(SCT_extensions_view(s.get(), &view), 3u);
    EXPECT_EQ(view[2], 0x0c);
    EXPECT_EQ(encode(s.get()), wire);
    // A null output asks for the length only.
    EXPECT_EQ(i2o_SCT(s.get(), nullptr), static_cast<int>(wire.size()));

    // Into the caller's buffer: written and advanced.
    Bytes buf(wire.size() + 4, 0xee);
    // A non-null pointer makes the encoder write in place and move it past the last byte, so the
    // start must be kept separately, here in buf.
    unsigned char* p = buf.data();
    ASSERT_EQ(i2o_SCT(s.get(), &p), static_cast<int>(wire.size()));
    EXPECT_EQ(p, buf.data() + wire.size());
    EXPECT_TRUE(std::equal(wire.begin(), wire.end(), buf.begin()));
    EXPECT_EQ(buf.back(), 0xee);
}

TEST_F(SctTest, DecodingEdges) {
    // Empty extensions and an empty signature give 47 bytes, which is refused; one signature byte
    // more gives 48, the shortest v1 item accepted here.
    const struct {
        const char* what;
        Bytes wire;
        size_t consumed;  // 0: refused
        int reason;       // of a refusal
    } cases[] = {
        {"empty", {}, 0, CT_R_SCT_INVALID},
        {"43 bytes, E 0, no signature block", [] {
             Bytes b = v1_sct(1, {}, {});
             // 43 bytes end right after the extensions length, at 1 + 32 + 8 + 2.
             b.resize(43);
             return b;
         }(), 0, CT_R_SCT_INVALID},
        {"47 bytes, S 0", v1_sct(1, {}, {}), 0, CT_R_SCT_INVALID},
        {"48 bytes, S 1", v1_sct(1, {}, {0x55}), 48, 0},
        {"42 bytes", Bytes(42, 0), 0, CT_R_SCT_INVALID},
        {"extensions longer than the item", [] {
             Bytes b = v1_sct(1, {}, {1});
             // Bytes 41 and 42 hold the extensions length. It now says 16, but only 5 bytes
             // follow.
             b[41] = 0x00, b[42] = 0x10;
             return b;
         }(), 0, CT_R_SCT_INVALID},
        {"signature longer than the item", [] {
             Bytes b = v1_sct(1, {}, {1, 2});
             // With its last byte gone, the item declares a signature of 2 bytes and has 1 left.
             b.back() = 9, b.pop_back();
             return b;
         }(), 0, CT_R_SCT_INVALID},
        {"unknown pair 4/2", v1_sct(1, {}, {1}, 2), 0, CT_R_SCT_INVALID},
        {"unknown version", hex("01 02 03"), 3, 0},
        {"too long", Bytes(65536, 1), 0, CT_R_SCT_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sct s = decode_all(c.wire, c.consumed);
        EXPECT_EQ(s != nullptr, c.consumed != 0);
        if (!s) {
            EXPECT_EQ(newest_ct_reason(), c.reason);
        }
        // Accepted rows do not go through newest_ct_reason(), so the queue is emptied here for all
        // rows.
        ERR_empty_queue();
    }
    // A zero-length signature with a spare byte decodes, but cannot be written back.
    Bytes spare = v1_sct(1, {}, {});
    spare.push_back(0);
    // The spare byte counts as consumed: 47 + 1 = 48.
    Sct nosig = decode_all(spare, 48);
    ASSERT_NE(nosig, nullptr);
    // An empty signature counts as a missing one when encoding, so decoding an item does not
    // guarantee that it can be written again.
    EXPECT_EQ(i2o_SCT(nosig.get(), nullptr), -1);
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_NOT_SET);
}

// The item has 49 bytes and 3 spare ones. Decoding consumes all 52, but encoding yields 49, so
// such input does not come back byte for byte.
TEST_F(SctTest, SpareBytesAfterTheSignatureAreSkipped) {
    Bytes wire = v1_sct(5, {}, {0xaa, 0xbb});
    const size_t signed_len = wire.size();
    wire.insert(wire.end(), {1, 2, 3});
    Sct s = decode_all(wire, wire.size());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(encode(s.get()).size(), signed_len);
}

TEST_F(SctTest, UnknownVersionIsKeptWhole) {
    // The first byte, 01, is a version with no known layout. The whole item is stored, version
    // byte included, and written back unchanged.
    const Bytes wire = hex("01 ff fe fd 00 01");
    Sct s = decode_all(wire, wire.size());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(static_cast<int>(SCT_version_of(s.get())), 1);
    EXPECT_EQ(encode(s.get()), wire);
}

TEST_F(SctTest, SlotTakesTheNewSct) {
    const Bytes a = v1_sct(1, {}, {1}), b = v1_sct(2, {}, {2});
    // The slot is the only owner. The pointer returned by the decoder is the same object, so the
    // test destroys it once, through the slot.
    SCT* slot = nullptr;
    const unsigned char* p = a.data();
    ASSERT_NE(o2i_SCT(&slot, &p, a.size()), nullptr);
    p = b.data();
    SCT* second = o2i_SCT(&slot, &p, b.size());
    EXPECT_EQ(second, slot);
    EXPECT_EQ(SCT_timestamp_of(slot), 2u);
    // A failure leaves the slot alone.
    p = b.data();
    // 10 bytes are too few for a v1 item.
    EXPECT_EQ(o2i_SCT(&slot, &p, 10), nullptr);
    EXPECT_EQ(slot, second);
    SCT_destroy(slot);
}

TEST_F(SctTest, EncodeNeedsCompleteSct) {
    Sct s(SCT_new());
    // Without a version there is no layout to write.
    EXPECT_EQ(i2o_SCT(s.get(), nullptr), -1);
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_NOT_SET);
    ASSERT_EQ(SCT_set_version(s.get(), SCT_VERSION_V1), 1);
    unsigned char id[32] = {};
    ASSERT_EQ(SCT_set1_log_id(s.get(), id, 32), 1);
    ASSERT_EQ(SCT_set_signature_nid(s.get(), 794), 1);
    unsigned char* out = nullptr;
    // Only the signature is missing now. The output pointer must stay null, so the caller has
    // nothing to free after a failure.
    EXPECT_EQ(i2o_SCT(s.get(), &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_NOT_SET);
    const unsigned char sig[1] = {9};
    ASSERT_EQ(SCT_set1_signature(s.get(), sig, 1), 1);
    // 47 fixed bytes and a 1-byte signature. Timestamp and extensions were never set, and encoding
    // does not require them.
    EXPECT_EQ(i2o_SCT(s.get(), nullptr), 48);
}

TEST_F(SctTest, ListRoundTripAndDer) {
    // The middle item has an unknown version and the last uses signature algorithm 1, so one list
    // covers both storage forms and both known pairs. The items are 48, 2 and 50 bytes; with three
    // 2-byte lengths and the total in front, the list is 108.
    const std::vector<Bytes> items = {v1_sct(1, {}, {1}), hex("02 aa"), v1_sct(3, hex("00"), hex("0102"), 1)};
    const Bytes wire = tls_list(items);
    const unsigned char* p = wire.data();
    SctList list(o2i_SCT_LIST(nullptr, &p, wire.size()));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(p, wire.data() + wire.size());
    ASSERT_EQ(VARNEL_sk_count(list.get()), 3);
    EXPECT_EQ(SCT_signature_nid_of(static_cast<SCT*>(VARNEL_sk_value(list.get(), 2))), 668);

    unsigned char* out = nullptr;
    int n = i2o_SCT_LIST(list.get(), &out);
    ASSERT_EQ(n, static_cast<int>(wire.size()));
    EXPECT_EQ(Bytes(out, out + n), wire);
    VARL_free(out);
    EXPECT_EQ(i2o_SCT_LIST(list.get(), nullptr), n);

    // DER: an OCTET STRING around the TLS list.
    out = nullptr;
    int d = SCT_LIST_to_der(list.get(), &out);
    ASSERT_GT(d, n);
    Bytes der(out, out + d);
    VARL_free(out);
    EXPECT_EQ(der[0], 0x04);
    // Counting back from the end finds the TLS list whatever the size of the DER header.
    EXPECT_TRUE(std::equal(wire.begin(), wire.end(), der.end() - n));
    p = der.data();
    SctList back(SCT_LIST_from_der(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(p, der.data() + der.size());
    EXPECT_EQ(VARNEL_sk_count(back.get()), 3);
}

TEST_F(SctTest, ListEdges) {
    // The leading total must equal the bytes after it, and each item needs a length from 1 up to
    // what is left. In "0003 0005 01" the total is right, but the item claims 5 bytes and has 1.
    const struct {
        const char* what;
        Bytes wire;
        int count;  // -1: refused
    } cases[] = {
        {"empty list", hex("0000"), 0},
        {"item of length 0", hex("0002 0000"), -1},
        {"total length wrong", hex("0003 0000"), -1},
        {"one byte", hex("00"), -1},
        {"item length over the rest", hex("0003 0005 01"), -1},
        {"one lone length byte", hex("0001 00"), -1},
        {"two unknown-version items", hex("0008 0002 0101 0002 0202"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned char* p = c.wire.data();
        SctList l(o2i_SCT_LIST(nullptr, &p, c.wire.size()));
        if (c.count < 0) {
            EXPECT_EQ(l, nullptr);
            EXPECT_EQ(newest_ct_reason(), CT_R_SCT_LIST_INVALID);
        } else {
            // An empty list is a real, non-null list with count 0; null stands for a refusal only.
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(VARNEL_sk_count(l.get()), c.count);
        }
    }
}

TEST_F(SctTest, ReusedListKeepsWhatWasDecoded) {
    VARNEL_PTR_STACK* slot = nullptr;
    Bytes one = tls_list({hex("0201")});
    const unsigned char* p = one.data();
    // The null slot receives the new list, which the second decode then works on.
    ASSERT_NE(o2i_SCT_LIST(&slot, &p, one.size()), nullptr);
    ASSERT_NE(slot, nullptr);
    // Emptied and refilled; the bad second item stops it after the first.
    Bytes bad = tls_list({hex("0301"), v1_sct(1, {}, {})});
    bad[bad.size() - 4] = 9;  // a signature algorithm no pair has
    p = bad.data();
    EXPECT_EQ(o2i_SCT_LIST(&slot, &p, bad.size()), nullptr);
    // The reason is that of the item, not of the list: the lengths add up, but one SCT inside is
    // refused.
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_INVALID);
    // Unlike the slot for a single SCT, a reused list is changed by a failed decode. The old
    // version 2 entry is gone and the version 3 entry read before the failure remains.
    ASSERT_EQ(VARNEL_sk_count(slot), 1);
    EXPECT_EQ(static_cast<int>(SCT_version_of(static_cast<SCT*>(VARNEL_sk_value(slot, 0)))), 3);
    // The failed call did not free the list, so it is still the caller's.
    SCT_LIST_destroy(slot);
}

TEST_F(SctTest, ListOverTlsLimitFails) {
    // 66 * 1002 is 66132, above the 65535 that a 2-byte total can hold; 65 * 1002 is 65130 and
    // fits.
    SctList list(VARNEL_sk_create_empty());
    // Each unknown-version SCT of 1000 bytes adds 1002; 66 of them pass 65535.
    Bytes big(1000, 5);
    for (int i = 0; i < 66; i++) {
        const unsigned char* p = big.data();
        SCT* s = o2i_SCT(nullptr, &p, big.size());
        ASSERT_NE(s, nullptr);
        // The list takes over the raw pointer and SCT_LIST_destroy frees it later.
        VARNEL_sk_append(list.get(), s);
    }
    unsigned char* out = nullptr;
    EXPECT_EQ(i2o_SCT_LIST(list.get(), &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_LIST_INVALID);
    // Asking for the length alone meets the same limit, so a caller learns of the failure before
    // allocating.
    EXPECT_EQ(i2o_SCT_LIST(list.get(), nullptr), -1);
    // A popped SCT no longer belongs to the list and has to be destroyed by hand.
    SCT_destroy(static_cast<SCT*>(VARNEL_sk_pop(list.get())));
    EXPECT_EQ(i2o_SCT_LIST(list.get(), nullptr), 2 + 65 * 1002);
}

TEST_F(SctTest, Base64Decoding) {
    // Each group of four characters gives 3 bytes, less one for each "=": "AAAAAA==" is 6 - 2 = 4.
    // More than two "=", a character outside the alphabet or a length that is no multiple of four
    // is refused.
    const struct {
        const char* text;
        int len;  // -1: refused
    } cases[] = {{"", 0}, {"AA==", 1}, {"AAA=", 2}, {"AAAA", 3}, {"AAAAAA==", 4},
                 {"A===", -1}, {"====", -1}, {"A*==", -1}, {"AAA", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The variable holds its own address as a non-null marker, so the null stored for empty
        // text can be told from an untouched pointer. It may be freed only after a positive
        // length.
        unsigned char* out = reinterpret_cast<unsigned char*>(&out);
        EXPECT_EQ(ct_base64_decode(c.text, &out), c.len);
        if (c.len == 0) {
            EXPECT_EQ(out, nullptr);
        } else if (c.len > 0) {
            VARL_free(out);
        }
        ERR_empty_queue();
    }
}

TEST_F(SctTest, Base64Fields) {
    // Log id of 32 zero bytes, no extensions, signature block 04 03 0001 7f.
    const char* id = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    Sct s(SCT_new_from_base64(0, id, CT_LOG_ENTRY_TYPE_X509, kStamp, "", "BAMAAX8="));
    ASSERT_NE(s, nullptr);
    unsigned char* view = nullptr;
    EXPECT_EQ(SCT_log_id_view(s.get(), &view), 32u);
    EXPECT_EQ(SCT_extensions_view(s.get(), &view), 0u);
    // The last argument is the whole signature block. The constructor takes its header apart, so
    // the view holds the single signature byte and not all five.
    ASSERT_EQ(SCT_signature_view(s.get(), &view), 1u);
    EXPECT_EQ(view[0], 0x7f);
    EXPECT_EQ(SCT_entry_type_of(s.get()), CT_LOG_ENTRY_TYPE_X509);
    EXPECT_EQ(SCT_timestamp_of(s.get()), kStamp);

    // A one-byte extension "AA==", then the refusals.
    Sct e(SCT_new_from_base64(0, id, CT_LOG_ENTRY_TYPE_X509, 1, "AA==", "BAMAAX8="));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(SCT_extensions_view(e.get(), &view), 1u);
    // From here on each call changes one argument of the accepted one, so the refusal can come
    // only from that argument.
    EXPECT_EQ(SCT_new_from_base64(0, id, CT_LOG_ENTRY_TYPE_X509, 1, "A===", "BAMAAX8="), nullptr);
    ERR_empty_queue();
    EXPECT_EQ(SCT_new_from_base64(0, id, CT_LOG_ENTRY_TYPE_X509, 1, "A*==", "BAMAAX8="), nullptr);
    EXPECT_EQ(newest_ct_reason(), CT_R_BASE64_DECODE_ERROR);
    EXPECT_EQ(SCT_new_from_base64(1, id, CT_LOG_ENTRY_TYPE_X509, 1, "", "BAMAAX8="), nullptr);
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_UNSUPPORTED_VERSION);
    // Four characters without padding decode to 3 bytes, where a v1 log id needs 32.
    EXPECT_EQ(SCT_new_from_base64(0, "AAAA", CT_LOG_ENTRY_TYPE_X509, 1, "", "BAMAAX8="), nullptr);
    EXPECT_EQ(newest_ct_reason(), CT_R_INVALID_LOG_ID_LENGTH);
    EXPECT_EQ(SCT_new_from_base64(0, id, CT_LOG_ENTRY_TYPE_X509, 1, "", "BAIAAX8="), nullptr);
    // The text decodes, so the error names the signature and not the base64.
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_INVALID_SIGNATURE);
    EXPECT_EQ(SCT_new_from_base64(0, id, CT_LOG_ENTRY_TYPE_NOT_SET, 1, "", "BAMAAX8="), nullptr);
    EXPECT_EQ(newest_ct_reason(), CT_R_UNSUPPORTED_ENTRY_TYPE);
}

TEST_F(SctTest, StatusTexts) {
    Sct s(SCT_new());
    // A new SCT has not been validated, so its status and the matching text both say that none is
    // set.
    EXPECT_EQ(SCT_status_of(s.get()), SCT_VALIDATION_STATUS_NOT_SET);
    EXPECT_STREQ(SCT_status_text(s.get()), "not set");
}

}  // namespace
