// SPDX-License-Identifier: MIT
// Every input of the regression corpus, through the target it was found by:
// each must end cleanly (a crash, a sanitizer report or an escaping
// exception fails the test program). Runs in a temporary current directory,
// as texture names resolve against it.

#include "fuzz/FuzzInputs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct TTarget {
    const char* Folder;
    void (*Run)(const uint8_t*, size_t);
};

std::vector<uint8_t> ReadAll(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(FuzzCorpus, EveryKeptInputEndsCleanly) {
    testsupport::TTempDir Dir("corpus_replay");
    testsupport::TCurrentDir Current(Dir.Path());
    const std::filesystem::path Root = FUZZ_REGRESSION_DIR;
    size_t Replayed = 0;
    for (const TTarget& T :
         {TTarget{"loader", fuzzinputs::LoadQrn}, TTarget{"texture", fuzzinputs::DecodeImage},
          TTarget{"startup", fuzzinputs::StartUpOde}, TTarget{"startup", fuzzinputs::StartUpNewton}}) {
        ASSERT_TRUE(std::filesystem::is_directory(Root / T.Folder)) << T.Folder;
        for (const auto& Entry : std::filesystem::directory_iterator(Root / T.Folder)) {
            if (!Entry.is_regular_file()) continue;
            SCOPED_TRACE(Entry.path().string());
            const std::vector<uint8_t> Bytes = ReadAll(Entry.path());
            T.Run(Bytes.data(), Bytes.size());
            ++Replayed;
        }
    }
    EXPECT_GT(Replayed, 0u); // the corpus was found
}
