// SPDX-License-Identifier: MIT
// The "PHS1" reader of unit UQuarnUtilsA1: header, names texts, mesh-link
// list and the three record arrays, converted into the physics tables.

#include "loader/ChunkReader.h"
#include "loader/UQuarnUtilsA1.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace UQuarnUtilsA1 {

using namespace tumbler;

namespace {

// Upper bound on the mesh-link entries of all geometries together. Every
// geometry may name the whole link list, so a small hostile file could ask
// for (links x geometries) entries; past this bound the conversion fails, as
// when memory runs out, but before it allocates or changes a table. Real
// scenes hold a handful per geometry.
constexpr int64_t kMaxMeshLinkEntries = int64_t{1} << 24;

// Byte offsets of the fields of a stored body record.
namespace BodyAt {
constexpr size_t Reserved0 = 0;
constexpr size_t Position = 1;
constexpr size_t Size = 13;
constexpr size_t Orientation = 25;
constexpr size_t Reserved1 = 41;
constexpr size_t Reserved2 = 45;
constexpr size_t Mass = 49;
constexpr size_t Reserved3 = 53;
} // namespace BodyAt
static_assert(BodyAt::Reserved3 + 4 == kBodyRecordSize);

// Byte offsets of the fields of a stored geometry record.
namespace GeomAt {
constexpr size_t GeomType = 0;
constexpr size_t BodyIndex = 1;
constexpr size_t ReservedVector = 5;
constexpr size_t Size = 17;
constexpr size_t ReservedBlock = 29;
constexpr size_t Reserved1 = 45;
constexpr size_t Reserved2 = 49;
constexpr size_t Reserved3 = 53;
constexpr size_t FirstMeshLink = 57;
constexpr size_t MeshLinkCount = 61;
constexpr size_t Reserved4 = 65;
} // namespace GeomAt
static_assert(GeomAt::Reserved4 + 4 == kGeomRecordSize);

TAffineVector Vector3(const uint8_t* Record, size_t Offset) {
    return {FieldAt<float>(Record, Offset), FieldAt<float>(Record, Offset + 4),
            FieldAt<float>(Record, Offset + 8)};
}

// Byte count Count x Size, or -1 when it overflows 32 bits.
int64_t BlockSize(int32_t Count, int32_t Size) {
    int32_t Bytes = 0;
    if (__builtin_mul_overflow(Count, Size, &Bytes)) return -1;
    return Bytes;
}

// The entries k = First + n, n = 0 .. Count - 1, that lie in a link list of
// Total entries (InRange(k, 0, Total - 1)): the index span [Lo, Hi], empty
// when Lo > Hi. Computed in 64 bits, so a huge Count costs nothing.
struct TLinkSpan {
    int64_t Lo, Hi;
    int64_t Size() const { return Hi >= Lo ? Hi - Lo + 1 : 0; }
};
TLinkSpan ValidLinkSpan(int32_t First, int32_t Count, size_t Total) {
    if (Count <= 0) return {0, -1};
    const int64_t Last = static_cast<int64_t>(First) + Count - 1;
    return {std::max<int64_t>(First, 0), std::min<int64_t>(Last, static_cast<int64_t>(Total) - 1)};
}

// Appends the valid entries of the geometry's range in list order, duplicates
// included. A range whose last index overflows 32 bits raises after them: the
// valid entries all come before the overflow.
void AppendMeshLinks(int32_t First, int32_t Count, const std::vector<int32_t>& MeshLinks,
                     std::vector<int32_t>& Out) {
    const TLinkSpan Span = ValidLinkSpan(First, Count, MeshLinks.size());
    if (Span.Size() > 0) Out.insert(Out.end(), MeshLinks.begin() + Span.Lo, MeshLinks.begin() + Span.Hi + 1);
    if (Count > 0 && static_cast<int64_t>(First) + Count - 1 > INT32_MAX)
        throw EIntOverflow("Mesh link index overflows");
}

struct TPhysicsHeader {
    int32_t BodyNamesLength, GeomNamesLength, MeshLinkTotal, BodyCount, GeomCount, JointCount;
};

// Reads Bytes bytes into a fresh buffer of Elements elements, after checking
// them against what the stream still holds, so a hostile count cannot
// allocate more than the file.
template <typename Buffer> void ReadBlock(TChunkReader& Reader, int64_t Bytes, Buffer& Out, size_t Elements) {
    if (Bytes < 0) throw ERangeError("Physics block size overflows");
    Reader.CheckLeft(Bytes);
    Out.resize(Elements);
    Reader.Bytes(Out.data(), static_cast<size_t>(Bytes));
}

bool ReadAndConvert(TChunkReader& Reader, TQRN1Bodys& Bodys, TQRN1Geoms& Geoms, TQRN1Joints& Joints) {
    TPhysicsHeader H{};
    for (int32_t* F : {&H.BodyNamesLength, &H.GeomNamesLength, &H.MeshLinkTotal, &H.BodyCount, &H.GeomCount,
                       &H.JointCount})
        *F = Reader.I32();
    if (H.MeshLinkTotal < 0 || H.BodyCount < 0 || H.GeomCount < 0 || H.JointCount < 0) return false;

    std::string BodyNames, GeomNames;
    std::vector<int32_t> MeshLinks;
    std::vector<uint8_t> RawBodies, RawGeoms, RawJoints;
    if (H.BodyNamesLength > 0)
        ReadBlock(Reader, H.BodyNamesLength, BodyNames, static_cast<size_t>(H.BodyNamesLength));
    if (H.GeomNamesLength > 0)
        ReadBlock(Reader, H.GeomNamesLength, GeomNames, static_cast<size_t>(H.GeomNamesLength));
    if (H.MeshLinkTotal > 0) {
        if (BlockSize(H.MeshLinkTotal, 4) < 0) throw ERangeError("Physics block size overflows");
        const uint8_t* P = Reader.Block(H.MeshLinkTotal, 4);
        MeshLinks.resize(static_cast<size_t>(H.MeshLinkTotal));
        for (size_t I = 0; I < MeshLinks.size(); ++I)
            MeshLinks[I] = FieldAt<int32_t>(P, 4 * I);
    }
    if (H.BodyCount > 0) {
        const int64_t Bytes = BlockSize(H.BodyCount, kBodyRecordSize);
        ReadBlock(Reader, Bytes, RawBodies, static_cast<size_t>(Bytes));
    }
    if (H.GeomCount > 0) {
        const int64_t Bytes = BlockSize(H.GeomCount, kGeomRecordSize);
        ReadBlock(Reader, Bytes, RawGeoms, static_cast<size_t>(Bytes));
    }
    if (H.JointCount > 0) {
        const int64_t Bytes = BlockSize(H.JointCount, kJointRecordSize);
        ReadBlock(Reader, Bytes, RawJoints, static_cast<size_t>(Bytes));
    }
    ConvertPhysicsRecords(RawBodies, RawGeoms, RawJoints, BodyNames, GeomNames, MeshLinks, Bodys, Geoms,
                          Joints);
    return true;
}

} // namespace

std::vector<std::string> SplitNameLines(const std::string& Text) {
    std::vector<std::string> Lines;
    const size_t End = std::min(Text.size(), Text.find('\0'));
    size_t I = 0;
    while (I < End) {
        size_t J = I;
        while (J < End && Text[J] != '\r' && Text[J] != '\n')
            ++J;
        Lines.push_back(Text.substr(I, J - I));
        if (J < End) J += (Text[J] == '\r' && J + 1 < End && Text[J + 1] == '\n') ? 2 : 1;
        I = J;
    }
    return Lines;
}

void ConvertPhysicsRecords(const std::vector<uint8_t>& RawBodies, const std::vector<uint8_t>& RawGeoms,
                           const std::vector<uint8_t>& RawJoints, const std::string& BodyNames,
                           const std::string& GeomNames, const std::vector<int32_t>& MeshLinks,
                           TQRN1Bodys& Bodys, TQRN1Geoms& Geoms, TQRN1Joints& Joints) {
    const size_t BodyCount = RawBodies.size() / kBodyRecordSize;
    const size_t GeomCount = RawGeoms.size() / kGeomRecordSize;
    const size_t JointCount = RawJoints.size() / kJointRecordSize;
    int64_t LinkEntries = 0;
    for (size_t I = 0; I < GeomCount; ++I) {
        const uint8_t* R = RawGeoms.data() + I * kGeomRecordSize;
        LinkEntries += ValidLinkSpan(FieldAt<int32_t>(R, GeomAt::FirstMeshLink),
                                     FieldAt<int32_t>(R, GeomAt::MeshLinkCount), MeshLinks.size())
                           .Size();
        if (LinkEntries > kMaxMeshLinkEntries) throw ERangeError("Too many mesh links");
    }
    // New lengths first: elements start zeroed with empty strings and links.
    Bodys.assign(BodyCount, TQRN1Body{});
    Geoms.assign(GeomCount, TQRN1Geom{});
    Joints.assign(JointCount, TQRN1Joint{});

    const std::vector<std::string> BodyLines = SplitNameLines(BodyNames);
    const std::vector<std::string> GeomLines = SplitNameLines(GeomNames);

    for (size_t I = 0; I < BodyCount; ++I) {
        const uint8_t* R = RawBodies.data() + I * kBodyRecordSize;
        TQRN1Body& B = Bodys[I];
        B.Reserved0 = R[BodyAt::Reserved0];
        if (I < BodyLines.size()) B.Name = BodyLines[I];
        B.Position = Vector3(R, BodyAt::Position);
        B.Size = Vector3(R, BodyAt::Size);
        B.Orientation = {FieldAt<float>(R, BodyAt::Orientation), FieldAt<float>(R, BodyAt::Orientation + 4),
                         FieldAt<float>(R, BodyAt::Orientation + 8),
                         FieldAt<float>(R, BodyAt::Orientation + 12)};
        B.Reserved1 = FieldAt<uint32_t>(R, BodyAt::Reserved1);
        B.Reserved2 = FieldAt<uint32_t>(R, BodyAt::Reserved2);
        B.Mass = FieldAt<float>(R, BodyAt::Mass);
        B.Reserved3 = FieldAt<uint32_t>(R, BodyAt::Reserved3);
    }
    for (size_t I = 0; I < GeomCount; ++I) {
        const uint8_t* R = RawGeoms.data() + I * kGeomRecordSize;
        TQRN1Geom& G = Geoms[I];
        G.GeomType = R[GeomAt::GeomType];
        if (I < GeomLines.size()) G.Name = GeomLines[I];
        G.BodyIndex = FieldAt<int32_t>(R, GeomAt::BodyIndex);
        G.ReservedVector = {FieldAt<uint32_t>(R, GeomAt::ReservedVector),
                            FieldAt<uint32_t>(R, GeomAt::ReservedVector + 4),
                            FieldAt<uint32_t>(R, GeomAt::ReservedVector + 8)};
        G.Size = Vector3(R, GeomAt::Size);
        std::memcpy(G.ReservedBlock.data(), R + GeomAt::ReservedBlock, G.ReservedBlock.size());
        G.Reserved1 = FieldAt<uint32_t>(R, GeomAt::Reserved1);
        G.Reserved2 = FieldAt<uint32_t>(R, GeomAt::Reserved2);
        G.Reserved3 = FieldAt<uint32_t>(R, GeomAt::Reserved3);
        G.Reserved4 = FieldAt<uint32_t>(R, GeomAt::Reserved4);
        const int32_t First = FieldAt<int32_t>(R, GeomAt::FirstMeshLink);
        const int32_t Count = FieldAt<int32_t>(R, GeomAt::MeshLinkCount);
        AppendMeshLinks(First, Count, MeshLinks, G.MeshLinks);
    }
    for (size_t I = 0; I < JointCount; ++I)
        std::memcpy(Joints[I].Bytes.data(), RawJoints.data() + I * kJointRecordSize, kJointRecordSize);
}

bool ReadPhysicsChunk(TStream& Stream, TQRN1Bodys& Bodys, TQRN1Geoms& Geoms, TQRN1Joints& Joints) {
    TChunkReader Reader(Stream);
    if (Reader.Left() < 1 || Reader.U8() != 1) return false;
    try {
        return ReadAndConvert(Reader, Bodys, Geoms, Joints);
    } catch (...) {
        return false;
    }
}

} // namespace UQuarnUtilsA1
