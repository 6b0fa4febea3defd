// SPDX-License-Identifier: MIT
#pragma once
// Shared by the mesh-reader tests: runs ReadMeshGroup on one group written by
// the qrn writer and keeps what it built, also when it raised.

#include "loader/UQuarnUtilsA1.h"
#include "platform/Beep.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <cstdint>

namespace meshtest {

using qrnwriter::TFaceGroupRecord;
using qrnwriter::TMeshGroupRecord;
using tumbler::TAffineVector;

// One call of ReadMeshGroup over a memory stream holding one mesh group.
struct TMeshRead {
    tumbler::TMeshObjectList Meshes;
    UQuarnUtilsA1::TQRNGroupsExs Groups;
    uint64_t Beeps = 0;     // sounded during the call
    int64_t BytesLeft = -1; // in the stream after the call
    int64_t Position = -1;  // of the stream after the call

    // Reads Bytes (a mesh header, then the group) with the header skipped, as
    // the container hands a group over. Exceptions pass through after the
    // beeps and the stream position have been recorded.
    void Run(const qrnwriter::TByteVector& Bytes, bool SkeletonRead = false, int32_t BoneCount = 0) {
        tumbler::TMemoryStream Stream(Bytes);
        Stream.SetPosition(12);
        const uint64_t Before = tumbler::BeepCount();
        struct TRecord {
            TMeshRead& Read;
            tumbler::TMemoryStream& Stream;
            uint64_t Before;
            ~TRecord() {
                Read.Beeps = tumbler::BeepCount() - Before;
                Read.BytesLeft = Stream.BytesLeft();
                Read.Position = Stream.GetPosition();
            }
        } Record{*this, Stream, Before};
        UQuarnUtilsA1::ReadMeshGroup(Stream, Meshes, Groups, SkeletonRead, BoneCount);
    }
    void Run(const TMeshGroupRecord& Group, bool SkeletonRead = false, int32_t BoneCount = 0) {
        Run(Group.Bytes(), SkeletonRead, BoneCount);
    }

    tumbler::TMeshObject& Mesh(int Index = 0) { return Meshes.Items(Index); }
};

// A face group over the given vertex indices, other lists empty.
inline TFaceGroupRecord Triangles(std::vector<int64_t> VertexIndices) {
    TFaceGroupRecord G;
    G.VertexIndices = std::move(VertexIndices);
    return G;
}

} // namespace meshtest
