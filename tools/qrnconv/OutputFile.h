// SPDX-License-Identifier: MIT
#pragma once
// A conversion's files appear together or not at all: each is written whole
// (cli::WriteFileWhole) into a staging folder beside the output and moved
// into place once all are complete.

#include "tools/cli/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace qrnconv {

using cli::WriteFileWhole;

// A fresh, empty, hidden folder next to Path where a conversion puts every
// file it writes; Commit moves them into Path's folder once all are
// complete. The destructor removes the folder with whatever is left in it,
// and so do SIGINT, SIGTERM and SIGHUP, so a failed or interrupted
// conversion leaves nothing behind.
class TStagingFolder {
  public:
    // Raises std::runtime_error when the folder cannot be made.
    explicit TStagingFolder(const std::filesystem::path& Path);
    ~TStagingFolder();
    TStagingFolder(const TStagingFolder&) = delete;
    TStagingFolder& operator=(const TStagingFolder&) = delete;

    // Where the writer writes the file that will become Path.
    std::filesystem::path StagedPath() const { return FFolder / FFileName; }
    // Where a companion file of Path, Name in Path's folder, is written.
    std::filesystem::path StagedPath(const std::string& Name) const { return FFolder / Name; }

    // Moves every file of the folder into the output folder, the file for
    // Path last, and returns the names now in place in that order. Path itself is
    // replaced when it exists. A companion whose name is taken is left out
    // when the file there holds the same bytes, replaces it when Replace is
    // set or when Owned holds its name (a companion of the output being
    // replaced: CompanionsNamedBy), and is an error otherwise (the user named
    // Path, not it). Once all is in place, the regular files of Owned that
    // the new output does not have are removed: nothing refers to them any
    // more. Raises std::runtime_error naming the file; before anything moved,
    // or with every move taken back and every replaced file restored.
    std::vector<std::filesystem::path> Commit(bool Replace, const std::set<std::string>& Owned = {});

  private:
    cli::TTemporaryFolder FStaging;
    std::filesystem::path FFolder;
    std::filesystem::path FTarget;
    std::filesystem::path FFileName;
};

// The companion files that the output now at Path named, as qrnconv names
// the companions it writes: for "NAME.gltf" the buffer "NAME.bin" and the
// images "NAME_image<N>.<ext>" among its buffer and image URIs; for
// "NAME.obj" the material file "NAME.mtl" of its mtllib lines. Only names
// in Path's own folder. Empty when Path is not such a file, or one too large
// to be qrnconv's (a .gltf above 64 MiB). A conversion replacing Path
// replaces these with its own and removes those it no longer writes.
std::set<std::string> CompanionsNamedBy(const std::filesystem::path& Path);

// True when the regular file Path holds exactly Bytes.
bool FileHolds(const std::filesystem::path& Path, const std::vector<uint8_t>& Bytes);

} // namespace qrnconv
