// SPDX-License-Identifier: MIT
#include "tools/qrnconv/OutputFile.h"
#include "tools/qrnconv/GltfWriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qrnconv {

namespace fs = std::filesystem;

namespace {

// A bare file name has an empty parent; "." makes "model.qrn" target the current folder.
fs::path FolderOf(const fs::path& Path) {
    const fs::path Parent = Path.parent_path();
    return Parent.empty() ? fs::path(".") : Parent;
}

} // namespace

// FFolder is read from FStaging, so FStaging has to be constructed first.
TStagingFolder::TStagingFolder(const fs::path& Path)
    : FStaging(Path), FFolder(FStaging.Folder()), FTarget(FolderOf(Path)), FFileName(Path.filename()) {}

TStagingFolder::~TStagingFolder() = default;

namespace {

// True when the regular files A and B hold the same bytes.
bool SameContent(const fs::path& A, const fs::path& B) {
    // Sizes are compared before any byte is read; then 64 KiB chunks are compared, the last one
    // partial, with gcount and memcmp.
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
    // Both streams must have reached end of file without a read error; stopping early on failbit
    // alone gives false.
    return !X.bad() && !Y.bad() && X.eof() && Y.eof();
}

} // namespace

// A size mismatch returns false without reading; otherwise the whole file is read into memory and
// compared once.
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

namespace {

// A relative URI's percent escapes decoded; "" for anything but a plain
// file name (a folder part, a scheme, a data URI, a bad escape).
std::string FileNameOfUri(const std::string& Uri) {
    // "my%20car.bin" gives "my car.bin". An escape is checked after decoding, so "%2F" cannot
    // bring in a folder part. ':' rules out schemes and data URIs.
    std::string Name;
    for (size_t I = 0; I < Uri.size(); ++I) {
        if (Uri[I] != '%') {
            Name += Uri[I];
            continue;
        }
        // Both hex digits after '%' must be there: "%4" at the end of the URI gives "".
        if (I + 2 >= Uri.size() || !std::isxdigit(static_cast<unsigned char>(Uri[I + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(Uri[I + 2])))
            return "";
        Name += static_cast<char>(std::stoi(Uri.substr(I + 1, 2), nullptr, 16));
        I += 2;
    }
    if (Name.empty() || Name.find_first_of("/\\:") != std::string::npos || Name == "." || Name == "..")
        return "";
    return Name;
}

// "STEM_image<N>.<ext>": a name qrnconv gives an image beside a .gltf.
bool IsImageName(const std::string& Name, const std::string& Stem) {
    // With stem "car", "car_image12.png" matches, while "car_image.png" (no digits), "car_image3."
    // (no extension) and "car_image3.tar.gz" (a '.' in the extension) do not.
    const std::string Prefix = Stem + "_image";
    if (Name.rfind(Prefix, 0) != 0) return false;
    size_t I = Prefix.size();
    const size_t Digits = I;
    while (I < Name.size() && std::isdigit(static_cast<unsigned char>(Name[I])))
        ++I;
    if (I == Digits || I >= Name.size() || Name[I] != '.') return false;
    const std::string Extension = Name.substr(I + 1);
    return !Extension.empty() && std::all_of(Extension.begin(), Extension.end(), [](char C) {
        return std::isalnum(static_cast<unsigned char>(C)) != 0;
    });
}

// Above these sizes a companion list is not looked for: a .gltf over 64 MiB is not parsed, and
// only the first 64 KiB of an OBJ are searched.
constexpr uintmax_t kMaxCompanionListingBytes = uintmax_t{64} << 20;
constexpr std::streamsize kObjHeadBytes = 64 * 1024;

} // namespace

// Only names shaped as qrnconv names its own companions are listed, so other files a model refers
// to are never claimed. A missing or irregular file, or one of another extension, gives an empty
// set.
std::set<std::string> CompanionsNamedBy(const fs::path& Path) {
    std::set<std::string> Names;
    std::error_code Error;
    if (!fs::is_regular_file(Path, Error)) return Names;
    const std::string Stem = Path.stem().string();
    std::string Extension = Path.extension().string();
    std::transform(Extension.begin(), Extension.end(), Extension.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    std::ifstream In(Path, std::ios::binary);
    if (Extension == ".gltf") {
        const uintmax_t Size = fs::file_size(Path, Error);
        if (Error || Size > kMaxCompanionListingBytes) return Names;
        // The parse does not throw: malformed JSON yields a value that is not an object, and the
        // set stays empty.
        const nlohmann::json J = nlohmann::json::parse(In, nullptr, /*allow_exceptions=*/false);
        if (!J.is_object()) return Names;
        for (const char* Key : {"buffers", "images"}) {
            const auto List = J.find(Key);
            if (List == J.end() || !List->is_array()) continue;
            for (const nlohmann::json& Item : *List) {
                if (!Item.is_object() || !Item.contains("uri") || !Item["uri"].is_string()) continue;
                const std::string Name = FileNameOfUri(Item["uri"].get<std::string>());
                // A .gltf's companions carry the stem made safe for every
                // reader (see CompanionStem).
                const std::string Safe = CompanionStem(Path);
                if (Name == Safe + ".bin" || IsImageName(Name, Safe)) Names.insert(Name);
            }
        }
    } else if (Extension == ".obj") {
        // The exporter names its material file near the top.
        std::string Head(static_cast<size_t>(kObjHeadBytes), '\0');
        In.read(Head.data(), kObjHeadBytes);
        Head.resize(static_cast<size_t>(In.gcount()));
        size_t Line = 0;
        while (Line < Head.size()) {
            size_t End = Head.find('\n', Line);
            if (End == std::string::npos) End = Head.size();
            std::string Text = Head.substr(Line, End - Line);
            if (!Text.empty() && Text.back() == '\r') Text.pop_back();
            // The line must be exactly "mtllib " and the stem's .mtl: "mtllib  car.mtl" with two
            // spaces, or "mtllib other.mtl", is not listed.
            if (Text.rfind("mtllib ", 0) == 0 && Text.substr(7) == Stem + ".mtl")
                Names.insert(Text.substr(7));
            Line = End + 1;
        }
    }
    return Names;
}

// Companions are moved in sorted order and the output file last, so it appears only after the
// files it names are in place.
std::vector<fs::path> TStagingFolder::Commit(bool Replace, const std::set<std::string>& Owned) {
    // ".replaced" in the staging folder holds the target's earlier files during the moves and is
    // never moved itself.
    const fs::path Replaced = FFolder / ".replaced";
    std::vector<fs::path> Names;
    for (const fs::directory_entry& E : fs::directory_iterator(FFolder))
        if (E.path().filename() != FFileName && E.path() != Replaced) Names.push_back(E.path().filename());
    std::sort(Names.begin(), Names.end());
    // The output file may be missing from staging; it is then not listed.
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
        // A folder at the target is refused even with Replace.
        if (fs::is_directory(Status))
            throw std::runtime_error("cannot write \"" + Target.string() + "\": it is a folder");
        // The output file may always be replaced. A companion needs Replace or an entry in Owned,
        // unless the target already holds the same bytes: it is then left alone yet stays in
        // Names.
        if (Name != FFileName && !Replace && !Owned.count(Name.string())) {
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
                // This move is not yet in Done, so its kept file is put back here before the
                // throw.
                if (Move.Kept) fs::rename(Replaced / Name, Target, Error);
                throw std::runtime_error("cannot move \"" + Name.string() + "\" into \"" + FTarget.string() +
                                         "\": " + Error.message());
            }
            Done.push_back(Move);
        }
    } catch (...) {
        // Moves are undone newest first: each moved file is removed and the file it replaced is
        // renamed back; errors are ignored.
        for (auto It = Done.rbegin(); It != Done.rend(); ++It) {
            std::error_code Ignored;
            fs::remove(FTarget / It->Name, Ignored);
            if (It->Kept) fs::rename(Replaced / It->Name, FTarget / It->Name, Ignored);
        }
        throw;
    }
    // The earlier output's companions that the new one does not have.
    for (const std::string& Name : Owned) {
        if (std::find(Names.begin(), Names.end(), fs::path(Name)) != Names.end()) continue;
        std::error_code Ignored;
        if (fs::is_regular_file(fs::symlink_status(FTarget / Name, Ignored)))
            fs::remove(FTarget / Name, Ignored);
    }
    // Names also holds companions skipped as identical, so they are counted as part of the new
    // output.
    return Names;
}

} // namespace qrnconv
