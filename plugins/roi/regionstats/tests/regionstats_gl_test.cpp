// The ROI statistics in the player: graph of a movie saved as PNG, PDF and CSV.
#include "playerplugintest.h"

#include <scripteddialogs.h>

#include <QFileDialog>
#include <QPushButton>
#include <QTreeWidget>

namespace regionstatsgl {

// Drives the player like a user: it opens a movie, clicks the plugin's buttons and answers the
// file dialogs from a script. The helpers find windows by object name, build the dialog answers
// and read a file's first bytes.
class RegionStatsGl : public qv::test::PlayerPluginTest
{
protected:
    // Looks among the top-level windows first and then among all widgets, so a window that is
    // embedded in another one is found as well. Hidden widgets are passed over, and null means
    // that no visible one has the name.
    static QWidget* topLevel(const char* name)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                return w;
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                return w;
        return nullptr;
    }
    static qv::test::ScriptedDialogs::DialogStep saveAs(const QString& path, const QString& filter)
    {
        // Copies path and filter into the step, because it runs when the dialog opens, after
        // saveAs has returned.
        return [=](QDialog& d) {
            auto& f = static_cast<QFileDialog&>(d);
            f.selectNameFilter(filter);
            f.selectFile(path);
            return int(QDialog::Accepted);
        };
    }
    static QByteArray head(const QString& path)
    {
        // A file that cannot be opened gives an empty array, so the comparison with a signature
        // fails instead of the read.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.read(4) : QByteArray();
    }
};

TEST_F(RegionStatsGl, GraphOfAMovieSavedAsPngPdfAndCsv)
{
    // 160 x 120 frames, fibres every 8 px with dark gaps.
    const int w = 160, h = 120;
    std::vector<float> fibres;
    // Gives 20 columns (4 to 156) by 15 rows (4 to 116), so 300 fibres stored as 600 floats.
    for (int y = 4; y < h; y += 8)
        for (int x = 4; x < w; x += 8)
            fibres.insert(fibres.end(), {float(x), float(y)});
    qv::test::TestMovie m(w, h);
    m.pixType(QV_SHORT).palette(pal).fibres(fibres).frameSeconds({0.0, 0.1, 0.2, 0.3});
    for (int f = 0; f < 4; ++f) {
        std::vector<std::int16_t> px(std::size_t(w) * h, 50);
        // k counts floats, not fibres, so neighbouring fibres differ by 2. The brightest pixel is
        // 400 + 300 + 598 = 1298 in the last frame, well within 16 bits, over a background of 50.
        for (std::size_t k = 0; k < fibres.size(); k += 2)
            px[std::size_t(fibres[k + 1]) * w + std::size_t(fibres[k])] = std::int16_t(400 + 100 * f + int(k));
        m.frame(px);
    }
    auto p = openMovie(m.write(dir.filePath(QStringLiteral("fibres.zrv"))));
    ASSERT_TRUE(p);
    addRect(*p, {0.1f, 0.1f}, {0.5f, 0.4f});
    addRect(*p, {0.6f, 0.2f}, {0.9f, 0.6f});
    ASSERT_NE(button("regionstats"), nullptr);
    button("regionstats")->click();
    QWidget* table = topLevel("WRegionStatsBase");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->findChild<QTreeWidget*>(QStringLiteral("roiList"))->topLevelItemCount(), 2);

    qv::test::ScriptedDialogs dialogs;
    table->findChild<QPushButton*>(QStringLiteral("graphBut"))->click();
    QCoreApplication::processEvents();
    QWidget* graph = topLevel("WPlotRegionStatBase");
    ASSERT_NE(graph, nullptr);
    waitExposed(graph);

    const QString png = dir.filePath(QStringLiteral("fibres.png"));
    const QString pdf = dir.filePath(QStringLiteral("fibres.pdf"));
    const QString csv = dir.filePath(QStringLiteral("fibres.csv"));
    auto* saveGraph = graph->findChild<QPushButton*>(QStringLiteral("_saveGraph"));
    // Answers are queued before the click that needs them, first for the file dialog and then for
    // the message box that follows.
    dialogs.answerDialog(saveAs(png, QStringLiteral("PNG (*.png)")));
    dialogs.answerBox();
    saveGraph->click();
    dialogs.answerDialog(saveAs(pdf, QStringLiteral("PDF (*.pdf)")));
    dialogs.answerBox();
    saveGraph->click();
    dialogs.answerDialog(saveAs(csv, QStringLiteral("CSV (delimiter: comma) (*.csv)")));
    dialogs.answerBox();
    graph->findChild<QPushButton*>(QStringLiteral("_saveStats"))->click();

    EXPECT_EQ(head(png), QByteArray("\x89PNG"));
    EXPECT_EQ(head(pdf), QByteArray("%PDF"));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header line and one line for each of the four frames.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Frame #,Time(seconds),Mean_of_ROI1,Mean_of_ROI2"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2,0.100,"))) << lines[2].toStdString();
    for (const auto& shown : dialogs.boxes())
        EXPECT_NE(shown.title, QStringLiteral("Saving failed"));
}

} // namespace regionstatsgl
