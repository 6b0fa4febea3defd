// SPDX-License-Identifier: MIT
// TGLActor and its animations: frame ranges, posing and playing.

#include "platform/scene/BaseMesh.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tumbler {

// ------------------------------------------------------------ TActorAnimation

int TActorAnimation::Clamp(int Value) const {
    // With no frames the last index is 0, so every value clamps to 0. With 5 frames, 7 becomes 4
    // and -2 becomes 0.
    const int Last = std::max(FOwner->FrameCount() - 1, 0);
    return std::clamp(Value, 0, Last);
}

void TActorAnimation::SetStartFrame(int Value) {
    FStartFrame = Clamp(Value);
    // Keeps StartFrame <= EndFrame. For example, with range 2 .. 3 and 10 frames, setting the
    // start to 6 gives 6 .. 6.
    if (FStartFrame > FEndFrame) FEndFrame = FStartFrame;
}

void TActorAnimation::SetEndFrame(int Value) {
    FEndFrame = Clamp(Value);
    if (FEndFrame < FStartFrame) FStartFrame = FEndFrame;
}

// ----------------------------------------------------------- TActorAnimations

TActorAnimation& TActorAnimations::Add() {
    // The new item gets the owning actor, so its clamping counts that actor's frames.
    return FItems.AddNew(FOwner);
}

int TActorAnimations::IndexOf(const std::string& Name) const {
    for (int I = 0; I < FItems.Count(); ++I)
        if (FItems.Items(I).Name == Name) return I;
    return -1;
}

// ------------------------------------------------------------------- TGLActor

void TGLActor::SetCurrentFrame(int Index) {
    // Without frames nothing is posed, and the current frame stays as it is.
    if (FrameCount() == 0) return;
    Index = std::clamp(Index, 0, FrameCount() - 1);
    // FApplied lets the first setting after a load through, even when Index equals the 0 that
    // ClearForLoad left.
    if (FApplied && Index == FCurrentFrame) return;
    FCurrentFrame = Index;
    FApplied = true;
    Skeleton.SetCurrentFrame(Skeleton.Frames.Items(Index));
    // One lookup of the bones for all skinned meshes: a file can hold many
    // bones and many skinned meshes.
    std::optional<TBoneMatrixLookup> Bones;
    for (int I = 0; I < MeshObjects.Count(); ++I)
        if (auto* Skinned = dynamic_cast<TSkeletonMeshObject*>(&MeshObjects.Items(I))) {
            // The lookup is built only if some mesh object is skinned, and then it is shared by
            // all of them.
            if (!Bones) Bones.emplace(Skeleton);
            Skinned->ApplyCurrentSkeletonFrame(*Bones);
        }
}

bool TGLActor::SwitchToAnimation(int Index) {
    if (Index < 0 || Index >= Animations.Count()) return false;
    const TActorAnimation& A = Animations.Items(Index);
    FStartFrame = A.StartFrame();
    FEndFrame = A.EndFrame();
    FPlayTime = 0;
    SetCurrentFrame(FStartFrame);
    return true;
}

void TGLActor::AdvanceTime(double Seconds) {
    // !(FrameRate > 0) stops the playing for 0, a negative rate and NaN alike.
    if (FrameCount() == 0 || !(FrameRate > 0)) return;
    if (Seconds > 0) FPlayTime += Seconds;
    int First = FStartFrame, Last = FEndFrame;
    // An end below the start (the -1 left by a load) means the whole frame list.
    if (Last < First) {
        First = 0;
        Last = FrameCount() - 1;
    }
    const double Span = static_cast<double>(Last - First + 1);
    // The time is kept within one loop, so it never loses precision.
    FPlayTime = std::fmod(FPlayTime, Span / FrameRate);
    // The min guards against rounding at the loop's end. For example, at 10 frames per second with
    // range 2 .. 5 (span 4, loop 0.4 s), a time of 0.93 s becomes 0.13 s, floor(1.3) = 1, and
    // frame 3 is set.
    const int Step = std::min(static_cast<int>(std::floor(FPlayTime * FrameRate)), Last - First);
    SetCurrentFrame(First + Step);
}

void TGLActor::ClearForLoad() {
    TGLBaseMesh::ClearForLoad();
    Animations.Clear();
    FCurrentFrame = 0;
    FApplied = false;
    FStartFrame = 0;
    // An end of -1 sends AdvanceTime back to the whole frame list until an animation is chosen.
    FEndFrame = -1;
    FPlayTime = 0;
}

} // namespace tumbler
