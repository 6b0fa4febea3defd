// SPDX-License-Identifier: MIT
#pragma once
// Where a model's texture reference leads: a regular file inside the model's
// folder or the texture root above it (by default the folder's parent, for
// the common "../textures/" layout), found forgivingly, since models travel
// between systems with the paths their authors' machines gave them
// ("D:\maps\wall.tga", a name in another letter case). Never a file outside
// those, not even through a symbolic link: a model must not make us point a
// scene at files elsewhere on the machine.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace qrnconv {

class TTextureResolver {
  public:
    // ModelFolder: the folder of the model file; Root: the folder whose tree
    // references may also lead into, the model folder's parent when empty.
    // Both made canonical here.
    explicit TTextureResolver(const std::filesystem::path& ModelFolder,
                              const std::filesystem::path& Root = {});

    // The canonical path of the file Reference leads to, trying in order:
    // 1. the reference as written, relative to the model's folder (or
    //    absolute), '\' read as '/' when the name as written is not there;
    // 2. its file name (the part after the last '/' or '\', a drive letter
    //    "X:" dropped) in the model's folder;
    // 3. that file name in the model's folder regardless of ASCII letter case
    //    (the first such name in byte order when there are several).
    // A candidate counts only when it is a regular file (symbolic links
    // followed) whose canonical path lies inside the model's folder or the
    // root. Returns none when no candidate counts.
    std::optional<std::filesystem::path> Resolve(const std::string& Reference);

    const std::filesystem::path& Folder() const { return FFolder; }
    const std::filesystem::path& Root() const { return FRoot; }

  private:
    std::optional<std::filesystem::path> Accept(const std::filesystem::path& Candidate) const;

    std::filesystem::path FFolder, FRoot;
    // Lower-case file name to the first actual name of the folder with it;
    // read once, on the first look-up that needs it.
    std::optional<std::map<std::string, std::string>> FFoldedNames;
};

// The file name part of a reference: after the last '/' or '\', without a
// leading drive letter "X:". Empty when the reference ends in a separator.
std::string ReferenceFileName(const std::string& Reference);

} // namespace qrnconv
