// The Qt extractor asked to make the application object in a process that has none.

#include <libmediaout/qvqimageextractor.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ExtractorCreatesApplication, OnceAndOnlyWhenMissing)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    qv::QvQImageExtractor first(400, 300, QV_SHORT);
    first.useScaleBarOn(300.f, 300.f, true);
    EXPECT_TRUE(first.createdQApp());
    EXPECT_NE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);

    qv::QvQImageExtractor second(400, 300, QV_SHORT);
    second.useScaleBarOn(300.f, 300.f, true);
    EXPECT_FALSE(second.createdQApp());

    // Text can be drawn with the application it made (its arguments outlive the call).
    std::vector<short> frame(400 * 300, 0);
    const void* buffer = frame.data();
    const QImage image = first.getNextImage(buffer);
    int white = 0;
    for (int y = first.scaleTextPt().y() - 20; y <= first.scaleTextPt().y(); ++y)
        for (int x = first.scaleTextPt().x(); x < 400; ++x)
            white += image.pixel(x, y) == 0xFFFFFFFFu;
    EXPECT_GT(white, 10);
    EXPECT_FALSE(QCoreApplication::arguments().isEmpty());
}

} // namespace
