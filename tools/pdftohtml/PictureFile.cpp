/*
 * Chooses the bytes to save: the JPEG data the image already holds, or else a PNG encoded here.
 */
#include "PictureFile.h"

std::string SavePicture(fz_context* ctx, fz_image* image, const std::string& base, const SavePictureBytes& save,
                        bool& failed)
{
    failed = false;
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    const bool jpeg = compressed && compressed->params.type == FZ_IMAGE_JPEG && compressed->buffer;
    fz_buffer* png = nullptr;
    if (!jpeg) {
        fz_try(ctx)
            png = fz_new_buffer_from_image_as_png(ctx, image, fz_default_color_params);
        // `failed` is still false, so the caller leaves the picture out and goes on.
        fz_catch(ctx)
            return {};
    }
    fz_buffer* bytes = jpeg ? compressed->buffer : png;
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(ctx, bytes, &data);
    const std::string name = base + (jpeg ? ".jpg" : ".png");
    failed = !save(name, data, size);
    // Null for a JPEG, whose buffer belongs to the image and is not dropped here.
    fz_drop_buffer(ctx, png);
    return failed ? std::string() : name;
}
