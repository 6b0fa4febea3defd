#pragma once
// Output files appear whole or not at all: everything is written under a
// temporary name in the output's own folder (so the final rename stays on one
// file system) and renamed into place only once it is complete.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qrnconv {

// Writes Bytes to a temporary file next to Path, then renames it to Path
// (replacing an existing file). Raises std::runtime_error naming the file
// when any step fails; the temporary file is removed then.
void WriteFileWhole(const std::filesystem::path& Path, const std::vector<uint8_t>& Bytes);

// A fresh, empty folder next to Path (named after it, hidden) where a writer
// that produces several files puts them; Commit moves every file in it into
// Path's folder. The destructor removes the folder with whatever is left in
// it, so a failed write leaves nothing behind.
class TStagingFolder {
  public:
    // Raises std::runtime_error when the folder cannot be made.
    explicit TStagingFolder(const std::filesystem::path& Path);
    ~TStagingFolder();
    TStagingFolder(const TStagingFolder&) = delete;
    TStagingFolder& operator=(const TStagingFolder&) = delete;

    // Where the writer writes the file that will become Path.
    std::filesystem::path StagedPath() const { return FFolder / FFileName; }
    // Moves every file of the folder into the output folder, the file for
    // Path last; returns the names moved, in that order. Raises
    // std::runtime_error when a rename fails.
    std::vector<std::filesystem::path> Commit();

  private:
    std::filesystem::path FFolder;
    std::filesystem::path FTarget;
    std::filesystem::path FFileName;
};

} // namespace qrnconv
