// RSA-2048, 3072 and 4096: the private operation (CRT with blinding, the
// built-in method as every key has it) and the public operation with
// e = 65537, ops/s. Keys made with Python integers. Key generation of 2048
// and 3072 bits (two primes, e = 65537: the SP 800-56B path), median and
// 90th percentile over 50 keys drawn from a fixed stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_opener.h"
#include "rsa_bench_keys.h"
#include "internal/bn_rand_source.h"
#include "varnel/crypto.h"
#include "varnel/rsa.h"

namespace {

// Times RSA on fixed keys and the making of new ones. RsaSetup turns the hexadecimal text chosen
// by key_text into a complete key with an input of matching size, and the private and public
// benchmarks run one raw operation per iteration on it. Key generation builds no RsaSetup, but
// like it installs the fixed byte stream as the random source before work starts and removes it at
// the end. That source is shared state, and its position carries over from one benchmark to the
// next. The p90 function condenses the repeated key generation runs into one figure.
constexpr KeyText kKey3072 = {
    // n
        "a2a543f8a9ec33f31002a320ba7b78f2ce7e78188a1cbc729bab747d194d4f6a9c62c3e19b1b558619fb82e60c784aebaed4"
        "3d2cc9f416a6c92a0242903b596136894fe878133c50bf038f4f1d49f7ce9301e6e7defe246c6e7c2046aa1c03079d423ab6"
        "035b89b0843b73a6c855f5bfd2de0b7282bde0f0b4d86cf1b8a118fd1f1169c36cae33ccc31e584787caeae394da83bce8e2"
        "d5876792093f3c5fa808ce38b345e6b0a806a66c594d81d9732917ae599487b4afac8c850824b0ac02c89c487711ebacd012"
        "7257e457645461bc84fe5b93fc6bd693d5d7fff946485c5d9665444f5c05499c1a74c486e0280d8bfadaa5ad623b02ff1232"
        "ab75df9f9402911800a3b7f1d9757ba312811dc3f5b9061295fb41597faed600f8e711e3cb99c8546286ec1aa0fb5d0f3fb4"
        "dca6724e2e72aa5f86af50d6b3922a1ee865c6baba30176cd61893e297e7d60de6a178e7bfaf3b819c8b134e11fe3e4646ee"
        "92b430313f4746dd5881925fdbdb2e5beca4cafa96e8e083ea0bfa02cbc3249ba1b3",
    // d
        "13b98f40bcfad46209f307ed94301d3ef5240954908b639f5299bc8adf62acdaf51455452b16698cd5e1d6c22788ff2d0e0a"
        "d750733d92f1af3bd50255939d075921d5fb0f74e5bfb52aad5a9ee6b592ebe93323b3bb86974fdee5db2c0e319fdec68570"
        "457ff876dbd289f8141bb8ae06d8bef2a84076e33a4b750aeba53dee94b1fbeda3648d0bac2e25eea6dd4917489a2797e576"
        "7d06eadc9f1a782bf1a8ffb988a45591df0ecf681c7c75def5446a86ce7e60e6dcd744436df56527b73e839157e548415f13"
        "b6e59534cc300306e2a7b869057b8754383833189c3bdadef2163c2bc90a6f626aca8501365948e6d1b8e287c31c3f602dea"
        "fd01a0fd7fa9265161138ecf878f2397b0069b6bbf00cd501063a76bd1cec86f196b3d158c624f767126e148e77a77a6a76c"
        "01e97ff1f9d1c89c5e6585243a7df215ff789eb97991ba1fc57feb18681077a0f9024f30602cfbbebb293a24fb18325c7a73"
        "d7104af4ab7c90d387ce31f100baf517f1eb7d1c7c34ab66eb266f06fd9628e60581",
    // p
        "d25d90d5ce236a34bf39550cbe5b39821a61d6e1515fab9a5aae2a395ff0af26129151d0d247e092dc7295ab24ed74045b3f"
        "eb5bbe6258a779cb96a8dae1e3d0e718b623d2feb0269c4171702760039a6b0c7c47582907e5ed1f961188baef9d5efddfd9"
        "1944afe5940cfea1579f3f72a8e60affd52f1ff8fe3d1b1bb374b714a1aeb5c279bf13013d7bbffe218fa927fce8523474e2"
        "300fd327664a3fb3e3a81a2b007cc997cd67c6f846f8a6ac54ebaf7d8efca2a7e80e277d75ab6a7a5991",
    // q
        "c5ed9f4a275f29260af1d98ddb4930c458e0721f169beca0151c543deca3fa2be3841fc7adbe2b6ca278b85625d36cd1e0ce"
        "4130dccaccba5f39c3defdcfd557bc77e701c4202d9a4512680bd3a847c75f581d72b9aa4efd04431d2fc52c296bfd591142"
        "6c6ab9729381515a5657259aa8dbc78073361fcd9d8e5f68ae38e1b717c21159fa7172b29cbecf48910ad91155dd96dac852"
        "4450c2162f5084f6ddcf98a27249415bf0d3a6953b9a108befbcbefbe4b6877058a7d150c037ba40c503",
    // dmp1
        "15023521b5198254cc381c8f4e3f6c09db3aa42c12655c8ce8bb760a0ed3c99a22c692862949f65a945b7929036217710bef"
        "e140634e0d0e84b2595479af8f81e0626e663b7f25f6652a7ffab463f9582592b4a2a76249a0a3c2c0c8f57fbdc858a14006"
        "bd6847acc4d15b689f888edc93938dcba8edb0e2bbf93c48d2ee380e7e6b2549cbc0d2541060d876b7c1522265368a6724b9"
        "26159e7fd3ce5c7849a7131df24984147df5fc3ff54e85ceb6186789418b676f1f54b28aec02777aca91",
    // dmq1
        "7fe2d63e4a8c310134a729c37fc19db1f01f2d7daad51aa220a1ca48aca312dcd2c7a6e514fcc00014465e0cc3aa0530e2c9"
        "41d3f9854b9ccc347dbb92517c6e9107040adf174f7fd34b5e50edf4585498e54d39b87f33444641bb1507984e37495e0849"
        "dbd56577839955e041d35327c81d219d7c53a75eea83786021d9fcf599733a54e1fdf57734d2110ab934c226724d97d04b08"
        "e4bd2d7aba1d939c129bb4ea995f7dcc93219e0be493da4720a2dadfd4da9f4e56ea2fd3b62f0bb817d3",
    // iqmp
        "5cc3413e99c90dcfa983936e32ea4439e60ea81edc5a648958d6b7de03f076cc4aee11417c89affb988ea7ed871ca248e753"
        "553b2ad158860794b8784319d8e65bbb1e451604700c9c8b800747f104b7af05ec3615a91bd9cf06a56de3623218d6500099"
        "5be03b70814944d1f5b34929b23854a68d9a1e6bc90dd7d8715c2b30906a4c845010bf89730648be50c9dfc7cd26ee48a23d"
        "b736e15671e77d1508270bb5548c0b17ea45744b3d99e69a95392b96783fe876e19e61d9acfefa70c47c",
};
// The strings are matched to the KeyText fields by position alone, so they must stay in the order
// n, d, p, q, dmp1, dmq1, iqmp; a swap would still compile.
constexpr KeyText kKey4096 = {
    // n
        "a82dff8f5cd6e9b4e0a91c71ac487cee4e5621e1d951937eb775231aa7c8c669696fe7c675c5350f4dabaa31f22c8ebd8868"
        "6cb593bbcd9013addbcdc49ed61dc706e1d116233f8fcf05e09601e45d5e84ac3973252582e722e6acecf805497496cae22f"
        "32d8b9e3876bc8636460ccc40a0df7c3d7a8641d4b3d120dc1f292bdf00282603ddd1aa1060be060fab41e928e780e8c6a12"
        "7e125fc386e1bfb55394aefb49611e0ca1ec3dbe05d970af965273aa891229c49b10301b6bd44f13fd837bac90f4308b7513"
        "b33c84d9679f38841e4a61b5ca8304476574d54567078bdeeb1b2a298eb10fda49bfd5cc8bcced814f104a361cb67bfb5c2e"
        "040d6ff03f9d88f6ae0598910d10b3df9575fc01b9e3bb4a59f8b92226792e7cb75be4a4f2e951be1af7d5d244fbf0c7c78f"
        "7bbf40151a4fe5ed968e6645d917acc65e3986d04a4788134a9fdc2f9104e6e120971a9b9a6cd6a2250b9a320dcbe87dc7e1"
        "5517a99a44f4ca937cf1e410ddabd5ac8df4af2880b9d0da946d9568a2ac858350a1af757e122422eb455ed7e885674ba383"
        "2f1e86116d6b95b6674eb8e38ed9fe84569c7db015ca03e00b345ea267359494ea62a6ba4d139a20ef99d9106fda6da634f0"
        "fd639b00dbcc399d15bac3cace49f3e1f9e75ba04154e11de9ade1ce28f41c34bbb1b5d5f8bcae303bb6e3af0db19c14def7"
        "29589c1ae9a547caf13ef8fd",
    // d
        "98f06bad25d252e9a83c619f85facd91b12f66d489da437542c4854de233152c1b3426e43589473d4976c8e96ebfd276cdab"
        "98e06f1ea44b577a0d9f4c24ddb66a9df99138be8938f01cfa25b046ca1a0030d675bddc24f4a8aa79ab6dc8f109d36f60cd"
        "6741eb99dc36ca1e88d3f6a2783a478c937b90bf8b02587ea6573fd6f68271a9afd87834e2d8be0db32f457625954c35a8e8"
        "7439a5589c3a832a147debba9cfa72672e81358caea9146eb916f614a95e1919afa1c2fdcccb5fb6601ec7c32076d006a24b"
        "6dfda51a47bf6597d02bf83b679449b9dbaba99ed998e53bad3620db75e5d2f2c18a7094f8b53d6f104552176f790bba8413"
        "5ca013a1b956c1e54dda8a0726994d1101bebf0de446aef988b1fa5355aee17e70fa145427b83346bddd2d9ef2d5f209102f"
        "33e868b65b9bfcf6ce114cecfcb24b60fa119dfc63b180e5097896fee959dd3e22f73893b8d0b3b450bd047df8e294c56c33"
        "8b987b5c6e9ff6a740b362872b50922a4ba28e855a13c91d93ad350e39122e87cbe0adaf672cc8bcc20eed25fa5053e3ed5d"
        "c7cae5e623f25779a5ab4511340f43123ccc0a1b23d5765ee5c449923def9276499de10bc2220c388aadceaae7bdc9789898"
        "73999fc9ae8d277bfba740851d7e1500e7fd078dd4350849c1cc4ac7ddf67bc2a6b6520f165a2e448ae1daca794594b00dd0"
        "3de2f48cfd531191fe05f849",
    // p
        "d771ab8586e5bd15db3794e03094c4a70fe169d45939489c868afae95ebbcec43700c19b3a9dadca8c6587a99b980ef90be8"
        "f4a4fa9ce0da6b2cd51df5325ea2e843c1b6fbed059e1d7621c1cbb4d8d01c554d22b0b24b0ce6d4b888e2a0305713470b30"
        "bf27f1f5e2783012eececd7ace8a18cecb65d83ed0a769aaf193c79af3f53919973c33da09b2be358cadf1754ce1a7bf4968"
        "1c6a5d00c0853bc1831effed0ef6459803fd76a482530fb53a47074b85c75002111042f85a0795479d6605a1d9c33ed55e34"
        "dd63c14d5d86a528c7294144b08dd7537aa683cbaa505f03998403bbbb467dd0aaad6d82e00809845c314ba8f481d7de4389"
        "ae5bb8ad1e13",
    // q
        "c7d6a43978361f11ea0f61b065ae5201efd5df3a8d4c5b94836498260a96628a000d62b11993b097a55169171343110dbe11"
        "33f442643b28a3054f85679dd2e309e5ff0caf7a01e4e911b5b80ad9ab077e7370b33f405d50db54383663685609c2a43f14"
        "f4ec854fc9b5d3e353b354b5512f854d77c2b3df36b95823481a9de8a1bec5e6f7186083e153d5545acee614f98f22dac326"
        "312d31ac35889874dd15c534b761edbed2117c6a9d028cc86b8793175b99caf79d7bafeda1ab8545841972bc0b89872ffda2"
        "896ed4385bcad93f0f6e54144d4c74868e951d0ef6d81e6dee1d5297bdefe4dbff648f83840ab8d134f8b4f46a6a4997f411"
        "e579fa802eaf",
    // dmp1
        "85d2717c2b62a0a4e6da0b7b8631a24533340d0c7daf7b4edeb38d4f502cd02e490c0b36649e74c90f94314445059aa74fa2"
        "8ff3ba479fd38c26f8e9f6d826b88215344a7909ad279d9d3732ad59d422d0b69b8724c25aa3d4ede50201e306a3cfb19d5d"
        "d61ef5c889b7a604dc9950412bf1d39efff06ef5f59d47a18b15043357bdc68e02c6be5e7d0fadde8d57ae57f23d6879051b"
        "ca2ab74234538dde9197bbd88026b0ebcfeeacb75acc454188c57dde87665a682e392fa01c2c01a9ce3704e097e7132c6dab"
        "e0a889f588568e5859fd62314c898e6aa810ae64df91b4b303b460ad47926dac23983e21c10ebcfa9e597069ae16c903a267"
        "ef09c218a649",
    // dmq1
        "55c1ca9fcef28acac942e88d26557463d864537371077f956ffd4f3da3f57d3bf361cb246cf1702ae38ad82a4addd107b0b4"
        "f932acfb0e5815fd456ede546017863be903ac9a130e04e6d0b0b6174ac9e07df1b33a4588c61619423634daa57172d1c130"
        "611aceeaba8908f0d90e701f8f437155193bb8ace5730c5bb7a994722c570dde5bd35e37ba0e9bd1a3567e6e29da3efeda18"
        "1daa63529f768ad63bba07f2e36f66f3287ad0857ff3842ecdd6544d05c62dcfad09532a0ae2ec4234ba26fe8384f53aa701"
        "8530c669991aa7b7e40b58918dca6d8700d104b35342d36c216efbee9a57c442948ab6fb9d426ca57ab1f015a3451167e019"
        "7dfca67f3389",
    // iqmp
        "5fe3ae29bfff5269038c80be605616e22217c00b3ffc2895ece9039bc56d71e1084ccc7ce83eac055b67334a6221b4e85f24"
        "32758c1bc9baf1b69b3037b3f4dda8c640b464e8c3bd0e69febb9465e61d151f4dde7028661c0fa28125f3d29a9a183e7d0d"
        "2cfb50c959f19bbac57eb206277402f964d54cbf1d236e3f5b59a1ef1e702c18015ef041173013615aa0292bf70c1745e109"
        "c3acca3ead4e264634d1fb8561795272d47c25afd5f884c1314d9fc6bfcd4bbdcc935dcc305b2e87818bd1938c00cbe08a9e"
        "b6dd4e747bce834d3358bcc0b53f37d2827726f13d230dd567034f5d1f930247d85edeb634908b8258783be6ede2b9951845"
        "ee8610a3d926",
};


// Any size other than 2048 and 3072 selects the 4096-bit key, so a new size needs its own branch
// here as well as its own text.
const KeyText& key_text(int bits) { return bits == 2048 ? kKey2048 : bits == 3072 ? kKey3072 : kKey4096; }

// A whole key, and an input below n.
class RsaSetup {
public:
    // Builds the key in three steps: modulus and exponents, then the factors, then the CRT values.
    // Results of the assign calls are not looked at; a key that does not work shows up in the
    // benchmark loop, where the operation's return value is compared with k.
    explicit RsaSetup(int bits) {
        VARNEL_init_crypto(0, nullptr);
        // Installed before the key exists, because the private operation draws its blinding
        // factors from this source.
        bn_test_only_install_rand_source(stream);
        const KeyText& t = key_text(bits);
        rsa = RSA_create();
        BIGNUM* e = BN_new();
        BN_assign_word(e, 65537);
        // The numbers are handed over to the key, e among them, so nothing in this class releases
        // them one by one.
        RSA_assign_key_triple(rsa, from_hex(t.n), e, from_hex(t.d));
        RSA_assign_factors(rsa, from_hex(t.p), from_hex(t.q));
        // With p, q and these three values the private operation can work modulo each prime, on
        // numbers half as long as n, and join the two results.
        RSA_assign_crt_params(rsa, from_hex(t.dmp1), from_hex(t.dmq1), from_hex(t.iqmp));
        // The modulus length in bytes: 256, 384 or 512 for the three key sizes. Both buffers and
        // the length passed to each operation follow from it.
        k = RSA_query_modulus_bytes(rsa);
        in.assign(static_cast<size_t>(k), 0x5C);
        // A raw RSA input must be a number below n. With the top byte zero it is below 2^(8(k-1)),
        // for 2048 bits below 2^2040, while n fills all k bytes and so is at least that large.
        in[0] = 0x00;
        out.resize(static_cast<size_t>(k));
    }
    // The key goes first, while the random source is still installed. Removing the source affects
    // whoever else relies on it, so the lifetimes of two RsaSetup objects must not overlap.
    ~RsaSetup() {
        RSA_release(rsa);
        bn_test_only_install_rand_source(nullptr);
    }
    // A copy would hold the same rsa pointer, and the key would then be released twice.
    RsaSetup(const RsaSetup&) = delete;
    RsaSetup& operator=(const RsaSetup&) = delete;

    RSA* rsa;
    // Modulus length in bytes, which is also the size of in and out.
    int k;
    std::vector<unsigned char> in, out;
};

// Signs the same block in every iteration; out is overwritten and never fed back, so the
// iterations do not depend on each other's results.
void BM_RsaPrivate(benchmark::State& state) {
    InData data;
    RsaSetup s(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Without padding the input must be exactly k bytes long, and success returns the number
        // of bytes written, again k. A bare test for nonzero would let an error value of -1
        // through.
        if (RSA_encrypt_with_private(s.k, s.in.data(), s.out.data(), s.rsa, RSA_NO_PADDING) != s.k) {
            state.SkipWithError("private operation failed");
            break;
        }
    }
    // kIsRate divides the count by the elapsed time: 3000 iterations in 2 seconds are shown as
    // 1500 ops/s.
    state.counters["ops/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RsaPrivate)->Arg(2048)->Arg(3072)->Arg(4096)->Unit(benchmark::kMicrosecond);

// Much cheaper than the private operation, because the exponent is short: 65537 is 2^16 + 1, so
// plain square-and-multiply needs 16 squarings and one multiplication.
void BM_RsaPublic(benchmark::State& state) {
    InData data;
    RsaSetup s(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Same length rule as in BM_RsaPrivate: k bytes in, k bytes out, and anything else counts
        // as failure.
        if (RSA_encrypt_with_public(s.k, s.in.data(), s.out.data(), s.rsa, RSA_NO_PADDING) != s.k) {
            state.SkipWithError("public operation failed");
            break;
        }
    }
    state.counters["ops/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RsaPublic)->Arg(2048)->Arg(3072)->Arg(4096)->Unit(benchmark::kMicrosecond);

// Makes a fresh key in each iteration. The stream keeps its position between calls, so successive
// repetitions search for primes from different bytes and yield different keys, though the source
// is removed and installed again in between. Draws made by benchmarks that ran earlier in the
// process move the stream on too, so running only some of them can change which keys are timed.
void BM_RsaKeygen(benchmark::State& state) {
    InData data;
    VARNEL_init_crypto(0, nullptr);
    bn_test_only_install_rand_source(stream);
    // One exponent serves all iterations; it stays with this function, unlike the one in RsaSetup,
    // and is destroyed after the loop.
    BIGNUM* e = BN_new();
    BN_assign_word(e, 65537);
    for (auto _ : state) {
        RSA* rsa = RSA_create();
        if (RSA_generate_keypair(rsa, static_cast<int>(state.range(0)), e, nullptr) != 1) {
            state.SkipWithError("key generation failed");
            // The break skips the release at the end of the loop body, so the key has to be
            // released here.
            RSA_release(rsa);
            break;
        }
        // Runs inside the timed loop, so releasing the key counts towards the result, a small part
        // next to the prime search.
        RSA_release(rsa);
    }
    // Reached after a failed generation as well, since the loop is left by break and not by
    // return.
    BN_destroy(e);
    bn_test_only_install_rand_source(nullptr);
}

// Takes the nearest-rank 90th percentile, a value that was really measured and not an interpolated
// one. The benchmark library calls it with one value per repetition.
double p90(const std::vector<double>& v) {
    // The argument is const and in order of measurement, so a copy is sorted.
    std::vector<double> s(v);
    std::sort(s.begin(), s.end());
    // The rank is 0.9 times the size, rounded up, and the index is one less. For 50 values 450 /
    // 10 = 45, less 1 gives index 44, the 45th smallest; for 55 values 495 / 10 is cut to 49,
    // already the index of the 50th. The subtraction applies only to multiples of 10, so it cannot
    // go below zero once the empty case is caught.
    return s.empty() ? 0.0 : s[(s.size() * 9) / 10 - (s.size() % 10 == 0 ? 1 : 0)];
}

// One iteration per repetition makes each sample the time of a single key. With more iterations a
// sample would be an average over several keys, which would hide the wide spread of the prime
// search and spoil the percentile. The median comes from the library's own aggregates, p90 from
// the function above, and the 50 single results are not printed.
BENCHMARK(BM_RsaKeygen)
    ->Arg(2048)
    ->Arg(3072)
    ->Iterations(1)
    ->Repetitions(50)
    ->ComputeStatistics("p90", p90)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
