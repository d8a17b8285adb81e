// Server information: buffers of extension records in both versions and
// their PEM files, the slot they are kept in and the records found in
// them; and CA name lists loaded from files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/ssl_cert/ssl_cert_support.h"
#include "varnel/ssl_settings.h"

namespace {

using namespace ssl_cert_test;

using Bytes = std::string;

// Builds one version 1 record: two bytes of type, two bytes of data length, both high byte first,
// then the data. v1(18, "sct-list") gives 00 12 00 08 and the eight characters. The brace list
// builds the string byte by byte, so zero bytes stay in it. The length field holds at most 65535.
Bytes v1(unsigned type, const Bytes& data) {
    return Bytes{static_cast<char>(type >> 8), static_cast<char>(type), static_cast<char>(data.size() >> 8),
                 static_cast<char>(data.size())} +
           data;
}

// A version 2 record is a four-byte context in front of a version 1 record, so its header takes 8
// bytes. v2(0x1D0, 18, "scts") is 00 00 01 D0, 00 12, 00 04 and the text, 12 bytes in all.
Bytes v2(uint32_t context, unsigned type, const Bytes& data) {
    return Bytes{static_cast<char>(context >> 24), static_cast<char>(context >> 16), static_cast<char>(context >> 8),
                 static_cast<char>(context)} +
           v1(type, data);
}

const unsigned char* u(const Bytes& b) { return reinterpret_cast<const unsigned char*>(b.data()); }

// Reads the slot that cert->key points at now, so a test sees the information of the key in use.
// The bytes are copied into the result, which stays usable after a later call replaces the slot's
// buffer.
Bytes slot_info(SSL_CTX* ctx) {
    const unsigned char* data = nullptr;
    size_t len = 0;
    ssl_cert_serverinfo(ctx->cert, ctx->cert->key, &data, &len);
    return Bytes(reinterpret_cast<const char*>(data), len);
}

TEST(SslServerinfo, Version1BecomesVersion2) {
    Tls t;
    ASSERT_TRUE(t.load_ctx("rsa_leaf"));
    // The second record has no data, so the conversion must also carry a record that is a bare
    // header.
    const Bytes in = v1(18, "sct-list") + v1(0x4005, "");
    ASSERT_EQ(SSL_CTX_use_serverinfo(t.ctx, u(in), in.size()), 1);
    // Each record gains a context of 0x1D0 and keeps its place: 16 bytes go in and 24 come out.
    EXPECT_EQ(slot_info(t.ctx), v2(0x1D0, 18, "sct-list") + v2(0x1D0, 0x4005, ""));
    // One server extension per record.
    ASSERT_EQ(t.ctx->cert->custext.meths_count, 2u);
    EXPECT_EQ(t.ctx->cert->custext.meths[0].ext_type, 18);
    EXPECT_EQ(t.ctx->cert->custext.meths[1].context, 0x1D0u);
    // The same types again: registration fails, the new data is kept.
    const Bytes again = v1(18, "other");
    // A return of 0 therefore does not mean that the slot is unchanged.
    EXPECT_EQ(SSL_CTX_use_serverinfo(t.ctx, u(again), again.size()), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_INVALID_SERVERINFO_DATA));
    // The buffer is replaced as a whole, not extended: the record of type 0x4005 is gone.
    EXPECT_EQ(slot_info(t.ctx), v2(0x1D0, 18, "other"));
    // A type the library handles itself cannot be served this way.
    Tls fresh;
    // A new context has no registrations from earlier calls, so the refusal below comes from type
    // 16 itself and not from a repeated type.
    ASSERT_TRUE(fresh.load_ctx("rsa_leaf"));
    const Bytes builtin = v1(16, "h2");
    EXPECT_EQ(SSL_CTX_use_serverinfo(fresh.ctx, u(builtin), builtin.size()), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_INVALID_SERVERINFO_DATA));
}

TEST(SslServerinfo, InvalidBuffers) {
    Tls t;
    // A record of 12 bytes, 8 of header and 4 of data. The cases below derive 15, 11 and 7 bytes
    // from it.
    const Bytes good = v2(0x1000 | 0x80, 0x1234, "data");
    const struct {
        unsigned version;
        Bytes buf;
    } bad[] = {
        {2, good + "xyz"},             // 3 trailing bytes
        {2, good.substr(0, good.size() - 1)},  // data cut short
        {2, good.substr(0, 7)},        // a header that does not fit
        {3, good},                     // no such version
        {1, v1(1, "ab").substr(0, 5)}, // version 1 cut short
    };
    // The cases share one context, so the check after the loop covers what any of them might have
    // left behind. Their sizes all differ, which lets the printed size identify a failing case.
    for (const auto& b : bad) {
        EXPECT_EQ(SSL_CTX_use_serverinfo_ex(t.ctx, b.version, u(b.buf), b.buf.size()), 0) << b.buf.size();
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_INVALID_SERVERINFO_DATA));
    }
    EXPECT_EQ(SSL_CTX_use_serverinfo_ex(t.ctx, 2, nullptr, 4), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));
    EXPECT_EQ(SSL_CTX_use_serverinfo_ex(t.ctx, 2, u(good), 0), 0);
    EXPECT_EQ(t.ctx->cert->serverinfo, nullptr);  // nothing was stored
    // The good buffer is accepted by the same context. Had a refused call registered type 0x1234,
    // this one would fail as a repeat.
    EXPECT_EQ(SSL_CTX_use_serverinfo_ex(t.ctx, 2, u(good), good.size()), 1);
}

TEST(SslServerinfo, FindingRecords) {
    // Records of 11, 8 and 13 bytes, 32 in total; the middle one has no data.
    const Bytes info = v2(0x1D0, 1, "one") + v2(0x1D0, 2, "") + v2(0x1000, 3, "three");
    const unsigned char* data = nullptr;
    size_t len = 9;
    EXPECT_EQ(ssl_serverinfo_find(u(info), info.size(), 3, &data, &len), 1);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(data), len), "three");
    // An empty record counts as found: the result is 1 with a length of 0, which differs from the
    // 0 returned for a missing type.
    EXPECT_EQ(ssl_serverinfo_find(u(info), info.size(), 2, &data, &len), 1);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(ssl_serverinfo_find(u(info), info.size(), 4, &data, &len), 0);
    // With 31 bytes the last record announces five data bytes but only four remain. Type 4 matches
    // neither record before it, so the search reaches the damaged one and reports -1 instead of 0.
    EXPECT_EQ(ssl_serverinfo_find(u(info), info.size() - 1, 4, &data, &len), -1);
    // Having no buffer, or one of length 0, is an error and not a search without a match.
    EXPECT_EQ(ssl_serverinfo_find(nullptr, 0, 1, &data, &len), -1);
    EXPECT_EQ(ssl_serverinfo_find(u(info), 0, 1, &data, &len), -1);
}

TEST(SslServerinfo, TheHandshakeSlotsInformation) {
    Tls t(tls12_method());
    ASSERT_TRUE(t.load_ctx("p256_leaf"));
    const Bytes info = v2(0x1D0, 18, "scts");
    EXPECT_EQ(t.ctx->cert->serverinfo, nullptr);  // no table until a slot has some
    ASSERT_EQ(SSL_CTX_use_serverinfo_ex(t.ctx, 2, u(info), info.size()), 1);
    SSL* s = SSL_new(t.ctx);  // the connection copies the context's set
    ASSERT_NE(s, nullptr);
    // No handshake runs here, so the slot is chosen by hand. Slot 3 holds the P-256 key, which was
    // the current one when the information was set.
    s->s3.cert_slot = 3;
    const unsigned char* data = nullptr;
    size_t len = 0;
    ASSERT_EQ(ssl_get_server_cert_info_bytes(s, &data, &len), 1);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(data), len), info);
    const unsigned char* ctx_data = nullptr;
    size_t ctx_len = 0;
    ASSERT_EQ(ssl_cert_serverinfo(t.ctx->cert, &t.ctx->cert->pkeys[3], &ctx_data, &ctx_len), 1);
    EXPECT_NE(ctx_data, data);  // bytes of the connection's own
    EXPECT_EQ(ctx_len, len);
    // Slot 0 was given no information, and the result follows cert_slot rather than the key loaded
    // last.
    s->s3.cert_slot = 0;
    EXPECT_EQ(ssl_get_server_cert_info_bytes(s, &data, &len), 0);
    // The copied registrations call back into the slot's records.
    ASSERT_EQ(s->cert->custext.meths_count, 1u);
    const TLS_CUSTOM_EXT& m = s->cert->custext.meths[0];
    auto add = reinterpret_cast<SSL_custom_ext_add_cb_fn>(m.add_cb);
    auto parse = reinterpret_cast<SSL_custom_ext_parse_cb_fn>(m.parse_cb);
    constexpr unsigned kHello = 0x1D0;
    // The callbacks find their records through cert_slot, which the check above left at 0.
    s->s3.cert_slot = 3;
    int al = 0;
    // The callback hands out the record's data alone, without the 8 header bytes.
    ASSERT_EQ(add(s, 18, kHello, &data, &len, nullptr, 0, &al, m.add_arg), 1);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(data), len), "scts");
    // No record has type 19, so there is nothing to add; 0 is not an error here.
    EXPECT_EQ(add(s, 19, kHello, &data, &len, nullptr, 0, &al, m.add_arg), 0);
    // The peer may answer only with an empty extension; a single byte of data is refused below and
    // sets the alert.
    EXPECT_EQ(parse(s, 18, kHello, nullptr, 0, nullptr, 0, &al, m.parse_arg), 1);
    const unsigned char some[] = {1};
    EXPECT_EQ(parse(s, 18, kHello, some, 1, nullptr, 0, &al, m.parse_arg), 0);
    EXPECT_EQ(al, 50);
    SSL_release(s);
}

// A PEM file of blocks {name, data} in the scratch folder.
std::string pem_file(const std::string& file, std::initializer_list<std::pair<const char*, Bytes>> blocks) {
    BIO* mem = BIO_create(BIO_sink_memory());
    // The empty header argument writes each block without PEM header lines, so it holds only its
    // name and the encoded data.
    for (const auto& b : blocks) PEM_write_bio(mem, b.first, "", u(b.second), static_cast<long>(b.second.size()));
    std::string text;
    char buf[512];
    int n;
    while ((n = BIO_read_bytes(mem, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    BIO_release(mem);
    FILE* f = std::fopen((::testing::TempDir() + file).c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // The file is written through its plain path, while the library is given the name that
    // tmp_lib_path makes for it. Both must lead to the same file.
    return tmp_lib_path(file);
}

TEST(SslServerinfo, Files) {
    Tls t;
    const std::string good = pem_file("si_good.pem", {{"SERVERINFO FOR example.test", v1(18, "v1data")},
                                                      {"SERVERINFOV2 FOR example.test", v2(0x1080, 0x4010, "h2")}});
    ASSERT_EQ(SSL_CTX_use_serverinfo_file(t.ctx, good.c_str()), 1);
    // Blocks of both versions are joined in file order. The version 1 record gets the context
    // 0x1D0, while the version 2 record keeps its own 0x1080.
    EXPECT_EQ(slot_info(t.ctx), v2(0x1D0, 18, "v1data") + v2(0x1080, 0x4010, "h2"));
    // The name errors differ by how far a name gets. "SERVERINFOV2 FOR" lacks only the space after
    // FOR and is too short, while "SERVERINFO-V3 FOR x" is long enough but matches neither prefix.
    // The data errors are a 7-byte piece of an 8-byte header and a length of 3 with four bytes
    // behind it.
    const struct {
        const char* file;
        const char* name;
        Bytes data;
        int reason;
    } bad[] = {
        {"si_seven.pem", "SERVERINFOV2 FOR x", v2(0x1080, 1, "").substr(0, 7), SSL_R_BAD_DATA},
        {"si_short.pem", "SERVERINFO", v1(1, "a"), SSL_R_PEM_NAME_TOO_SHORT},
        {"si_v2short.pem", "SERVERINFOV2 FOR", v2(0x1080, 1, "a"), SSL_R_PEM_NAME_TOO_SHORT},
        {"si_prefix.pem", "SERVERINFO-V3 FOR x", v2(0x1080, 1, "a"), SSL_R_PEM_NAME_BAD_PREFIX},
        {"si_v1len.pem", "SERVERINFO FOR x", v1(1, "abc") + "z", SSL_R_BAD_DATA},
    };
    for (const auto& b : bad) {
        // A context for each case, so no result depends on what an earlier file stored or
        // registered.
        Tls u2;
        const std::string f = pem_file(b.file, {{b.name, b.data}});
        EXPECT_EQ(SSL_CTX_use_serverinfo_file(u2.ctx, f.c_str()), 0) << b.file;
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(b.reason)) << b.file;
    }
    // A file without PEM blocks.
    EXPECT_EQ(SSL_CTX_use_serverinfo_file(t.ctx, lib_path("README.md").c_str()), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_PEM_EXTENSIONS));
    EXPECT_EQ(SSL_CTX_use_serverinfo_file(t.ctx, nullptr), 0);
}

// ---- CA names from files ----

std::string concat_file(const std::string& file, std::initializer_list<const char*> parts) {
    std::string text;
    for (const char* p : parts) text += tls_fixtures::text(p);
    FILE* f = std::fopen((::testing::TempDir() + file).c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return tmp_lib_path(file);
}

int count(const VARNEL_PTR_STACK* names) { return VARNEL_sk_count(names); }

TEST(SslCaNames, LoadedFromFiles) {
    const std::string twice = concat_file("ca_twice.pem", {"rsa_root.pem", "rsa_root.pem", "p256_root.pem"});
    // The caller owns the list and the names in it; both are released further down.
    VARNEL_PTR_STACK* names = SSL_load_client_CA_file(twice.c_str());
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(count(names), 2);  // the repeated subject once
    // Names keep the order of their first appearance, so the RSA root comes first.
    EXPECT_EQ(ssl_ca_name_cmp(static_cast<X509_NAME*>(VARNEL_sk_value(names, 0)),
                              X509_get0_subject(cert("rsa_root.pem").get())),
              0);
    // The end of the file is noticed by failing to find another certificate, and that must not
    // stay behind as an error.
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    // More subjects added to the list, equal ones skipped.
    EXPECT_EQ(SSL_add_file_cert_subjects_to_stack(names, lib_path("rsa_chain.pem").c_str()), 1);
    // The chain file contributes two subjects that the list did not have: 2 + 2 = 4.
    EXPECT_EQ(count(names), 4);
    // Adding nothing because the subject is already present still counts as success.
    EXPECT_EQ(SSL_add_file_cert_subjects_to_stack(names, lib_path("rsa_root.pem").c_str()), 1);
    EXPECT_EQ(count(names), 4);
    EXPECT_EQ(SSL_add_file_cert_subjects_to_stack(names, lib_path("missing.pem").c_str()), 0);
    VARNEL_sk_release_all(names, [](void* n) { X509_NAME_release(static_cast<X509_NAME*>(n)); });
    // The missing file left errors behind. Without this the check for a remaining read error below
    // would pass whatever the next call did.
    ERR_empty_queue();
    // A file without certificates: NULL and the read error stays.
    EXPECT_EQ(SSL_load_client_CA_file(lib_path("rsa_leaf_key.pem").c_str()), nullptr);
    EXPECT_NE(ERR_peek_oldest_code(), 0u);
    ERR_empty_queue();
    EXPECT_EQ(SSL_load_client_CA_file_ex(lib_path("missing.pem").c_str(), nullptr, nullptr), nullptr);
    // The directory check reads the oldest entry, so the queue has to be empty before it.
    ERR_empty_queue();
    // Directories cannot be listed here: a system error and "system lib".
    VARNEL_PTR_STACK* empty = VARNEL_sk_create(nullptr);
    EXPECT_EQ(SSL_add_dir_cert_subjects_to_stack(empty, "TLSFX:"), 0);
    const char* data = nullptr;
    int flags = 0;
    // The queue is looked at from both ends: the oldest entry carries the text with the path, the
    // newest is the library's own summary. Peeking removes nothing, so both can be read.
    const uint32_t first = ERR_peek_oldest_line_data(nullptr, nullptr, &data, &flags);
    EXPECT_EQ(ERR_LIBRARY_ID(first), 2);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data), "calling VARNEL_dir_read(TLSFX:)");
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_SYS_LIB)));
    VARNEL_sk_release(empty);
}

}  // namespace
