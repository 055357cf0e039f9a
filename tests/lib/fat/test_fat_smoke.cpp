/*
 * Formats a volume, writes one small file and reads it back, as a quick basic check.
 */
#include "fat_fixture.h"

TEST(FatSmoke, FormatWriteRead) {
  TestVolume v(8192);
  MKFS_PARM opt{FM_ANY | FM_SFD, 0, 0, 0, 0};
  ASSERT_EQ(f_mkfs(&v.fs, &opt, nullptr, 0), FR_OK);
  ASSERT_EQ(put_file(&v.fs, "hello.txt", "Hello"), FR_OK);
  std::string s;
  ASSERT_EQ(get_file(&v.fs, "hello.txt", &s), FR_OK);
  EXPECT_EQ(s, "Hello");
}
