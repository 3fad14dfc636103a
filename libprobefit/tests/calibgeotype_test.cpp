/*
 * Checks that a calibration holder loads its images, fibre centres and box, that its setters
 * replace what was there before, and that a save writes its set of files as a whole or leaves the
 * old set alone. Three of the tests build a tiny calibration with smallCalibration, save it into a
 * temporary folder, then compare file bytes or read the attributes back with ImageReader. Fibre
 * centres travel as a flat list of x, y pairs, and label 0 is kept for the background, so the
 * fibre at index i carries label i + 1.
 */
#include "expectthrown.h"
#include "ipsfixtures.h"

#include <libbasics/baseexception.h>
#include <libbasics/processingexception.h>
#include <libbasics/qvpalette.h>
#include <libmoviestore/imagereader.h>
#include <libprobefit/calibgeotype.h>

#include <testsupport/filesizelimit.h>
#include <testsupport/readonlyfolder.h>
#include <testsupport/testenv.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using qv::test::expectThrown;

// A 6 x 4 calibration: raw values 100 + x + 10 y, labels by quarter, spacing (0.5, 2).
qv::CalibGeoType::Pointer smallCalibration(const std::vector<float>& fibers)
{
    qv::RawImage2DType::Pointer raw = qv::RawImage2DType::New();
    qv::LabelImage2DType::Pointer labels = qv::LabelImage2DType::New();
    qv::RawImage2DType::RegionType region;
    region.SetSize(0, 6);
    region.SetSize(1, 4);
    raw->SetRegions(region);
    raw->Allocate();
    labels->SetRegions(region);
    labels->Allocate();
    const double spacing[2] = {0.5, 2.0};
    raw->SetSpacing(spacing);
    // Two floats make one centre, so a list of 8 gives n = 4.
    const std::size_t n = fibers.size() / 2;
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 6; ++x) {
            // The largest value is 100 + 5 + 30 = 135, at x = 5, y = 3; the attribute test expects
            // it as the upper crop of the injection palette.
            raw->GetBufferPointer()[y * 6 + x] = qv::RawPixelType(100 + x + 10 * y);
            // With n = 4 the pixel (4, 3) gets 1 + (1 + 2) % 4 = 4; with n = 2 it wraps to 1 + 3 %
            // 2 = 2. Without fibres the whole image is background, and the test on n also avoids a
            // modulo by zero.
            labels->GetBufferPointer()[y * 6 + x] = n ? qv::LabelPixelType(1 + (x / 3 + 2 * (y / 2)) % n) : 0;
        }
    qv::CalibGeoType::Pointer calib = qv::CalibGeoType::New();
    qv::BundleBoxType::Pointer box = qv::test::boxOf(0.5f, 0.25f, 5.5f, 3.75f);
    calib->loadCalibFromData(raw, labels, fibers, box);
    return calib;
}

TEST(CalibGeoType, CountsTablesAndBoxCopies)
{
    EXPECT_STREQ(qv::CalibGeoType::New()->GetNameOfClass(), "CalibGeoType");
    qv::CalibGeoType::Pointer calib = qv::CalibGeoType::New();
    EXPECT_EQ(calib->getNumberOfFibers(), 0u);
    EXPECT_EQ(calib->getNumberOfComponents(), 1u);
    // Five floats hold two whole centres, and the odd 9 at the end is dropped. The component count
    // is one higher than the fibre count because of the background, hence 3 here and 1 for an
    // empty calibration.
    calib->loadCalibFromData(nullptr, nullptr, {1.5f, 2.5f, 3.f, 4.f, 9.f}, nullptr);
    EXPECT_EQ(calib->getNumberOfFibers(), 2u);
    EXPECT_EQ(calib->getNumberOfComponents(), 3u);
    EXPECT_EQ(calib->_meshRaw->GetPointData()->ElementAt(1), 2u);
    // The table starts longer than the result and filled with -1, so that the call must both
    // shrink it and overwrite it.
    std::vector<float> tab(7, -1.f);
    calib->getRawRasterFiberContinuousIndexesTab(tab);
    EXPECT_EQ(tab, (std::vector<float> {1.5f, 2.5f, 3.f, 4.f}));
    calib->loadCalibFromData(nullptr, nullptr, {}, nullptr);
    calib->getRawRasterFiberContinuousIndexesTab(tab);
    EXPECT_TRUE(tab.empty());

    qv::BundleBoxType::Pointer box = qv::test::boxOf(1, 2, 3, 4);
    // The setter must copy the box: the caller moves its own box to 9 just below, and the
    // calibration has to go on reporting the minimum of 1.
    calib->setBundleBoundingBox(box);
    box->SetMinimum(qv::test::boxOf(9, 9, 9, 9)->GetMinimum());
    EXPECT_EQ(calib->getBundleBoundingBox()->GetMinimum()[0], 1.f);
    // This overload takes gain coefficients in place of the label image. A null box clears the one
    // set above instead of keeping it.
    calib->loadCalibFromData(nullptr, std::vector<qv::vec_type> {0.5f, 2.f}, {}, nullptr);
    EXPECT_EQ(calib->getBundleBoundingBox(), nullptr);
    EXPECT_EQ(calib->_gainCoefs.size(), 2u);
}

// A failed save keeps the previous calibration whole: both old files, byte for byte, and
// no temporary left beside them, wherever the writing stops.
TEST(CalibGeoType, FailedSaveKeepsThePreviousCalibration)
{
    const std::vector<float> fibers = {1.f, 1.f, 4.f, 1.f, 1.f, 3.f, 4.f, 3.f};
    for (const int limitCase : {0, 1, 2}) {
        SCOPED_TRACE(limitCase);
        qv::test::TempDir dir;
        const QString inj = dir.filePath(QStringLiteral("inj.zrv")), map = dir.filePath(QStringLiteral("map.zrv"));
        const QString bkg = dir.filePath(QStringLiteral("bkg.zrv"));
        qv::CalibGeoType::Pointer calib = smallCalibration(fibers);
        // The kept fibres are written into the map file alone, so the length of this list sets how
        // large that file gets.
        calib->setFiberRemapping({3, 5, 6});
        // A file of the same calibration that its caller writes.
        const std::vector<qv::CalibGeoType::FileWriter> others = {
            {bkg, [&](const QString& path) { calib->saveRawImage(path); }}};
        // This first save succeeds and provides the bytes that must survive. The extra writer is
        // handed the path to write to, and must use that rather than bkg.
        calib->saveCalibration(inj, map, others);
        const QByteArray oldInj = qv::test::fileBytes(inj), oldMap = qv::test::fileBytes(map), oldBkg = qv::test::fileBytes(bkg);
        // Makes sure the limit of 100 bytes in case 0 really cuts the writing short.
        ASSERT_GT(oldBkg.size(), 100);
        // Twelve entries instead of three make the new map longer than the old one, so a limit of
        // exactly the old size stops it in case 1.
        calib->setFiberRemapping({3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
        // Too small for either file; for the map only; a read-only folder.
        const rlim_t bytes = limitCase == 0 ? 100 : rlim_t(oldMap.size());
        {
            // Both guards end with this block, before the files are read back and the folder is
            // removed. A case that does not need one of them gets an infinite limit or a path that
            // is not there.
            qv::test::FileSizeLimit limit(limitCase == 2 ? RLIM_INFINITY : bytes);
            qv::test::ReadOnlyFolder folder(limitCase == 2 ? dir.path() : dir.filePath(QStringLiteral("none")));
            EXPECT_THROW(calib->saveCalibration(inj, map, others), qv::BaseException);
        }
        EXPECT_EQ(qv::test::fileBytes(inj), oldInj);
        EXPECT_EQ(qv::test::fileBytes(map), oldMap);
        EXPECT_EQ(qv::test::fileBytes(bkg), oldBkg);
        // Three files are inj, map and bkg. Hidden entries are counted too, so a leftover
        // temporary with a leading dot would show.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }
}

TEST(CalibGeoType, FilesHoldTheAttributesAndReadBack)
{
    qv::test::TempDir dir;
    const QString inj = dir.filePath(QStringLiteral("inj.zrv")), map = dir.filePath(QStringLiteral("map.zrv"));
    const std::vector<float> fibers = {1.f, 1.f, 4.f, 1.f, 1.f, 3.f, 4.f, 3.f};
    qv::CalibGeoType::Pointer calib = smallCalibration(fibers);
    calib->setFiberRemapping({3, 5, 6});
    calib->saveCalibration(inj, map);

    struct Expect
    {
        QString file;
        int pixtype, cropMax;
        bool kept;
    };
    // The crop limits follow the pixel content: 135 is the largest raw value and 4 the largest
    // label.
    for (const Expect& e : {Expect {inj, 6, 135, false}, Expect {map, 5, 4, true}}) {
        SCOPED_TRACE(e.file.toStdString());
        qv::ImageReader r(e.file);
        int i = 0;
        float f = 0;
        QString s;
        EXPECT_TRUE(r.attribute(QStringLiteral("width"), i) && i == 6);
        EXPECT_TRUE(r.attribute(QStringLiteral("height"), i) && i == 4);
        // The field of view is size times spacing: 6 x 0.5 = 3 across and 4 x 2 = 8 down.
        for (const char* key : {"fovx", "pfovx"})
            EXPECT_TRUE(r.attribute(QString::fromLatin1(key), f) && f == 3.f) << key;
        for (const char* key : {"fovy", "pfovy"})
            EXPECT_TRUE(r.attribute(QString::fromLatin1(key), f) && f == 8.f) << key;
        EXPECT_TRUE(r.attribute(QStringLiteral("pixtype"), i) && i == e.pixtype);
        EXPECT_TRUE(r.attribute(QStringLiteral("pixbits"), i) && i == 16);
        EXPECT_TRUE(r.attribute(QStringLiteral("datadimension"), i) && i == 2);
        EXPECT_TRUE(r.attribute(QStringLiteral("bbox_max_y"), f) && f == 3.75f);
        EXPECT_EQ(r.attribute(QStringLiteral("kept_fibers"), s), e.kept);
        if (e.kept) {
            // The file holds the trailing blank; the movie reader trims attribute lines.
            EXPECT_EQ(s, QStringLiteral("3 5 6"));
            QFile f(e.file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll().contains("kept_fibers=3 5 6 \n"));
        }
        qv::QvPalette pal;
        EXPECT_TRUE(r.palette(pal));
        EXPECT_EQ(pal._name, QStringLiteral("Default"));
        EXPECT_EQ(pal._cropMaxInt, e.cropMax);
        // The file lists three kept fibres, yet the unfiltered count covers the four stored
        // centres.
        EXPECT_EQ(r.nbFibers(qv::ImageReader::NoFiberFiltering), 4);
        EXPECT_EQ(r.nbFrames(), 1u);
        EXPECT_FALSE(r.getLaserPower(0)); // stored as -1, no power
    }

    qv::CalibGeoType::Pointer back = qv::CalibGeoType::New();
    back->loadCalibFromFiles(inj, map);
    ASSERT_EQ(back->getNumberOfFibers(), 4u);
    std::vector<float> tab;
    back->getRawRasterFiberContinuousIndexesTab(tab);
    for (std::size_t i = 0; i < fibers.size(); ++i)
        EXPECT_NEAR(tab[i], fibers[i], 1e-5f);
    for (std::size_t p = 0; p < 24; ++p) {
        EXPECT_EQ(back->_fiber->GetBufferPointer()[p], calib->_fiber->GetBufferPointer()[p]);
        EXPECT_EQ(back->_label->GetBufferPointer()[p], calib->_label->GetBufferPointer()[p]);
    }
    // The box is written as attributes, but loading from files does not restore it; a caller that
    // needs it has to set it again.
    EXPECT_EQ(back->getBundleBoundingBox(), nullptr);
}

TEST(CalibGeoType, OneFibreSavesNoCentresAndBigOrIncompleteMapsAreRefused)
{
    qv::test::TempDir dir;
    for (std::size_t n : {1u, 2u}) {
        std::vector<float> fibers = {1.f, 1.f, 4.f, 3.f};
        // Keeps the first n centres, so one fibre is (1, 1) and two add (4, 3).
        fibers.resize(2 * n);
        qv::CalibGeoType::Pointer calib = smallCalibration(fibers);
        const QString inj = dir.filePath(QStringLiteral("i.zrv")), map = dir.filePath(QStringLiteral("m.zrv"));
        calib->saveCalibration(inj, map);
        for (const QString& file : {inj, map}) {
            qv::ImageReader r(file);
            QString s;
            // A single fibre is saved without centres or palette, so the reader reports 0 fibres
            // and finds no pal_name.
            EXPECT_EQ(r.nbFibers(qv::ImageReader::NoFiberFiltering), n == 1 ? 0 : 2) << n;
            EXPECT_EQ(r.attribute(QStringLiteral("pal_name"), s), n == 2) << n;
            EXPECT_FALSE(r.attribute(QStringLiteral("kept_fibers"), s));
        }
    }

    qv::CalibGeoType::Pointer calib = smallCalibration({1.f, 1.f, 4.f, 3.f});
    // The map is stored with 16 bits per pixel, so 65535 is the last label that fits and 65536
    // must be refused, with no file left behind.
    calib->_label->GetBufferPointer()[5] = 65536;
    const QString map = dir.filePath(QStringLiteral("big.zrv"));
    expectThrown<qv::ProcessingException>([&] { calib->saveFiberMapping(map); }, {QStringLiteral("CALIBSAVELABELS")});
    EXPECT_FALSE(QFile::exists(map));
    calib->_label->GetBufferPointer()[5] = 65535;
    EXPECT_NO_THROW(calib->saveFiberMapping(map));

    // Without a label image there is nothing to write, which is reported under a code of its own.
    calib->setFiberMapping(nullptr);
    expectThrown<qv::ProcessingException>([&] { calib->saveFiberMapping(map); }, {QStringLiteral("CALIBSAVEMISSING")});
}

} // namespace
