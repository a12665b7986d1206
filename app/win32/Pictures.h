#pragma once
// The window's pictures, PNG resources of the type "PNG" numbered as the
// Linux window numbers them, loaded once with GDI+ and drawn with their
// alpha, stretched with high-quality bicubic interpolation.

#include <windows.h>

#include <map>
#include <memory>

namespace Gdiplus {
class Bitmap;
class Graphics;
}

class CPictures {
public:
    CPictures();
    virtual ~CPictures();
    CPictures(const CPictures&) = delete;
    CPictures& operator=(const CPictures&) = delete;

    Gdiplus::Bitmap* Picture(int id);     // null when there is none
    SIZE Size(int id);                    // its pixel size; 0 x 0 when there is none
    // The whole picture, or the part source (in its pixels), stretched over target.
    void Draw(Gdiplus::Graphics& graphics, int id, const RECT& target);
    void Draw(Gdiplus::Graphics& graphics, int id, const RECT& target, const RECT& source);
    // Grey, lighter and half see-through: the picture as a disabled control.
    void DrawGreyed(Gdiplus::Graphics& graphics, int id, const RECT& target);

private:
    std::map<int, std::unique_ptr<Gdiplus::Bitmap>> pictures;
};
