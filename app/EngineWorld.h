// SPDX-License-Identifier: MIT
#pragma once
// What every engine back-end does the same way with its world and its boxes:
// the life of the world (none, alive, or broken when the engine raised in the
// middle of a call), and moving the visual copies after a step.

#include "app/BackEnd.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/VectorTypes.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Unit1 {

// The world a back-end's globals hold, as the back-end sees it: none, made
// and usable, or left by the engine in an unknown state (broken) because a
// call into it raised. A broken world takes no more steps and is abandoned,
// not destroyed: tearing down a half-updated world could fail again.
enum class TWorldState { None, Alive, Broken };

// Marks the world broken when the guarded engine calls raise, that is when
// the scope is left before Passed().
class TBreakGuard {
  public:
    explicit TBreakGuard(TWorldState& State) : FState(State) {}
    ~TBreakGuard() {
        if (!FPassed) FState = TWorldState::Broken;
    }
    TBreakGuard(const TBreakGuard&) = delete;
    TBreakGuard& operator=(const TBreakGuard&) = delete;
    void Passed() const { FPassed = true; }

  private:
    TWorldState& FState;
    mutable bool FPassed = false;
};

// What every engine back-end answers the same way: its name and clock
// increment, whether its world exists, and how many boxes it made (the
// length of its array of engine handles, a global the back-end names).
// Not copyable: the world it drives is one per process.
template <typename THandle> class TEngineBackEnd : public TBackEnd {
  public:
    TEngineBackEnd(const char* Name, double Increment, const std::vector<THandle>& Boxes)
        : FName(Name), FIncrement(Increment), FBoxes(Boxes) {}
    TEngineBackEnd(const TEngineBackEnd&) = delete;
    TEngineBackEnd& operator=(const TEngineBackEnd&) = delete;

    const char* EngineName() const final { return FName; }
    double ClockIncrement() const final { return FIncrement; }
    // True while the world is alive: made, not destroyed, not broken.
    bool WorldExists() const final { return FState == TWorldState::Alive; }
    int BoxCount() const final { return static_cast<int>(FBoxes.size()); }

  protected:
    TWorldState FState = TWorldState::None;

  private:
    const char* FName;
    double FIncrement;
    const std::vector<THandle>& FBoxes;
};

// Moves every visual copy to its box after a step: for each handle of Boxes
// in order, skipping null handles and boxes without a copy, Place(*copy,
// handle). CopyOf(handle) returns the copy kept with the engine object, or
// nullptr. Allocates nothing.
template <typename THandle, typename TCopyOf, typename TPlace>
void MoveVisualCopies(const std::vector<THandle>& Boxes, TCopyOf CopyOf, TPlace Place) {
    for (const THandle Box : Boxes) {
        if (!Box) continue;
        if (void* Copy = CopyOf(Box)) Place(*static_cast<tumbler::TGLBaseSceneObject*>(Copy), Box);
    }
}

// Sets Object's matrix to M and then restores the scale Object had, so that
// a copy scaled by someone else keeps its size as it follows its box.
inline void PlaceKeepingScale(tumbler::TGLBaseSceneObject& Object, const tumbler::TMatrix4f& M) {
    const tumbler::TAffineVector Scale = Object.Scale();
    Object.SetMatrix(M);
    Object.SetScale(Scale);
}

// The notices of the limits a world reached (TBackEnd::TakeNotice): each
// limit is said once per world, the texts of several joined as sentences,
// kept until taken.
class TLimitNotices {
  public:
    // A new world: nothing said yet.
    void Clear() {
        FSaid = 0;
        FText.clear();
    }
    // Whether limit Kind (0 to 31) was said for this world.
    bool Said(unsigned Kind) const { return (FSaid >> Kind) & 1u; }
    // Adds Text for limit Kind, unless that limit was said before.
    void Say(unsigned Kind, const std::string& Text) {
        if (Said(Kind)) return;
        FSaid |= 1u << Kind;
        FText += FText.empty() ? Text : ". " + Text;
    }
    std::string Take() { return std::exchange(FText, std::string()); }

  private:
    unsigned FSaid = 0;
    std::string FText; // not yet taken
};

// The notice of boxes left out of a step's pair search for a crowd
// (platform/CrowdCells.h): Engine is "ODE" or "Newton", LeftOut the boxes
// the step left out.
inline std::string CrowdNotice(const char* Engine, int Kept, std::size_t LeftOut) {
    return "More than " + std::to_string(Kept) + " boxes lay in one another at one place, the most the " +
           Engine + " world lets touch there: it left " + std::to_string(LeftOut) +
           " boxes past them out of collision in one step, and those pass through everything while they "
           "stay so crowded";
}

// Frees the memory of a back-end's array of engine handles (not the engine
// objects, which the engine owns).
template <typename THandle> void FreeHandles(std::vector<THandle>& Handles) {
    std::vector<THandle>().swap(Handles);
}

} // namespace Unit1
