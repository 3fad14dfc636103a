#ifndef QV_PLAYBACK_TESTS_HISTOPLAYERFIXTURE_H
#define QV_PLAYBACK_TESTS_HISTOPLAYERFIXTURE_H

// Players with the suite's plug-ins and the reconstruction service; the histogram windows
// they leave are closed at the end.

#include <libmoviestore/imagereader.h>
#include <libplayback/pluginmanager.h>
#include <libprobefit/reconstructionservice_impl.h>

#include <gltest.h>
#include <testenv.h>

#include <boost/make_shared.hpp>

#include <QApplication>

#include <memory>

namespace qv {
namespace test {

class HistoPlayerTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        ImageReader::setReconstructionServiceFactory(boost::make_shared<ReconstructionService>());
        PluginManager::setInstance(std::make_unique<PluginManager>(QStringLiteral(QV_PLUGIN_FOLDER)));
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("WpopHisto"))
                delete w;
        PluginManager::setInstance(nullptr);
        ImageReader::setReconstructionServiceFactory(boost::shared_ptr<IReconstructionService>());
    }

    TempDir dir;
};

} // namespace test
} // namespace qv

#endif
