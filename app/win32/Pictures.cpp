#include "app/win32/Pictures.h"

#include <algorithm>
#include <objidl.h>
#include <gdiplus.h>
#include <shlwapi.h>

namespace {

std::unique_ptr<Gdiplus::Bitmap> LoadPicture(int id)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    if (!resource)
        return nullptr;
    HGLOBAL loaded = LoadResource(module, resource);
    const DWORD size = SizeofResource(module, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0)
        return nullptr;
    IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(bytes), size);
    if (!stream)
        return nullptr;
    // The bitmap reads the stream when it is drawn: a copy keeps it whole.
    std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream));
    std::unique_ptr<Gdiplus::Bitmap> picture;
    if (decoded && decoded->GetLastStatus() == Gdiplus::Ok)
        picture.reset(decoded->Clone(0, 0, decoded->GetWidth(), decoded->GetHeight(), PixelFormat32bppPARGB));
    stream->Release();
    return picture && picture->GetLastStatus() == Gdiplus::Ok ? std::move(picture) : nullptr;
}

Gdiplus::Rect Target(const RECT& target)
{
    return Gdiplus::Rect(target.left, target.top, target.right - target.left, target.bottom - target.top);
}

} // namespace

CPictures::CPictures() = default;
CPictures::~CPictures() = default;

Gdiplus::Bitmap* CPictures::Picture(int id)
{
    auto found = pictures.find(id);
    if (found == pictures.end())
        found = pictures.emplace(id, LoadPicture(id)).first;
    return found->second.get();
}

SIZE CPictures::Size(int id)
{
    Gdiplus::Bitmap* picture = Picture(id);
    return picture ? SIZE{static_cast<LONG>(picture->GetWidth()), static_cast<LONG>(picture->GetHeight())} : SIZE{0, 0};
}

void CPictures::Draw(Gdiplus::Graphics& graphics, int id, const RECT& target)
{
    const SIZE size = Size(id);
    Draw(graphics, id, target, RECT{0, 0, size.cx, size.cy});
}

void CPictures::Draw(Gdiplus::Graphics& graphics, int id, const RECT& target, const RECT& source)
{
    Gdiplus::Bitmap* picture = Picture(id);
    if (!picture)
        return;
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    graphics.DrawImage(picture, Target(target), source.left, source.top, source.right - source.left,
                       source.bottom - source.top, Gdiplus::UnitPixel);
}

void CPictures::DrawGreyed(Gdiplus::Graphics& graphics, int id, const RECT& target)
{
    Gdiplus::Bitmap* picture = Picture(id);
    if (!picture)
        return;
    // grey = (luminance + 170) / 2, alpha 55 %.
    const Gdiplus::REAL r = 0.299f / 2, g = 0.587f / 2, b = 0.114f / 2, lift = 85.0f / 255;
    Gdiplus::ColorMatrix matrix = {{{r, r, r, 0, 0},
                                    {g, g, g, 0, 0},
                                    {b, b, b, 0, 0},
                                    {0, 0, 0, 0.55f, 0},
                                    {lift, lift, lift, 0, 1}}};
    Gdiplus::ImageAttributes attributes;
    attributes.SetColorMatrix(&matrix);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.DrawImage(picture, Target(target), 0, 0, static_cast<INT>(picture->GetWidth()),
                       static_cast<INT>(picture->GetHeight()), Gdiplus::UnitPixel, &attributes);
}
