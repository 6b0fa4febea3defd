// SPDX-License-Identifier: MIT
#include "app/ode/ODELibrary.h"

#include "platform/Exceptions.h"
#include "platform/SharedLibrary.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <variant>

namespace Unit1 {

using namespace tumbler;

namespace {

// Names listed in a message before the rest are only counted.
constexpr size_t kNamesShown = 5;

std::string JoinNames(const std::vector<std::string>& Names, size_t Limit) {
    std::string Text;
    for (size_t I = 0; I < Names.size() && I < Limit; ++I) {
        if (I > 0) Text += ", ";
        Text += Names[I];
    }
    if (Names.size() > Limit) Text += " and " + std::to_string(Names.size() - Limit) + " more";
    return Text;
}

// ODE's error and debug handler: the library's default prints the report
// and aborts the process; this one raises it to the caller of the ODE call.
[[noreturn]] void RaiseODEFailure(int Number, const char* Message, va_list Arguments) {
    char Text[512];
    std::vsnprintf(Text, sizeof Text, Message, Arguments);
    throw EODEFailure("ODE stopped on an internal error (" + std::to_string(Number) + "): " + Text);
}

// ODE's memory, from malloc as ODE's own default takes it, but a request
// that fails raises instead of handing ODE a null pointer it would write
// through (its joint groups and working memory do not check).
[[noreturn]] void RaiseOutOfMemory(dsizeint Size) {
    throw EODEFailure("ODE ran out of memory (" + std::to_string(Size) + " bytes were asked for)");
}

void* AllocateForODE(dsizeint Size) {
    if (void* P = std::malloc(Size ? Size : 1)) return P;
    RaiseOutOfMemory(Size);
}

void* ReallocateForODE(void* P, dsizeint, dsizeint Size) {
    if (void* Q = std::realloc(P, Size ? Size : 1)) return Q;
    RaiseOutOfMemory(Size);
}

void FreeForODE(void* P, dsizeint) {
    std::free(P);
}

// The table, or the message of the failure.
using TLoadResult = std::variant<TODEApi, std::string>;

TLoadResult Load(const std::vector<std::string>& FileNames) {
    std::string Error;
    const TSharedLibrary Library = OpenSharedLibrary(FileNames, Error);
    if (!Library.Handle)
        return "Cannot load the ODE library (" + JoinNames(FileNames, FileNames.size()) + "): " + Error;

    TODEApi Api;
    Api.FileName = Library.FileName;
    std::vector<std::string> Missing;
#define TUMBLER_ODE_LOOKUP(Name)                                                                             \
    Api.Name = reinterpret_cast<decltype(Api.Name)>(SharedLibrarySymbol(Library, #Name));                    \
    if (!Api.Name) Missing.emplace_back(#Name);
    TUMBLER_ODE_ENTRY_POINTS(TUMBLER_ODE_LOOKUP)
#undef TUMBLER_ODE_LOOKUP
    if (!Missing.empty())
        return "The ODE library " + Library.FileName + " lacks the entry point" +
               (Missing.size() > 1 ? "s " : " ") + JoinNames(Missing, kNamesShown);

    // Every dReal crosses the library boundary by value or by pointer, so a
    // library built for the other precision would read garbage.
    Api.dCheckConfiguration = reinterpret_cast<decltype(Api.dCheckConfiguration)>(
        SharedLibrarySymbol(Library, "dCheckConfiguration"));
    constexpr bool DoubleReal = std::is_same_v<dReal, double>;
    const char* Token = DoubleReal ? "ODE_double_precision" : "ODE_single_precision";
    if (Api.dCheckConfiguration && !Api.dCheckConfiguration(Token))
        return "The ODE library " + Library.FileName + " is not built for " +
               (DoubleReal ? "double" : "single") + " precision, which this program needs";
    Api.dSetErrorHandler(&RaiseODEFailure);
    Api.dSetDebugHandler(&RaiseODEFailure);
    Api.dSetAllocHandler(&AllocateForODE);
    Api.dSetReallocHandler(&ReallocateForODE);
    Api.dSetFreeHandler(&FreeForODE);
    return Api;
}

} // namespace

std::vector<std::string> DefaultODELibraryNames() {
    return {"libode.so.8", "libode.so"};
}

const TODEApi& LoadODE(const std::vector<std::string>& FileNames) {
    // One load per list of names for the whole process: the tables must stay
    // put because the back-end keeps pointers to them.
    static std::mutex Lock;
    static std::map<std::vector<std::string>, std::unique_ptr<const TLoadResult>> Loaded;
    const std::lock_guard<std::mutex> Guard(Lock);
    auto& Slot = Loaded[FileNames];
    if (!Slot) Slot = std::make_unique<const TLoadResult>(Load(FileNames));
    if (const auto* Message = std::get_if<std::string>(Slot.get())) throw Exception(*Message);
    return std::get<TODEApi>(*Slot);
}

} // namespace Unit1
