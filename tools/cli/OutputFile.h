// SPDX-License-Identifier: MIT
#pragma once
// Output files appear whole or not at all. Every tool writes a file under a
// short hidden temporary name in the output's own folder (so the final
// rename stays on one file system, and a valid name of any length still
// fits), checks every write and the close, flushes it to the disk, gives it
// the permissions of any new file of the user (0666 less the umask) and
// renames it over the output only once it is complete. A failure, or the
// end of the program by SIGINT, SIGTERM or SIGHUP, removes the temporary
// file and leaves the output as it was.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// Any failure to write an output: "cannot write "PATH": REASON".
class EOutputError : public std::runtime_error {
  public:
    EOutputError(const std::filesystem::path& Path, const std::string& Reason)
        : std::runtime_error("cannot write \"" + Path.string() + "\": " + Reason), FReason(Reason) {}
    // Why, without the file's name.
    const std::string& Reason() const { return FReason; }

  private:
    std::string FReason;
};

// One output file being written.
class TOutputFile {
  public:
    // Creates the temporary file beside Path. Raises EOutputError when Path
    // names something other than a regular file or a symbolic link (a
    // folder, a device, a pipe: a rename would replace it, a write could
    // block), or when no file can be made in its folder. A symbolic link of
    // Path's name is replaced by the new file, never written through.
    // Suffix ends the temporary file's name, for writers and readers that go
    // by the extension.
    explicit TOutputFile(std::filesystem::path Path, const std::string& Suffix = {});
    // Without Commit, the temporary file is removed.
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // The temporary file, for writers that open it by name themselves
    // (what they write is checked by Commit's flush and close of the
    // descriptor here, which see the same file).
    const std::filesystem::path& TemporaryPath() const { return FTemporary; }
    const std::filesystem::path& Path() const { return FPath; }
    int Descriptor() const { return FDescriptor; }

    // Appends Size bytes; raises EOutputError when any write fails.
    void Write(const void* Bytes, size_t Size);
    // Permissions, flush to the disk, close, rename over Path. Raises
    // EOutputError (the temporary removed, Path as it was) when any step
    // fails. Once only.
    void Commit();

  private:
    std::filesystem::path FPath, FTemporary;
    int FDescriptor = -1;
    int FSlot = -1; // in the signal clean-up table
};

// Writes Bytes to Path through a TOutputFile.
void WriteFileWhole(const std::filesystem::path& Path, const void* Bytes, size_t Size);
inline void WriteFileWhole(const std::filesystem::path& Path, const std::vector<uint8_t>& Bytes) {
    WriteFileWhole(Path, Bytes.data(), Bytes.size());
}

// A fresh, empty, hidden folder of a short name beside Path, removed with
// everything in it on SIGINT, SIGTERM and SIGHUP until Forget. Raises
// EOutputError when it cannot be made.
class TTemporaryFolder {
  public:
    explicit TTemporaryFolder(const std::filesystem::path& Path);
    // Removes the folder and what is left in it.
    ~TTemporaryFolder();
    TTemporaryFolder(const TTemporaryFolder&) = delete;
    TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;
    const std::filesystem::path& Folder() const { return FFolder; }

  private:
    std::filesystem::path FFolder;
    int FSlot = -1;
};

// True when A and B name the same existing file (device and inode).
bool SameFile(const std::filesystem::path& A, const std::filesystem::path& B);

// Raises EOutputError "... it is the input IN; choose another name" when Out
// names the same file as one of Inputs: writing it would replace what is
// being read.
void RefuseInputAsOutput(const std::filesystem::path& Out,
                         std::initializer_list<std::filesystem::path> Inputs);

// The name of a temporary file or folder beside Path, for mkstemps and
// mkdtemp: ".tmp", six X's and Suffix, in Path's folder.
std::string TemporaryTemplate(const std::filesystem::path& Path, const std::string& Suffix = {});

} // namespace cli
