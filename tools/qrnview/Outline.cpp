// SPDX-License-Identifier: MIT
#include "tools/qrnview/Outline.h"

#include <algorithm>
#include <charconv>
#include <exception>

namespace qrnview {

using qrninfo::TJson;

namespace {

// Text of a JSON leaf as the outline shows it.
std::string LeafText(const TJson& V) {
    // Strings show without their JSON quotes and null shows as the word none; numbers, booleans
    // and anything else go through DumpJson.
    if (V.is_string()) return V.get<std::string>();
    if (V.is_null()) return "none";
    return qrninfo::DumpJson(V);
}

// True for an array of up to four numbers (a vector or colour): shown on one line.
bool IsShortVector(const TJson& V) {
    // An empty array passes as well, since all_of is true over no elements, so Item shows it as
    // one leaf rather than as "0 entries".
    if (!V.is_array() || V.size() > 4) return false;
    return std::all_of(V.begin(), V.end(), [](const TJson& E) { return E.is_number() || E.is_string(); });
}

// Caption of an array's second column, for example Count 3 gives "3 entries".
std::string Entries(size_t Count) {
    return std::to_string(Count) + " entries";
}

// Declared ahead because Item and AddChildren call each other to walk nested objects and arrays to
// any depth.
void AddChildren(std::vector<TOutlineNode>& Out, const TJson& V, const std::string& Pointer);

TOutlineNode Item(const std::string& Key, const TJson& V, const std::string& Pointer) {
    TOutlineNode N{Key, {}, Pointer, {}};
    // Objects and long arrays become branches, and an array's caption counts its reported length,
    // which can exceed the entries the report holds; everything else, short vectors included, is a
    // single leaf.
    if (V.is_object() || (V.is_array() && !IsShortVector(V))) {
        if (V.is_array()) N.Value = Entries(qrninfo::ReportedLength(V));
        AddChildren(N.Children, V, Pointer);
    } else {
        N.Value = LeafText(V);
    }
    return N;
}

void AddChildren(std::vector<TOutlineNode>& Out, const TJson& V, const std::string& Pointer) {
    if (V.is_object()) {
        for (const auto& [Key, Child] : V.items())
            Out.push_back(Item(Key, Child, Pointer + "/" + Key));
        return;
    }
    if (!V.is_array()) return;
    // The report holds at most kOutlineArrayLimit entries of an array and
    // then a summary of the rest.
    const size_t Length = qrninfo::ReportedLength(V);
    // When the reported length differs from the held size, the last held element is the report's
    // summary and is not listed; for example, length 100 held as 64 entries plus a summary gives
    // Held 64.
    const size_t Held = V.size() - (Length != V.size() ? 1 : 0);
    const size_t Shown = std::min<size_t>(Held, kOutlineArrayLimit);
    for (size_t I = 0; I < Shown; ++I) {
        const TJson& Child = V[I];
        std::string Key = "[" + std::to_string(I) + "]";
        // An object entry with a string name gets it after its index, as in "[2] Wheel".
        if (Child.is_object() && Child.contains("name") && Child["name"].is_string())
            Key += " " + Child["name"].get<std::string>();
        Out.push_back(Item(Key, Child, Pointer + "/" + std::to_string(I)));
    }
    // Example: Length 100 and Shown 64 add "... 36 more"; the line has no pointer, so selecting it
    // shows no fields and highlights nothing.
    if (Length > Shown) Out.push_back({"... " + std::to_string(Length - Shown) + " more", {}, {}, {}});
}

} // namespace

std::vector<TOutlineNode> BuildOutline(const TJson& Report, const std::string& FileName) {
    std::vector<TOutlineNode> Top;
    // The file line carries the name as its value and no pointer.
    Top.push_back({"file", FileName, {}, {}});
    // A report that is not an object yields only the file line.
    if (!Report.is_object()) return Top;
    for (const char* Key : {"physicsLoaded", "infoText", "beeps"})
        if (Report.contains(Key)) Top.push_back({Key, LeafText(Report[Key]), {}, {}});
    for (const char* Key :
         {"meshObjects", "materials", "skeleton", "animations", "bodys", "geoms", "joints"}) {
        if (!Report.contains(Key)) continue;
        const TJson& V = Report[Key];
        const std::string Pointer = std::string("/") + Key;
        TOutlineNode N{Key, {}, Pointer, {}};
        // Unlike Item, a section that is an array is always expanded, even when it holds four
        // numbers or fewer.
        if (V.is_array()) N.Value = Entries(qrninfo::ReportedLength(V));
        if (V.is_array() || V.is_object())
            AddChildren(N.Children, V, Pointer);
        else
            N.Value = LeafText(V);
        Top.push_back(std::move(N));
    }
    return Top;
}

std::vector<TOutlineNode> PropertiesOf(const TJson& Report, const std::string& Pointer,
                                       const std::string& Caption) {
    std::vector<TOutlineNode> Out;
    // Lines without a pointer, such as the file line or a "... N more" line, show nothing.
    if (Pointer.empty()) return Out;
    try {
        // at with a json_pointer throws on a malformed pointer or a path that is absent; the catch
        // below turns both into an empty list.
        const TJson& V = Report.at(TJson::json_pointer(Pointer));
        // A container's children go straight to the top level of Properties, while a leaf becomes
        // one line captioned with the selected outline key.
        if (V.is_object() || V.is_array())
            AddChildren(Out, V, Pointer);
        else
            Out.push_back(Item(Caption, V, Pointer));
    } catch (const std::exception&) {
        // A pointer that names nothing (or is malformed) shows no fields.
    }
    return Out;
}

THighlight HighlightOf(const std::string& Pointer, const UQuarnUtilsA1::TQRN1Geoms& Geoms) {
    THighlight H;
    // "/meshObjects/3/..." selects mesh 3; "/bodys/2/..." body 2.
    if (Pointer.size() < 2 || Pointer[0] != '/') return H;
    // The section name runs up to the second slash, so "/bodys" on its own highlights nothing.
    const auto Second = Pointer.find('/', 1);
    if (Second == std::string::npos) return H;
    const std::string Section = Pointer.substr(1, Second - 1);
    int Index = -1;
    const char* First = Pointer.data() + Second + 1;
    const char* End = Pointer.data() + Pointer.size();
    // The index must parse at least one digit and end the pointer or be followed by '/';
    // "/bodys/2x" is rejected, and "/bodys/-1" parses to -1 and is rejected as negative.
    const auto [Ptr, Ec] = std::from_chars(First, End, Index);
    if (Ec != std::errc() || Ptr == First || (Ptr != End && *Ptr != '/') || Index < 0) return H;
    if (Section == "meshObjects") H.Mesh = Index;
    if (Section == "bodys") H.Body = Index;
    // A geometry highlights the body it belongs to; a geometry index outside Geoms highlights
    // nothing.
    if (Section == "geoms" && static_cast<size_t>(Index) < Geoms.size())
        H.Body = Geoms[static_cast<size_t>(Index)].BodyIndex;
    return H;
}

} // namespace qrnview
