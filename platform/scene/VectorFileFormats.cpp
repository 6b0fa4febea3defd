// SPDX-License-Identifier: MIT
#include "platform/scene/VectorFileFormats.h"

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/scene/VectorLists.h"

#include <map>

namespace tumbler {

void TDataFile::SaveToStream(TStream&) {
    // Every format refuses to save unless it overrides this.
    throw EInvalidVectorFile("Saving is not supported by this format");
}

void TVectorFileFormatsList::Add(const std::string& Ext, const std::string& Desc, int DescID,
                                 const TVectorFileClass& Class) {
    // The extension is stored lower-cased, and FindExt lower-cases its query, so matching ignores
    // case. Entries are only appended, never replaced.
    FItems.push_back({AnsiLowerCase(Ext), Desc, Class, DescID});
}

const TVectorFileClass* TVectorFileFormatsList::FindExt(const std::string& Ext) const {
    const std::string Lower = AnsiLowerCase(Ext);
    // Searching from the newest entry lets a later registration of an extension shadow an earlier
    // one; both stay visible through Items.
    for (auto It = FItems.rbegin(); It != FItems.rend(); ++It)
        if (It->Extension == Lower) return &It->VectorFileClass;
    return nullptr;
}

const TVectorFileFormat& TVectorFileFormatsList::Items(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
    return FItems[static_cast<size_t>(Index)];
}

TVectorFileFormatsList& GetVectorFileFormats() {
    // A function-local static is built on first call, so registrations made from other files'
    // static initializers find it constructed.
    static TVectorFileFormatsList Formats;
    return Formats;
}

namespace {
std::map<std::string, TVectorFileClass>& ClassRegistry() {
    static std::map<std::string, TVectorFileClass> Registry;
    return Registry;
}
} // namespace

const TVectorFileClass* FindClass(const std::string& Name) {
    auto It = ClassRegistry().find(Name);
    return It == ClassRegistry().end() ? nullptr : &It->second;
}

void RegisterVectorFileFormat(const std::string& Extension, const std::string& Description,
                              const TVectorFileClass& Class) {
    // The registry is keyed by ClassName: registering the same name again replaces its class
    // there, yet the format list gains another entry.
    ClassRegistry()[Class.ClassName] = Class;
    GetVectorFileFormats().Add(Extension, Description, 0, Class);
}

} // namespace tumbler
