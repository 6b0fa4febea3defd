// SPDX-License-Identifier: MIT
#pragma once
// Temporary folders and files for tests: a fresh folder of its own for each
// object (test programs of several builds may run at the same time), a guard
// that makes a folder the current one while it lives, and a file in a folder
// of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

// A new empty folder below the test temporary folder, named Prefix plus a
// unique suffix; removed with everything in it when the object dies.
class TTempDir {
  public:
    explicit TTempDir(const std::string& Prefix = "tumbler") {
        std::string Template = (std::filesystem::path(::testing::TempDir()) / (Prefix + "_XXXXXX")).string();
        if (!::mkdtemp(Template.data())) throw std::runtime_error("mkdtemp failed for " + Template);
        FPath = Template;
    }
    ~TTempDir() {
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // The path of Name inside the folder (nothing is created).
    std::string File(const std::string& Name) const { return (FPath / Name).string(); }

  private:
    std::filesystem::path FPath;
};

// Makes Folder the current folder while the object lives; the one before
// comes back when it dies. Declare it after the folder it enters, so that it
// leaves before the folder goes.
class TCurrentDir {
  public:
    explicit TCurrentDir(const std::filesystem::path& Folder) : FPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(Folder);
    }
    ~TCurrentDir() {
        std::error_code Ignored;
        std::filesystem::current_path(FPrevious, Ignored);
    }
    TCurrentDir(const TCurrentDir&) = delete;
    TCurrentDir& operator=(const TCurrentDir&) = delete;

  private:
    std::filesystem::path FPrevious;
};

// A file written into a folder of its own; both go when the object dies.
class TTempFile {
  public:
    TTempFile(const std::vector<uint8_t>& Bytes, const std::string& Extension = ".qrn")
        : FName(FDir.File("file" + Extension)) {
        std::ofstream Out(FName, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
        if (!Out) throw std::runtime_error("cannot write " + FName);
    }
    const std::string& Name() const { return FName; }

  private:
    TTempDir FDir{"tumbler_file"};
    std::string FName;
};

} // namespace testsupport
