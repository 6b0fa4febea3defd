// SPDX-License-Identifier: MIT
#pragma once
// Chunk readers of the `qrn` model format and the records they produce. Each
// reader takes the loading stream positioned on its data and leaves it right
// after the data it is responsible for.

#include "platform/Streams.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/MeshObjects.h"
#include "platform/scene/Skeleton.h"
#include "platform/scene/TextureImage.h"
#include "platform/scene/VectorTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tumbler {
class TGLBaseMesh;
class TGLActor;
} // namespace tumbler

namespace UQuarnUtilsA1 {

using tumbler::TAffineVector;
using tumbler::TStream;
using tumbler::TVector4f;

// ------------------------------------------------------------ physics tables

// One body of the physics world, as the programs read it.
struct TQRN1Body {
    uint8_t Reserved0 = 0;
    std::string Name;
    TAffineVector Position{};
    TAffineVector Size{};
    TVector4f Orientation{}; // x, y, z (imaginary part), w (real part); not normalised
    uint32_t Reserved1 = 0;
    uint32_t Reserved2 = 0;
    float Mass = 0;
    uint32_t Reserved3 = 0;
};
using TQRN1Bodys = std::vector<TQRN1Body>;

// One collision geometry. MeshLinks holds the valid entries of the
// geometry's range of the file's mesh-link list: indices into the mesh-object
// list of the component that loaded the file.
struct TQRN1Geom {
    uint8_t GeomType = 0; // 1 = box
    std::string Name;
    int32_t BodyIndex = 0;
    std::array<uint32_t, 3> ReservedVector{};
    TAffineVector Size{};
    std::array<uint8_t, 16> ReservedBlock{};
    uint32_t Reserved1 = 0;
    uint32_t Reserved2 = 0;
    uint32_t Reserved3 = 0;
    uint32_t Reserved4 = 0;
    std::vector<int32_t> MeshLinks;
};
using TQRN1Geoms = std::vector<TQRN1Geom>;

// A joint record, kept as its 101 bytes; nothing reads its fields.
struct TQRN1Joint {
    std::array<uint8_t, 101> Bytes{};
};
using TQRN1Joints = std::vector<TQRN1Joint>;

// On-disk sizes of the physics records.
constexpr int kBodyRecordSize = 57;
constexpr int kGeomRecordSize = 69;
constexpr int kJointRecordSize = 101;

// True when Low <= Value <= High (signed); false for every value when Low > High.
bool InRange(int32_t Value, int32_t Low, int32_t High);

// Reads one "PHS1" chunk's data into the three tables. Returns false, without
// raising, when the version byte is not 1 (one byte consumed, tables
// untouched) or on any error after it (a negative or overflowing count, data
// running past the end of the stream, a short read, a link index overflow);
// tables already resized by the conversion then keep what was converted. On
// success the stream stands right after the joint records.
bool ReadPhysicsChunk(TStream& Stream, TQRN1Bodys& Bodys, TQRN1Geoms& Geoms, TQRN1Joints& Joints);

// The second half of ReadPhysicsChunk: fills the tables from the raw records
// (BodyCount x 57, GeomCount x 69, JointCount x 101 bytes), the two names
// texts and the mesh-link list. Raises tumbler::EIntOverflow when a link index
// overflows 32 bits (the tables then keep what was converted), and
// tumbler::ERangeError, before any table changes, when the geometries together
// ask for more than 2^24 mesh-link entries (a hostile file could otherwise ask
// for links x geometries entries).
void ConvertPhysicsRecords(const std::vector<uint8_t>& RawBodies, const std::vector<uint8_t>& RawGeoms,
                           const std::vector<uint8_t>& RawJoints, const std::string& BodyNames,
                           const std::string& GeomNames, const std::vector<int32_t>& MeshLinks,
                           TQRN1Bodys& Bodys, TQRN1Geoms& Geoms, TQRN1Joints& Joints);

// Splits a names text into lines: CR, LF or CR LF end a line, a zero byte ends
// the text, a final break starts no extra line.
std::vector<std::string> SplitNameLines(const std::string& Text);

// ---------------------------------------------------------------- mesh groups

struct TQRNGroupsEx {
    std::string GroupName;
    uint8_t GroupFlag = 0;
};
using TQRNGroupsExs = std::vector<TQRNGroupsEx>;

// While true, plain mesh objects stored without normals get computed normals.
extern bool CalcMissingNormals;

// Reads one mesh group (positioned at its name) into one new mesh object
// appended to MeshObjects: a TSkeletonMeshObject when SkeletonRead, else a
// TMeshObject. Resizes Groups to the group's face-group count. Raises on
// failure; what was created before stays.
void ReadMeshGroup(TStream& Stream, tumbler::TMeshObjectList& MeshObjects, TQRNGroupsExs& Groups,
                   bool SkeletonRead, int32_t BoneCount);

// ------------------------------------------------------------------ materials

// One entry of a "MAL1" chunk: the material's name and its texture spec, the
// texture file name optionally followed by a colon and the name of the
// material whose texture serves as the second texture.
struct TMaterialSaveRecA {
    std::string MaterialName;
    std::string TextureSpec;
};
using TMaterialSaveRecsA = std::vector<TMaterialSaveRecA>;

// The property record of material types 2 (100 bytes) and 3 (101 bytes: the
// same followed by MappingMode). Enumerations are kept as the bytes stored.
struct TMaterialPropsRec3 {
    TVector4f Ambient{};
    TVector4f Diffuse{};
    TVector4f Emission{};
    TVector4f Specular{};
    TVector4f EnvColor{};
    uint8_t Shininess = 0;
    float ImageBrightness = 0;
    float ImageGamma = 0;
    float NormalMapScale = 0;
    uint8_t BlendingMode = 0;
    uint8_t ImageAlpha = 0;
    uint8_t TextureMode = 0;
    uint8_t TextureWrap = 0;
    uint8_t TextureFormat = 0;
    uint8_t TextureEnabled = 0; // 1 = enabled, any other value = disabled
    uint8_t ApplyProps = 0;     // 0 = the record is ignored
    uint8_t MappingMode = 0;    // type 3 only
};
using TMaterialPropsRecs = std::vector<TMaterialPropsRec3>;

// On-disk sizes of the property records.
constexpr int kMaterialPropsRec2Size = 100;
constexpr int kMaterialPropsRec3Size = 101;

// Reads the data of one "MAL1" chunk (positioned after its material header)
// into MaterialLibrary, which may be nullptr: the data is then read to its end
// and discarded. Type 0 reads the type byte alone. Raises EAssertionFailed
// "Wrong material type. Download a new version of UQuarnUtils file."
// (UQuarnUtilsA1, line 334) for a type above 3, before anything else is read;
// raises on a negative or oversized count, data running past the end of the
// stream, and a texture file that exists but does not decode. Materials
// handled before a failure stay in the library. On success the stream stands
// right after the last entry.
// Texture files are decoded through Images, which the container keeps for the
// whole load; the form without it uses a cache of its own for this chunk.
void ReadMaterialChunk(TStream& Stream, tumbler::TGLMaterialLibrary* MaterialLibrary,
                       tumbler::TTextureImageCache& Images);
void ReadMaterialChunk(TStream& Stream, tumbler::TGLMaterialLibrary* MaterialLibrary);

// For each entry in order: finds the library material of its name or adds
// one, loads its texture image when the texture file exists (an added one
// then becomes a texture material), and sets its Texture2Name. Nothing when
// MaterialLibrary is nullptr. Raises when an existing texture file does not
// decode; entries before it stay applied.
// Names are looked up through an index, so many entries cost linear time.
void ApplyMaterialNames(const TMaterialSaveRecsA& Names, tumbler::TGLMaterialLibrary* MaterialLibrary,
                        tumbler::TTextureImageCache& Images);
void ApplyMaterialNames(const TMaterialSaveRecsA& Names, tumbler::TGLMaterialLibrary* MaterialLibrary);

// For each entry whose record has ApplyProps != 0 and whose material is in the
// library: sets blending, colours, shininess, texture enabling and texture
// settings from its record, MappingMode only for MaterialType 3. Nothing when
// MaterialLibrary is nullptr. Props must be as long as Names.
void ApplyMaterialProps(const TMaterialSaveRecsA& Names, const TMaterialPropsRecs& Props,
                        uint8_t MaterialType, tumbler::TGLMaterialLibrary* MaterialLibrary);

// ------------------------------------------------------ skeleton and animations

// One bone record of an "SKL1" chunk.
struct TSkelBone {
    std::string Name;
    int16_t BoneID = 0;
    int16_t ParentID = -1; // -1: a root bone
};
using TSkelBones = std::vector<TSkelBone>;

// One key of an animation: the bone's translation relative to its parent and
// its rotation angles (radians) about x, y and z.
struct TSkelBoneKey {
    TAffineVector Position{};
    TAffineVector Rotation{};
};
constexpr int kSkelBoneKeySize = 24;

struct TSkelAnim2 {
    std::string Name;
    std::vector<TSkelBoneKey> Keys; // FrameCount x BoneCount, frame-major
};

// Reads one "SKL1" chunk's data (positioned on its type byte) and builds the
// bones in Owner's skeleton. Raises EAssertionFailed "Wrong skeletone type.
// Download a new version of the loader from Quarn3D site." (UQuarnUtilsA1,
// line 718) for a type of 2 or more; ERangeError for a negative BoneCount;
// EReadError when the records run past the end of the stream (checked before
// the bone table is sized). All records are read before the first bone is
// created; then BuildSkeletonBones's failures apply. On success the stream
// stands after the last bone record.
void ReadSkeletonChunk(TStream& Stream, tumbler::TGLBaseMesh& Owner, int32_t BoneCount);

// Creates one bone per record, in order: a ParentID of -1 appends a root,
// any other appends the bone as the last child of the first bone created so
// far with that ID (depth-first pre-order). Raises EAssertionFailed "Error !
// Skeletone is already exisxts" (line 706) when the skeleton has root bones
// already, creating none; "Error ! Parent bone number ( <ParentID> ) is not
// valid." (line 696) when no bone has the parent's ID; EReadError when a bone
// would lie deeper than tumbler::kMaxSkeletonDepth. Bones created before a
// failure stay.
void BuildSkeletonBones(tumbler::TSkeleton& Skeleton, const TSkelBones& Bones);

// Reads one animation body (positioned after its 12-byte header) into Actor:
// FrameCount frames named "a<index>" (numbered on from the frames already
// there), each with BoneCount keys, and one TActorAnimation over them.
// Raises EAssertionFailed "Wrong skeleton type. Download a new version of
// UQuarnUtils file." (line 768) when the type byte is not 1; EIntOverflow
// when FrameCount x BoneCount, or its byte count, leaves 32 bits; ERangeError
// when it is negative; EReadError when the keys run past the end of the
// stream (checked before anything is sized). FrameCount x BoneCount = 0 is
// no failure: one beep, nothing created, the stream stands after the name.
void ReadAnimation(TStream& Stream, tumbler::TGLActor& Actor, int32_t FrameCount, int32_t BoneCount);

} // namespace UQuarnUtilsA1
