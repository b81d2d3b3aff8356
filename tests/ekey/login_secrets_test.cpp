// The remembered PIN and the system password: replaced and wiped whole.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/TransferContext.h"
#include "ssl/ekey/LoginSecrets.h"

namespace {

TEST(SecretStringTest, AssignReplacesAndWipeEmpties) {
    SecretString pin("123456");
    EXPECT_EQ(pin.Get(), "123456");
    pin.Assign("98");
    EXPECT_EQ(pin.Get(), "98");
    // A size of 2 shows that Assign leaves none of the longer old value behind.
    EXPECT_EQ(pin.Get().size(), 2u);
    pin.Wipe();
    EXPECT_TRUE(pin.Empty());
}

// The buffer holds 16 bytes: up to fifteen characters and the closing zero.
TEST(SystemPasswordTest, FifteenBytesFitAndAShorterOneLeavesNothingOfTheOld) {
    ASSERT_TRUE(SetSystemPassword("abcdefghijklmno"));
    EXPECT_EQ(std::string(g_context.m_systemPassword, 15), "abcdefghijklmno");
    EXPECT_EQ(g_context.m_systemPassword[15], '\0');

    ASSERT_TRUE(SetSystemPassword("xy"));
    const char expected[16] = {'x', 'y'};
    // All 16 bytes are compared, so any leftover of the fifteen-character password would show
    // here.
    EXPECT_EQ(memcmp(g_context.m_systemPassword, expected, 16), 0);

    EXPECT_FALSE(SetSystemPassword("abcdefghijklmnop"));   // 16: no room for the zero
    EXPECT_EQ(memcmp(g_context.m_systemPassword, expected, 16), 0) << "a refused password changes nothing";

    // Wiping zeroes the whole buffer, not just the bytes up to the first zero.
    WipeSystemPassword();
    const char zeros[16] = {};
    EXPECT_EQ(memcmp(g_context.m_systemPassword, zeros, 16), 0);
}

}  // namespace
