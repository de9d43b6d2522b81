/*
 * Formats a 32 MiB image as one FAT volume, writes and reads back a small file through the
 * library, then has host tools check and list the same image.
 */
#include "support/file_disk.h"
#include <gtest/gtest.h>
TEST(Smoke, MkfsMountWriteRead) {
    std::string img = test_image_path("smoke.img");
    file_disk_attach(0, img, 65536);
    VolToPart[0].pt = 0;
    static BYTE work[4096];
    ASSERT_EQ(f_mkfs("0:", FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
    FATFS fs;
    ASSERT_EQ(f_mount(&fs, "0:", 1), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&f, "0:/hello world.txt", FA_WRITE | FA_CREATE_NEW), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&f, "hello", 5, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    // The doubled slash and changed letter case must still find the file created above.
    ASSERT_EQ(f_open(&f, "0://Hello World.TXT", FA_READ), FR_OK);
    char buf[16] = {};
    ASSERT_EQ(f_read(&f, buf, sizeof buf, &bw), FR_OK);
    EXPECT_EQ(bw, 5u);
    EXPECT_STREQ(buf, "hello");
    f_close(&f);
    std::string out;
    int rc = run_command("fsck.fat -n " + img, &out);
    EXPECT_EQ(rc, 0) << out;
    run_command("mdir -i " + img + " ::", &out);
    printf("%s\n", out.c_str());
}
