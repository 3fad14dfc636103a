// Saving the histogram drawing as a picture.
#include "plughistoprobe.h"
#include "pluginguihistoprobe.h"
#include "wpophistoimpl.h"

#include <libaddonapi/plugininterface.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/safeimagesave.h>
#include <libcontrols/savefiledialog.h>
#include <libutilkit/stringmanip.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QScreen>

namespace qv {

// Matches the ending in any letter case, so with the untranslated suffix "/data/cell.ZRV" gives
// "/data/cell_histo.png".
QString PlugHistoProbe::proposedPicturePath(const QString& moviePath) const
{
    const QFileInfo info(moviePath);
    // A backslash still inside the file name was not taken as a separator, so only the folder is
    // proposed: "/data/a\b.zrv" gives "/data" where the slash alone separates.
    if (info.fileName().contains(QLatin1Char('\\')))
        return info.path();
    QString path = moviePath;
    path.replace(QStringLiteral(".zrv"), tr("_histo.png"), Qt::CaseInsensitive);
    return path;
}

bool PlugHistoProbe::savePicture(const QString& file, const QString& filter)
{
    if (!_whisto)
        return false;
    WHistoProbe* w = _whisto->_wHistoProbe;
    // The fill is on just for the grab; without it, areas the widget does not paint itself could
    // come out transparent.
    w->setAutoFillBackground(true);
    const QPixmap picture = w->grab();
    w->setAutoFillBackground(false);

    if (filter == QLatin1String("PNG"))
        return saveImageSafely(picture.toImage(), file, "PNG");
    // The chosen filter decides the format, not the file's ending; an unknown filter counts as a
    // failed save.
    if (filter != QLatin1String("PDF"))
        return false;
    // The picture is captured by reference, so the callback must run before savePicture returns.
    return savePdfSafely(file, [&picture](QPdfWriter& pdf) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        pdf.setResolution(screen ? int(screen->logicalDotsPerInch()) : 96);
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&pdf))
            return false;
        const QRect rect = painter.viewport();
        QSize size = picture.size();
        // Fits the picture to the page without distortion: 640 by 400 on a page of 1000 by 700
        // becomes 1000 by 625. The window set below lets the drawing use the picture's own pixel
        // coordinates.
        size.scale(rect.size(), Qt::KeepAspectRatio);
        painter.setViewport(rect.x(), rect.y(), size.width(), size.height());
        painter.setWindow(picture.rect());
        painter.drawPixmap(0, 0, picture);
        return painter.end();
    });
}

void PlugHistoProbe::slotSave()
{
    if (!_whisto)
        return;
    const QString path = proposedPicturePath(_parent->getMovieFileName(false));
    SaveFileDialog dialog(_whisto->_buttonSave, QStringLiteral("Save"), path, QStringLiteral("PNG;;PDF"), QString(),
                          QFileDialog::AnyFile, QFileDialog::AcceptSave);
    dialog.selectNameFilter(QStringLiteral("PNG"));
    QString file, format, filter;
    if (!dialog.run(file, format, filter))
        return;
    const QString shown = StringManip::formatPath(file, false);
    // The host hears of a new file only after the write has succeeded.
    if (savePicture(file, filter)) {
        DialogService::instance()->information(_whisto, tr("Saving done"), tr("File %1 saved.").arg(shown));
        _parent->notifyFileSystemModification(file);
    } else {
        DialogService::instance()->warning(_whisto, tr("Saving failed"), tr("Could not save file %1.").arg(shown));
    }
}

} // namespace qv
