#include "texture.h"

#include <libimagecore/exhaustivesearchthread.h>
#include <libimagecore/threadingguards.h>

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using Image = itk::Image<float, 2u>;
using Linear = qv::ExhaustiveSearchThread<itk::LinearInterpolateImageFunction<Image, float>>;
using Nearest = qv::ExhaustiveSearchThread<itk::NearestNeighborInterpolateImageFunction<Image, float>>;
using qv::test::sample;

const qv::test::Texture texture(11, 0.35);

// The moving image shows the fixed image turned by `degrees` about the fixed grid's centre c:
// mov(p) = fix(R (p - c - shift) + c).
Image::Pointer turned(unsigned int size, double degrees, double sx, double sy)
{
    const double a = degrees / 180.0 * 3.141592653589793, c = (size - 1) / 2.0;
    return sample(size, size, [=](double x, double y) {
        const double u = x - c - sx, v = y - c - sy;
        return texture(std::cos(a) * u - std::sin(a) * v + c, std::sin(a) * u + std::cos(a) * v + c);
    });
}

template <class TSearch>
float search(const Image* fix, const Image* mov, float start, float end, float step, unsigned int win, float& angle,
             float& tx, float& ty)
{
    qv::FFTThreadingGuard fft(1);
    qv::ITKThreadingGuard itk(1);
    TSearch s(fix, mov, start, end, step, win);
    s.start();
    s.wait();
    return s.bestTransform(angle, tx, ty);
}

TEST(ExhaustiveSearchThread, FindsAKnownRotationAndItsTranslation)
{
    auto fix = sample(256, 256, texture);
    auto mov = turned(256, 5.0, 3.0, -2.0);
    float angle = -1, tx = 0, ty = 0;
    const float corr = search<Linear>(fix, mov, 0.0f, 10.0f, 2.5f, 128, angle, tx, ty);
    EXPECT_GT(corr, 0.9f);
    EXPECT_EQ(angle, 5.0f);
    EXPECT_NEAR(tx, -3.0f, 1.0f);
    EXPECT_NEAR(ty, 2.0f, 1.0f);

    const float nearestCorr = search<Nearest>(fix, mov, 0.0f, 10.0f, 2.5f, 128, angle, tx, ty);
    EXPECT_GT(nearestCorr, 0.8f);
    EXPECT_EQ(angle, 5.0f);
}

TEST(ExhaustiveSearchThread, RangesEvaluatedAndTheirBestAngle)
{
    qv::Logger::logger("processing.exhaustivesearchthread")->setLevel(qv::LogLevel::getTrace());
    auto fix = sample(96, 96, texture);
    auto mov = turned(96, 0.0, 0.0, 0.0);
    struct Case
    {
        float start, end, step;
        int evaluated;
        float corrAtLeast; // -1: nothing evaluated
    };
    const Case cases[] = {
        {0.0f, 10.0f, 2.5f, 5, 0.99f},
        {4.0f, 4.0f, 1.0f, 1, 0.0f},
        {5.0f, 4.0f, 1.0f, 0, -1.0f},
    };
    for (const Case& c : cases) {
        qv::LogCapture capture;
        float angle = 99, tx = 99, ty = 99;
        const float corr = search<Linear>(fix, mov, c.start, c.end, c.step, 48, angle, tx, ty);
        int evaluated = 0;
        for (const auto& r : capture.records())
            evaluated += r.message.startsWith(QStringLiteral("Angle=")) ? 1 : 0;
        EXPECT_EQ(evaluated, c.evaluated) << c.start;
        if (c.corrAtLeast < 0) {
            EXPECT_EQ(corr, -1.0f);
        } else {
            EXPECT_GE(corr, c.corrAtLeast);
            EXPECT_EQ(angle, c.start);
            EXPECT_EQ(tx, 0.0f);
            EXPECT_EQ(ty, 0.0f);
        }
    }
    qv::Logger::logger("processing.exhaustivesearchthread")->setLevel(qv::LogLevel::getInfo());
}

TEST(ExhaustiveSearchThread, WindowLargerThanTheMovingImageIsLoggedAndFindsNothing)
{
    auto fix = sample(96, 96, texture);
    auto mov = sample(40, 40, texture);
    qv::LogCapture capture;
    float angle, tx, ty;
    EXPECT_EQ(search<Linear>(fix, mov, 0.0f, 2.0f, 1.0f, 64, angle, tx, ty), -1.0f);
    const auto records = capture.withCode(QStringLiteral("EXSEARCHEX"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("Caught BaseException in exhaustive search thread: ")));
}

} // namespace
