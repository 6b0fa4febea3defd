// SPDX-License-Identifier: MIT
#pragma once
// The registry of vector-file formats: which class loads a mesh file of a
// given extension. Format classes derive from TVectorFile and are registered
// once per process with RegisterVectorFileFormat.

#include <memory>
#include <string>
#include <vector>

namespace tumbler {

class TGLBaseMesh;
class TStream;

struct TDataFileCapabilities {
    bool CanRead = false;
    bool CanWrite = false;
};

// A file format object, created per load or save around one call.
class TDataFile {
  public:
    virtual ~TDataFile() = default;
    // Reads the format from Stream into the owner. Raises on failure.
    virtual void LoadFromStream(TStream& Stream) = 0;
    // Saving is refused unless a format overrides it (raises EInvalidVectorFile).
    virtual void SaveToStream(TStream& Stream);
};

class TVectorFile : public TDataFile {
  public:
    // Owner: the mesh component being loaded, not owned; may be nullptr.
    explicit TVectorFile(TGLBaseMesh* AOwner) : FOwner(AOwner) {}
    TGLBaseMesh* Owner() const { return FOwner; }

  private:
    TGLBaseMesh* FOwner;
};

// What the registry knows of a format class: its name, its class-level
// capability query and how to create an object with an owner.
struct TVectorFileClass {
    std::string ClassName;
    TDataFileCapabilities (*Capabilities)() = nullptr;
    std::unique_ptr<TVectorFile> (*Create)(TGLBaseMesh* Owner) = nullptr;
};

struct TVectorFileFormat {
    std::string Extension; // lower-cased, without the dot
    std::string Description;
    TVectorFileClass VectorFileClass;
    int DescResID = 0;
};

class TVectorFileFormatsList {
  public:
    void Add(const std::string& Ext, const std::string& Desc, int DescID, const TVectorFileClass& Class);
    // The class registered for Ext (compared lower-cased), newest registration
    // first; nullptr when none.
    const TVectorFileClass* FindExt(const std::string& Ext) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    const TVectorFileFormat& Items(int Index) const;

  private:
    std::vector<TVectorFileFormat> FItems;
};

// The process's format list, created on first use.
TVectorFileFormatsList& GetVectorFileFormats();

// Registers Class by its name with the class registry, then appends an entry
// (extension lower-cased, description, class, resource number 0) to the format list.
void RegisterVectorFileFormat(const std::string& Extension, const std::string& Description,
                              const TVectorFileClass& Class);

// The class registry: classes registered by name. nullptr when Name is unknown.
const TVectorFileClass* FindClass(const std::string& Name);

} // namespace tumbler
