// SPDX-License-Identifier: MIT
// qrnview's outline without a window: the report as a tree, the fields an
// entry shows and what selecting it highlights.

#include "tools/qrnview/Outline.h"

#include <gtest/gtest.h>

using qrninfo::TJson;
using qrnview::TOutlineNode;

namespace {

// Returns the first node with the key, or null when none has it; the callers dereference the
// result directly.
const TOutlineNode* Find(const std::vector<TOutlineNode>& Nodes, const std::string& Key) {
    for (const TOutlineNode& N : Nodes)
        if (N.Key == Key) return &N;
    return nullptr;
}

// The report covers each case the outline treats apart: plain facts, a name that is a number, a
// list of five, a null section, an empty array, and bodys five entries past kOutlineArrayLimit.
TJson Report() {
    TJson R = TJson::object();
    R["file"] = "x.qrn";
    R["ok"] = true;
    R["beeps"] = 2;
    R["physicsLoaded"] = true;
    R["infoText"] = "made by hand";
    R["meshObjects"] = TJson::array();
    R["meshObjects"].push_back({{"name", "hull"}, {"visible", true}, {"min", {0, 0, 0}}});
    // The numeric name leaves this entry's key as a bare "[1]", and five textures are one more
    // than a single line holds.
    R["meshObjects"].push_back({{"name", 7}, {"textures", {"a.png", "b.png", "c.png", "d.png", "e.png"}}});
    R["skeleton"] = nullptr;
    R["bodys"] = TJson::array();
    // The outline shows kOutlineArrayLimit of these and then a single "... 5 more" node.
    for (int I = 0; I < qrnview::kOutlineArrayLimit + 5; ++I)
        R["bodys"].push_back({{"name", "B" + std::to_string(I)}});
    R["geoms"] = TJson::array();
    return R;
}

TEST(OutlineTest, ShowsTheReportAsATree) {
    // The path given here, not the report's own "x.qrn", becomes the file node's value.
    const auto Top = qrnview::BuildOutline(Report(), "/data/x.qrn");
    std::vector<std::string> Keys;
    for (const TOutlineNode& N : Top)
        Keys.push_back(N.Key);
    // The file, the load's facts, then the sections present, in their order.
    EXPECT_EQ(Keys, (std::vector<std::string>{"file", "physicsLoaded", "infoText", "beeps", "meshObjects",
                                              "skeleton", "bodys", "geoms"}));
    // The report's "ok" field has no node of its own, as the expected keys show.
    EXPECT_EQ(Top[0].Value, "/data/x.qrn");
    EXPECT_EQ(Top[1].Value, "true");
    EXPECT_EQ(Top[2].Value, "made by hand");
    // The first four nodes are facts about the load, not sections, so none of them carries a
    // pointer.
    for (int I = 0; I < 4; ++I)
        EXPECT_TRUE(Top[static_cast<size_t>(I)].Pointer.empty()) << Keys[static_cast<size_t>(I)];

    const TOutlineNode& Meshes = *Find(Top, "meshObjects");
    EXPECT_EQ(Meshes.Value, "2 entries");
    EXPECT_EQ(Meshes.Pointer, "/meshObjects");
    ASSERT_EQ(Meshes.Children.size(), 2u);
    // An entry's string name joins its key; a name that is no string does not.
    EXPECT_EQ(Meshes.Children[0].Key, "[0] hull");
    EXPECT_EQ(Meshes.Children[1].Key, "[1]");
    EXPECT_EQ(Meshes.Children[0].Pointer, "/meshObjects/0");
    // A vector of up to four numbers is one line; a longer list is a branch.
    const TOutlineNode& Min = *Find(Meshes.Children[0].Children, "min");
    EXPECT_EQ(Min.Value, "[0,0,0]");
    EXPECT_TRUE(Min.Children.empty());
    EXPECT_EQ(Min.Pointer, "/meshObjects/0/min");
    const TOutlineNode& Textures = *Find(Meshes.Children[1].Children, "textures");
    EXPECT_EQ(Textures.Value, "5 entries");
    EXPECT_EQ(Textures.Children.size(), 5u);

    EXPECT_EQ(Find(Top, "skeleton")->Value, "none");
    EXPECT_EQ(Find(Top, "geoms")->Value, "0 entries");
    EXPECT_TRUE(Find(Top, "geoms")->Children.empty());

    // A long array shows its first entries and counts the rest.
    const TOutlineNode& Bodys = *Find(Top, "bodys");
    // The shown entries are followed by one summary node, which has no pointer and so leads
    // nowhere when selected.
    ASSERT_EQ(Bodys.Children.size(), static_cast<size_t>(qrnview::kOutlineArrayLimit) + 1);
    EXPECT_EQ(Bodys.Children.back().Key, "... 5 more");
    EXPECT_TRUE(Bodys.Children.back().Pointer.empty());
}

TEST(OutlineTest, AnEntryShowsItsFieldsOrItselfAndNothingForABadPointer) {
    const TJson R = Report();
    // The "hull" entry has name, visible and min, so it gives three fields, each with a pointer
    // under the entry's own.
    const auto Fields = qrnview::PropertiesOf(R, "/meshObjects/0", "[0] hull");
    ASSERT_EQ(Fields.size(), 3u);
    EXPECT_EQ(Fields[0].Pointer.rfind("/meshObjects/0/", 0), 0u);
    // A pointer to a plain value gives that value as the single field, under the key passed in.
    const auto Leaf = qrnview::PropertiesOf(R, "/meshObjects/0/visible", "visible");
    ASSERT_EQ(Leaf.size(), 1u);
    EXPECT_EQ(Leaf[0].Key, "visible");
    EXPECT_EQ(Leaf[0].Value, "true");
    // The empty pointer, an unknown section, an index past the end, text without a leading slash
    // and a bad escape all give no fields.
    for (const char* Bad : {"", "/nothing", "/bodys/999", "not a pointer", "/bodys/~9"})
        EXPECT_TRUE(qrnview::PropertiesOf(R, Bad, "x").empty()) << Bad;
}

TEST(OutlineTest, AnEntryHighlightsItsMeshOrBody) {
    // Geom 1 names body 4, so selecting it highlights that body; geom 2 is past the two-entry
    // table.
    UQuarnUtilsA1::TQRN1Geoms Geoms(2);
    Geoms[1].BodyIndex = 4;
    const struct {
        const char* Pointer;
        int Mesh, Body;
    } Cases[] = {
        {"/meshObjects/3", 3, -1},
        {"/meshObjects/3/min/0", 3, -1},
        {"/bodys/2", -1, 2},
        {"/bodys/2/name", -1, 2},
        {"/geoms/1", -1, 4},
        {"/geoms/2", -1, -1},
        {"/joints/0", -1, -1},
        {"/bodys", -1, -1},
        {"/bodys/x", -1, -1},
        {"/bodys/2x", -1, -1},
        {"/bodys/-1", -1, -1},
        {"/bodys/99999999999", -1, -1},
        {"", -1, -1},
    };
    // Only the index right after "/meshObjects" or "/bodys" counts, and deeper paths keep it;
    // text, trailing letters, a minus sign or an overflowing number gives -1.
    for (const auto& C : Cases) {
        const qrnview::THighlight H = qrnview::HighlightOf(C.Pointer, Geoms);
        EXPECT_EQ(H.Mesh, C.Mesh) << C.Pointer;
        EXPECT_EQ(H.Body, C.Body) << C.Pointer;
    }
}

} // namespace
