/*
 * Tests the helpers that turn a settings password into stored text, make and check the lock seal
 * kept beside it, read the stored text back, and decide whether a typed password opens the
 * settings. Every test builds its cipher through SettingsCipher and passes that one instance to
 * the helpers. The tests show the helpers set their own key on it and leave it without one
 * afterwards. Fixed vectors pin exact outputs and lengths, and the other tests pin seal rejection,
 * the errors damaged stored text raises, and the unlock rules.
 */
#include "cipher_test_util.h"
#include "common/Cp1251.h"
#include "settings/SettingsSeal.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace testing_util;

// The main window's instance for the settings passwords.
TBlowfish SettingsCipher() {
    // The expected stored values assume CFB with text output, so another mode here would change
    // every vector below.
    TBlowfish cipher;
    cipher.SetCipherMode(TCipherMode::CFB);
    cipher.SetStringMode(TStringMode::smEncode);
    return cipher;
}

// Stored values computed with an independent Blowfish (CFB, key "&*!~pqlmZU#trbn", vector from
// "Mint Pillow") and the text alphabet.
struct SealVector {
    // Raw bytes as the helpers take them, which is why the Cyrillic case is converted to Cp1251
    // first; the empty password still gets 11-character seals though its stored text is empty.
    std::string password;
    const char* stored;
    const char* lockedSeal;
    const char* openSeal;
};

TEST(SettingsSeal, KnownAnswers) {
    const SealVector cases[] = {
        {"", "", "pRpzGtWyLeg", "lwtaLRqyLeg"},
        {"a", "k8UB8PyuKew", "pRpzGtXKNTr8ZhQHFKvUtUiWKUd8sD5v",
         "lwtaLRrKNTrJzCxDFHAUmPEnzc44WphW"},
        {"secret7", "ogddLBr7OeY", "pRuuFzDHJsopn43NJT2BVLINzF1esOii",
         "lwtaLRrGCgnsJjuZ3xXNrKxnZ31A23FP"},
        {"password", "oQfpTFyM6huXZSOygl70yh", "pRbnYxKV6BeB5Y4F6R-JPonSVIMx1n2qxYZ+pAUkVTR",
         "lwtaLRrG1BnG5S8Fys5iVLTRZOKfFh+s+rWuaq76MQ2"},
        {"Admin-Pass-2024!", "sAhbFxOE1QaGg39HW5Nn9yBQuGdvSXrK",
         "pRpzGtXC5A--7nUzS0meitUXzaV4Srl5M-OzEmfFn0Ktpjk3Qgv4OE",
         "lwtaLRrC5A1mokRKeqcqRLE04W0RBKLS5vk81jiCyQVDSBghRelEH+"},
        {Utf8ToCp1251("Пароль"), "PYzuk3B-Luc", "pRpzGtXh-B8s5RcTX-eSzGUlu-ro1EPE",
         "lwtaLRrh-B7PQRC-1bclmAc-SFV1Lezv"},
    };
    // One instance serves all cases, so a case's results must not depend on what the previous case
    // left in it.
    TBlowfish cipher = SettingsCipher();
    for (const SealVector& c : cases) {
        const std::string stored = EncipherSettingsText(cipher, c.password);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(MakeLockSeal(cipher, true, stored), c.lockedSeal);
        EXPECT_EQ(MakeLockSeal(cipher, false, stored), c.openSeal);
        EXPECT_EQ(DecipherSettingsText(cipher, stored), c.password);
        // Both seals are checked against the same stored text, and only the locked one may give
        // true.
        EXPECT_TRUE(LockOptionsFromSeal(cipher, stored, c.lockedSeal));
        EXPECT_FALSE(LockOptionsFromSeal(cipher, stored, c.openSeal));
    }
}

TEST(SettingsSeal, StoredLengths) {
    const struct {
        std::size_t password;
        std::size_t stored;
        std::size_t seal;
    } cases[] = {{0, 0, 11}, {1, 11, 32}, {7, 11, 32}, {8, 22, 43}, {15, 22, 43}, {16, 32, 54}};
    TBlowfish cipher = SettingsCipher();
    for (const auto& c : cases) {
        const std::string password = Pattern(c.password);
        const std::string stored = EncipherSettingsText(cipher, password);
        EXPECT_EQ(stored.size(), c.stored) << c.password;
        EXPECT_EQ(MakeLockSeal(cipher, true, stored).size(), c.seal) << c.password;
        EXPECT_EQ(DecipherSettingsText(cipher, stored), password) << c.password;
    }
}

// The same text always gives the same stored text, however the instance was used before.
TEST(SettingsSeal, DeterministicAndWiped) {
    TBlowfish cipher = SettingsCipher();
    const std::string first = EncipherSettingsText(cipher, "admin");
    // Changing key, vector and chain between calls must not change the next result, so
    // EncipherSettingsText has to set its own key and vector each time.
    cipher.SetKeyText("other key");
    cipher.SetIVText("other vector");
    (void)cipher.EncipherText("moves the chain on");
    EXPECT_EQ(EncipherSettingsText(cipher, "admin"), first);
    // After the helper returns, the instance holds no key, so a later plain call on it fails.
    ExpectError<EKeyError>([&] { (void)cipher.EncipherText("x"); }, "Blowfish: Key not set");
}

TEST(SettingsSeal, OnlyTheLockedSealOfThisPasswordLocks) {
    TBlowfish cipher = SettingsCipher();
    const std::string stored = EncipherSettingsText(cipher, "admin");
    const std::string otherStored = EncipherSettingsText(cipher, "Admin");
    const std::string locked = MakeLockSeal(cipher, true, stored);
    EXPECT_TRUE(LockOptionsFromSeal(cipher, stored, locked));
    // Rejected seals: empty text, non-seal text, the locked seal missing its first character, the
    // open seal, and the locked seal of a password that differs only in case.
    for (const std::string& seal :
         {std::string(), std::string("garbage"), locked.substr(1),
          MakeLockSeal(cipher, false, stored), MakeLockSeal(cipher, true, otherStored)})
        EXPECT_FALSE(LockOptionsFromSeal(cipher, stored, seal)) << seal;
    EXPECT_FALSE(LockOptionsFromSeal(cipher, otherStored, locked));
}

TEST(SettingsSeal, DamagedStoredPasswordGivesTheCipherMessage) {
    TBlowfish cipher = SettingsCipher();
    // A character outside the Base64 alphabet, and stored text too short to decipher, each raise
    // the cipher's own exception type and message.
    ExpectError<EConvertError>([&] { (void)DecipherSettingsText(cipher, "k8UB8Pyu=ew"); },
                               "Blowfish: Error converting from Base64 - invalid character");
    ExpectError<EInputError>([&] { (void)DecipherSettingsText(cipher, "ab"); },
                             "Blowfish: Input not valid - too short");
    // The key is cleared even when deciphering threw.
    ExpectError<EKeyError>([&] { (void)cipher.EncipherText("x"); }, "Blowfish: Key not set");
}

TEST(SettingsSeal, TypedPasswordOpensSettingsOnlyWhenRightOrUnlocked) {
    TBlowfish cipher = SettingsCipher();
    const std::string stored = EncipherSettingsText(cipher, "secret7");
    const struct {
        bool locked;
        std::string stored;
        std::string typed;
        bool opens;
    } cases[] = {
        {false, stored, "wrong", true},
        {true, stored, "secret7", true},
        {true, stored, "secret", false},
        {true, stored, "secret77", false},
        {true, stored, "", false},
        {true, stored, "SECRET7", false},
        {true, "", "", true}, // locked with no password set: the empty text is the password
        {true, "", "x", false},
    };
    // Unlocked settings open for any typed text. When locked, the typed text must equal the
    // password exactly, case included, and a prefix or an extension fails.
    for (const auto& c : cases)
        EXPECT_EQ(PasswordOpensSettings(cipher, c.locked, c.stored, c.typed), c.opens)
            << c.locked << " '" << c.typed << "'";
}

} // namespace
} // namespace qv
