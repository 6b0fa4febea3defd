#pragma once
// Mesh components: scene objects that hold mesh objects, a skeleton and a
// reference to a material library, and can load a mesh file by name through
// the vector-file format registry.

#include "platform/scene/MaterialLibrary.h"
#include "platform/scene/MeshObjects.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Skeleton.h"

#include <cstdint>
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
    // objects and the skeleton; picks the format by the lower-cased extension,
    // newest registration first (none: EInvalidVectorFile); creates the format
    // object with this component as owner; suspends update notifications;
    // loads; resumes them and frees the format object, also on failure; then,
    // only after a successful load, runs the post-load steps. A failure of the
    // format object passes to the caller unchanged.
    void LoadFromFile(const std::string& FileName);

    // Counts structure-changed notices; a view re-reads the geometry when it changes.
    uint64_t StructureVersion() const { return FStructureVersion; }
    void StructureChanged() { ++FStructureVersion; }
    bool IsUpdating() const { return FUpdateCount > 0; }

  protected:
    virtual void PerformAutoScaling();
    virtual void PerformAutoCentering();

  private:
    uint64_t FStructureVersion = 0;
    int FUpdateCount = 0;
};

class TGLFreeForm : public TGLBaseMesh {
  public:
    const char* ClassName() const override { return "TGLFreeForm"; }
};

enum class TActorAnimationReference { aarMorph, aarSkeleton, aarNone };

class TActorAnimation {
  public:
    std::string Name;
    TActorAnimationReference Reference = TActorAnimationReference::aarSkeleton;
    int StartFrame = 0;
    int EndFrame = 0;
};

class TGLActor : public TGLBaseMesh {
  public:
    const char* ClassName() const override { return "TGLActor"; }
    std::vector<TActorAnimation> Animations;
};

} // namespace tumbler
