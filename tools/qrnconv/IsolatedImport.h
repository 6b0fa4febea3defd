// SPDX-License-Identifier: MIT
#pragma once
// The import library's read, in a child process. A model file is outside
// input and the library does not survive every one: a node tree nested
// deeper than its recursion can go, an allocation it never checks. So the
// read and the building of the `qrn` file run in a child with limits on its
// memory and time, and whatever happens there (a crash, a blow-up, a hang)
// comes back as one clear error; nothing is written then.

#include "tools/qrnconv/Import.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qrnconv {

// Deepest node tree a glTF file may have: far more than any real model uses,
// far less than the library's recursive walks survive.
inline constexpr int kMaxNodeDepth = 1000;

// An import's memory and time grow with the bytes it reads (the model file
// and every file it names): a tiny file that asks the library to build
// gigabytes is stopped early, a large model gets what it needs. Each is
// the floor or the bytes times the rate, whichever is more, up to the
// ceiling; a limit the user gives replaces all three.
inline constexpr uint64_t kMemoryFloor = uint64_t{512} << 20;
inline constexpr uint64_t kMemoryPerInputByte = 64;
inline constexpr uint64_t kMemoryCeiling = uint64_t{8} << 30;
inline constexpr double kSecondsFloor = 60;
inline constexpr double kSecondsPerInputMiB = 5;
inline constexpr double kSecondsCeiling = 600;

struct TReadLimits {
    std::optional<uint64_t> MemoryBytes; // memory the child may take beyond what it starts with
    std::optional<double> Seconds;       // wall-clock time of the read and build
};

// The memory and time an import of InputBytes may take under Limits.
uint64_t MemoryFor(uint64_t InputBytes, const TReadLimits& Limits);
// Whether the child's memory is limited at all: not in a build under a
// sanitizer, which reserves terabytes of address space for itself.
bool MemoryLimitApplies();
double SecondsFor(uint64_t InputBytes, const TReadLimits& Limits);

// What the child hands back: the `qrn` file's bytes and the rest of the
// import result.
struct TImportOutput {
    std::vector<uint8_t> Bytes;
    std::vector<TCompanionFile> Companions;
    TSummary Summary;
    std::vector<std::string> Warnings;
};

// Reads In and builds the `qrn` file for Out as TModelReader::Read and
// BuildQrnFile do, in a child process under Limits; Options.Progress is
// called in this process. Raises TConvError with the child's message, or
// naming the crash, the signal or the limit that ended it (and the option
// that raises it).
TImportOutput ImportIsolated(const std::filesystem::path& In, const std::filesystem::path& Out,
                             const TImportOptions& Options, const TReadLimits& Limits = {});

// The depth of the node tree of a glTF file (.gltf JSON or .glb), counted
// without recursion; 0 for a file of another format or one that is not
// well-formed (the library then says what is wrong with it).
int GltfNodeDepth(const std::filesystem::path& In);

} // namespace qrnconv
