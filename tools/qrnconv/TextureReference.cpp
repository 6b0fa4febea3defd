// SPDX-License-Identifier: MIT
#include "tools/qrnconv/TextureReference.h"

#include <algorithm>

namespace qrnconv {

namespace fs = std::filesystem;

namespace {

// Folds only the bytes 'A' to 'Z' (adding 32); other bytes are left as they are, so the case-free
// look-up matches ASCII case only.
std::string LowerAscii(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + 32);
    return S;
}

bool IsDriveLetter(const std::string& S) {
    return S.size() >= 2 && S[1] == ':' && ((S[0] >= 'A' && S[0] <= 'Z') || (S[0] >= 'a' && S[0] <= 'z'));
}

} // namespace

// E.g. "D:\maps\wall.tga" gives "wall.tga" after the last '\'; "D:wall.tga" has no separator, so
// the drive letter check strips "D:"; "maps/" gives "".
std::string ReferenceFileName(const std::string& Reference) {
    const size_t Slash = Reference.find_last_of("/\\");
    std::string Name = Slash == std::string::npos ? Reference : Reference.substr(Slash + 1);
    if (IsDriveLetter(Name)) Name.erase(0, 2);
    return Name;
}

TTextureResolver::TTextureResolver(const fs::path& ModelFolder, const fs::path& Root) {
    std::error_code Error;
    // Any error is collected in Error and not checked here.
    FFolder = fs::weakly_canonical(fs::absolute(ModelFolder, Error), Error);
    // The default root is taken from the canonical folder, so a model folder given as "." still
    // has a real parent as its root.
    FRoot = Root.empty() ? FFolder.parent_path() : fs::weakly_canonical(fs::absolute(Root, Error), Error);
}

std::optional<fs::path> TTextureResolver::Accept(const fs::path& Candidate) const {
    std::error_code Error;
    // canonical follows symbolic links and fails for a missing file, so a link is judged by where
    // its target really lies.
    const fs::path Real = fs::canonical(Candidate, Error);
    if (Error || !fs::is_regular_file(Real, Error) || Error) return std::nullopt;
    const auto Within = [&](const fs::path& Folder) {
        const fs::path Inside = Real.lexically_relative(Folder);
        // lexically_relative is empty when there is no relative path between the two, and starts
        // with ".." when Real lies outside Folder.
        return !Inside.empty() && !Inside.is_absolute() && *Inside.begin() != "..";
    };
    if (!Within(FFolder) && !Within(FRoot)) return std::nullopt;
    return Real;
}

std::optional<fs::path> TTextureResolver::Resolve(const std::string& Reference) {
    // A reference with an embedded NUL is turned away before any file system call.
    if (Reference.empty() || Reference.find('\0') != std::string::npos) return std::nullopt;
    // 1. As written.
    const fs::path Written(Reference);
    // A relative reference is taken against the model's folder, not the working directory.
    if (auto Found = Accept(Written.is_absolute() ? Written : FFolder / Written)) return Found;
    std::string Generic = Reference;
    std::replace(Generic.begin(), Generic.end(), '\\', '/');
    // Probes a second time only when the reference held a '\' to replace.
    if (Generic != Reference) {
        const fs::path G(Generic);
        if (auto Found = Accept(G.is_absolute() ? G : FFolder / G)) return Found;
    }
    // 2. By its file name.
    const std::string Name = ReferenceFileName(Reference);
    // "." or ".." as the name would only lead to the folder itself or its parent, never to a
    // texture.
    if (Name.empty() || Name == "." || Name == "..") return std::nullopt;
    if (auto Found = Accept(FFolder / Name)) return Found;
    // 3. By its file name in any letter case.
    if (!FFoldedNames) {
        FFoldedNames.emplace();
        std::error_code Error;
        for (fs::directory_iterator It(FFolder, Error), End; !Error && It != End; It.increment(Error)) {
            const std::string Actual = It->path().filename().string();
            auto [Slot, New] = FFoldedNames->try_emplace(LowerAscii(Actual), Actual);
            // When two names fold alike ("Wall.tga" and "wall.TGA"), the smaller in byte order is
            // kept, so the choice does not depend on directory order.
            if (!New && Actual < Slot->second) Slot->second = Actual;
        }
    }
    const auto Folded = FFoldedNames->find(LowerAscii(Name));
    // The case match still goes through Accept, so a match that is a directory or leads outside
    // both folders gives none.
    if (Folded != FFoldedNames->end()) return Accept(FFolder / Folded->second);
    return std::nullopt;
}

} // namespace qrnconv
