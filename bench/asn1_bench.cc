// Decoding and freeing: a certificate-shaped value of about 1.2 KiB and a
// SET OF 100,000 INTEGERs, with the allocations each decode makes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/bench_opener.h"
#include "internal/asn1_decl.h"
#include "varnel/asn1.h"
#include "varnel/crypto.h"
#include "varnel/stack.h"

namespace {

namespace a = tamzel::asn1;

// Certificate ::= SEQUENCE { tbs Tbs, alg Alg, sig BIT STRING }
struct Alg {
    ASN1_OBJECT* oid;
    ASN1_TYPE* params;
};
struct Validity {
    ASN1_STRING* not_before;
    ASN1_STRING* not_after;
};
struct Spki {
    Alg* alg;
    ASN1_BIT_STRING* key;
};
struct Ext {
    ASN1_OBJECT* oid;
    // Held inline as an int, unlike the neighbouring pointer members; the field table pairs it
    // with a boolean item.
    int critical;
    ASN1_OCTET_STRING* value;
};
struct Tbs {
    ASN1_INTEGER* version;
    ASN1_INTEGER* serial;
    Alg* alg;
    // Holds one element per SET in the name. The elements are decoded as ANY, so the attribute
    // structure inside has no C type here.
    VARNEL_PTR_STACK* issuer;
    Validity* validity;
    VARNEL_PTR_STACK* subject;
    Spki* spki;
    VARNEL_PTR_STACK* exts;
};
struct Cert {
    Tbs* tbs;
    Alg* alg;
    ASN1_BIT_STRING* sig;
};
// These declarations come first because the field tables refer to item functions by name, and a
// table such as the one for Tbs names several other types' functions.
const ASN1_ITEM_DEF* Alg_item();
const ASN1_ITEM_DEF* Validity_item();
const ASN1_ITEM_DEF* Spki_item();
const ASN1_ITEM_DEF* Ext_item();
const ASN1_ITEM_DEF* Tbs_item();
const ASN1_ITEM_DEF* Cert_item();

// Entries must follow the order of the encoding: the decoder is driven by this table, and
// certificate_shaped writes its values in the same sequence.
constexpr auto kAlgFields = a::fields<Alg>({TAMZEL_ASN1_FIELD(Alg, oid, 0, 0, ASN1_OBJECT_item),
                                            TAMZEL_ASN1_ANY_FIELD(Alg, params, ASN1_FIELD_OPTIONAL, 0, ASN1_ANY_item)});
constexpr ASN1_ITEM_DEF kAlg = a::sequence<Alg>("ALG", kAlgFields);
const ASN1_ITEM_DEF* Alg_item() { return &kAlg; }
constexpr auto kValidityFields = a::fields<Validity>({TAMZEL_ASN1_FIELD(Validity, not_before, 0, 0, ASN1_UTCTIME_item),
                                                      TAMZEL_ASN1_FIELD(Validity, not_after, 0, 0, ASN1_UTCTIME_item)});
constexpr ASN1_ITEM_DEF kValidity = a::sequence<Validity>("VALIDITY", kValidityFields);
const ASN1_ITEM_DEF* Validity_item() { return &kValidity; }
constexpr auto kSpkiFields = a::fields<Spki>({TAMZEL_ASN1_FIELD(Spki, alg, 0, 0, Alg_item),
                                              TAMZEL_ASN1_FIELD(Spki, key, 0, 0, ASN1_BIT_STRING_item)});
constexpr ASN1_ITEM_DEF kSpki = a::sequence<Spki>("SPKI", kSpkiFields);
const ASN1_ITEM_DEF* Spki_item() { return &kSpki; }
// Critical is optional, and both extensions built by certificate_shaped leave it out, so decoding
// goes straight from the OID to the OCTET STRING.
constexpr auto kExtFields = a::fields<Ext>({TAMZEL_ASN1_FIELD(Ext, oid, 0, 0, ASN1_OBJECT_item),
                                            TAMZEL_ASN1_FIELD(Ext, critical, ASN1_FIELD_OPTIONAL, 0, ASN1_FBOOLEAN_item),
                                            TAMZEL_ASN1_FIELD(Ext, value, 0, 0, ASN1_OCTET_STRING_item)});
constexpr ASN1_ITEM_DEF kExt = a::sequence<Ext>("EXT", kExtFields);
const ASN1_ITEM_DEF* Ext_item() { return &kExt; }
// Explicit tags 0 and 3 correspond to the outer bytes 0xa0 and 0xa3 in the test data: 0x80 for
// context class, 0x20 for constructed, plus the number. Changing a tag here means changing it in
// certificate_shaped too.
constexpr auto kTbsFields = a::fields<Tbs>({
    TAMZEL_ASN1_FIELD(Tbs, version, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, 0,
                      ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(Tbs, serial, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(Tbs, alg, 0, 0, Alg_item),
    TAMZEL_ASN1_FIELD(Tbs, issuer, ASN1_FIELD_SEQUENCE_OF, 0, ASN1_ANY_item),
    TAMZEL_ASN1_FIELD(Tbs, validity, 0, 0, Validity_item),
    TAMZEL_ASN1_FIELD(Tbs, subject, ASN1_FIELD_SEQUENCE_OF, 0, ASN1_ANY_item),
    TAMZEL_ASN1_FIELD(Tbs, spki, 0, 0, Spki_item),
    TAMZEL_ASN1_FIELD(Tbs, exts, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | 0x1, 3, Ext_item),
});
constexpr ASN1_ITEM_DEF kTbs = a::sequence<Tbs>("TBS", kTbsFields);
const ASN1_ITEM_DEF* Tbs_item() { return &kTbs; }
constexpr auto kCertFields = a::fields<Cert>({TAMZEL_ASN1_FIELD(Cert, tbs, 0, 0, Tbs_item),
                                              TAMZEL_ASN1_FIELD(Cert, alg, 0, 0, Alg_item),
                                              TAMZEL_ASN1_FIELD(Cert, sig, 0, 0, ASN1_BIT_STRING_item)});
constexpr ASN1_ITEM_DEF kCert = a::sequence<Cert>("CERT", kCertFields);
const ASN1_ITEM_DEF* Cert_item() { return &kCert; }

// A counting allocator for an opener of its own (its hooks can still be set).
struct Counting {
    amiga::Library* lib = nullptr;
    long allocations = 0;
};
// A function-local static gives the allocation hooks, which receive no user pointer, a single
// shared place for the count.
Counting* counting() {
    static Counting c;
    return &c;
}
void* count_alloc(size_t n, const char*, int) {
    counting()->allocations++;
    return std::malloc(n);
}
void* count_realloc(void* p, size_t n, const char*, int) {
    // A realloc counts as one allocation, even when it only grows an existing block.
    counting()->allocations++;
    return std::realloc(p, n);
}
void count_free(void* p, const char*, int) { std::free(p); }

void* counting_data() {
    Counting* c = counting();
    // The library is opened on the first call only and kept, so later runs reuse the opener and
    // its hooks.
    if (c->lib == nullptr) {
        c->lib = amiga::exec_interface()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
        void* saved = amiga::data_base_register();
        // The hooks go to whichever opener's data is installed, so this opener's data is put in
        // place around the call and the caller's is restored afterwards.
        amiga::set_data_base_register(amiga::extended(c->lib)->IMain->Data.EnvironmentVector);
        CRYPTO_mem_set_hooks(count_alloc, count_realloc, count_free);
        amiga::set_data_base_register(saved);
    }
    return amiga::extended(c->lib)->IMain->Data.EnvironmentVector;
}

// Writes a DER length in its shortest form: 127 is 7f, 128 is 81 80, and 361 is 82 01 69. The last
// branch emits three length bytes, so n must stay below 0x1000000; the 500000 bytes of big_set
// become 83 07 a1 20.
void put_len(std::vector<unsigned char>& out, size_t n) {
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<unsigned char>(n));
    } else if (n < 0x10000) {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(n >> 8));
        out.push_back(static_cast<unsigned char>(n));
    } else {
        out.push_back(0x83);
        out.push_back(static_cast<unsigned char>(n >> 16));
        out.push_back(static_cast<unsigned char>(n >> 8));
        out.push_back(static_cast<unsigned char>(n));
    }
}

std::vector<unsigned char> tlv(unsigned char tag, const std::vector<unsigned char>& content) {
    std::vector<unsigned char> out{tag};
    put_len(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

std::vector<unsigned char> cat(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The DER of a Certificate as declared above.
std::vector<unsigned char> certificate_shaped() {
    auto oid = tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b});
    auto alg = tlv(0x30, cat({oid, tlv(0x05, {})}));
    // Builds one name part, a SET holding a SEQUENCE of an OID and a UTF8String. For "Amiga" the
    // string takes 7 bytes and the OID 5, so the SEQUENCE is 14 bytes and the SET 16.
    auto rdn = [](const char* text) {
        std::vector<unsigned char> s(text, text + std::char_traits<char>::length(text));
        return tlv(0x31, tlv(0x30, cat({tlv(0x06, {0x55, 0x04, 0x03}), tlv(0x0c, s)})));
    };
    auto name = tlv(0x30, cat({rdn("Example Certificate Authority"), rdn("Tamzel Test"), rdn("Amiga")}));
    auto validity = tlv(0x30, cat({tlv(0x17, std::vector<unsigned char>(13, '1')),
                                   tlv(0x17, std::vector<unsigned char>(13, '2'))}));
    // The leading zero byte is the BIT STRING's count of unused bits, so all 360 bytes that follow
    // are whole key bytes. The signature below starts the same way.
    auto spki = tlv(0x30, cat({alg, tlv(0x03, cat({{0x00}, std::vector<unsigned char>(360, 0x5a)}))}));
    auto ext = tlv(0xa3, tlv(0x30, cat({tlv(0x30, cat({tlv(0x06, {0x55, 0x1d, 0x13}), tlv(0x04, {0x30, 0x00})})),
                                       tlv(0x30, cat({tlv(0x06, {0x55, 0x1d, 0x0e}),
                                                      tlv(0x04, std::vector<unsigned char>(22, 0x04))}))})));
    // Subject reuses the issuer's name, and alg appears here, inside spki and again after tbs.
    auto tbs = tlv(0x30, cat({tlv(0xa0, tlv(0x02, {2})), tlv(0x02, std::vector<unsigned char>(16, 0x33)), alg, name,
                              validity, name, spki, ext}));
    // The parts add up to 664 bytes of tbs, 15 of alg and 517 of signature; with the 4-byte header
    // the value is 1200 bytes.
    return tlv(0x30, cat({tbs, alg, tlv(0x03, cat({{0x00}, std::vector<unsigned char>(512, 0x11)}))}));
}

std::vector<unsigned char> big_set() {
    std::vector<unsigned char> content;
    for (int i = 0; i < 100000; i++) {
        // For i = 70000 (0x11170) the content is 11 11 70. The first byte is 0x10 or 0x11, which
        // keeps every INTEGER positive and minimally encoded at three bytes, and the values rise
        // with i, so the elements already stand in the order DER requires of a SET OF.
        auto e = tlv(0x02, {static_cast<unsigned char>(0x10 + (i >> 16 & 0x3f)), static_cast<unsigned char>(i >> 8),
                            static_cast<unsigned char>(i)});
        content.insert(content.end(), e.begin(), e.end());
    }
    return tlv(0x31, content);
}

void run(benchmark::State& state, const std::vector<unsigned char>& der, const ASN1_ITEM_DEF* (*item)()) {
    void* saved = amiga::data_base_register();
    amiga::set_data_base_register(counting_data());
    // Taken after counting_data() has run, so opening the library on first use does not enter the
    // count.
    long before = counting()->allocations;
    long decodes = 0;
    for (auto _ : state) {
        // Decoding advances the pointer past what it consumed, so each pass needs a fresh one at
        // the start of the buffer.
        const unsigned char* p = der.data();
        ASN1_VALUE* v = ASN1_item_decode(nullptr, &p, static_cast<long>(der.size()), item());
        if (v == nullptr) {
            state.SkipWithError("decode failed");
            break;
        }
        // Released inside the timed loop: the result includes the cost of freeing, and only one
        // decoded value is alive at a time.
        ASN1_item_release(v, item());
        decodes++;
    }
    // Divides by completed decodes, not by iterations, and gives 0 when the first decode fails.
    state.counters["allocations/decode"] =
        decodes ? static_cast<double>(counting()->allocations - before) / static_cast<double>(decodes) : 0;
    state.counters["bytes"] = static_cast<double>(der.size());
    state.SetBytesProcessed(static_cast<int64_t>(der.size()) * state.iterations());
    amiga::set_data_base_register(saved);
}

void BM_Asn1DecodeCertificateShaped(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the DER is built once, outside the timed loop.
    static const std::vector<unsigned char> der = certificate_shaped();
    run(state, der, Cert_item);
}
BENCHMARK(BM_Asn1DecodeCertificateShaped);

void BM_Asn1DecodeSetOf100000(benchmark::State& state) {
    static const std::vector<unsigned char> der = big_set();
    run(state, der, ASN1_SET_ANY_item);
}
BENCHMARK(BM_Asn1DecodeSetOf100000)->Unit(benchmark::kMillisecond);

}  // namespace
