// SPDX-License-Identifier: MIT
#include "tools/qrnconv/OutputFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qrnconv {

namespace fs = std::filesystem;

namespace {

fs::path FolderOf(const fs::path& Path) {
    const fs::path Parent = Path.parent_path();
    return Parent.empty() ? fs::path(".") : Parent;
}

} // namespace

TStagingFolder::TStagingFolder(const fs::path& Path)
    : FStaging(Path), FFolder(FStaging.Folder()), FTarget(FolderOf(Path)), FFileName(Path.filename()) {}

TStagingFolder::~TStagingFolder() = default;

namespace {

// True when the regular files A and B hold the same bytes.
bool SameContent(const fs::path& A, const fs::path& B) {
    std::error_code Error;
    if (!fs::is_regular_file(A, Error) || !fs::is_regular_file(B, Error)) return false;
    if (fs::file_size(A, Error) != fs::file_size(B, Error) || Error) return false;
    std::ifstream X(A, std::ios::binary), Y(B, std::ios::binary);
    std::array<char, 65536> BufX{}, BufY{};
    while (X && Y) {
        X.read(BufX.data(), BufX.size());
        Y.read(BufY.data(), BufY.size());
        if (X.gcount() != Y.gcount() ||
            std::memcmp(BufX.data(), BufY.data(), static_cast<size_t>(X.gcount())) != 0)
            return false;
    }
    return !X.bad() && !Y.bad() && X.eof() && Y.eof();
}

} // namespace

bool FileHolds(const fs::path& Path, const std::vector<uint8_t>& Bytes) {
    std::error_code Error;
    if (!fs::is_regular_file(Path, Error) || fs::file_size(Path, Error) != Bytes.size() || Error)
        return false;
    std::ifstream In(Path, std::ios::binary);
    std::vector<char> Content(Bytes.size());
    In.read(Content.data(), static_cast<std::streamsize>(Content.size()));
    return In.gcount() == static_cast<std::streamsize>(Bytes.size()) &&
           std::memcmp(Content.data(), Bytes.data(), Bytes.size()) == 0;
}

std::vector<fs::path> TStagingFolder::Commit(bool Replace) {
    const fs::path Replaced = FFolder / ".replaced";
    std::vector<fs::path> Names;
    for (const fs::directory_entry& E : fs::directory_iterator(FFolder))
        if (E.path().filename() != FFileName && E.path() != Replaced) Names.push_back(E.path().filename());
    std::sort(Names.begin(), Names.end());
    if (fs::exists(FFolder / FFileName)) Names.push_back(FFileName);

    // Every name is checked before anything moves.
    std::vector<fs::path> ToMove;
    for (const fs::path& Name : Names) {
        const fs::path Target = FTarget / Name;
        std::error_code Error;
        const fs::file_status Status = fs::symlink_status(Target, Error);
        if (!fs::exists(Status)) {
            ToMove.push_back(Name);
            continue;
        }
        if (fs::is_directory(Status))
            throw std::runtime_error("cannot write \"" + Target.string() + "\": it is a folder");
        if (Name != FFileName && !Replace) {
            if (SameContent(FFolder / Name, Target)) continue;
            throw std::runtime_error("\"" + Target.string() +
                                     "\" exists and was not named as the output; --force replaces it");
        }
        ToMove.push_back(Name);
    }

    // Replaced files are kept aside until every move succeeded.
    struct TMove {
        fs::path Name;
        bool Kept = false;
    };
    std::vector<TMove> Done;
    try {
        for (const fs::path& Name : ToMove) {
            const fs::path Target = FTarget / Name;
            TMove Move{Name, false};
            std::error_code Error;
            if (fs::exists(fs::symlink_status(Target, Error))) {
                fs::create_directory(Replaced, Error);
                fs::rename(Target, Replaced / Name, Error);
                if (Error)
                    throw std::runtime_error("cannot replace \"" + Target.string() +
                                             "\": " + Error.message());
                Move.Kept = true;
            }
            fs::rename(FFolder / Name, Target, Error);
            if (Error) {
                if (Move.Kept) fs::rename(Replaced / Name, Target, Error);
                throw std::runtime_error("cannot move \"" + Name.string() + "\" into \"" + FTarget.string() +
                                         "\": " + Error.message());
            }
            Done.push_back(Move);
        }
    } catch (...) {
        for (auto It = Done.rbegin(); It != Done.rend(); ++It) {
            std::error_code Ignored;
            fs::remove(FTarget / It->Name, Ignored);
            if (It->Kept) fs::rename(Replaced / It->Name, FTarget / It->Name, Ignored);
        }
        throw;
    }
    return Names;
}

} // namespace qrnconv
