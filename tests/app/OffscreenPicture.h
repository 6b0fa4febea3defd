// SPDX-License-Identifier: MIT
#pragma once
// A scene drawn through the renderer into an offscreen context and read
// back top row first, as a window's picture is: what the offscreen tests
// compare.

#include "platform/gl/OffscreenContext.h"
#include "platform/gl/SceneRenderer.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Scene.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace apptest {

struct TRgba {
    uint8_t R = 0, G = 0, B = 0, A = 0;
    bool operator==(const TRgba&) const = default;
};

struct TRgbaPicture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Pixels; // RGBA, top row first
    TRgba Pixel(int X, int Y) const {
        const uint8_t* P = Pixels.data() + (static_cast<size_t>(Y) * static_cast<size_t>(Width) + X) * 4;
        return {P[0], P[1], P[2], P[3]};
    }
    template <class Pred> int Count(Pred Wanted) const {
        int N = 0;
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X)
                N += Wanted(Pixel(X, Y)) ? 1 : 0;
        return N;
    }
};

// Camera's scene drawn by a renderer of its own in Context, on the viewer's
// grey background, the whole framebuffer.
inline TRgbaPicture DrawOffscreen(tumbler::TOffscreenContext& Context, const tumbler::TGLCamera& Camera) {
    Context.MakeCurrent();
    TRgbaPicture Picture;
    Picture.Width = Context.Width();
    Picture.Height = Context.Height();
    {
        tumbler::TSceneRenderer Renderer(Context.GL());
        const float Grey = 183.0f / 255.0f;
        Renderer.Render(tumbler::SceneRoot(Camera), Camera, Picture.Width, Picture.Height,
                        {Grey, Grey, Grey, 1});
        std::vector<uint8_t> BottomFirst(static_cast<size_t>(Picture.Width) * Picture.Height * 4);
        Context.Read(BottomFirst.data());
        const size_t Row = static_cast<size_t>(Picture.Width) * 4;
        Picture.Pixels.resize(BottomFirst.size());
        for (int Y = 0; Y < Picture.Height; ++Y)
            std::memcpy(Picture.Pixels.data() + static_cast<size_t>(Y) * Row,
                        BottomFirst.data() + static_cast<size_t>(Picture.Height - 1 - Y) * Row, Row);
    }
    return Picture;
}

} // namespace apptest
