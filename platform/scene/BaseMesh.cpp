// SPDX-License-Identifier: MIT
#include "platform/scene/BaseMesh.h"

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/scene/VectorFileFormats.h"

#include <algorithm>
#include <limits>

namespace tumbler {

namespace {
// Keeps the update notifications suspended while it lives.
class TUpdateSuspension {
  public:
    // The counter is held by reference, so IsUpdating stays true from construction to destruction,
    // also when the load throws.
    explicit TUpdateSuspension(int& Count) : FCount(Count) { ++FCount; }
    ~TUpdateSuspension() { --FCount; }
    TUpdateSuspension(const TUpdateSuspension&) = delete;
    TUpdateSuspension& operator=(const TUpdateSuspension&) = delete;

  private:
    int& FCount;
};
} // namespace

void TGLBaseMesh::LoadFromFile(const std::string& FileName) {
    // The file is opened first, so a missing file raises before the component is cleared.
    TFileStream Stream(FileName);
    LoadFromStream(FileName, Stream);
}

void TGLBaseMesh::LoadFromStream(const std::string& FileName, TStream& Stream) {
    // The component is cleared before the extension is checked, so an unknown extension leaves it
    // empty.
    ClearForLoad();
    const std::string Ext = ExtractFileExt(FileName);
    const TVectorFileClass* Class = GetVectorFileFormats().FindExt(Ext);
    if (!Class)
        throw EInvalidVectorFile("Unknown vector file extension \"" + Ext + "\" of \"" + FileName + "\"");
    {
        std::unique_ptr<TVectorFile> Format = Class->Create(this);
        // The suspension ends and the format object is freed at the closing brace, before the
        // post-load steps, also when an exception passes through.
        TUpdateSuspension Suspended(FUpdateCount);
        Format->LoadFromStream(Stream);
    }
    PerformAutoScaling();
    PerformAutoCentering();
    // Reached only after a successful load. The version bump tells views to re-read the geometry.
    StructureChanged();
}

void TGLBaseMesh::ClearForLoad() {
    MeshObjects.Clear();
    Skeleton.Clear();
}

void TGLBaseMesh::PerformAutoScaling() {
    // The comparison is exact. Any other factor, even (1, 1, 2), multiplies every vertex of every
    // mesh object component by component.
    if (AutoScaling == TAffineVector{1.0f, 1.0f, 1.0f}) return;
    for (int I = 0; I < MeshObjects.Count(); ++I)
        for (auto& V : MeshObjects.Items(I).Vertices.Items())
            for (int K = 0; K < 3; ++K)
                V[K] *= AutoScaling[K];
}

void TGLBaseMesh::PerformAutoCentering() {
    const bool Axis[3] = {AutoCenterX, AutoCenterY, AutoCenterZ};
    if (!Axis[0] && !Axis[1] && !Axis[2]) return;
    TAffineVector Min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                      std::numeric_limits<float>::max()};
    // Starts from an inverted box (max float and its negation), so the first vertex sets both
    // bounds on each axis.
    TAffineVector Max{-Min[0], -Min[1], -Min[2]};
    bool Any = false;
    for (int I = 0; I < MeshObjects.Count(); ++I)
        for (const auto& V : MeshObjects.Items(I).Vertices.Items())
            for (int K = 0; K < 3; ++K) {
                Min[K] = std::min(Min[K], V[K]);
                Max[K] = std::max(Max[K], V[K]);
                Any = true;
            }
    // No vertex in any mesh object, so there is nothing to centre.
    if (!Any) return;
    for (int I = 0; I < MeshObjects.Count(); ++I)
        for (auto& V : MeshObjects.Items(I).Vertices.Items())
            for (int K = 0; K < 3; ++K)
                if (Axis[K]) V[K] -= (Min[K] + Max[K]) * 0.5f;
}

} // namespace tumbler
