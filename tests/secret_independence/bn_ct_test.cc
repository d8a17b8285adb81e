// Secret independence of the constant-time big-number paths. Lengths (limb
// counts) are public: a case marks only the limbs of its secrets, and the
// flag that asks for the constant-time path. Expected values come from
// Python's integers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "internal/bn.h"
#include "internal/x86cap.h"
#include "support/hex.h"
#include "tests/aes/aes_sets.h"
#include "tests/bn/bn_test_util.h"
#include "tests/secret_independence/ct_marks.h"

using bn_test::Bn;
using bn_test::Ctx;
using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;

namespace {

// The limbs of a, and its flag for the constant-time paths.
void secret_limbs(BIGNUM* a) {
    // Call this only once the value and its used count are final, because the marks cover just the
    // limbs in use at this moment.
    BN_add_flags(a, BN_FLAG_CONSTANT_TIME);
    // The record itself (limb pointer, used count, sign) stays defined, so loops over the limb
    // count raise no report. Only arithmetic on limb contents is tracked.
    secret(a->limbs, static_cast<size_t>(a->used) * sizeof(BN_ULONG));
}
// A result's record and limbs, before it is read.
std::string revealed_text(BIGNUM* a) {
    // The record has to come first: the next line follows a->limbs and reads a->allocated, and
    // those loads would themselves be reported if a call had derived the fields from secrets.
    reveal(a, sizeof *a);
    // Every allocated limb is revealed rather than the used ones, so the text conversion can look
    // at the whole buffer whatever length the call left.
    reveal(a->limbs, static_cast<size_t>(a->allocated) * sizeof(BN_ULONG));
    return bn_test::text(a);
}

// 2^255 - 19 and a base below it.
constexpr const char* kModulus = "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED";
// Also the first number inverted in inverse_odd, so changing it calls for new powers here and a
// new inverse there.
constexpr const char* kBase = "421A937A76F3432FFD73D97E447606B683ECF6F6E4A7AE2715ACEC0FF9232C28";

// Secret base and exponent under a public modulus: a full-size exponent
// (the widest window) and a one-limb one; moduli of 8, 5 and 3 limbs reach
// the four-way, generic and reduction forms of the Montgomery product.
void exp_consttime(uint32_t cap) {
    // A named object lives until the function returns and so spans all rows; an unnamed temporary
    // would be gone at the end of this statement.
    tamzel_test::CapWord w(cap);
    struct Row {
        const char* modulus;
        const char* base;
        const char* exponent;
        const char* power;
    };
    // Powers are compared as text: upper case, whole bytes, not padded to the modulus. The fourth
    // row shows it, with an 11-byte power under a 12-byte modulus.
    const Row rows[] = {
        {kModulus, kBase, "5C1F0E3D2B4A69788796A5B4C3D2E1F00F1E2D3C4B5A69788796A5B4C3D2E1F1",
         "526200F534A90A0052C0E364AB53CD04902AB221F5CD13A0FD3F712837DE82A5"},
        {kModulus, kBase, "01234567", "0E81028B729814BA120756723C45C580FABA44E57C81FF3DA12E03716FB7B054"},
        {"7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "0421132F014D843468DCD51749E1857EA5E0639E",
         "5C1F0E3D2B4A69788796A5B4C3D2E1F00F1E2D3C4B5A6978", "1785E21AC92A8602558394EBCAA8F3EA3EE16B4B"},
        {"01FFFFFFFFFFFFFFFFFFFFFF", "3C1DCB3BE0F2CE39C80179", "5C1F0E3D2B4A69788796A5B4C3D2E1F00F1E2D3C4B5A6978",
         "41E693E61027EC47FBDD34"},
        // 2^1024 - 1093337 and 2^2048 - 1942289: the unrolled 1024- and
        // 2048-bit rows and squares of the 64-bit form; a two-limb exponent
        // keeps memcheck quick.
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEF5127",
         "5FEA11AC92EDCF451A1AFE878B33E968617959CE3F1F65A8DE5271007814E8A25F2DD97F1CFB10F62827688DE6A16A3B0D464138A62332553FC1EA36F17FD374C6A5387777330BDBD7210DFF076CE2EF87B0B125EC1D7DA0A6EB8C9EBD69FE29D76D4330F1446BEAB0C11FDECB91CE375BC8FBBCBDE5C0994164D8399F767C45",
         "C3A5F00F12345679",
         "302A735ECD78485C03E817B463B1E188293F4B04333B27E91B911AD7312E95632C71648147C40B0F7EDE50FD00D5094A931EB9AF4D8799E8D1AEA92569A1F678F1327E071ADC55E827ECED3286732F902E162733964360D56D18FA1576909D8FDFAC88C2A5A43CECC8AB8F29E0423A9E62751AD466A83E660F045AADCF5A9817"},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE25CEF",
         "4B06AD479A656AAFD14125844D25DEB354F46A6910ACFF0043892DFC254CB864EF901B932A7C18806A3753915C76F18A0585A01C4C7D6DF0621AEF57E4CC4132F7108E96F770C2263266AA3BB0CDE917F7F35634F0E3CD972E81D66D346C6E2BA02FDAA1AD864C44E049548E8A0A8C9632EA6928F6236BF2504B74BA4A0FE75D2A9EBA0CDF561D802A759159FB7FF337F5CAE3BF3729C619C60A3CAB359EEEFB015C33B2DF1461AAF8EB18B90074513021DA8978206F5C6671E0C07E9E115E4B9E30691C238642EA126A1E48CC11D357C30D8B7628DBD25E63B229F1C4069545DE11CC9DEA959C212E9C82B1478C281D687C966C377B9AA2BB2EDB20035B7399",
         "C3A5F00F12345679",
         "A6CC342FAF0C8E7B1F2805FE7CEAD0999D143EB1B79C750624B11EBC41BD9DABFE722C9484872950B3B64109405E8B0977599CE5EFF3DE6B81CAC05103C46EBCCA32D509FB82D78142816DA854863D13A8647171395261B2CB6F577E458E3D2DA4C5B9CB535E21F4ADAC3BC4A0C2FE85A1F07EC0D655918F2CD43B93E2F3401933824C1049F042510A13743706859BB200433734D04D2D39BE8EC3BE347A4A9BAE6C7ED001BA42D3F571E4CB513EE495049B8B0063E24890EFEE47E1C95BCBBC1CD03E150A11ACB1BCCD1D159076C5AC65D5A393840DD8650C1998D7D04013C51D18FEAB8DAD231E5F51CEA3D5BB2615924FD2C52F45DE9BF1BC2A5A1D4D5041"},
    };
    Ctx ctx(BN_CTX_new_ex(nullptr));
    for (const Row& r : rows) {
        // Parsing happens before any marking, since turning digits into limbs may branch on them.
        // Fresh numbers are made for each row, so no marks carry over from the one before.
        Bn m = bn_test::from_hex(r.modulus), a = bn_test::from_hex(r.base), p = bn_test::from_hex(r.exponent);
        Bn out = bn_test::make();
        // Base and exponent are marked, while m stays defined because the modulus is public here.
        secret_limbs(a.get());
        secret_limbs(p.get());
        // The return code is tested without being revealed, so it must not depend on the secrets:
        // a status computed from limb values would be reported at this comparison.
        ASSERT_EQ(BN_mod_exp_mont_consttime(out.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr), 1);
        EXPECT_EQ(revealed_text(out.get()), r.power) << r.modulus;
    }
}

// Products and squares of secret operands through the fixed-top forms. On
// 32-bit limbs only the row products and the column ones are free of
// value branches (Karatsuba compares halves), so the wide rows run on the
// 64-bit word loops alone.
void products(uint32_t cap) {
    tamzel_test::CapWord w(cap);
    struct Row {
        const char *a, *b, *product, *square;
        // Set on rows that run only when the case's capability word includes VARNEL_X86_ADX.
        bool wide;
    };
    // In 32-bit limbs the operands are 3 by 5, 7 by 7, 32 by 32 and 17 by 40, so both equal and
    // unequal lengths occur. Each operand has its top bit set, which keeps the top limb of each
    // product and square nonzero; a fixed-top result then has no leading zero limb that could
    // affect the text. Keep this property in new rows.
    const Row rows[] = {
        {"E51303AEE2CE7666284E5FB7",
         "F7C79CF7DD604AC2A1876AC2C41E4BFB44FA0D69",
         "DDB7F6CAFB7636E2430C3400D9473778DCFA4D9E7C7EC670137E635597B78D0F",
         "CCFB06006DC89B4247A6BA3F5E47FBD18B8D8FBBA74D54D1", false},
        {"9E2B31A7B0D78AC10245640DE4DC895D9C014E7D001A95B47E48BBA7",
         "DD4BFCA4EBDE2BD583B0B64FDF0646731C9643E98A538DA95F950CD2",
         "88BA3C9DBA12AE8EE7926ED8EAE5A9D3F6EA34685E9C8C2AA59FBF6356E21906A52524C63F15F8FA4D3EC95FD74E1003BC419E3231A8C2FE",
         "61B95894B6411739922269C40886D97B1CDFBA8C4C68A8E2986B3AF87E731713A0785BE2CDE4E64A0B3AE89564E4461E9CEFF63A7B7D66F1", false},
        {"E1E259A3EAD17CA76C2EE9A08066A9B9F68FE634724D282A14779546D0B1367EEBD5F160A9D6AEBD763DEDB1B57BC52B1FB9FD160F30A11C7EDEFCBB8B0F2F5AF53BA0C75C331B512F4EDC51EF046664DF1B544E49DF96AA697610A6F45FCB843F2A8C8F5AA281B4D4C836298B21ED10EC67126C7DC6342E1EFAD0988C2F48D8",
         "B5C46B86CD5E64E140AC74C9DA1D9B8F2D1CE7F10CEB108B3AE63E510DF44E3799C1EF8694D395F815F8259B5C621B0AF1E8E89AD6A6E4B018F634E9B41F475CCE2F4D82D0C8149BE84977BF708CC7FDD7BBB6C8464CE8E75791FC296C49A1FBA5675CA2CEAD1323C25CFD20EAA9D1B843C18538F52F131C090C2C5409CCFB4C",
         "A062598E13ADE060A1ACC506846C30404A2D3A5A468F3122FB4D725AF6DB5B7AF7465311952C3DF7C3DC2D8FD4D5C03974A6E90B7D83D448C907B1AC26EA5A7E33C4AD78BC44C690D98CDC26A5E92D4B3D0813371145BFFBF3723237A2115C3118B79E622B879D495BD0547EC60ECC73488D94D18DF4E48A99CF0FB717E91F40ABD9DAA4E5640456EB438088F572EA5F9C4FD3B117181DACE8736713DC5FF9AF98DEBD943C6CDBFAE579E34AF6649965B90DA47577A2F819097638AEC2016ED6826C16C0CC7B980C465DF2A80D0CF8FCE705E6609ABF090E6B799A0B5B58D14C2D226A05098C425D31BC4E116173091F1CE8A296394F1CD1D5A1E4D99E956820",
         "C74FA9B487923938EA9A433BDB1D4D461C8CF866F8D0A0D6785B1A0A6B2359977B6C55A5BE6DDE0D47CAD8C2248FBAED67A1AE1ADEC322533BB214FB931E1D7474D9F215AA8EA859427CB0F339D16B7F64D19E0A8B5585DF25049CB158D90688BC2D1F5BB015804E121C10F5F0EC3A46806F0DE4462104EE92FBCAA93856840D889BD27C0D37495B598ECEC3B248C7D5CB77B7A8F5ADE2E99268CF7824110490F8E360410120AA00465FF2760324950775752AE77BBD02A3C5E38164B2C7F08C24F74B36AB9D84170C89500BFAD3EE114B3EF748E3C4DA170C17DD9BF6B5F365C8AC6913499B01F5631D8338BCE21C5C7B738AED097B0DC0812940E8140A3640", true},
        {"BCAA0DF4224488D16C74D368F55A4338D49756AE3A04FA744F99FF559F1E13632D3507142870F223D690175737D1E3F491CC342513632CEB1BA108250B051EE9ED1C4263",
         "EA07AA0028D5E98102E3CDF523A02C65E9FFAD2EA7483303D479918CB13BA1CBCCA25BEF5C8778EB15191F339E403AAE1DBDE50F6608213DC44EB24DB5910DC2A064EA46B4E0ECB7114D301FE9FDA4719698D7D39FB9E8FB6036F62655ED3AE690412D5A37305F3230132101C94400252BC7F50FF011B1FA598F6C1972EC86989CC0290D52D012A9C98B0E72887B92959574F049E47DD65F9298EA504EECDBAA",
         "AC7916B0945BEB7249B87CC09EB40628125F5E55318579336BBF2F2546ABC18BB07CB7C327389A758A9C197A43191D8123436879BD8A9FD18C01DC22C781B9DDAE60CDB7F5DE72DCF3732E874BDDB7143DCC9E338EF36FF8864AB33F6B1608BD81D8933C103326CB7C173F6B8B8FF0D066D0CA45E4E796241C1779571E895B7B64E5E0E35C5FA54F766C2A77AAC10CF3CD232AF2F1A12E28C65EB1BB56B064C8CF5899F6F62F9D9C9D8662C658324089EB05E8D1061BA7D8227A4B9D0C04E7FFC0174CACCF3EBF9E46111A098045EFD3E47DA85B29C9112FFDB5986147091465FED2C6BE",
         "8B0A35751B54E0459A8FFC96251DEC6234DE59CBCC174692BFAA7C0C194D012B93111BB1CCA5D97B63A307D78379DE0BEFF10458351B37C49F2A5F43BADA6210272BE76D5847AE547955956BF000454F43E73FE9390B3C63F41016D5F1BCBBB3F0B8C006E4D32B97DB8099668A23B1EB766C5443A83F7051CF691C810416BAC1327B623FE4DF3249", true},
    };
    Ctx ctx(BN_CTX_new_ex(nullptr));
    for (const Row& r : rows) {
        // The test is on the case's word, not on the processor: bn_products runs the first two
        // rows, bn_products_mulx all four.
        if (r.wide && !(cap & VARNEL_X86_ADX)) continue;
        Bn a = bn_test::from_hex(r.a), b = bn_test::from_hex(r.b), p = bn_test::make(), s = bn_test::make();
        secret_limbs(a.get());
        secret_limbs(b.get());
        // Product and square go to separate outputs, so a and b keep their values and their marks
        // for the second call.
        ASSERT_EQ(bn_multiply_fixed_top(p.get(), a.get(), b.get(), ctx.get()), 1);
        ASSERT_EQ(bn_square_fixed_top(s.get(), a.get(), ctx.get()), 1);
        EXPECT_EQ(revealed_text(p.get()), r.product);
        EXPECT_EQ(revealed_text(s.get()), r.square);
    }
}

// Inverses modulo a secret number; only whether one exists is revealed.
struct InverseRow {
    const char* a;
    // False leaves a defined, as for a public exponent; the modulus is marked in either case.
    bool secret_a;
    // The empty string also selects the expected mask in inverses: zero for no inverse, all ones
    // otherwise.
    const char* inverse;  // empty: none
};
using InverseFn = int (*)(BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX*, BN_ULONG*);

// N is deduced from the array, so a row added to a caller's table is run without a count to
// update.
template <size_t N>
void inverses(InverseFn fn, const char* modulus, const InverseRow (&rows)[N]) {
    Ctx ctx(BN_CTX_new_ex(nullptr));
    for (const InverseRow& r : rows) {
        Bn n = bn_test::from_hex(modulus), a = bn_test::from_hex(r.a), out = bn_test::make();
        if (r.secret_a) secret_limbs(a.get());
        secret_limbs(n.get());
        // Starts at 1, which is neither of the two expected masks (0 and all ones), so a function
        // that never writes it fails in both kinds of row.
        BN_ULONG found = 1;
        // A missing inverse is not an error: the call must still return 1 and report the outcome
        // through found alone. The return code is not revealed, so it may not give that outcome
        // away.
        ASSERT_EQ(fn(out.get(), a.get(), n.get(), ctx.get(), &found), 1);
        // The mask is computed from secrets and has to be declassified before the comparison
        // branches on it.
        EXPECT_EQ(ct_check::revealed(found), *r.inverse ? ~BN_ULONG{0} : 0) << r.a;
        // The output is revealed and converted even when there is no inverse; its value is then
        // left unchecked, as nothing is expected of it.
        const std::string got = revealed_text(out.get());
        if (*r.inverse) {
            EXPECT_EQ(got, r.inverse);
        }
    }
}

// Odd modulus, both secret (as the CRT coefficient's are): a below n, a of
// n's size above n, and a without an inverse.
void inverse_odd(uint32_t) {
    // The second number is the modulus plus 5 (F2 - ED), so its inverse is that of 5: 5 times
    // 1999...96 is 7FFF...EE, the modulus plus 1. The third is the modulus itself, which reduces
    // to 0 and has no inverse.
    const InverseRow rows[] = {
        {kBase, true, "79CBE56498A83E78A54AEC3DB9DFC94A61FCE12B3692E12DF69834C26F5AAD0B"},
        {"7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF2", true,
         "1999999999999999999999999999999999999999999999999999999999999996"},
        {kModulus, true, ""},
    };
    inverses(bn_mod_inverse_odd_ct, kModulus, rows);
}

// Even modulus (a private exponent from e and the Carmichael value); the
// number secret too in the later rows.
void inverse_even(uint32_t) {
    // The second number is the modulus plus 17 (23 - 12 in hex), and 17 times its inverse is 14
    // times the modulus plus 1. The third is 2^32, which shares the factor 2 with the modulus and
    // so has none.
    const InverseRow rows[] = {
        {"010001", false, "2B85147AEB85147AEB85147AEB85147AEB85147AEB85147AEB85147AEB85147F"},
        {"C000000000000000000000000000000000000000000000000000000000000023", true,
         "9E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E2D"},
        {"0100000000", true, ""},
    };
    // The modulus ends in binary 10010, so it is twice an odd number: any even a lacks an inverse.
    inverses(bn_mod_inverse_even_ct, "C000000000000000000000000000000000000000000000000000000000000012", rows);
}

// Two secrets with common factors of 2 and of odd primes.
void gcd(uint32_t) {
    Ctx ctx(BN_CTX_new_ex(nullptr));
    // a is 55 times the expected divisor, which keeps the low zero limbs: the result has to
    // include the shared powers of two as well as the odd part.
    Bn a = bn_test::from_hex("3AA6FFFEDABD0000000000000000"), b = bn_test::from_hex("048844882956A956C00000000000000000");
    Bn out = bn_test::make();
    secret_limbs(a.get());
    secret_limbs(b.get());
    ASSERT_EQ(BN_greatest_common_divisor(out.get(), a.get(), b.get(), ctx.get()), 1);
    EXPECT_EQ(revealed_text(out.get()), "0110FFFFFAAB0000000000000000");
}

// Word and number bit lengths; a number's top limb may be any value, its
// limb count is public.
void bit_lengths(uint32_t) {
    struct Row {
        BN_ULONG word;
        int bits;
    };
    // The words sit at the edges of the count: zero, both sides of a power of two, the top bit
    // alone and all bits set.
    const Row rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {0x10000, 17}, {0x80000000u, 32}, {0xffffffffu, 32}};
    for (const Row& r : rows) {
        // A copy is marked, because r.word is still needed in the clear for the second number and
        // the failure messages.
        BN_ULONG w = r.word;
        secret(&w, sizeof w);
        EXPECT_EQ(ct_check::revealed(BN_word_bit_length(w)), r.bits) << r.word;

        Bn a = bn_test::from_words({0x12345678, r.word});
        // This has to precede secret_limbs, which marks as many limbs as used says.
        a->used = 2;  // a fixed-top form: the top limb may be zero
        secret_limbs(a.get());
        // The length counts the top limb as it stands, without skipping a zero one: for word 0 it
        // is 32 + 0 = 32, although 0x12345678 alone has 29 bits. For 0x80000000 it is 32 + 32 =
        // 64.
        EXPECT_EQ(ct_check::revealed(BN_bit_length(a.get())), 32 + r.bits) << r.word;
    }
}

// The swap under a secret condition, of limbs, sign and length.
void cond_swap(uint32_t) {
    // Any nonzero condition must swap; the last value has only its top bit set, which a test of
    // the low bit alone would miss.
    for (BN_ULONG cond : {BN_ULONG{0}, BN_ULONG{1}, BN_ULONG{0x80000000u}}) {
        Bn a = bn_test::from_hex("0102030405060708090A0B0C0D0E0F10"), b = bn_test::from_hex("-F1F2F3F4F5F6F7F8");
        // The swap covers four words of both numbers, while b's value fills only two, so b needs
        // room for four.
        ASSERT_TRUE(bn_ensure_words(b.get(), 4));
        // The two upper limbs are exchanged too, so they are given a value first. They lie beyond
        // b's used count, and secret_limbs leaves them defined.
        b->limbs[2] = b->limbs[3] = 0;
        secret_limbs(a.get());
        secret_limbs(b.get());
        // The loop's own cond stays defined, as it picks the expected texts below.
        BN_ULONG c = cond;
        secret(&c, sizeof c);
        BN_cond_swap_ct(c, a.get(), b.get(), 4);
        // The swapped records carry sign and length chosen by the secret condition, so here
        // revealing the record matters as much as revealing the limbs.
        const std::string ta = revealed_text(a.get()), tb = revealed_text(b.get());
        EXPECT_EQ(ta, cond ? "-F1F2F3F4F5F6F7F8" : "0102030405060708090A0B0C0D0E0F10") << cond;
        EXPECT_EQ(tb, cond ? "0102030405060708090A0B0C0D0E0F10" : "-F1F2F3F4F5F6F7F8") << cond;
    }
}

// Padded output in both byte orders: exactly the limbs' bytes, and wider.
void to_bytes(uint32_t) {
    for (int tolen : {16, 20}) {
        // The top byte is zero, so the value has 15 significant bytes in four limbs. The output
        // must still fill the requested length, without a branch on where the number really
        // begins.
        Bn a = bn_test::from_hex("00F2030405060708090A0B0C0D0E0F10");
        secret_limbs(a.get());
        unsigned char be[20], le[20];
        // The returned length is compared unrevealed, which holds only while it depends on tolen
        // and not on the limbs.
        EXPECT_EQ(BN_to_bytes_be_padded(a.get(), be, tolen), tolen);
        EXPECT_EQ(BN_to_bytes_le_padded(a.get(), le, tolen), tolen);
        // Both buffers are revealed whole. At length 16 the last four bytes were not asked for,
        // and the comparisons below read only tolen bytes.
        reveal(be, sizeof be);
        reveal(le, sizeof le);
        // Two hex digits for each byte of padding: none at 16, eight zeros at 20. They lead in
        // big-endian order and trail in little-endian order.
        const std::string pad(2 * (tolen - 16), '0');
        EXPECT_EQ(tamzel_test::to_hex(be, static_cast<size_t>(tolen)), pad + "00f2030405060708090a0b0c0d0e0f10");
        EXPECT_EQ(tamzel_test::to_hex(le, static_cast<size_t>(tolen)), "100f0e0d0c0b0a09080706050403f200" + pad);
    }
}

// Each word serves twice: it decides whether the case can run here and is then passed to the
// function. Functions listed with 0 ignore their argument.
const Case kCases[] = {
    {"bn_exp_consttime", exp_consttime, VARNEL_PPC_FPU},
    {"bn_exp_consttime_mulx", exp_consttime, VARNEL_PPC_FPU | VARNEL_X86_ADX},
    {"bn_exp_consttime_avx2_gather", exp_consttime, VARNEL_PPC_FPU | VARNEL_X86_AVX2},
    {"bn_products", products, VARNEL_PPC_FPU},
    {"bn_products_mulx", products, VARNEL_PPC_FPU | VARNEL_X86_ADX},
    {"bn_inverse_odd", inverse_odd, 0},
    {"bn_inverse_even", inverse_even, 0},
    {"bn_gcd", gcd, 0},
    {"bn_bit_lengths", bit_lengths, 0},
    {"bn_cond_swap", cond_swap, 0},
    {"bn_to_bytes_padded", to_bytes, 0},
};

// The fixture holds no state; all that differs between tests is in the Case parameter.
class BnSecrets : public ::testing::TestWithParam<Case> {};

// A branch or index on a secret shows up as a memcheck report, not as a failed expectation; the
// expectations inside the cases check the computed values.
TEST_P(BnSecrets, NoBranchOrIndexOnSecrets) {
    // The check comes before the case runs, since code paths chosen by the word could use
    // instructions the processor lacks.
    if (!ct_check::runnable(GetParam().cap)) GTEST_SKIP() << "not on this processor";
    GetParam().run(GetParam().cap);
}

// The case names become test name suffixes, so googletest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(BigNumbers, BnSecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
