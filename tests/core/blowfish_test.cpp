/*
 * Tests the Blowfish cipher class against published single-block answers, reference vectors for
 * its four chaining modes, its own Base64 text form, pad handling, key and vector checks, and its
 * stream operations. Most tests build a cipher with Keyed, which sets the cipher mode, string
 * mode, key and vector. The chain runs on from one operation to the next, so a test that deciphers
 * on the object it enciphered with calls SetIVText again first. EncipherOneBlock and
 * DecipherOneBlock reach the bare block cipher through ECB, so the published answers can be
 * checked without pad bytes. Parameterised suites name each instance from its data, so a failing
 * case identifies itself.
 */
#include "cipher/Blowfish.h"
#include "cipher_test_util.h"
#include "common/BaseFileHasher.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace qv {
namespace {

using namespace testing_util;

// The block cipher alone: ECB on exactly one block, without pad bytes.
std::string EncipherOneBlock(TBlowfish& cipher, std::string_view block) {
    // ECB needs no vector and links no block to the one before, so the first output block depends
    // only on the given block.
    cipher.SetCipherMode(TCipherMode::ECB);
    cipher.SetStringMode(TStringMode::smNormal);
    // An 8-byte input comes back as 16 bytes because a whole pad block is added; cutting to the
    // first 8 keeps the bare cipher block, and smNormal makes the result raw bytes rather than the
    // Base64 form.
    return cipher.EncipherText(block).substr(0, 8);
}

std::string DecipherOneBlock(TBlowfish& cipher, std::string block) {
    cipher.SetCipherMode(TCipherMode::ECB);
    // DecipherBlocks works in place on the string's own bytes and strips no pad, so the 8 bytes
    // come back as exactly 8; string mode plays no part because no text form is involved.
    cipher.DecipherBlocks({reinterpret_cast<std::uint8_t*>(block.data()), block.size()});
    return block;
}

TEST(BlowfishTables, InitialWordsAreTheDigitsOfPi) {
    const auto words = BlowfishInitialWords();
    // In the Blowfish standard the initial words are 18 subkey words followed by four 256-word
    // S-boxes, 18 + 4 × 256 = 1042, so index 18 is the first S-box word and index 1041 the last.
    ASSERT_EQ(words.size(), 1042u);
    EXPECT_EQ(words[0], 0x243F6A88u);
    EXPECT_EQ(words[1], 0x85A308D3u);
    EXPECT_EQ(words[18], 0xD1310BA6u);
    EXPECT_EQ(words[1041], 0x3AC372E6u);
}

// The published variable-key known answers (8-byte keys, one block).
struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

class BlowfishEcbVectors : public testing::TestWithParam<EcbVector> {};

TEST_P(BlowfishEcbVectors, EnciphersAndDeciphersOneBlock) {
    const EcbVector& v = GetParam();
    TBlowfish cipher;
    // FromHex turns the 16 hex digits into 8 raw key bytes; the expected strings are upper-case
    // hex, so ToHex must give upper case for these comparisons to hold.
    cipher.SetKeyText(FromHex(v.key));
    EXPECT_EQ(ToHex(EncipherOneBlock(cipher, FromHex(v.plain))), v.cipher);
    // The same object deciphers straight after enciphering; ECB keeps no chain between calls, so
    // no reset is needed here.
    EXPECT_EQ(ToHex(DecipherOneBlock(cipher, FromHex(v.cipher))), v.plain);
}

// A failing vector names itself: Key0123456789ABCDEFPlain1111111111111111.
std::string EcbVectorName(const testing::TestParamInfo<EcbVector>& vector) {
    // Test names may hold only letters, digits and underscores, which hex digits satisfy.
    return std::string("Key") + vector.param.key + "Plain" + vector.param.plain;
}

INSTANTIATE_TEST_SUITE_P(
    Published, BlowfishEcbVectors,
    testing::Values(EcbVector{"0000000000000000", "0000000000000000", "4EF997456198DD78"},
                    EcbVector{"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
                    EcbVector{"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
                    EcbVector{"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
                    EcbVector{"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
                    EcbVector{"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
                    EcbVector{"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
                    EcbVector{"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
                    EcbVector{"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
                    EcbVector{"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
                    EcbVector{"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
                    EcbVector{"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
                    EcbVector{"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
                    EcbVector{"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
                    EcbVector{"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
                    EcbVector{"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
                    EcbVector{"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
                    EcbVector{"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
                    EcbVector{"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
                    EcbVector{"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
                    EcbVector{"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
                    EcbVector{"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
                    EcbVector{"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
                    EcbVector{"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
                    EcbVector{"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
                    EcbVector{"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
                    EcbVector{"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
                    EcbVector{"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
                    EcbVector{"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
                    EcbVector{"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
                    EcbVector{"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
                    EcbVector{"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
                    EcbVector{"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"}),
    EcbVectorName);

// The published set-key answers: the first n bytes of one long key, n = 1 to 24, so that the key
// bytes are used cyclically with every remainder.
TEST(BlowfishKeyLengths, PublishedAnswersForKeysOf1To24Bytes) {
    static const char* const Expected[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
        "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
        "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
        "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
        "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
    // 24 key bytes; the loop takes prefixes of 1 to 24 bytes, so short keys repeat several times
    // over the key schedule and long ones leave remainders.
    const std::string longKey = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const std::string plain = FromHex("FEDCBA9876543210");
    TBlowfish cipher;
    // One object is rekeyed on every pass, so each SetKeyText must fully replace the schedule of
    // the key before it.
    for (std::size_t length = 1; length <= 24; ++length) {
        cipher.SetKeyText(std::string_view(longKey).substr(0, length));
        EXPECT_EQ(ToHex(EncipherOneBlock(cipher, plain)), Expected[length - 1])
            << "key length " << length;
    }
}

// Known answers of the four modes with pad bytes and the vector folded from "Mint Pillow"
// (reference: an independent Blowfish implementation, 64-bit feedback).
struct ModeVector {
    TCipherMode mode;
    const char* key;
    const char* plain;
    const char* cipher;
};

class BlowfishModeVectors : public testing::TestWithParam<ModeVector> {
protected:
    // Mode and string mode are set once per test; the key and vector are set in Key, which each
    // test calls again before each direction because enciphering moves the chain on.
    void SetUp() override {
        cipher_.SetCipherMode(GetParam().mode);
        cipher_.SetStringMode(TStringMode::smNormal);
    }
    void Key() {
        cipher_.SetKeyText(GetParam().key);
        // "Mint Pillow" is 11 bytes, longer than a block; how it is folded into 8 bytes is checked
        // in VectorIsFoldedFromTheText.
        cipher_.SetIVText("Mint Pillow");
    }
    TBlowfish cipher_;
};

TEST_P(BlowfishModeVectors, TextOperations) {
    const ModeVector& v = GetParam();
    Key();
    // The one-byte text "a" pads to one block (16 hex digits), the 8-byte "Blowfish" gains a whole
    // pad block (32 digits), and the 43-byte Fox pads to 48 bytes (96 digits).
    EXPECT_EQ(ToHex(cipher_.EncipherText(v.plain)), v.cipher);
    Key();
    EXPECT_EQ(cipher_.DecipherText(FromHex(v.cipher)), v.plain);
}

TEST_P(BlowfishModeVectors, StreamOperationsGiveTheSameBytes) {
    const ModeVector& v = GetParam();
    // The stream operations must give the same bytes as EncipherText and DecipherText for the same
    // key and vector.
    MemoryStream plain{std::string(v.plain)};
    MemoryStream enciphered;
    MemoryStream deciphered;
    Key();
    cipher_.EncipherStream(plain, enciphered);
    EXPECT_EQ(ToHex(enciphered.Bytes()), v.cipher);
    Key();
    cipher_.DecipherStream(enciphered, deciphered);
    EXPECT_EQ(deciphered.Bytes(), v.plain);
}

constexpr const char* Key56 = "0123456789abcdef0123456789abcdef0123456789abcdef01234567";
constexpr const char* Fox = "The quick brown fox jumps over the lazy dog";

// Named by mode and text length, e.g. Cfb_Text8Bytes.
std::string ModeVectorName(const testing::TestParamInfo<ModeVector>& vector) {
    // Indexing by the enum value relies on ECB, CBC, CFB and OFB being 0 to 3 in that order.
    static const char* const ModeNames[] = {"Ecb", "Cbc", "Cfb", "Ofb"};
    return std::string(ModeNames[static_cast<int>(vector.param.mode)]) + "_Text" +
           std::to_string(std::string_view(vector.param.plain).size()) + "Bytes";
}

// CFB and OFB both start by enciphering the vector, so their first output block is the same: "a"
// gives C0A80D29BFBA5AAF in both, and "Blowfish" shares DA082920774BCF49; they part from the
// second block, where CFB feeds back cipher text and OFB feeds back its own key stream.
INSTANTIATE_TEST_SUITE_P(
    AgainstReference, BlowfishModeVectors,
    testing::Values(
        ModeVector{TCipherMode::ECB, "&*!~pqlmZU#trbn", "a", "61B5C9EF9E9F2BCA"},
        ModeVector{TCipherMode::ECB, "K", "Blowfish", "8DEFC665AC6D82E20E20A6A385535922"},
        ModeVector{TCipherMode::ECB, Key56, Fox,
                   "0618FDA97F298ECC95EDAE15B0A9C43A5D004387164110D29A7569F16F8CAF5E09F9B504DA4B2"
                   "41C53F94791C1551B4F"},
        ModeVector{TCipherMode::CBC, "&*!~pqlmZU#trbn", "a", "E33D41FA61E0D2FB"},
        ModeVector{TCipherMode::CBC, "K", "Blowfish", "4DDC1342D778B1C3B6210F61667D116F"},
        ModeVector{TCipherMode::CBC, Key56, Fox,
                   "BFBF17655A5CD83A3AA7643368431751B0EADA75A6F3BF4C53A4666D9B3BB832C60FFB1850132"
                   "979C9E491A07CF05736"},
        ModeVector{TCipherMode::CFB, "&*!~pqlmZU#trbn", "a", "C0A80D29BFBA5AAF"},
        ModeVector{TCipherMode::CFB, "K", "Blowfish", "DA082920774BCF4972855FDB0F60DAEC"},
        ModeVector{TCipherMode::CFB, Key56, Fox,
                   "4CCFDAEC4558F6E6D8DB90BE8D4399F5FF43F5C535884B6C24B8E6404AC17914E985BA6B228F9"
                   "AAF2250430EC51BA1D3"},
        ModeVector{TCipherMode::OFB, "&*!~pqlmZU#trbn", "a", "C0A80D29BFBA5AAF"},
        ModeVector{TCipherMode::OFB, "K", "Blowfish", "DA082920774BCF49FB2C9BB8AFFB5062"},
        ModeVector{TCipherMode::OFB, Key56, Fox,
                   "4CCFDAEC4558F6E652E2DD93C5B2263B041A02A15D143F8E61F7652559DB4B335210F24EE5C39"
                   "AE01B5A596013020571"}),
    ModeVectorName);

TEST(BlowfishTextForm, EncodesWithItsOwnAlphabet) {
    // Each case gives the bytes and their text; the text has no '=' padding, so n bytes become
    // ceil(4n/3) characters, e.g. "abcd" gives 6.
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"a", "ME"},
        {"ab", "MK6"},
        {"abc", "MK7X"},
        {"abcd", "MK7XN+"},
        {std::string(3, '\0'), "++++"},
        {"\xFF\xFF\xFF", "zzzz"},
        {std::string("\x00\x10\x81", 3), "+-0-"},
    };
    // The zero and 0xFF cases show that digit 0 is '+' and digit 63 is 'z'; 00 10 81 splits into
    // the 6-bit digits 0, 1, 2, 1, giving "+-0-", so digit 1 is '-' and digit 2 is '0'.
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeBase64(c.bytes), c.text) << ToHex(c.bytes);
        EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
    }
    // A longer run checks that decoding undoes encoding beyond the short cases.
    const std::string all = Pattern(300);
    EXPECT_EQ(DecodeBase64(EncodeBase64(all)), all);
}

TEST(BlowfishTextForm, RefusesCharactersOutsideTheAlphabet) {
    // '=' padding, a space, '/', a byte above 0x7F and a newline are each refused outright; none
    // of them is skipped.
    for (const char* text : {"MK7X=", "MK 7", "M/K7", "MK7\xC0", "\n"}) {
        ExpectError<EConvertError>([&] { (void)DecodeBase64(text); },
                                   "Blowfish: Error converting from Base64 - invalid character");
    }
}

// A key and vector set on a cipher in the given modes.
TBlowfish Keyed(TCipherMode mode, TStringMode stringMode = TStringMode::smEncode) {
    TBlowfish cipher;
    cipher.SetCipherMode(mode);
    cipher.SetStringMode(stringMode);
    cipher.SetKeyText("&*!~pqlmZU#trbn");
    cipher.SetIVText("Mint Pillow");
    return cipher;
}

TEST(BlowfishText, StoredLengthsFollowThePadBytes) {
    const struct {
        std::size_t plain;
        std::size_t bytes;
        std::size_t chars;
    } cases[] = {{0, 0, 0},    {1, 8, 11},   {7, 8, 11},   {8, 16, 22},  {15, 16, 22},
                 {16, 24, 32}, {23, 24, 32}, {24, 32, 43}, {37, 40, 54}, {100, 104, 139}};
    for (const auto& c : cases) {
        auto normal = Keyed(TCipherMode::CFB, TStringMode::smNormal);
        EXPECT_EQ(normal.EncipherText(Pattern(c.plain)).size(), c.bytes) << c.plain;
        auto encoded = Keyed(TCipherMode::CFB);
        EXPECT_EQ(encoded.EncipherText(Pattern(c.plain)).size(), c.chars) << c.plain;
    }
}

TEST(BlowfishText, EightBytesGainAWholePadBlock) {
    auto cipher = Keyed(TCipherMode::ECB, TStringMode::smNormal);
    const std::string enciphered = cipher.EncipherText("12345678");
    ASSERT_EQ(enciphered.size(), 16u);
    // The appended block is all pad: deciphered alone it gives eight bytes of value 8, the pad
    // count for a whole block.
    EXPECT_EQ(DecipherOneBlock(cipher, enciphered.substr(8)), std::string(8, '\x08'));
}

TEST(BlowfishText, RoundTripsInEveryModeAndLength) {
    for (const auto mode : {TCipherMode::ECB, TCipherMode::CBC, TCipherMode::CFB, TCipherMode::OFB})
        for (const auto stringMode : {TStringMode::smEncode, TStringMode::smNormal})
            for (std::size_t length = 1; length <= 33; ++length) {
                auto cipher = Keyed(mode, stringMode);
                const std::string enciphered = cipher.EncipherText(Pattern(length));
                // The vector is set again so deciphering starts the chain from where enciphering
                // started; in ECB it does nothing.
                cipher.SetIVText("Mint Pillow");
                EXPECT_EQ(cipher.DecipherText(enciphered), Pattern(length))
                    << static_cast<int>(mode) << " " << length;
            }
}

// Long runs are ciphered several blocks side by side; the bytes must be those of one block at a
// time, the chain running on between calls, for every count of blocks left after the groups.
TEST(BlowfishBlocks, ManyBlocksAtOnceGiveTheBytesOfOneAtATime) {
    for (const auto mode : {TCipherMode::ECB, TCipherMode::CBC, TCipherMode::CFB, TCipherMode::OFB})
        for (std::size_t blocks = 1; blocks <= 19; ++blocks) {
            const std::string data = Pattern(8 * blocks);
            for (const bool encipher : {true, false}) {
                // run feeds the buffer in pieces of piece bytes, which must divide its size; the
                // cipher object keeps the chain between calls.
                const auto run = [&](TBlowfish& cipher, std::string& bytes, std::size_t piece) {
                    for (std::size_t at = 0; at < bytes.size(); at += piece) {
                        const std::span<std::uint8_t> part(
                            reinterpret_cast<std::uint8_t*>(bytes.data()) + at, piece);
                        encipher ? cipher.EncipherBlocks(part) : cipher.DecipherBlocks(part);
                    }
                };
                auto wholeCipher = Keyed(mode);
                std::string whole = data;
                // One call with all blocks lets the cipher work on groups of blocks side by side,
                // while the run below gives them one 8-byte block at a time.
                run(wholeCipher, whole, whole.size());
                auto oneByOneCipher = Keyed(mode);
                std::string oneByOne = data;
                run(oneByOneCipher, oneByOne, 8);
                EXPECT_EQ(whole, oneByOne) << static_cast<int>(mode) << " " << blocks << " "
                                           << (encipher ? "encipher" : "decipher");
            }
        }
}

// A hasher given to the decipher takes the enciphered bytes in whole strides, as they were before
// deciphering; the bytes after the last stride are left to the caller.
TEST(BlowfishBlocks, HasherSeesTheEncipheredBytes) {
    for (const auto mode : {TCipherMode::ECB, TCipherMode::CBC, TCipherMode::CFB, TCipherMode::OFB})
        for (std::size_t blocks = 1; blocks <= 19; ++blocks) {
            const std::string enciphered = Pattern(8 * blocks);
            std::string bytes = enciphered;
            auto cipher = Keyed(mode);
            BaseFileHasher hasher;
            cipher.DecipherBlocks({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()},
                                  &hasher);
            // Only whole strides reach the hasher, e.g. a size of 2.5 strides hashes 2 of them;
            // the leftover bytes are passed to Finish here, and the result must equal hashing all
            // the enciphered bytes in one go.
            const std::size_t hashed =
                enciphered.size() / BaseFileHasher::Stride * BaseFileHasher::Stride;
            EXPECT_EQ(hasher.Finish(std::string_view(enciphered).substr(hashed)),
                      BaseFileHasher().Finish(enciphered))
                << static_cast<int>(mode) << " " << blocks;
        }
}

TEST(BlowfishText, ChainRunsOnBetweenOperations) {
    for (const auto mode :
         {TCipherMode::ECB, TCipherMode::CBC, TCipherMode::CFB, TCipherMode::OFB}) {
        auto cipher = Keyed(mode);
        const std::string first = cipher.EncipherText("same text");
        const std::string second = cipher.EncipherText("same text");
        // Only ECB repeats its output for repeated text; the other modes carry the chain from the
        // first call into the second.
        EXPECT_EQ(first == second, mode == TCipherMode::ECB) << static_cast<int>(mode);
        // Deciphering in the same order follows the same chain.
        cipher.SetIVText("Mint Pillow");
        EXPECT_EQ(cipher.DecipherText(first), "same text");
        EXPECT_EQ(cipher.DecipherText(second), "same text");
    }
}

TEST(BlowfishText, VectorIsFoldedFromTheText) {
    const std::string plain = "fold me into one chain";
    auto reference = [&](std::string_view iv) {
        auto cipher = Keyed(TCipherMode::CBC);
        cipher.SetIVText(iv);
        return cipher.EncipherText(plain);
    };
    std::string folded = "ABCDEFGH";
    // Byte 8 of the vector text folds back onto byte 0 by XOR, so "ABCDEFGHI" acts as "ABCDEFGH"
    // with 'I' XORed into its first byte.
    folded[0] ^= 'I';
    EXPECT_EQ(reference("ABCDEFGHI"), reference(folded));
    // A short vector is filled with zero bytes up to 8, and an empty one is all zeros.
    EXPECT_EQ(reference("ABC"), reference(std::string("ABC\0\0\0\0\0", 8)));
    EXPECT_EQ(reference(""), reference(std::string(8, '\0')));
    // Without the ninth byte nothing is folded, so the plain "ABCDEFGH" vector differs from the
    // folded one.
    EXPECT_NE(reference("ABCDEFGH"), reference(folded));
}

// The last deciphered byte decides how much is dropped; only the text operation holds it to 1..8.
TEST(BlowfishText, PadRemovalLooksOnlyAtTheLastByte) {
    const struct {
        unsigned char last;
        std::size_t textKeeps;
        std::size_t streamKeeps;
    } cases[] = {{0, 7, 8}, {1, 7, 7}, {3, 5, 5}, {8, 0, 0}, {9, 7, 0}, {255, 7, 0}};
    for (const auto& c : cases) {
        auto cipher = Keyed(TCipherMode::ECB, TStringMode::smNormal);
        std::string block = "ABCDEFG";
        block += static_cast<char>(c.last);
        // The block is enciphered without pad, so deciphering sees the chosen last byte as the pad
        // count.
        const std::string enciphered = EncipherOneBlock(cipher, block);
        EXPECT_EQ(cipher.DecipherText(enciphered), block.substr(0, c.textKeeps)) << int{c.last};
        // The cipher was not reset, which is fine because ECB keeps no chain.
        MemoryStream source{enciphered};
        MemoryStream destination;
        cipher.DecipherStream(source, destination);
        EXPECT_EQ(destination.Bytes(), block.substr(0, c.streamKeeps)) << int{c.last};
    }
}

TEST(BlowfishKeys, KeyLengthIsOneTo56Bytes) {
    TBlowfish cipher;
    // Lengths 0, 57 and 200 fall outside 1 to 56; 1 and 56 are the bounds that pass.
    for (const std::size_t length : {std::size_t{0}, std::size_t{57}, std::size_t{200}})
        ExpectError<EKeyError>([&] { cipher.SetKeyText(std::string(length, 'k')); },
                               "Blowfish: Key must be between 1 and 56 bytes");
    EXPECT_NO_THROW(cipher.SetKeyText("k"));
    EXPECT_NO_THROW(cipher.SetKeyText(std::string(56, 'k')));
}

TEST(BlowfishKeys, RefusedKeyLeavesTheOldOne) {
    auto cipher = Keyed(TCipherMode::ECB);
    const std::string before = cipher.EncipherText("text");
    // The throw happens before the old key is touched, and since ECB keeps no chain, the same text
    // still gives the same output.
    EXPECT_THROW(cipher.SetKeyText(""), EKeyError);
    EXPECT_EQ(cipher.EncipherText("text"), before);
}

TEST(BlowfishKeys, OperationsNeedKeyAndVector) {
    TBlowfish fresh;
    EXPECT_EQ(fresh.CipherMode(), TCipherMode::ECB);
    EXPECT_EQ(fresh.StringMode(), TStringMode::smEncode);
    // A fresh cipher is in ECB and smEncode; even empty text needs a key, so this check comes
    // before any length check.
    ExpectError<EKeyError>([&] { (void)fresh.EncipherText(""); }, "Blowfish: Key not set");
    ExpectError<EKeyError>([&] { (void)fresh.DecipherText(""); }, "Blowfish: Key not set");

    for (const auto mode : {TCipherMode::CBC, TCipherMode::CFB, TCipherMode::OFB}) {
        TBlowfish cipher;
        cipher.SetCipherMode(mode);
        cipher.SetKeyText("key");
        // Every mode but ECB needs a vector; the stream call fails before writing, so the
        // destination stays empty.
        ExpectError<EKeyError>([&] { (void)cipher.EncipherText("x"); }, "Blowfish: IV not set");
        MemoryStream source{std::string("x")};
        MemoryStream destination;
        ExpectError<EKeyError>([&] { cipher.EncipherStream(source, destination); },
                               "Blowfish: IV not set");
        EXPECT_EQ(destination.Size(), 0u);
    }
    TBlowfish ecb;
    ecb.SetKeyText("key");
    // ECB needs no vector: 1 byte pads to 8, which is 11 Base64 characters.
    EXPECT_EQ(ecb.EncipherText("x").size(), 11u);
}

TEST(BlowfishKeys, WipeKeysNeedsKeyAndVectorAgain) {
    auto cipher = Keyed(TCipherMode::CBC);
    const std::string expected = cipher.EncipherText("text");
    // WipeKeys clears both the key and the vector; setting them again gives the same output as
    // before.
    cipher.WipeKeys();
    ExpectError<EKeyError>([&] { (void)cipher.EncipherText("text"); }, "Blowfish: Key not set");
    cipher.SetKeyText("&*!~pqlmZU#trbn");
    ExpectError<EKeyError>([&] { (void)cipher.EncipherText("text"); }, "Blowfish: IV not set");
    cipher.SetIVText("Mint Pillow");
    EXPECT_EQ(cipher.EncipherText("text"), expected);
}

TEST(BlowfishDecipherText, RefusesInputThatIsNotWholeBlocks) {
    const struct {
        TStringMode stringMode;
        std::string input;
        const char* message;
    } cases[] = {
        {TStringMode::smEncode, "ab", "Blowfish: Input not valid - too short"},
        {TStringMode::smEncode, "abcdefghij", "Blowfish: Input not valid - too short"},
        {TStringMode::smEncode, "abcdefghijkl",
         "Blowfish: Input not valid - not a whole number of blocks"},
        {TStringMode::smNormal, "1234567", "Blowfish: Input not valid - too short"},
        {TStringMode::smNormal, "123456789",
         "Blowfish: Input not valid - not a whole number of blocks"},
    };
    for (const auto& c : cases) {
        auto cipher = Keyed(TCipherMode::CBC, c.stringMode);
        // The expected text comes from a second fresh cipher, so it shows the chain as it stood
        // before the refused call.
        const std::string expected = Keyed(TCipherMode::CBC, c.stringMode).EncipherText("after");
        ExpectError<EInputError>([&] { (void)cipher.DecipherText(c.input); }, c.message);
        // Nothing was deciphered, so the chain is where it was.
        EXPECT_EQ(cipher.EncipherText("after"), expected) << c.input;
    }
    auto cipher = Keyed(TCipherMode::CFB);
    ExpectError<EConvertError>([&] { (void)cipher.DecipherText("k8UB8Pyu=ew"); },
                               "Blowfish: Error converting from Base64 - invalid character");
    // Empty input deciphers to empty text without error, unlike the too-short cases.
    EXPECT_EQ(cipher.DecipherText(""), "");
}

// Stream sizes at the chunk edges: the output is the padded size, the chunking leaves no trace
// in the bytes (they equal the text operation's), and deciphering gives back every byte.
class BlowfishStreamSizes : public testing::TestWithParam<std::size_t> {};

TEST_P(BlowfishStreamSizes, EncipherPadsAndDecipherRestores) {
    const std::size_t size = GetParam();
    for (const auto mode :
         {TCipherMode::ECB, TCipherMode::CBC, TCipherMode::CFB, TCipherMode::OFB}) {
        auto cipher = Keyed(mode, TStringMode::smNormal);
        MemoryStream plain{Pattern(size)};
        MemoryStream enciphered;
        MemoryStream deciphered;
        cipher.EncipherStream(plain, enciphered);
        // The padded size is the next multiple of 8 above the input, e.g. 4090 becomes 4096 and
        // 4096 becomes 4104.
        ASSERT_EQ(enciphered.Size(), size + 8 - size % 8);
        EXPECT_EQ(enciphered.Bytes(),
                  Keyed(mode, TStringMode::smNormal).EncipherText(plain.Bytes()));
        cipher.SetIVText("Mint Pillow");
        cipher.DecipherStream(enciphered, deciphered);
        EXPECT_EQ(deciphered.Bytes(), plain.Bytes()) << static_cast<int>(mode);
    }
}

std::string StreamSizeName(const testing::TestParamInfo<std::size_t>& size) {
    return "Size" + std::to_string(size.param);
}

INSTANTIATE_TEST_SUITE_P(ChunkEdges, BlowfishStreamSizes,
                         testing::Values(1, 8, 4088, 4090, 4095, 4096, 4097, 8191, 8192, 8193,
                                         3 * 4096 + 5),
                         StreamSizeName);

TEST(BlowfishStream, EmptySourceWritesNothingEvenWithoutKey) {
    TBlowfish cipher;
    MemoryStream source;
    MemoryStream destination{std::string("kept")};
    cipher.EncipherStream(source, destination);
    // With an empty source neither direction checks the key or writes, so the destination keeps
    // its bytes.
    cipher.DecipherStream(source, destination);
    EXPECT_EQ(destination.Bytes(), "kept");
}

TEST(BlowfishStream, DestinationIsWrittenFromItsStart) {
    auto cipher = Keyed(TCipherMode::CBC);
    MemoryStream source{std::string("ten bytes!")};
    MemoryStream destination{std::string(100, 'x')};
    // The destination position is ignored: 10 bytes pad to 16, written from offset 0, leaving the
    // position at 16; the stream keeps its size of 100 and its bytes past 16.
    destination.Seek(50);
    cipher.EncipherStream(source, destination);
    ASSERT_EQ(destination.Size(), 100u);
    EXPECT_EQ(destination.Position(), 16u);
    EXPECT_EQ(destination.Bytes().substr(16), std::string(84, 'x'));
}

TEST(BlowfishStream, RefusesSourceThatIsNotWholeBlocks) {
    auto cipher = Keyed(TCipherMode::CBC);
    MemoryStream source{Pattern(4097)};
    MemoryStream destination;
    // 4097 is not a multiple of 8; the check comes before anything is written.
    ExpectError<EInputError>([&] { cipher.DecipherStream(source, destination); },
                             "Blowfish: Input not valid - not a whole number of blocks");
    EXPECT_EQ(destination.Size(), 0u);
}

TEST(BlowfishStream, WrongKeyShortensOnlyTheFinalChunk) {
    auto cipher = Keyed(TCipherMode::CBC);
    MemoryStream plain{Pattern(8192 + 20)};
    MemoryStream enciphered;
    cipher.EncipherStream(plain, enciphered);
    ASSERT_EQ(enciphered.Size(), 8192u + 24);

    TBlowfish wrong;
    wrong.SetCipherMode(TCipherMode::CBC);
    wrong.SetKeyText("wrong key");
    wrong.SetIVText("Mint Pillow");
    std::string raw = enciphered.Bytes();
    // Deciphering the raw blocks with the wrong key, without pad removal, shows which last byte
    // DecipherStream will read as the pad count.
    wrong.DecipherBlocks({reinterpret_cast<std::uint8_t*>(raw.data()), raw.size()});
    const std::size_t last = static_cast<unsigned char>(raw.back());

    wrong.SetIVText("Mint Pillow");
    MemoryStream deciphered;
    EXPECT_NO_THROW(wrong.DecipherStream(enciphered, deciphered));
    // The stream drops up to that many bytes from its final 24-byte chunk only, never reaching
    // into the first 8192 bytes, and does not throw on a count above 8.
    EXPECT_EQ(deciphered.Bytes(), raw.substr(0, 8192 + (last < 24 ? 24 - last : 0)));
}

} // namespace
} // namespace qv
