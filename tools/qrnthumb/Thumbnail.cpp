// SPDX-License-Identifier: MIT
#include "tools/qrnthumb/Thumbnail.h"

#include "app/FormScene.h"
#include "app/NoEngineBackEnd.h"
#include "app/Simulation.h"
#include "loader/GLFileQRN.h"
#include "platform/Streams.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/SceneRenderer.h"
#include "tools/cli/ChildMessages.h"
#include "tools/cli/OutputFile.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qrnthumb {

namespace fs = std::filesystem;

namespace {

// A sanitizer reserves terabytes of address space for itself: an address
// space limit would stop it before anything runs.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
constexpr bool kLimitAddressSpace = true;
#endif

std::string Quoted(const std::string& S) {
    return "\"" + S + "\"";
}

// Messages from the child: a kind byte, a 64-bit length, its bytes.
enum : char { kResult = 'R', kError = 'E' };

// The child: draws, sends the picture or the error, and ends without running
// anything of the parent's (no destructors, no exit handlers).
[[noreturn]] void RunChild(int Fd, const fs::path& File, int Size, const TLimits& Limits) {
    if (kLimitAddressSpace) {
        const rlimit Memory{Limits.MemoryBytes, Limits.MemoryBytes};
        ::setrlimit(RLIMIT_AS, &Memory);
    }
    // CPU time as a second bound, should the parent's clock not be heard.
    const auto Cpu = static_cast<rlim_t>(std::ceil(Limits.Seconds)) + 1;
    const rlimit CpuLimit{Cpu, Cpu + 1};
    ::setrlimit(RLIMIT_CPU, &CpuLimit);
    // One picture of a few hundred pixels: Mesa's software rasteriser does
    // it faster on one thread than it starts its others, and in less memory.
    ::setenv("LP_NUM_THREADS", "0", 1);
    int Status = 0;
    try {
        const TPicture Picture = DrawThumbnail(File, Size);
        std::string Payload(8, '\0');
        const uint32_t Dimensions[2] = {static_cast<uint32_t>(Picture.Width),
                                        static_cast<uint32_t>(Picture.Height)};
        std::memcpy(Payload.data(), Dimensions, 8);
        Payload.append(reinterpret_cast<const char*>(Picture.Rgba.data()), Picture.Rgba.size());
        if (!cli::SendChildMessage(Fd, kResult, Payload)) Status = 1;
    } catch (const std::bad_alloc&) {
        cli::SendChildMessage(Fd, kError,
                              "cannot draw " + Quoted(File.string()) + ": it needs more than the " +
                                  std::to_string(Limits.MemoryBytes >> 20) +
                                  " MiB of memory a thumbnail may take");
    } catch (const tumbler::EOffscreenUnavailable& E) {
        // Short of memory, the driver fails to load as if it were missing.
        cli::SendChildMessage(Fd, kError,
                              "cannot draw " + Quoted(File.string()) + ": no OpenGL: " + E.what() +
                                  " (with the " + std::to_string(Limits.MemoryBytes >> 20) +
                                  " MiB of memory a thumbnail may take)");
    } catch (const std::exception& E) {
        cli::SendChildMessage(Fd, kError, "cannot draw " + Quoted(File.string()) + ": " + E.what());
    }
    ::close(Fd);
    ::_exit(Status);
}

} // namespace

int PictureWidth(int Size) {
    return Size;
}

int PictureHeight(int Size) {
    return std::max(1,
                    static_cast<int>(std::lround(static_cast<double>(Size) * kViewerHeight / kViewerWidth)));
}

TPicture DrawThumbnail(const fs::path& File, int Size) {
    if (Size < kMinSize || Size > kMaxSize)
        throw EThumbnailError("a thumbnail is " + std::to_string(kMinSize) + " to " +
                              std::to_string(kMaxSize) + " pixels wide");
    // The programs look for the scene's textures in the current folder,
    // which is the scene's own.
    const fs::path Absolute = fs::absolute(File);
    std::error_code Error;
    if (!fs::is_regular_file(Absolute, Error)) throw EThumbnailError("it is not a file that can be read");
    fs::current_path(Absolute.parent_path());
    GLFileQRN::Initialization();
    tumbler::TGLMaterialLibrary Library;
    tumbler::TGLScene Scene;
    const Unit1::TFormScene Objects = Unit1::BuildFormScene(Scene, Library);
    // The boxes at their starting poses: what the programs show before Start
    // but for the one step they take (0.02 s of engine time, less than a
    // thumbnail's pixel), without running an engine on a file from anywhere.
    // The file is read as a qrn file whatever its name: the desktop chose
    // the thumbnailer by the file's type, and a copy may have any name.
    Unit1::TNoEngineBackEnd BackEnd;
    GLFileQRN::PhysicsWanted = true;
    {
        tumbler::TFileStream Stream(Absolute.string());
        Objects.GLFreeForm1->LoadFromStream("scene.qrn", Stream);
    }
    Unit1::BuildWorld(*Objects.GLFreeForm1, *Objects.DCODE1, BackEnd, {});
    // The focal length FormResize gives the stored width, so that the view
    // spans what the window's does.
    Objects.GLCamera1->SetFocalLength(53.8f);

    TPicture Picture;
    Picture.Width = PictureWidth(Size);
    Picture.Height = PictureHeight(Size);
    std::vector<uint8_t> BottomFirst(static_cast<size_t>(Picture.Width) * Picture.Height * 4);
    {
        tumbler::TOffscreenContext Context(Picture.Width, Picture.Height);
        tumbler::TSceneRenderer Renderer(Context.GL());
        Renderer.Render(tumbler::SceneRoot(*Objects.GLCamera1), *Objects.GLCamera1, Picture.Width,
                        Picture.Height, tumbler::TVector4f{183.0f / 255, 183.0f / 255, 183.0f / 255, 1});
        Context.Read(BottomFirst.data());
    }
    const size_t Row = static_cast<size_t>(Picture.Width) * 4;
    Picture.Rgba.resize(BottomFirst.size());
    for (int Y = 0; Y < Picture.Height; ++Y)
        std::memcpy(Picture.Rgba.data() + static_cast<size_t>(Y) * Row,
                    BottomFirst.data() + static_cast<size_t>(Picture.Height - 1 - Y) * Row, Row);
    BackEnd.Destroy();
    BackEnd.Release();
    return Picture;
}

TPicture ThumbnailIsolated(const fs::path& File, int Size, const TLimits& Limits) {
    if (Size < kMinSize || Size > kMaxSize)
        throw EThumbnailError("a thumbnail is " + std::to_string(kMinSize) + " to " +
                              std::to_string(kMaxSize) + " pixels wide");
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0)
        throw EThumbnailError(std::string("cannot start the drawing: ") + std::strerror(errno));
    const pid_t Child = ::fork();
    if (Child < 0) {
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        throw EThumbnailError(std::string("cannot start the drawing: ") + std::strerror(errno));
    }
    if (Child == 0) {
        ::close(Pipe[0]);
        RunChild(Pipe[1], File, Size, Limits);
    }
    ::close(Pipe[1]);
    const int Fd = Pipe[0];

    // Everything the child sends, until it closes its end or time runs out;
    // never more than one picture of the largest size and a message.
    const size_t Most = size_t{kMaxSize} * kMaxSize * 4 + 65536;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point Deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(Limits.Seconds));
    std::string Buffer;
    bool TimedOut = false, TooMuch = false;
    char Chunk[65536];
    for (;;) {
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
        if (Left <= 0) {
            TimedOut = true;
            break;
        }
        pollfd P{Fd, POLLIN, 0};
        const int Ready = ::poll(&P, 1, static_cast<int>(std::min<long long>(Left, 1000)));
        if (Ready < 0 && errno != EINTR) break;
        if (Ready <= 0) continue;
        const ssize_t N = ::read(Fd, Chunk, sizeof Chunk);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) break;
        Buffer.append(Chunk, static_cast<size_t>(N));
        if (Buffer.size() > Most) {
            TooMuch = true;
            break;
        }
    }
    ::close(Fd);
    if (TimedOut || TooMuch) ::kill(Child, SIGKILL);
    int Status = 0;
    while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    const std::string Name = Quoted(File.string());
    if (TimedOut)
        throw EThumbnailError("cannot draw " + Name + ": it took longer than " +
                              std::to_string(static_cast<long long>(Limits.Seconds)) + " s and was stopped");
    if (Buffer.size() >= 9) {
        const char Kind = Buffer[0];
        uint64_t Length;
        std::memcpy(&Length, Buffer.data() + 1, 8);
        if (Length == Buffer.size() - 9) {
            if (Kind == kError) throw EThumbnailError(Buffer.substr(9));
            uint32_t Dimensions[2];
            if (Kind == kResult && Length >= 8) {
                std::memcpy(Dimensions, Buffer.data() + 9, 8);
                const uint64_t Pixels = uint64_t{Dimensions[0]} * Dimensions[1];
                if (Dimensions[0] == static_cast<uint32_t>(PictureWidth(Size)) &&
                    Dimensions[1] == static_cast<uint32_t>(PictureHeight(Size)) && Length - 8 == Pixels * 4) {
                    TPicture Picture;
                    Picture.Width = static_cast<int>(Dimensions[0]);
                    Picture.Height = static_cast<int>(Dimensions[1]);
                    const auto* First = reinterpret_cast<const uint8_t*>(Buffer.data() + 17);
                    Picture.Rgba.assign(First, First + Pixels * 4);
                    return Picture;
                }
            }
        }
    }
    std::string How = "it ended without a picture";
    if (WIFSIGNALED(Status))
        How = std::string("it was ended by ") + cli::ChildSignalName(WTERMSIG(Status)) + " (signal " +
              std::to_string(WTERMSIG(Status)) + ")";
    else if (WIFEXITED(Status) && WEXITSTATUS(Status) != 0)
        How = "it ended with status " + std::to_string(WEXITSTATUS(Status));
    throw EThumbnailError("cannot draw " + Name + ": the drawing failed (" + How + "; it may take " +
                          std::to_string(Limits.MemoryBytes >> 20) + " MiB of memory and " +
                          std::to_string(static_cast<long long>(Limits.Seconds)) + " s)");
}

void WritePng(const TPicture& Picture, const fs::path& Out) {
    std::string Bytes;
    const auto Append = [](void* Context, void* Data, int Size) {
        static_cast<std::string*>(Context)->append(static_cast<const char*>(Data), static_cast<size_t>(Size));
    };
    if (!stbi_write_png_to_func(Append, &Bytes, Picture.Width, Picture.Height, 4, Picture.Rgba.data(),
                                Picture.Width * 4))
        throw EThumbnailError("cannot encode the thumbnail as PNG");
    try {
        cli::WriteFileWhole(Out, Bytes.data(), Bytes.size());
    } catch (const cli::EOutputError& E) {
        throw EThumbnailError(E.what());
    }
}

} // namespace qrnthumb
