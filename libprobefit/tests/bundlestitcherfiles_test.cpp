/*
 * Exercises the single steps of the bundle stitcher by calling members of BundleStitcher::Imp
 * directly, on tiny generated movies instead of real acquisitions. The fixture writes numbered
 * movies into a temporary folder and marks one of them with attributes, so a test can tell which
 * file a step reads. The first tests cover the input side: settings, first-file data, field of
 * view and distortion model, the last of which ends up in the DistoMgr singleton and so outlives
 * the Imp that loaded it. The later ones cover the output side: building dump paths, then writing
 * a result or debug image and reading it back with ImageReader.
 */
#include "stitcherfixtures.h"

#include <libprobefit/bundlestitcher_imp.h>
#include <libprobefit/distomgr.h>

#include <libbasics/processingexception.h>
#include <libbasics/qvpalette.h>
#include <libjournal/logcapture.h>
#include <libmoviestore/imagereader.h>
#include <libsettings/configstitcher.h>

#include <expectthrown.h>
#include <stitchacquisitions.h>
#include <testenv.h>
#include <testmovie.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace {

using qv::BundleStitcher;

// Logger name that the expected exceptions must carry; expectThrown gets it as the last field,
// after code, message and qv::IMPROCESS.
const char* const kLogger = "calibration.bundlestitcher";

// 6 n one-frame movies of 8 x 8 pixels; file `special` carries the given attributes, the
// others none.
class StitcherFileList : public ::testing::Test
{
protected:
    // Names depend only on the index (m0.zrv, m1.zrv and so on), so a second call in the same test
    // overwrites the movies of the first. An Imp built on an earlier list would then read the new
    // contents, so finish with it before calling again. File i is stamped firstSeconds + i, which
    // makes the files distinguishable by time as well as by attributes.
    std::vector<std::string> files(int count, int special, const std::vector<std::pair<QString, QString>>& attributes,
                                   double firstSeconds = 1000.0)
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            qv::test::TestMovie movie(8, 8);
            // The 64 values fill one 8 x 8 frame; they are all equal because these tests look at
            // attributes and times, not at pixels.
            movie.pixType(QV_USHORT).frame(std::vector<std::uint16_t>(64, 5)).frameSeconds({firstSeconds + i});
            if (i == special)
                for (const auto& a : attributes)
                    movie.attr(a.first.toLatin1().constData(), a.second);
            names.push_back(
                QFile::encodeName(movie.write(_dir.filePath(QStringLiteral("m%1.zrv").arg(i)))).toStdString());
        }
        return names;
    }

    qv::test::TempDir _dir;
    // Googletest builds a new fixture for each test, so settings changed here do not leak into the
    // next one. Within a test they persist from one loop turn to the next.
    qv::ConfigStitcher _config;
};

// The listed files do not exist, so getting the settings error from stitchImages(), rather than a
// read error, shows that the checks come first.
TEST_F(StitcherFileList, CountsAndSettingsAreCheckedBeforeAnyWork)
{
    struct Case
    {
        int n;
        std::size_t names;
        float quantile;
        float step1;
        const char* code;
        const char* message;
    };
    // Each row breaks one rule and keeps the other settings valid, so the message can only come
    // from that rule. Six files per image of a strip are expected: n = 4 needs 24, and both 25 and
    // 23 are refused. With n = 0 the product is 0 and matches the empty list, so the strip size
    // needs its own check. The values 1.5 and -0.25 are exact in binary and print without rounding
    // digits.
    const Case cases[] = {
        {4, 25, 0.1f, 1.0f, "FILECOUNT", "Invalid number of files for bundlestitching (25 instead of 24)"},
        {4, 23, 0.1f, 1.0f, "FILECOUNT", "Invalid number of files for bundlestitching (23 instead of 24)"},
        {0, 0, 0.1f, 1.0f, "FILECOUNT", "Invalid number of images per strip for bundlestitching (0)"},
        {-1, 0, 0.1f, 1.0f, "FILECOUNT", "Invalid number of images per strip for bundlestitching (-1)"},
        {1, 6, 1.5f, 1.0f, "BADSTITCHCONFIG", "quantile_for_min_estimation must lie in [0, 1] (1.5)"},
        {1, 6, -0.25f, 1.0f, "BADSTITCHCONFIG", "quantile_for_min_estimation must lie in [0, 1] (-0.25)"},
        {1, 6, 0.1f, 0.0f, "BADSTITCHCONFIG", "angle_step1 must be positive (0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        _config._value_n_images_per_strip = c.n;
        _config._value_quantile_for_min_estimation = c.quantile;
        _config._value_angle_step1 = c.step1;
        BundleStitcher::Imp imp(std::vector<std::string>(c.names, "absent.zrv"), QString(), _config, std::string());
        qv::test::expectThrown<qv::ProcessingException>(
            [&] { imp.stitchImages(); }, {QString::fromLatin1(c.code), c.message, qv::IMPROCESS, kLogger});
    }
    // Back to default settings, since the last row left a zero angle step. With only the strip
    // size changed to 4 and 24 names, the defaults themselves must pass.
    _config = qv::ConfigStitcher();
    _config._value_n_images_per_strip = 4;
    BundleStitcher::Imp imp(std::vector<std::string>(24, "absent.zrv"), QString(), _config, std::string());
    EXPECT_NO_THROW(imp._checkSettings());
}

TEST_F(StitcherFileList, FirstFileGivesTimeIdentifierAndBlackLevel)
{
    struct Case
    {
        std::vector<std::pair<QString, QString>> attributes;
        const char* uid; // nullptr: not copied
        int black;
    };
    // An identifier of "?" or an empty one counts as missing and must not reach the output
    // attributes. Rows without a black attribute expect level 0.
    const Case cases[] = {
        {{{QStringLiteral("eocu_uid"), QStringLiteral("ab12345cdefg")},
          {QStringLiteral("black"), QStringLiteral("12")}},
         "ab12345cdefg",
         12},
        {{{QStringLiteral("eocu_uid"), QStringLiteral("?")}}, nullptr, 0},
        {{{QStringLiteral("eocu_uid"), QString()}}, nullptr, 0},
        {{}, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid ? c.uid : "none");
        BundleStitcher::Imp imp(files(6, 0, c.attributes, 1234.0), QString(), _config, std::string());
        // A value no row expects, so a result of 0 proves that _readFirstFile() writes the level
        // even when the file has none.
        imp._blackLevel = 99;
        imp._readFirstFile();
        QString uid;
        EXPECT_EQ(imp._attributes.get(QStringLiteral("eocu_uid"), uid), c.uid != nullptr);
        if (c.uid) {
            EXPECT_EQ(uid, QString::fromLatin1(c.uid));
        }
        EXPECT_EQ(imp._blackLevel, c.black);
        // File 0 is stamped 1234 and the next ones 1235 onwards, so this also shows which file the
        // time comes from.
        EXPECT_EQ(imp._acqtime.tv_sec, 1234);
        EXPECT_EQ(imp._acqtime.tv_usec, 0);
    }
}

// The field of view comes from the middle file of the first fluorescence group; the others
// carry none, so a wrong index fails.
TEST_F(StitcherFileList, FieldOfViewIsReadFromTheMiddleFluorescenceFile)
{
    const qv::test::StitchAcquisitions unit(qv::test::StitchAcquisitionSpec(), false);
    const QString uid = QString::fromLatin1(qv::test::StitchAcquisitions::kUid);
    // Pairs of images per strip n and the index to be read, n + n / 2 in integer division, as the
    // first fluorescence group follows the first n files: 10 + 5 = 15, 3 + 1 = 4, and 1 + 0 = 1
    // for a group of a single file.
    for (const std::pair<int, int>& c : {std::make_pair(10, 15), std::make_pair(3, 4), std::make_pair(1, 1)}) {
        SCOPED_TRACE(c.first);
        _config._value_n_images_per_strip = c.first;
        BundleStitcher::Imp imp(files(6 * c.first, c.second,
                                      {{QStringLiteral("pfovx"), QStringLiteral("300.5")},
                                       {QStringLiteral("pfovy"), QStringLiteral("250")},
                                       {QStringLiteral("eocu_uid"), uid}}),
                                QString(), _config, std::string());
        ASSERT_NO_THROW(imp._createDistortionFile());
        EXPECT_FLOAT_EQ(imp._fovx, 300.5f);
        EXPECT_FLOAT_EQ(imp._fovy, 250.0f);
    }
    // The Imp objects are gone by now; the loaded parameters are read from the shared manager and
    // must match those the unit was made with.
    double t0 = 0, t1 = 0;
    qv::DistoMgr::instance()->getDistortionParameters(t0, t1);
    EXPECT_NEAR(t0, unit.spec().t0, 1e-6);
    EXPECT_NEAR(t1, unit.spec().t1, 1e-6);
    EXPECT_TRUE(qv::DistoMgr::instance()->isValid());
}

TEST_F(StitcherFileList, FieldOfViewFallsBackOrIsRefused)
{
    const qv::test::StitchAcquisitions unit(qv::test::StitchAcquisitionSpec(), false);
    const QString uid = QString::fromLatin1(qv::test::StitchAcquisitions::kUid);
    const QString inf = QString::number(std::numeric_limits<double>::infinity());
    struct Case
    {
        std::vector<std::pair<QString, QString>> attributes;
        // Also selects the branch in the loop below: BADFOV expects an exception, any other code a
        // logged warning and a usable field of view. The fov numbers of BADFOV rows are not looked
        // at.
        const char* code;    // error code, or the warning's
        const char* message; // %1 the file name
        float fovx, fovy;
    };
    // A pair counts only when both its x and y values are present. A lone pfovx of 999 is dropped
    // in favour of the complete distal pair, giving 400 x 300 and not a mix of 999 and 300; with
    // half of each pair nothing is left and the file is refused. A complete proximal pair with one
    // infinite or nan value is refused too, and both share one message.
    const Case cases[] = {
        {{{QStringLiteral("fovx"), QStringLiteral("400")}, {QStringLiteral("fovy"), QStringLiteral("300")}},
         "NOPFOV",
         "File %1 contains no proximal fov, using distal fov instead",
         400.0f,
         300.0f},
        {{{QStringLiteral("pfovx"), QStringLiteral("999")},
          {QStringLiteral("fovx"), QStringLiteral("400")},
          {QStringLiteral("fovy"), QStringLiteral("300")}},
         "NOPFOV",
         "File %1 contains no proximal fov, using distal fov instead",
         400.0f,
         300.0f},
        {{{QStringLiteral("pfovx"), QStringLiteral("999")}, {QStringLiteral("fovx"), QStringLiteral("400")}},
         "BADFOV",
         "File %1 contains no fov information",
         0,
         0},
        {{}, "BADFOV", "File %1 contains no fov information", 0, 0},
        {{{QStringLiteral("pfovx"), inf}, {QStringLiteral("pfovy"), QStringLiteral("300")}},
         "BADFOV",
         "File %1 contains infinite fov",
         0,
         0},
        {{{QStringLiteral("pfovx"), QStringLiteral("300")}, {QStringLiteral("pfovy"), QStringLiteral("nan")}},
         "BADFOV",
         "File %1 contains infinite fov",
         0,
         0},
    };
    _config._value_n_images_per_strip = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Copied because the table is const. The identifier is added to every row so that the
        // distortion model can be found and only the field of view decides the outcome.
        auto attributes = c.attributes;
        attributes.emplace_back(QStringLiteral("eocu_uid"), uid);
        BundleStitcher::Imp imp(files(6, 1, attributes), QString(), _config, std::string());
        // With one image per strip the file read is index 1, the same one that was given the
        // attributes, and the message has to name it.
        const QString message = QString::fromLatin1(c.message).arg(QFile::decodeName(imp._files[1].c_str()));
        if (QLatin1String(c.code) == QLatin1String("BADFOV")) {
            qv::test::expectThrown<qv::ProcessingException>(
                [&] { imp._createDistortionFile(); }, {QStringLiteral("BADFOV"), message, qv::IMPROCESS, kLogger});
            continue;
        }
        // The capture has to exist before the call, or the warning would be missed.
        qv::LogCapture log;
        ASSERT_NO_THROW(imp._createDistortionFile());
        const auto warnings = log.withCode(QString::fromLatin1(c.code));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].level, qv::LogLevel::getWarning());
        EXPECT_EQ(warnings[0].message, message);
        EXPECT_FLOAT_EQ(imp._fovx, c.fovx);
        EXPECT_FLOAT_EQ(imp._fovy, c.fovy);
    }
}

TEST_F(StitcherFileList, WithoutALoadableModelTheDistortionIsRefused)
{
    const qv::test::StitchAcquisitions unit(qv::test::StitchAcquisitionSpec(), false);
    // A complete, finite field of view, so that the refusal can only be due to the distortion
    // model.
    const std::pair<QString, QString> fov[] = {{QStringLiteral("pfovx"), QStringLiteral("300")},
                                               {QStringLiteral("pfovy"), QStringLiteral("300")}};
    const std::vector<std::pair<QString, QString>> cases[] = {
        {fov[0], fov[1]},                                                               // no identifier
        {fov[0], fov[1], {QStringLiteral("eocu_uid"), QStringLiteral("zz99999zzzzz")}}, // no unit file
    };
    _config._value_n_images_per_strip = 1;
    for (const auto& attributes : cases) {
        // Puts a valid model into the shared manager first. Without this the test could not tell
        // whether a model left over from an earlier acquisition is wrongly accepted when loading
        // fails.
        ASSERT_TRUE(qv::DistoMgr::instance()->computeDistortionsFromParameters(-0.2, 0.2));
        BundleStitcher::Imp imp(files(6, 1, attributes), QString(), _config, std::string());
        qv::test::expectThrown<qv::ProcessingException>(
            [&] { imp._createDistortionFile(); },
            {QStringLiteral("NODISTO"), "Unable to load distortion file", qv::IMPROCESS, kLogger});
    }
}

TEST(StitcherDumps, WithoutAWritableFolderNothingIsWrittenAtTheRoot)
{
    qv::ConfigStitcher config;
    const BundleStitcher::Imp imp({}, QString(), config, std::string());
    {
        // The inner block ends this guard before the next one is created for the same variable.
        // The variable is then removed altogether, so the lookup meets an absent one and not
        // merely an empty one.
        qv::test::ScopedEnv restore("QVLUMORA_WRITE", QString());
        qunsetenv("QVLUMORA_WRITE");
        // Filling %1 with an empty folder would give "/disto.zrv", a path at the root of the file
        // system; an empty result is expected instead.
        EXPECT_TRUE(imp._writablePath(QStringLiteral("%1/disto.zrv")).isEmpty());
        EXPECT_TRUE(imp._writablePath(QStringLiteral("%1/strip_%2.zrv"), 3).isEmpty());
    }
    qv::test::ScopedEnv folder("QVLUMORA_WRITE", QStringLiteral("/some/where"));
    EXPECT_EQ(imp._writablePath(QStringLiteral("%1/strip_%2.zrv"), 3), QStringLiteral("/some/where/strip_3.zrv"));
}

// A 5 x 4 result image of spacing (2.5, 1.5) written with and without fibres.
TEST(StitcherOutputFiles, ResultFileReadsBackWithItsAttributesBoxFibresAndTime)
{
    qv::test::TempDir dir;
    qv::ConfigStitcher config;
    BundleStitcher::Imp imp({}, QString(), config, std::string());
    imp._attributes.set(QStringLiteral("eocu_uid"), QStringLiteral("ab12345cdefg"));
    imp._attributes.set(QStringLiteral("width"), 999); // the new file's own value wins
    imp._acqtime = timeval {1700000123, 456000};
    imp._bbox = BundleStitcher::Imp::BoundingBoxType::New();
    BundleStitcher::Imp::BoundingBoxType::PointType lo, hi;
    lo[0] = 0.5f, lo[1] = 1.0f, hi[0] = 3.5f, hi[1] = 2.75f;
    imp._bbox->SetMinimum(lo);
    imp._bbox->SetMaximum(hi);

    auto image = BundleStitcher::Imp::RawImageType::New();
    image->SetRegions(BundleStitcher::Imp::RawImageType::RegionType({{0, 0}}, {{5, 4}}));
    image->Allocate();
    // Pixels rise from 300 to 300 + 7 * 19 = 433, so the extremes sit in the first and last pixel
    // and each value is unique.
    for (unsigned i = 0; i < 20; ++i)
        image->GetBufferPointer()[i] = static_cast<unsigned short>(300 + 7 * i);
    image->SetSpacing(BundleStitcher::Imp::RawImageType::SpacingType(std::array<double, 2> {2.5, 1.5}.data()));

    // Both turns write to the same path. The empty list comes second, so it also shows that fibres
    // of the earlier file do not survive the rewrite.
    for (const std::vector<float>& fibres : {std::vector<float> {1.0f, 2.0f, 3.5f, 0.25f}, std::vector<float>()}) {
        SCOPED_TRACE(fibres.size());
        const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("out.zrv"))).toStdString();
        imp._writeFileWithFibers(image, path, fibres);
        qv::ImageReader reader(QFile::decodeName(path.c_str()));
        int w = 0, h = 0;
        ASSERT_TRUE(reader.width(w) && reader.height(h));
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 4);
        // The field of view is pixel count times spacing: 5 * 2.5 = 12.5 and 4 * 1.5 = 6. It is
        // stored under both the distal and the proximal keys.
        for (const auto& key : {std::make_pair("fovx", 12.5f), std::make_pair("pfovx", 12.5f),
                                std::make_pair("fovy", 6.0f), std::make_pair("pfovy", 6.0f)}) {
            float v = 0;
            ASSERT_TRUE(reader.attribute(QLatin1String(key.first), v)) << key.first;
            EXPECT_FLOAT_EQ(v, key.second) << key.first;
        }
        QString uid;
        EXPECT_TRUE(reader.attribute(QStringLiteral("eocu_uid"), uid));
        EXPECT_EQ(uid, QStringLiteral("ab12345cdefg"));
        QVImagePixelType type = QV_UNKNOWN;
        ASSERT_TRUE(reader.pixType(type));
        EXPECT_EQ(type, QV_USHORT);
        std::vector<float> box;
        ASSERT_TRUE(reader.getBundleBoundingBox(box));
        // Order is minimum x, minimum y, maximum x, maximum y. The corners are exact in binary, so
        // plain equality works here, while the fibre positions below get a tolerance.
        EXPECT_EQ(box, (std::vector<float> {0.5f, 1.0f, 3.5f, 2.75f}));
        std::vector<float> stored;
        reader.getRasterFiberContinuousIndexes(stored, qv::ImageReader::NoFiberFiltering);
        ASSERT_EQ(stored.size(), fibres.size());
        for (std::size_t i = 0; i < fibres.size(); ++i)
            EXPECT_NEAR(stored[i], fibres[i], 1e-4);
        // The display limits follow the pixel range of the image, 300 to 433.
        qv::QvPalette palette;
        reader.palette(palette);
        EXPECT_EQ(palette._cropMinInt, 300);
        EXPECT_EQ(palette._cropMaxInt, 300 + 7 * 19);
        EXPECT_EQ(palette._name, QStringLiteral("Default"));
        EXPECT_FALSE(reader.getLaserPower(0u)); // -1: no laser power
        const auto time = reader.getFrameTiming(0u);
        ASSERT_TRUE(time);
        EXPECT_EQ(time->tv_sec, 1700000123);
        EXPECT_EQ(time->tv_usec, 456000);
        const void* pixels = nullptr;
        ASSERT_TRUE(reader.getFrame(pixels, 0));
        EXPECT_EQ(static_cast<const unsigned short*>(pixels)[19], 300 + 7 * 19);
    }
}

TEST(StitcherOutputFiles, DebugFileRoundsHalfUpAndCentresTheBox)
{
    qv::test::TempDir dir;
    qv::ConfigStitcher config;
    BundleStitcher::Imp imp({}, QString(), config, std::string());
    // Chosen around the rounding limits: 0.49 goes to 0 but 0.5 to 1, where rounding half to even
    // would give 0. The last one, 65534.5, becomes 65535, the largest value an unsigned short
    // holds.
    const float values[] = {0.49f, 0.5f, 1.5f, 2.49f, 7.0f, 65534.5f};
    const auto image = qv::test::makeFloatImage(3, 2, [&](unsigned x, unsigned y) { return values[y * 3 + x]; });
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("debug.zrv"))).toStdString();
    imp._writeImageWithBundle(image, path, 4.0);
    qv::ImageReader reader(QFile::decodeName(path.c_str()));
    std::vector<float> box;
    ASSERT_TRUE(reader.getBundleBoundingBox(box));
    // The 4.0 passed in is half the side of the box. For 3 x 2 pixels the centre in pixel indices
    // is ((3 - 1) / 2, (2 - 1) / 2) = (1, 0.5), so x runs from -3 to 5 and y from -3.5 to 4.5. The
    // box is larger than the image and is not clipped to it.
    EXPECT_EQ(box, (std::vector<float> {-3.0f, -3.5f, 5.0f, 4.5f}));
    float fovx = 0;
    ASSERT_TRUE(reader.attribute(QStringLiteral("pfovx"), fovx));
    EXPECT_FLOAT_EQ(fovx, 3.0f);
    const void* pixels = nullptr;
    ASSERT_TRUE(reader.getFrame(pixels, 0));
    const auto* p = static_cast<const unsigned short*>(pixels);
    EXPECT_EQ(std::vector<unsigned short>(p, p + 6), (std::vector<unsigned short> {0, 1, 2, 2, 7, 65535}));
    qv::QvPalette palette;
    reader.palette(palette);
    // The limits match the smallest and largest pixels after rounding, not the float input.
    EXPECT_EQ(palette._cropMinInt, 0);
    EXPECT_EQ(palette._cropMaxInt, 65535);
    EXPECT_TRUE(reader.getFrameTiming(0u)); // stamped when added
}

} // namespace
