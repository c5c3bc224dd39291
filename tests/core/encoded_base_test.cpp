/*
 * Tests the encoded base format: the text base enciphered with Blowfish in CBC under the password,
 * with the program's vector and a pad of p bytes of value p, checked against fixed hex answers.
 * One TBlowfish instance serves every case. Each case goes through the stream pair
 * EncodeBaseStream/DecodeBaseStream over memory streams, DecodeBaseChecked on whole strings, or
 * the file converters. After each operation the instance must hold no key, and ExpectKeysWiped
 * checks this by making an encipher call fail. Failures are matched by their exact message text in
 * windows-1251.
 */
#include "cipher/EncodedBase.h"
#include "cipher/ProgramIV.h"
#include "cipher_test_util.h"
#include "common/Cp1251.h"
#include "common/FileIo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <random>

namespace qv {
namespace {

using namespace testing_util;

// Compared byte for byte with the thrown message, so it is converted to windows-1251 first.
const std::string WrongPasswordMessage = Utf8ToCp1251("Неверный пароль или файл базы поврежден.");

class EncodedBaseTest : public testing::Test {
protected:
    // CBC is set once here; SizesAndRoundTrips switches the instance to ECB before each encode,
    // and the sizes and round trips must still hold.
    EncodedBaseTest() { fcr_.SetCipherMode(TCipherMode::CBC); }

    // Runs the stream encoder over an in-memory copy of the text and returns every byte it wrote.
    std::string Encode(std::string_view plain, std::string_view password) {
        MemoryStream in{std::string(plain)};
        MemoryStream out;
        EncodeBaseStream(fcr_, in, out, password);
        return out.TakeBytes();
    }

    std::string Decode(std::string_view encoded, std::string_view password) {
        MemoryStream in{std::string(encoded)};
        MemoryStream out;
        DecodeBaseStream(fcr_, in, out, password);
        return out.TakeBytes();
    }

    // Passes only if the instance holds no key after an operation, since enciphering then throws
    // EKeyError with this exact message.
    void ExpectKeysWiped() {
        ExpectError<EKeyError>([&] { (void)fcr_.EncipherText("x"); }, "Blowfish: Key not set");
    }

    // Shared by all operations of a test, so a key left behind by one of them shows at the next
    // ExpectKeysWiped.
    TBlowfish fcr_;
};

// The file format against an independent Blowfish: CBC, vector from "Mint Pillow", pad bytes.
TEST_F(EncodedBaseTest, KnownAnswers) {
    // encoded is the expected ciphertext in uppercase hex, the form ToHex writes.
    const struct {
        std::string password;
        std::string plain;
        const char* encoded;
    } cases[] = {
        {"K", "Blowfish", "4DDC1342D778B1C3B6210F61667D116F"},
        {Utf8ToCp1251("Пароль"), Utf8ToCp1251("<DISCIPLINE>\r\nХимия\r\n"),
         "47801D8ACEC739A25B05D1ED796899A55EF83426C5B4B3C5"},
    };
    for (const auto& c : cases) {
        // Each case is checked three ways: the stream encoder against the hex, the stream decoder,
        // and the checked decoder, which also verifies length and padding.
        EXPECT_EQ(ToHex(Encode(c.plain, c.password)), c.encoded);
        EXPECT_EQ(Decode(FromHex(c.encoded), c.password), c.plain);
        EXPECT_EQ(DecodeBaseChecked(fcr_, FromHex(c.encoded), c.password), c.plain);
    }
}

// Every size the encoder produces passes the check and comes back exactly, also through an
// instance that was left in another mode.
TEST_F(EncodedBaseTest, SizesAndRoundTrips) {
    // Sizes just below, at and just above multiples of 8 and of 4096.
    for (const std::size_t size : {1, 7, 8, 9, 4090, 4095, 4096, 4097, 8192, 10000}) {
        fcr_.SetCipherMode(TCipherMode::ECB);
        const std::string encoded = Encode(Pattern(size), "password");
        // A pad is always added, a whole block when the size is already a multiple of 8: 7 gives
        // 8, 8 gives 16, 9 gives 16.
        ASSERT_EQ(encoded.size(), size + 8 - size % 8) << size;
        EXPECT_EQ(Decode(encoded, "password"), Pattern(size)) << size;
        EXPECT_EQ(DecodeBaseChecked(fcr_, encoded, "password"), Pattern(size)) << size;
        ExpectKeysWiped();
    }
}

TEST_F(EncodedBaseTest, SameTextAndPasswordGiveTheSameFile) {
    // The output depends only on text and password, so equal inputs give equal files, while a
    // change of case in the password changes them.
    EXPECT_EQ(Encode(Pattern(5000), "same"), Encode(Pattern(5000), "same"));
    EXPECT_NE(Encode(Pattern(5000), "same"), Encode(Pattern(5000), "Same"));
}

TEST_F(EncodedBaseTest, EmptyBaseNeedsNoPassword) {
    // An empty text gives an empty file rather than one pad block, and the empty password is
    // accepted here although the cipher refuses a 0-byte key in the test below.
    EXPECT_EQ(Encode("", ""), "");
    EXPECT_EQ(Decode("", ""), "");
    EXPECT_EQ(DecodeBaseChecked(fcr_, "", ""), "");
}

TEST_F(EncodedBaseTest, PasswordLengthIsCheckedByTheCipher) {
    // 56 bytes, the upper limit, works; 0 and 57 are refused with the cipher's own message by the
    // encoder and the checked decoder alike.
    const std::string encoded = Encode("base", std::string(56, 'p'));
    EXPECT_EQ(DecodeBaseChecked(fcr_, encoded, std::string(56, 'p')), "base");
    for (const std::size_t length : {std::size_t{0}, std::size_t{57}}) {
        ExpectError<EKeyError>([&] { (void)Encode("base", std::string(length, 'p')); },
                               "Blowfish: Key must be between 1 and 56 bytes");
        ExpectError<EKeyError>(
            [&] { (void)DecodeBaseChecked(fcr_, encoded, std::string(length, 'p')); },
            "Blowfish: Key must be between 1 and 56 bytes");
    }
}

TEST_F(EncodedBaseTest, WrongPasswordIsRefused) {
    const std::string plain =
        Utf8ToCp1251("<DISCIPLINE>\r\nИстория\r\n/\\\r\nВопрос\r\n+Да\r\n-Нет\r\n\\/\r\n");
    const std::string encoded = Encode(plain, "Secret");
    // Other cases, a trailing space, a prefix and an extension of the right password must all get
    // the same message, with the keys wiped after each refusal.
    for (const char* password : {"secret", "SECRET", "Secret ", "Secre", "x", "Secret2"}) {
        ExpectError<Exception>([&] { (void)DecodeBaseChecked(fcr_, encoded, password); },
                               WrongPasswordMessage);
        ExpectKeysWiped();
    }
}

TEST_F(EncodedBaseTest, DamagedFileIsRefused) {
    const std::string encoded = Encode(Pattern(100), "password");
    std::string lastByteChanged = encoded;
    // Flipping bits of the last ciphertext byte garbles the last plain block and so its pad, which
    // is reported as a wrong password, not as damage.
    lastByteChanged.back() ^= 0x55;
    const std::string lengthMessage =
        Utf8ToCp1251("Файл зашифрованной базы поврежден: его длина не кратна 8 байтам.");
    // The 100-byte text encodes to 104 bytes, so 103, 105 and 7 bytes are all lengths that are not
    // a multiple of 8.
    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {encoded.substr(0, encoded.size() - 1), lengthMessage},
        {encoded + "x", lengthMessage},
        {encoded.substr(0, 7), lengthMessage},
        {lastByteChanged, WrongPasswordMessage},
    };
    for (const auto& c : cases)
        ExpectError<Exception>([&] { (void)DecodeBaseChecked(fcr_, c.bytes, "password"); },
                               c.message);
}

// Pad bytes of the right value in the last byte only are not enough: all p bytes must match.
TEST_F(EncodedBaseTest, EveryPadByteIsChecked) {
    // A last block is accepted only when its final byte p is 1 to 8 and the last p bytes all equal
    // p; 9, 0, mismatched pads and a 7 before seven 8s fail.
    const struct {
        std::string lastBlock;
        bool accepted;
    } cases[] = {
        {"1234567\x01", true},
        {"123456\x02\x02", true},
        {std::string(8, '\x08'), true},
        {"123456\x01\x02", false},
        {"1234567\x09", false},
        {std::string("1234567\0", 8), false},
        {"\x07" + std::string(7, '\x08'), false},
    };
    for (const auto& c : cases) {
        // In CBC the first blocks do not depend on later ones, so cutting off the pad block of
        // the text operation leaves a file whose last block is exactly the case's bytes.
        TBlowfish raw;
        raw.SetCipherMode(TCipherMode::CBC);
        raw.SetStringMode(TStringMode::smNormal);
        raw.SetKeyText("password");
        raw.SetIVText(ProgramIVText);
        const std::string plain = "Block 1!" + c.lastBlock;
        // The plain is 16 bytes, so only the first two ciphertext blocks are kept, and they
        // decipher to exactly the plain.
        const std::string encoded = raw.EncipherText(plain).substr(0, 16);
        if (c.accepted) {
            // For "123456\x02\x02" the pad is 2, so 14 bytes come back: "Block 1!123456".
            const std::size_t pad = static_cast<unsigned char>(plain.back());
            EXPECT_EQ(DecodeBaseChecked(fcr_, encoded, "password"), plain.substr(0, 16 - pad));
        } else {
            EXPECT_THROW((void)DecodeBaseChecked(fcr_, encoded, "password"), Exception)
                << ToHex(c.lastBlock);
        }
    }
}

// Only the last extension of the file name counts, in any case: "dir.csk/base" and "base.csk.ask"
// are not encoded, while ".csk" alone is.
TEST(EncodedBasePath, ExtensionCskInAnyCase) {
    const struct {
        const char* path;
        bool encoded;
    } cases[] = {{"base.csk", true},      {"BASE.CSK", true},
                 {"base.Csk", true},      {"/dir/x.y/base.cSk", true},
                 {"base.ask", false},     {"base.txt", false},
                 {"base", false},         {"dir.csk/base", false},
                 {"base.csk.ask", false}, {"base.cs", false},
                 {".csk", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsEncodedBasePath(c.path), c.encoded) << c.path;
}

// The files converted in chunks are byte for byte what the whole-stream operations give, also
// around the chunk size; a refused password writes nothing and keeps the old file.
TEST_F(EncodedBaseTest, FilesConvertInChunksLikeTheWholeStream) {
    const test::TempFolder folder;
    // A fixed seed, so every run writes the same random bytes.
    std::mt19937 random(3);
    // Empty, one byte, one block, either side of 65536, and several 65536-byte runs with a
    // remainder.
    for (const size_t size : {0u, 1u, 8u, 65535u, 65536u, 65537u, 3u * 65536u + 5u}) {
        SCOPED_TRACE(size);
        std::string plain(size, '\0');
        for (char& c : plain)
            c = static_cast<char>(random());
        const auto plainFile = folder.Write("plain", plain);
        EncodeBaseFile(fcr_, plainFile, folder / "enc.csk", "key");
        // The file encoder must give exactly the stream encoder's bytes.
        EXPECT_EQ(ReadWholeFile(folder / "enc.csk"), Encode(plain, "key"));
        DecodeBaseFile(fcr_, folder / "enc.csk", folder / "dec", "key");
        EXPECT_EQ(ReadWholeFile(folder / "dec"), plain);
        ExpectKeysWiped();
    }
    // Stands for an existing target that a refused decode must leave as it was: wrong passwords
    // and a 7-byte damaged file both throw without writing it.
    const auto old = folder.Write("old", "old");
    for (const char* password : {"Key", "key2"})
        ExpectError<Exception>([&] { DecodeBaseFile(fcr_, folder / "enc.csk", old, password); },
                               WrongPasswordMessage);
    EXPECT_EQ(ReadWholeFile(old), "old");
    const auto damaged = folder.Write("damaged.csk", "1234567");
    EXPECT_THROW(DecodeBaseFile(fcr_, damaged, old, "key"), Exception);
    EXPECT_EQ(ReadWholeFile(old), "old");
}

} // namespace
} // namespace qv
