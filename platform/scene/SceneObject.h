#pragma once
// Scene objects: a tree in which every object owns its children, in order.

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

private:
    TGLBaseSceneObject* FParent = nullptr;
    std::vector<std::unique_ptr<TGLBaseSceneObject>> FChildren;
};

} // namespace tumbler
