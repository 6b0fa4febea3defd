// SPDX-License-Identifier: MIT
#pragma once
// qrnview's outline: qrninfo's report of the shown file as a tree of
// captions, and what selecting an entry shows (its fields) and highlights
// (a mesh object or a body). Plain data, so that the window only copies it
// into its tree widgets.

#include "loader/UQuarnUtilsA1.h"
#include "tools/qrninfo/JsonReport.h"

#include <string>
#include <vector>

namespace qrnview {

// Children shown under one array of the outline; the rest are counted.
inline constexpr int kOutlineArrayLimit = 64;

// One line of the outline.
struct TOutlineNode {
    std::string Key;     // first column: a field name, "[i]" or "[i] name" for an entry
    std::string Value;   // second column: a leaf's value, "N entries" for an array, or empty
    std::string Pointer; // the JSON pointer of the entry in the report; empty when it has none
    std::vector<TOutlineNode> Children;
};

// The outline's top level: the file (FileName), the load's physicsLoaded,
// infoText and beeps without pointers, then each section present of
// meshObjects, materials, skeleton, animations, bodys, geoms and joints.
// An object lists its fields; an array its first kOutlineArrayLimit entries
// (an entry with a string "name" adds it to its key) and a "... N more" line;
// an array of up to four numbers or strings (a vector, a colour) is one leaf.
std::vector<TOutlineNode> BuildOutline(const qrninfo::TJson& Report, const std::string& FileName);

// The Properties of the entry at Pointer: an object's or array's children,
// or a leaf as one line captioned Caption. Empty when Pointer is empty or
// names nothing in Report.
std::vector<TOutlineNode> PropertiesOf(const qrninfo::TJson& Report, const std::string& Pointer,
                                       const std::string& Caption);

// What an entry highlights in the view: the mesh object of "/meshObjects/i",
// the body of "/bodys/i" and the body of geometry i ("/geoms/i", by Geoms),
// also from any field below them; -1 for none.
struct THighlight {
    int Mesh = -1;
    int Body = -1;
};
THighlight HighlightOf(const std::string& Pointer, const UQuarnUtilsA1::TQRN1Geoms& Geoms);

} // namespace qrnview
