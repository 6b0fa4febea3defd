// SPDX-License-Identifier: MIT
#pragma once
// Scene objects: a tree in which every object owns its children, in order.
// Each object has a local matrix that transforms row vectors (translation in
// row 3), kept in step with its Position, Direction, Up and Scale.

#include "platform/scene/VectorTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tumbler {

class TGLBaseSceneObject {
  public:
    TGLBaseSceneObject() = default;
    virtual ~TGLBaseSceneObject() = default;
    TGLBaseSceneObject(const TGLBaseSceneObject&) = delete;
    TGLBaseSceneObject& operator=(const TGLBaseSceneObject&) = delete;

    virtual const char* ClassName() const { return "TGLBaseSceneObject"; }

    std::string Name;
    bool Visible = true;

    // ------------------------------------------------------------ hierarchy
    // The object this one is a child of; nullptr for a root or a free object.
    TGLBaseSceneObject* Parent() const { return FParent; }
    int Count() const { return static_cast<int>(FChildren.size()); }
    TGLBaseSceneObject& Children(int Index) const;

    // Creates a T appended as the last child. The parent owns it; the returned
    // reference is valid until the parent deletes its children or is destroyed.
    template <typename T, typename... Args> T& AddNewChild(Args&&... A) {
        auto Child = std::make_unique<T>(std::forward<Args>(A)...);
        T& Ref = *Child;
        AdoptChild(std::move(Child));
        return Ref;
    }
    // Appends Child as the last child and takes ownership.
    TGLBaseSceneObject& AdoptChild(std::unique_ptr<TGLBaseSceneObject> Child);
    void DeleteChildren() { FChildren.clear(); }
    // Deletes the children from index First on, the last first; those
    // before First stay. First must lie in 0 .. Count().
    void DeleteChildrenFrom(int First);

    // ------------------------------------------------------- transformation
    // Position is a point (w = 1); Direction and Up are unit vectors (w = 0).
    const TVector4f& Position() const { return FPosition; }
    const TVector4f& Direction() const { return FDirection; }
    const TVector4f& Up() const { return FUp; }
    const TAffineVector& Scale() const { return FScale; }
    void SetPosition(float X, float Y, float Z);
    // Normalised on the way in; a zero vector is ignored.
    void SetDirection(float X, float Y, float Z);
    void SetUp(float X, float Y, float Z);
    void SetScale(const TAffineVector& Scale);

    // The local matrix: row 0 = (Up x Direction) * Scale.x, row 1 = Up *
    // Scale.y, row 2 = Direction * Scale.z, row 3 = Position; or, right after
    // SetMatrix, exactly the matrix set.
    const TMatrix4f& Matrix() const { return FMatrix; }
    // Takes M as the local matrix and derives Position (row 3), Direction
    // (row 2, normalised), Up (row 1, normalised) and Scale (lengths of rows
    // 0 to 2); then marks the transformation changed.
    void SetMatrix(const TMatrix4f& M);
    // Local matrix times the parents' matrices up to the root (row vectors).
    TMatrix4f AbsoluteMatrix() const;

    // Grows by one at every change of the transformation.
    uint64_t TransformationVersion() const { return FTransformationVersion; }

  private:
    void RebuildMatrix();

    TGLBaseSceneObject* FParent = nullptr;
    std::vector<std::unique_ptr<TGLBaseSceneObject>> FChildren;
    TVector4f FPosition{0, 0, 0, 1};
    TVector4f FDirection{0, 0, 1, 0};
    TVector4f FUp{0, 1, 0, 0};
    TAffineVector FScale{1, 1, 1};
    TMatrix4f FMatrix = IdentityHmgMatrix();
    uint64_t FTransformationVersion = 0;
};

// Product A * B of two row-vector matrices (apply A, then B).
TMatrix4f MatrixMultiply(const TMatrix4f& A, const TMatrix4f& B);

// An invisible object that groups others (drawn as nothing).
class TGLDummyCube : public TGLBaseSceneObject {
  public:
    const char* ClassName() const override { return "TGLDummyCube"; }
    float CubeSize = 1;
};

} // namespace tumbler
