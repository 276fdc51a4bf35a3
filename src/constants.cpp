#include "constants.h"

#include <algorithm>

bool has_image_ext(const QString& path)
{
    return std::any_of(IMAGE_EXTS.cbegin(), IMAGE_EXTS.cend(), [&path](const QString& ext) {
        return path.endsWith(ext, Qt::CaseInsensitive);
    });
}

bool has_text_ext(const QString& path)
{
    return path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
}
