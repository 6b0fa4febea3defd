// SPDX-License-Identifier: MIT
#pragma once
// The files the import library may open, and the files it writes.
//
// A model names other files (a glTF buffer, an OBJ material library, an
// image): every one of them is outside input. Reading follows the rule the
// texture references follow: a regular file inside the model's folder, and
// the model file itself, opened without blocking (a pipe never stalls the
// import) and read no further than the size it had when opened. Anything
// else is "not found" to the library.
//
// Writing goes through streams whose every write and close is checked: the
// library's own exporters do not check theirs, and a full disk would come
// out as a truncated file reported as written.

#include <assimp/IOSystem.hpp>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace qrnconv {

// Opens Path for reading when it is a regular file, without blocking on a
// pipe or a device of that name: the descriptor, or -1 with errno set
// (EINVAL for a file that is not regular). Size receives its size.
int OpenRegularFile(const std::filesystem::path& Path, uint64_t& Size);

// The read side, for Assimp::Importer::SetIOHandler.
class TConfinedReadSystem : public Assimp::IOSystem {
  public:
    // Model: the model file; its folder (made canonical) bounds the rest.
    // Opened is called with the size of every file opened (once per file:
    // the library opens some twice).
    TConfinedReadSystem(const std::filesystem::path& Model, std::function<void(uint64_t)> Opened = {});

    bool Exists(const char* File) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* File, const char* Mode = "rb") override;
    void Close(Assimp::IOStream* File) override;

    // The names the library asked for and was refused, for the message of
    // a failed read.
    const std::string& Refused() const { return FRefused; }

  private:
    int OpenConfined(const char* File, uint64_t& Size) const;
    void NoteRefused(const char* File) const;

    std::filesystem::path FFolder;
    dev_t FModelDevice = 0;
    ino_t FModelInode = 0;
    std::function<void(uint64_t)> FOpened;
    std::set<std::pair<dev_t, ino_t>> FCounted; // files told to FOpened, each once
    mutable std::string FRefused;
};

// The write side, for Assimp::Exporter::SetIOHandler: files inside Folder
// only, each written through a checked descriptor. The streams report every
// write as done to the library (whose failure paths are not all safe: one
// aborts the process); the first failure is kept and Failure() tells it.
class TCheckedWriteSystem : public Assimp::IOSystem {
  public:
    explicit TCheckedWriteSystem(std::filesystem::path Folder);

    bool Exists(const char* File) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* File, const char* Mode = "wb") override;
    void Close(Assimp::IOStream* File) override;

    // Empty when every file was written, flushed and closed whole.
    const std::string& Failure() const { return FFailure; }
    void Fail(const std::string& What) {
        if (FFailure.empty()) FFailure = What;
    }

  private:
    std::filesystem::path FFolder;
    std::string FFailure;
};

} // namespace qrnconv
