#include "../vn_fixture.h"

TEST(Words, Golden) {
    EXPECT_EQ(vn_const_none, 0xeu);
}
