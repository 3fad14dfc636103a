#ifndef QV_SAFEIMAGESAVE_H
#define QV_SAFEIMAGESAVE_H

#include <QString>

#include <functional>

class QImage;
class QPdfWriter;

namespace qv {

// Pictures and PDFs saved as every other user file: encoded in memory, then written through
// SafeSave (every write and the commit checked, renamed over the old file only when complete).
// Qt's writers that take a path cannot be used: the picture writer ignores its last flush and
// the PDF writer reports no write error. A new file gets the umask's mode, a file saved over
// keeps its own. On failure the old file is untouched and *error (when given) says why.

// format as Qt's image writer names it ("PNG", "jpeg", ...); null: the path's suffix.
// quality: -1 for the format's default, else 0..100; lossless PNG ignores it and is always
// compressed.
bool saveImageSafely(const QImage& image, const QString& path, const char* format = nullptr, int quality = -1,
                     QString* error = nullptr);

// paint draws the document on a PDF writer (page layout, resolution, painter begun and
// ended by it); when it returns false nothing is written and the save fails.
bool savePdfSafely(const QString& path, const std::function<bool(QPdfWriter&)>& paint, QString* error = nullptr);

} // namespace qv

#endif
