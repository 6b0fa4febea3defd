// SPDX-License-Identifier: MIT
#pragma once
// Mesh components: scene objects that hold mesh objects, a skeleton and a
// reference to a material library, and can load a mesh file by name through
// the vector-file format registry.

#include "platform/Streams.h"
#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/MeshObjects.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Skeleton.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tumbler {

class TGLBaseMesh : public TGLBaseSceneObject {
  public:
    const char* ClassName() const override { return "TGLBaseMesh"; }

    TMeshObjectList MeshObjects;
    TSkeleton Skeleton;
    // Not owned; nullptr when unassigned. Must outlive the component's use of it.
    TGLMaterialLibrary* MaterialLibrary = nullptr;

    // Post-load settings: the vertices of a successful load are multiplied by
    // AutoScaling (skipped when it is (1, 1, 1)), then centred on the origin
    // along each axis whose AutoCentering flag is set.
    TAffineVector AutoScaling{1.0f, 1.0f, 1.0f};
    bool AutoCenterX = false, AutoCenterY = false, AutoCenterZ = false;

    // Loads FileName, in this order: opens it for reading (a missing file
    // raises EFOpenError "File not found: \"FileName\""); clears the mesh
    // objects and the skeleton (ClearForLoad; an actor also its animations); picks the format by the
    // lower-cased extension, newest registration first (none: EInvalidVectorFile); creates the format object
    // with this component as owner; suspends update notifications; loads; resumes them and frees the format
    // object, also on failure; then, only after a successful load, runs the post-load steps. A failure of the
    // format object passes to the caller unchanged.
    void LoadFromFile(const std::string& FileName);

    // LoadFromFile with the file's bytes already open in Stream (not owned):
    // FileName only picks the format by its extension. For loading from
    // memory.
    void LoadFromStream(const std::string& FileName, TStream& Stream);

    // Counts structure-changed notices; a view re-reads the geometry when it changes.
    uint64_t StructureVersion() const { return FStructureVersion; }
    void StructureChanged() { ++FStructureVersion; }
    bool IsUpdating() const { return FUpdateCount > 0; }
    // Expires with this component. A view that keeps what it read of a
    // component by its address holds this weakly: a component made later at
    // the same address, with the same version, is then still told apart.
    std::weak_ptr<const void> Identity() const { return FIdentity; }

  protected:
    // Empties the component before a load: mesh objects and skeleton.
    virtual void ClearForLoad();
    virtual void PerformAutoScaling();
    virtual void PerformAutoCentering();

  private:
    uint64_t FStructureVersion = 0;
    int FUpdateCount = 0;
    std::shared_ptr<const void> FIdentity = std::make_shared<const char>('\0');
};

class TGLFreeForm : public TGLBaseMesh {
  public:
    const char* ClassName() const override { return "TGLFreeForm"; }
};

enum class TActorAnimationReference { aarMorph, aarSkeleton, aarNone };

class TGLActor;

// A named range of the actor's skeleton frames. StartFrame and EndFrame stay
// within 0 .. the actor's frame count - 1 (0 when it has no frame), and
// StartFrame <= EndFrame: setting StartFrame past EndFrame moves EndFrame up
// to it, setting EndFrame below StartFrame moves StartFrame down to it. The
// clamping uses the frame count at the time of the setting.
class TActorAnimation {
  public:
    // Owner: the actor whose frames are counted; not owned, outlives this.
    explicit TActorAnimation(const TGLActor& Owner) : FOwner(&Owner) {}

    std::string Name;
    TActorAnimationReference Reference = TActorAnimationReference::aarSkeleton;
    int StartFrame() const { return FStartFrame; }
    int EndFrame() const { return FEndFrame; }
    void SetStartFrame(int Value);
    void SetEndFrame(int Value);

  private:
    int Clamp(int Value) const;
    const TGLActor* FOwner;
    int FStartFrame = 0;
    int FEndFrame = 0;
};

// The animations of one actor, in the order added. Owns its items.
class TActorAnimations {
  public:
    explicit TActorAnimations(const TGLActor& Owner) : FOwner(Owner) {}
    // Appends a new animation (empty name, aarSkeleton, frames 0 .. 0).
    TActorAnimation& Add();
    int Count() const { return FItems.Count(); }
    TActorAnimation& Items(int Index) { return FItems.Items(Index); }
    const TActorAnimation& Items(int Index) const { return FItems.Items(Index); }
    // Index of the first animation named Name (exact match), or -1.
    int IndexOf(const std::string& Name) const;
    void Clear() { FItems.Clear(); }

  private:
    const TGLActor& FOwner;
    TOwnedList<TActorAnimation> FItems;
};

// A mesh component that also takes animations and plays its skeleton's
// frames: setting a frame poses the skeleton and deforms every prepared
// skinned mesh object; a view redraws them from their DeformVersion.
class TGLActor : public TGLBaseMesh {
  public:
    const char* ClassName() const override { return "TGLActor"; }
    TActorAnimations Animations{*this};

    // Number of skeleton frames.
    int FrameCount() const { return Skeleton.Frames.Count(); }
    // Index of the frame last set; 0 after a load.
    int CurrentFrame() const { return FCurrentFrame; }
    // Poses the skeleton in frame Index (clamped to 0 .. FrameCount() - 1)
    // and deforms the skinned mesh objects. Nothing when there is no frame,
    // or when Index is already the current frame and was applied.
    void SetCurrentFrame(int Index);

    // Frames per second of AdvanceTime; at most 0 stops the playing.
    double FrameRate = 10;
    // The frame range AdvanceTime loops over; the whole frame list until an
    // animation is chosen.
    int StartFrame() const { return FStartFrame; }
    int EndFrame() const { return FEndFrame; }
    // Plays the animation at Index: its frames become the range, the time
    // within it restarts, and its StartFrame is set. False, changing
    // nothing, when there is no such animation.
    bool SwitchToAnimation(int Index);
    bool SwitchToAnimation(const std::string& Name) { return SwitchToAnimation(Animations.IndexOf(Name)); }
    // Moves the play time on by Seconds (negative counts as 0) and sets the
    // frame it reaches: StartFrame + floor(time * FrameRate), looping from
    // EndFrame back to StartFrame.
    void AdvanceTime(double Seconds);

  protected:
    void ClearForLoad() override;

  private:
    int FCurrentFrame = 0;
    bool FApplied = false;
    int FStartFrame = 0;
    int FEndFrame = -1; // below StartFrame: the whole frame list
    double FPlayTime = 0;
};

} // namespace tumbler
