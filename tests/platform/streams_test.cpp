// SPDX-License-Identifier: MIT
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <sys/stat.h>

using namespace tumbler;

namespace {
std::vector<uint8_t> Sequence(size_t N) {
    std::vector<uint8_t> B(N);
    std::iota(B.begin(), B.end(), uint8_t{0});
    return B;
}
} // namespace

TEST(MemoryStream, ShortReadDeliversWhatIsLeftAndReadBufferRaises) {
    TMemoryStream S(Sequence(10));
    uint8_t Buf[16] = {};
    EXPECT_EQ(S.Read(Buf, 4), 4);
    EXPECT_EQ(S.BytesLeft(), 6);
    // With 6 bytes left, asking for 7 throws, yet the 6 bytes (values 4 to 9) are written to
    // Buf[0..5] and the position reaches the end.
    EXPECT_THROW(S.ReadBuffer(Buf, 7), EReadError);
    EXPECT_EQ(S.GetPosition(), 10); // the 6 delivered bytes were consumed
    EXPECT_EQ(Buf[5], 9);
    // Seeking past the end is allowed; reads there return 0 and nothing is left.
    S.SetPosition(100);
    EXPECT_EQ(S.Read(Buf, 1), 0);
    EXPECT_EQ(S.BytesLeft(), 0);
    // A negative position throws and leaves the position at 100.
    EXPECT_THROW(S.SetPosition(-1), EReadError);
    EXPECT_EQ(S.GetPosition(), 100);
    // Skipping INT64_MAX from position 100 goes past the int64_t range, and the test expects a
    // throw.
    EXPECT_THROW(S.Skip(INT64_MAX), EReadError);
}

TEST(FileStream, ReadsAcrossItsBufferAndInLargeBlocks) {
    const testsupport::TTempDir Dir("streams_test");
    const std::string Name = Dir.File("streams_test.bin");
    const auto Bytes = Sequence(200000);
    {
        std::ofstream Out(Name, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    }
    TFileStream S(Name);
    EXPECT_EQ(S.GetSize(), 200000);
    std::vector<uint8_t> Got(200000);
    // Small reads that straddle buffer refills, a seek back, then one large block.
    int64_t Pos = 0;
    // 70000 is 10000 reads of 7, so the loop stops exactly at 70000.
    while (Pos < 70000) {
        ASSERT_EQ(S.Read(Got.data() + Pos, 7), 7);
        Pos += 7;
    }
    S.SetPosition(3);
    // Got[0..2] still hold the first small reads; this block overwrites everything from 3 to the
    // end.
    ASSERT_EQ(S.Read(Got.data() + 3, 199997), 199997);
    EXPECT_EQ(Got, Bytes);
    EXPECT_EQ(S.Read(Got.data(), 1), 0);
    std::remove(Name.c_str());
}

TEST(FileStream, MissingFileAndDirectoryGiveClearMessages) {
    try {
        TFileStream S("no_such_file.qrn");
        FAIL();
    } catch (const EFOpenError& E) {
        EXPECT_EQ(E.Message(), "File not found: \"no_such_file.qrn\"");
    }
    // A directory given as the file name is refused when the stream is constructed.
    EXPECT_THROW(TFileStream S(::testing::TempDir()), EFOpenError);
}

TEST(FileStream, NamesOfNoRegularFileAreRefusedWithoutBlockingOrReading) {
    // A FIFO without a writer would block a plain open for ever; a device
    // would read without end.
    testsupport::TTempDir Dir("streams_test");
    const std::string DirName = Dir.Path().string();
    const std::string Fifo = DirName + "/scene.qrn";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    struct TCase {
        std::string Name, Message;
    };
    // The FIFO and /dev/zero give the same reason, the directory its own.
    for (const TCase& C : {TCase{Fifo, "Cannot open file \"" + Fifo + "\". Not a regular file"},
                           TCase{"/dev/zero", "Cannot open file \"/dev/zero\". Not a regular file"},
                           TCase{DirName, "Cannot open file \"" + DirName + "\". Is a directory"}}) {
        try {
            TFileStream S(C.Name);
            ADD_FAILURE() << C.Name;
        } catch (const EFOpenError& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
}
