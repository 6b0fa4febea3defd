// SPDX-License-Identifier: MIT
// Skinned meshes and animations through the loader: what a skinned mesh
// costs in memory beyond a plain mesh of the same vertices (measured on the
// heap, against the file's size), and how load time grows with the vertex
// count and with frames x bones. Prints its figures; the fastest of three
// runs is taken for each time.

#include "loader/GLFileQRN.h"
#include "platform/Streams.h"
#include "platform/scene/BaseMesh.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>

namespace {

using namespace qrnwriter;

// A strip of Vertices vertices in triangles (0, 1, 2), (3, 4, 5), ...; skinned
// over two bones (vertex i on bone i % 2, one binding each) when Skinned,
// else plain with one stored normal per vertex, so both mesh objects end with
// a vertex, a normal and a normal index per corner.
TQrnFile Mesh(int32_t Vertices, bool Skinned, int32_t Frames) {
    TMeshGroupRecord M;
    M.MeshName = "strip";
    M.BoneCount = Skinned ? 2 : 0;
    M.Vertices.reserve(static_cast<size_t>(Vertices));
    for (int32_t I = 0; I < Vertices; ++I)
        M.Vertices.push_back(
            {static_cast<float>(I % 1000), static_cast<float>(I / 1000), static_cast<float>(I % 3)});
    TFaceGroupRecord G;
    for (int32_t I = 0; I + 2 < Vertices; I += 3)
        G.VertexIndices.insert(G.VertexIndices.end(), {I, I + 1, I + 2});
    if (Skinned) {
        for (int32_t I = 0; I < Vertices; ++I)
            M.BoneIndices.push_back(I % 2);
    } else {
        M.Normals.assign(static_cast<size_t>(Vertices), {0, 0, 1});
        G.NormalIndices = G.VertexIndices;
    }
    M.FaceGroups = {G};
    TQrnFile File;
    if (Skinned) {
        TSkeletonChunk S;
        S.Bones = {{0, -1, "root"}, {1, 0, "arm"}};
        File.Chunks.push_back(S.Chunk());
    }
    File.Chunks.push_back(MeshChunk({M}));
    if (Skinned && Frames > 0) {
        TAnimationRecord A;
        A.Name = "a";
        A.FrameCount = Frames;
        A.Keys.resize(static_cast<size_t>(Frames) * 2);
        File.Chunks.push_back(AnimationChunk({A}));
    }
    return File;
}

// A skeleton of Bones bones in a chain and one animation of Frames frames.
TByteVector Animation(int32_t Bones, int32_t Frames) {
    TSkeletonChunk S;
    for (int32_t B = 0; B < Bones; ++B)
        S.Bones.push_back({static_cast<int16_t>(B), static_cast<int16_t>(B - 1), "b"});
    TAnimationRecord A;
    A.Name = "a";
    A.FrameCount = Frames;
    A.Keys.resize(static_cast<size_t>(Bones) * static_cast<size_t>(Frames));
    for (size_t K = 0; K < A.Keys.size(); ++K)
        A.Keys[K].Rotation = {0.001f * static_cast<float>(K % 100), 0, 0};
    TQrnFile File;
    File.Chunks = {S.Chunk(), AnimationChunk({A})};
    return File.Build();
}

size_t HeapInUse() {
    return mallinfo2().uordblks + mallinfo2().hblkhd;
}

void Load(tumbler::TGLBaseMesh& Owner, const TByteVector& Bytes) {
    tumbler::TMemoryStream Stream(Bytes);
    GLFileQRN::TGLQRNVectorFile Format(&Owner);
    Format.LoadFromStream(Stream);
}

// Heap bytes a loaded component holds (the file's bytes excluded).
template <typename TOwner> size_t LoadedBytes(const TByteVector& Bytes) {
    const size_t Before = HeapInUse();
    auto Owner = std::make_unique<TOwner>();
    Load(*Owner, Bytes);
    return HeapInUse() - Before;
}

double FastestMs(const std::function<void()>& Run) {
    double Best = 1e300;
    for (int I = 0; I < 3; ++I) {
        const auto T0 = std::chrono::steady_clock::now();
        Run();
        Best = std::min(
            Best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - T0).count());
    }
    return Best;
}

} // namespace

int main() {
    // Freed blocks go back to the heap counted by mallinfo, not to mmap.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);

    constexpr int32_t kVertices = 1'000'000;
    const TByteVector Plain = Mesh(kVertices, false, 0).Build();
    const TByteVector SkinnedNoFrames = Mesh(kVertices, true, 0).Build();
    const TByteVector SkinnedAnimated = Mesh(kVertices, true, 1).Build();
    const size_t PlainBytes = LoadedBytes<tumbler::TGLFreeForm>(Plain);
    const size_t BoundBytes = LoadedBytes<tumbler::TGLFreeForm>(SkinnedNoFrames);
    const size_t PreparedBytes = LoadedBytes<tumbler::TGLActor>(SkinnedAnimated);
    std::printf("Memory, %d vertices with one binding each (MB = 10^6 bytes)\n", kVertices);
    std::printf("  plain mesh: file %.1f MB, loaded %.1f MB\n", Plain.size() / 1e6, PlainBytes / 1e6);
    std::printf(
        "  skinned, no frame (bindings only): file %.1f MB, loaded %.1f MB, beyond plain %.1f MB = %.2f x "
        "file\n",
        SkinnedNoFrames.size() / 1e6, BoundBytes / 1e6, (double(BoundBytes) - double(PlainBytes)) / 1e6,
        (double(BoundBytes) - double(PlainBytes)) / double(SkinnedNoFrames.size()));
    std::printf(
        "  skinned, animated actor (bindings and bone-space copies): file %.1f MB, loaded %.1f MB, beyond "
        "plain %.1f MB = %.2f x file\n",
        SkinnedAnimated.size() / 1e6, PreparedBytes / 1e6, (double(PreparedBytes) - double(PlainBytes)) / 1e6,
        (double(PreparedBytes) - double(PlainBytes)) / double(SkinnedAnimated.size()));

    std::printf("\nLoad time of a skinned mesh into an animated actor, by vertex count\n");
    for (int32_t V : {125'000, 250'000, 500'000, 1'000'000}) {
        const TByteVector Bytes = Mesh(V, true, 2).Build();
        const double Ms = FastestMs([&] {
            tumbler::TGLActor Actor;
            Load(Actor, Bytes);
        });
        std::printf("  %9d vertices: %8.1f ms, %6.1f ns/vertex\n", V, Ms, Ms * 1e6 / V);
    }

    std::printf("\nDeforming a skinned mesh to a new frame\n");
    {
        tumbler::TGLActor Actor;
        Load(Actor, Mesh(kVertices, true, 2).Build());
        int Frame = 0;
        const double Ms = FastestMs([&] { Actor.SetCurrentFrame(Frame ^= 1); });
        std::printf("  %9d vertices: %8.1f ms, %6.1f ns/vertex\n", kVertices, Ms, Ms * 1e6 / kVertices);
    }

    std::printf("\nLoad time of an animation, by frames x bones\n");
    for (auto [Bones, Frames] :
         {std::pair{100, 250}, {100, 500}, {100, 1000}, {100, 2000}, {200, 1000}, {400, 500}}) {
        const TByteVector Bytes = Animation(Bones, Frames);
        const double Ms = FastestMs([&] {
            tumbler::TGLActor Actor;
            Load(Actor, Bytes);
        });
        const double Keys = double(Bones) * Frames;
        std::printf("  %4d bones x %5d frames = %8.0f keys: %8.1f ms, %6.1f ns/key\n", Bones, Frames, Keys,
                    Ms, Ms * 1e6 / Keys);
    }
    return 0;
}
